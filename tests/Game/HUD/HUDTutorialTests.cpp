// Training's lesson panel: the lesson list, the subtitle lines and their
// timing, the subtitles' folders, and the lesson movie's frames drawn on
// headless GL.

#include "Game/HUD/TWHUD.h"
#include "Game/HUD/TWHUDPanels.h"

#include "PXLib/PXBitmap/BitmapTestSupport.h"
#include "tools/avitool/AviBars.h"

#include "MenuLib/MLDataSource.h"
#include "PX2D.h"
#include "PXBitmap.h"
#include "PXFMV.h"
#include "PXSysServices.h"
#include "PXThread.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using tTutorial = tTWHUDTutorialComponent;

// Checks the lesson panel from text to picture: subtitle lines are parsed and stepped through by
// frame time, list rows and folder names are looked up, and a generated movie is played until its
// pixels reach the back buffer. The subtitle and list tests use the tutorial's functions directly
// and need no screen. The movie test runs in a temporary data folder with a clock it moves by
// hand, so the frame on show does not depend on how fast the machine is. Tests that use the
// panel's data source create it first.
TEST(HUDTutorial, ALineShowsFromItsStartUntilBeforeItsEndAndGapsAreEmpty)
{
    TWHUDTutorial_CreateDataSource();
    // The last field of a time is hundredths of a second, so 00:00:01:50 is 1500 ms. Blank lines
    // are skipped, and either a space or a dash may part the two times.
    const std::string file =
        "\r\n00:00:01:50 00:00:04:00 First line\n"
        "00:00:05:00-00:00:06:00 Second line\r\n";
    TWHUDTutorial_LoadSubtitles(file.data(), file.size());
    struct Step {
        float ms;  // the frame's time
        const char* shown;
    };
    // Elapsed: 1499, 1500, 3999, 4000, 4999, 5000, 6000.
    const Step steps[] = {{1499, ""}, {1, "First line"}, {2499, "First line"}, {1, ""},
                          {999, ""},  {1, "Second line"}, {1000, ""}};
    float elapsed = 0;
    for (const Step& s : steps) {
        elapsed += s.ms;
        EXPECT_STREQ(TWHUDTutorial_AdvanceSubtitles(s.ms), s.shown) << elapsed;
    }
    // Loading nothing drops the earlier lines, and the answer is then an empty string, not null.
    TWHUDTutorial_LoadSubtitles(nullptr, 0);
    EXPECT_STREQ(TWHUDTutorial_AdvanceSubtitles(100), "") << "no file, no text";
}

TEST(HUDTutorial, LinesTooShortWithLetteredTimesOrTooLongEndTheFile)
{
    // 254 characters is the longest text accepted; one more and the line is refused, not cut
    // short.
    const std::string text254(254, 'x');
    struct Case {
        std::string line;
        bool parsed;
    };
    const Case cases[] = {
        {"00:00:00:00 00:00:09:00 " + text254, true},
        {"00:00:00:00 00:00:09:00 " + text254 + "x", false},
        {"00:00:00:00 00:00:09:00", false},
        {"00:0a:00:00 00:00:09:00 text", false},
        {"00:00:00:00 00:00:0x:00 text", false},
        {"\n\r\n", false},
    };
    for (const Case& c : cases) {
        int32_t start = -1, end = -1;
        const char* text = nullptr;
        size_t length = 0;
        const char* next = nullptr;
        // The parser is given a start and an end pointer and hands back the text as a pointer with
        // a length, so the text is to be read by its length and not up to a terminating zero.
        EXPECT_EQ(tTutorial::ParseSubtitleLine(c.line.data(), c.line.data() + c.line.size(), &start, &end, &text,
                                               &length, &next),
                  c.parsed)
            << c.line.size();
        if (c.parsed) {
            EXPECT_EQ(length, 254u);
        }
    }
    int32_t start = 0, end = 0;
    const char* text = nullptr;
    size_t length = 0;
    const char* next = nullptr;
    const std::string line = "01:02:03:45 12:00:00:00 t";
    ASSERT_TRUE(tTutorial::ParseSubtitleLine(line.data(), line.data() + line.size(), &start, &end, &text, &length,
                                             &next));
    // The fields are hours, minutes, seconds and hundredths: 45 hundredths are 450 ms, which makes
    // 3723450 ms in all.
    EXPECT_EQ(start, 3600000 + 2 * 60000 + 3 * 1000 + 450);
    EXPECT_EQ(end, 12 * 3600000);
}

TEST(HUDTutorial, TheListShowsFourLessonsAndUnknownLanguagesReadEnglish)
{
    TWHUDTutorial_CreateDataSource();
    tMLDS* list = TWHUDTutorial_GetDataSource();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetRowCount(0), 4);
    // Filling a row writes its values into the list's one set of Vars, so they must be read before
    // another row is filled.
    list->FillRow(2, nullptr);
    EXPECT_EQ(list->Vars().GetInt(tTutorial::kLineIndex), 2);
    EXPECT_EQ(list->Vars().GetInt(tTutorial::kCurrent), 0);
    struct Case {
        int32_t language;
        const char* folder;
    };
    // Languages 7 and -1 have no folder of their own and fall back to the one for language 0.
    for (const Case& c : {Case{0, "Subtitles/engb"}, Case{1, "Subtitles/de"}, Case{4, "Subtitles/ita"},
                          Case{7, "Subtitles/engb"}, Case{-1, "Subtitles/engb"}})
        EXPECT_STREQ(tTutorial::GetSubtitleFolder(c.language), c.folder) << c.language;
    EXPECT_STREQ(tTutorial::GetLessonName(3), "tutd");
    // Lessons are numbered 0 to 3. One past the end gives an empty name, not null, so it can still
    // be compared as a string.
    EXPECT_STREQ(tTutorial::GetLessonName(4), "");
}

// ---- The lesson movie on headless GL ----

uint32_t g_lessonNow = 1000;
// The engine takes its clock as plain function pointers, so the time lives in a global that the
// test can move forward.
uint32_t LessonNow()
{
    return g_lessonNow;
}

// A data root of its own holding the first lesson's movie, the engine clock
// in the test's hand.
class LessonMovieData : public ::testing::Test {
protected:
    void SetUp() override
    {
        PXThread_RecordMainThread();
        m_old = std::filesystem::current_path();
        // The process id keeps test programs running at the same time out of each other's folder.
        m_root = std::filesystem::temp_directory_path() / ("wf_lesson_" + std::to_string(getpid()));
        std::filesystem::create_directories(m_root / "Tutorial");
        // The movie is opened by a path relative to the data root, so the working directory has to
        // be this folder before a lesson starts.
        std::filesystem::current_path(m_root);
        m_movie.width = 64, m_movie.height = 48, m_movie.frames = 90;
        const std::vector<uint8_t> bytes = avibars::Make(m_movie);
        // The stream is a temporary, closed at the end of this statement, so the whole file is on
        // disk before the player opens it.
        std::ofstream(m_root / "Tutorial/tuta.avi", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        PXFMV_Shutdown();
        PXFMV_Init();
        g_lessonNow = 1000;
        PXSys_SetClockSource(&LessonNow, &LessonNow);
    }
    void TearDown() override
    {
        // The movie is stopped and the player shut down while the test clock and the file are
        // still there. The working directory is then left before its folder is removed, and the
        // error code keeps a failed removal from throwing.
        TWHUDTutorial_StopVideo();
        PXFMV_Shutdown();
        PXSys_SetClockSource(nullptr, nullptr);
        std::filesystem::current_path(m_old);
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }
    std::filesystem::path m_old, m_root;
    avibars::Movie m_movie;
};

using HUDTutorialScreen = bitmap_test::tHeadlessScreenTest<LessonMovieData>;

TEST_F(HUDTutorialScreen, TheLessonMoviesFramesReachThePictureThePanelShows)
{
    TWHUDTutorial_CreateDataSource();
    TWHUDTutorial_Select(0);
    ASSERT_EQ(TWHUDTutorial_GetCurrent(), 0);
    ASSERT_TRUE(TWHUDTutorial_UpdateVideo(16.0f));  // the movie starts
    // The movie follows the clock and not the 16 ms passed in: 1500 ms at 30 frames a second is
    // frame 45, well inside the 90 frames made.
    g_lessonNow += 1500;                            // frame 45
    ASSERT_TRUE(TWHUDTutorial_UpdateVideo(16.0f));
    const char* shown = TWHUDTutorial_GetDataSource()->Vars().GetString(tTutorial::kVideoBitmap);
    ASSERT_NE(shown, nullptr);
    EXPECT_STREQ(shown, "//Orvane/TutorialVideo");
    // The panel publishes only the picture's name, so the test looks the bitmap up by that name,
    // as drawing it requires.
    tPXBitmap* picture = tPXBitmap::Find(shown);
    ASSERT_NE(picture, nullptr);
    PX2D_Clear(0xFF000000u, 0);
    PX2D_DrawBitmapRect(picture, 0.0f, 0.0f, 640.0f, 480.0f, 1, 0xFFFFFFFFu);
    PX2D_Flush();
    const std::vector<uint32_t> screen = bitmap_test::BackBuffer(640, 480);
    ASSERT_FALSE(screen.empty());
    // The movie's bars along the top, one sample in the middle of each.
    for (int bar = 0; bar < 8; ++bar) {
        // Eight bars across 640 pixels are 80 wide each, so the samples fall at x = 40, 120 and so
        // on up to 600. The mask drops alpha before the colours are compared.
        const int x = (2 * bar + 1) * 640 / 16;
        EXPECT_EQ(screen[size_t(40) * 640 + size_t(x)] & 0xFFFFFFu, avibars::kBars[bar]) << "bar " << bar;
    }
}

}  // namespace
