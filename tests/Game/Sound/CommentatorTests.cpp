// The commentator over the loopback device: its tables, the queue of
// comments with the menu gate and the start delay, and the conditions and
// variables that pick the lines.

#include "Game/Sound/TWCommentaryVariables.h"
#include "Game/Sound/TWCommentator.h"
#include "Game/Sound/TWSoundManager.h"

#include "PXLib/PXSnd/SoundTestSupport.h"
#include "PXRandom.h"
#include "Shared/Course/SHCondition.h"

#include <string>
#include <vector>

namespace {

using namespace soundtest;

// Checks a commentator entity end to end over rendered sound: a CSV table goes in from memory, a
// category is asked for, one of its lines is picked by condition and draw, and the queue then
// plays it after a delay. The fixture writes a small sound bank once for the suite and builds a
// new manager, which supplies the commentator, for each test. Tests that only inspect the queue
// raise this menu flag first, so that nothing starts and the slots stay put; tests that listen
// lower it and render frames. The last tests call the condition evaluator and the ranking
// directly.
bool g_commentatorTestMenu = false;
bool CommentatorTestMenu()
{
    return g_commentatorTestMenu;
}

// Writes the byte order mark, then two bytes for each character with the high one zero, so 'P'
// (0x50) becomes 50 00 little-endian and 00 50 big-endian. Input is taken byte by byte, so it has
// to be plain ASCII.
std::vector<uint8_t> CommentatorTestUtf16(const std::string& text, bool bigEndian)
{
    std::vector<uint8_t> out = bigEndian ? std::vector<uint8_t>{0xFE, 0xFF} : std::vector<uint8_t>{0xFF, 0xFE};
    for (unsigned char c : text) {
        out.push_back(bigEndian ? 0 : c);
        out.push_back(bigEndian ? c : 0);
    }
    return out;
}

class Commentator : public SoundTest {
protected:
    // The five cues share the bank's single wave, so a test can tell that something sounds but not
    // which line it was; that is read from the queue entry. A table cell LINE_A is kept as
    // "LINE_A#", while the bank's cue is LINE_A1.
    static void SetUpTestSuite()
    {
        SoundTest::SetUpTestSuite();
        std::vector<ts::Cue> cues;
        std::vector<ts::Entry> entries;
        for (const char* n : {"LINE_A1", "LINE_B1", "LINE_C1", "LINE_D1", "LINE_E1"}) {
            cues.push_back({n, 0, 0, 1.0f, 0});
            entries.push_back(CueEntry(n, "Test/CM"));
        }
        std::vector<ts::Wave> waves = {{1, 22050, ts::Synth("tone", 440, 1000, 0.5f, 1, 22050)}};
        Write("Test/CM.xwb", ts::WriteWaveBank("Test/CM.xwb", waves));
        Write("Test/CM.xsb", ts::WriteSoundBank("Test/CM.xwb", cues));
        Write("Test/CM.EID", ts::WriteBank(entries));
    }

    void SetUp() override
    {
        // The mode is set and the existing sound instance deleted before the base SetUp runs, so
        // that the base starts from neither the old mode nor the old instance.
        MSSnd_SetMode(tMSSndMode::Manual);
        PXSnd_Delete(PXSnd_GetInstance());
        SoundTest::SetUp();
        m_bank = m_sound->LoadBank("Test/CM");
        ASSERT_NE(m_bank, nullptr);
        // Lowered before the query is installed, because a test that ended with the menu up would
        // otherwise gate the next one.
        g_commentatorTestMenu = false;
        TWCommentator_SetMenuQuery(&CommentatorTestMenu);
        m_manager = new tTWSoundManagerEntity(tCGHash("SoundManager"));
        m_commentator = m_manager->GetCommentator();
        ASSERT_NE(m_commentator, nullptr);
    }

    // The order matters: the query is removed, then the manager is killed and swept with the dead
    // entities, and only then is the bank its cues came from deleted. The manager is never deleted
    // directly.
    void TearDown() override
    {
        TWCommentator_SetMenuQuery(nullptr);
        m_manager->Kill();
        CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
        delete m_bank;
        SoundTest::TearDown();
    }

    // Renders the given time while updating the manager, which is what moves the comment queue on,
    // and returns the sound for measuring.
    tRender Frames(uint32_t ms)
    {
        return Run(ms, [this] { m_manager->Update(0); });
    }

    // Adds to the lines already loaded rather than replacing them. A failed assertion here leaves
    // only this helper, and the calling test runs on.
    void Load(const std::string& csv)
    {
        ASSERT_TRUE(m_commentator->LoadTableMemory(csv.data(), uint32_t(csv.size())));
    }

    // The first line of the category, or null.
    const tTWCommentaryLine* Line(int32_t category) const
    {
        for (const tTWCommentaryLine* l = m_commentator->GetLines(); l; l = l->next)
            if (l->category == category)
                return l;
        return nullptr;
    }

    // Seeds the generator so that the next PXRandom_Int(n) gives k.
    static void DrawNext(uint32_t n, uint32_t k)
    {
        // Tries seeds upwards from 1 and sets the matching one again, since the trial draw has
        // used it up. k must be below n or the search never ends, and any other draw made before
        // the one under test would take the chosen value.
        for (uint32_t seed = 1;; ++seed) {
            PXRandom_SetSeed(seed);
            if (PXRandom_Int(n) == k) {
                PXRandom_SetSeed(seed);
                return;
            }
        }
    }

    // The first 10 ms window at or after `from` that is not silent.
    static size_t Onset(const tRender& r, size_t from = 0)
    {
        // The result is a window index, so 20 means 200 ms. A silent recording gives the number of
        // windows, which callers compare against to prove silence.
        const std::vector<double> w = r.Windows(10);
        for (size_t i = from; i < w.size(); ++i)
            if (w[i] > 100.0)
                return i;
        return w.size();
    }

    tPXSnd_Block* m_bank = nullptr;
    tTWSoundManagerEntity* m_manager = nullptr;
    // Obtained from m_manager and not freed here; it must not be used once the manager has been
    // killed.
    tTWCommentatorComponent* m_commentator = nullptr;
};

TEST_F(Commentator, TableRowsAreKeptByCategoryAndSpeakerWithTheirCellsAsWritten)
{
    // The loader appends '#' to the cue: 62 characters plus '#' make 63, which still fits, while
    // 63 characters leave no room for it.
    const std::string cue62(62, 'Q');
    const std::string cue63(63, 'R');
    Load("Category,Speaker,Id,Text,Condition,Cue\r\n"
         "Post Putt - Miss,Comm 2,x,A miss,,X\r\n"
         "Post Putt - Miss,comm 1,x,Wrong case,,Y\n"
         "During Shot,QW,x,\"Quoted, with a comma\",HOLE_PAR eq 4,Z\r"
         "Post Shot - Chip In,Comm 1,x,Long,," + cue62 + "\n"
         "Post Shot - Hit Flag,Comm 1,x,Longer,," + cue63 + "\n"
         "Welcome - Weather,Comm 1,x,Four cells\n");
    // Six rows follow the heading, ended variously by CR LF, LF or CR alone, and the speaker match
    // is case-sensitive, which leaves five.
    ASSERT_EQ(m_commentator->GetLineCount(), 5u) << "the heading and the \"comm 1\" rows are dropped";

    const tTWCommentaryLine* miss = Line(18);
    ASSERT_NE(miss, nullptr);
    EXPECT_EQ(miss->speaker, 1);
    EXPECT_STREQ(miss->text, "A miss");
    EXPECT_STREQ(miss->condition, "");
    EXPECT_STREQ(miss->cue, "X#");

    const tTWCommentaryLine* quoted = Line(1);
    ASSERT_NE(quoted, nullptr);
    EXPECT_EQ(quoted->speaker, 2);
    // The quotes stay in the text, but the comma between them does not split the cell; otherwise
    // the condition below would hold the rest of the sentence.
    EXPECT_STREQ(quoted->text, "\"Quoted, with a comma\"");
    EXPECT_STREQ(quoted->condition, "HOLE_PAR eq 4");

    EXPECT_EQ(std::string(Line(17)->cue), cue62 + "#");
    EXPECT_EQ(std::string(Line(16)->cue), cue63) << "cut to 63 without the '#'";

    const tTWCommentaryLine* four = Line(28);
    ASSERT_NE(four, nullptr);
    EXPECT_STREQ(four->text, "Four cells");
    EXPECT_STREQ(four->condition, "") << "a missing cell is empty, not the previous row's";
    EXPECT_STREQ(four->cue, "#");
}

TEST_F(Commentator, Utf16TablesInEitherByteOrderReadTheSame)
{
    const std::string row = "Post Putt - Miss - Wide,Comm 1,x,Wide,SHOT_QUALITY eq 0,LINE_A\r\n";
    for (bool bigEndian : {false, true}) {
        const std::vector<uint8_t> bytes = CommentatorTestUtf16(row, bigEndian);
        const uint32_t before = m_commentator->GetLineCount();
        ASSERT_TRUE(m_commentator->LoadTableMemory(bytes.data(), uint32_t(bytes.size()))) << bigEndian;
        ASSERT_EQ(m_commentator->GetLineCount(), before + 1);
    }
    // Both loads added a line of category 19, so the list holds the little-endian one and the
    // big-endian one next to each other.
    const tTWCommentaryLine* first = Line(19);
    ASSERT_TRUE(first && first->next);
    for (const tTWCommentaryLine* l : {first, static_cast<const tTWCommentaryLine*>(first->next)}) {
        EXPECT_EQ(l->category, 19);
        EXPECT_STREQ(l->text, "Wide");
        EXPECT_STREQ(l->condition, "SHOT_QUALITY eq 0");
        EXPECT_STREQ(l->cue, "LINE_A#");
    }
}

TEST_F(Commentator, LinesArePickedByConditionAndDraw)
{
    Load("Post Putt - Miss,Comm 1,x,Never,NONE,LINE_A\n"
         "Post Putt - Miss - Wide,Comm 1,x,Always,,LINE_B\n"
         "Post Putt - Miss - Short,Comm 1,x,First,SHOT_QUALITY eq 0,LINE_A\n"
         "Post Putt - Miss - Short,Comm 1,x,Not this,SHOT_QUALITY eq 1,LINE_B\n"
         "Post Putt - Miss - Short,Comm 2,x,Second,,LINE_C\n"
         "Post Putt - Miss - Short,Comm 2,x,Third,SHOT_QUALITY lt 1 AND COMMENTATOR_1 eq 0,LINE_D\n"
         "Post Putt - Miss - Short,Comm 2,x,Unknown variable,NO_SUCH_VALUE eq 0,LINE_E\n");
    g_commentatorTestMenu = true;  // nothing starts, the queue stays to be read
    EXPECT_FALSE(m_commentator->PlayCategory(18, true)) << "\"NONE\" never picks";
    EXPECT_TRUE(m_commentator->PlayCategory(19, true)) << "an empty condition always picks";
    // The table has no lines for these two categories, so the request fails and queues nothing,
    // leaving only the category 19 comment in slot 0.
    for (int32_t category : {10, 11})
        EXPECT_FALSE(m_commentator->PlayCategory(category, false)) << category;
    EXPECT_EQ(m_commentator->GetQueuedCount(), 1);

    // Only lines whose condition holds are counted for the draw: "First", "Second" and "Third"
    // pass, while "Not this" and the unknown variable drop out. The draw is therefore out of
    // three, and 2 means "Third" although it is the fourth row of its category.
    DrawNext(3, 2);
    EXPECT_TRUE(m_commentator->PlayCategory(20, false));
    const tTWCommentaryQueueEntry* picked = m_commentator->GetQueueEntry(1);
    ASSERT_TRUE(picked && picked->line);
    EXPECT_STREQ(picked->line->text, "Third") << "a draw of 2 picks the third candidate";
    EXPECT_FALSE(m_commentator->IsSlotDiscardable(1));
    EXPECT_EQ(m_commentator->GetSlotDelay(1), tTWCommentatorComponent::kCommentDelayMs);
}

// The welcome: the course's own line, else the generic one, then the
// introduction, the detail and the weather, in that order.
TEST_F(Commentator, TheWelcomeTakesTheCoursesOwnLineElseTheGenericOne)
{
    // The generic pass has to come first: loaded lines add up, so a course line from an earlier
    // pass would still be found and 24 would never be asked for.
    for (const bool courseLine : {false, true}) {
        SCOPED_TRACE(courseLine);
        if (courseLine)
            Load("Welcome - By Course,Comm 1,x,Welcome here,,LINE_A1\n");
        else
            Load("Welcome - By Course - Generic,Comm 1,x,Welcome,,LINE_B1\n");
        const uint32_t before = m_commentator->GetRequestCount();
        m_commentator->Welcome();
        std::vector<int32_t> asked;
        for (uint32_t i = before; i < m_commentator->GetRequestCount(); ++i)
            asked.push_back(m_commentator->GetRequest(i));
        // Requests are recorded even when no line answers them. That is why 23 appears before its
        // fallback 24, and why 27, 26 and 28 appear though the table has no lines for them.
        const std::vector<int32_t> expected =
            courseLine ? std::vector<int32_t>{23, 27, 26, 28} : std::vector<int32_t>{23, 24, 27, 26, 28};
        EXPECT_EQ(asked, expected);
    }
}

TEST_F(Commentator, ASixteenthCommentIsDroppedWithItsCue)
{
    Load("Post Shot - Landing General,Comm 1,x,Land,,LINE_A\n");
    g_commentatorTestMenu = true;
    const int before = m_manager->GetCuesInUse();
    for (int i = 0; i < tTWCommentatorComponent::kQueueSlots; ++i)
        ASSERT_TRUE(m_commentator->PlayCategory(21, true)) << i;
    // Each queued comment holds one cue, so the cues in use rise with the queue; the menu keeps
    // any of them from starting and finishing meanwhile.
    EXPECT_EQ(m_manager->GetCuesInUse(), before + 15);
    m_commentator->PlayCategory(21, true);
    EXPECT_EQ(m_commentator->GetQueuedCount(), 15);
    EXPECT_EQ(m_manager->GetCuesInUse(), before + 15) << "the 16th comment's cue goes back";
    m_commentator->StopAll(false);
    EXPECT_EQ(m_commentator->GetQueuedCount(), 0);
}

TEST_F(Commentator, ClearQueueKeepsThePlayingHeadAndTheNonDiscardable)
{
    Load("Post Shot - Landing General,Comm 1,x,Land,,LINE_A\n"
         "Post Shot - Landing Green,Comm 1,x,Green,,LINE_B\n");
    ASSERT_TRUE(m_commentator->PlayCategory(21, true));
    // Longer than the 200 ms start delay, so the head is already sounding when the queue is
    // cleared. It was queued as discardable, so only its playing protects it.
    Frames(400);
    ASSERT_TRUE(m_commentator->GetQueueEntry(0)->cue->IsPlaying());
    m_commentator->PlayCategory(15, true);
    m_commentator->PlayCategory(15, false);
    m_commentator->PlayCategory(21, true);
    m_commentator->ClearQueue(false);
    ASSERT_EQ(m_commentator->GetQueuedCount(), 2);
    EXPECT_STREQ(m_commentator->GetQueueEntry(0)->line->text, "Land") << "the playing head stays";
    EXPECT_FALSE(m_commentator->IsSlotDiscardable(1));
    m_commentator->ClearQueue(true);
    EXPECT_EQ(m_commentator->GetQueuedCount(), 1) << "only the playing head is left";

    // Two gaps close in two updates.
    m_commentator->StopAll(false);
    g_commentatorTestMenu = true;
    for (bool discardable : {false, true, true, false, false})
        m_commentator->PlayCategory(discardable ? 21 : 15, discardable);
    // Slots are 0 keep, 1 and 2 drop, 3 and 4 keep. One update closes one gap, moving 3 and 4 to 2
    // and 3 and leaving slot 1 empty; the next update moves them to 1 and 2, which leaves slot 3
    // empty.
    m_commentator->ClearQueue(false);  // drops slots 1 and 2, then one update
    EXPECT_NE(m_commentator->GetQueueEntry(0), nullptr);
    EXPECT_EQ(m_commentator->GetQueueEntry(1), nullptr);
    EXPECT_NE(m_commentator->GetQueueEntry(2), nullptr);
    m_commentator->Update();
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(m_commentator->GetQueueEntry(i), nullptr) << i;
    EXPECT_EQ(m_commentator->GetQueueEntry(3), nullptr);
}

TEST_F(Commentator, ALineSoundsAfterItsDelayOnlyWhileNoMenuIsUp)
{
    Load("Post Shot - Landing General,Comm 1,x,Land,,LINE_A\n");
    g_commentatorTestMenu = true;
    ASSERT_TRUE(m_commentator->PlayCategory(21, true));
    tRender r = Frames(500);
    EXPECT_EQ(Onset(r), r.Windows(10).size()) << "nothing starts under a menu";

    g_commentatorTestMenu = false;
    r = Frames(1500);
    // The onset is counted in 10 ms windows from the menu's closing, so windows 18 to 22 are
    // accepted.
    const size_t onset = Onset(r);
    // Ready within the first frame; its sound 200 ms later.
    EXPECT_NEAR(double(onset) * 10.0, 200.0, 10.0 + 10.0);

    // A menu opening pauses it; closing resumes it.
    m_commentator->StopAll(false);
    Frames(100);
    ASSERT_TRUE(m_commentator->PlayCategory(21, true));
    Frames(400);
    g_commentatorTestMenu = true;
    r = Frames(300);
    // Only the last window is checked, which leaves the pause the rest of the 300 ms to take
    // effect. The comment must also remain queued, or there would be nothing to resume.
    const std::vector<double> paused = r.Windows(10);
    EXPECT_LT(paused.back(), 1.0) << "paused under the menu";
    ASSERT_EQ(m_commentator->GetQueuedCount(), 1);
    g_commentatorTestMenu = false;
    r = Frames(300);
    EXPECT_GT(r.Windows(100)[2], 500.0) << "resumed when the menu closed";
}

// --- conditions and variables ---------------------------------------------------

TEST(CommentaryConditions, ClausesAndTheirJoins)
{
    struct tCase {
        const char* text;
        bool expected;
    };
    // SHOT_QUALITY is the argument, here 2.
    const tCase cases[] = {
        {"SHOT_QUALITY eq 2", true},
        {"SHOT_QUALITY eq 2.00005", true},
        {"SHOT_QUALITY ne 2", false},
        {"SHOT_QUALITY gt 1.9", true},
        {"SHOT_QUALITY gt 2", false},
        {"SHOT_QUALITY lt 2", false},
        {"SHOT_QUALITY ge 2", true},
        {"SHOT_QUALITY le 2", true},
        {"SHOT_QUALITY eq 2 AND COMMENTATOR_1 eq 1", false},
        {"SHOT_QUALITY eq 2 OR COMMENTATOR_1 eq 1", true},
        {"SHOT_QUALITY eq 2 XOR COMMENTATOR_1 eq 1", false},
        {"SHOT_QUALITY is 2", false},
        {"NO_SUCH_VALUE eq 0", false},
        {"SHOT_QUALITY eq two", false},
        {"SHOT_QUALITY eq", false},
        {"", false},
    };
    // No fixture runs here, so the variables are registered by hand before any condition names
    // them.
    TWCommentaryVariables_Register();
    // The AND row fails only through its second clause, so the XOR row has exactly one true side
    // and is still expected false: XOR is not accepted as a join. An empty text is false here too,
    // although a table line with an empty condition is always eligible.
    for (const tCase& c : cases)
        EXPECT_EQ(SHCondition_Evaluate(c.text, 2), c.expected) << c.text;
    EXPECT_FALSE(SHCondition_Evaluate(nullptr, 0));
}

TEST_F(Commentator, PuttBreakClassHasAFiveDegreeDeadBand)
{
    // Exactly 5 degrees either way still counts as straight, class 2; beyond that, positive breaks
    // give 1 and negative ones 0.
    const std::pair<float, float> cases[] = {{5.0f, 2}, {5.01f, 1}, {-5.0f, 2}, {-5.01f, 0}, {0.0f, 2}};
    for (const auto& c : cases) {
        m_commentator->SetPuttBreak(c.first);
        EXPECT_EQ(SHCondition_FindVariable("HORIZONTAL_GRADIENT_TYPE")->GetValue(0), c.second) << c.first;
    }
}

TEST(CommentaryVariables, RankingAmongTheOtherGolfers)
{
    // The result is a class, not a count of golfers ahead. Against a best score of -1, -3 leads by
    // two and gives 0, -2 leads by one and gives 1, -1 ties and gives 2, 2 lies between the others
    // and gives 3, and 4 is behind them all and gives 4.
    const int32_t others[] = {1, -1, 3};
    const std::pair<int32_t, int32_t> cases[] = {{-3, 0}, {-2, 1}, {-1, 2}, {2, 3}, {4, 4}};
    for (const auto& c : cases)
        EXPECT_EQ(TWCommentaryVariables_Rank(others, 3, &c.first, false, 5), c.second) << c.first;
    const int32_t alone = 7;
    EXPECT_EQ(TWCommentaryVariables_Rank(nullptr, 0, &alone, false, 5), 0) << "alone leads";
    EXPECT_EQ(TWCommentaryVariables_Rank(others, 3, nullptr, false, 5), 5) << "not in the list";
    EXPECT_EQ(TWCommentaryVariables_Rank(nullptr, 0, nullptr, true, 0), 0) << "an empty list";
}

}  // namespace
