/*
 * Lays textured squares on the ground and keeps them all in one mesh of fixed size.
 * SH_AddGroundDetail finds the course's component and hands the divot to its model, which stores
 * position and angle in a ring of slots. RebuildVertices then turns the stored slots into corners,
 * fits them to the course and rewrites the whole mesh with new bounds. Positions and angles are
 * the lasting state, so a device reset only has to run the same rebuild.
 */
#include "Shared/Components/SHGroundDetail.h"

#include "CoreGame/Code/CGEntity.h"
#include "CoreGame/Code/Components/CGComponentRender.h"
#include "Shared/Components/SHComponentRender.h"
#include "Shared/Entities/SHCourseEntity.h"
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

// The order must match the members of tVertex, because the vertex array is handed over as raw
// memory.
constexpr int8_t kDetailElements[] = {PXMATERIAL_DATA_POSXYZ, PXMATERIAL_DATA_NORMXYZ, PXMATERIAL_DATA_RGBA,
                                      PXMATERIAL_DATA_UV, -128};
constexpr float kDetailTurn = 2.3561945f;  // three quarters of a half turn
constexpr float kDetailSqrt2 = 1.41421356f;
// Texture coordinates by corner.
constexpr float kDetailUV[4][2] = {{0.0f, 1.0f}, {0.0f, 0.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}};

// Only counts up, so a model built after another was destroyed still gets its own path: 00 first,
// then 01.
int32_t g_detailModels = 0;

}  // namespace

void tSHDetailModel::Corners(const pvector& centre, float angle, pvector out[4])
{
    // At angle 0 this is 135 degrees, where the root-two scale makes c = -1 and s = 1. The corners
    // then lie at (-10, 10), (10, 10), (-10, -10) and (10, -10) from the centre.
    const float a = angle + kDetailTurn;
    const float c = std::cos(a) * kDetailSqrt2, s = std::sin(a) * kDetailSqrt2;
    const float offsets[4][2] = {{c, s}, {s, -c}, {-s, c}, {-c, -s}};
    for (int32_t k = 0; k < 4; ++k)
        out[k] = pvector(offsets[k][0] * kHalfSize + centre.x, offsets[k][1] * kHalfSize + centre.y, 0.0f);
}

tSHDetailModel::tSHDetailModel(tCGEntity* owner) : m_owner(owner)
{
    static const tPXMaterialCreateParameter kParameters[] = {{3, 0}, {0, 0}};
    m_material = SH_CreateTexturedMaterial("//CourseObjects/divot/Materials/detailTexture",
                                           "//CourseObjects/divot/divot_ground", kParameters, 0, 0,
                                           PXMATERIAL_CULL_NONE);
    // Every slot starts as a square of half-size 10 about the origin.
    for (int32_t i = 0; i < kSlots; ++i) {
        pvector corners[4];
        Corners(pvector(), 0.0f, corners);
        for (int32_t k = 0; k < 4; ++k)
            m_vertices[size_t(4 * i + k)] = {{corners[k].x, corners[k].y, 0.0f}, {0.0f, 0.0f, 1.0f}, 0xFFFFFFFFu,
                                            {kDetailUV[k][0], kDetailUV[k][1]}};
    }
    char path[96];
    std::snprintf(path, sizeof path, "//CourseObjects/Divot/Model/DetailModel%02d", int(g_detailModels++));
    if (m_holder.BuildDynamicMesh(path, m_material, kDetailElements, kVertexCount, kIndexCount))
        m_holder.SetBounds(pvector(-kHalfSize, -kHalfSize, -kHalfSize), pvector(kHalfSize, kHalfSize, kHalfSize));
    // With no divots stored yet, this collapses all the quads and sets the small default bounds.
    RebuildVertices();
    PXCallBack_Add(PXCallBack_DeviceList, &tSHDetailModel::OnDeviceReset, this);
    m_holder.AddToRender(owner ? owner->GetComponent<tSHComponentRender>() : nullptr);
}

tSHDetailModel::~tSHDetailModel()
{
    // Unregistered first, so that a reset cannot call into a model that is being torn down.
    PXCallBack_Remove(PXCallBack_DeviceList, &tSHDetailModel::OnDeviceReset, this);
    if (tPXModel* model = m_holder.GetModel())
        model->DropRef();
}

int32_t tSHDetailModel::OnDeviceReset(void*, void* self)
{
    static_cast<tSHDetailModel*>(self)->RebuildVertices();
    return 0;
}

void tSHDetailModel::AddDetail(const pvector& position, float angle)
{
    // Tested before anything is stored, so a rejected divot uses no slot and pushes out no older
    // one.
    if (!std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z) ||
        !std::isfinite(angle))
        return;
    m_positions[size_t(m_next)] = position;
    m_angles[size_t(m_next)] = angle;
    // Raised before the rebuild so that the new divot is included. After the 20th divot the count
    // stays at 20 and m_next is back at 0, so the next one overwrites slot 0.
    m_count = std::min(m_count + 1, kSlots);
    RebuildVertices();
    m_next = (m_next + 1) % kSlots;
}

void tSHDetailModel::RebuildVertices()
{
    // Null when the owner is missing or is not a course; the corners then keep the height stored
    // with the divot.
    const auto* course = dynamic_cast<const tISHCourseEntity*>(m_owner);
    // Starts inside out, so the first corner replaces both limits.
    pvector low(1000000.0f, 1000000.0f, 1000000.0f), high(-1000000.0f, -1000000.0f, -1000000.0f);
    // The slots laid so far: the ring fills from slot 0.
    for (int32_t i = 0; i < m_count; ++i) {
        pvector corners[4];
        Corners(m_positions[size_t(i)], m_angles[size_t(i)], corners);
        for (int32_t k = 0; k < 4; ++k) {
            pvector p = corners[k];
            p.z = m_positions[size_t(i)].z;
            // Each corner is snapped by itself, so the square follows a slope instead of cutting
            // into it.
            if (course)
                course->SnapToGround(&p);
            p.z += kLift;
            m_vertices[size_t(4 * i + k)] = {{p.x, p.y, p.z}, {0.0f, 0.0f, 1.0f}, 0xFFFFFFFFu, {kDetailUV[k][0], kDetailUV[k][1]}};
            low = pvector(std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z));
            high = pvector(std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z));
        }
        // Two triangles share the diagonal from corner 0 to corner 3: slot 1 gives 4, 5, 7 and 4,
        // 7, 6. The highest index is 79, well within 16 bits.
        const uint16_t v = uint16_t(4 * i);
        const uint16_t quad[6] = {v, uint16_t(v + 1), uint16_t(v + 3), v, uint16_t(v + 3), uint16_t(v + 2)};
        std::memcpy(&m_indices[size_t(6 * i)], quad, sizeof quad);
    }
    // Slots not laid yet are empty: their quads collapse onto one vertex
    // of the first divot (or the origin), so nothing shows for them and the
    // bounds hold only real divots.
    const tVertex empty = m_count > 0 ? m_vertices[0] : tVertex{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, 0xFFFFFFFFu, {0.0f, 0.0f}};
    for (int32_t i = m_count; i < kSlots; ++i) {
        for (int32_t k = 0; k < 4; ++k)
            m_vertices[size_t(4 * i + k)] = empty;
        // Six equal indices make two triangles without area, while the mesh keeps its fixed index
        // count.
        std::fill_n(&m_indices[size_t(6 * i)], 6, uint16_t(4 * i));
    }
    // Without a divot the limits are still inside out and would not form a valid box.
    if (m_count == 0) {
        low = pvector(-1.0f, -1.0f, -1.0f);
        high = pvector(1.0f, 1.0f, 1.0f);
    }
    Write();
    if (tPXModel* model = m_holder.GetModel())
        model->SetSortOrder(1);
    m_holder.SetBounds(low, high);
}

void tSHDetailModel::Write()
{
    m_holder.WriteMesh(m_vertices.data(), sizeof(tVertex), kVertexCount, m_indices.data(), kIndexCount);
}

tSHGroundDetailHoleComponent::tSHGroundDetailHoleComponent(tCGEntity* owner)
    : tCGComponentFamily<tSHGroundDetailHoleComponent>(owner), m_model(new tSHDetailModel(owner))
{
}

tSHGroundDetailHoleComponent::~tSHGroundDetailHoleComponent()
{
    delete m_model;
}

void SH_AddGroundDetail(const pvector& position, float angle)
{
    // Looked up on each call, so no pointer is kept that could outlive the course.
    auto* detail = tCGComponentFamily<tSHGroundDetailHoleComponent>::FindByEntityName(tCGHash("COURSE_ENTITY"));
    if (detail && detail->GetDetailModel())
        detail->GetDetailModel()->AddDetail(position, angle);
}
