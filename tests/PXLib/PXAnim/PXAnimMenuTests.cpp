// Animation play phase and menu measurement conversions.

#include "MenuLib/MLMeasure.h"
#include "PXAnimPhase.h"

#include <gtest/gtest.h>

namespace {

TEST(PXAnimPhase, WrapsAndClamps)
{
    struct {
        float phase, step;
        uint8_t loop;
        float want;
        uint8_t wrapped, ended;
    } cases[] = {
        {0.9f, 0.3f, 1, 0.2f, 1, 0},  {0.5f, 0.5f, 1, 1.0f, 0, 0}, {1.0f, 1.0f, 1, 0.0f, 1, 0},
        {0.1f, -0.3f, 1, 0.8f, 1, 0}, {0.0f, -1.25f, 1, 0.75f, 1, 0}, {0.5f, 1.0f, 0, 1.0f, 0, 1},
        {0.5f, -1.0f, 0, 0.0f, 0, 0}, {0.5f, 1.0f, 2, 1.0f, 0, 1},
    };
    for (const auto& c : cases) {
        tPXAnimPlayState s;
        s.phase = c.phase;
        s.step = c.step;
        s.length = 1.0f;
        s.wrapped = 1;
        s.StepPhase(c.loop);
        EXPECT_FLOAT_EQ(s.phase, c.want) << c.phase << " " << c.step;
        EXPECT_EQ(s.wrapped, c.wrapped);
        EXPECT_EQ(s.ended, c.ended);
        EXPECT_EQ(s.previousPhase, c.phase);
    }
    tPXAnimSkel skel;
    EXPECT_EQ(skel.boneCount, 0);
    EXPECT_EQ(skel.bones, nullptr);
}

// The skeleton owns its bone and root arrays (the leak checker of the asan
// build sees a leak here otherwise).
TEST(PXAnimSkel, FreesTheArraysItOwns)
{
    auto* skel = new tPXAnimSkel;
    EXPECT_EQ(skel->rootCount, 0);
    EXPECT_EQ(skel->roots, nullptr);
    skel->boneCount = 3;
    skel->bones = new tPXAnimBone[3]();
    skel->rootCount = 1;
    skel->roots = new uint16_t[1]{0};
    delete skel;
}

TEST(MenuMeasure, Conversions)
{
    struct {
        float sx, length;
        int32_t want;
    } cases[] = {
        {1.0f, 12.7f, 12}, {1.0f, 1.5f, 1}, {1.0f, 1.0f, 1}, {1.0f, 0.99f, 0}, {1.0f, -2.5f, -2},
        {0.5f, 1.5f, 1},   {0.5f, 2.0f, 1}, {0.5f, 3.0f, 1}, {0.5f, 5.0f, 2},  {0.5f, 0.5f, 0},
        {2.0f, 1.25f, 2},  {2.0f, 0.5f, 0},
    };
    for (const auto& c : cases) {
        MenuLib_SetScaleFactors(c.sx, c.sx);
        EXPECT_EQ(MenuLib_ScaleWidth(c.length), c.want) << c.sx << " " << c.length;
        EXPECT_EQ(MenuLib_ScaleHeight(c.length), c.want);
    }
    MenuLib_SetScaleFactors(1.0f, 1.0f);
    EXPECT_EQ(MenuLib_ScaleBitmapSize(false, 100, 1.0f), 0);
    EXPECT_EQ(MenuLib_ScaleBitmapSize(true, 37, 1.0f), 37);
}

}  // namespace
