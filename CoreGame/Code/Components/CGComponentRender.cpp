/*
 * Draws the models and emitters attached to entities, one named pass at a time. A component owns
 * its render items; each item carries a mask of the passes it belongs to and a function that draws
 * a batch of its kind. CGComponentRender_UpdateAll refreshes the component transforms, and
 * CGComponentRender_DrawPass then copies them into the items and hands the items over in batches.
 * Each pass caches the components that had something to draw, and a shared dirty mask, set when
 * items come, go or change visibility, tells the next draw to rebuild that cache.
 */
#include "CoreGame/Code/Components/CGComponentRender.h"

#include "CoreGame/Code/CGEntity.h"
#include "CoreGame/Code/CGNamedIds.h"
#include "CoreGame/Code/Components/CGComponentPosition.h"

#include "PXAsset.h"
#include "PXAssetGroup.h"
#include "PCModel.h"
#include "PXCamera.h"
#include "PXModel.h"
#include "PXParticle.h"
#include "PXWorldProcessAPI.h"
#include "VRMem.h"

#include <algorithm>
#include <cstdio>

namespace {

// Each pass takes one bit of a 32-bit mask, so this limit cannot grow without a wider mask type.
constexpr uint32_t kMaxPasses = 32;
constexpr uint32_t kBatchSize = 512;
// The cull test's argument for render items.
constexpr int32_t kItemCullArgument = 8;
// A cull result that means "not seen": such objects are not submitted.
constexpr int32_t kCulled = 1;

using tPassMap = tCGMap<tCGHash, tCGComponentRender::tPass*>;

tPassMap& Passes()
{
    static tPassMap* passes = new tPassMap;
    return *passes;
}

// One bit per pass whose cached component list must be rebuilt; DrawPass clears a pass's bit when
// it starts to draw it.
uint32_t g_dirtyMask = 0;

tCGComponentRender::tPass* FindPass(tCGHash name)
{
    // The null hash stands for no pass, which lets callers leave pass arguments unused.
    if (name == CGHash_Null)
        return nullptr;
    tPassMap& passes = Passes();
    const auto it = passes.find(name);
    return it == passes.end() ? nullptr : it->second;
}

tPXWorldProcessAPI* WorldProcessOf(tPXAsset* asset)
{
    return asset ? static_cast<tPXWorldProcessAPI*>(asset->GetWorldNode()) : nullptr;
}

// Node matrix j then the item's node transform, for the nodes both sides
// have: a palette that shrank since the item took its count is not overrun.
void WriteNodeMatrices(const tCGRenderItem* item, msmatrix* out, int32_t outCount)
{
    // Nothing is written unless the component asked for node transforms and both palettes exist;
    // the asset then keeps the matrices it has.
    if (!item->GetTransformNodes() || !out || !item->GetNodeMatrices())
        return;
    const int32_t n = std::min(item->GetNodeCount(), outCount);
    for (int32_t j = 0; j < n; ++j)
        PXMatrix_Multiply(&out[j], &item->GetNodeTransform(), &item->GetNodeMatrices()[j]);
}

}  // namespace

// ---------------------------------------------------------------------------
// Render items.

tCGRenderItem::tCGRenderItem(uint32_t passMask) : m_passMask(passMask), m_nodeTransform(*PXMatrix_GetIdentity())
{
    // Marking the passes at construction makes their next draw look through the components again
    // and find the one that received this item.
    CGComponentRender_FlagDirty(m_passMask);
}

tCGRenderItem::~tCGRenderItem()
{
    CGComponentRender_FlagDirty(m_passMask);
    FreeNodeMatrices();
}

void tCGRenderItem::Describe(char* buffer, size_t size) const
{
    if (buffer && size)
        std::snprintf(buffer, size, "RenderItem");
}

void tCGRenderItem::SetVisible(bool visible)
{
    // An unchanged value must not mark the passes, since each mark costs a walk over the whole
    // component family at the next draw.
    if (m_visible == visible)
        return;
    m_visible = visible;
    CGComponentRender_FlagDirty(m_passMask);
}

void tCGRenderItem::FreeNodeMatrices()
{
    if (m_nodeMatrices)
        VRMem_FreeTracked(m_nodeMatrices, CGComponent_GetHeapFlags(), __LINE__, __FILE__);
    m_nodeMatrices = nullptr;
    m_nodeCount = 0;
}

// Stores the pointer without touching its reference count; tCGRenderItemAsset settles ownership.
// An object with a world node also gets a fresh palette, one matrix per node.
void tCGRenderItem::SetObject(tPXAsset* object)
{
    m_object = object;
    tPXWorldProcessAPI* api = WorldProcessOf(object);
    if (!api)
        return;
    FreeNodeMatrices();
    const int32_t count = api->GetMatrixCount();
    if (count <= 0)
        return;
    void* memory =
        VRMem_NewArrayTracked(size_t(count) * sizeof(msmatrix), CGComponent_GetHeapFlags(), __LINE__, __FILE__);
    // The count is still zero from FreeNodeMatrices, so after a failed allocation the item has no
    // palette and WriteNodeMatrices skips it.
    if (!memory)
        return;
    m_nodeMatrices = static_cast<msmatrix*>(memory);
    // Identity matrices make every node follow the item's transform alone until someone writes
    // other values into the palette.
    for (int32_t j = 0; j < count; ++j)
        m_nodeMatrices[j] = *PXMatrix_GetIdentity();
    m_nodeCount = count;
}

tPXModel* tCGRenderItem::GetModel() const
{
    // The type code is checked before the downcast, so an item that holds another kind of asset,
    // such as an emitter, gives null.
    if (!m_object || m_object->GetTypeCode() != tPXModel::TypeCode())
        return nullptr;
    return static_cast<tPXModel*>(m_object);
}

// Builds the path under which an entity's own copy of an asset is kept. A group path of "a/b/", an
// asset named "tree" and the id 0x1a2b give "a/b/Instances/tree_00001a2b". The same source and
// owner id lead to the same path again. On failure past the argument check the buffer holds an
// empty string.
bool tCGRenderItemAsset::MakeInstancePath(const tPXAsset* source, tCGHash ownerId, char* buffer, size_t size)
{
    if (!source || !buffer || size == 0)
        return false;
    buffer[0] = 0;
    tPXAssetGroup* group = source->GetGroup();
    if (!group)
        return false;
    char groupPath[kMaxInstancePath + 1];
    // GetPath gives the length it needs, terminator included.
    if (group->GetPath(groupPath, int32_t(sizeof groupPath), nullptr) > int32_t(sizeof groupPath))
        return false;
    const int n = std::snprintf(buffer, size, "%sInstances/%s_%08x", groupPath, source->GetName(), ownerId.GetValue());
    // snprintf returns the length without the terminator, so a result equal to size was already
    // cut short: 8 characters need a buffer of 9. A shortened path could name another entity's
    // copy, so it is refused.
    if (n < 0 || size_t(n) > kMaxInstancePath || size_t(n) >= size) {
        buffer[0] = 0;
        return false;
    }
    std::replace(buffer, buffer + n, '\\', '/');
    return true;
}

// Takes over the caller's reference on success. With a null owner id the source itself is drawn;
// otherwise a copy made at the instance path is drawn and the source's reference is dropped once
// the copy exists. If no copy can be made, the item is left without an object and the reference
// stays with the caller, which AddAssetItem detects through GetAsset.
tCGRenderItemAsset::tCGRenderItemAsset(tPXAsset* source, uint32_t passMask, tCGHash ownerId, uint32_t cloneParameter,
                                       uint32_t cloneTypeCode, tCGRenderFunction render)
    : tCGRenderItem(passMask), m_source(source)
{
    tPXAsset* drawn = source;
    if (source && ownerId != CGHash_Null) {
        char path[kMaxInstancePath + 1];
        drawn = nullptr;
        if (MakeInstancePath(source, ownerId, path, sizeof path))
            drawn = PXAssetPool_CloneAsset(path, cloneTypeCode, source, cloneParameter);
        if (!drawn)
            return;
        source->DropRef();
        m_instanced = true;
    }
    SetObject(drawn);
    SetRenderFunction(render);
}

tCGRenderItemAsset::~tCGRenderItemAsset()
{
    if (tPXAsset* object = GetAsset()) {
        // A copy made for this item is given up with Release, while a shared source only loses the
        // one reference the item took over. An item whose copy failed has no object and gives
        // nothing back.
        if (m_instanced)
            object->Release();
        else
            object->DropRef();
    }
}

void tCGRenderItemAsset::DescribeAs(const char* kind, char* buffer, size_t size) const
{
    if (buffer && size)
        std::snprintf(buffer, size, "%s (%s)", GetAsset() ? GetAsset()->GetName() : "", kind);
}

// Shared last step of both batch functions. The cull result is stored on the item even when
// nothing is drawn, and any value other than kCulled is passed on to Render.
void tCGRenderItemAsset::CullAndSubmit(tCGRenderItemAsset* item, bool hidden)
{
    tPXWorldProcessAPI* api = WorldProcessOf(item->GetAsset());
    if (hidden || !api) {
        item->m_cullResult = kCulled;
        return;
    }
    const pxcamera* view = &PXScreen_CurrentCamera;
    item->m_cullResult = api->Cull(kItemCullArgument, view);
    if (item->m_cullResult != kCulled)
        api->Render(view, item->m_cullResult);
}

tCGRenderItemModel::tCGRenderItemModel(tPXAsset* source, uint32_t passMask, tCGHash ownerId, uint32_t cloneParameter)
    : tCGRenderItemAsset(source, passMask, ownerId, cloneParameter, tPXModel::TypeCode(), &RenderBatch)
{
    // A model drawn in the shadow pass casts into the sun's maps.
    tPXModel* model = GetModel();
    // CGComponentRender_GetPassMask gives 0 for a pass that is not registered, so the shadow pass
    // must be registered before the model's item is created or the flag is not set.
    if (model && model->GetType() == tPCModel::Type() && (passMask & CGComponentRender_GetPassMask(PASS_SHADOWS)))
        model->SetFlags(model->GetFlags() | tPCModel::kCastsShadows);
}

void tCGRenderItemModel::Describe(char* buffer, size_t size) const
{
    DescribeAs("model", buffer, size);
}

// The cast below relies on batching: the batcher hands over a run of items that share one render
// function, and the model item's constructor sets this one.
void tCGRenderItemModel::RenderBatch(tCGRenderItem** items, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        auto* item = static_cast<tCGRenderItemModel*>(items[i]);
        tPXModel* model = item->GetModel();
        if (!model)
            continue;
        // The node matrices go in before the cull and the render, so the pose is in place by the
        // time either runs.
        WriteNodeMatrices(item, model->GetNodeMatrices(), model->GetMatrixCount());
        CullAndSubmit(item, (model->GetFlags() & tPXModel::kHidden) != 0);
    }
}

// A copy keeps the source's own type code. The null check is needed because this argument is
// evaluated before the base constructor can look at the source.
tCGRenderItemEmitter::tCGRenderItemEmitter(tPXAsset* source, uint32_t passMask, tCGHash ownerId,
                                           uint32_t cloneParameter)
    : tCGRenderItemAsset(source, passMask, ownerId, cloneParameter, source ? source->GetTypeCode() : 0, &RenderBatch)
{
}

void tCGRenderItemEmitter::Describe(char* buffer, size_t size) const
{
    DescribeAs("emitter", buffer, size);
}

void tCGRenderItemEmitter::RenderBatch(tCGRenderItem** items, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        auto* item = static_cast<tCGRenderItemEmitter*>(items[i]);
        tPXWorldProcessAPI* api = WorldProcessOf(item->GetAsset());
        if (!api)
            continue;
        WriteNodeMatrices(item, api->GetMatrices(), api->GetMatrixCount());
        // Emitters are not checked for a hidden flag here, so only the cull test can keep one from
        // being submitted.
        CullAndSubmit(item, false);
    }
}

// ---------------------------------------------------------------------------
// The render component.

tCGComponentRender::tCGComponentRender(tCGEntity* owner)
    : tCGComponentFamily<tCGComponentRender>(owner), m_transform(*PXMatrix_GetIdentity()), m_scale(1.0f, 1.0f, 1.0f)
{
    // May be null when the entity has no position component yet; OnComponentAdded fills it in
    // later.
    m_position = owner->GetComponent<tCGComponentPosition>();
}

tCGComponentRender::~tCGComponentRender()
{
    // Items outlive no component: a pass cache never keeps a component
    // whose items went without marking the pass.
    DeleteItems();
}

void tCGComponentRender::DeleteItems()
{
    tItemVector items;
    // The list is emptied before any item is deleted, so code reached from an item's destructor
    // sees a component without items. Each destructor also marks its passes dirty, which drops
    // this component from their caches before the next draw reads them.
    items.swap(m_items);
    for (tCGRenderItem* item : items)
        delete item;
}

void tCGComponentRender::Release()
{
    DeleteItems();
}

void tCGComponentRender::OnComponentAdded(tCGComponent* added)
{
    // The family check is what makes the downcast valid. It also picks up a position component
    // that replaces an earlier one.
    if (added && added->IsFamily(tCGComponentPosition::GetTypeName()))
        m_position = static_cast<tCGComponentPosition*>(added);
}

void tCGComponentRender::DebugText(unsigned line, char* buffer, size_t size) const
{
    if (!buffer || size == 0)
        return;
    if (line == 0) {
        std::snprintf(buffer, size, "Visible:%s", (m_renderFlags & kVisible) ? "on" : "off");
        return;
    }
    if (line <= m_items.size())
        m_items[line - 1]->Describe(buffer, size);
}

// Takes ownership of the item. No pass is marked here because the item's constructor did so; add
// the item before its passes are next drawn, or that mark may be used up without it.
tCGRenderItem* tCGComponentRender::AddItem(tCGRenderItem* item)
{
    if (item)
        m_items.push_back(item);
    return item;
}

bool tCGComponentRender::RemoveItem(tCGRenderItem* item)
{
    const auto it = std::find(m_items.begin(), m_items.end(), item);
    // Only an item found in this component's list is deleted; for any other pointer the result is
    // false and the caller still owns it.
    if (!item || it == m_items.end())
        return false;
    m_items.erase(it);
    delete item;
    return true;
}

// Common path for models and emitters. A null result means the caller still owns its asset
// reference, whether the item could not be allocated or its copy could not be made;
// CGComponentRender_AddFound depends on this to drop the reference from its lookup.
template <class Item>
tCGRenderItem* tCGComponentRender::AddAssetItem(tPXAsset* asset, uint32_t passMask, tCGHash ownerId,
                                                uint32_t cloneParameter)
{
    if (!asset)
        return nullptr;
    Item* item = CGComponent_New<Item>(asset, passMask, ownerId, cloneParameter);
    if (!item)
        return nullptr;
    if (!item->GetAsset()) {
        // No copy could be made: the caller keeps its reference.
        delete item;
        return nullptr;
    }
    return AddItem(item);
}

tCGRenderItem* tCGComponentRender::AddModel(tPXAsset* model, uint32_t passMask, tCGHash ownerId,
                                            uint32_t cloneParameter)
{
    return AddAssetItem<tCGRenderItemModel>(model, passMask, ownerId, cloneParameter);
}

// An item for an asset found by name; the reference the lookup took goes
// back when no item is made.
template <class TAsset, class TAdd>
tCGRenderItem* CGComponentRender_AddFound(TAsset* asset, TAdd add)
{
    if (!asset)
        return nullptr;
    tCGRenderItem* item = add(asset);
    if (!item)
        asset->DropRef();
    return item;
}

tCGRenderItem* tCGComponentRender::AddModelByName(const char* path, uint32_t passMask, tCGHash ownerId,
                                                  uint32_t cloneParameter)
{
    return CGComponentRender_AddFound(path ? tPXModel::Find(path) : nullptr,
                                      [&](tPXModel* m) { return AddModel(m, passMask, ownerId, cloneParameter); });
}

tCGRenderItem* tCGComponentRender::AddEmitter(tPXAsset* emitter, uint32_t passMask, tCGHash ownerId,
                                              uint32_t cloneParameter)
{
    return AddAssetItem<tCGRenderItemEmitter>(emitter, passMask, ownerId, cloneParameter);
}

tCGRenderItem* tCGComponentRender::AddEmitterByName(const char* name, uint32_t passMask, tCGHash ownerId,
                                                    uint32_t cloneParameter)
{
    return CGComponentRender_AddFound(name ? PXEmitter_Find(name) : nullptr,
                                      [&](tPXEmitter* e) { return AddEmitter(e, passMask, ownerId, cloneParameter); });
}

void tCGComponentRender::SetTransformNodes(bool on)
{
    if (on)
        m_renderFlags |= kTransformNodes;
    else
        m_renderFlags &= ~uint32_t(kTransformNodes);
}

void tCGComponentRender::UpdateTransform()
{
    msmatrix scale;
    PXMatrix_Scaling(&scale, m_scale.x, m_scale.y, m_scale.z);
    if (!m_position) {
        // Without a position component the item is drawn at the origin, scaled but not turned.
        m_transform = scale;
        return;
    }
    msmatrix world;
    m_position->GetWorldMatrix(world);
    // World then scale; the scale must not move the entity, so the place is
    // put back.
    PXMatrix_Multiply(&m_transform, &scale, &world);
    // An entity at x = 10 with scale 2 comes out of the multiplication at x = 20; copying row 3
    // from the world matrix brings it back to 10.
    for (int c = 0; c < 3; ++c)
        m_transform.m[3][c] = world.m[3][c];
}

// ---------------------------------------------------------------------------
// Passes.

void CGComponentRender_RegisterPass(tCGHash name)
{
    tPassMap& passes = Passes();
    // A name registered twice keeps its first mask. The size limit keeps the shift below at 31 or
    // less, since a shift by 32 is undefined for a 32-bit value.
    if (name == CGHash_Null || passes.count(name) || passes.size() >= kMaxPasses)
        return;
    auto* pass = CGComponent_New<tCGComponentRender::tPass>();
    if (!pass)
        return;
    // The bit is the number of passes before this one, so it must be computed before the
    // insertion: the first pass gets 1, the second 2, the third 4.
    pass->mask = 1u << passes.size();
    passes.emplace(name, pass);
}

uint32_t CGComponentRender_GetPassMask(tCGHash name)
{
    const tCGComponentRender::tPass* pass = FindPass(name);
    return pass ? pass->mask : 0;
}

uint32_t CGComponentRender_MakePassMask(tCGHash n0, tCGHash n1, tCGHash n2, tCGHash n3, tCGHash n4, tCGHash n5,
                                        tCGHash n6, tCGHash n7)
{
    uint32_t mask = 0;
    // Null and unregistered names contribute 0, so fewer than eight passes can be given and
    // unknown ones are silently left out.
    for (tCGHash name : {n0, n1, n2, n3, n4, n5, n6, n7})
        mask |= CGComponentRender_GetPassMask(name);
    return mask;
}

void CGComponentRender_FlagDirty(uint32_t mask)
{
    g_dirtyMask |= mask;
}

uint32_t CGComponentRender_GetDirtyMask()
{
    return g_dirtyMask;
}

uint32_t CGComponentRender_GetPassCount()
{
    return uint32_t(Passes().size());
}

namespace {

// Items of one render function, handed over when the function changes or
// 512 are waiting. Used by one draw, with everything it reads copied into
// locals: the items' stores cannot then force the state back out of
// registers for every item.
class tBatcher {
public:
    explicit tBatcher(uint32_t mask) : m_mask(mask) {}

    // Batches the component's drawable items of the pass; true when one was.
    bool Collect(const tCGComponentRender* component)
    {
        const uint32_t flags = component->GetRenderFlags();
        if (!(flags & tCGComponentRender::kVisible))
            return false;
        const msmatrix transform = component->GetTransform();
        const bool transformNodes = (flags & tCGComponentRender::kTransformNodes) != 0;
        const uint32_t mask = m_mask;
        uint32_t count = m_count;
        tCGRenderFunction function = m_function;
        bool any = false;
        const tCGComponentRender::tItemVector& items = component->GetItems();
        for (tCGRenderItem* const *it = items.data(), *const *end = it + items.size(); it != end; ++it) {
            tCGRenderItem* item = *it;
            const tCGRenderFunction render = item->GetRenderFunction();
            if (!item->IsVisible() || !(item->GetPassMask() & mask) || !render)
                continue;
            // The item gets its own copy of the transform because its batch may be drawn only
            // after later components have been collected.
            item->SetDrawState(transform, transformNodes);
            // For items with functions A, A, B, the third one sends the first two to A and starts
            // a new batch for B. With one function throughout, the 513th item sends the 512 before
            // it. Items are not sorted, so they are drawn in the order they were collected.
            if (render != function || count == kBatchSize) {
                // The very first item arrives with no function set and a count of 0, so the null
                // function is not called.
                if (count)
                    function(m_items, count);
                count = 0;
                function = render;
            }
            m_items[count++] = item;
            any = true;
        }
        // Written back so that the next component continues the same batch; a batch can therefore
        // span several components.
        m_count = count;
        m_function = function;
        return any;
    }
    void Flush()
    {
        if (m_count)
            m_function(m_items, m_count);
        m_count = 0;
    }

private:
    tCGRenderItem* m_items[kBatchSize];
    uint32_t m_count = 0;
    tCGRenderFunction m_function = nullptr;
    const uint32_t m_mask;
};

}  // namespace

void CGComponentRender_DrawPass(tCGHash name)
{
    tCGComponentRender::tPass* pass = FindPass(name);
    if (!pass)
        return;
    const uint32_t mask = pass->mask;
    const bool dirty = (g_dirtyMask & mask) != 0;
    // Cleared before any item is drawn, so a change made by a render function during this draw
    // marks the pass again and is picked up by the next draw.
    g_dirtyMask &= ~mask;

    tBatcher batch(mask);
    if (dirty) {
        pass->cache.clear();
        for (tCGComponentFamily<tCGComponentRender>* entry : tCGComponentRender::GetFamilyList()) {
            tCGComponentRender* component = tCGComponentRender::Member(entry);
            // Only components that had a drawable item are kept. One that had none is skipped by
            // later draws until something marks the pass dirty.
            if (batch.Collect(component))
                pass->cache.push_back(component);
        }
    } else {
        // Visibility and masks are still tested for each item here; the cache saves the walk over
        // the family, not the checks.
        for (tCGComponentRender* component : pass->cache)
            batch.Collect(component);
    }
    // Collect sends a batch only when a further item forces it, so the last one is still waiting
    // at this point.
    batch.Flush();
}

void CGComponentRender_UpdateAll()
{
    // Run this before the frame's passes: DrawPass uses the stored transforms and does not compute
    // them. Components of dead entities keep their last transform.
    for (tCGComponentFamily<tCGComponentRender>* entry : tCGComponentRender::GetFamilyList())
        if (!entry->GetEntity()->IsDead())
            tCGComponentRender::Member(entry)->UpdateTransform();
}
