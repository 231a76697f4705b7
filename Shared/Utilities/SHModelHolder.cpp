/*
 * Places a held model by writing its first node matrix, and builds, refills and submits run-time
 * meshes. The placing methods go through Placement(), which yields null when there is nothing to
 * write to, and then they do nothing. A dynamic mesh has to be built or a model set before
 * WriteMesh or AddToRender has any effect. The class has no destructor, so references to the held
 * model are the owner's to drop.
 */
#include "Shared/Utilities/SHModelHolder.h"
#include "Shared/Utilities/SHUtilities.h"

#include "CoreGame/Code/Components/CGComponentRender.h"

#include "PCModel.h"
#include "PCModelMesh.h"
#include "PXAssetGroup.h"
#include "PXModel.h"
#include "PXModelCreate.h"

#include <algorithm>
#include <cmath>
#include <cstring>

msmatrix* tSHModel::Placement() const
{
    // Both the matrix array and at least one palette entry are needed, as callers write to entry 0
    // unchecked.
    if (!m_model || !m_model->GetNodeMatrices() || m_model->GetPaletteCount() < 1)
        return nullptr;
    return m_model->GetNodeMatrices();
}

void tSHModel::SetBounds(const pvector& min, const pvector& max)
{
    if (m_model && m_model->GetBounds())
        m_model->GetBounds()->SetBox(min, max);
}

void tSHModel::SetTransform(const pvector& position, const pquat& rotation, const pvector& scale)
{
    msmatrix* node = Placement();
    if (!node)
        return;
    msmatrix scaling, turn;
    PXMatrix_Scaling(&scaling, scale.x, scale.y, scale.z);
    PXQuat_ToMatrix(&rotation, &turn);
    PXMatrix_Multiply(node, &turn, &scaling);  // the scale applies first
    // Comes last because the product above rewrites the whole matrix, fourth row included.
    SetPosition(position);
}

void tSHModel::SetMatrix(const msmatrix& matrix)
{
    if (msmatrix* node = Placement())
        *node = matrix;
}

void tSHModel::SetPosition(const pvector& position)
{
    msmatrix* node = Placement();
    if (!node)
        return;
    node->m[3][0] = position.x;
    node->m[3][1] = position.y;
    node->m[3][2] = position.z;
    node->m[3][3] = 1.0f;
}

void tSHModel::RotateZ(float angle)
{
    msmatrix* node = Placement();
    if (!node)
        return;
    const msmatrix turn = SH_TurnAboutZ(angle);
    // The product is written into the node itself, so its old value is copied to keep the input
    // intact.
    const msmatrix before = *node;
    PXMatrix_Multiply(node, &before, &turn);  // the turn applies first
}

void tSHModel::GetPosition(pvector* out) const
{
    const msmatrix* node = Placement();
    *out = node ? pvector(node->m[3][0], node->m[3][1], node->m[3][2]) : pvector(0.0f, 0.0f, 0.0f);
}

bool tSHModel::BuildDynamicMesh(const char* path, tPXMaterial* material, const int8_t* elements, int32_t vertexCount,
                                int32_t indexCount)
{
    // Taken before the model is created and put back right after, on success and failure alike.
    tPXAssetGroup* remembered = PXAssetPool_GetCurrentGroup();
    tPXModel* model = material ? PXModel_Create(path) : nullptr;
    PXAssetPool_SetCurrentGroup(remembered);
    if (!model)
        return false;
    const tPXModel::tMesh::tFillGroup groups[2] = {{1, 0, indexCount}, {0, 0, 0}};
    if (!model->BeginLODCreate(1, 1) ||
        !model->AddLODMesh(material, elements, vertexCount, indexCount, true, groups, -1)) {
        // Gives back the reference from creation. m_model is assigned only on success, so a failed
        // build leaves the holder as it was.
        model->DropRef();
        return false;
    }
    model->SetFlags(model->GetFlags() | 0x1u);
    // Has to be set before SetPosition, which works on the held model.
    m_model = model;
    SetPosition(pvector());
    return true;
}

// Writes the first mesh of level 0. The counts must not exceed those the mesh was built with.
// Vertices and indices are locked separately, so if one lock fails the other part is still
// written.
void tSHModel::WriteMesh(const void* vertices, uint32_t vertexSize, int32_t vertexCount, const uint16_t* indices,
                         int32_t indexCount) const
{
    tPXModel::tLOD* lod = m_model ? m_model->GetLOD(0) : nullptr;
    auto* mesh = lod && lod->meshCount > 0 ? static_cast<tPCModel::tMesh*>(lod->meshes[0]) : nullptr;
    if (!mesh)
        return;
    if (auto* bytes = static_cast<uint8_t*>(mesh->LockVertices(true))) {
        const uint32_t stride = mesh->GetStreamStride(0);
        const auto* from = static_cast<const uint8_t*>(vertices);
        // Equal strides allow one block copy. Otherwise records go one at a time, cut to the
        // smaller size: 32-byte records into a stride of 24 lose their last 8 bytes, and into a
        // stride of 40 leave 8 bytes untouched.
        if (!stride || stride == vertexSize)
            std::memcpy(bytes, from, size_t(vertexSize) * size_t(vertexCount));
        else
            for (size_t i = 0; i < size_t(vertexCount); ++i)
                std::memcpy(bytes + i * stride, from + i * vertexSize, std::min(stride, vertexSize));
        mesh->LockVertices(false);
    }
    if (auto* out = static_cast<uint16_t*>(mesh->LockIndices(true))) {
        std::memcpy(out, indices, sizeof(uint16_t) * size_t(indexCount));
        mesh->LockIndices(false);
    }
}

void tSHModel::AddToRender(tCGComponentRender* render)
{
    if (!m_model || !render)
        return;
    // The render item's reference is taken before the model is handed over and dropped again if no
    // item comes back; the earlier m_renderItem then stays.
    m_model->AddRef();
    if (tCGRenderItem* item = render->AddModel(m_model, CGComponentRender_GetPassMask(tCGHash("PASS_NORMAL")), tCGHash(), 0))
        m_renderItem = item;
    else
        m_model->DropRef();
}
