// The post-processing chain on the headless GL screen: the shared target
// pool (sizes, names, exhaustion, reuse), what each pass reads, and passes
// drawn into their targets and onto the screen.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "PXLib/PXBitmap/BitmapTestSupport.h"

#include "PCBitmap.h"
#include "PXAsset.h"
#include "PX2D.h"
#include "PXBitmap.h"
#include "PXMaterial.h"
#include "PXPostProcess.h"
#include "PXScreen.h"

namespace {

using PostProcess = bitmap_test::tHeadlessScreenTest<>;

// The asset's group and name as the pool stores them, folded to lower case
// with forward slashes.
std::string PostProcessPath(tPXAsset* asset)
{
    char buffer[256] = {};
    asset->GetPath(buffer, sizeof buffer, nullptr);
    std::string path = buffer;
    for (char& c : path)
        c = c == '\\' ? '/' : char(std::tolower(static_cast<unsigned char>(c)));
    return path;
}

tPXBitmap* PostProcessTexture(const tPXPostProcess::tPass* pass, int stage)
{
    tPXMaterial::tEffect* effect = pass && pass->material ? pass->material->GetEffect(0) : nullptr;
    return effect ? effect->GetTexture(stage) : nullptr;
}

TEST_F(PostProcess, PoolTargetsAreWholeSixteensNamedBySlotAndRunOutAtSixteen)
{
    struct tSize {
        int32_t w, h, expectW, expectH;
    };
    const tSize sizes[] = {{100, 75, 96, 64}, {640, 360, 640, 352}, {16, 16, 16, 16}, {5, 3, 16, 16}};
    for (const tSize& s : sizes) {
        tPXBitmap* target = tPXPostProcess::AcquireTarget(s.w, s.h, false);
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(target->GetImageWidth(), s.expectW) << s.w;
        EXPECT_EQ(target->GetImageHeight(), s.expectH) << s.h;
        EXPECT_EQ(PostProcessPath(target), "//postprocess/postprocessrendertarget0");
        tPXPostProcess::ReleaseTarget(target);
        EXPECT_EQ(tPXPostProcess::PoolSlot(0), nullptr);
    }

    // A chain of 16 passes holds its own source and 15 targets; the 16th and
    // 17th passes find none and are skipped by Render.
    tPXPostProcess* chain = tPXPostProcess::Create(64, 64, 17, nullptr);
    ASSERT_NE(chain->GetSource(), nullptr);
    for (int i = 0; i < 17; ++i)
        chain->AddPass("//Orvane/Textured", 32, 32, i == 16 ? uint32_t(PXPOSTPROCESS_TOSCREEN) : 0u, nullptr, nullptr);
    EXPECT_EQ(chain->GetPassCount(), 17);
    EXPECT_NE(chain->GetPass(14)->target, nullptr);
    EXPECT_EQ(chain->GetPass(15)->target, nullptr);
    EXPECT_EQ(chain->GetPass(16)->target, nullptr);
    EXPECT_EQ(PostProcessPath(chain->GetPass(14)->target), "//postprocess/postprocessrendertarget15");
    // A full chain ignores further passes.
    chain->AddPass("//Orvane/Textured", 32, 32, 0, nullptr, nullptr);
    EXPECT_EQ(chain->GetPassCount(), 17);
    chain->Render();
    // The last pass would read the 16th pass's missing target: the screen
    // keeps what it shows.
    PX2D_Clear(0xFF123456u, 15);
    chain->DrawToScreen();
    PX2D_Flush();
    const std::vector<uint32_t> screen = bitmap_test::BackBuffer(640, 480);
    ASSERT_EQ(screen.size(), size_t(640 * 480));
    EXPECT_EQ(screen[240 * 640 + 320] | 0xFF000000u, 0xFF123456u);
    chain->Destroy();
    for (int i = 0; i < kPXPostProcess_PoolSize; ++i)
        EXPECT_EQ(tPXPostProcess::PoolSlot(i), nullptr) << i;
}

TEST_F(PostProcess, PassesReadThePreviousTargetAndTheirOwnWithFeedback)
{
    // The scene is no pool target; the extra image is.
    tPCBitmap* scene = MSBitmap_Create("PostProcessTestScene", 64, 64, PXBITMAP_RENDERBUFFER, 2, nullptr, 0, 0);
    ASSERT_NE(scene, nullptr);
    tPXBitmap* extra = tPXPostProcess::AcquireTarget(32, 32, false);
    tPXPostProcess* chain = tPXPostProcess::Create(64, 64, 3, scene);
    EXPECT_EQ(chain->GetSource(), scene);
    chain->AddPass("//Orvane/Textured", 32, 32, 0, nullptr, nullptr);
    chain->AddPass("//Orvane/Textured", 16, 16, PXPOSTPROCESS_FEEDBACK | PXPOSTPROCESS_NOCLEAR | PXPOSTPROCESS_FLOAT,
                   extra, nullptr);
    chain->AddPass("//Orvane/Textured", 0, 0, PXPOSTPROCESS_TOSCREEN, extra, scene);
    const tPXPostProcess::tPass* first = chain->GetPass(0);
    const tPXPostProcess::tPass* second = chain->GetPass(1);
    const tPXPostProcess::tPass* last = chain->GetPass(2);
    ASSERT_TRUE(first && second && last);
    EXPECT_EQ(PostProcessTexture(first, 0), scene);
    EXPECT_EQ(PostProcessTexture(first, 1), nullptr);
    EXPECT_EQ(PostProcessTexture(second, 0), first->target);
    EXPECT_EQ(PostProcessTexture(second, 1), second->target);
    EXPECT_EQ(last->target, nullptr);
    EXPECT_EQ(PostProcessTexture(last, 0), second->target);
    EXPECT_EQ(PostProcessTexture(last, 1), extra);
    EXPECT_EQ(PostProcessTexture(last, 2), scene);
    ASSERT_NE(second->target, nullptr);
    EXPECT_EQ(static_cast<tPCBitmap*>(second->target)->m_format, plat::d3d::D3DFMT_R32F);
    const std::string firstMaterial = PostProcessPath(first->material);
    chain->Destroy();
    // The chain's own targets went back; the scene is left alone.
    EXPECT_EQ(tPXPostProcess::PoolSlot(0), extra);
    EXPECT_EQ(tPXPostProcess::PoolSlot(1), nullptr);
    tPXPostProcess::ReleaseTarget(extra);
    tPXAsset* kept = PXAssetPool_GetAsset("PostProcessTestScene", kPXBitmap_Code, false);
    EXPECT_EQ(kept, scene);
    if (kept)
        kept->DropRef();
    scene->Release();

    // Slots start again at 0; material numbers go on.
    tPXPostProcess* again = tPXPostProcess::Create(64, 64, 1, nullptr);
    again->AddPass("//Orvane/Textured", 32, 32, 0, nullptr, nullptr);
    EXPECT_EQ(PostProcessPath(again->GetSource()), "//postprocess/postprocessrendertarget0");
    EXPECT_NE(PostProcessPath(again->GetPass(0)->material), firstMaterial);
    again->Destroy();
}

}  // namespace
