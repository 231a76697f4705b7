#pragma once
// Low-poly geometry for the demo models: blocks, revolved profiles and flat
// quads, gathered into parts (one material each). Positions are in metres,
// y up, triangles counter-clockwise seen from the side their normals face.

#include <array>
#include <cstdint>
#include <vector>

namespace modelgen {

struct Vec3 {
    float x = 0, y = 0, z = 0;
};

inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(Vec3 a, Vec3 b);
Vec3 Cross(Vec3 a, Vec3 b);
Vec3 Normalize(Vec3 a);

using Rgba = std::array<float, 4>;

struct Vertex {
    Vec3 position;
    Vec3 normal;
    float u = 0, v = 0;
    Rgba color{1, 1, 1, 1};
    std::array<uint8_t, 4> joints{0, 0, 0, 0};
    std::array<float, 4> weights{1, 0, 0, 0};
};

// One band of a revolved profile, in (radius, height) pairs. Profiles run from
// the bottom around the outside to the top, so (dy, -dr) points outwards; a
// band with smooth normals gives them per end instead.
struct LatheBand {
    float r0, y0, r1, y1;
    Rgba color{1, 1, 1, 1};
    bool smooth = false;
    float n0r = 0, n0y = 0, n1r = 0, n1y = 0;
};

// Triangles of one material. Vertices carry colours and joints for every part;
// the writer emits COLOR_0 and the skin attributes only where asked.
struct Part {
    int material = -1;
    bool colored = false;
    bool skinned = false;
    // Unlit parts (the sky's layers) carry no NORMAL: the model tool gives
    // their material no normal stream, so no light shades them. Their
    // vertex normals still wind the triangles.
    bool lit = true;
    std::vector<Vertex> vertices;
    std::vector<uint16_t> indices;
    // Morph targets: per target, a position offset for every vertex.
    std::vector<std::vector<Vec3>> targets;

    // Adds the triangle wound so its face agrees with its vertex normals;
    // a triangle without area is left out.
    void AddTriangle(uint16_t a, uint16_t b, uint16_t c);
    uint16_t AddVertex(const Vertex& v);
    // A flat quad, corners in order around its edge.
    void AddQuad(const std::array<Vec3, 4>& corners, Vec3 normal, const Rgba& color);
    // A box about `center` with half-axes a0, a1, a2 (perpendicular).
    void AddBlock(Vec3 center, Vec3 a0, Vec3 a1, Vec3 a2, const Rgba& color);
    // A box from `from` to `to`, `halfSide` along `side` and `halfDepth` across both.
    void AddBeam(Vec3 from, Vec3 to, Vec3 side, float halfSide, float halfDepth, const Rgba& color);
    // The profile turned about the y axis in `sectors` steps; v runs along the
    // profile from 1 at its start to 0 at its end, u around.
    void AddLathe(const std::vector<LatheBand>& bands, int sectors);
};

// A sphere of radius r about the origin as a revolved profile.
std::vector<LatheBand> SphereBands(float radius, int stacks, const Rgba& color);

}  // namespace modelgen
