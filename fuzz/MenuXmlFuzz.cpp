// Any bytes as a menu document: read as a screen's document, as an include
// of itself and as a screen loaded from within itself; every link of the
// controls read is resolved as a select would.

#include "MenuLib/MLControl.h"
#include "MenuLib/MLScreen.h"
#include "MenuLib/MLXML.h"
#include "PXAsset.h"
#include "PXFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        PXFile_SetupFileSystems();
        PXAssetPool_CreateGroup("//fuzzmenus/", true);
        return true;
    }();
    (void)ready;
    if (size == 0)
        return 0;
    char memory[32];
    PXFile_MemoryName(data, size, memory, sizeof memory);
    const char* table[] = {"Screens/fuzz.xml", memory, "Screens/self.xml", memory, "fuzz.xml", memory, nullptr};
    PXFile_SetReplacements(table, false);
    MLXML_Reset();
    tMLScreen* screen = tMLScreen::Find("fuzz", true);
    if (screen) {
        screen->Load(0);
        for (tMLBaseControl* c = screen->GetRoot(); c;) {
            for (int32_t link = 0; link < c->GetLinkCount(); ++link) {
                c->SelectLink(link);
                tMLScreen* target = nullptr;
                c->GetAction(&target);
            }
            // Depth first through the tree.
            if (c->GetChild()) {
                c = c->GetChild();
                continue;
            }
            while (c && !c->GetNext())
                c = c->GetParent();
            if (c)
                c = c->GetNext();
        }
    }
    PXFile_SetReplacements(nullptr, false);
    PXFile_ForgetMemory(memory);
    return 0;
}
