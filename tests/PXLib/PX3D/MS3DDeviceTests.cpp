// The device layer on the recording device: primitive counts derived from
// vertex and index counts, buffer and texture records (the texture-memory
// total follows every creation, failure and release), dynamic buffers
// written through their shadow copy, and forwarded target requests.
#include "MS3DDevice.h"
#include "PXScreen.h"
#include "PXLib/PXScreen/HeadlessGLScreen.h"
#include "Platform/D3D9/D3D9Egl.h"
#include "Platform/D3D9/D3D9GL.h"
#include "Platform/D3D9/D3D9Recording.h"
#include "Platform/D3D9/D3D9System.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace plat::d3d;

// Runs the screen on a recording system so that tests can compare the device calls in the log.
// Each test calls Open itself, which lets one of them look at the layer before a device exists.
class TextureRecords : public ::testing::Test {
protected:
    void Open(Script script)
    {
        System* system = CreateRecordingSystem(std::move(script), &log);
        PXScreen_SetHeadlessSystem(system);
        // Drops the test's own reference. The screen creates its device from this system
        // afterwards, so it has to hold a reference of its own by now.
        system->Release();
        PXScreen_SetBackEnd(PXSCREEN_NULL);
        ASSERT_TRUE(PXScreen_Create(0));
        ASSERT_NE(MS3DDevice_Get(), nullptr);
        // Creating the screen makes device calls too; clearing here leaves the log to what the
        // test does.
        log.Clear();
    }
    static tMS3DDevice* Layer() { return MS3DDevice_Get(); }
    void TearDown() override
    {
        // The screen goes first, while the system and the log it writes to still exist. The two
        // setters then undo process-wide choices, so that later tests do not inherit the recording
        // system or the null back end.
        PXScreen_Destroy();
        PXScreen_SetHeadlessSystem(nullptr);
        PXScreen_SetBackEnd(PXSCREEN_AUTO);
    }
    CallLog log;
};

TEST(MS3DTextureSize, TopLevelThenQuarters)
{
    // Each level is a plain quarter of the one before, also for block-compressed formats: the DXT1
    // chain ends with 8 bytes for 4 x 4 and 2 bytes for 2 x 2, with no rounding up to a whole
    // block. A level count of 0 asks for the full chain.
    struct Case {
        uint32_t w, h, levels;
        Format format;
        uint32_t bytes;
    } cases[] = {
        {256, 256, 1, D3DFMT_A8R8G8B8, 262144},
        {256, 128, 2, D3DFMT_R5G6B5, 65536 + 16384},
        {1024, 1024, 10, D3DFMT_DXT1, 524288 + 131072 + 32768 + 8192 + 2048 + 512 + 128 + 32 + 8 + 2},
        {4, 4, 0, D3DFMT_A8R8G8B8, 64 + 16 + 4},  // full chain: 4, 2, 1
        {512, 512, 1, D3DFMT_DXT5, 262144},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MS3D_EstimateTextureSize(c.w, c.h, c.levels, c.format), c.bytes) << c.w << "x" << c.h;
}

TEST_F(TextureRecords, TotalFollowsCreationAndRelease)
{
    Open(Script());
    // The screen may already have textures counted, so the totals are compared with this starting
    // value and not with zero.
    const int64_t before = MS3D_GetTextureMemory();
    tMS3DTexture plain, cube;
    ASSERT_EQ(Layer()->CreateTexture(256, 256, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &plain), D3D_OK);
    ASSERT_NE(plain.texture, nullptr);
    EXPECT_EQ(plain.size, 262144u);
    ASSERT_EQ(Layer()->CreateCubeTexture(64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube), D3D_OK);
    // Six faces of 64 x 64 pixels at 4 bytes each: 98304.
    EXPECT_EQ(cube.size, 64u * 64u * 4u * 6u);
    EXPECT_EQ(MS3D_GetTextureMemory(), before + 262144 + 98304);
    // Releasing subtracts the size kept in the record and clears its pointer, which is how a
    // second release knows there is nothing left to subtract.
    MS3DDevice_ReleaseTexture(&plain);
    EXPECT_EQ(plain.texture, nullptr);
    EXPECT_EQ(MS3D_GetTextureMemory(), before + 98304);
    MS3DDevice_ReleaseTexture(&plain);  // twice is harmless
    MS3DDevice_ReleaseTexture(&cube);
    EXPECT_EQ(MS3D_GetTextureMemory(), before);
}

TEST_F(TextureRecords, FailedCreationCountsNothing)
{
    Open(Script());
    // The screen made its own resources; the next creation is the test's.
    static_cast<ScriptedSystem*>(PXScreen_GetSystem())->script().failResourceCreations = 1;
    const int64_t before = MS3D_GetTextureMemory();
    tMS3DTexture t;
    EXPECT_NE(Layer()->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
    EXPECT_EQ(t.texture, nullptr);
    // A size left over from the failed attempt would be subtracted by the release below and pull
    // the total under its starting value.
    EXPECT_EQ(t.size, 0u);
    EXPECT_EQ(MS3D_GetTextureMemory(), before);
    MS3DDevice_ReleaseTexture(&t);
    EXPECT_EQ(MS3D_GetTextureMemory(), before);
}

TEST_F(TextureRecords, OneDeviceObjectPerDevice)
{
    Open(Script());
    tMS3DDevice* layer = Layer();
    EXPECT_EQ(layer->GetD3DDevice(), PXScreen_GetDevice());
    EXPECT_EQ(MS3DDevice_Create(PXScreen_GetDevice()), layer) << "later calls return the same object";
    // TearDown destroys the screen once more after this, so a repeated destroy has to be accepted.
    PXScreen_Destroy();
    EXPECT_EQ(MS3DDevice_Get(), nullptr) << "the device's end forgets it";
}

TEST_F(TextureRecords, DrawsDerivePrimitiveCounts)
{
    Open(Script());
    // Leftover vertices are dropped: 7 line-list vertices make 3 lines, 10 list vertices make 3
    // triangles. Strips and fans give count - 2, and a fan of 1 gives 0 instead of wrapping below
    // zero. Line strips give 0 from both functions, and point lists give 0 from indices.
    struct Case {
        PrimitiveType type;
        uint32_t count, fromVertices, fromIndices;
    } cases[] = {
        {D3DPT_POINTLIST, 7, 7, 0},     {D3DPT_LINELIST, 7, 3, 3},     {D3DPT_LINESTRIP, 7, 0, 0},
        {D3DPT_TRIANGLELIST, 10, 3, 3}, {D3DPT_TRIANGLESTRIP, 6, 4, 4}, {D3DPT_TRIANGLEFAN, 6, 4, 4},
        {D3DPT_TRIANGLEFAN, 1, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MS3DDevice_PrimitivesFromVertices(c.type, c.count), c.fromVertices) << c.type << " " << c.count;
        EXPECT_EQ(MS3DDevice_PrimitivesFromIndices(c.type, c.count), c.fromIndices) << c.type << " " << c.count;
    }
    // The device sees the derived counts: 10 list vertices are 3 triangles,
    // a fan of 6 indices 4.
    Layer()->DrawPrimitive(D3DPT_TRIANGLELIST, 2, 10);
    // The last argument is an index count and is the one that changes on the way: 6 indices of a
    // fan arrive as 4 primitives, while the other arguments pass through as they are.
    Layer()->DrawIndexedPrimitive(D3DPT_TRIANGLEFAN, 1, 0, 6, 3, 6);
    const std::vector<std::string> draws = log.Only({"DrawPrimitive", "DrawIndexedPrimitive"});
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0], "DrawPrimitive(4, 2, 3)");
    EXPECT_EQ(draws[1], "DrawIndexedPrimitive(6, 1, 0, 6, 3, 4)");
}

// Reads one byte from the device's buffer itself, going around the record and its shadow copy. A
// failed lock returns 0xEE, a value that no test here expects, so the failure shows up as a
// mismatch.
uint8_t ReadBack(VertexBuffer* buffer, uint32_t offset)
{
    void* p = nullptr;
    if (Failed(buffer->Lock(offset, 1, &p, D3DLOCK_READONLY)) || !p)
        return 0xEE;
    const uint8_t value = *static_cast<uint8_t*>(p);
    buffer->Unlock();
    return value;
}

TEST_F(TextureRecords, DynamicVertexBufferWritesThroughItsShadowCopy)
{
    Open(Script());
    tMS3DVertexBuffer dynamic;
    ASSERT_EQ(Layer()->CreateVertexBuffer(16, 24, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &dynamic),
              D3D_OK);
    EXPECT_EQ(dynamic.count, 16u);
    EXPECT_EQ(dynamic.size, 16u * 24u);
    ASSERT_NE(dynamic.data, nullptr);
    const size_t calls = log.Size();

    void* data = nullptr;
    // Offset 48 and size 24 cover the third vertex, bytes 48 to 71. The checks after the unlock
    // therefore look at 48 and 71 for the new value and at 72 for the old zero.
    ASSERT_EQ(MS3DDevice_LockVertexBuffer(&dynamic, 48, 24, &data, D3DLOCK_NOOVERWRITE), D3D_OK);
    EXPECT_EQ(data, static_cast<uint8_t*>(dynamic.data) + 48) << "the record's own data pointer";
    std::memset(data, 0x5A, 24);
    EXPECT_EQ(ReadBack(dynamic.buffer, 48), 0) << "nothing reaches the buffer before unlock";
    EXPECT_EQ(log.Size(), calls) << "locking makes no device call";
    ASSERT_EQ(MS3DDevice_UnlockVertexBuffer(&dynamic), D3D_OK);
    EXPECT_EQ(ReadBack(dynamic.buffer, 48), 0x5A) << "unlock uploads the locked range";
    EXPECT_EQ(ReadBack(dynamic.buffer, 71), 0x5A);
    EXPECT_EQ(ReadBack(dynamic.buffer, 72), 0) << "and nothing past it";
    EXPECT_EQ(MS3DDevice_UnlockVertexBuffer(&dynamic), D3D_OK) << "a second unlock uploads nothing";

    // The buffer holds 16 * 24 = 384 bytes; this range starts at 376 and would end at 400.
    EXPECT_EQ(MS3DDevice_LockVertexBuffer(&dynamic, 16 * 24 - 8, 24, &data, 0), D3DERR_INVALIDCALL)
        << "a range past the end is refused";

    // A static buffer locks the device's buffer itself.
    tMS3DVertexBuffer plain;
    ASSERT_EQ(Layer()->CreateVertexBuffer(4, 16, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &plain), D3D_OK);
    EXPECT_EQ(plain.data, nullptr);
    // Offset 0 with size 0 locks the whole buffer, as in Direct3D 9. With no shadow copy, the
    // write goes straight into the device's memory.
    ASSERT_EQ(MS3DDevice_LockVertexBuffer(&plain, 0, 0, &data, 0), D3D_OK);
    static_cast<uint8_t*>(data)[5] = 9;
    ASSERT_EQ(MS3DDevice_UnlockVertexBuffer(&plain), D3D_OK);
    EXPECT_EQ(ReadBack(plain.buffer, 5), 9);

    MS3DDevice_ReleaseVertexBuffer(&dynamic);
    MS3DDevice_ReleaseVertexBuffer(&plain);
    // Both pointers are cleared, so the calls below find an empty record: another release does
    // nothing, and lock and unlock report failure instead of using a freed buffer.
    EXPECT_EQ(dynamic.buffer, nullptr);
    EXPECT_EQ(dynamic.data, nullptr);
    MS3DDevice_ReleaseVertexBuffer(&dynamic);  // released once only
    EXPECT_EQ(MS3DDevice_LockVertexBuffer(&dynamic, 0, 0, &data, 0), E_FAIL) << "no buffer: failure";
    EXPECT_EQ(MS3DDevice_UnlockVertexBuffer(&dynamic), E_FAIL);
}

TEST_F(TextureRecords, IndexBuffersAndFailedCreationsLeaveRecordsEmpty)
{
    Open(Script());
    // The screen made its own resources; the next creation is the test's.
    static_cast<ScriptedSystem*>(PXScreen_GetSystem())->script().failResourceCreations = 1;
    tMS3DVertexBuffer vb;
    EXPECT_EQ(Layer()->CreateVertexBuffer(8, 16, D3DUSAGE_DYNAMIC, 0, D3DPOOL_DEFAULT, &vb), D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(vb.buffer, nullptr);
    // The shadow copy must not outlive a failed creation, or the record would look like a dynamic
    // buffer with nothing behind it.
    EXPECT_EQ(vb.data, nullptr);
    tMS3DIndexBuffer ib;
    // The script asked for one failure and the vertex buffer used it up, so this creation
    // succeeds.
    ASSERT_EQ(Layer()->CreateIndexBuffer(600, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib), D3D_OK);
    EXPECT_NE(ib.buffer, nullptr);
    EXPECT_EQ(ib.size, 600u);
    MS3DDevice_ReleaseIndexBuffer(&ib);
    EXPECT_EQ(ib.buffer, nullptr);
    EXPECT_EQ(ib.size, 0u);
    MS3DDevice_ReleaseIndexBuffer(&ib);
}

TEST_F(TextureRecords, TargetsDepthAndClearsAreForwarded)
{
    Open(Script());
    Surface* depth = nullptr;
    ASSERT_EQ(Layer()->GetDepthStencilSurface(&depth), D3D_OK);
    ASSERT_NE(depth, nullptr);
    Surface* target = nullptr;
    ASSERT_EQ(PXScreen_GetDevice()->CreateRenderTarget(64, 64, D3DFMT_A8R8G8B8, 0, 0, false, &target, nullptr), D3D_OK);
    // Fetching the depth surface and making the target are device calls as well; they are removed
    // so that the indexes into calls below start at the first forwarded request.
    log.Clear();
    EXPECT_EQ(Layer()->SetRenderTarget(target), D3D_OK);
    EXPECT_EQ(Layer()->SetDepthStencilSurface(nullptr), D3D_OK);
    EXPECT_EQ(Layer()->SetDepthStencilSurface(depth), D3D_OK);
    EXPECT_EQ(Layer()->Clear(0, nullptr, 1, 0xFF102030u, 1.0f, 0), D3D_OK);
    const std::vector<std::string> calls = log.Only({"SetRenderTarget", "SetDepthStencilSurface", "Clear"});
    ASSERT_EQ(calls.size(), 4u);
    // The number after # depends on how many resources were made before, so the prefix alone is
    // compared. rfind with position 0 matches at the start of the string or not at all.
    EXPECT_EQ(calls[0].rfind("SetRenderTarget(0, #", 0), 0u) << calls[0];
    EXPECT_EQ(calls[1], "SetDepthStencilSurface(#0)");
    EXPECT_EQ(calls[3], "Clear(0, 1, 0xFF102030, 1, 0)");
    Format format = D3DFMT_R8G8B8;
    // The format is changed in place through the pointer: the 24-bit request comes back as the
    // 32-bit format without alpha.
    EXPECT_EQ(Layer()->CheckTextureRequirements(0, &format, D3DPOOL_MANAGED), D3D_OK);
    EXPECT_EQ(format, D3DFMT_X8R8G8B8);
    // Both surfaces were handed out with a reference that belongs to the test; they are given back
    // before TearDown ends the device.
    target->Release();
    depth->Release();
}

TEST_F(TextureRecords, TransformsReachTheLayersDeviceAndNothingWithoutOne)
{
    // The non-trivial entries all differ, so a transposed or shifted copy would fail the byte
    // comparison below.
    const Matrix m{{{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {5, 6, 7, 1}}};
    // Open has not run yet: without a layer there is no device, and the transform is refused with
    // an error code instead of being sent to a null pointer.
    EXPECT_EQ(MS3D_GetDevice(), nullptr);
    EXPECT_EQ(MS3D_SetTransform(D3DTS_WORLD, &m), D3DERR_INVALIDCALL);
    Open(Script());
    ASSERT_EQ(MS3D_GetDevice(), PXScreen_GetDevice());
    EXPECT_EQ(MS3D_SetTransform(D3DTS_WORLD, &m), D3D_OK);
    Matrix got{};
    ASSERT_EQ(PXScreen_GetDevice()->GetTransform(D3DTS_WORLD, &got), D3D_OK);
    EXPECT_EQ(std::memcmp(&got, &m, sizeof m), 0);
}

// Equal element arrays share one declaration; each release drops one user
// and the last one releases the declaration.
TEST_F(TextureRecords, SharedDeclarationsAreCountedByTheirElementArrays)
{
    Open(Script());
    // Zeroed arrays leave no stray values in the entries behind the end mark. The second array
    // adds a colour at offset 12, right after the three floats of the position, which makes it a
    // different declaration.
    VertexElement a[kMS3D_DeclarationElements] = {}, b[kMS3D_DeclarationElements] = {};
    a[0] = VertexElement{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0};
    a[1] = D3DDECL_END();
    std::memcpy(b, a, sizeof a);
    b[1] = VertexElement{0, 12, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0};
    b[2] = D3DDECL_END();
    const int32_t before = MS3D_GetVertexDeclarationCount();
    VertexDeclaration *a1 = nullptr, *a2 = nullptr, *b1 = nullptr;
    ASSERT_EQ(MS3D_AcquireVertexDeclaration(MS3D_GetDevice(), a, &a1), D3D_OK);
    ASSERT_EQ(MS3D_AcquireVertexDeclaration(MS3D_GetDevice(), a, &a2), D3D_OK);
    ASSERT_EQ(MS3D_AcquireVertexDeclaration(MS3D_GetDevice(), b, &b1), D3D_OK);
    ASSERT_NE(a1, nullptr);
    EXPECT_EQ(a1, a2);
    EXPECT_NE(a1, b1);
    // Three acquires but two distinct arrays, so the count rises by 2.
    EXPECT_EQ(MS3D_GetVertexDeclarationCount(), before + 2);
    a1->AddRef();  // the test's own, to see the layer's go

    EXPECT_TRUE(MS3D_ReleaseVertexDeclaration(a));
    EXPECT_EQ(MS3D_GetVertexDeclarationCount(), before + 2) << "one user of a is left";
    EXPECT_TRUE(MS3D_ReleaseVertexDeclaration(a));
    EXPECT_EQ(MS3D_GetVertexDeclarationCount(), before + 1);
    // Without the extra AddRef the pointer could not be used here any more. A result of 0 shows
    // that the test held the last reference, so the layer had dropped its own.
    EXPECT_EQ(a1->Release(), 0u) << "the last release let go of the declaration";
    EXPECT_FALSE(MS3D_ReleaseVertexDeclaration(a)) << "no record has these elements any more";
    EXPECT_EQ(MS3D_GetVertexDeclarationCount(), before + 1);

    // A made declaration comes back while a user holds it.
    ASSERT_EQ(MS3D_AcquireVertexDeclaration(MS3D_GetDevice(), b, &a2), D3D_OK);
    EXPECT_EQ(a2, b1);
    EXPECT_TRUE(MS3D_ReleaseVertexDeclaration(b));
    EXPECT_TRUE(MS3D_ReleaseVertexDeclaration(b));
    EXPECT_EQ(MS3D_GetVertexDeclarationCount(), before);
}

TEST(MS3DDistances, NearAndFar)
{
    EXPECT_EQ(MS3D_GetNearDistance(), 32.0f);
    // The far plane in the culling tests stands at 131073, one unit beyond this distance.
    EXPECT_EQ(MS3D_GetFarDistance(), 131072.0f);
}

// On the headless GL device: what a dynamic record's unlock uploads is what
// the draw reads, range by range.
TEST(GLDeviceLayer, DynamicBufferRangesReachTheDraw)
{
    std::string error;
    tHeadlessGLScreen screen;
    // A machine without a usable OpenGL context skips the test instead of failing it.
    if (!screen.Open(&error))
        GTEST_SKIP() << "no headless OpenGL 4.5 context: " << error;
    ASSERT_TRUE(screen.made);
    tMS3DDevice* layer = MS3DDevice_Get();
    ASSERT_NE(layer, nullptr);
    Device* d = PXScreen_GetDevice();

    // The member order must match the vertex format set below: four floats for the transformed
    // position, then the packed colour, 20 bytes in all. Positions are in target pixels and pass
    // through no matrices.
    struct Vertex {
        float x, y, z, rhw;
        uint32_t colour;
    };
    // Writes four corners in strip order, upper left, upper right, lower left, lower right, over
    // the full 32-pixel height of the target.
    auto quad = [](Vertex* v, float x0, float x1, uint32_t colour) {
        const float xs[4] = {x0, x1, x0, x1}, ys[4] = {0, 0, 32, 32};
        for (int i = 0; i < 4; ++i)
            v[i] = Vertex{xs[i], ys[i], 0.5f, 1.0f, colour};
    };
    tMS3DVertexBuffer vb;
    ASSERT_EQ(layer->CreateVertexBuffer(8, sizeof(Vertex), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                        D3DFVF_XYZRHW | D3DFVF_DIFFUSE, D3DPOOL_DEFAULT, &vb),
              D3D_OK);
    Surface* target = nullptr;
    // The true asks for a lockable target, which the read-back at the end needs.
    ASSERT_EQ(d->CreateRenderTarget(32, 32, D3DFMT_A8R8G8B8, 0, 0, true, &target, nullptr), D3D_OK);
    Surface* back = nullptr;
    d->GetRenderTarget(0, &back);
    ASSERT_EQ(layer->SetRenderTarget(target), D3D_OK);
    ASSERT_EQ(layer->Clear(0, nullptr, 1, 0xFF000000u, 1.0f, 0), D3D_OK);
    // Depth, culling and lighting are switched off and stage 0 passes the vertex colour through,
    // so a pixel depends on the uploaded vertices alone.
    d->SetRenderState(D3DRS_ZENABLE, 0);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_LIGHTING, 0);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    d->SetStreamSource(0, vb.buffer, 0, sizeof(Vertex));
    d->BeginScene();
    void* data = nullptr;
    ASSERT_EQ(MS3DDevice_LockVertexBuffer(&vb, 0, 4 * sizeof(Vertex), &data, D3DLOCK_DISCARD), D3D_OK);
    quad(static_cast<Vertex*>(data), 0, 16, 0xFF00FF00u);
    ASSERT_EQ(MS3DDevice_UnlockVertexBuffer(&vb), D3D_OK);
    EXPECT_EQ(layer->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 4), D3D_OK);
    // Locks vertices 4 to 7, bytes 80 to 159. The flag promises not to touch the range the first
    // draw uses, so the green quad must survive this second upload.
    ASSERT_EQ(MS3DDevice_LockVertexBuffer(&vb, 4 * sizeof(Vertex), 4 * sizeof(Vertex), &data, D3DLOCK_NOOVERWRITE),
              D3D_OK);
    quad(static_cast<Vertex*>(data), 16, 32, 0xFF0000FFu);
    ASSERT_EQ(MS3DDevice_UnlockVertexBuffer(&vb), D3D_OK);
    // Starts at vertex 4; if the upload had landed at the wrong offset, the right half would not
    // turn blue.
    EXPECT_EQ(layer->DrawPrimitive(D3DPT_TRIANGLESTRIP, 4, 4), D3D_OK);
    d->EndScene();

    LockedRect locked{};
    ASSERT_EQ(target->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // Pitch is in bytes and is divided by 4 to count pixels: with a pitch of 128, (4, 16) is
    // element 516. The mask drops alpha.
    auto pixel = [&](int x, int y) {
        return static_cast<const uint32_t*>(locked.pBits)[size_t(y) * size_t(locked.Pitch) / 4 + size_t(x)] & 0xFFFFFFu;
    };
    EXPECT_EQ(pixel(4, 16), 0x00FF00u);
    EXPECT_EQ(pixel(12, 3), 0x00FF00u);
    EXPECT_EQ(pixel(20, 16), 0x0000FFu);
    EXPECT_EQ(pixel(30, 30), 0x0000FFu);
    target->UnlockRect();

    // The target and the vertex buffer are taken off the device before the test releases them.
    layer->SetRenderTarget(back);
    d->SetStreamSource(0, nullptr, 0, 0);
    if (back)
        back->Release();
    target->Release();
    MS3DDevice_ReleaseVertexBuffer(&vb);
}

}  // namespace
