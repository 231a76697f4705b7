/*
 * Puts the global surface and drag tables into a known state for each test built on the fixture,
 * and gives the tests meshes to work on. SetUp loads the tables through the mounted folders and
 * TearDown empties them again, so one test's tables do not carry over to the next. BuildFlatMesh
 * fills a mesh and builds its tree; ColBytes turns a mesh into file bytes and needs that tree,
 * because it writes the node records starting from the root.
 */
#pragma once
// Shared set-up of the golf core tests: the built demo data folder mounted as
// the engine's file system, the surface table and the drag tables read.

#include "Core/Ball.h"
#include "Core/CollisionData.h"
#include "Core/Surface.h"

#include "PXFileSystems.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

inline std::string CoreDataFolder() { return std::string(WF_TEST_BINARY_DIR) + "/data"; }

class CoreDataTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_fs = std::make_unique<tPCNativeFileSystem>(CoreDataFolder().c_str());
        // The test courses (the three-hole brookmoor these tests pin) over the game's data.
        m_testData = std::make_unique<tPCNativeFileSystem>((std::string(WF_TEST_BINARY_DIR) + "/testdata").c_str());
        // The tables are global, so they are emptied before loading. The file systems have to
        // exist by now because the load below reads through them. A failed ASSERT ends SetUp, and
        // the test body is then skipped.
        Surface_Clear();
        ASSERT_TRUE(Surface_Load("Data/Surfaces_dry.xml"));
        Ball_ResetTables();
        Ball_InitTables();
        ASSERT_TRUE(Ball_HasDragTables());
    }
    void TearDown() override
    {
        Ball_ResetTables();
        Surface_Clear();
        m_testData.reset();
        m_fs.reset();
    }
    static int32_t SurfaceId(const char* name)
    {
        const tSurface* s = Surface_FindLoadedByName(name);
        return s ? s->id : -1;
    }
    std::unique_ptr<tPCNativeFileSystem> m_fs;
    std::unique_ptr<tPCNativeFileSystem> m_testData;
};

// Serialises a mesh in the ".col" layout, in either byte order.
inline std::vector<uint8_t> ColBytes(const tCollisionData& mesh, bool bigEndian)
{
    std::vector<uint8_t> out;
    auto u8 = [&](uint8_t v) { out.push_back(v); };
    auto u32 = [&](uint32_t v) {
        // The value 7 comes out as 07 00 00 00, or as 00 00 00 07 in big-endian order.
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(bigEndian ? v >> (24 - 8 * i) : v >> (8 * i)));
    };
    auto f32 = [&](float f) {
        uint32_t b;
        std::memcpy(&b, &f, 4);
        u32(b);
    };
    u32(kCollisionMagic);
    u32(7);
    u32(mesh.GetVertexCount());
    for (uint32_t i = 0; i < mesh.GetVertexCount(); ++i) {
        f32(mesh.GetVertices()[i].x);
        f32(mesh.GetVertices()[i].y);
        f32(mesh.GetVertices()[i].z);
    }
    u32(mesh.GetTriangleCount());
    for (uint32_t i = 0; i < mesh.GetTriangleCount(); ++i) {
        const auto& t = mesh.GetTriangles()[i];
        f32(t.plane.x);
        f32(t.plane.y);
        f32(t.plane.z);
        f32(t.plane.w);
        for (const pvector* v : t.v)
            u32(mesh.VertexIndex(v));
        u8(t.surface);
        u8(t.flags);
        u8(t.longEdge);
        u8(t.edgeFlags);
    }
    // A local struct, because a lambda cannot call itself by name. Each node's record is written
    // whole before its children, which follow in index order; it takes 34 bytes plus 4 for each
    // triangle index.
    struct W {
        static void Node(const tCollisionData& m, const tCollisionData::tNode* n, decltype(u8)& u8f,
                         decltype(u32)& u32f, decltype(f32)& f32f)
        {
            for (float f : {n->box.min.x, n->box.min.y, n->box.min.z, n->box.max.x, n->box.max.y, n->box.max.z})
                f32f(f);
            u8f(uint8_t(n->depth));
            u8f(uint8_t(n->childCount));
            u32f(uint32_t(n->triangles.size()));
            for (const auto* t : n->triangles)
                u32f(m.TriangleIndex(t));
            u32f(0);
            for (int c = 0; c < n->childCount; ++c)
                Node(m, n->children[c], u8f, u32f, f32f);
        }
    };
    W::Node(mesh, mesh.GetRoot(), u8, u32, f32);
    return out;
}

// A flat square of n×n cells of `cell` cm at height z, all of one surface.
inline void BuildFlatMesh(tCollisionData* mesh, int n, float cell, float z, uint8_t surface)
{
    mesh->AllocVertices(uint32_t((n + 1) * (n + 1)));
    mesh->AllocTriangles(uint32_t(2 * n * n));
    const float half = float(n) * cell * 0.5f;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            mesh->AddVertex(pvector(float(i) * cell - half, float(j) * cell - half, z));
    // Matches the row-by-row order in which the vertices were added: with n = 4, (1, 2) is 2 * 5 +
    // 1 = 11.
    auto id = [n](int i, int j) { return uint32_t(j * (n + 1) + i); };
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            // Both triangles of a cell run counter-clockwise seen from above, so by the right-hand
            // rule their normals point up.
            mesh->AddTriangle(id(i, j), id(i + 1, j), id(i + 1, j + 1), surface);
            mesh->AddTriangle(id(i, j), id(i + 1, j + 1), id(i, j + 1), surface);
        }
    mesh->BuildTree();
}
