#pragma once
// tSHModel: how entities and components hold a model they build or load at
// run time, with the render item that draws it. The holder owns neither; it
// places the model through its first node matrix (row-vector form, position
// in the fourth row). Every operation but the accessors does nothing while
// no model is held.

#include "pmatrix.h"
#include "pvector.h"

#include <cstdint>

class tCGComponentRender;
class tCGRenderItem;
class tPXMaterial;
class tPXModel;

class tSHModel {
public:
    tSHModel() = default;

    void SetModel(tPXModel* model) { m_model = model; }
    tPXModel* GetModel() const { return m_model; }
    void SetRenderItem(tCGRenderItem* item) { m_renderItem = item; }
    tCGRenderItem* GetRenderItem() const { return m_renderItem; }

    // The model's bounds box (when it has a bounds record).
    void SetBounds(const pvector& min, const pvector& max);
    // Scaled, then rotated, then placed at the position.
    void SetTransform(const pvector& position, const pquat& rotation, const pvector& scale);
    void SetMatrix(const msmatrix& matrix);
    void SetPosition(const pvector& position);
    // A turn of `angle` radians about the model's own vertical axis.
    void RotateZ(float angle);
    // (0, 0, 0) without a model.
    void GetPosition(pvector* out) const;

    // Run-time meshes the owner rewrites itself: makes the model at `path`
    // with one level of one triangle-list mesh of `material` over the
    // streams `elements` (ended by -128) and holds it, placed at the origin.
    // The asset pool's current group is left as it was. False, and nothing
    // held, when the model cannot be made.
    bool BuildDynamicMesh(const char* path, tPXMaterial* material, const int8_t* elements, int32_t vertexCount,
                          int32_t indexCount);
    // Copies `vertexCount` records of `vertexSize` bytes and the indices into
    // the held mesh.
    void WriteMesh(const void* vertices, uint32_t vertexSize, int32_t vertexCount, const uint16_t* indices,
                   int32_t indexCount) const;
    // Adds the held model to `render` in the normal pass with a reference of
    // its own, and keeps the item.
    void AddToRender(tCGComponentRender* render);

private:
    msmatrix* Placement() const;

    tPXModel* m_model = nullptr;
    [[maybe_unused]] uint32_t m_word = 0;  // the owner's, kept with the model
    tCGRenderItem* m_renderItem = nullptr;
};
