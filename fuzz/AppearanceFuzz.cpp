// Arbitrary bytes read as an appearance file, merged over the previous
// input's records so replaced ids are exercised too, then every category's
// options and variations looked up as a selection does. Lists stay within
// twelve entries, texts within their fields, and no selection entry past
// the record's seven is handed out.

#include "Game/DB/TWAppearanceDB.h"

#include "PXFile.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

void AppearanceFuzz_CheckText(const char* text, size_t size)
{
    if (!std::memchr(text, 0, size))
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int inputs = 0;
    tTWAppearanceDB* db = tTWAppearanceDB::Get();
    if (++inputs % 8 == 0)
        db->Clear();
    char name[48];
    PXFile_MemoryName(data, size, name, sizeof name);
    db->Load(name);
    PXFile_ForgetMemory(name);
    tTWAppearance selection;
    for (int32_t i = 0; i < db->GetNumCategories(); ++i) {
        const tTWAppearanceDB::tCategory* c = db->GetCategoryByIndex(i);
        if (!c || c->GetOptionCount() < 0 || c->GetOptionCount() > tTWAppearanceDB::kMaxChoices)
            __builtin_trap();
        AppearanceFuzz_CheckText(c->name, sizeof c->name);
        AppearanceFuzz_CheckText(c->path, sizeof c->path);
        for (int32_t o = 0; o < c->GetOptionCount(); ++o) {
            const tTWAppearanceDB::tOption* option = c->GetOption(o);
            if (option->variationCount < 0 || option->variationCount > tTWAppearanceDB::kMaxChoices)
                __builtin_trap();
            AppearanceFuzz_CheckText(option->iconName, sizeof option->iconName);
            AppearanceFuzz_CheckText(option->logo, sizeof option->logo);
            for (int32_t v = 0; v < option->variationCount; ++v) {
                AppearanceFuzz_CheckText(option->variations[v].textureName, sizeof option->variations[v].textureName);
                if (c->FindVariation(option->id, option->variations[v].id) == nullptr)
                    __builtin_trap();
            }
            if (i < tTWAppearance::kEntries) {
                selection.SetOption(i, option->id);
                selection.GetOption(i);
                selection.GetVariation(i);
            }
        }
    }
    if (selection.GetEntry(tTWAppearance::kEntries) != nullptr)
        __builtin_trap();
    for (int32_t i = 0; i < db->GetNumPresets(); ++i)
        if (!db->GetPresetByIndex(i) || db->FindPreset(db->GetPresetByIndex(i)->GetId()) != db->GetPresetByIndex(i))
            __builtin_trap();
    return 0;
}
