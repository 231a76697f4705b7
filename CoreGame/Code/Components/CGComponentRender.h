#pragma once
// tCGComponentRender: what an entity draws. A render component holds render
// items (a model, a particle emitter or a game object), each belonging to a
// set of named render passes and drawn by its render function. Passes get one
// bit each when registered; drawing a pass hands the visible items of that
// pass to their render functions in batches, walking a per-pass cache of
// components that is rebuilt only after items of the pass were created,
// destroyed or shown or hidden.

#include "CoreGame/Code/CGAlloc.h"
#include "CoreGame/Code/CGComponent.h"
#include "CoreGame/Code/CGHash.h"

#include "pmatrix.h"
#include "pvector.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class tCGComponentPosition;
class tCGRenderItem;
class tPXAsset;
class tPXModel;

// Draws a batch of items of one kind, in order.
using tCGRenderFunction = void (*)(tCGRenderItem** items, uint32_t count);

class tCGRenderItem {
public:
    // Marks the passes of the mask for a rebuild.
    explicit tCGRenderItem(uint32_t passMask);
    tCGRenderItem(const tCGRenderItem&) = delete;
    tCGRenderItem& operator=(const tCGRenderItem&) = delete;
    virtual ~tCGRenderItem();
    // "RenderItem"; the kinds below name their object.
    virtual void Describe(char* buffer, size_t size) const;

    // A change marks the item's passes for a rebuild.
    void SetVisible(bool visible);
    bool IsVisible() const { return m_visible; }
    void SetRenderFunction(tCGRenderFunction function) { m_render = function; }
    tCGRenderFunction GetRenderFunction() const { return m_render; }

    // Takes the object's matrix count from its world-process interface and
    // gives the item that many identity node matrices; an object without the
    // interface keeps the matrices the item had.
    void SetObject(tPXAsset* object);
    tPXAsset* GetAsset() const { return m_object; }
    // The object when it is a model, else null.
    tPXModel* GetModel() const;
    int32_t GetNodeCount() const { return m_nodeCount; }
    msmatrix* GetNodeMatrices() const { return m_nodeMatrices; }
    // The owning component's transform and transform-nodes bit, copied in
    // each time the item is collected for drawing.
    const msmatrix& GetNodeTransform() const { return m_nodeTransform; }
    bool GetTransformNodes() const { return m_transformNodes; }
    uint32_t GetPassMask() const { return m_passMask; }

    // Called by the pass drawing only.
    void SetDrawState(const msmatrix& transform, bool transformNodes)
    {
        m_nodeTransform = transform;
        m_transformNodes = transformNodes;
    }

private:
    void FreeNodeMatrices();

    int32_t m_nodeCount = 0;
    msmatrix* m_nodeMatrices = nullptr;
    tPXAsset* m_object = nullptr;
    // What a pass draw reads sits next to the transform it writes.
    tCGRenderFunction m_render = nullptr;
    uint32_t m_passMask;
    bool m_visible = true;
    bool m_transformNodes = false;
    msmatrix m_nodeTransform;
};

// An item drawing an asset through its world-process interface: the source
// itself, or for an owner id a copy of its own named
// "<group path>Instances/<name>_<owner id as %08x>".
class tCGRenderItemAsset : public tCGRenderItem {
public:
    // The longest instance path; a longer one is refused, never cut.
    static constexpr size_t kMaxInstancePath = 256;

    // The item takes the caller's reference of the source. When a copy
    // cannot be made (the path would be too long, or the pool refuses the
    // clone) the item has no object and the caller keeps its reference.
    tCGRenderItemAsset(tPXAsset* source, uint32_t passMask, tCGHash ownerId, uint32_t cloneParameter,
                       uint32_t cloneTypeCode, tCGRenderFunction render);
    ~tCGRenderItemAsset() override;

    tPXAsset* GetSource() const { return m_source; }
    int32_t GetCullResult() const { return m_cullResult; }
    bool IsInstanced() const { return m_instanced; }

    // Writes "<group path>Instances/<name>_<id>" with '/' separators; false
    // (and nothing usable in the buffer) when it needs more than
    // kMaxInstancePath characters or the source has no group.
    static bool MakeInstancePath(const tPXAsset* source, tCGHash ownerId, char* buffer, size_t size);

protected:
    void DescribeAs(const char* kind, char* buffer, size_t size) const;
    // Cull test with the current view and submission; the result is kept.
    static void CullAndSubmit(tCGRenderItemAsset* item, bool hidden);

    tPXAsset* m_source;
    int32_t m_cullResult = 0;
    bool m_instanced = false;
};

class tCGRenderItemModel : public tCGRenderItemAsset {
public:
    tCGRenderItemModel(tPXAsset* source, uint32_t passMask, tCGHash ownerId, uint32_t cloneParameter);
    void Describe(char* buffer, size_t size) const override;
    // Writes each item's node matrices into its model's palette (when the
    // item transforms nodes), then culls and submits the model.
    static void RenderBatch(tCGRenderItem** items, uint32_t count);
};

class tCGRenderItemEmitter : public tCGRenderItemAsset {
public:
    tCGRenderItemEmitter(tPXAsset* source, uint32_t passMask, tCGHash ownerId, uint32_t cloneParameter);
    void Describe(char* buffer, size_t size) const override;
    // As the model batch, into the emitter's own matrices and without the
    // hidden test.
    static void RenderBatch(tCGRenderItem** items, uint32_t count);
};

class tCGComponentRender : public tCGComponentFamily<tCGComponentRender> {
public:
    // One per registered pass. The cache is a vector: a rebuild refills it
    // without claiming memory.
    struct tPass {
        uint32_t mask = 0;
        std::vector<tCGComponentRender*, tCGComponentAlloc<tCGComponentRender*>> cache;
    };

    enum : uint32_t {
        kTransformNodes = 0x1,
        kVisible = 0x2,
    };

    using tItemVector = std::vector<tCGRenderItem*, tCGComponentAlloc<tCGRenderItem*>>;

    explicit tCGComponentRender(tCGEntity* owner);
    // Deletes the items still held.
    ~tCGComponentRender() override;

    static tCGHash GetTypeName()
    {
        static const tCGHash id("tCGComponentRender");
        return id;
    }

    // Deletes every item, in order.
    void Release() override;
    // A position component added later becomes the one the transform follows.
    void OnComponentAdded(tCGComponent* added) override;
    // Line 0 "Visible:on|off", then one line per item.
    void DebugText(unsigned line, char* buffer, size_t size) const override;

    // The component owns the item from then on.
    tCGRenderItem* AddItem(tCGRenderItem* item);
    // Deletes the item when the component holds it.
    bool RemoveItem(tCGRenderItem* item);
    // The item takes the caller's reference of the model (see
    // tCGRenderItemAsset); null, and the reference left with the caller, for
    // a null model or when the item cannot be made.
    tCGRenderItem* AddModel(tPXAsset* model, uint32_t passMask, tCGHash ownerId, uint32_t cloneParameter);
    // Finds the model by path; its reference goes to the item. Null when
    // absent or refused.
    tCGRenderItem* AddModelByName(const char* path, uint32_t passMask, tCGHash ownerId, uint32_t cloneParameter);
    tCGRenderItem* AddEmitter(tPXAsset* emitter, uint32_t passMask, tCGHash ownerId, uint32_t cloneParameter);
    // The emitter found by name (a sprite, a point, then a model emitter);
    // null when there is none.
    tCGRenderItem* AddEmitterByName(const char* name, uint32_t passMask, tCGHash ownerId, uint32_t cloneParameter);

    void SetTransformNodes(bool on);
    uint32_t GetRenderFlags() const { return m_renderFlags; }
    void SetScale(const pvector& scale) { m_scale = scale; }
    const pvector& GetScale() const { return m_scale; }
    const msmatrix& GetTransform() const { return m_transform; }
    const tItemVector& GetItems() const { return m_items; }

    // Per frame: the position's world matrix, scaled about the entity's
    // place (scale alone without a position component).
    void UpdateTransform();

private:
    template <class Item>
    tCGRenderItem* AddAssetItem(tPXAsset* asset, uint32_t passMask, tCGHash ownerId, uint32_t cloneParameter);
    void DeleteItems();

    // What a pass draw reads first, together.
    uint32_t m_renderFlags = kTransformNodes | kVisible;
    tItemVector m_items;
    msmatrix m_transform;
    tCGComponentPosition* m_position = nullptr;
    pvector m_scale;
};

// A pass gets the next bit; a name already registered, or a 33rd, changes
// nothing.
void CGComponentRender_RegisterPass(tCGHash name);
// 0 for the null id or an unregistered name.
uint32_t CGComponentRender_GetPassMask(tCGHash name);
// The OR of the eight names' masks; callers fill unused places with the null id.
uint32_t CGComponentRender_MakePassMask(tCGHash n0, tCGHash n1, tCGHash n2, tCGHash n3, tCGHash n4, tCGHash n5,
                                        tCGHash n6, tCGHash n7);
// The passes of the mask rebuild their caches at their next draw.
void CGComponentRender_FlagDirty(uint32_t mask);
// Hands the pass's visible items to their render functions, at most 512 a
// call, consecutive items of one function together.
void CGComponentRender_DrawPass(tCGHash name);
// UpdateTransform of every render component whose entity is live.
void CGComponentRender_UpdateAll();

// The registry's state, for tests and debug views: the dirty mask and the
// number of registered passes.
uint32_t CGComponentRender_GetDirtyMask();
uint32_t CGComponentRender_GetPassCount();
