/*
 * Turns boxes, beams and revolved profiles into indexed triangles. A shape first appends its
 * vertices with their normals, then names them by index in AddTriangle, which picks the winding
 * from those normals; a wrong normal therefore also turns the face round. Beams are built as
 * blocks and blocks as six quads, while SphereBands only prepares a profile for AddLathe. Each
 * call appends, so one part can hold several shapes.
 */
#include "tools/modelgen/MeshBuilder.h"

#include <algorithm>
#include <cmath>

namespace modelgen {

float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

Vec3 Normalize(Vec3 a)
{
    const float len = std::sqrt(Dot(a, a));
    // A zero vector comes back unchanged instead of being divided by zero.
    return len > 0 ? a * (1.0f / len) : a;
}

uint16_t Part::AddVertex(const Vertex& v)
{
    // The writer refuses a part of more than 65,536 vertices, so an index
    // cut short here never reaches a file.
    vertices.push_back(v);
    return static_cast<uint16_t>(vertices.size() - 1);
}

void Part::AddTriangle(uint16_t a, uint16_t b, uint16_t c)
{
    const Vertex& va = vertices[a];
    const Vertex& vb = vertices[b];
    const Vertex& vc = vertices[c];
    // Points to the side from which a, b, c run counter-clockwise; its length is twice the
    // triangle's area.
    const Vec3 face = Cross(vb.position - va.position, vc.position - va.position);
    // Pole rings of a revolved profile meet in one point: no triangle there.
    if (Dot(face, face) <= 1e-30f)
        return;
    // The plain sum is enough, since only the sign of the dot product counts.
    const Vec3 n = va.normal + vb.normal + vc.normal;
    if (Dot(face, n) < 0)
        std::swap(b, c);
    indices.insert(indices.end(), {a, b, c});
}

void Part::AddQuad(const std::array<Vec3, 4>& corners, Vec3 normal, const Rgba& color)
{
    // v is 1 along the edge from corner 0 to corner 1 and 0 along the opposite edge, so image row
    // 0 lies at corners 2 and 3.
    static constexpr float kUv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    uint16_t idx[4];
    for (int i = 0; i < 4; ++i) {
        Vertex v;
        v.position = corners[i];
        v.normal = normal;
        v.u = kUv[i][0];
        v.v = kUv[i][1];
        v.color = color;
        idx[i] = AddVertex(v);
    }
    // Both triangles share the diagonal 0-2, which is why the corners must follow the edge; a
    // crossed order would fold the quad.
    AddTriangle(idx[0], idx[1], idx[2]);
    AddTriangle(idx[0], idx[2], idx[3]);
}

void Part::AddBlock(Vec3 center, Vec3 a0, Vec3 a1, Vec3 a2, const Rgba& color)
{
    const Vec3 axes[3] = {a0, a1, a2};
    for (int k = 0; k < 3; ++k) {
        // The other two axes in cyclic order span the face: for k = 1 they are a2 and a0.
        const Vec3 i = axes[(k + 1) % 3];
        const Vec3 j = axes[(k + 2) % 3];
        for (float s : {-1.0f, 1.0f}) {
            const Vec3 c = center + axes[k] * s;
            // Both sides list their corners in the same order; AddTriangle reverses the winding
            // where it disagrees with the outward normal.
            AddQuad({c - i - j, c + i - j, c + i + j, c - i + j}, Normalize(axes[k] * s), color);
        }
    }
}

void Part::AddBeam(Vec3 from, Vec3 to, Vec3 side, float halfSide, float halfDepth, const Rgba& color)
{
    // Half the length, because AddBlock takes half-axes from the centre.
    const Vec3 axis = (to - from) * 0.5f;
    const Vec3 s = Normalize(side);
    // Perpendicular to both. A side parallel to the beam would make this zero and leave the box
    // without depth.
    const Vec3 d = Normalize(Cross(axis, s));
    AddBlock((from + to) * 0.5f, axis, s * halfSide, d * halfDepth, color);
}

void Part::AddLathe(const std::vector<LatheBand>& bands, int sectors)
{
    // Total profile length, so that v advances by distance and not by band: bands of length 1 and
    // 3 get v from 1 to 0.75 and from 0.75 to 0.
    float total = 0;
    for (const LatheBand& b : bands)
        total += std::hypot(b.r1 - b.r0, b.y1 - b.y0);
    float along = 0;
    constexpr float kTwoPi = 6.28318530717958647692f;
    for (const LatheBand& b : bands) {
        const float len = std::hypot(b.r1 - b.r0, b.y1 - b.y0);
        float n0r = b.n0r, n0y = b.n0y, n1r = b.n1r, n1y = b.n1y;
        if (!b.smooth) {
            // A rising wall gives (1, 0), outwards; a flat cap running in to the axis gives (0,
            // 1), upwards.
            const Vec3 n = Normalize({b.y1 - b.y0, b.r0 - b.r1, 0});
            n0r = n1r = n.x;
            n0y = n1y = n.y;
        }
        const float v0 = 1 - along / total;
        along += len;
        // Rounding in the running sum could push the last value just below 0.
        const float v1 = std::max(0.0f, 1 - along / total);
        // Each band gets its own vertices, so colour and normal can change sharply where two bands
        // meet.
        const size_t first = vertices.size();
        // One column more than there are sectors: the first and last share a position but have u 0
        // and 1, which keeps the texture from running backwards across the last sector.
        for (int s = 0; s <= sectors; ++s) {
            // The seam closes on the exact start angle so both of its columns agree.
            const float t = s == sectors ? 0.0f : kTwoPi * float(s) / float(sectors);
            const float c = std::cos(t), sn = std::sin(t);
            for (int end = 0; end < 2; ++end) {
                Vertex v;
                const float r = end ? b.r1 : b.r0;
                const float nr = end ? n1r : n0r;
                v.position = {r * c, end ? b.y1 : b.y0, -r * sn};
                v.normal = Normalize({nr * c, end ? n1y : n0y, -nr * sn});
                v.u = float(s) / float(sectors);
                v.v = end ? v1 : v0;
                v.color = b.color;
                AddVertex(v);
            }
        }
        for (int s = 0; s < sectors; ++s) {
            // Each column holds two vertices, start then end: with first = 0, sector 3 uses 6 and
            // 7 and its neighbour's 8 and 9.
            const auto a0 = static_cast<uint16_t>(first + 2 * s), a1 = static_cast<uint16_t>(a0 + 1);
            const auto b0 = static_cast<uint16_t>(a0 + 2), b1 = static_cast<uint16_t>(a0 + 3);
            // Where the band starts on the axis, a0 and b0 coincide and this triangle is dropped;
            // where it ends there, the second one is.
            AddTriangle(a0, b0, b1);
            AddTriangle(a0, b1, a1);
        }
    }
}

std::vector<LatheBand> SphereBands(float radius, int stacks, const Rgba& color)
{
    constexpr double kPi = 3.14159265358979323846;
    std::vector<LatheBand> bands;
    auto ring = [&](int k, float* r, float* y, float* nr, float* ny) {
        const double phi = kPi * k / stacks;
        // The poles sit exactly on the axis.
        const double s = (k == 0 || k == stacks) ? 0.0 : std::sin(phi);
        // The minus puts ring 0 at the bottom, as profiles run upwards: with 4 stacks, ring 2 is
        // the equator.
        const double c = -std::cos(phi);
        *nr = float(s);
        *ny = float(c);
        *r = float(radius * s);
        *y = float(radius * c);
    };
    for (int k = 0; k < stacks; ++k) {
        LatheBand b{};
        b.color = color;
        b.smooth = true;
        ring(k, &b.r0, &b.y0, &b.n0r, &b.n0y);
        // The next band computes this ring again from the same k, so both bands meet at identical
        // points and normals and the shading stays smooth.
        ring(k + 1, &b.r1, &b.y1, &b.n1r, &b.n1y);
        bands.push_back(b);
    }
    return bands;
}

}  // namespace modelgen
