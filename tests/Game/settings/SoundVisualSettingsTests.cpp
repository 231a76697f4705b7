// The sound settings record and the display modes of the visuals screen:
// the listed sizes, stepping through what the adapter offers, the mode
// chosen for a size, and what a screen's shape sets for the menus.

#include "Game/Entities/TWSettingsEntity.h"
#include "Game/Input/TWCursor.h"
#include "Game/SaveGame/SavedGame.h"
#include "Game/settings/TWSoundSettingsComponent.h"
#include "Game/settings/TWVisualSettings.h"

#include "MenuLib/MLMenu.h"
#include "PXCamera.h"

#include <gtest/gtest.h>

#include <cstring>

// New records hold 7, 7, 7, 1; a reset (and the audio screen's reset) 8, 7,
// 10, 7; the save's chunk 1 is these four bytes of the settings entity's
// record, not a copy.
TEST(SoundSettingsTest, DefaultsResetsAndTheSavedChunkIsTheComponentsRecord)
{
    const tTWSoundSettings fresh;
    EXPECT_EQ(std::memcmp(fresh.levels, "\x07\x07\x07\x01", 4), 0);
    tTWSoundSettings reset;
    reset.ResetDefaults();
    EXPECT_EQ(std::memcmp(reset.levels, "\x08\x07\x0a\x07", 4), 0);
    tTWSoundSettings menu;
    menu.SetMenuDefaults();
    EXPECT_EQ(std::memcmp(menu.levels, reset.levels, 4), 0);
    EXPECT_EQ(reset.Packed(), 8u | 7u << 8 | 10u << 16 | 7u << 24);

    tVelstraSaveSystem* saves = tVelstraSaveSystem::Get();
    const tVelstraSaveSystem::tSaveChunk* chunk = saves->FindChunk(1);
    ASSERT_NE(chunk, nullptr);
    EXPECT_STREQ(chunk->name, "ProfileShared");
    EXPECT_EQ(chunk->size, 4u);
    EXPECT_EQ(chunk->version, 1u);
    tTWSoundSettings& record = tTWSettingsEntity::GetSoundSettings();
    EXPECT_EQ(chunk->object, static_cast<void*>(record.levels));
    EXPECT_EQ(&saves->GetSoundSettings(), &record);
    const tTWSoundSettings kept = record;
    record.levels[0] = 3;
    chunk->reset(chunk->user);
    EXPECT_EQ(std::memcmp(record.levels, reset.levels, 4), 0);
    record = kept;
}

// The nine listed sizes by index and back; 9 for any other size.
TEST(VisualSettingsTest, ListedSizesAndTheirIndexes)
{
    EXPECT_EQ(TWVisual_GetModeIndex(800, 480), 9);
    EXPECT_EQ(TWVisual_GetModeIndex(800, 600), 1);
    EXPECT_EQ(TWVisual_GetModeIndex(1920, 1200), 8);
    for (int32_t i = 0; i < kTWVisualModeCount; ++i) {
        int32_t w = 0, h = 0;
        ASSERT_TRUE(TWVisual_GetModeSize(i, &w, &h));
        EXPECT_EQ(TWVisual_GetModeIndex(w, h), i);
    }
    int32_t w = -1, h = -1;
    EXPECT_FALSE(TWVisual_GetModeSize(9, &w, &h));
    EXPECT_FALSE(TWVisual_GetModeSize(-1, &w, &h));
    EXPECT_EQ(w, -1);
    // Stepping up from the last listed size finds nothing and keeps it.
    int32_t index = 8;
    EXPECT_FALSE(TWVisual_StepMode(&index, true));
    EXPECT_EQ(index, 8);
    index = 0;
    EXPECT_FALSE(TWVisual_StepMode(&index, false));
    EXPECT_EQ(index, 0);
}

// The mode for a size: the adapter's with the most anti-aliasing the device
// takes; a size it lacks only while windowed, from "defaultmode" resized.
TEST(VisualSettingsTest, TheModeForASizeComesFromTheAdapterOrWindowedFromTheDefault)
{
    const tPXDisplayMode adapter[] = {
        {800, 600, 60, 0, 32, 32, 32},   {800, 600, 60, 4, 32, 32, 32},  {800, 600, 75, 2, 32, 32, 32},
        {800, 600, 60, 2, 32, 32, 32},   {1024, 768, 60, 0, 32, 32, 32},
    };
    const tPXDisplayMode fallback{640, 480, 50, 1, 24, 16, 8};
    const struct {
        const char* what;
        int32_t limit, width, height;
        bool windowed, found;
        tPXDisplayMode expected;
    } kCases[] = {
        {"the most anti-aliasing under the limit, first on ties", 2, 800, 600, false, true, adapter[2]},
        {"a limit above every mode", 8, 800, 600, false, true, adapter[1]},
        {"no anti-aliasing allowed", 0, 1024, 768, true, true, adapter[4]},
        {"unlisted and windowed: the default's values", 2, 1280, 720, true, true, {1280, 720, 50, 1, 24, 16, 8}},
        {"unlisted in full screen", 2, 1280, 720, false, false, {}},
        {"listed only above the limit, full screen", -1, 800, 600, false, false, {}},
    };
    for (const auto& c : kCases) {
        tPXDisplayMode out{};
        EXPECT_EQ(TWVisual_ChooseMode(adapter, 5, c.limit, c.width, c.height, c.windowed, fallback, &out), c.found)
            << c.what;
        if (c.found) {
            EXPECT_EQ(std::memcmp(&out, &c.expected, sizeof out), 0) << c.what;
        }
    }
}

// A wide screen keeps the menu view at 0.6457718 x 1.1 and a 1280 x 720
// layout, which the menus then lay their screens out on; a 4:3 one widens it
// to about 0.8392571 x 1.1 with 1280 x 960; the cursors keep inside the
// screen.
TEST(VisualSettingsTest, TheScreensShapeSetsTheLayoutTheMenuViewAndTheCursorBounds)
{
    EXPECT_FLOAT_EQ(TWVisual_MenuFov(16.0f / 9.0f), 0.6457718f);
    EXPECT_NEAR(TWVisual_MenuFov(4.0f / 3.0f), 0.8392571f, 1e-6f);
    EXPECT_NEAR(TWVisual_MenuFov(1.6f), 0.8392571f, 1e-6f);

    pxcamera* menu = tMLMenuManager::Get()->GetCamera();
    ASSERT_NE(menu, nullptr);
    tTWCursor* cursor = TWCursor_GetInstance(0);
    ASSERT_NE(cursor, nullptr);
    const struct {
        int32_t width, height, layoutHeight;
        float fov;
    } kCases[] = {{1280, 720, 720, 0.6457718f}, {1024, 768, 960, 0.8392571f}};
    int32_t before[4];
    MenuLib_GetLayout(before);
    for (const auto& c : kCases) {
        TWVisual_FitToScreen(c.width, c.height);
        int32_t lw = 0, lh = 0;
        TWVisual_GetLayoutSize(&lw, &lh);
        EXPECT_EQ(lw, 1280);
        EXPECT_EQ(lh, c.layoutHeight);
        int32_t menus[4];
        MenuLib_GetLayout(menus);
        EXPECT_EQ(menus[2] - menus[0], 1280);
        EXPECT_EQ(menus[3] - menus[1], c.layoutHeight);
        EXPECT_NEAR(menu->GetFov(), c.fov * 1.1f, 1e-5f);
        EXPECT_FLOAT_EQ(menu->aspect, float(c.width) / float(c.height));
        // Pushed past every corner, the cursor stops at the screen's edge.
        for (const float x : {-5000.0f, 5000.0f}) {
            cursor->SetPosition(x, x);
            float px = 0, py = 0;
            cursor->GetPosition(&px, &py);
            EXPECT_FLOAT_EQ(px, x < 0 ? 320.0f - c.width / 2.0f : 320.0f + c.width / 2.0f);
            EXPECT_FLOAT_EQ(py, x < 0 ? 240.0f - c.height / 2.0f : 240.0f + c.height / 2.0f);
        }
    }
    TWVisual_FitToScreen(640, 480);
    MenuLib_SetLayout(before[2] - before[0], before[3] - before[1], 1.0f, 1.0f);
}
