#pragma once
// tSHWaterRippleModel: the ring that spreads on water where a ball lands.
// One program-wide object, made on first use, owns a run-time model of one
// textured quad lying flat on the water, drawn by the course entity's render
// component. The ground effects place a ripple, animate it every frame until
// it ends, stop it when the effects are cleared and delete the object with
// the course's particle component. One ripple shows at a time: a new one
// replaces the one in progress.
//
// Main thread only; the refill after a device reset runs there too.

#include "Shared/Utilities/SHModelHolder.h"
#include "pvector.h"

#include <array>
#include <cstdint>

class tPXMaterial;

class tSHWaterRippleModel {
public:
    static constexpr int32_t kVertexCount = 4;
    static constexpr int32_t kIndexCount = 6;
    static constexpr float kDuration = 3000.0f;  // milliseconds
    static constexpr float kFullSize = 150.0f;    // half-width at the end

    struct tVertex {
        float position[3];
        uint32_t colour;  // packed ARGB
        float uv[2];
    };
    static_assert(sizeof(tVertex) == 24, "a ripple vertex is six words");

    // The object, made at the first call.
    static tSHWaterRippleModel* GetInstance();
    // The object when it exists, else null.
    static tSHWaterRippleModel* Existing();
    // Deletes the object; the next GetInstance makes a new one.
    static void Delete();

    // Places the ripple at `position` (z is the water's height), at size 0.
    void AddRipple(const pvector& position);
    // Advances the ripple by `dt` seconds: false once it has ended.
    bool Animate(float dt);
    // Ends the ripple: the next Animate draws it once more, then ends it.
    void Stop() { m_age = m_duration; }

    const pvector& GetCentre() const { return m_ripple; }
    float GetAge() const { return m_age; }
    // The vertices and indices last written.
    const std::array<tVertex, kVertexCount>& GetVertices() const { return m_vertices; }
    const std::array<uint16_t, kIndexCount>& GetIndices() const { return m_indices; }
    tPXModel* GetModel() const { return m_holder.GetModel(); }
    tCGRenderItem* GetRenderItem() const { return m_holder.GetRenderItem(); }

private:
    tSHWaterRippleModel();
    ~tSHWaterRippleModel();
    tSHWaterRippleModel(const tSHWaterRippleModel&) = delete;
    tSHWaterRippleModel& operator=(const tSHWaterRippleModel&) = delete;

    static int32_t OnDeviceReset(void* argument, void* self);
    // Writes the quad of half-width `size` about the ripple's centre.
    void WriteQuad(const pvector& centre, float size, uint32_t colour);
    void Upload();

    tSHModel m_holder;
    pvector m_ripple{0.0f, 0.0f, 0.0f};
    tPXMaterial* m_material = nullptr;
    float m_age = 0.0f;
    float m_duration = kDuration;
    std::array<tVertex, kVertexCount> m_vertices{};
    std::array<uint16_t, kIndexCount> m_indices{};
};
