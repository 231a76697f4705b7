/*
 * Plain structs hold one entry each, with defaults for their fields, and their WriteEntry methods
 * open an entry on an ast::FileBuilder, push the fields in a fixed order and close it. The data
 * carries no field tags, so the order of the writes is the format itself. ReadEntry in
 * ParticleText.h walks the same order and has to change together with it. EmitterData also leaves
 * out the fields its version, modes and kind do not use, so a reader must know those before it can
 * find what follows.
 */
#pragma once
// Particle entries for asset files: forces ("FRCE"), planes ("PLNE"),
// polygon lists ("POLY") and point, sprite and model emitters ("PRPT",
// "PRSP", "PRMD", versions 1 to 3). The tool, the tests, the benchmark and the fuzz seeds
// write particles through it.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/asttool/AstWriter.h"

namespace particles {

using Vec3 = std::array<float, 3>;

// Three floats with no count before them, 12 bytes in the file; the count checks of the readers in
// ParticleText.h build on that size.
inline void WriteVec(ast::Out& out, const Vec3& v)
{
    for (float f : v)
        out.F32(f);
}

// Eleven four-byte values, so a force always has 44 bytes of data.
struct ForceData {
    Vec3 location{0, 0, 0};
    Vec3 axis{0, 0, -1};
    float strength = 10;
    uint32_t type = 0;  // 1 radial
    float turbulence = 0, turbulenceSpeed = 0.1f, decay = 0;

    void WriteEntry(ast::FileBuilder& f, const std::string& name) const
    {
        f.BeginEntry(ast::Code("FRCE"), name, 1);
        ast::Out& o = f.Data();
        WriteVec(o, location);
        WriteVec(o, axis);
        o.F32(strength);
        o.U32(type);
        o.F32(turbulence);
        o.F32(turbulenceSpeed);
        o.F32(decay);
        f.EndEntry();
    }
};

struct PlaneData {
    // Two vectors, 24 bytes in the file.
    struct Edge {
        Vec3 point, direction;
    };
    Vec3 location{0, 0, 0};
    Vec3 normal{0, 0, 1};
    float elasticity = 0.8f, friction = 0.2f;
    std::vector<Edge> edges;

    void WriteEntry(ast::FileBuilder& f, const std::string& name) const
    {
        f.BeginEntry(ast::Code("PLNE"), name, 1);
        ast::Out& o = f.Data();
        WriteVec(o, location);
        WriteVec(o, normal);
        o.F32(elasticity);
        o.F32(friction);
        // The count goes first, because nothing marks the end of the edge list.
        o.U32(uint32_t(edges.size()));
        for (const Edge& e : edges) {
            WriteVec(o, e.point);
            WriteVec(o, e.direction);
        }
        f.EndEntry();
    }
};

struct PolygonData {
    struct Poly {
        // Written as it stands, with no check here; with the three vectors a polygon takes 4 + 3 *
        // 12 = 40 bytes.
        uint32_t corners = 3;
        Vec3 origin{0, 0, 0}, edge{1, 0, 0}, second{0, 1, 0};
    };
    std::vector<Poly> polys;

    void WriteEntry(ast::FileBuilder& f, const std::string& name) const
    {
        f.BeginEntry(ast::Code("POLY"), name, 1);
        ast::Out& o = f.Data();
        o.U32(uint32_t(polys.size()));
        for (const Poly& p : polys) {
            o.U32(p.corners);
            WriteVec(o, p.origin);
            WriteVec(o, p.edge);
            WriteVec(o, p.second);
        }
        f.EndEntry();
    }
};

// A point, sprite or model emitter: the emitter chunk, then the kind's
// fields. A model emitter names its model in `material` and keeps its scale
// in `size`, its phase in `startAngle`.
struct EmitterData {
    // With both flags false this is a point emitter. `model` wins where both are set, so code that
    // wants a model emitter may leave `sprite` at its default of true.
    bool sprite = true;
    bool model = false;
    // Also decides on the wobble, which is written from version 2 on: version 1 has a position and
    // no wobble, 2 a position and a wobble, 3 a matrix and a wobble.
    uint32_t version = 3;
    // Version 3: the matrix as stored, row by row (the engine turns it a
    // quarter about z first). Versions 1 and 2: position and direction.
    std::array<float, 16> matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Vec3 position{0, 0, 0}, direction{0, 0, 1};
    float offAxis = 0, offAxisSpread = 0, offPlane = 0, offPlaneSpread = 0;  // radians
    float emitSpeed = 200, emitVariation = 0.2f;
    uint32_t respawn = 1;
    float lifespan = 1, emitRate = 0;
    int32_t maxParticles = 16;
    std::vector<std::string> forces, planes;
    uint32_t polygonMode = 0;
    std::string polygon;
    float wobble[6] = {0, 0, 0, 0, 0, 0};  // amplitude, spread, period, spread, phase (radians), spread
    std::string spawnEmitter;
    uint32_t dieOnCollision = 0, spawnOnCollision = 0, spawnOnDeath = 0, spawnAlongPath = 0;
    int32_t spawnGenerations = 0;
    float spawnProbability = 1;
    int32_t spawnCount = 1;
    float spawnCountRandomness = 0, spawnSpeedMin = 1, spawnSpeedMax = 1, spawnScaleMin = 1, spawnScaleMax = 1;
    float spawnSpread = 0, spawnInterval = 1, spawnStagger = 0;
    // The kind's own fields.
    std::string material;
    float size = 1, sizeSpread = 0, growTime = 0, shrinkTime = 0;
    float spinSpeed = 0, spinSpeedSpread = 0, startAngle = 0, startAngleSpread = 0;
    int32_t colourInterpolate = 1;
    uint8_t colours[3][4] = {{255, 255, 255, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}};
    float colourMid = 0.5f;
    // The model emitter's own.
    uint32_t randomAxis = 1;
    Vec3 spinAxis{0, 0, 0};
    float reserved = 0;

    // Writes only the entry's data; version and kind must be set before, as they choose the
    // branches below.
    void Write(ast::Out& o) const
    {
        if (version >= 3) {
            for (float v : matrix)
                o.F32(v);
        } else {
            WriteVec(o, position);
            WriteVec(o, direction);
        }
        for (float v : {offAxis, offAxisSpread, offPlane, offPlaneSpread, emitSpeed, emitVariation})
            o.F32(v);
        o.U32(respawn);
        o.F32(lifespan);
        o.F32(emitRate);
        // The cast keeps the bits of a negative value: -1 goes out as 0xFFFFFFFF, and reading it
        // as signed gives -1 again.
        o.U32(uint32_t(maxParticles));
        // Both counts come before the first name, so a reader has to hold the two of them before
        // it reads either list.
        o.U32(uint32_t(forces.size()));
        o.U32(uint32_t(planes.size()));
        for (const std::string& n : forces)
            o.String(n);
        for (const std::string& n : planes)
            o.String(n);
        o.U32(polygonMode);
        // With mode 0 the name is left out, even if `polygon` is set.
        if (polygonMode)
            o.String(polygon);
        if (version >= 2)
            for (float v : wobble)
                o.F32(v);
        o.String(spawnEmitter);
        // An empty name ends the spawn part: the twelve values below are dropped, whatever they
        // hold.
        if (!spawnEmitter.empty()) {
            for (uint32_t v : {dieOnCollision, spawnOnCollision, spawnOnDeath, spawnAlongPath})
                o.U32(v);
            o.U32(uint32_t(spawnGenerations));
            o.F32(spawnProbability);
            o.U32(uint32_t(spawnCount));
            for (float v : {spawnCountRandomness, spawnSpeedMin, spawnSpeedMax, spawnScaleMin, spawnScaleMax,
                            spawnSpread, spawnInterval, spawnStagger})
                o.F32(v);
        }
        o.String(material);
        if (sprite || model)
            for (float v : {size, sizeSpread, growTime, shrinkTime, spinSpeed, spinSpeedSpread, startAngle,
                            startAngleSpread})
                o.F32(v);
        // A model entry ends after these fields and has no colours. A point emitter skips both
        // this and the sizes above, and goes from its material straight to the colours.
        if (model) {
            o.U32(randomAxis);
            WriteVec(o, spinAxis);
            o.F32(reserved);
            return;
        }
        o.U32(uint32_t(colourInterpolate));
        // Three colours of four single bytes make 12, so the float after them stays on a four-byte
        // step.
        for (const auto& c : colours)
            for (uint8_t b : c)
                o.U8(b);
        o.F32(colourMid);
    }

    void WriteEntry(ast::FileBuilder& f, const std::string& name) const
    {
        // The version goes into the entry's header, not its data, so a reader takes it from there
        // to choose the layout.
        f.BeginEntry(ast::Code(model ? "PRMD" : sprite ? "PRSP" : "PRPT"), name, version);
        Write(f.Data());
        f.EndEntry();
    }
};

}  // namespace particles
