#pragma once
// Divots: where a shot takes turf, a small textured square is laid on the
// ground and stays until newer ones push it out. The course keeps the last
// 20 in one run-time model of 20 quads (tSHDetailModel), owned by the
// course entity's tSHGroundDetailHoleComponent. SH_AddGroundDetail is how
// the ground effects lay one.
//
// Main thread; the rebuild after a device reset runs there too.

#include "CoreGame/Code/CGComponent.h"
#include "Shared/Utilities/SHModelHolder.h"
#include "pvector.h"

#include <array>
#include <cstdint>

class tPXMaterial;

class tSHDetailModel {
public:
    static constexpr int32_t kSlots = 20;
    static constexpr int32_t kVertexCount = 4 * kSlots;
    static constexpr int32_t kIndexCount = 6 * kSlots;
    static constexpr float kHalfSize = 10.0f;
    static constexpr float kLift = 1.0f;

    // The quads face up: the ground's lighting reads a normal.
    struct tVertex {
        float position[3];
        float normal[3];
        uint32_t colour;
        float uv[2];
    };
    static_assert(sizeof(tVertex) == 36, "a divot vertex is nine words");

    // Builds the material and the model and adds it to the course's render
    // component (the owner's), in the normal pass.
    explicit tSHDetailModel(tCGEntity* owner);
    ~tSHDetailModel();
    tSHDetailModel(const tSHDetailModel&) = delete;
    tSHDetailModel& operator=(const tSHDetailModel&) = delete;

    // Lays a divot in the next slot (the 21st replaces the first).
    void AddDetail(const pvector& position, float angle);
    // Rewrites every vertex and index from the stored divots.
    void RebuildVertices();

    int32_t GetNextSlot() const { return m_next; }
    int32_t GetCount() const { return m_count; }
    const pvector& GetPosition(int32_t slot) const { return m_positions[size_t(slot)]; }
    float GetAngle(int32_t slot) const { return m_angles[size_t(slot)]; }
    // The vertices and indices last written.
    const std::array<tVertex, kVertexCount>& GetVertices() const { return m_vertices; }
    const std::array<uint16_t, kIndexCount>& GetIndices() const { return m_indices; }
    tPXModel* GetModel() const { return m_holder.GetModel(); }
    tPXMaterial* GetMaterial() const { return m_material; }

    // The four corners of a divot before they meet the ground, in corner
    // order (texture (0, 1), (0, 0), (1, 1), (1, 0)).
    static void Corners(const pvector& centre, float angle, pvector out[4]);

private:
    static int32_t OnDeviceReset(void* argument, void* self);
    void Write();

    tCGEntity* m_owner;
    tSHModel m_holder;
    int32_t m_next = 0;
    int32_t m_count = 0;
    std::array<pvector, kSlots> m_positions{};
    std::array<float, kSlots> m_angles{};
    std::array<tVertex, kVertexCount> m_vertices{};
    std::array<uint16_t, kIndexCount> m_indices{};
    tPXMaterial* m_material = nullptr;
};

class tSHGroundDetailHoleComponent : public tCGComponentFamily<tSHGroundDetailHoleComponent> {
public:
    static tCGHash GetTypeName()
    {
        static const tCGHash id("tSHGroundDetailHoleComponent");
        return id;
    }
    explicit tSHGroundDetailHoleComponent(tCGEntity* owner);
    ~tSHGroundDetailHoleComponent() override;

    tSHDetailModel* GetDetailModel() const { return m_model; }

private:
    tSHDetailModel* m_model;
};

// Lays a divot at the point, turned `angle` radians (atan2 of the shot's
// horizontal direction), on the course entity's ground detail; nothing
// without it.
void SH_AddGroundDetail(const pvector& position, float angle);
