/*
 * Reads appearance categories and preset golfers from XML, turns the ids stored in a golfer's look
 * into records, and loads and frees the presets' models. The maps find records by id while the
 * store vectors own them, so pointers handed out stay valid until Clear. A preset goes from
 * LoadAssets to LoadBody, on a loading thread or the caller's, and then to Finish, which has the
 * characters rebuild and frees presets out of use. Release undoes this from any stage. The
 * character mutex settles the race between a running LoadBody and a Release through the loading
 * flag.
 */
#include "Game/DB/TWAppearanceDB.h"

#include "Game/DB/TWCharacter.h"
#include "Game/DB/TWDBText.h"
#include "Game/DB/TWGameDB.h"

#include "Core/CoreXml.h"

#include "LoadingManager.h"
#include "PXAsset.h"
#include "PXAssetGroup.h"
#include "PXDebug.h"
#include "PXModel.h"
#include "PXThread.h"

#include <cstdio>
#include <cstring>
#include <string>

// ---------------------------------------------------------------------------
// tTWAppearance

void tTWAppearance::Reset()
{
    m_presetId = 1;
    // Categories count from 1 while entries count from 0: entry 0 becomes {1, 1, 1} and entry 6
    // becomes {7, 1, 1}.
    for (int i = 0; i < kEntries; ++i)
        m_entries[i] = {i + 1, 1, 1};
    m_reserved = 0;
}

void tTWAppearance::CopyFrom(const tTWAppearance& other)
{
    uint8_t image[kSize];
    other.Write(image);
    Read(image);
    // The result can be ignored: id 0, a known id and an unknown id all leave the id just read in
    // place.
    SetPresetById(m_presetId);
}

bool tTWAppearance::SetPresetById(int32_t id)
{
    // Zero means no preset and is accepted without a lookup, so it works even when the database
    // holds no presets.
    if (id == 0) {
        m_presetId = 0;
        return true;
    }
    if (!tTWAppearanceDB::Get()->FindPreset(id))
        return false;
    m_presetId = id;
    return true;
}

bool tTWAppearance::SetPresetByIndex(int32_t index)
{
    if (index < 0) {
        m_presetId = 0;
        return true;
    }
    const tTWPresetCharacter* preset = tTWAppearanceDB::Get()->GetPresetByIndex(index);
    if (!preset)
        return false;
    m_presetId = preset->GetId();
    return true;
}

int32_t tTWAppearance::GetPresetIndex() const
{
    // Zero and negative ids count as no preset and skip the lookup; an id the database lacks also
    // ends as -1.
    if (m_presetId <= 0)
        return -1;
    const tTWPresetCharacter* preset = tTWAppearanceDB::Get()->FindPreset(m_presetId);
    return preset ? preset->GetIndex() : -1;
}

int32_t tTWAppearance::UsableEntries()
{
    // The counter also counts merged categories; the record has 7 entries.
    const int32_t count = tTWAppearanceDB::Get()->GetCategoryCount();
    // With 5 categories read, entries 0 to 4 are usable; with 9, the limit stays at 7 so that
    // GetEntry cannot index past the array.
    return count < kEntries ? count : kEntries;
}

tTWAppearance::tEntry* tTWAppearance::GetEntry(int32_t i)
{
    return i >= 0 && i < UsableEntries() ? &m_entries[i] : nullptr;
}

const tTWAppearance::tEntry* tTWAppearance::GetEntry(int32_t i) const
{
    return i >= 0 && i < UsableEntries() ? &m_entries[i] : nullptr;
}

// Stores the id without checking that the category has such an option. GetOption deals with an
// unknown id later by falling back to the first option. False means only that the entry is out of
// range.
bool tTWAppearance::SetOption(int32_t i, int32_t id)
{
    tEntry* e = GetEntry(i);
    if (e)
        e->option = id;
    return e != nullptr;
}

bool tTWAppearance::SetVariation(int32_t i, int32_t id)
{
    tEntry* e = GetEntry(i);
    if (e)
        e->variation = id;
    return e != nullptr;
}

const tTWAppearanceDB::tOption* tTWAppearance::GetOption(int32_t i) const
{
    const tEntry* e = GetEntry(i);
    // The category is found by the entry's position; the category id stored in the entry is not
    // consulted.
    const tTWAppearanceDB::tCategory* c = e ? tTWAppearanceDB::Get()->GetCategoryByIndex(i) : nullptr;
    return c ? c->FindOption(e->option) : nullptr;
}

const tTWAppearanceDB::tVariation* tTWAppearance::GetVariation(int32_t i) const
{
    const tEntry* e = GetEntry(i);
    const tTWAppearanceDB::tCategory* c = e ? tTWAppearanceDB::Get()->GetCategoryByIndex(i) : nullptr;
    return c ? c->FindVariation(e->option, e->variation) : nullptr;
}

// ---------------------------------------------------------------------------
// Categories

const tTWAppearanceDB::tOption* tTWAppearanceDB::tCategory::FindOption(int32_t optionId) const
{
    // A linear search, so with duplicate ids the option read first wins.
    for (int32_t i = 0; i < optionCount; ++i)
        if (options[i].id == optionId)
            return &options[i];
    return optionCount > 0 ? &options[0] : nullptr;
}

const tTWAppearanceDB::tVariation* tTWAppearanceDB::tCategory::FindVariation(int32_t optionId,
                                                                              int32_t variationId) const
{
    for (int32_t i = 0; i < optionCount; ++i) {
        const tOption& o = options[i];
        if (o.id != optionId)
            continue;
        for (int32_t j = 0; j < o.variationCount; ++j)
            if (o.variations[j].id == variationId)
                return &o.variations[j];
        // A matching option ends the search even when it has no variations: the result is then
        // null, not a variation of the first option. The fallback below is for option ids that
        // match nothing.
        return o.variationCount > 0 ? &o.variations[0] : nullptr;
    }
    return optionCount > 0 ? options[0].GetVariation(0) : nullptr;
}

// ---------------------------------------------------------------------------
// The database

namespace {

// dst = a + b, cut on a character boundary to the field.
void TWAppearanceDB_Join(char* out, size_t outSize, const char* a, const char* b)
{
    std::string joined = std::string(a) + b;
    TWText_CopyField(out, outSize, joined.c_str());
}

}  // namespace

namespace {
// Kept apart from Get so that shutdown can reach the database without setting off the first read
// of the default file.
tTWAppearanceDB& AppearanceDBInstance()
{
    static tTWAppearanceDB db;
    return db;
}
}  // namespace

void tTWAppearanceDB::ReleasePresetsAtShutdown()
{
    AppearanceDBInstance().ReleaseAllPresets();
}

tTWAppearanceDB* tTWAppearanceDB::Get()
{
    tTWAppearanceDB& db = AppearanceDBInstance();
    if (!db.m_defaultTried) {
        // Set before the load, so a file that is missing or broken is tried once and not again on
        // each call.
        db.m_defaultTried = true;
        db.m_loaded = db.Load("data/appearance.xml");
    }
    return &db;
}

// The tried flag stays set, so the next Get does not read the default file again; the caller has
// to Load what it needs. The maps hold plain pointers into the stores and are emptied before the
// stores destroy the records.
void tTWAppearanceDB::Clear()
{
    ReleaseAllPresets();
    m_categories.clear();
    m_presets.clear();
    m_categoryStore.clear();
    m_presetStore.clear();
    m_categoryCounter = 0;
    m_presetCounter = 0;
    m_path[0] = 0;
}

// Adds to what is already there, so several files can be read in turn. A null path, a failed parse
// or another root element returns false before any record or the stored path changes. Either list
// may be absent.
bool tTWAppearanceDB::Load(const char* path)
{
    TiXmlDocument doc;
    if (!path || !XmlUtil_LoadDocument(path, &doc))
        return false;
    const TiXmlElement* root = doc.FirstChildElement("AppearanceDB");
    if (!root)
        return false;
    TWText_CopyField(m_path, sizeof m_path, path);
    if (const TiXmlElement* list = root->FirstChildElement("Categories"))
        for (const TiXmlElement* e = list->FirstChildElement("Category"); e; e = e->NextSiblingElement("Category"))
            ReadCategory(e);
    if (const TiXmlElement* list = root->FirstChildElement("PresetCharacters"))
        for (const TiXmlElement* e = list->FirstChildElement("Character"); e; e = e->NextSiblingElement("Character"))
            ReadPreset(e);
    return true;
}

void tTWAppearanceDB::ReadCategory(const TiXmlElement* e)
{
    auto c = std::make_unique<tCategory>();
    TWText_ReadInt(e, "id", &c->id);
    // Counts elements and not distinct ids: a file of 7 categories followed by one of 2 gives
    // indices 0 to 8, even if the second file reuses ids.
    c->index = m_categoryCounter++;
    TWText_ReadAttribute(e, "name", c->name, kTextSize);
    TWText_ReadAttribute(e, "description", c->description, kTextSize);
    TWText_ReadAttribute(e, "path", c->path, kTextSize);
    XmlUtil_ReadBool(e, "unlocked", &c->unlocked);
    XmlUtil_ReadHex(e, "colorize", &c->colourMask);
    for (const TiXmlElement* oe = e->FirstChildElement("Option"); oe; oe = oe->NextSiblingElement("Option")) {
        // The array has 12 slots, so the 13th option stops the reading here, before anything is
        // written past the end.
        if (c->optionCount == kMaxChoices) {
            PXDebug_Printf("Appearance: category %d has over %d options; the rest are left out\n", c->id,
                           kMaxChoices);
            break;
        }
        tOption& o = c->options[c->optionCount];
        // The index takes the old count and the increment claims the slot: the first option gets
        // index 0 and leaves the count at 1.
        o.index = c->optionCount++;
        TWText_ReadInt(oe, "id", &o.id);
        TWText_ReadAttribute(oe, "name", o.name, kTextSize);
        TWText_ReadAttribute(oe, "path", o.path, kTextSize);
        TWText_ReadAttribute(oe, "model", o.model, kTextSize);
        // The parts are joined with no separator, so the paths must bring their own slashes: "a/"
        // and "b/" give "a/b/icon_alpha". The category's path has to be read before this loop.
        const std::string prefix = std::string(c->path) + o.path;
        TWAppearanceDB_Join(o.iconName, kTextSize, prefix.c_str(), "icon_alpha");
        if (const char* logo = oe->Attribute("logo"))
            TWAppearanceDB_Join(o.logo, kTextSize, prefix.c_str(), logo);
        for (const TiXmlElement* ve = oe->FirstChildElement("Variation"); ve;
             ve = ve->NextSiblingElement("Variation")) {
            if (o.variationCount == kMaxChoices) {
                PXDebug_Printf("Appearance: option %d of category %d has over %d variations; the rest are left out\n",
                               o.id, c->id, kMaxChoices);
                // Leaves only the variation loop; the category's remaining options are still read.
                break;
            }
            tVariation& v = o.variations[o.variationCount];
            v.index = o.variationCount++;
            TWText_ReadInt(ve, "id", &v.id);
            TWText_ReadAttribute(ve, "name", v.name, kTextSize);
            TWText_ReadAttribute(ve, "texture", v.texture, kTextSize);
            // Built from the position, not from the id or the texture attribute: under the prefix
            // "a/b/" the third variation becomes "a/b/2".
            TWAppearanceDB_Join(v.textureName, kTextSize, prefix.c_str(), std::to_string(v.index).c_str());
            XmlUtil_ReadBool(ve, "isDefault", &v.isDefault);
            XmlUtil_ReadBool(ve, "unlocked", &v.unlocked);
        }
    }
    // A repeated id redirects the map to the new record, while the store keeps the earlier one
    // alive for code that still points to it.
    m_categories[c->id] = c.get();
    m_categoryStore.push_back(std::move(c));
}

void tTWAppearanceDB::ReadPreset(const TiXmlElement* e)
{
    auto p = std::make_unique<tTWPresetCharacter>();
    TWText_ReadInt(e, "id", &p->m_id);
    p->m_index = m_presetCounter++;
    TWText_ReadAttribute(e, "name", p->m_name, kTextSize);
    TWText_ReadAttribute(e, "model", p->m_modelFile, kTextSize);
    TWText_ReadAttribute(e, "texture", p->m_textureFile, kTextSize);
    TWText_ReadAttribute(e, "group", p->m_group, kTextSize);
    XmlUtil_ReadBool(e, "unlocked", &p->m_unlocked);
    // A replaced preset can no longer be found by id, but it stays in the store, where the release
    // loops still reach it.
    m_presets[p->m_id] = p.get();
    m_presetStore.push_back(std::move(p));
}

const tTWAppearanceDB::tCategory* tTWAppearanceDB::FindCategory(int32_t id) const
{
    auto it = m_categories.find(id);
    return it == m_categories.end() ? nullptr : it->second;
}

const tTWAppearanceDB::tCategory* tTWAppearanceDB::GetCategoryByIndex(int32_t index) const
{
    return TWDB_ByIndex(m_categories, index);
}

tTWPresetCharacter* tTWAppearanceDB::FindPreset(int32_t id) const
{
    auto it = m_presets.find(id);
    return it == m_presets.end() ? nullptr : it->second;
}

tTWPresetCharacter* tTWAppearanceDB::GetPresetByIndex(int32_t index) const
{
    return TWDB_ByIndex(m_presets, index);
}

void tTWAppearanceDB::ReleaseAllPresets()
{
    // Walks the store rather than the map, so replaced presets are released too. Presets still
    // loading are included, which abandons their load.
    for (auto& p : m_presetStore)
        if (p->IsLoaded() || p->IsLoading())
            p->Release();
}

void tTWAppearanceDB::ReleaseUnusedPresets()
{
    for (auto& p : m_presetStore) {
        // A preset still loading is passed over, since no character may have taken it up yet.
        if (!p->IsLoaded())
            continue;
        bool used = false;
        for (int i = 0; i < tTWCharacter::kCount; ++i) {
            const tTWCharacter* c = tTWCharacter::GetByIndex(i);
            // Compares addresses and not ids, so a replaced preset still held by a character
            // counts as used.
            used = used || (c && c->GetPresetCharacter() == p.get());
        }
        if (!used)
            p->Release();
    }
}

// ---------------------------------------------------------------------------
// Preset characters

tTWPresetCharacter::tTWPresetCharacter()
    : m_modelList(std::make_unique<tPXAssetBlock>()), m_textureList(std::make_unique<tPXAssetBlock>())
{
}

tTWPresetCharacter::~tTWPresetCharacter()
{
    Release();
}

void tTWPresetCharacter::GetGroupPath(char* out, size_t outSize) const
{
    if (!m_inGame) {
        TWText_CopyField(out, outSize, m_group);
        return;
    }
    // Skips the two leading slashes, so "//Skins/default" becomes "//IG_Skins/default". A group
    // shorter than two characters is taken whole, which keeps the pointer inside the string.
    const char* rest = std::strlen(m_group) > 1 ? m_group + 2 : m_group;
    TWAppearanceDB_Join(out, outSize, "//IG_", rest);
}

// After a change the preset is left unloaded; LoadAssets has to be called again to fill the other
// group.
void tTWPresetCharacter::SetInGame(bool inGame)
{
    // The loading thread reads the flag while a load runs: it changes only
    // after the load is released, and an unchanged flag is not written.
    if (uint8_t(inGame) == m_inGame)
        return;
    Release();
    m_inGame = inGame ? 1 : 0;
}

namespace {

// The preset's group, created when missing; null for a group path that
// steps out of its parent.
tPXAssetGroup* TWPreset_Group(const tTWPresetCharacter& p)
{
    // The in-game form swaps 2 characters for 5, so the longest group of 63 characters grows to
    // 66, which fits in the 72 bytes with its terminator.
    char path[tTWPresetCharacter::kTextSize + 8];
    p.GetGroupPath(path, sizeof path);
    if (std::strstr(path, ".."))
        return nullptr;
    return PXAssetPool_CreateGroup(path, false);
}

// Loads a data file named by the database into the current group; a name
// that leaves the data folders is refused.
void TWPreset_LoadFile(const char* name, tPXAssetBlock* block)
{
    if (!*name)
        return;
    if (!GameDB_IsSafeDataPath(name)) {
        PXDebug_Printf("Appearance: file \"%s\" refused\n", name);
        return;
    }
    PXAssetPool_LoadFile(name, block, 0);
}

}  // namespace

bool tTWPresetCharacter::LoadBody()
{
    // The lists and the model are the character mutex's; a release that
    // came first (loading cleared) leaves nothing to load.
    tPXMutexLock lock(TWCharacter_GetMutex());
    // A model that is already there counts as success and is not loaded twice.
    if (!m_loading || m_model)
        return m_model != nullptr;
    tPXAssetGroup* previous = PXAssetPool_GetCurrentGroup();
    tPXAssetGroup* group = TWPreset_Group(*this);
    if (group) {
        PXAssetPool_SetCurrentGroup(group);
        TWPreset_LoadFile(m_textureFile, m_textureList.get());
        TWPreset_LoadFile(m_modelFile, m_modelList.get());
        // Takes the first model among the loaded assets and stops. The added reference is the
        // preset's own and is paired with the DropRef in Release.
        for (int32_t i = 0; i < m_modelList->Used() && !m_model; ++i) {
            tPXAsset* a = m_modelList->GetAsset(i);
            if (a && a->GetTypeCode() == tPXModel::TypeCode())
                m_model = static_cast<tPXModel*>(a->AddRef());
        }
    }
    // The current group is shared state: without this, later loads elsewhere would land in the
    // preset's group. It is also reached when the group was refused, in which case nothing was
    // loaded and the result is false.
    if (previous)
        PXAssetPool_SetCurrentGroup(previous);
    return m_model != nullptr;
}

int32_t tTWPresetCharacter::LoadTask(tLMLoadRecord* record)
{
    // The argument carries the preset's id and not its address, so a preset that has gone by the
    // time the task runs gives a failure status instead of a stale pointer.
    const int32_t id = int32_t(reinterpret_cast<intptr_t>(record->argument));
    tTWPresetCharacter* p = tTWAppearanceDB::Get()->FindPreset(id);
    return p && p->LoadBody() ? 1 : -2;
}

void tTWPresetCharacter::LoadDone(int32_t status, tLMFile* file, void* userData)
{
    const int32_t id = int32_t(reinterpret_cast<intptr_t>(userData));
    tTWPresetCharacter* p = tTWAppearanceDB::Get()->FindPreset(id);
    // A request that was released or replaced in the meantime no longer matches, so its late
    // completion cannot change the preset's state.
    if (!p || p->m_request != file)
        return;
    // Cleared before Finish, which may release this very preset; Release would otherwise give the
    // same request back a second time.
    p->m_request = nullptr;
    tLMFile::Release(file);
    p->Finish(status == 1);
}

void tTWPresetCharacter::Finish(bool success)
{
    m_loading = 0;
    // Must come before the characters rebuild, because GetModel returns null until the loaded flag
    // is set.
    m_loaded = success ? 1 : 0;
    if (success) {
        PXAsset_FlushReadyQueue();
        tTWCharacter::RebuildMissingModels();
        // Comes last, once the characters have had the chance to take the new model. This preset
        // is freed as well if no character uses it.
        tTWAppearanceDB::Get()->ReleaseUnusedPresets();
    }
}

void tTWPresetCharacter::LoadAssets(bool asynchronous)
{
    // Makes repeated calls harmless: neither a finished nor a running load is started again.
    if (m_loaded || m_loading)
        return;
    {
        tPXMutexLock lock(TWCharacter_GetMutex());
        // Has to be set before the request is made, because LoadBody loads nothing when it finds
        // the flag clear.
        m_loading = 1;
        m_loaded = 0;
    }
    tLoadingManager* manager = tLoadingManager::Get();
    if (asynchronous && manager) {
        if (m_request) {
            tLMFile::Release(m_request);
            m_request = nullptr;
        }
        char name[64];
        // The counter gives each request its own name: the preset at index 3 asks for
        // "TWPresetChar_3_0" first and "TWPresetChar_3_1" next.
        std::snprintf(name, sizeof name, "TWPresetChar_%d_%d", m_index, m_requestNumber++);
        void* id = reinterpret_cast<void*>(intptr_t(m_id));
        m_request = manager->Request(name, TWPreset_Group(*this), nullptr, &tTWPresetCharacter::LoadTask, id,
                                     &tTWPresetCharacter::LoadDone, id);
        if (m_request)
            return;
    }
    // Reached for a synchronous call, and also when there is no manager or it gave no request. The
    // load then blocks the caller and ends in the same Finish as a background one.
    Finish(LoadBody());
}

void tTWPresetCharacter::Release()
{
    // A preset that holds nothing has nothing to release: presets the game
    // never loaded are destroyed with the database at exit, after the
    // characters' lock may be gone.
    if (!m_request && !m_model && !m_loading && !m_loaded && m_modelList->Used() == 0 && m_textureList->Used() == 0)
        return;
    if (m_request) {
        tLMFile::Release(m_request);
        // With the pointer cleared, a completion that still arrives for this request fails the
        // comparison in LoadDone.
        m_request = nullptr;
    }
    tPXMutexLock lock(TWCharacter_GetMutex());
    // Cleared under the lock, so a background LoadBody either ran before, and its assets are freed
    // below, or finds the flag clear and loads nothing.
    m_loading = 0;
    if (m_model) {
        m_model->DropRef();
        m_model = nullptr;
    }
    m_modelList->ReleaseAll();
    m_modelList->Clear();
    m_textureList->ReleaseAll();
    m_textureList->Clear();
    // The swap belongs to the loaded model, so the next load starts unswapped.
    m_handsSwapped = 0;
    m_loaded = 0;
}
