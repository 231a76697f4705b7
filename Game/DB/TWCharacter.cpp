/*
 * Turns a golfer's appearance selection into a model that can be drawn, either a ready-made preset
 * or one baked from separate parts. Changing the selection or the in-game mode marks the character
 * dirty; UpdateModel then does the work in the order ReleaseBuilt, LoadParts, BuildModel. With the
 * loading manager, LoadParts runs in its task while releasing and building are sent to the main
 * thread, so one mutex shared by the characters is held around the selection and the parts. The
 * m_requested and m_completed counters tell IsLoading and IsReady how far this has come.
 * RenderPreview draws the result into a bitmap.
 */
#include "Game/DB/TWCharacter.h"

#include "Game/DB/TWDBText.h"
#include "Game/DB/TWGameDB.h"
#include "Game/FrontEnd/TWFrontEnd.h"
#include "Game/SaveGame/TWProfile.h"

#include "LoadingManager.h"
#include "PCModelMesh.h"
#include "PXAsset.h"
#include "PXAssetGroup.h"
#include "MSLight.h"
#include "PX2D.h"
#include "PXBinSort.h"
#include "PXBitmap.h"
#include "PXCamera.h"
#include "PXCustomModelBuilder.h"
#include "PXDebug.h"
#include "PXDisplayFrame.h"
#include "PXMaterial.h"
#include "PXLight.h"
#include "PXModel.h"
#include "PXScreen.h"
#include "PXSkeleton.h"
#include "PXStateGraph.h"
#include "PXThread.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

// What is loaded for one body part. The asset blocks hold what was loaded, and the arrays are
// plain pointers into them, so ReleasePart must empty both together. `option` and `variation`
// record the selection the blocks were loaded for; comparing them with the appearance tells
// whether the part is out of date.
struct tTWCharacter::tPart {
    tPXAssetBlock modelBlock;
    tPXAssetBlock textureBlock;
    int32_t modelCount = 0;
    tPXModel* models[kMaxPerPart] = {};
    int32_t textureCount = 0;
    tPXBitmap* textures[kMaxPerPart] = {};
    const tTWAppearanceDB::tOption* option = nullptr;
    const tTWAppearanceDB::tVariation* variation = nullptr;
};

namespace {

// Each live character in its slot, null where free. The constructor fills a slot and the
// destructor empties it; the table does not own the characters.
tTWCharacter* g_twCharacters[tTWCharacter::kCount] = {};

// The first mesh of a model's first level, or null.
tPXModel::tMesh* TWCharacter_Mesh(tPXModel* model, int32_t i)
{
    // A missing model, level, mesh array or index gives null, so callers can chain these helpers
    // without checks of their own.
    tPXModel::tLOD* lod = model ? model->GetLOD(0) : nullptr;
    return lod && i >= 0 && i < lod->meshCount && lod->meshes ? lod->meshes[i] : nullptr;
}

tPXMaterial* TWCharacter_Material(tPXModel* model, int32_t i)
{
    tPXModel::tMesh* mesh = TWCharacter_Mesh(model, i);
    return mesh ? mesh->GetMaterial() : nullptr;
}

void TWCharacter_SetMaterial(tPXModel::tMesh* mesh, tPXMaterial* material)
{
    if (mesh)
        static_cast<tPCModel::tMesh*>(mesh)->SetMaterial(material);
}

// A hand mesh: its material named "base_hand" or "hands_..." (or a baked
// copy, whose name holds the original's).
tPXModel::tMesh* TWCharacter_FindHandMesh(tPXModel* model)
{
    tPXModel::tLOD* lod = model ? model->GetLOD(0) : nullptr;
    for (int32_t i = 0; lod && i < lod->meshCount; ++i) {
        tPXMaterial* m = lod->meshes[i] ? lod->meshes[i]->GetMaterial() : nullptr;
        const char* name = m ? m->GetName() : "";
        if (std::strstr(name, "base_hand") || std::strstr(name, "hands_"))
            return lod->meshes[i];
    }
    return nullptr;
}

// A preset's hand meshes: exactly "base_hand", or starting "hands_".
tPXModel::tMesh* TWCharacter_FindPresetHandMesh(tPXModel* model, bool base)
{
    tPXModel::tLOD* lod = model ? model->GetLOD(0) : nullptr;
    for (int32_t i = 0; lod && i < lod->meshCount; ++i) {
        tPXMaterial* m = lod->meshes[i] ? lod->meshes[i]->GetMaterial() : nullptr;
        const char* name = m ? m->GetName() : "";
        if (base ? std::strcmp(name, "base_hand") == 0 : std::strncmp(name, "hands_", 6) == 0)
            return lod->meshes[i];
    }
    return nullptr;
}

void TWCharacter_SwapMaterials(tPXModel::tMesh* a, tPXModel::tMesh* b)
{
    // The extra reference keeps the first material alive between the two calls, when mesh `a` has
    // let it go and mesh `b` does not have it yet. Both meshes must be non-null.
    tPXMaterial* ma = a->GetMaterial();
    tPXMaterial* mb = b->GetMaterial();
    if (ma)
        ma->AddRef();
    TWCharacter_SetMaterial(a, mb);
    TWCharacter_SetMaterial(b, ma);
    if (ma)
        ma->DropRef();
}

bool TWCharacter_EndsWith(const char* text, const char* end)
{
    const size_t n = std::strlen(text), m = std::strlen(end);
    // The length check comes first, as the pointer would otherwise start before the text. For
    // "shirt_n" and "_n" it compares from character 5.
    return n >= m && std::strcmp(text + n - m, end) == 0;
}

// Loads a file the database names into a block of the current group; a
// name that leaves the data folders is refused and the part stays empty.
void TWCharacter_LoadFile(const char* name, tPXAssetBlock* block)
{
    if (!name || !*name)
        return;
    if (!GameDB_IsSafeDataPath(name)) {
        PXDebug_Printf("Character: file \"%s\" refused\n", name);
        return;
    }
    if (!PXAssetPool_LoadFile(name, block, 0))
        PXDebug_Printf("Character: \"%s\" did not load\n", name);
}

// Makes the group current and leaves it so. The caller must save the current group before and set
// it back after, as UpdateModel and BuildModel do.
tPXAssetGroup* TWCharacter_EnterGroup(const char* path)
{
    tPXAssetGroup* group = PXAssetPool_CreateGroup(path, false);
    if (group)
        PXAssetPool_SetCurrentGroup(group);
    return group;
}

}  // namespace

// One mutex for all characters, made on the first call. LoadParts and ReleaseBuilt take it while
// their callers may already hold it, so it has to be a mutex that the same thread can lock again.
tPXMutex& TWCharacter_GetMutex()
{
    static tPXMutex mutex("TWCharacterMutex");
    return mutex;
}

// ---------------------------------------------------------------------------

tTWCharacter::tTWCharacter(uint8_t flag)
    : m_appearance(std::make_unique<tTWAppearance>()), m_flag(flag), m_parts(std::make_unique<tPart[]>(kParts))
{
    // Called for its side effect: the mutex exists before this character can be loaded or drawn.
    TWCharacter_GetMutex();
    // The first free slot of the table; the group names print it.
    m_index = kCount;
    for (int32_t i = 0; i < kCount && m_index == kCount; ++i)
        if (!g_twCharacters[i]) {
            // With no slot free, m_index stays kCount: GetByIndex cannot find the character, and
            // its group names print kCount.
            g_twCharacters[i] = this;
            m_index = i;
        }
    // A new selection (preset 1): selecting its preset again changes
    // nothing, so the database is not read before it is needed.
    m_appearance->Reset();
    SetGroupPaths();
    SetDefaultName();
}

tTWCharacter::~tTWCharacter()
{
    // The request names this object as its argument, so it goes first. The pending flag then makes
    // ReleaseBuilt free the models and textures of all parts, not just the changed ones.
    CancelRequest();
    m_partsReleasePending = 1;
    ReleaseBuilt(true);
    if (m_index < kCount && g_twCharacters[m_index] == this)
        g_twCharacters[m_index] = nullptr;
    if (m_animation)
        m_animation->DropRef();
    m_frame.reset();
}

tTWCharacter* tTWCharacter::GetByIndex(int32_t index)
{
    return index >= 0 && index < kCount ? g_twCharacters[index] : nullptr;
}

void tTWCharacter::RebuildMissingModels()
{
    // Only characters without a preset, with no built model and marked dirty, are built, and at
    // once: the call returns after their builds.
    for (tTWCharacter* c : g_twCharacters)
        if (c && !c->GetPresetCharacter() && !c->m_built && c->m_dirty) {
            c->UpdateModel(false);
        }
}

void tTWCharacter::SetGroupPaths()
{
    // The in-game and menu versions of a character have different groups, so slot 2 uses
    // "//IG_Golfer2" or "//Golfer2". BuildModel and UpdateModel read these paths, so they must
    // follow each change of m_inGame.
    std::snprintf(m_groupPath, sizeof m_groupPath, m_inGame ? "//IG_Golfer%d" : "//Golfer%d", m_index);
    std::snprintf(m_partsGroupPath, sizeof m_partsGroupPath, m_inGame ? "//IG_GolferTemp%d" : "//GolferTemp%d",
                  m_index);
}

void tTWCharacter::UpdateDisplayName()
{
    if (const tTWPresetCharacter* p = GetPresetCharacter())
        TWText_CopyField(m_displayName, sizeof m_displayName, p->GetName());
    else
        SetDefaultName();
}

void tTWCharacter::SetDefaultName()
{
    // The profile record is large: it is made on the heap for its name.
    auto profile = std::make_unique<tTWProfile>();
    profile->SetDefaultName(m_index < kCount ? m_index : 0);
    TWText_CopyField(m_displayName, sizeof m_displayName, profile->GetDisplayName());
}

void tTWCharacter::UseSlot(bool preset)
{
    // m_inUse points at the member, not at the model, so a model stored there later is seen
    // without another call.
    m_inUse = preset ? &m_presetModel : &m_built;
}

tTWPresetCharacter* tTWCharacter::GetPresetCharacter() const
{
    // An id of 0 or less means a golfer made from parts; null also comes back for an id the
    // database does not know. Callers treat both alike and go down the parts path.
    const int32_t id = m_appearance->GetPresetId();
    if (id <= 0)
        return nullptr;
    // Looked up each time: a preset the database let go of (cleared or
    // reloaded) must never be read through a pointer kept from before.
    m_preset = tTWAppearanceDB::Get()->FindPreset(id);
    return m_preset;
}

void tTWCharacter::SetAppearance(const uint8_t image[tTWAppearance::kSize])
{
    tTWAppearance selection;
    selection.Read(image);
    CopyAppearance(selection);
}

void tTWCharacter::CopyAppearance(const tTWAppearance& selection)
{
    // Taken before the copy, because afterwards the appearance names the new preset and
    // SelectPreset could not stop the old one's loading.
    tTWPresetCharacter* previous = GetPresetCharacter();
    {
        tPXMutexLock lock(TWCharacter_GetMutex());
        m_appearance->CopyFrom(selection);
    }
    SelectPreset(m_appearance->GetPresetId(), previous);
}

bool tTWCharacter::SelectPresetById(int32_t id)
{
    return SelectPreset(id, GetPresetCharacter());
}

// Stores the preset id, marks the model as out of date and points m_inUse at the matching slot. It
// loads nothing itself: a later UpdateModel does. `previous` is the preset held before the change,
// or null. Returns what SetPresetById says of the id.
bool tTWCharacter::SelectPreset(int32_t id, tTWPresetCharacter* previous)
{
    bool known;
    {
        tPXMutexLock lock(TWCharacter_GetMutex());
        known = m_appearance->SetPresetById(id);
    }
    m_modelBuilt = 0;
    m_dirty = 1;
    tTWPresetCharacter* preset = GetPresetCharacter();
    if (preset) {
        // The preset is told the mode before its model is asked for, in the order SetInGame and
        // UpdateModel also keep.
        preset->SetInGame(m_inGame != 0);
        m_presetModel = preset->GetModel();
    } else {
        m_presetModel = nullptr;
    }
    UseSlot(preset != nullptr);
    // A preset still loading that no character wants any more stops.
    if (previous && previous != preset && previous->IsLoading()) {
        // Presets belong to the database and several characters may want the same one, so the
        // whole table is searched before the load is stopped. This character already has its new
        // id and does not count as a user.
        bool used = false;
        for (tTWCharacter* c : g_twCharacters)
            used = used || (c && c->GetPresetCharacter() == previous);
        if (!used)
            previous->Release();
    }
    UpdateDisplayName();
    return known;
}

bool tTWCharacter::SelectPresetByIndex(int32_t index)
{
    // A negative index asks for id 0, which GetPresetCharacter takes as no preset. An index past
    // the last preset returns false and changes nothing.
    const tTWPresetCharacter* p = index >= 0 ? tTWAppearanceDB::Get()->GetPresetByIndex(index) : nullptr;
    if (index >= 0 && !p)
        return false;
    return SelectPresetById(p ? p->GetId() : 0);
}

void tTWCharacter::SetInGame(bool inGame)
{
    // The preset is told even when this character's own mode does not change, since the preset
    // keeps a mode of its own.
    if (tTWPresetCharacter* preset = GetPresetCharacter()) {
        preset->SetInGame(inGame);
        m_presetModel = preset->GetModel();
    }
    if (uint8_t(inGame) == m_inGame)
        return;
    // The parts were loaded into the other mode's group, so the next ReleaseBuilt frees them all
    // and they load again under the new paths.
    m_partsReleasePending = 1;
    m_modelBuilt = 0;
    m_dirty = 1;
    m_inGame = inGame ? 1 : 0;
    SetGroupPaths();
}

tPXModel* tTWCharacter::GetModel(bool inGame)
{
    SetInGame(inGame);
    if (tTWPresetCharacter* preset = GetPresetCharacter())
        return m_presetModel = preset->GetModel();
    // A golfer built from parts is handed out only when nothing is outstanding, so a half-finished
    // or outdated build gives null.
    return m_inUse == &m_built && IsReady() ? m_built : nullptr;
}

bool tTWCharacter::IsLoading() const
{
    if (const tTWPresetCharacter* p = GetPresetCharacter())
        return p->IsLoading();
    // The counters differ while a request is open: UpdateModel raises the first when it starts
    // one, and LoadDone or CancelRequest raises the second.
    return m_completed != m_requested;
}

bool tTWCharacter::IsReady() const
{
    if (const tTWPresetCharacter* p = GetPresetCharacter())
        return p->IsLoaded();
    // m_completed > 0 rules out a new character, whose equal counters would otherwise look like a
    // finished load.
    return m_modelBuilt && !m_partsReleasePending && m_completed > 0 && m_completed == m_requested;
}

bool tTWCharacter::IsDirty() const
{
    if (const tTWPresetCharacter* p = GetPresetCharacter())
        return !p->IsLoaded();
    return m_dirty != 0;
}

void tTWCharacter::SetLeftHanded(bool on)
{
    // Only a real change costs a rebuild, but the screen controller is told on each call.
    if (on != IsLeftHanded()) {
        {
            tPXMutexLock lock(TWCharacter_GetMutex());
            m_appearance->SetLeftHanded(on);
        }
        m_modelBuilt = 0;
        m_dirty = 1;
    }
    ScreenController_SetLeftHanded(m_index, on);
}

void tTWCharacter::CancelRequest()
{
    if (!m_request)
        return;
    tLMFile::Release(m_request);
    m_request = nullptr;
    // Its completion will not be heard: count it done.
    ++m_completed;
}

// ---------------------------------------------------------------------------
// Building

void tTWCharacter::UpdateModel(bool asynchronous)
{
    // Presets load themselves; here the character only starts that and picks up the model. The
    // hands are set right at once when the preset is loaded, otherwise RenderPreview does it
    // later.
    if (tTWPresetCharacter* preset = GetPresetCharacter()) {
        preset->SetInGame(m_inGame != 0);
        if (preset->IsLoaded()) {
            m_presetModel = preset->GetModel();
            FixPresetHands();
        } else {
            preset->LoadAssets(asynchronous);
            m_presetModel = preset->GetModel();
        }
        UseSlot(true);
        return;
    }
    {
        tPXMutexLock lock(TWCharacter_GetMutex());
        // LoadParts fills only this many parts, so the count must be set before a request can
        // start.
        m_partCount = 0;
        for (int32_t i = 0; i < tTWAppearance::UsableEntries(); ++i)
            if (m_appearance->m_entries[i].category > 0)
                ++m_partCount;
    }
    tPXAssetGroup* previous = PXAssetPool_GetCurrentGroup();
    tPXAssetGroup* parts = TWCharacter_EnterGroup(m_partsGroupPath);
    CancelRequest();
    tLoadingManager* manager = tLoadingManager::Get();
    if (asynchronous && manager) {
        char name[64];
        // The request counter is part of the name, so a new request does not share a name with an
        // earlier one of this character.
        std::snprintf(name, sizeof name, "TWCharacter_%d_%d", m_index, m_requested);
        m_request = manager->Request(name, parts, nullptr, &tTWCharacter::LoadTask, this, &tTWCharacter::LoadDone,
                                     this);
        if (m_request)
            ++m_requested;
    }
    // Reached when no asynchronous load was asked for, no manager exists or the request was
    // refused. The same steps as in LoadTask then run here, and both counters rise, so the
    // character is ready on return.
    if (!m_request) {
        ++m_requested;
        ReleaseBuilt(true);
        {
            tPXMutexLock lock(TWCharacter_GetMutex());
            LoadParts();
        }
        BuildModel();
        m_modelBuilt = 1;
        ++m_completed;
    }
    if (previous)
        PXAssetPool_SetCurrentGroup(previous);
}

void tTWCharacter::ReleaseOnMain(void* self)
{
    static_cast<tTWCharacter*>(self)->ReleaseBuilt(true);
}

void tTWCharacter::BuildOnMain(void* self)
{
    tTWCharacter* c = static_cast<tTWCharacter*>(self);
    c->BuildModel();
    // An in-game golfer gives its builder up after the build; a menu golfer keeps it until the
    // next ReleaseBuilt.
    if (c->m_inGame)
        c->m_builder.reset();
}

int32_t tTWCharacter::LoadTask(tLMLoadRecord* record)
{
    tTWCharacter* c = static_cast<tTWCharacter*>(record->argument);
    tLoadingManager* manager = tLoadingManager::Get();
    // The main thread lets the old model go first; the call returns once it
    // has run there.
    manager->CallOnMainThread(&tTWCharacter::ReleaseOnMain, c);
    {
        tPXMutexLock lock(TWCharacter_GetMutex());
        c->LoadParts();
    }
    manager->CallOnMainThread(&tTWCharacter::BuildOnMain, c);
    return 1;
}

void tTWCharacter::LoadDone(int32_t status, tLMFile* file, void* userData)
{
    tTWCharacter* c = static_cast<tTWCharacter*>(userData);
    // A cancelled or replaced request is no longer m_request. CancelRequest has counted and
    // released it already, so doing it here too would upset the counters.
    if (c->m_request != file)
        return;
    c->m_request = nullptr;
    tLMFile::Release(file);
    // Counted even when the status is not 1, so a failed load ends IsLoading instead of leaving it
    // true for good.
    ++c->m_completed;
    if (status == 1)
        c->m_modelBuilt = 1;
}

// Loads what the selection needs in two passes, textures first, since the second pass puts them on
// the models' materials. Parts whose recorded option and variation still match are kept. It loads
// into the current group and needs m_partCount to be set.
void tTWCharacter::LoadParts()
{
    tPXMutexLock lock(TWCharacter_GetMutex());
    for (int32_t i = 0; i < m_partCount && i < kParts; ++i) {
        tPart& p = m_parts[i];
        const tTWAppearanceDB::tVariation* v = m_appearance->GetVariation(i);
        // The same variation with an empty block is tried again, so a texture that failed before
        // gets another chance.
        if (v == p.variation && p.textureBlock.Used() > 0)
            continue;
        ReleasePart(i, false, true);
        // Set after ReleasePart, which clears it. p.option below follows the same order.
        p.variation = v;
        TWCharacter_LoadFile(v ? v->texture : nullptr, &p.textureBlock);
        // Of the first four assets, the textures that are no normal maps.
        for (int32_t j = 0; j < p.textureBlock.Used() && j < kMaxPerPart; ++j) {
            tPXAsset* a = p.textureBlock.GetAsset(j);
            if (a && a->GetTypeCode() == tPXBitmap::GetTypeCode() && !TWCharacter_EndsWith(a->GetName(), "_n"))
                p.textures[p.textureCount++] = static_cast<tPXBitmap*>(a);
        }
    }
    for (int32_t i = 0; i < m_partCount && i < kParts; ++i) {
        tPart& p = m_parts[i];
        const tTWAppearanceDB::tOption* o = m_appearance->GetOption(i);
        if (o != p.option || p.modelBlock.Used() == 0) {
            ReleasePart(i, true, false);
            p.option = o;
            tPXModelLoadHook hook;
            hook.value = i == 2 ? 10 : i == 6 ? 14 : 0;
            // The load hook is shared state, not an argument, so the earlier one is put back right
            // after this file.
            tPXModelLoadHook* saved = PXModel_GetLoadHook();
            PXModel_SetLoadHook(&hook);
            TWCharacter_LoadFile(o ? o->model : nullptr, &p.modelBlock);
            PXModel_SetLoadHook(saved);
            for (int32_t j = 0; j < p.modelBlock.Used(); ++j) {
                tPXAsset* a = p.modelBlock.GetAsset(j);
                if (!a)
                    continue;
                if (a->GetTypeCode() == tPXSkeleton::TypeCode())
                    a->SetFlags(tPXAsset::kKeptLoaded);
                else if (a->GetTypeCode() == tPXModel::TypeCode() && p.modelCount < kMaxPerPart)
                    p.models[p.modelCount++] = static_cast<tPXModel*>(a);
            }
        }
        // Texture j goes on the first mesh of model j; surplus models or textures are left as they
        // are. It runs for kept models too, because their texture may have just been loaded.
        for (int32_t j = 0; j < p.modelCount && j < p.textureCount; ++j)
            if (tPXMaterial* m = TWCharacter_Material(p.models[j], 0))
                m->SetTexture(0, 0, p.textures[j]);
    }
}

// Frees one side of a part or both. The recorded option or variation is cleared with the assets,
// so the next LoadParts sees a difference and loads again.
void tTWCharacter::ReleasePart(int32_t part, bool models, bool textures)
{
    tPart& p = m_parts[part];
    if (models) {
        p.modelBlock.ReleaseAll();
        p.modelBlock.Clear();
        p.modelCount = 0;
        p.option = nullptr;
        std::memset(p.models, 0, sizeof p.models);
    }
    if (textures) {
        p.textureBlock.ReleaseAll();
        p.textureBlock.Clear();
        p.textureCount = 0;
        p.variation = nullptr;
        std::memset(p.textures, 0, sizeof p.textures);
    }
}

// Frees the builder, the built model if asked, and the parts that no longer fit the selection. The
// character is dirty afterwards. It must run before LoadParts, which would otherwise replace parts
// while the built model still shares their materials.
void tTWCharacter::ReleaseBuilt(bool freeModel)
{
    tPXMutexLock lock(TWCharacter_GetMutex());
    if (m_builder)
        m_builder->Clear();
    // Remembered here because m_built is null by the time the parts are looked at.
    const bool freedBuilt = freeModel && m_built;
    if (freedBuilt) {
        PXCustomModel_Release(m_built, false);
        m_built = nullptr;
    }
    m_builder.reset();
    const bool preset = GetPresetCharacter() != nullptr;
    // A bake leaves its baked materials on the parts' meshes, and they go
    // with the built model: every part model loads again.
    if (freedBuilt)
        for (int32_t i = 0; i < kParts; ++i)
            ReleasePart(i, true, false);
    if (m_partsReleasePending) {
        m_partsReleasePending = 0;
        for (int32_t i = 0; i < kParts; ++i)
            ReleasePart(i, true, true);
    } else {
        for (int32_t i = 0; i < kParts; ++i) {
            const tPart& p = m_parts[i];
            // A preset uses no parts, so everything counts as changed and is freed.
            const bool optionChanged = preset || p.option != m_appearance->GetOption(i);
            const bool variationChanged = preset || p.variation != m_appearance->GetVariation(i);
            // A changed variation drops the models as well, since LoadParts put the old texture on
            // their materials. A changed option leaves the textures loaded.
            ReleasePart(i, optionChanged || variationChanged, variationChanged);
        }
    }
    m_dirty = 1;
}

void tTWCharacter::SwapHands()
{
    // Baking gives the parts' meshes baked materials whose names keep the
    // originals, and the built model shares them: the gloved hand's mesh
    // wearing the bare hand's material tells that the parts are swapped.
    tPXModel::tMesh* glove = TWCharacter_FindHandMesh(m_parts[2].modelCount ? m_parts[2].models[0] : nullptr);
    tPXModel::tMesh* bare = TWCharacter_FindHandMesh(m_parts[6].modelCount ? m_parts[6].models[0] : nullptr);
    if (!glove || !bare || !glove->GetMaterial())
        return;
    const bool swapped = std::strstr(glove->GetMaterial()->GetName(), "base_hand") != nullptr;
    // Swaps only when the state differs from the wish, so a second call changes nothing.
    if (swapped != IsLeftHanded())
        TWCharacter_SwapMaterials(glove, bare);
}

void tTWCharacter::FixPresetHands()
{
    tTWPresetCharacter* preset = GetPresetCharacter();
    tPXModel* model = preset ? preset->GetModel() : nullptr;
    // The swapped state is kept by the preset, not by the character, because characters with the
    // same preset share its model.
    if (!model || preset->AreHandsSwapped() == IsLeftHanded())
        return;
    tPXModel::tMesh* hands = TWCharacter_FindPresetHandMesh(model, false);
    tPXModel::tMesh* base = TWCharacter_FindPresetHandMesh(model, true);
    // The state is toggled only after a real swap, so a model lacking one of the two meshes is
    // tried again on the next call.
    if (hands && base) {
        TWCharacter_SwapMaterials(hands, base);
        preset->ToggleHandsSwapped();
    }
}

// Bakes the loaded parts into one model in m_groupPath, or just switches to the preset's model if
// one is chosen. LoadTask sends it to the main thread. The mutex is held throughout, and the
// current group is put back at the end.
void tTWCharacter::BuildModel()
{
    tPXMutexLock lock(TWCharacter_GetMutex());
    if (GetPresetCharacter()) {
        m_presetModel = GetPresetCharacter()->GetModel();
        UseSlot(true);
        FixPresetHands();
        ReleaseBuilt(true);
        return;
    }
    tPXAssetGroup* previous = PXAssetPool_GetCurrentGroup();
    TWCharacter_EnterGroup(m_partsGroupPath);
    if (m_built) {
        // An earlier bake is still here (a build that was overtaken): its
        // parts load again without its materials.
        ReleaseBuilt(true);
        LoadParts();
    }
    if (!m_builder) {
        m_builder.reset(PXCustomModelBuilder_Create());
        if (m_builder)
            m_builder->Init(m_partsGroupPath);
    }
    tPXCustomModelBuilder* b = m_builder.get();
    if (b)
        b->Clear();
    tPart* parts = m_parts.get();
    // The skin of part 1's second mesh takes the glove part's material.
    tPXModel::tMesh* skinMesh = nullptr;
    if (parts[1].modelCount && parts[6].modelCount) {
        skinMesh = TWCharacter_Mesh(parts[1].models[0], 1);
        tPXMaterial* glove = TWCharacter_Material(parts[6].models[0], 0);
        if (skinMesh && glove) {
            // The original material is kept with a reference of its own, because the mesh is about
            // to let it go. The null check keeps a second build from storing the glove material in
            // its place.
            if (!m_keptSkin && skinMesh->GetMaterial())
                m_keptSkin = static_cast<tPXMaterial*>(skinMesh->GetMaterial()->AddRef());
            TWCharacter_SetMaterial(skinMesh, glove);
        }
    }
    const tTWAppearanceDB* db = tTWAppearanceDB::Get();
    static const uint32_t kSkin[1] = {kSkinColour};
    for (int32_t i = 0; b && i < kParts; ++i) {
        const tPart& p = parts[i];
        const tTWAppearanceDB::tCategory* category = db->GetCategoryByIndex(i);
        const uint32_t mask = category ? category->GetColourMask() : 0;
        // Texture j belongs to model j, so a surplus texture or model gets no layer.
        for (int32_t j = 0; j < p.textureCount && j < p.modelCount; ++j) {
            tPXModel* model = p.models[j];
            const char* texName = p.textures[j]->GetName();
            // Names beat positions: if the texture says "left" and its paired model does not, the
            // layer goes to the part's last model with "left" in its name. Without such a model
            // the pairing by position stands.
            for (const char* side : {"right", "left"})
                if (std::strstr(texName, side) && !std::strstr(model->GetName(), side))
                    for (int32_t k = p.modelCount - 1; k >= 0; --k)
                        if (std::strstr(p.models[k]->GetName(), side)) {
                            model = p.models[k];
                            break;
                        }
            tPXMaterial* m = TWCharacter_Material(model, 0);
            if (!m)
                continue;
            tPXCustomLayerParams params;
            params.colour = kSkinColour;
            uint32_t flags = tPXCustomModelBuilder::kLayerDiffuse | tPXCustomModelBuilder::kLayerBaked;
            // Bit j of the category's mask stands for texture j: a mask of 2 gives texture 1 the
            // skin colour to replace and leaves texture 0 plain.
            if (mask & (1u << j)) {
                flags |= tPXCustomModelBuilder::kLayerReplace;
                params.colourCount = 1;
                params.colours = kSkin;
            }
            b->AddLayer(m->GetName(), p.textures[j], flags, &params);
        }
    }
    // The first model of part 0 is the one marked as the result; the others are added as scratch
    // copies only.
    for (int32_t i = 0; b && i < kParts; ++i)
        for (int32_t j = 0; j < parts[i].modelCount; ++j)
            b->AddPart(parts[i].models[j],
                       i == 0 && j == 0
                           ? tPXCustomModelBuilder::kPartScratchCopy | tPXCustomModelBuilder::kPartResult
                           : tPXCustomModelBuilder::kPartScratchCopy,
                       nullptr);
    // The layers above were added under the materials' names before this swap, so the hands must
    // not be swapped earlier in the build.
    SwapHands();
    if (b && b->Bake())
        m_built = b->BuildModel(m_groupPath, m_groupPath + 2);
    UseSlot(false);
    // The part's own material goes back on the mesh after the bake. The reference taken when it
    // was kept is dropped, and null lets the next build keep one again.
    if (m_keptSkin && skinMesh) {
        tPXBitmap* plain = tPXBitmap::Find("//Orvane/Default");
        m_keptSkin->SetTexture(0, 0, plain);
        m_keptSkin->SetTexture(0, 1, plain);
        TWCharacter_SetMaterial(skinMesh, m_keptSkin);
        m_keptSkin->DropRef();
        m_keptSkin = nullptr;
    }
    if (b)
        b->Clear();
    // Cleared even when the bake gave no model, so RebuildMissingModels and TWCharacter_GetModel
    // do not repeat the build until something marks the character dirty.
    m_dirty = 0;
    if (previous)
        PXAssetPool_SetCurrentGroup(previous);
}

namespace {

// The preview's light, camera and aspect, made on the first preview.
struct tTWCharacterPreview {
    tPXLight* light = nullptr;
    pxcamera camera{"TWCharacterPreview"};
    float aspect = 0.5f;
    bool made = false;
};

tTWCharacterPreview& TWCharacter_Preview()
{
    static tTWCharacterPreview preview;
    if (!preview.made) {
        // Set before the work, so the setup runs once even if the light is not found;
        // RenderPreview then draws without it.
        preview.made = true;
        tPXAssetGroup* previous = PXAssetPool_GetCurrentGroup();
        PXAssetPool_CreateGroup("//Golfers", true);
        preview.light = static_cast<tPXLight*>(PXAssetPool_GetAsset("light_fill", kPXLight_Code, true));
        if (previous)
            PXAssetPool_SetCurrentGroup(previous);
        if (tPXLight* l = preview.light) {
            l->SetType(0);
            l->SetCastShadows(true);
            l->SetPosition(0, 0, 0);
            // Three components of 1/sqrt(3) have squares that add up to 1, so the direction has
            // unit length.
            const float n = 1.0f / std::sqrt(3.0f);
            l->SetDirection(-n, n, -n);
            l->SetDiffuse(1, 1, 1);
            l->SetConstantAttenuation(1);
            l->SetLinearAttenuation(0);
            l->SetQuadraticAttenuation(0);
            l->SetSpotCutoff(568);
            l->SetShadowMapParams(1, 2048, 0);
        }
        PXScreen_ResetCamera(&preview.camera);
        // In front of the golfer (who faces -y), a little to its side and
        // above, looking at its middle.
        preview.camera.position = pvector(80, -900, 130);
        preview.camera.target = pvector(0, 0, 95);
        preview.camera.up = pvector(0, 0, 1);
        preview.camera.SetFov(0.43633232f);
        preview.camera.aspect = preview.aspect;
    }
    return preview;
}

}  // namespace

void tTWCharacter::SetRenderTarget(tPXBitmap* bitmap)
{
    m_renderTarget = bitmap;
    // The casts keep the fraction: 256 by 512 gives 0.5, where integer division would give 0. The
    // aspect is shared by all previews, so the last bitmap set decides it.
    if (bitmap && bitmap->GetTextureHeight() > 0)
        TWCharacter_Preview().aspect = float(bitmap->GetTextureWidth()) / float(bitmap->GetTextureHeight());
}

// Draws one frame of the character into its render target with the idle animation. It loads
// nothing of the model itself: while the model is dirty, loading or absent, it returns and the
// bitmap keeps its earlier content.
void tTWCharacter::RenderPreview()
{
    if (tTWPresetCharacter* preset = GetPresetCharacter()) {
        m_presetModel = preset->GetModel();
        FixPresetHands();
    }
    tPXModel* model = GetPresetCharacter() ? m_presetModel : m_built;
    if (!m_renderTarget || IsDirty() || IsLoading() || !model)
        return;
    tPXMutex& mutex = TWCharacter_GetMutex();
    // If the lock is not obtained, this frame is skipped. From here on each path must reach the
    // Unlock at the end, as no guard object does it.
    if (!mutex.Lock(0))
        return;
    if (!m_animation) {
        // The clone is made once, under a name with the character's index, so each golfer runs its
        // own animation state. If the root graph is not found, the next preview tries again.
        if (tPXStateGraph* root = tPXStateGraph::Find("//Animation/fe/root")) {
            char name[48];
            std::snprintf(name, sizeof name, "//Animation/fe/GolferTemp%02d", m_index);
            m_animation = static_cast<tPXStateGraph*>(
                PXAssetPool_CloneAsset(name, tPXStateGraph::TypeCode(), root, 0));
            root->DropRef();
            m_frame = std::make_unique<tPXDisplayFrame>();
            m_frame->Allocate(100, -1);
            if (m_animation)
                m_animation->PlayStateByName("Idle", 0.0f);
        }
    }
    const float refresh = PXScreen_GetRefreshRate();
    // The step is one screen refresh in seconds: 60 Hz gives 1000 / 60 / 1000, about 0.0167. A
    // refresh rate of 0 counts as 60, which avoids a division by zero.
    if (m_animation)
        m_animation->Update(m_frame.get(), 1000.0f / (refresh > 0 ? refresh : 60.0f) / 1000.0f);
    tPXRenderTargetDesc target;
    target.bitmap = m_renderTarget;
    target.depthMode = 1;
    if (PXScreen_SetRenderTarget(target)) {
        tTWCharacterPreview& preview = TWCharacter_Preview();
        PX2D_Clear(0, 15);
        // Copied for each draw, as SetRenderTarget may have changed the aspect after the camera
        // was made.
        preview.camera.aspect = preview.aspect;
        PXScreen_SetCamera(nullptr, &preview.camera);
        MSLight_SetAmbient(0x808080);
        PXLight_ClearActive();
        if (preview.light)
            preview.light->AddActive();
        if (model->IsReady()) {
            msmatrix* nodes = model->GetNodeMatrices();
            const int32_t count = model->GetPaletteCount();
            if (m_animation && m_frame && nodes && m_frame->boneCount > 0) {
                // The pose is built in a buffer sized for the animation's bones, then only as many
                // matrices are copied as both sides have. Writing straight into the nodes could
                // run past a smaller palette.
                std::vector<msmatrix> pose(size_t(m_frame->boneCount));
                m_frame->BuildBoneMatrices(pose.data());
                for (int32_t i = 0; i < count && i < m_frame->boneCount; ++i)
                    nodes[i] = pose[size_t(i)];
            }
            model->Render(&preview.camera, model->Cull(PXCULL_ONSCREEN, &preview.camera));
        }
        PXBinSort_Draw(27);
        // An empty description takes the bitmap off as the target, so later drawing does not go
        // into it.
        PXScreen_SetRenderTarget(tPXRenderTargetDesc{});
    }
    mutex.Unlock();
}

int32_t tTWCharacter::GetPartModelCount(int32_t part) const
{
    // A part outside the table counts as having no models, which also makes GetPartModel give null
    // for it.
    return part >= 0 && part < kParts ? m_parts[part].modelCount : 0;
}

tPXModel* tTWCharacter::GetPartModel(int32_t part, int32_t i) const
{
    return i >= 0 && i < GetPartModelCount(part) ? m_parts[part].models[i] : nullptr;
}

int32_t tTWCharacter::GetPartTextureCount(int32_t part) const
{
    return part >= 0 && part < kParts ? m_parts[part].textureCount : 0;
}

tPXBitmap* tTWCharacter::GetPartTexture(int32_t part, int32_t i) const
{
    return i >= 0 && i < GetPartTextureCount(part) ? m_parts[part].textures[i] : nullptr;
}

// Gives the in-game model of a slot and starts its load when needed. It can be called repeatedly:
// while a load runs it returns null for a golfer made from parts and does not start another.
tPXModel* TWCharacter_GetModel(int32_t slot)
{
    tTWCharacter* c = tTWCharacter::GetByIndex(slot);
    if (!c)
        return nullptr;
    tPXModel* model = c->GetModel(true);
    if (!model && c->IsDirty() && !c->IsLoading())
        c->UpdateModel(true);
    // Asked again because UpdateModel finishes at once when it cannot load in the background, and
    // the model is then ready in this same call.
    return c->GetModel(true);
}
