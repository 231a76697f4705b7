#pragma once
// Shapes for the model collision tests and benchmark: lists of triangles
// wound so that (V1 - V0) x (V2 - V0) points out of the solid (the stored
// collision normal, (V2 - V0) x (V1 - V0), then points in), fed to the
// collision builder of a test model's one level.

#include <array>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "PXLib/PXModel/TestModel.h"
#include "PXModel.h"
#include "PXModelCollision.h"

namespace collision_test {

using tPoint = std::array<float, 3>;

struct tShape {
    std::vector<tPoint> points;
    std::vector<int> list;
};

// The cube of half size h about the origin: 8 corners, 12 triangles, each
// quad split along the diagonal from its first corner.
inline tShape Cube(float h)
{
    tShape s;
    for (int i = 0; i < 8; ++i)
        s.points.push_back({(i & 1) ? h : -h, (i & 2) ? h : -h, (i & 4) ? h : -h});
    const int quads[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
    for (const auto& q : quads)
        for (int k : {0, 1, 2, 0, 2, 3})
            s.list.push_back(q[k]);
    return s;
}

// Feeds one mesh with groups of (type, indices).
inline void Feed(tPXModel::tMesh& mesh, uint32_t flags, const std::vector<tPoint>& points,
          const std::vector<std::pair<int32_t, std::vector<int>>>& groups)
{
    PXModel_BeginCollision(mesh, flags);
    if (!mesh.collision)
        return;
    for (const auto& [type, indices] : groups) {
        mesh.collision->SetPrimitive(type, int32_t(indices.size()));
        for (int i : indices)
            mesh.collision->AddVertex(points[size_t(i)].data());
    }
    mesh.collision->End();
}

// A closed, lumpy mesh of many small faces (a sphere of n x 2n quads with a
// bump), so the trees have work to do and many creases exist.
inline tShape Lumpy(int n, float radius)
{
    tShape s;
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j < 2 * n; ++j) {
            const float a = 3.14159265f * float(i) / float(n), b = 3.14159265f * float(j) / float(n);
            const float r = radius * (1.0f + 0.15f * std::sin(3.0f * a) * std::cos(2.0f * b));
            s.points.push_back({r * std::sin(a) * std::cos(b), r * std::sin(a) * std::sin(b), r * std::cos(a)});
        }
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < 2 * n; ++j) {
            const int p0 = i * 2 * n + j, p1 = i * 2 * n + (j + 1) % (2 * n);
            const int p2 = p0 + 2 * n, p3 = p1 + 2 * n;
            for (int k : {p0, p2, p1, p1, p2, p3})
                s.list.push_back(k);
        }
    return s;
}

inline std::vector<std::pair<pvector, pvector>> Segments(int count, float reach, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> u(-reach, reach);
    std::vector<std::pair<pvector, pvector>> out;
    for (int i = 0; i < count; ++i) {
        const pvector a(u(random), u(random), u(random));
        out.push_back({a, a + pvector(u(random), u(random), u(random)) * 0.5f});
    }
    return out;
}

// Gives the model one level of one mesh per shape, a box of half size `half`
// about the origin as its bounds, the flags, and runs its post-load step.
inline bool Finish(model_test::tTestModel* m, uint32_t flags, const std::vector<const tShape*>& shapes, float half)
{
    m->SetFlags(flags);
    tPXModel::tLOD* lod = m->AddLOD(1, 100.0f, std::vector<int32_t>(shapes.size(), 0));
    if (!lod)
        return false;
    for (size_t i = 0; i < shapes.size(); ++i)
        Feed(*lod->meshes[i], flags, shapes[i]->points, {{tPXModel::tCollisionMesh::kList, shapes[i]->list}});
    auto* bounds = static_cast<tPXModel::tBounds*>(m->CreateChunk(kPXModel_BoundsCode, 1));
    bounds->box.min = pvector(-half, -half, -half);
    bounds->box.max = pvector(half, half, half);
    bounds->flags = 1;
    return m->PostLoad(false);
}

}  // namespace collision_test
