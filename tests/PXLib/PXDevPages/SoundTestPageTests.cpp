// The sound test page of the developer menu over the loopback sound device:
// it lists the loaded banks' effects by name, and choosing one plays it.
#include "PXLib/PXDevPages/DebugPageScreen.h"
#include "PXLib/PXSnd/SoundTestSupport.h"

#include "PXAssetDebug.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace debug_page_test;

namespace {

class SoundTestPage : public soundtest::SoundTest {
protected:
    void SetUp() override
    {
        soundtest::SoundTest::SetUp();
        std::string error;
        if (!screen.Open(&error))
            GTEST_SKIP() << "no headless OpenGL 4.5 context: " << error;
        PXAssetDebug_Init();
        PXAssetDebugList_SetViewInput(tPageDriver::Drive, &driver);
    }
    void TearDown() override
    {
        PXAssetDebugList_SetViewInput(nullptr, nullptr);
        PXAssetDebug_Shutdown();
        soundtest::SoundTest::TearDown();
    }
    tDebugPageScreen screen;
    tPageDriver driver;
};

TEST_F(SoundTestPage, ListsTheLoadedEffectsByNameAndChoosingOnePlaysIt)
{
    tPXSnd_Block* bank = m_sound->LoadBank("Test/TONES");
    ASSERT_NE(bank, nullptr);
    driver.choices = {6, 0};  // "Sound Test" on the root page, then its first effect
    PXAssetDebug_RunMenu();

    ASSERT_GE(driver.pages.size(), 2u);
    std::vector<std::string> names;
    for (const auto& row : driver.pages[1])
        names.push_back(row[0]);
    EXPECT_EQ(names, (std::vector<std::string>{"TONE", "TONE_LOOP", "TONE_STEREO"}));
    const std::vector<double> w = Run(300).Windows(50);
    ASSERT_FALSE(w.empty());
    EXPECT_GT(w[1], 3000) << "the chosen effect sounds";
    delete bank;
}

}  // namespace
