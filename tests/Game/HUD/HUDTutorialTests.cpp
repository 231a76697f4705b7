// Training's lesson panel: the lesson list, the subtitle lines and their
// timing, and the subtitles' folders.

#include "Game/HUD/TWHUD.h"
#include "Game/HUD/TWHUDPanels.h"

#include "MenuLib/MLDataSource.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using tTutorial = tTWHUDTutorialComponent;

TEST(HUDTutorial, ALineShowsFromItsStartUntilBeforeItsEndAndGapsAreEmpty)
{
    TWHUDTutorial_CreateDataSource();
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
    TWHUDTutorial_LoadSubtitles(nullptr, 0);
    EXPECT_STREQ(TWHUDTutorial_AdvanceSubtitles(100), "") << "no file, no text";
}

TEST(HUDTutorial, LinesTooShortWithLetteredTimesOrTooLongEndTheFile)
{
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
    EXPECT_EQ(start, 3600000 + 2 * 60000 + 3 * 1000 + 450);
    EXPECT_EQ(end, 12 * 3600000);
}

TEST(HUDTutorial, TheListShowsFourLessonsAndUnknownLanguagesReadEnglish)
{
    TWHUDTutorial_CreateDataSource();
    tMLDS* list = TWHUDTutorial_GetDataSource();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetRowCount(0), 4);
    list->FillRow(2, nullptr);
    EXPECT_EQ(list->Vars().GetInt(tTutorial::kLineIndex), 2);
    EXPECT_EQ(list->Vars().GetInt(tTutorial::kCurrent), 0);
    struct Case {
        int32_t language;
        const char* folder;
    };
    for (const Case& c : {Case{0, "Subtitles/engb"}, Case{1, "Subtitles/de"}, Case{4, "Subtitles/ita"},
                          Case{7, "Subtitles/engb"}, Case{-1, "Subtitles/engb"}})
        EXPECT_STREQ(tTutorial::GetSubtitleFolder(c.language), c.folder) << c.language;
    EXPECT_STREQ(tTutorial::GetLessonName(3), "tutd");
    EXPECT_STREQ(tTutorial::GetLessonName(4), "");
}

}  // namespace
