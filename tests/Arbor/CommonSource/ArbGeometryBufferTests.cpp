// The forest's geometry buffers on the recording device.

#include "ArbForestFixture.h"

#include <cstring>

namespace {

using namespace plat::d3d;

class ArbBuffers : public arbtest::ForestLayerTest {};

// n vertices of XYZ, normal and three 4-float layers.
void Stage72(CArbImmediateModeBuffer& b, int n)
{
    for (int v = 0; v < n; ++v) {
        b.Vertex3f(float(v), 0, 0);
        b.Normal3f(0, 0, 1);
        for (int l = 0; l < 3; ++l)
            b.TexCoord4f(l, float(l), 1, 2, 3);
    }
}

TEST_F(ArbBuffers, StrideAndFormatFollowWhatWasStaged)
{
    CArbTightlyPackedBuffer b;
    Stage72(b, 6);
    EXPECT_EQ(b.GetNumVertices(), 6);
    b.FinishVertices();
    EXPECT_EQ(b.GetStride(), 72);
    EXPECT_EQ(b.GetFormat(), 0x2A0312u);
    EXPECT_EQ(b.GetNumVertices(), 6) << "the count survives the finish";
    ASSERT_NE(b.GetVertexBuffer(), nullptr);
    void* p = nullptr;
    ASSERT_EQ(b.GetVertexBuffer()->Lock(0, 0, &p, D3DLOCK_READONLY), D3D_OK);
    float second[18];
    std::memcpy(second, static_cast<const uint8_t*>(p) + 72, sizeof second);
    b.GetVertexBuffer()->Unlock();
    const float expect[18] = {1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1, 1, 2, 3, 2, 1, 2, 3};
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(second[i], expect[i]) << i;

    // Effect-style: XYZW positions, a 3-float layer and a 2-float layer.
    CArbTightlyPackedBuffer c;
    for (int v = 0; v < 3; ++v) {
        c.Vertex4f(0, 0, 0, 1);
        c.TexCoord3f(0, 0, 0, 0);
        c.TexCoord2f(1, 0, 0);
    }
    c.FinishVertices();
    EXPECT_EQ(c.GetStride(), 16 + 12 + 8);
    EXPECT_EQ(c.GetFormat(), 0x4002u | (2u << 8) | (1u << 16));
}

TEST_F(ArbBuffers, StreamsShortOfThePositionsAreNotFinished)
{
    CArbTightlyPackedBuffer b;
    Stage72(b, 3);
    b.Vertex3f(9, 9, 9);  // a fourth position with nothing else
    b.FinishVertices();
    EXPECT_EQ(b.GetVertexBuffer(), nullptr);
    EXPECT_EQ(Count("CreateVertexBuffer"), 0u);
    ASSERT_EQ(arbtest::Reports().size(), 1u);
    EXPECT_EQ(arbtest::Reports()[0].first, EArbReport::Warning);
}

TEST_F(ArbBuffers, DrawArraysAndDrawIndexedCounts)
{
    CArbTightlyPackedBuffer b;
    Stage72(b, 12);
    for (uint32_t i = 0; i < 12; ++i)
        b.Index(i);
    EXPECT_EQ(b.GetNumIndices(), 12);
    b.FinishVertices();
    b.FinishIndices(2);
    EXPECT_EQ(b.GetNumIndices(), 12);
    log.Clear();
    EXPECT_FALSE(b.DrawArrays(6, 0, 12, true));
    std::vector<std::string> draws = log.Only({"DrawPrimitive"});
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_NE(draws[0].find("4)"), std::string::npos) << draws[0];
    EXPECT_EQ(Count("SetStreamSource"), 1u);

    struct Case {
        int primitive, count;
        bool result;
        size_t draws;
    };
    const Case cases[] = {{4, 0, true, 0}, {6, -3, true, 0}, {4, 1, false, 0}, {6, 2, false, 0},
                          {4, 5, false, 1}, {6, 12, false, 1}, {7, 6, false, 0}};
    for (const Case& c : cases) {
        log.Clear();
        EXPECT_EQ(b.DrawIndexed(c.primitive, 0, c.count, false), c.result) << c.primitive << " " << c.count;
        EXPECT_EQ(Count("DrawIndexedPrimitive"), c.draws) << c.primitive << " " << c.count;
    }
    EXPECT_EQ(arbtest::Reports().size(), 1u) << "primitive 7";

    // Without an index buffer nothing is drawn; a bad primitive draws nothing either.
    CArbTightlyPackedBuffer none;
    Stage72(none, 3);
    none.FinishVertices();
    log.Clear();
    EXPECT_FALSE(none.DrawIndexed(6, 0, 3, true));
    EXPECT_TRUE(none.DrawArrays(6, 0, 0, true));
    EXPECT_FALSE(none.DrawArrays(4, 0, 3, true));
    EXPECT_EQ(Count("DrawIndexedPrimitive") + Count("DrawPrimitive"), 0u);
}

TEST_F(ArbBuffers, ShortIndicesAndDeclaredFormats)
{
    CArbGeometryBuffer::SetShortIndices(true);
    CArbTightlyPackedBuffer b;
    b.Index(70000);
    EXPECT_EQ(b.GetNumIndices(), 1);
    b.FinishIndices(1);
    ASSERT_NE(b.GetIndexBuffer(), nullptr);
    void* p = nullptr;
    ASSERT_EQ(b.GetIndexBuffer()->Lock(0, 0, &p, D3DLOCK_READONLY), D3D_OK);
    uint16_t first = 0;
    std::memcpy(&first, p, 2);
    b.GetIndexBuffer()->Unlock();
    EXPECT_EQ(first, 4464);

    CArbInterleavedBuffer i;
    i.SetStride(64);
    i.SetMaxCoordSize(4);
    i.SetTexCoordOffset(0, 4, 16);
    i.SetTexCoordOffset(1, 1, 32);
    i.SetTexCoordOffset(2, 5, 48);
    ASSERT_EQ(arbtest::Reports().size(), 1u);
    EXPECT_EQ(arbtest::Reports()[0].second, "Invalid else clause in CArbGeometryBuffer::SetTexCoordOffset()");
    i.SetNumVertices(6);
    EXPECT_EQ(i.GetFormat(), 0x4002u | (2u << 16) | (3u << 18) | (3u << 8));
    ASSERT_NE(i.GetVertexBuffer(), nullptr);
    std::vector<uint8_t> data(6 * 64, 7);
    i.SetVertices(data.data(), 6, 0);
    std::vector<uint8_t> more(6 * 64, 8);
    i.SetVertices(more.data(), 6, 64);  // past the end: refused
    ASSERT_EQ(i.GetVertexBuffer()->Lock(0, 0, &p, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(static_cast<const uint8_t*>(p)[6 * 64 - 1], 7);
    i.GetVertexBuffer()->Unlock();
}

TEST_F(ArbBuffers, RenderStateHelpers)
{
    CArbGeometryBuffer::SetAlphaFunction(1, 127.9f);
    CArbGeometryBuffer::SetAlphaFunction(0, 10.0f);
    CArbGeometryBuffer::SetFaceCulling(2);
    uint32_t ref = 0, func = 0, cull = 0;
    device->GetRenderState(D3DRS_ALPHAREF, &ref);
    device->GetRenderState(D3DRS_ALPHAFUNC, &func);
    device->GetRenderState(D3DRS_CULLMODE, &cull);
    EXPECT_EQ(ref, 10u);
    EXPECT_EQ(func, uint32_t(D3DCMP_LESS));
    EXPECT_EQ(cull, uint32_t(D3DCULL_CW));
    CArbGeometryBuffer::SetAlphaFunction(1, 127.9f);
    device->GetRenderState(D3DRS_ALPHAREF, &ref);
    device->GetRenderState(D3DRS_ALPHAFUNC, &func);
    EXPECT_EQ(ref, 127u);
    EXPECT_EQ(func, uint32_t(D3DCMP_GREATER));
}

}  // namespace
