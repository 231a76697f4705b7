/*
 * Draws the spectators of one hole at a time as instanced, animated models. Loading finds the
 * source models, samples the animations into bone palettes and reads the table of transitions
 * between them. AddGroup then clones the sources for a set of positions, and a hole's groups get
 * render items while that hole is current. Each Update advances the animation of every slot,
 * copies its palette into the clone and turns the members to the focus point. One mutex guards
 * groups, current hole and render items, and callbacks run after it is released.
 */
#include "Shared/Components/SHCrowdComponent.h"

#include "CoreGame/Code/CGEntity.h"
#include "CoreGame/Code/Components/CGComponentAssetHolder.h"
#include "CoreGame/Code/Components/CGComponentRender.h"
#include "Shared/Components/SHComponentRender.h"
#include "Shared/Render/SHTexturedMaterial.h"

#include "PXAnimList.h"
#include "PXAnimTree.h"
#include "PCModel.h"
#include "PCModelMesh.h"
#include "PXAsset.h"
#include "PXBitmap.h"
#include "PCBitmap.h"
#include "PXMaterial.h"
#include "PXAssetGroup.h"
#include "PXCSVFile.h"
#include "PXDebug.h"
#include "PXDisplayFrame.h"
#include "PXFile.h"
#include "PXModel.h"
#include "PXRandom.h"
#include "PXTrig.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The component Get() hands out: the latest one built, until that one is destroyed.
std::atomic<tSHCrowdComponent*> g_crowd{nullptr};

// Member instances: a 64-byte world matrix (code 1), then the colour
// coordinate in a 16-byte element (code 6).
const int8_t kInstanceCodes[] = {1, 6, kPXModel_CodeEnd};
// The crowd material's vertex streams: texture coordinate, normal, colour.
const int32_t kCrowdInputs[] = {PXMATERIAL_DATA_UV, PXMATERIAL_DATA_NORMXYZ, PXMATERIAL_DATA_RGBA,
                                kPXMaterial_StreamEnd};
constexpr int32_t kInstanceStride = 64 + 16;

// The index is shared: entry r names source r and the clone in slot r of a group, so small groups
// use the first names only.
const char* const kMemberNames[tSHCrowdComponent::kModels] = {"male1", "female1", "male2",
                                                             "female2", "male3", "female3"};

// The load hook's callback: every crowd model is set up for 32 instances as
// its data starts to load.
void CrowdModelLoading(const char* name, void*)
{
    tPXAsset* asset = PXAssetPool_GetAsset(name, kPXModel_Code, false);
    if (!asset)
        return;
    static_cast<tPXModel*>(asset)->SetInstanceLayout(tSHCrowdComponent::kSlotInstances, kInstanceCodes);
    asset->DropRef();
}

// A group's render item is registered for both passes, so the crowd casts shadows as well as being
// drawn.
uint32_t CrowdPasses()
{
    return CGComponentRender_GetPassMask(tCGHash("PASS_NORMAL")) |
           CGComponentRender_GetPassMask(tCGHash("PASS_SHADOWS"));
}

// Whole number of a cell; false for an empty or partly numeric cell.
bool CellInt(const tCSVFile& csv, uint32_t index, int32_t* out)
{
    char text[32];
    if (!csv.GetCell(index, text, sizeof text) || !text[0])
        return false;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // Blanks after the number are accepted, anything else is not: "12 " gives 12, "12a" fails and
    // leaves `out` untouched. The range check keeps the value within 32 bits.
    while (end && (*end == ' ' || *end == '\t'))
        ++end;
    if (!end || *end || v < -1000000 || v > 1000000)
        return false;
    *out = int32_t(v);
    return true;
}

bool CellIs(const tCSVFile& csv, uint32_t index, const char* word)
{
    char text[16];
    return csv.GetCell(index, text, sizeof text) && std::strcmp(text, word) == 0;
}

bool CellEmpty(const tCSVFile& csv, uint32_t index)
{
    // A cell the row doesn't have counts as empty too, so short rows are treated like rows with
    // blank cells.
    return !csv.HasCell(index) || csv.CellLength(index) == 0;
}

// The member's transform: turned about the vertical axis by `angle`
// (1/4096 turns), scaled in height, standing at the position.
void MemberMatrix(msmatrix* m, int32_t angle, float heightScale, const pvector& position)
{
    // The mask wraps whatever angle comes in, so callers may add offsets freely: 5120 becomes
    // 1024, a quarter turn, and -1024 becomes 3072.
    const float radians = float(angle & 4095) * (6.28318530718f / 4096.0f);
    const float c = std::cos(radians), s = std::sin(radians);
    *m = *PXMatrix_GetIdentity();
    m->m[0][0] = c;
    m->m[0][1] = s;
    m->m[1][0] = -s;
    m->m[1][1] = c;
    // Only the vertical axis is scaled, so members differ in height but not in width.
    m->m[2][2] = heightScale;
    m->m[3][0] = position.x;
    m->m[3][1] = position.y;
    m->m[3][2] = position.z;
}

// Every mesh of the clone drawn with `cloth` draws with `material` instead.
void ReplaceClothMaterial(tPXModel* clone, const tPXMaterial* cloth, tPXMaterial* material)
{
    // The cast to tPCModel::tMesh below is valid only for this model type, so other types are left
    // as they are.
    if (clone->GetType() != tPCModel::Type())
        return;
    // Every level of detail is covered; otherwise the group's colours would vanish when the model
    // switches level.
    for (int32_t level = 0; level < clone->GetLODCount(); ++level) {
        tPXModel::tLOD* lod = clone->GetLOD(level);
        for (int32_t i = 0; lod && i < lod->meshCount; ++i) {
            tPXModel::tMesh* mesh = lod->meshes[i];
            if (mesh && mesh->GetMaterial() && mesh->GetMaterial() == cloth)
                static_cast<tPCModel::tMesh*>(mesh)->SetMaterial(material);
        }
    }
}

}  // namespace

// ---- Group ------------------------------------------------------------------------

tSHCrowdComponent::tGroup::~tGroup()
{
    // The models hold the material, the material the bitmap: they go in turn.
    for (tSlot& slot : slots)
        if (slot.model) {
            slot.model->Release();
            slot.model = nullptr;
        }
    if (material)
        material->Release();
    material = nullptr;
    // The bitmap was created over this group's `colours`. Releasing it in the destructor's body
    // comes before that vector is freed.
    if (bitmap)
        bitmap->Release();
    bitmap = nullptr;
}

int32_t tSHCrowdComponent::tGroup::Cull(int32_t, const pxcamera*)
{
    // The sphere is built from the members' world positions, so the identity matrix is the right
    // transform for it.
    return MS3D_CullSphere(PXMatrix_GetIdentity(), &sphere, true);
}

int32_t tSHCrowdComponent::tGroup::Render(const pxcamera* camera, int32_t cullState)
{
    // Shadow and other passes see the crowd from farther away.
    const bool otherPass = PXModel_RenderPass(8) != 0;
    // The LOD scale is shared by all models, so it is saved here and put back after the loop.
    const float lodScale = PXModel_GetLODScale();
    if (otherPass)
        PXModel_SetLODScale(3000.0f);
    for (int32_t i = 0; i < modelCount; ++i) {
        tSlot& slot = slots[size_t(i)];
        // Visibility is kept per slot, not per member: a slot hidden by ClearLineOfPlay loses all
        // its instances at once.
        if (slot.visible && slot.model && slot.instanceCount > 0)
            static_cast<tPXWorldProcessAPI*>(slot.model)->Render(camera, cullState);
    }
    if (otherPass)
        PXModel_SetLODScale(lodScale);
    return 0;
}

void tSHCrowdComponent::tGroup::Render(void* userData, int32_t bucket)
{
    // Sorting calls go to slot 0's model alone, whatever slots the group uses. Without that model
    // this does nothing, and GetSecondaryKey leaves the key as the caller set it.
    if (slots[0].model)
        static_cast<tPXSortBinAPI*>(slots[0].model)->Render(userData, bucket);
}

void tSHCrowdComponent::tGroup::GetSecondaryKey(void* userData, int16_t* key)
{
    if (slots[0].model)
        static_cast<tPXSortBinAPI*>(slots[0].model)->GetSecondaryKey(userData, key);
}

// ---- Construction ------------------------------------------------------------------

tSHCrowdComponent::tSHCrowdComponent(tCGEntity* owner, bool loadContent)
    : tCGComponentFamily<tSHCrowdComponent>(owner)
{
    // Content is loaded before the pointer is published, so Get() doesn't return a component that
    // is still loading.
    if (loadContent)
        LoadContent();
    g_crowd.store(this);
}

tSHCrowdComponent::~tSHCrowdComponent()
{
    tSHCrowdComponent* self = this;
    // Clears the pointer only if it still names this component; one built later stays published.
    g_crowd.compare_exchange_strong(self, nullptr);
    // The groups go before the sources because their clones draw over the sources' vertex data.
    ReleaseAllGroups();
    for (tPXModel*& source : m_sources)
        if (source) {
            source->Release();
            source = nullptr;
        }
}

tSHCrowdComponent* tSHCrowdComponent::Get()
{
    return g_crowd.load();
}

void tSHCrowdComponent::LoadContent()
{
    // Loading may change the thread's current asset group, so it is remembered here and restored
    // at the end.
    tPXAssetGroup* remembered = PXAssetPool_GetCurrentGroup();
    tCGEntity* owner = GetEntity();
    tCGComponentAssetHolder* holder = owner ? owner->GetComponent<tCGComponentAssetHolder>() : nullptr;
    if (owner && !holder) {
        holder = new tCGComponentAssetHolder(owner);
        owner->AddComponent(holder);
    }
    if (holder) {
        tPXModelLoadHook hook;
        hook.callback = CrowdModelLoading;
        // The hook is a local variable: the previous one has to be restored before this block
        // ends, or the pool would keep a dangling pointer.
        tPXModelLoadHook* previous = PXModel_GetLoadHook();
        PXModel_SetLoadHook(&hook);
        // The textures stand first because the cloth material is made right after them and the
        // model files refer to it.
        const char* const files[] = {"Crowd/crowd_textures", "Crowd/male1_models", "Crowd/male2_models",
                                     "Crowd/male3_models",   "Crowd/female1_models", "Crowd/female2_models",
                                     "Crowd/female3_models"};
        for (const char* file : files) {
            char path[96];
            std::snprintf(path, sizeof path, "%s.ast", file);
            if (!PXFile_Exists(path)) {
                PXDebug_Printf("Crowd: %s is missing\n", path);
                // A missing file is skipped, not fatal: its source stays null and AddGroup leaves
                // that slot without a model.
                continue;
            }
            holder->LoadAssetFile("//Crowd", file);
            // The spectators' files name the material "//Crowd/Crowd" and
            // carry none: it is made once, over the cloth picture, before the
            // first model needs it.
            if (std::strcmp(file, "Crowd/crowd_textures") == 0)
                m_cloth = SH_CreateTexturedMaterial("//Crowd/Crowd", "//Crowd/Crowd", nullptr, 0, 0, PXMATERIAL_CULL_CW);
        }
        PXModel_SetLoadHook(previous);
        // Finishes the assets still waiting in the queue before the models are looked up by name.
        PXAsset_FlushReadyQueue();
    }
    for (int32_t i = 0; i < kModels; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "//Crowd/%s", kMemberNames[i]);
        m_sources[size_t(i)] = tPXModel::Find(name);
        if (!m_sources[size_t(i)])
            PXDebug_Printf("Crowd: no model %s\n", name);
    }
    LoadAnimations();
    tCSVFile csv;
    // Without a table the crowd still moves: NextAnimation finds no list and each slot repeats its
    // animation.
    if (!csv.Load("Crowd/CrowdAnims.csv") || !ReadTransitions(csv, &m_transitions))
        PXDebug_Printf("Crowd: no transitions in Crowd/CrowdAnims.csv\n");
    PXAssetPool_SetCurrentGroup(remembered);
}

// Turns each animation of the tree into ready palettes, kNodes matrices per sampled frame, stored
// one frame after another. Update then only copies a palette instead of evaluating the animation.
// A failure on the way leaves the list empty, and the crowd keeps the pose of its source models.
void tSHCrowdComponent::LoadAnimations()
{
    tPXAssetBlock block;
    if (!PXFile_Exists("crowd/Crowd_anims.ast") || !PXAssetPool_LoadFile("crowd/Crowd_anims.ast", &block, 0)) {
        PXDebug_Printf("Crowd: the animations crowd/Crowd_anims did not load\n");
        return;
    }
    PXAsset_FlushReadyQueue();
    tPXAnimTree* tree = tPXAnimTree::Find("crowd_anims");
    if (!tree) {
        PXDebug_Printf("Crowd: no animation tree crowd_anims\n");
        block.ReleaseAll();
        return;
    }
    tPXDisplayFrame frame;
    frame.Allocate(kNodes);
    for (int32_t i = 0; i < tree->GetCount(); ++i) {
        const tPXAnim* anim = tree->GetAnimation(i);
        tAnimation sampled;
        const float rate = anim && anim->data ? anim->data->frameRate : 0.0f;
        sampled.frames = anim ? SampledFrameCount(anim->GetFrameCount(), rate) : 0;
        if (sampled.frames <= 0) {
            PXDebug_Printf("Crowd: animation %d has no frames at its rate and is left out\n", int(i));
            sampled.frames = 0;
        } else {
            sampled.palettes.resize(size_t(sampled.frames) * kNodes, *PXMatrix_GetIdentity());
            for (int32_t j = 0; j < sampled.frames; ++j) {
                // Sample j lies j / kSampleRate seconds in, and the rate turns that into a source
                // frame. For 30 frames a second, the sample at j = kSampleRate reads frame 30.
                frame.SampleAnimation(anim, rate * float(j) / kSampleRate);
                frame.base = *PXMatrix_GetIdentity();
                msmatrix bones[kNodes];
                for (msmatrix& b : bones)
                    b = *PXMatrix_GetIdentity();
                // `bones` has room for kNodes matrices, so a larger skeleton isn't built and its
                // palette stays at identity.
                if (frame.boneCount <= kNodes)
                    frame.BuildBoneMatrices(bones);
                std::copy(bones, bones + kNodes, sampled.palettes.begin() + ptrdiff_t(j) * kNodes);
            }
        }
        // An animation left out still holds its place, so the table's numbers
        // keep meaning the same animations; it is never chosen.
        m_animations.push_back(std::move(sampled));
    }
    // The palettes are copies, so neither the tree nor the file is needed any more.
    tree->Release();
    block.ReleaseAll();
}

// The length in seconds, frames / rate, times the sampling rate, rounded down: 60 frames at 30 a
// second give 2 * kSampleRate samples. A very short animation can come out as 0 and is then left
// out by the caller.
int32_t tSHCrowdComponent::SampledFrameCount(uint32_t frames, float rate)
{
    // Written as a negation so that a NaN rate also ends here, along with zero and negative ones.
    if (!(rate > 0.0f))
        return 0;
    const double n = double(frames) * double(kSampleRate) / double(rate);
    // Capped before the cast, since converting a double that doesn't fit an int32_t is undefined.
    return n >= 1e6 ? 1000000 : int32_t(n);
}

// Reads the rows between "START" and "END". Column 0 holds an animation number counted from 1, and
// a blank there continues the animation above; columns 6, 7 and 8 hold target, weight and state
// mask. A row with 3 in column 0 and target 5 is stored in list 2 with target 4. Rows with an
// unreadable field are skipped. The result only tells whether "START" was found, so it can be true
// with an empty table.
bool tSHCrowdComponent::ReadTransitions(tCSVFile& csv, tTransitionTable* out)
{
    out->clear();
    bool started = false;
    int32_t current = -1;
    while (csv.NextRow()) {
        if (!started) {
            started = CellIs(csv, 0, "START");
            continue;
        }
        if (CellIs(csv, 0, "END"))
            break;
        int32_t number = 0;
        if (!CellEmpty(csv, 0)) {
            if (!CellInt(csv, 0, &number) || number < 1 || number > 256) {
                current = -1;  // the rows below belong to no animation
                continue;
            }
            current = number - 1;
        }
        if (current < 0)
            continue;
        tTransition t;
        if (!CellInt(csv, 6, &t.target) || !CellInt(csv, 7, &t.weight) || !CellInt(csv, 8, &t.mask))
            continue;
        t.target -= 1;
        // Keeping only positive weights lets NextAnimation add them up and draw from the sum.
        if (t.weight <= 0 || t.target < 0 || t.target >= 256)
            continue;
        // Grows the table just far enough. Animations skipped on the way get empty lists, which
        // means they repeat.
        if (out->size() <= size_t(current))
            out->resize(size_t(current) + 1);
        (*out)[size_t(current)].push_back(t);
    }
    return started;
}

// Draws a state bit, 1, 2 or 4, to be matched with the transitions' masks. Of n = excitement
// draws, m go to state 1 and the rest is split at random between 2 and 4, with 2 getting about
// half or more. For 50: m = 25, p is 12 to 23 and q = 25 - p is 13 to 2. A draw g of 0 to 49 below
// q gives 4, one above q + 25 gives 2, and anything between gives 1.
int32_t tSHCrowdComponent::ChooseState(float excitement)
{
    const int32_t n = int32_t(excitement);
    const int32_t m = int32_t(float(n) * (100.0f - excitement) / 100.0f);
    const int32_t o = (n - m) / 2;
    const int32_t p = o + int32_t(PXRandom_Int(uint32_t(std::max(0, (n - m) / 2))));
    const int32_t q = n - p - m;
    // The max keeps a negative excitement from becoming a huge unsigned range.
    const int32_t g = int32_t(PXRandom_Int(uint32_t(std::max(0, n))));
    if (g < q)
        return 4;
    if (g > q + m)
        return 2;
    return 1;
}

// ---- Groups --------------------------------------------------------------------------

void tSHCrowdComponent::SetRenderComponent(tCGComponentRender* render)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Items already made stay with the component they were added to, which each group remembers in
    // `render`.
    m_render = render;
}

const std::vector<tSHCrowdComponent::tGroup*>& tSHCrowdComponent::GetGroups(int32_t hole) const
{
    // A hole out of range gets this shared empty list, so the returned reference is always valid.
    // Otherwise it is the live list, which AddGroup and ReleaseAllGroups change.
    static const std::vector<tGroup*> kNone;
    return hole >= 1 && hole <= kHoles ? m_holes[size_t(hole)] : kNone;
}

// Builds the group's colour bitmap and a material reading it; both carry one name, which is how
// the last texture entry finds the bitmap. On any failure `material` stays null and the clones
// keep the plain cloth. The caller holds m_lock.
void tSHCrowdComponent::MakeGroupMaterial(tGroup* group, int32_t hole)
{
    if (!m_cloth || std::none_of(m_sources.begin(), m_sources.end(), [](tPXModel* m) { return m != nullptr; }))
        return;
    const int32_t members = int32_t(group->colours.size() / 4);
    char name[48];
    std::snprintf(name, sizeof name, "//Crowd/h%02d_g%02d", int(hole), int(m_groupCounter));
    // A member across, its four parts down; the group keeps the texels.
    group->bitmap = MSBitmap_Create(name, members, 4, PXBITMAP_NORMAL, 2, group->colours.data(), 0, 0);
    if (!group->bitmap)
        return;
    group->bitmap->SetFilterMode(0);
    tPXMaterial* material = PXMaterial_Get(name);
    if (!material)
        return;
    const char* const textures[5] = {"", "", "//Crowd/Crowd", "//Crowd/Colour_Lookup", name};
    tPXMaterial::BeginCreate(material, 1);
    tPXMaterial::AddCreateEffect("//MShader/MSCrowd", 5, textures, kCrowdInputs, nullptr);
    material->SetShininess(0.0f);
    material->SetSpecular(0);
    material->SetSpecularPower(0.0f);
    // Taken from the cloth, so swapping the material doesn't change which faces are drawn.
    material->SetCullMode(m_cloth->GetCullMode());
    material->SetDiffuse(0xFFFFFFFFu);
    material->SetAmbient(0xFFFFFFFFu);
    if (!tPXMaterial::EndCreate(material)) {
        material->Release();
        return;
    }
    group->material = material;
}

void tSHCrowdComponent::AddItem(tGroup* group, const char*)
{
    // A group has at most one item, so repeated calls are harmless. Without a render component
    // nothing is added, and the group has to wait for a later call. Callers of AddItem and
    // RemoveItem hold m_lock.
    if (group->item || !m_render)
        return;
    group->render = m_render;
    group->item = m_render->AddItem(new tSHRenderItemProcessAPI(group, CrowdPasses()));
    ++m_itemCounter;
}

void tSHCrowdComponent::RemoveItem(tGroup* group)
{
    // Goes to the component that holds the item, which needn't be the current m_render.
    if (group->item && group->render)
        group->render->RemoveItem(group->item);
    group->item = nullptr;
    group->render = nullptr;
}

void tSHCrowdComponent::WriteSlot(tSlot* slot, int32_t instance)
{
    // The model's own instance count is the limit here, so SetInstanceLayout has to run before
    // instances are written.
    if (!slot->model || instance >= slot->model->GetInstanceCount() || !slot->model->GetInstanceData())
        return;
    // The order follows kInstanceCodes: the matrix first, then the colour coordinate behind it.
    // The caller marks the data as changed once its slots are written.
    uint8_t* at = slot->model->GetInstanceData() + size_t(instance) * size_t(slot->model->GetInstanceStride());
    std::memcpy(at, &slot->transforms[size_t(instance)], sizeof(msmatrix));
    const float coordinate[4] = {slot->colourCoords[size_t(instance)], 0.0f, 0.0f, 0.0f};
    std::memcpy(at + sizeof(msmatrix), coordinate, sizeof coordinate);
}

tSHCrowdComponent::tGroup* tSHCrowdComponent::AddGroup(int32_t count, const pvector* positions, int32_t hole)
{
    if (!m_enabled || count <= 0 || !positions || hole < 1 || hole > kHoles)
        return nullptr;
    std::lock_guard<std::mutex> lock(m_lock);
    auto* group = new tGroup;
    group->hole = hole;
    // One model for every six members begun: 6 members use 1, 7 use 2, 13 use 3. A positive count
    // gives at least 1, so the divisions by modelCount below are valid.
    group->modelCount = std::min((count + 5) / 6, kModels);
    const int32_t groupIndex = int32_t(m_holes[size_t(hole)].size());

    // The colour table: a hue and one of three shades per member.
    group->colours.resize(size_t(count) * 4);
    // Every one of a member's four parts draws its own entry. The hue is the low byte and the
    // shade the next one, which comes out as 0, 84 or 169; hue 16 with shade 84 is 0x5410.
    for (uint32_t& c : group->colours) {
        const uint32_t hue = uint32_t(PXRandom_Float(256.0f)) & 0xFF;
        const uint32_t shade = uint32_t(float(PXRandom_Int(3)) * 0.33203125f * 255.0f);
        c = (shade << 8) | hue;
    }
    // Has to come before the clones, which take the group's material as they are made.
    MakeGroupMaterial(group, hole);
    for (int32_t r = 0; r < group->modelCount; ++r) {
        tSlot& slot = group->slots[size_t(r)];
        slot.state = 1;
        // A slot without a source still receives its members, so they count in the bounds and
        // positions but aren't drawn.
        tPXModel* source = m_sources[size_t(r)];
        if (!source)
            continue;
        char name[96];
        std::snprintf(name, sizeof name, "//Crowd/%s_h%2d_g%2d", kMemberNames[r], int(hole), int(groupIndex));
        // Meshes of their own (over the source's vertex data), so the
        // group's material replaces the cloth on this clone alone.
        auto* clone = static_cast<tPXModel*>(PXAssetPool_CloneAsset(name, kPXModel_Code, source, 0x11));
        if (!clone)
            continue;
        if (group->material)
            ReplaceClothMaterial(clone, m_cloth, group->material);
        clone->SetInstanceLayout(kSlotInstances, kInstanceCodes);
        // Gives the clone the source's pose to show until Update copies in a sampled palette. The
        // smaller palette sets the size, so neither array is overrun.
        if (clone->GetNodeMatrices() && source->GetNodeMatrices())
            std::memcpy(clone->GetNodeMatrices(), source->GetNodeMatrices(),
                        sizeof(msmatrix) * size_t(std::min(clone->GetPaletteCount(), source->GetPaletteCount())));
        slot.model = clone;
    }
    ++m_groupCounter;

    // Member k: slot k mod M, instance k div M; past 32 a slot, dropped.
    int32_t kept = 0;
    pvector sum;
    std::vector<float> points;
    for (int32_t k = 0; k < count; ++k) {
        // With 14 members there are 3 slots, and member 7 becomes instance 2 of slot 1. With 6
        // slots in use, members from k = 192 on are dropped.
        const int32_t r = k % group->modelCount;
        const int32_t index = k / group->modelCount;
        if (index >= kSlotInstances)
            continue;
        tSlot& slot = group->slots[size_t(r)];
        const int32_t angle = int32_t(PXRandom_Int(4096));
        const float scale = 0.95f + PXRandom_Float(0.1f);
        slot.positions[size_t(index)] = positions[k];
        slot.heightScales[size_t(index)] = scale;
        // The centre of column k in the colour bitmap: member 2 of 10 gets 0.25, midway between
        // 0.2 and 0.3. It divides by `count`, not `kept`, because the bitmap has a column for
        // dropped members too.
        slot.colourCoords[size_t(index)] = (float(k) + 0.5f) / float(count);
        MemberMatrix(&slot.transforms[size_t(index)], angle, scale, positions[k]);
        // Instances of a slot arrive in rising order without gaps, so the last index plus one is
        // their number.
        slot.instanceCount = index + 1;
        sum = sum + positions[k];
        points.insert(points.end(), {positions[k].x, positions[k].y, positions[k].z});
        // A member stands about 2 m tall: its head is inside the sphere too.
        points.insert(points.end(), {positions[k].x, positions[k].y, positions[k].z + 200.0f});
        ++kept;
    }
    group->memberCount = kept;
    // Member 0 is never dropped, so `kept` is at least 1.
    group->centre = sum * (1.0f / float(kept));
    tPXBox box;
    MS3D_ComputeBounds(points.data(), int(points.size() / 3), &group->sphere, &box);
    group->sphere.radius += 100.0f;
    for (tSlot& slot : group->slots) {
        if (!slot.model)
            continue;
        // Cuts the layout from 32 to the instances really used. The data is written afterwards, as
        // WriteSlot refuses instances beyond the model's count.
        slot.model->SetInstanceLayout(slot.instanceCount, kInstanceCodes);
        for (int32_t i = 0; i < slot.instanceCount; ++i)
            WriteSlot(&slot, i);
        slot.model->SetInstanceDataChanged(true);
    }
    m_holes[size_t(hole)].push_back(group);
    // A group added to the hole being played shows at once; others wait until their hole becomes
    // current.
    if (hole == m_currentHole)
        AddItem(group, "Crowd");
    return group;
}

void tSHCrowdComponent::ResetCurrentHole()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_currentHole >= 1 && m_currentHole <= kHoles)
        for (tGroup* g : m_holes[size_t(m_currentHole)])
            RemoveItem(g);
    // No hole is current now, so a later SetHole with the same number isn't taken for "no change"
    // and adds the items again.
    m_currentHole = -1;
}

// Moves the render items from the old hole's groups to the new one's. Setting the current hole
// again does nothing, not even the callback. A number out of range just removes the old items.
void tSHCrowdComponent::SetHole(int32_t hole)
{
    tHoleChangedFn callback = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (hole == m_currentHole)
            return;
        if (m_currentHole >= 1 && m_currentHole <= kHoles)
            for (tGroup* g : m_holes[size_t(m_currentHole)])
                RemoveItem(g);
        m_currentHole = hole;
        if (hole >= 1 && hole <= kHoles)
            for (tGroup* g : m_holes[size_t(hole)])
                AddItem(g, "RenderCrowd");
        callback = m_onHoleChanged;
    }
    // Called outside the lock: GetMemberPositions takes m_lock itself, and a std::mutex can't be
    // locked twice by one thread.
    if (callback) {
        const std::vector<pvector> positions = GetMemberPositions();
        callback(positions.data(), int32_t(positions.size()));
    }
}

// On a change of hole all its groups are added, as in SetHole but without the callback. Calls that
// repeat the current hole then cull: only groups whose centre lies within kCullDistance of the
// segment from a to b keep an item.
void tSHCrowdComponent::SetHoleAndCull(int32_t hole, const pvector& a, const pvector& b)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (hole != m_currentHole) {
        if (m_currentHole >= 1 && m_currentHole <= kHoles)
            for (tGroup* g : m_holes[size_t(m_currentHole)])
                RemoveItem(g);
        if (hole >= 1 && hole <= kHoles)
            for (tGroup* g : m_holes[size_t(hole)])
                AddItem(g, "RenderCrowd");
    } else if (hole >= 1 && hole <= kHoles) {
        const pvector ab = b - a;
        const float length2 = ab.x * ab.x + ab.y * ab.y + ab.z * ab.z;
        for (tGroup* g : m_holes[size_t(hole)]) {
            const pvector ac = g->centre - a;
            // Position of the centre's projection along the segment, 0 at a and 1 at b. For a =
            // (0,0,0), b = (10000,0,0) and a centre at (2500,3000,0), t is 0.25, the nearest point
            // (2500,0,0) and the distance 3000. If a and b coincide, t is 0 and the distance is
            // measured to a.
            const float t = length2 > 0.0f ? (ac.x * ab.x + ac.y * ab.y + ac.z * ab.z) / length2 : 0.0f;
            const pvector nearest = t <= 0.0f ? a : t >= 1.0f ? b : a + ab * t;
            const pvector d = g->centre - nearest;
            if (std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) > kCullDistance)
                RemoveItem(g);
            else
                AddItem(g, "RenderCrowd");
        }
    }
    m_currentHole = hole;
}

// Returns copies, slot by slot, so not in the order AddGroup received them. Hidden members are
// included. It takes m_lock, so it can't be called with the lock held.
std::vector<pvector> tSHCrowdComponent::GetMemberPositions() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<pvector> out;
    if (m_currentHole < 1 || m_currentHole > kHoles)
        return out;
    for (const tGroup* g : m_holes[size_t(m_currentHole)])
        for (int32_t r = 0; r < g->modelCount; ++r) {
            const tSlot& slot = g->slots[size_t(r)];
            out.insert(out.end(), slot.positions.begin(), slot.positions.begin() + slot.instanceCount);
        }
    return out;
}

void tSHCrowdComponent::ReleaseAllGroups()
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (std::vector<tGroup*>& list : m_holes) {
        for (tGroup* g : list) {
            // The render item points at the group, so it has to go before the group is deleted.
            RemoveItem(g);
            delete g;
        }
        list.clear();
    }
}

// ---- Frame ------------------------------------------------------------------------------

void tSHCrowdComponent::NextAnimation(tSlot* slot)
{
    // Picks the next animation by weight among the transitions whose mask shares a bit with the
    // slot's state and whose target has frames. If none qualifies, the slot keeps its animation.
    if (slot->animation < 0 || size_t(slot->animation) >= m_transitions.size())
        return;  // no transition: the animation repeats
    const std::vector<tTransition>& list = m_transitions[size_t(slot->animation)];
    int32_t sum = 0;
    for (const tTransition& t : list)
        if ((t.mask & slot->state) && t.target < GetAnimationCount() && m_animations[size_t(t.target)].frames > 0)
            sum += t.weight;
    if (sum <= 0)
        return;
    // With weights 3 and 1 the sum is 4: picks 0 to 2 take the first, 3 the second. Both loops
    // must filter alike, or the pick could run past the end of the list.
    int32_t pick = int32_t(PXRandom_Int(uint32_t(sum)));
    for (const tTransition& t : list) {
        if (!(t.mask & slot->state) || t.target >= GetAnimationCount() || m_animations[size_t(t.target)].frames <= 0)
            continue;
        if (pick < t.weight) {
            slot->animation = t.target;
            return;
        }
        pick -= t.weight;
    }
}

void tSHCrowdComponent::Update(float seconds)
{
    std::unique_lock<std::mutex> lock(m_lock);
    // Slot times count sampled frames, not seconds.
    const float step = m_sampleRate * seconds;
    if (m_currentHole < 1 || m_currentHole > kHoles || m_holes[size_t(m_currentHole)].empty())
        return;
    // Fades by one percent per call, whatever `seconds` is.
    m_excitement *= 0.99f;
    bool react = false;
    // States are drawn again only when the request changes; in between each slot keeps its own.
    // Requests of 1 to 4 count as 0.
    if (m_requestedExcitement != m_currentExcitement) {
        m_currentExcitement = m_requestedExcitement;
        m_excitement = float(m_requestedExcitement);
        react = true;
        if (m_excitement > 0.0f && m_excitement < 5.0f)
            m_excitement = 0.0f;
    }
    for (tGroup* g : m_holes[size_t(m_currentHole)]) {
        for (int32_t r = 0; r < g->modelCount; ++r) {
            tSlot& slot = g->slots[size_t(r)];
            slot.time += step;
            if (react)
                slot.state = ChooseState(m_excitement);
            const tAnimation* anim = slot.animation >= 0 && slot.animation < GetAnimationCount()
                                         ? &m_animations[size_t(slot.animation)]
                                         : nullptr;
            if (anim && anim->frames > 0 && int32_t(slot.time) >= anim->frames) {
                // The remainder is carried into the next animation: time 20.4 in one of 20 frames
                // goes on at 0.4. If the next one is shorter than the remainder, it starts at 0.
                slot.time -= float(anim->frames);
                NextAnimation(&slot);
                anim = &m_animations[size_t(slot.animation)];
                if (slot.time >= float(anim->frames))
                    slot.time = 0.0f;
            }
            if (slot.model && anim && anim->frames > 0 && slot.model->GetNodeMatrices()) {
                const int32_t f = std::clamp(int32_t(slot.time), 0, anim->frames - 1);
                const int32_t nodes = std::min(slot.model->GetPaletteCount(), kNodes);
                // The palette belongs to the clone, so all members of a slot share one pose.
                std::memcpy(slot.model->GetNodeMatrices(), &anim->palettes[size_t(f) * kNodes],
                            sizeof(msmatrix) * size_t(nodes));
            }
            for (int32_t i = 0; i < slot.instanceCount; ++i) {
                const pvector& p = slot.positions[size_t(i)];
                // The quarter turn of 1024 points the model's negative y side at the focus. With
                // the focus due +x the arctangent is 0, and a turn of 1024 takes the model's +y
                // axis to -x. This replaces the random angle from AddGroup.
                const int32_t angle = PXTrig_Atan2(m_focus.y - p.y, m_focus.x - p.x) + 1024;
                MemberMatrix(&slot.transforms[size_t(i)], angle, slot.heightScales[size_t(i)], p);
                WriteSlot(&slot, i);
            }
            if (slot.model)
                slot.model->SetInstanceDataChanged(true);
        }
    }
    tAfterUpdateFn after = m_afterUpdate;
    // Released first, so the callback may call methods that take m_lock.
    lock.unlock();
    if (after)
        after(this);
}

// Hides the slots of the current hole that stand in the way of a shot from the focus along `aim`,
// taken as a unit vector. Every slot is made visible first, so each call decides afresh, and one
// member in the way is enough to hide its whole slot.
void tSHCrowdComponent::ClearLineOfPlay(const pvector& aim)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_currentHole < 1 || m_currentHole > kHoles)
        return;
    for (tGroup* g : m_holes[size_t(m_currentHole)]) {
        for (int32_t r = 0; r < g->modelCount; ++r) {
            tSlot& slot = g->slots[size_t(r)];
            slot.visible = true;
            for (int32_t i = 0; i < slot.instanceCount; ++i) {
                const pvector to = m_focus - slot.positions[size_t(i)];
                const float d = std::sqrt(to.x * to.x + to.y * to.y);
                // Members 2000 or more away never matter, and a smaller m_clearance narrows that
                // further.
                if (!(d < 2000.0f && d < m_clearance))
                    continue;
                // This close, a member hides its slot whatever its direction.
                if (d < 400.0f)
                    slot.visible = false;
                // `to` runs from the member to the focus, so a negative value means the member is
                // ahead. With the focus at the origin and aim (1,0,0), a member at (1500,0,0)
                // gives -1 and is hidden; -0.92 allows about 23 degrees to either side. One at
                // (-800,0,0) gives 1 and is hidden for being under 1000 behind, while one at
                // (-1200,0,0) stays.
                const float along = d > 0.0f ? (aim.x * to.x + aim.y * to.y + aim.z * to.z) / d : 0.0f;
                if (along < -0.92f || (d < 1000.0f && along > 0.0f)) {
                    slot.visible = false;
                    break;
                }
            }
        }
    }
}
