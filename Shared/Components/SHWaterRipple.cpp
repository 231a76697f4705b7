/*
 * Draws the ring on water as one flat textured quad that grows and fades. A single shared instance
 * is made on first use and adds itself to the course entity's render component; AddRipple places
 * the ring and restarts its age, and Animate then rewrites the vertices each step until the
 * duration has passed. Every change of shape goes through WriteQuad, which fills the vertices and
 * uploads the mesh. Delete must run before a new instance can be made.
 */
#include "Shared/Components/SHWaterRipple.h"

#include "CoreGame/Code/Components/CGComponentRender.h"
#include "Shared/Render/SHTexturedMaterial.h"

#include "PCModel.h"
#include "PXCallBack.h"
#include "PXMaterial.h"
#include "PXModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// The order matches how WriteQuad fills a vertex: position, colour, texture coordinates.
constexpr int8_t kRippleElements[] = {PXMATERIAL_DATA_POSXYZ, PXMATERIAL_DATA_RGBA, PXMATERIAL_DATA_UV, -128};
// Corners and their texture coordinates, in vertex order.
constexpr float kRippleCorners[4][2] = {{1.0f, 1.0f}, {1.0f, -1.0f}, {-1.0f, 1.0f}, {-1.0f, -1.0f}};
constexpr float kRippleUV[4][2] = {{0.0f, 1.0f}, {0.0f, 0.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}};
// Two triangles that share the diagonal from vertex 0 to vertex 3.
constexpr uint16_t kRippleIndices[6] = {0, 1, 3, 0, 3, 2};
constexpr float kRippleRestSize = 10.0f;

tSHWaterRippleModel* g_rippleModel = nullptr;
// Counts up with each model made and is not lowered on deletion, so a new model gets a path of its
// own.
int32_t g_rippleModels = 0;

}  // namespace

tSHWaterRippleModel* tSHWaterRippleModel::GetInstance()
{
    if (!g_rippleModel)
        g_rippleModel = new tSHWaterRippleModel();
    return g_rippleModel;
}

tSHWaterRippleModel* tSHWaterRippleModel::Existing()
{
    return g_rippleModel;
}

void tSHWaterRippleModel::Delete()
{
    delete g_rippleModel;
    // Cleared so that Existing reports null and the next GetInstance builds a new model.
    g_rippleModel = nullptr;
}

tSHWaterRippleModel::tSHWaterRippleModel()
{
    static const tPXMaterialCreateParameter kParameters[] = {{3, 0}, {0, 0}};
    m_material = SH_CreateTexturedMaterial("//CourseObjects/materials/water_ripple_material",
                                           "//CourseObjects/particles/water_02", kParameters, 0, 0,
                                           PXMATERIAL_CULL_NONE);
    std::memcpy(m_indices.data(), kRippleIndices, sizeof kRippleIndices);
    char path[96];
    std::snprintf(path, sizeof path, "//CourseObjects/Instances/Model/WaterRippleModel%02d", int(g_rippleModels++));
    if (m_holder.BuildDynamicMesh(path, m_material, kRippleElements, kVertexCount, kIndexCount)) {
        m_holder.GetModel()->SetFlags(m_holder.GetModel()->GetFlags() | 0x8000u);
        m_holder.SetBounds(pvector(-10.0f, -10.0f, -10.0f), pvector(10.0f, 10.0f, 10.0f));
    }
    // The callback holds a bare pointer to this object, so the destructor has to remove the same
    // pair.
    PXCallBack_Add(PXCallBack_DeviceList, &tSHWaterRippleModel::OnDeviceReset, this);
    // At rest the quad is white, size 10 about the origin.
    WriteQuad(pvector(), kRippleRestSize, 0xFFFFFFFFu);
    m_holder.AddToRender(tCGComponentRender::FindByEntityName(tCGHash("COURSE_ENTITY")));
}

tSHWaterRippleModel::~tSHWaterRippleModel()
{
    // The render item belongs to the course's render component, which
    // deletes it with its own reference.
    PXCallBack_Remove(PXCallBack_DeviceList, &tSHWaterRippleModel::OnDeviceReset, this);
    if (tPXModel* model = m_holder.GetModel())
        model->DropRef();
}

int32_t tSHWaterRippleModel::OnDeviceReset(void*, void* self)
{
    // A ring still spreading is put back by its next Animate, which writes all the vertices again.
    static_cast<tSHWaterRippleModel*>(self)->WriteQuad(pvector(), kRippleRestSize, 0xFFFFFFFFu);
    return 0;
}

// There is one ring, so a new ripple replaces one still spreading. A position that is not finite
// is ignored and leaves the present ring alone.
void tSHWaterRippleModel::AddRipple(const pvector& position)
{
    if (!std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z))
        return;
    m_ripple = position;
    WriteQuad(m_ripple, kRippleRestSize, 0x7FFFFFFFu);
    // The bounds hold the ring at its widest, so it is not culled while its
    // centre lies outside the view.
    m_holder.SetBounds(pvector(m_ripple.x - kFullSize, m_ripple.y - kFullSize, m_ripple.z - 1.0f),
                       pvector(m_ripple.x + kFullSize, m_ripple.y + kFullSize, m_ripple.z + 1.0f));
    if (tPXModel* model = m_holder.GetModel())
        model->SetMeshValue(1.0f);
    m_age = 0.0f;
}

bool tSHWaterRippleModel::Animate(float dt)
{
    if (m_duration < m_age)
        return false;
    m_age += dt * 1000.0f;
    float t = m_age / m_duration;
    // Past the end, 1 - t would be negative and could not be converted to an unsigned alpha. The
    // last step is drawn at 0.99 instead, with alpha 2, and the call after it returns false.
    if (t > 1.0f)
        t = 0.99f;
    const float size = kFullSize * t;
    const uint32_t alpha = uint32_t((1.0f - t) * 255.0f);
    if (auto* model = static_cast<tPCModel*>(m_holder.GetModel()))
        model->SetAlpha(uint8_t(alpha));
    WriteQuad(m_ripple, size, alpha << 24 | 0xFFFFFFu);
    return true;
}

// The size is half the side: 10 gives a quad 20 wide, level at the centre's z.
void tSHWaterRippleModel::WriteQuad(const pvector& centre, float size, uint32_t colour)
{
    for (int32_t k = 0; k < kVertexCount; ++k)
        m_vertices[size_t(k)] = {{kRippleCorners[k][0] * size + centre.x, kRippleCorners[k][1] * size + centre.y, centre.z},
                                 colour,
                                 {kRippleUV[k][0], kRippleUV[k][1]}};
    Upload();
}

void tSHWaterRippleModel::Upload()
{
    m_holder.WriteMesh(m_vertices.data(), sizeof(tVertex), kVertexCount, m_indices.data(), kIndexCount);
}
