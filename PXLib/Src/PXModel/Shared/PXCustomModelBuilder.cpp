// The custom model builder: part models and texture layers in, one model
// whose meshes carry baked materials out.

#include "PXCustomModelBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "MSLight.h"
#include "PCMaterial.h"
#include "PCModel.h"
#include "PCModelMesh.h"
#include "PXAssetGroup.h"
#include "PXBitmap.h"
#include "PXDebug.h"
#include "PXMaterial.h"
#include "PXModel.h"
#include "PXThread.h"

namespace {

// Joins several part models into one and repaints their materials from layers of textures. Callers
// add parts, layers and morph settings, and each gets its index as an id; layers naming the same
// material form a group. Any change marks the builder as changed. Bake then turns each group into
// a scratch material, and where needed a drawn image, and clears the mark. Only after that will
// BuildModel clone a result model, give the meshes their baked materials and gather them level by
// level.
class tTryLock {
public:
    tTryLock() : m_held(PXCustomModel_GetMutex().Lock(0)) {}
    ~tTryLock()
    {
        // Unlocks only what this object locked; after a failed try the mutex belongs to someone
        // else.
        if (m_held)
            PXCustomModel_GetMutex().Unlock();
    }
    bool Held() const { return m_held; }

private:
    bool m_held;
};

// The current group for the life of the object.
class tCurrentGroup {
public:
    explicit tCurrentGroup(tPXAssetGroup* group) : m_saved(PXAssetPool_GetCurrentGroup())
    {
        // A null group leaves the current one in place, and the destructor's restore then changes
        // nothing.
        if (group)
            PXAssetPool_SetCurrentGroup(group);
    }
    ~tCurrentGroup() { PXAssetPool_SetCurrentGroup(m_saved); }

private:
    tPXAssetGroup* m_saved;
};

// Looks an asset up without creating it or keeping a reference.
tPXAsset* Peek(const char* name, uint32_t typeCode)
{
    tPXAsset* a = PXAssetPool_GetAsset(name, typeCode, false);
    // The lookup's reference is given back at once, so the pointer is only borrowed: a caller that
    // keeps the asset must add its own reference, as GetBakedMaterial does.
    if (a)
        a->DropRef();
    return a;
}

// Counts the meshes of all detail levels together: three levels of four meshes use up 12 of
// kMaxMeshes.
int32_t ModelMeshCount(tPXModel* model)
{
    int32_t n = 0;
    for (int32_t level = 0; level < model->GetLODCount(); ++level)
        if (const tPXModel::tLOD* lod = model->GetLOD(level))
            n += lod->meshCount;
    return n;
}

// Only the platform's model type has morph targets. Null and other types count as zero, which lets
// ReplacePart pass a missing model straight in.
int32_t MorphTargets(tPXModel* model)
{
    return model && model->GetType() == tPCModel::Type() ? static_cast<tPCModel*>(model)->GetMorphTargetCount() : 0;
}

}  // namespace

// Every builder's mutex. Operations try it without waiting; those that
// cannot go on without it (BuildModel, GetLayerTexture) give up while
// another holds it.
tPXMutex& PXCustomModel_GetMutex()
{
    static tPXMutex mutex("CustomModelMutex");
    return mutex;
}

// Spreads the list evenly over entries 1 to 254, while both ends stay fixed at white, with a zero
// top byte at 0 and a full one at 255. With four colours, entries 1 to 63 take the first, 64 to
// 127 the second, 128 to 191 the third and the rest the fourth. An empty list returns false and
// leaves the table untouched.
bool PXCustomModel_FillLUT(const uint32_t* colours, int32_t count, uint32_t out[256])
{
    if (!colours || count <= 0)
        return false;
    out[0] = 0x00FFFFFFu;
    out[255] = 0xFFFFFFFFu;
    for (int32_t i = 1; i < 255; ++i)
        out[i] = colours[i * count / 256];
    return true;
}

tPXCustomModelBuilder::tPXCustomModelBuilder()
{
    // A usable name from the start, so a builder works without a call to Init.
    std::snprintf(m_scratchName, sizeof m_scratchName, "Scratch");
}

tPXCustomModelBuilder::~tPXCustomModelBuilder()
{
    // The builder's references go first, since the scratch group can only be empty once its assets
    // have been let go.
    Clear();
    // The scratch group goes once nothing is left in it.
    if (tPXAssetGroup* g = ScratchGroup(); g && g->AssetCount() == 0 && !g->FirstChild() && g != PXAssetPool_GetRoot()) {
        char path[256];
        // The group stays if its path cannot be written or if it is the current group, which the
        // pool would still be using.
        if (g->GetPath(path, sizeof path, nullptr) > 0 && PXAssetPool_GetCurrentGroup() != g)
            PXAssetPool_DeleteGroup(path);
    }
}

tPXAssetGroup* tPXCustomModelBuilder::ScratchGroup() const
{
    return PXAssetPool_FindGroup(m_scratchName);
}

// Only records the name, and makes the group current if it already exists. Creating it is left to
// Bake, so a call here with a new name adds nothing to the pool.
bool tPXCustomModelBuilder::Init(const char* scratchGroup)
{
    tTryLock lock;
    std::snprintf(m_scratchName, sizeof m_scratchName, "%s", scratchGroup ? scratchGroup : "Scratch");
    if (tPXAssetGroup* g = ScratchGroup())
        PXAssetPool_SetCurrentGroup(g);
    return true;
}

// Ids are positions in the list, and one out of range gives null. The pointer holds only until the
// next add or Clear, as a growing list may move its entries.
const tPXCustomModelBuilder::tLayer* tPXCustomModelBuilder::GetLayer(int32_t id) const
{
    return id >= 0 && size_t(id) < m_layers.size() ? &m_layers[size_t(id)] : nullptr;
}

const tPXCustomModelBuilder::tGroup* tPXCustomModelBuilder::GetGroup(int32_t id) const
{
    return id >= 0 && size_t(id) < m_groups.size() ? &m_groups[size_t(id)] : nullptr;
}

const tPXCustomModelBuilder::tPart* tPXCustomModelBuilder::GetPart(int32_t id) const
{
    return id >= 0 && size_t(id) < m_parts.size() ? &m_parts[size_t(id)] : nullptr;
}

// Groups are found by exact material name, case included, so two spellings make two groups.
tPXCustomModelBuilder::tGroup* tPXCustomModelBuilder::FindGroup(const char* materialName)
{
    for (tGroup& g : m_groups)
        if (std::strcmp(g.name, materialName) == 0)
            return &g;
    return nullptr;
}

// Returns the new part's id, or -1 with nothing changed. The part holds its own reference to the
// model until it is replaced, cleared or released by Build. A part without a model is accepted
// only with kPartNoModel.
int32_t tPXCustomModelBuilder::AddPart(tPXModel* model, uint32_t flags, const void* placement)
{
    tTryLock lock;
    if (!model && !(flags & kPartNoModel))
        return -1;
    if ((flags & kPartPlacement) && !placement)
        return -1;
    const int32_t meshes = model ? ModelMeshCount(model) : 0;
    const int32_t channels = MorphTargets(model);
    // Checked before anything is stored, so that the running totals stay within the limits that
    // Build sizes its lists by.
    if (m_meshTotal + meshes > kMaxMeshes || m_channelTotal + channels > kMaxMorphChannels)
        return -1;
    tPart part;
    part.id = int32_t(m_parts.size());
    part.flags = flags;
    if (model)
        part.model = static_cast<tPXModel*>(model->AddRef());
    // The placement is copied, so the caller's buffer is not needed afterwards.
    if (flags & kPartPlacement)
        std::memcpy(part.placement, placement, kPlacementBytes);
    m_parts.push_back(std::move(part));
    m_meshTotal += meshes;
    m_channelTotal += channels;
    m_changed = true;
    return m_parts.back().id;
}

// Adds a texture layer to the group of its material, opening the group with the first layer.
// Returns the layer's id or -1. The texture gets a reference of its own, and a replacement colour
// list is copied.
int32_t tPXCustomModelBuilder::AddLayer(const char* material, tPXBitmap* texture, uint32_t flags,
                                        const tPXCustomLayerParams* params)
{
    tTryLock lock;
    // A layer cannot be both overlay and diffuse: the flags choose which of the two baking passes
    // draws it.
    if (!texture || !material || (flags & kLayerRefused) || ((flags & kLayerOverlay) && (flags & kLayerDiffuse)))
        return -1;
    if ((flags & kLayerNeedsParams) && !params)
        return -1;
    // A colour replacement reads its list: an empty one has nothing to give.
    if ((flags & kLayerReplace) && (!params->colours || params->colourCount == 0))
        return -1;
    // A name that does not fit is refused and not cut, because a cut name would stand for a
    // different material and group.
    if (std::strlen(material) >= sizeof(tLayer::material))
        return -1;
    tGroup* group = FindGroup(material);
    // A further layer of a group says where it goes; without a record it cannot.
    if (group && (!params || params->effectIndex != group->layerCount))
        return -1;
    if (!group && (flags & kLayerBaked) && params->effectIndex != 0)
        return -1;
    // A material made here is held by its new group as its source.
    tPXMaterial* made = nullptr;
    if (!Peek(material, kPXMaterial_Code)) {
        if (!(flags & kLayerCreateMaterial))
            return -1;
        made = PXMaterial_Get(material);
        if (!made)
            return -1;
        tLayer first;
        first.flags = kLayerBaked;
        first.texture = texture;
        // The texture is named after the material itself. BakeDiffuse relies on the same pairing
        // when it looks for a bitmap with the source material's name.
        const char* names[1] = {made->GetName()};
        tPXMaterial::BeginCreate(made, 1);
        AddLayerEffect(first, names, made);
        tPXMaterial::EndCreate(made);
    }
    tLayer layer;
    layer.id = int32_t(m_layers.size());
    layer.flags = flags;
    std::snprintf(layer.material, sizeof layer.material, "%s", material);
    layer.texture = static_cast<tPXBitmap*>(static_cast<tPXAsset*>(texture)->AddRef());
    if (params) {
        layer.params = *params;
        if (flags & kLayerReplace) {
            layer.colours.assign(params->colours, params->colours + params->colourCount);
            layer.params.colours = layer.colours.data();
        }
    }
    if (group) {
        if (made)
            made->Release();
        ++group->layerCount;
        // Bake gathers only lists that are empty, so clearing this one makes it pick up the new
        // layer.
        group->layers.clear();
        layer.group = group->id;
    } else {
        tGroup g;
        g.id = int32_t(m_groups.size());
        g.firstLayer = layer.id;
        g.layerCount = 1;
        std::snprintf(g.name, sizeof g.name, "%s", material);
        // Either way the group ends up with one reference to its source, which Clear or
        // ReplaceLayer gives back.
        g.source = made ? made : static_cast<tPXMaterial*>(PXAssetPool_GetAsset(material, kPXMaterial_Code, false));
        made = nullptr;
        layer.group = g.id;
        m_groups.push_back(g);
    }
    m_layers.push_back(std::move(layer));
    // The list owns the colours now: point the record at the kept copy.
    tLayer& kept = m_layers.back();
    if (!kept.colours.empty())
        kept.params.colours = kept.colours.data();
    m_changed = true;
    return kept.id;
}

// The channel is numbered within the part's own model; Build adds the channels of the parts before
// it. Returns the setting's id, or -1 for an unknown part or channel.
int32_t tPXCustomModelBuilder::AddMorphSetting(int32_t part, int32_t channel, float weight, uint32_t value)
{
    tTryLock lock;
    const tPart* p = GetPart(part);
    if (!p || channel < 0 || channel >= MorphTargets(p->model))
        return -1;
    tMorphSetting s;
    s.id = int32_t(m_settings.size());
    s.value = value;
    s.part = part;
    s.channel = channel;
    s.weight = weight;
    m_settings.push_back(s);
    // Emptied so that the next Bake collects the part's settings again, this one included.
    m_parts[size_t(part)].morphSettings.clear();
    m_changed = true;
    return s.id;
}

bool tPXCustomModelBuilder::SetMorphWeight(int32_t setting, float weight)
{
    tTryLock lock;
    if (setting < 0 || size_t(setting) >= m_settings.size())
        return false;
    m_settings[size_t(setting)].weight = weight;
    // Even a change of weight alone calls for another Bake, since BuildModel refuses while the
    // mark is set.
    m_changed = true;
    return true;
}

// Swaps a part's model while its id and flags stay. All refusals come before the first change.
// With oldModel given, the builder's reference to the old model passes to the caller; otherwise it
// is released.
bool tPXCustomModelBuilder::ReplacePart(int32_t part, tPXModel* model, const void* placement, tPXModel** oldModel)
{
    tTryLock lock;
    if (oldModel)
        *oldModel = nullptr;
    if (!GetPart(part))
        return false;
    tPart& p = m_parts[size_t(part)];
    if (!model && !(p.flags & kPartNoModel))
        return false;
    // The totals swap the old model's share for the new one's.
    const int32_t meshes = m_meshTotal - (p.model ? ModelMeshCount(p.model) : 0) + (model ? ModelMeshCount(model) : 0);
    const int32_t channels = m_channelTotal - MorphTargets(p.model) + MorphTargets(model);
    if (meshes > kMaxMeshes || channels > kMaxMorphChannels)
        return false;
    // Settings name channels of the old model: one beyond the new one's goes.
    for (const tMorphSetting& s : m_settings)
        if (s.part == part && s.channel >= MorphTargets(model))
            return false;
    // Referenced before the old model is released, so putting the same model in again cannot drop
    // its last reference.
    if (model)
        model->AddRef();
    if (oldModel)
        *oldModel = p.model;
    else if (p.model)
        p.model->Release();
    p.model = model;
    // Points at the old model or its copy, so it is cleared; Build sets it again.
    p.built = nullptr;
    if (placement && (p.flags & kPartPlacement))
        std::memcpy(p.placement, placement, kPlacementBytes);
    m_meshTotal = meshes;
    m_channelTotal = channels;
    m_changed = true;
    return true;
}

// Replaces whichever of material, texture and parameters are given; a null leaves that one as it
// was. Every refusal comes before the first change. The old texture's reference goes to the caller
// if oldTexture is given.
bool tPXCustomModelBuilder::ReplaceLayer(int32_t layer, const char* material, tPXBitmap* texture,
                                         const tPXCustomLayerParams* params, tPXBitmap** oldTexture)
{
    tTryLock lock;
    if (oldTexture)
        *oldTexture = nullptr;
    if (!GetLayer(layer))
        return false;
    tLayer& l = m_layers[size_t(layer)];
    tGroup& g = m_groups[size_t(l.group)];
    // A layer keeps its place in its group.
    if (params && params->effectIndex != l.params.effectIndex)
        return false;
    if (params && (l.flags & kLayerReplace) && (!params->colours || params->colourCount == 0))
        return false;
    tPXMaterial* source = nullptr;
    if (material && std::strcmp(material, l.material) != 0) {
        // Only a layer alone in its group can take its group elsewhere.
        if (g.layerCount != 1 || std::strlen(material) >= sizeof(l.material) || FindGroup(material))
            return false;
        source = static_cast<tPXMaterial*>(PXAssetPool_GetAsset(material, kPXMaterial_Code, false));
        if (!source)
            return false;
    }
    if (source) {
        for (tPXAsset* a : {static_cast<tPXAsset*>(g.target), static_cast<tPXAsset*>(g.scratch),
                            static_cast<tPXAsset*>(g.source)})
            if (a)
                a->Release();
        // The target and scratch were made for the old material. Cleared, they are made again by
        // the next Bake from the new source.
        g.target = nullptr;
        g.scratch = nullptr;
        g.source = source;
        std::snprintf(g.name, sizeof g.name, "%s", material);
        std::snprintf(l.material, sizeof l.material, "%s", material);
    }
    if (texture) {
        // The new reference comes first, in case the same texture is passed in again.
        static_cast<tPXAsset*>(texture)->AddRef();
        if (oldTexture)
            *oldTexture = l.texture;
        else
            l.texture->Release();
        l.texture = texture;
    }
    if (params) {
        l.params = *params;
        if (l.flags & kLayerReplace) {
            l.colours.assign(params->colours, params->colours + params->colourCount);
            // The copied record still points at the caller's list; from here it points at the
            // layer's own copy.
            l.params.colours = l.colours.data();
            // The lookup is made again from the new colours.
            if (l.lut) {
                l.lut->Release();
                l.lut = nullptr;
            }
        }
    }
    m_changed = true;
    return true;
}

// Captures a group's baked image as a texture in the given asset group. Works only after a
// successful Bake, and only for a group that has a target, which excludes a single plain layer
// whose texture was swapped in directly.
tPXBitmap* tPXCustomModelBuilder::GetLayerTexture(const char* material, const char* groupPath, const char* name)
{
    tTryLock lock;
    if (!lock.Held() || m_changed || !material || !groupPath || !name)
        return nullptr;
    tGroup* g = FindGroup(material);
    if (!g || !g->target)
        return nullptr;
    // One layer without any flags is enough to refuse the whole group.
    for (const tLayer& l : m_layers)
        if (l.group == g->id && l.flags == 0)
            return nullptr;
    tPXAssetGroup* group = PXAssetPool_CreateGroup(groupPath, false);
    if (!group)
        return nullptr;
    // The texture is created in the current group, so the requested one is made current until the
    // return.
    tCurrentGroup current(group);
    return CaptureTexture(name, g->target);
}

// Names: "<prefix>_<asset><tag>_<suffix>", the prefix being the current
// group's name cut to 6 characters (left out when the asset's name starts
// with it and "_"), the whole at most 31 characters in shadow mode 3 and 23
// otherwise. The tag is empty on the first try unless the asset name was cut,
// then "~00", "~01" ...; with `fresh` a candidate naming an existing asset of
// the type is passed over.
const char* tPXCustomModelBuilder::MakeName(tPXAsset* asset, uint32_t typeCode, const char* suffix, bool fresh,
                                            char* out, size_t outSize) const
{
    if (!out || outSize == 0)
        return out;
    out[0] = 0;
    if (!asset || !suffix)
        return out;
    const tPXAssetGroup* current = PXAssetPool_GetCurrentGroup();
    char prefix[8] = {};
    std::snprintf(prefix, sizeof prefix, "%.6s", current ? current->GetName() : "");
    const char* name = asset->GetName();
    const size_t prefixLength = std::strlen(prefix);
    // The underscore is part of the test: with prefix "Car", "Car_Door" already counts as prefixed
    // while "Cargo" does not.
    const bool withPrefix = !(prefixLength > 0 && std::strncmp(name, prefix, prefixLength) == 0 &&
                              name[prefixLength] == '_');
    const int longest = PXRender_GetShadowMode() == 3 ? 31 : 23;
    // The 5 covers two underscores and a three-character tag. With a limit of 23, a prefix of 6
    // and the suffix "baked", 7 characters of the name remain: 6 + 1 + 7 + 3 + 1 + 5 = 23.
    const int room = std::max(0, longest - int(withPrefix ? prefixLength : 0) - int(std::strlen(suffix)) - 5);
    const bool cut = int(std::strlen(name)) > room;
    for (int counter = 0; counter < 256; ++counter) {
        char tag[8] = {};
        // The number is hexadecimal, so "~09" is followed by "~0a". An uncut name starts counting
        // on its second try, hence the minus one.
        if (cut || counter > 0)
            std::snprintf(tag, sizeof tag, "~%02x", cut ? counter : counter - 1);
        if (withPrefix)
            std::snprintf(out, outSize, "%.*s_%.*s%s_%s", int(prefixLength), prefix, room, name, tag, suffix);
        else
            std::snprintf(out, outSize, "%.*s%s_%s", room, name, tag, suffix);
        // Without `fresh` the first candidate is returned whether or not it exists, so the same
        // inputs give the same name each time. GetBakedMaterial needs this to find what it made
        // earlier.
        if (!fresh || !Peek(out, typeCode))
            return out;
    }
    return out;
}

// The name is built from the scratch material and the layer's place in its group, such as "lut_2",
// so group.scratch must be set before this is called.
bool tPXCustomModelBuilder::MakeLayerLUT(tGroup& group, tLayer& layer, int32_t position)
{
    char suffix[16], name[32];
    std::snprintf(suffix, sizeof suffix, "%s_%d", "lut", position);
    MakeName(group.scratch, kPXBitmap_Code, suffix, true, name, sizeof name);
    return MakeLUT(layer, name);
}

// Adds one effect for each layer of the group whose flags match `pass`, then finishes the
// material. The caller must have begun it. Returns false if a lookup cannot be made or the
// material cannot be finished.
bool tPXCustomModelBuilder::BuildLayerEffects(tGroup& group, uint32_t pass, int32_t count, tPXMaterial* material)
{
    (void)count;
    for (size_t position = 0; position < group.layers.size(); ++position) {
        tLayer& layer = m_layers[size_t(group.layers[position])];
        if (!(layer.flags & pass))
            continue;
        if ((layer.flags & kLayerReplace) && !MakeLayerLUT(group, layer, int32_t(position)))
            return false;
        // Full paths: the material is made in the scratch group, the
        // textures live wherever their owners put them.
        char paths[2][256] = {};
        layer.texture->GetPath(paths[0], sizeof paths[0], nullptr);
        if (layer.lut)
            layer.lut->GetPath(paths[1], sizeof paths[1], nullptr);
        // A second texture is named only when the layer has a lookup.
        const char* names[2] = {paths[0], layer.lut ? paths[1] : nullptr};
        AddLayerEffect(layer, names, material);
    }
    if (!tPXMaterial::EndCreate(material))
        return false;
    // Parameters are set on finished effects, so this second walk over the layers has to wait for
    // EndCreate.
    for (int32_t index : group.layers)
        if (m_layers[size_t(index)].flags & pass)
            SetLayerParams(m_layers[size_t(index)], material);
    material->CreateShaders();
    return true;
}

namespace {

// Copies only the colours and shininess; CopyMaterial adds specular power, cull mode and flags
// itself.
void CopySettings(tPXMaterial* to, const tPXMaterial* from)
{
    to->SetAmbient(from->m_ambient);
    to->SetDiffuse(from->m_diffuse);
    to->SetSpecular(from->m_specular);
    to->SetShininess(from->m_shininess);
}

// A material made by name in the current group (one reference), started
// with `effects` effects.
tPXMaterial* BeginMaterial(const char* name, uint32_t effects)
{
    // The caller must follow up with EndCreate, and release the material if that fails.
    tPXMaterial* m = PXMaterial_Get(name);
    if (m)
        tPXMaterial::BeginCreate(m, effects);
    return m;
}

}  // namespace

// Makes the group's scratch material from its overlay layers alone. With no overlays it succeeds
// and leaves any scratch material as it is. The group owns the new material from the moment it is
// stored, so a later failure here does not release it.
bool tPXCustomModelBuilder::BakeOverlay(tGroup& group, int32_t count)
{
    if (count == 0)
        return true;
    if (!group.source)
        return false;
    char name[32];
    MakeName(group.source, kPXMaterial_Code, "scratch", true, name, sizeof name);
    tPXMaterial* m = BeginMaterial(name, uint32_t(count));
    if (!m)
        return false;
    // Released only after the new one is named and made: while the old one exists, the fresh name
    // has to differ from it.
    if (group.scratch)
        group.scratch->Release();
    group.scratch = m;
    // Tells GetBakedMaterial to take the base images from the source, because this material holds
    // overlay textures.
    group.scratchCopiesSource = false;
    if (!BuildLayerEffects(group, kLayerOverlay, count, m))
        return false;
    CopySettings(m, group.source);
    return true;
}

// Bakes the diffuse layers in one of two ways. Several layers, or one that needs adjusting, are
// drawn into a render target; a single plain layer just has its texture swapped into the scratch
// material. Without diffuse layers or a source there is nothing to do, and it succeeds.
bool tPXCustomModelBuilder::BakeDiffuse(tGroup& group, int32_t count)
{
    if (count == 0 || !group.source)
        return true;
    char name[32];
    // An overlay pass may already have made the scratch material, in which case it is kept and no
    // copy of the source is made.
    if (!group.scratch) {
        // The scratch material starts as a copy of the source.
        MakeName(group.source, kPXMaterial_Code, "scratch", true, name, sizeof name);
        const int32_t effects = int32_t(group.source->m_effectCount);
        tPXMaterial* scratch = BeginMaterial(name, uint32_t(effects));
        if (!scratch)
            return false;
        CopyMaterial(scratch, group.source, group.source, effects, 0);
        if (!tPXMaterial::EndCreate(scratch)) {
            scratch->Release();
            return false;
        }
        scratch->CreateShaders();
        group.scratch = scratch;
        group.scratchCopiesSource = true;
    }
    const tLayer& first = m_layers[size_t(group.layers.front())];
    if (group.layers.size() > 1 ||
        (first.flags & (kLayerScale | kLayerOffset | kLayerReplace | kLayerAlpha | kLayerColour))) {
        // The first layer's texture sets the size of the image. A target of that size is used
        // again, and one of another size is replaced.
        const int32_t w = first.texture->GetImageWidth(), h = first.texture->GetImageHeight();
        if (group.target && (group.target->GetImageWidth() != w || group.target->GetImageHeight() != h)) {
            group.target->Release();
            group.target = nullptr;
        }
        if (!group.target) {
            MakeName(group.source, kPXBitmap_Code, "diff_rt", false, name, sizeof name);
            group.target = MakeTarget(name, w, h);
            if (!group.target)
                return false;
        }
        // This material exists only to draw the layers into the target, and is let go below
        // whether or not the drawing worked.
        MakeName(group.scratch, kPXMaterial_Code, "baked", true, name, sizeof name);
        tPXMaterial* baked = BeginMaterial(name, uint32_t(count));
        if (!baked)
            return false;
        const bool ok = BuildLayerEffects(group, kLayerDiffuse, count, baked);
        CopySettings(baked, group.source);
        const bool drawn = ok && RenderToTarget(baked, group.target);
        baked->ReleaseDeferred();
        return drawn;
    }
    // Finds the bitmap that shares the source material's name and puts the layer's texture in its
    // place; if there is none, the scratch material stays unchanged.
    if (tPXAsset* old = Peek(group.source->GetName(), kPXBitmap_Code))
        group.scratch->ReplaceTexture(static_cast<tPXBitmap*>(old), first.texture);
    return true;
}

// Bakes every group and returns true if all succeeded, or at once if nothing has changed since the
// last success.
bool tPXCustomModelBuilder::Bake()
{
    tTryLock lock;
    if (!m_changed)
        return true;
    // Only emptied lists are filled. Layers are visited by rising id, so each list keeps the order
    // in which they were added.
    for (tGroup& g : m_groups)
        if (g.layers.empty())
            for (const tLayer& l : m_layers)
                if (l.group == g.id)
                    g.layers.push_back(l.id);
    for (tPart& p : m_parts)
        if (p.morphSettings.empty())
            for (const tMorphSetting& s : m_settings)
                if (s.part == p.id)
                    p.morphSettings.push_back(s.id);
    bool all = true;
    {
        // New materials and targets are made in the current group, so the scratch group is current
        // for this block and the earlier one returns at its end.
        tCurrentGroup scratch(PXAssetPool_CreateGroup(m_scratchName, false));
        for (tGroup& g : m_groups) {
            int32_t diffuse = 0, overlay = 0;
            bool overlays = false;
            for (int32_t index : g.layers) {
                const tLayer& l = m_layers[size_t(index)];
                if (!(l.flags & kLayerBaked))
                    continue;
                overlays = overlays || (l.flags & kLayerOverlay);
                // From the first overlay on, every baked layer counts as overlay: diffuse,
                // diffuse, overlay gives 2 and 1. Layers without kLayerBaked count for neither.
                ++(overlays ? overlay : diffuse);
            }
            // Overlays go first because BakeDiffuse makes a scratch material only if the group has
            // none yet.
            if (!BakeOverlay(g, overlay) || !BakeDiffuse(g, diffuse)) {
                all = false;
                break;
            }
        }
    }
    // After a failure the mark stays, so BuildModel keeps refusing and the next Bake tries again.
    m_changed = !all;
    return all;
}

// Appends effects first .. first + count - 1 of `source` to a material being
// built: each keeps its effect asset, vertex inputs and first two parameter
// pairs, and takes the textures of the same effect of `textures` (of the
// source where that has no such effect), named by their full paths. The
// source's colours, shininess, specular power, cull mode and flags go along.
void tPXCustomModelBuilder::CopyMaterial(tPXMaterial* destination, tPXMaterial* source, tPXMaterial* textures,
                                         int32_t count, int32_t first)
{
    if (!destination || !source)
        return;
    const int32_t last = std::min(int32_t(source->m_effectCount), first + count);
    for (int32_t e = std::max(first, 0); e < last; ++e) {
        auto* from = static_cast<tPCMaterial::tEffect*>(source->GetEffect(uint32_t(e)));
        if (!from)
            continue;
        // One longer than the most streams there can be, so the end mark always has room.
        int32_t inputs[kPXMaterial_MaxStreams + 1];
        int n = 0;
        for (; n < kPXMaterial_MaxStreams && from->m_streams[n].kind != kPXMaterial_StreamEnd; ++n)
            inputs[n] = from->m_streams[n].kind;
        inputs[n] = kPXMaterial_StreamEnd;
        // The pairs' values travel in 1/256 units.
        auto fixed = [](float v) {
            // 0.5 becomes 128. Values that are not finite or too large become 0, because
            // converting them to an integer would be undefined.
            const float f = v * 256.0f;
            return std::isfinite(f) && std::fabs(f) < 2.0e9f ? int32_t(f) : 0;
        };
        const tPXMaterialCreateParameter pairs[3] = {
            {int32_t(from->m_blends[0].mode), fixed(from->m_blends[0].value)},
            {int32_t(from->m_blends[1].mode), fixed(from->m_blends[1].value)},
            {0, 0}};
        tPXMaterial::tEffect* stages = textures ? textures->GetEffect(uint32_t(e)) : nullptr;
        if (!stages)
            stages = from;
        const uint32_t textureCount = std::min<uint32_t>(stages->m_textureCount, kPXMaterial_MaxTextures);
        char paths[kPXMaterial_MaxTextures][256] = {};
        const char* names[kPXMaterial_MaxTextures] = {};
        for (uint32_t i = 0; i < textureCount; ++i) {
            if (stages->m_textures[i])
                stages->m_textures[i]->GetPath(paths[i], sizeof paths[i], nullptr);
            // A slot without a texture still passes an empty path, so the textures after it keep
            // their positions.
            names[i] = paths[i];
        }
        tPXMaterial::AddCreateEffect(from->m_shaderName, textureCount, names, inputs, pairs);
    }
    CopySettings(destination, source);
    destination->SetSpecularPower(source->m_specularPower);
    destination->SetCullMode(source->m_cullMode);
    destination->SetFlags(source->GetFlags());
}

// The material a mesh of `materialName` draws with once baked: the source's
// effects with the scratch material's textures (the baked diffuse image),
// then the group's overlay effects. Made once under "<scratch>_baked_<id>";
// one reference for the caller.
tPXMaterial* tPXCustomModelBuilder::GetBakedMaterial(const char* materialName)
{
    tGroup* g = FindGroup(materialName);
    if (!g || !g->scratch || !g->source)
        return nullptr;
    char suffix[16], name[32];
    std::snprintf(suffix, sizeof suffix, "%s_%d", "baked", g->id);
    MakeName(g->scratch, kPXMaterial_Code, suffix, false, name, sizeof name);
    // Meshes sharing a material get the same baked one: the first call makes it, and later calls
    // find it by name and add a reference.
    if (tPXAsset* existing = Peek(name, kPXMaterial_Code))
        return static_cast<tPXMaterial*>(existing->AddRef());
    // The overlays: from the group's first overlay layer to its end.
    int32_t first = 0, count = 0;
    for (size_t position = 0; position < g->layers.size(); ++position)
        if (m_layers[size_t(g->layers[position])].flags & kLayerOverlay) {
            first = int32_t(position);
            count = int32_t(g->layers.size() - position);
            break;
        }
    // An overlay scratch holds no image of the source's: the source keeps its own.
    tPXMaterial* images = g->scratchCopiesSource ? g->scratch : g->source;
    const int32_t sourceEffects = int32_t(g->source->m_effectCount);
    // The effect count is declared up front: the source's effects plus the overlays.
    tPXMaterial* m = BeginMaterial(name, uint32_t(sourceEffects + count));
    if (!m)
        return nullptr;
    CopyMaterial(m, g->source, images, sourceEffects, 0);
    if (count > 0)
        CopyMaterial(m, g->scratch, g->scratch, count, first);
    if (!tPXMaterial::EndCreate(m)) {
        m->Release();
        return nullptr;
    }
    // The overlays' constants follow them to their places after the source's effects.
    for (int32_t position = first; position < first + count; ++position) {
        // Works on a copy, so the layer's own effect index stays right for the next Bake.
        tLayer moved = m_layers[size_t(g->layers[size_t(position)])];
        if (!(moved.flags & kLayerOverlay))
            continue;
        // With two source effects and the first overlay at position 1, effect index 1 becomes 1 +
        // 2 - 1 = 2, the first place after the source's effects.
        moved.params.effectIndex += sourceEffects - first;
        SetLayerParams(moved, m);
    }
    m->CreateShaders();
    return m;
}

// Makes the finished model in the current group and returns it, or null if the name is too long,
// no part has a model, or a clone or lookup fails. Expects baked groups, as BuildModel ensures.
tPXModel* tPXCustomModelBuilder::Build(const char* name)
{
    if (!name || std::strlen(name) > size_t(kMaxNameLength))
        return nullptr;
    char modelName[32];
    for (int n = 0;; ++n) {
        if (n > 9999)
            return nullptr;
        // Tries "Car_v0000", "Car_v0001" and so on until a name is free, and gives up after 9999.
        std::snprintf(modelName, sizeof modelName, "%s_v%04d", name, n);
        if (!Peek(modelName, kPXModel_Code))
            break;
    }
    tPXModel* result = nullptr;
    tPart* resultPart = nullptr;
    for (tPart& p : m_parts) {
        if (!p.model)
            continue;
        p.built = p.model;
        // Baked materials are later set on the meshes of `built`. Without this flag, or if the
        // clone fails, these are the meshes of the part's own model, so other users of that model
        // see the change.
        if (p.flags & kPartScratchCopy) {
            char copyName[32];
            MakeName(p.model, kPXModel_Code, "scratch", true, copyName, sizeof copyName);
            if (auto* copy = static_cast<tPXModel*>(PXAssetPool_CloneAsset(copyName, kPXModel_Code, p.model, 5)))
                p.built = copy;
        }
        // The first part flagged kPartResult supplies the model to clone. With none flagged it is
        // the part with the most detail levels, the earlier one on a tie: 2, 3, 3 picks the
        // second.
        if (p.flags & kPartResult) {
            if (!resultPart || !(resultPart->flags & kPartResult))
                resultPart = &p;
        } else if (!resultPart || (!(resultPart->flags & kPartResult) &&
                                   p.built->GetLODCount() > resultPart->built->GetLODCount())) {
            resultPart = &p;
        }
    }
    // Nothing to build a model from.
    if (!resultPart)
        return nullptr;
    result = static_cast<tPXModel*>(PXAssetPool_CloneAsset(modelName, kPXModel_Code, resultPart->built, 5));
    if (!result)
        return nullptr;

    for (tGroup& g : m_groups) {
        if (!g.scratch)
            continue;
        // The drawn image is captured into a texture of its own, because a later Bake may draw
        // into the same target again.
        if (g.target) {
            char textureName[32];
            MakeName(g.scratch, kPXBitmap_Code, "baked", true, textureName, sizeof textureName);
            if (tPXBitmap* baked = CaptureTexture(textureName, g.target)) {
                if (tPXMaterial::tEffect* e = g.scratch->GetEffect(0); e && e->GetTexture(0))
                    g.scratch->ReplaceTexture(e->GetTexture(0), baked);
                baked->Release();
            }
        }
        for (size_t position = 0; position < g.layers.size(); ++position) {
            tLayer& l = m_layers[size_t(g.layers[position])];
            if ((l.flags & kLayerOverlay) && (l.flags & kLayerReplace)) {
                tPXBitmap* old = l.lut;
                // The extra reference keeps the old lookup alive until the new one has taken its
                // place in the scratch material. Since its name is still in use, the new one also
                // gets a different name.
                if (old)
                    old->AddRef();
                if (l.lut) {
                    l.lut->Release();
                    l.lut = nullptr;
                }
                if (!MakeLayerLUT(g, l, int32_t(position))) {
                    if (old)
                        old->Release();
                    // The half-built clone is released, so a failure here does not leave it with
                    // the builder.
                    result->Release();
                    return nullptr;
                }
                if (old) {
                    g.scratch->ReplaceTexture(old, l.lut);
                    old->Release();
                }
            }
        }
    }

    std::vector<float> weights(kMaxMorphChannels, 0.0f);
    bool anySettings = false;
    for (int32_t level = 0; level < result->GetLODCount(); ++level) {
        std::vector<tPXModel::tMesh*> meshes;
        // Starts again at each level, since the channel numbering is the same for all of them.
        int32_t channelBase = 0;
        for (tPart& p : m_parts) {
            if (!p.built)
                continue;
            // A part with fewer levels repeats its last one: with two levels, level 3 of the
            // result uses its level 1.
            const int32_t partLevel = std::min(level, p.built->GetLODCount() - 1);
            tPXModel::tLOD* lod = p.built->GetLOD(partLevel);
            for (int32_t j = 0; lod && j < lod->meshCount; ++j) {
                tPXModel::tMesh* mesh = lod->meshes[j];
                if (!mesh || meshes.size() >= size_t(kMaxMeshes))
                    continue;
                // Looked up by the name of the part's own material; a mesh whose material has no
                // baked group keeps what it has.
                tPXMaterial* own = p.model->GetMeshMaterial(partLevel, j);
                if (tPXMaterial* baked = own ? GetBakedMaterial(own->GetName()) : nullptr) {
                    // The platform mesh holds its own reference.
                    if (p.built->GetType() == tPCModel::Type())
                        static_cast<tPCModel::tMesh*>(mesh)->SetMaterial(baked);
                    baked->Release();
                }
                meshes.push_back(mesh);
            }
            for (int32_t index : p.morphSettings) {
                const tMorphSetting& s = m_settings[size_t(index)];
                // If the parts before have 3 morph targets, channel 1 of this part is weight 4 of
                // the result. A channel past the limit is dropped.
                if (channelBase + s.channel < kMaxMorphChannels)
                    weights[size_t(channelBase + s.channel)] = s.weight;
                anySettings = true;
            }
            channelBase += MorphTargets(p.built);
        }
        // Replaces the meshes the clone came with by those gathered from all parts.
        if (tPXModel::tLOD* target = result->GetLOD(level))
            target->SetMeshes(meshes.data(), int32_t(meshes.size()));
    }
    if (result->GetType() == tPCModel::Type()) {
        auto* pc = static_cast<tPCModel*>(result);
        // The table is built once the meshes are in place, and the weights are set after it.
        // Without any settings the weights are left alone.
        pc->BuildMorphTable();
        if (anySettings)
            pc->SetMorphWeights(weights.data());
    }
    // Gives back the builder's reference for parts that asked for it; clearing the pointer keeps
    // Clear from releasing it twice.
    for (tPart& p : m_parts)
        if ((p.flags & kPartReleaseModel) && p.model) {
            p.model->Release();
            p.model = nullptr;
        }
    return result;
}

// Builds into the given asset group, which is current only during the call. Returns null if there
// is nothing to build or a change has not been baked yet.
tPXModel* tPXCustomModelBuilder::BuildModel(const char* groupPath, const char* name)
{
    tTryLock lock;
    if (!lock.Held() || m_changed || m_parts.empty() || !groupPath)
        return nullptr;
    tPXAssetGroup* group = PXAssetPool_CreateGroup(groupPath, false);
    if (!group)
        return nullptr;
    tCurrentGroup current(group);
    return Build(name ? name : "CustomModel");
}

// Gives back every reference the builder holds and empties its lists, so ids start from 0 again.
// The scratch group's name is kept, and the builder can be filled anew.
void tPXCustomModelBuilder::Clear()
{
    tTryLock lock;
    for (tGroup& g : m_groups)
        for (tPXAsset* a : {static_cast<tPXAsset*>(g.target), static_cast<tPXAsset*>(g.scratch),
                            static_cast<tPXAsset*>(g.source)})
            if (a)
                a->Release();
    for (tLayer& l : m_layers)
        for (tPXBitmap* b : {l.lut, l.texture})
            if (b)
                b->Release();
    for (tPart& p : m_parts)
        if (p.model)
            p.model->Release();
    m_groups.clear();
    m_layers.clear();
    m_parts.clear();
    m_settings.clear();
    m_meshTotal = 0;
    m_channelTotal = 0;
    // Set so that stale results are not used: a refilled builder has to go through Bake first.
    m_changed = true;
}

// Releases a built model and then the scratch and baked models in its group. Returns true in every
// case, a null model included.
bool PXCustomModel_Release(tPXModel* model, bool deleteGroup)
{
    if (!model)
        return true;
    // Read before the release, after which the model may no longer exist.
    tPXAssetGroup* group = model->GetGroup();
    model->Release();
    if (!group)
        return true;
    // Models are collected first and released after the walk, so the group's list does not change
    // under the iterator.
    std::vector<tPXAsset*> scratch;
    {
        PXAssetPool_Lock();
        tPXAssetIterator it(group, kPXModel_Code, false);
        while (tPXAsset* m = it.Next()) {
            const char* n = m->GetName();
            // Matches anywhere in the name: "Door_scratch" is taken, while a name that also
            // contains "_shadow_" is left.
            if ((std::strstr(n, "_baked") || std::strstr(n, "_scratch")) && !std::strstr(n, "_shadow_"))
                scratch.push_back(m);
        }
        PXAssetPool_Unlock();
    }
    for (tPXAsset* a : scratch)
        a->Release();
    // The group goes only on request, and only if no assets are left in it.
    if (deleteGroup && group->AssetCount() == 0) {
        char path[256];
        if (group->GetPath(path, sizeof path, nullptr) > 0)
            PXAssetPool_DeleteGroup(path);
    }
    return true;
}
