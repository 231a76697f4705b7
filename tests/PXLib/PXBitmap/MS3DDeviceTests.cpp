// Texture records on the recording device: the estimated sizes and the
// texture-memory total follow every creation, failure and release.
#include "MS3DDevice.h"
#include "PXScreen.h"
#include "Platform/D3D9/D3D9Recording.h"
#include "Platform/D3D9/D3D9System.h"

#include <gtest/gtest.h>

namespace {

using namespace plat::d3d;

class TextureRecords : public ::testing::Test {
protected:
    void Open(Script script)
    {
        System* system = CreateRecordingSystem(std::move(script), &log);
        PXScreen_SetHeadlessSystem(system);
        // The test drops its own reference before the screen is created, so the screen layer has
        // to hold the system itself until TearDown takes it away with a null.
        system->Release();
        PXScreen_SetBackEnd(PXSCREEN_NULL);
        ASSERT_TRUE(PXScreen_Create(0));
    }
    void TearDown() override
    {
        PXScreen_Destroy();
        PXScreen_SetHeadlessSystem(nullptr);
        PXScreen_SetBackEnd(PXSCREEN_AUTO);
    }
    CallLog log;
};

TEST(MS3DTextureSize, TopLevelThenQuarters)
{
    // The first level follows from the format and each further one adds a quarter of the last: 256
    // x 128 at two bytes is 65536, then 16384. DXT1 takes half a byte per texel and is not rounded
    // up to whole blocks, so its tenth level, 2 x 2, adds 2 bytes.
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
    // The total may already be above zero once the screen exists, so the checks compare against
    // this starting figure.
    const int64_t before = MS3D_GetTextureMemory();
    tMS3DTexture plain, cube;
    ASSERT_EQ(MS3D_CreateTexture(256, 256, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &plain), D3D_OK);
    ASSERT_NE(plain.texture, nullptr);
    EXPECT_EQ(plain.size, 262144u);
    ASSERT_EQ(MS3D_CreateCubeTexture(64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube), D3D_OK);
    // Six faces of 64 x 64 texels at four bytes each make 98304, the figure used in the totals
    // below.
    EXPECT_EQ(cube.size, 64u * 64u * 4u * 6u);
    EXPECT_EQ(MS3D_GetTextureMemory(), before + 262144 + 98304);
    MS3D_ReleaseTexture(&plain);
    EXPECT_EQ(plain.texture, nullptr);
    EXPECT_EQ(MS3D_GetTextureMemory(), before + 98304);
    MS3D_ReleaseTexture(&plain);  // twice is harmless
    MS3D_ReleaseTexture(&cube);
    EXPECT_EQ(MS3D_GetTextureMemory(), before);
}

TEST_F(TextureRecords, FailedCreationCountsNothing)
{
    Script script;
    script.failResourceCreations = 1;
    // The script is moved into the system, so the failure has to be set before Open.
    Open(std::move(script));
    const int64_t before = MS3D_GetTextureMemory();
    tMS3DTexture t;
    EXPECT_NE(MS3D_CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
    EXPECT_EQ(t.texture, nullptr);
    EXPECT_EQ(t.size, 0u);
    EXPECT_EQ(MS3D_GetTextureMemory(), before);
    // Releasing a record whose creation failed must subtract nothing, or the total would fall
    // below its starting figure.
    MS3D_ReleaseTexture(&t);
    EXPECT_EQ(MS3D_GetTextureMemory(), before);
}

}  // namespace
