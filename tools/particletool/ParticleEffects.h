#pragma once
// The course's ground effects as particle entries: grass, sand and dirt
// struck and landing, and the water splash, with the gravity and ground
// plane they share. Each sprite draws its material's soft dot from
// "Particles/particles01_textures.ast", tinted by its colour. particletool writes them into
// "Particles/particles01_models.ast"; the tests read the same entries.

#include <cstdint>
#include <cstring>

#include "tools/particletool/ParticleData.h"

namespace particles {

struct tEffect {
    const char* name;
    const char* material;
    int32_t count;
    float lifespan, speed, spread, size;
    uint8_t start[4], end[4];
};

// Thrown up in a cone about the impact's direction, falling under gravity and
// coming to rest on the ground plane.
inline const tEffect kEffects[] = {
    {"grass_hit", "//CourseObjects/Particles/grass", 24, 0.8f, 300.0f, 0.5f, 2.0f, {60, 150, 40, 255}, {40, 110, 30, 0}},
    {"grass_land", "//CourseObjects/Particles/grass", 16, 0.7f, 220.0f, 0.6f, 2.0f, {70, 160, 50, 255}, {50, 120, 40, 0}},
    {"sand_hit", "//CourseObjects/Particles/sand", 48, 1.0f, 360.0f, 0.6f, 1.5f, {225, 205, 150, 255}, {200, 180, 130, 0}},
    {"sand_land", "//CourseObjects/Particles/sand", 32, 0.8f, 260.0f, 0.7f, 1.5f, {225, 205, 150, 255}, {200, 180, 130, 0}},
    {"dirt_hit", "//CourseObjects/Particles/dirt", 24, 0.8f, 300.0f, 0.5f, 2.0f, {110, 80, 50, 255}, {90, 60, 40, 0}},
    {"dirt_land", "//CourseObjects/Particles/dirt", 16, 0.7f, 220.0f, 0.6f, 2.0f, {110, 80, 50, 255}, {90, 60, 40, 0}},
};

inline void WriteEffects(ast::FileBuilder& f)
{
    ForceData gravity;
    gravity.axis = {0, 0, -1};
    gravity.strength = 980;
    gravity.WriteEntry(f, "gravity");
    PlaneData ground;
    ground.normal = {0, 0, 1};
    ground.elasticity = 0.2f;
    ground.friction = 0.6f;
    ground.WriteEntry(f, "ground");

    for (const tEffect& e : kEffects) {
        EmitterData d;
        d.maxParticles = e.count;
        d.lifespan = e.lifespan;
        d.emitRate = float(e.count) * 60.0f;  // one burst in the first frame
        d.emitSpeed = e.speed;
        d.emitVariation = 0.4f;
        d.offAxisSpread = e.spread;
        d.offPlaneSpread = 3.14159265f;
        d.forces = {"gravity"};
        d.planes = {"ground"};
        d.material = e.material;
        d.size = e.size;
        d.sizeSpread = 0.3f;
        d.shrinkTime = e.lifespan * 0.3f;
        d.startAngle = 0.78539816f;
        d.colourInterpolate = 2;
        std::memcpy(d.colours[0], e.start, 4);
        std::memcpy(d.colours[1], e.start, 4);
        std::memcpy(d.colours[2], e.end, 4);
        d.WriteEntry(f, e.name);
    }

    // The splash: 64 drops up from the water, all born in the first frame
    // and gone after a second.
    EmitterData water;
    water.maxParticles = 64;
    water.lifespan = 1.0f;
    water.emitRate = 3840.0f;
    water.emitSpeed = 420.0f;
    water.emitVariation = 0.5f;
    water.offAxisSpread = 0.35f;
    water.offPlaneSpread = 3.14159265f;
    water.forces = {"gravity"};
    water.material = "//CourseObjects/Particles/water";
    water.size = 2.5f;
    water.sizeSpread = 0.4f;
    water.growTime = 0.1f;
    water.shrinkTime = 0.4f;
    water.startAngle = 0.78539816f;
    water.colourInterpolate = 2;
    const uint8_t start[4] = {235, 245, 255, 230}, end[4] = {200, 220, 240, 0};
    std::memcpy(water.colours[0], start, 4);
    std::memcpy(water.colours[1], start, 4);
    std::memcpy(water.colours[2], end, 4);
    water.WriteEntry(f, "water_land");

    // The clods a divot throws up: a dozen crumbs of turf (the divot's own
    // model, "Particles/clods_01_models.ast"), each tumbling about an axis of
    // its own, growing in as they leave and shrinking away as they settle.
    EmitterData clods;
    clods.model = true;
    clods.maxParticles = 12;
    clods.lifespan = 1.2f;
    clods.emitRate = 12.0f * 60.0f;
    clods.emitSpeed = 320.0f;
    clods.emitVariation = 0.5f;
    clods.offAxisSpread = 0.45f;
    clods.offPlaneSpread = 3.14159265f;
    clods.forces = {"gravity"};
    clods.planes = {"ground"};
    clods.material = "//CourseObjects/Divot/clod_01";
    clods.size = 0.45f;
    clods.sizeSpread = 0.4f;
    clods.growTime = 0.05f;
    clods.shrinkTime = 0.4f;
    clods.spinSpeed = 9.0f;
    clods.spinSpeedSpread = 0.5f;
    clods.startAngle = 3.14159265f;
    clods.startAngleSpread = 1.0f;
    clods.WriteEntry(f, "divot_clods");
}

}  // namespace particles
