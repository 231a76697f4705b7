// The glow on the headless GL screen: the chains' stages and sizes, a small
// bright square glowing around it (falling with distance, alike left and
// right) while the rest of the picture stays as drawn, and an inactive
// bloom that only clears.
#include "CoreGame/CoreGameTestUtil.h"
#include "PXLib/PXBitmap/BitmapTestSupport.h"

#include "CoreGame/Code/CGNamedIds.h"
#include "Shared/Components/SHBloom.h"

#include "PX2D.h"
#include "PXBitmap.h"
#include "PXPostProcess.h"
#include "PXScreen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

constexpr int kBloomW = 640;
constexpr int kBloomH = 480;
constexpr uint32_t kBloomGrey = 0xFF404040u;

using SHBloomGL = bitmap_test::tHeadlessScreenTest<cgtest::FrameworkTest>;

int Level(uint32_t pixel, int shift)
{
    return int((pixel >> shift) & 0xFF);
}

uint32_t At(const std::vector<uint32_t>& pixels, int x, int y)
{
    return pixels[size_t(y) * kBloomW + size_t(x)];
}

// One frame: a grey scene with, when asked, a white 8 x 8 square at the
// centre, through the four steps.
std::vector<uint32_t> BloomFrame(tSHBloom* bloom, bool spot)
{
    PX2D_Clear(0xFF000000u, 15);
    bloom->BeginScene();
    PX2D_Clear(kBloomGrey, 1);
    if (spot) {
        const tPX2DVertex square[4] = {{316, 236, 0xFFFFFFFFu}, {324, 236, 0xFFFFFFFFu}, {316, 244, 0xFFFFFFFFu},
                                       {324, 244, 0xFFFFFFFFu}};
        PX2D_DrawPolygon(square, 4, 1);
    }
    PX2D_Flush();
    bloom->EndScene();
    bloom->Process();
    bloom->Composite();
    PX2D_Flush();
    return bitmap_test::BackBuffer(kBloomW, kBloomH);
}

TEST_F(SHBloomGL, ABrightSpotGlowsAroundItAndTheRestStaysAsDrawn)
{
    auto* sky = new tCGEntity(SKY_ENTITY);
    auto* bloom = new tSHBloom(sky);
    sky->AddComponent(bloom);
    ASSERT_EQ(tSHBloom::Find(), bloom);

    // Stages 1-3 at half size, stage 4 onto the screen; the luminance 16 x 16.
    tPXPostProcess* chain = bloom->GetBloomChain();
    ASSERT_EQ(chain->GetPassCount(), 4);
    for (uint32_t i = 0; i < 3; ++i) {
        ASSERT_NE(chain->GetPass(i)->target, nullptr) << i;
        EXPECT_EQ(chain->GetPass(i)->target->GetImageWidth(), kBloomW / 2);
        EXPECT_EQ(chain->GetPass(i)->target->GetImageHeight(), kBloomH / 2);
    }
    EXPECT_EQ(chain->GetPass(3)->target, nullptr);
    ASSERT_NE(bloom->GetLuminanceChain()->GetPass(0)->target, nullptr);
    EXPECT_EQ(bloom->GetLuminanceChain()->GetPass(0)->target->GetImageWidth(), 16);

    const std::vector<uint32_t> plain = BloomFrame(bloom, false);
    const std::vector<uint32_t> lit = BloomFrame(bloom, true);
    ASSERT_EQ(lit.size(), size_t(kBloomW) * kBloomH);
    // Nothing bright: the picture is the scene.
    EXPECT_NEAR(Level(At(plain, 100, 100), 8), 0x40, 2);
    EXPECT_NEAR(Level(At(plain, 320, 240), 8), 0x40, 2);
    // The square itself, and its glow beside it falling with distance.
    EXPECT_GE(Level(At(lit, 320, 240), 8), 0xF0);
    int previous = 256;
    for (int d : {2, 4, 6}) {
        SCOPED_TRACE(d);
        const int right = Level(At(lit, 324 + d, 240), 8), left = Level(At(lit, 315 - d, 240), 8);
        EXPECT_GT(right, 0x40 + 2) << "glows";
        EXPECT_LT(right, previous) << "falls with distance";
        EXPECT_NEAR(left, right, 2) << "alike left and right";
        previous = right;
    }
    // Away from it the picture is as drawn.
    int worst = 0;
    for (int y = 0; y < kBloomH; y += 7)
        for (int x = 0; x < kBloomW; x += 7) {
            if (std::abs(x - 320) < 40 && std::abs(y - 240) < 40)
                continue;
            for (int shift : {0, 8, 16})
                worst = std::max(worst, std::abs(Level(At(lit, x, y), shift) - 0x40));
        }
    EXPECT_LE(worst, 2);

    // Inactive, only the clear remains: the screen's own clear colour, no
    // capture and no glow.
    bloom->SetActive(false);
    PXScreen_SetClearColour(0xFF102030u);
    PX2D_Clear(0xFF000000u, 15);
    bloom->BeginScene();
    EXPECT_EQ(PXScreen_GetClearFlags(), 0u);
    bloom->EndScene();
    bloom->Process();
    bloom->Composite();
    PX2D_Flush();
    const std::vector<uint32_t> cleared = bitmap_test::BackBuffer(kBloomW, kBloomH);
    EXPECT_NEAR(Level(At(cleared, 320, 240), 0), 0x30, 1);
    EXPECT_NEAR(Level(At(cleared, 320, 240), 16), 0x10, 1);
    sky->Kill();
}

}  // namespace
