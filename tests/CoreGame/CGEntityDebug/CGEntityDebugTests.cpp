// "Entity Debug": the menu entry, the entity and component pages built from
// the registry, and the component panel read back from the headless screen.
#include "CoreGame/CoreGameTestUtil.h"
#include "CoreGame/Code/CGEntityDebug.h"
#include "CoreGame/Code/Components/CGComponentPosition.h"
#include "PXLib/PXDevPages/DebugPageScreen.h"

#include "PXAssetDebug.h"
#include "PXAssetDebugList.h"
#include "PXInput.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace debug_page_test;

namespace {

// Debug lines from a table; an empty text is "no such line".
class tTestLines : public tCGComponentFamily<tTestLines> {
public:
    using tCGComponentFamily::tCGComponentFamily;
    static tCGHash GetTypeName() { return tCGHash("tTestLinesComponent"); }
    void DebugText(unsigned line, char* buffer, size_t size) const override
    {
        // A line beyond the table, or an empty entry, writes nothing, so the buffer keeps what the
        // caller put there. The caller must clear it first for the line to read as empty.
        if (line < lines.size() && !lines[line].empty())
            std::snprintf(buffer, size, "%s", lines[line].c_str());
    }
    std::vector<std::string> lines;
};

// Writes every byte of the buffer for every line, terminator included:
// nothing ever comes back empty.
class tFlooding : public tCGComponentFamily<tFlooding> {
public:
    using tCGComponentFamily::tCGComponentFamily;
    static tCGHash GetTypeName() { return tCGHash("tFlooding"); }
    // No terminator is left behind, so a reader has to limit or terminate the text itself before
    // using it as a string.
    void DebugText(unsigned, char* buffer, size_t size) const override { std::memset(buffer, 'W', size); }
};

// Pads to eight lowercase hex digits, the form the pages show: 0x00010C03 becomes "00010c03". With
// the terminator that is nine bytes, which fit the buffer of 16.
std::string Hex(tCGHash id)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08x", id.GetValue());
    return text;
}

class CGEntityDebugTest : public cgtest::FrameworkTest {
protected:
    void SetUp() override
    {
        FrameworkTest::SetUp();
        std::string error;
        // A skip returns from SetUp at once, before the driver is installed. The test body is then
        // not run, but TearDown still is.
        if (!screen.Open(&error))
            GTEST_SKIP() << "no headless OpenGL 4.5 context: " << error;
        // From here the scripted driver answers the pages in place of a player: it takes the next
        // value of choices for each page shown and keeps the page's rows in pages.
        PXAssetDebugList_SetViewInput(tPageDriver::Drive, &driver);
    }
    void TearDown() override
    {
        // The driver is a member of this fixture and dies with it, so the pointer to it must be
        // withdrawn before the next test shows a page.
        PXAssetDebugList_SetViewInput(nullptr, nullptr);
        FrameworkTest::TearDown();
    }
    tDebugPageScreen screen;
    tPageDriver driver;
};

TEST_F(CGEntityDebugTest, TheRootPageOffersTheEntityPage)
{
    // Entries live in a global list; emptying it first lets the count below prove that registering
    // adds exactly one.
    PXAssetDebug_ClearEntries();
    CGEntityDebug_Register();
    ASSERT_EQ(PXAssetDebug_GetEntryCount(), 1);
    // The pointer can be dropped because a new entity enters the global entity list by itself, and
    // the page reads that list.
    new tCGEntity(tCGHash("TWWorld"));
    // The root page's last entry, chosen, shows the entities; back leaves.
    driver.choices = {7, tPageDriver::kClose, tPageDriver::kClose};
    PXAssetDebug_RunMenu();
    // Cleared before the checks, since a failing ASSERT leaves the test at once and the entry
    // would stay registered for later tests.
    PXAssetDebug_ClearEntries();
    ASSERT_EQ(driver.pages.size(), 3u) << "the root, the entities, the root again";
    EXPECT_EQ(driver.pages[0].back()[0], "Entity Debug");
    ASSERT_EQ(driver.pages[1].size(), 1u);
    EXPECT_EQ(driver.pages[1][0][1], Hex(tCGHash("TWWorld")));
}

TEST_F(CGEntityDebugTest, EntityRowsShowIdReferencesAndKillState)
{
    auto* live = new tCGEntity(tCGHash("TWWorld"));
    auto* held = new tCGEntity(tCGHash("Ball"));
    auto* twice = new tCGEntity(tCGHash("Camera"));
    // The reference is taken before the kill, so the sweep below can't delete the dead entity and
    // the page has a row with "Delete: Yes" to show.
    held->AddRef();
    held->Kill();
    twice->AddRef();
    twice->AddRef();
    EXPECT_EQ(CGEntity_DeleteDeadEntities(4, 1), false) << "the referenced entity stays";

    driver.choices = {tPageDriver::kClose};
    // The result is not the number of entities: three exist here, and the next test also gets 2
    // with only two.
    EXPECT_EQ(CGEntityDebug_ShowEntities(), 2);
    ASSERT_EQ(driver.pages.size(), 1u);
    const std::vector<std::vector<std::string>> expected = {
        {"", Hex(live->GetName()), "Ref: 0", "Delete: No"},
        {"", Hex(held->GetName()), "Ref: 1", "Delete: Yes"},
        {"", Hex(twice->GetName()), "Ref: 2", "Delete: No"},
    };
    EXPECT_EQ(driver.pages[0], expected);
}

// Three pages are expected: the entities, the components of the chosen one, and the entities again
// after the first close.
TEST_F(CGEntityDebugTest, ChoosingAnEntityListsItsComponents)
{
    new tCGEntity(tCGHash("Other"));
    auto* entity = new tCGEntity(tCGHash("Golfer"));
    entity->GetOrCreateComponent<tTestLines>()->lines = {"Parent: none", "World X: 1.50"};
    entity->GetOrCreateComponent<tFlooding>();
    // Choices count rows from zero, so 1 picks "Golfer", the second entity made.
    driver.choices = {1, tPageDriver::kClose, tPageDriver::kClose};

    EXPECT_EQ(CGEntityDebug_ShowEntities(), 2);
    ASSERT_EQ(driver.pages.size(), 3u);
    // Map order: ascending family ids.
    std::vector<std::vector<std::string>> expected = {
        {"", Hex(tTestLines::GetTypeName()), "(none)", "(none)"},
        {"", Hex(tFlooding::GetTypeName()), "(none)", "(none)"},
    };
    // The order of the two rows depends on the hash values of the type names, so it is worked out
    // here instead of being written into the table.
    if (tFlooding::GetTypeName() < tTestLines::GetTypeName())
        std::swap(expected[0], expected[1]);
    EXPECT_EQ(driver.pages[1], expected);
}

// Adds pixel checks to the page tests: Panel draws one component and reads the screen back as one
// flag per row, and First and Last turn those flags into the top and bottom of the text.
class CGEntityDebugPanel : public CGEntityDebugTest {
protected:
    // Draws the component's panel in a viewport; the lit rows of the result.
    std::vector<bool> Panel(tCGComponent* component, const tPX2DRect& view)
    {
        // An opaque black background makes sure that each lit pixel found afterwards was drawn by
        // the panel and not left from an earlier round.
        PX2D_Clear(0xFF000000u, 0);
        PX2D_SetViewport(&view);
        CGEntityDebug_DrawComponent(component);
        PX2D_SetViewport(nullptr);
        const std::vector<uint32_t> p = tDebugPageScreen::Pixels();
        std::vector<bool> rows(kHeight, false);
        // If the read-back gives no pixels, all rows stay unlit and First returns -1, which fails
        // the callers' check against 60.
        for (int y = 0; y < kHeight && !p.empty(); ++y)
            for (int x = 0; x < kWidth; ++x)
                if (tDebugPageScreen::Lit(p, x, y)) {
                    rows[size_t(y)] = true;
                    // Columns are checked here for all callers, with the right edge exclusive.
                    // Rows are only reported, because the expected height differs from test to
                    // test.
                    EXPECT_GE(x, int(view.x0)) << "left of the viewport at row " << y;
                    EXPECT_LT(x, int(view.x1)) << "right of the viewport at row " << y;
                }
        return rows;
    }
    static int First(const std::vector<bool>& rows)
    {
        for (int y = 0; y < kHeight; ++y)
            if (rows[size_t(y)])
                return y;
        return -1;
    }
    static int Last(const std::vector<bool>& rows)
    {
        for (int y = kHeight - 1; y >= 0; --y)
            if (rows[size_t(y)])
                return y;
        return -1;
    }
};

TEST_F(CGEntityDebugPanel, LinesStartTenUnitsBelowTheTopAndEndAtTheFirstEmptyOne)
{
    auto* entity = new tCGEntity(tCGHash("Golfer"));
    tTestLines* c = entity->GetOrCreateComponent<tTestLines>();
    const tPX2DRect view{100.0f, 50.0f, 500.0f, 400.0f};
    const float line = PXFont_GetLineHeight(nullptr, false);

    // An empty line ends the list even when text follows: the third case has four entries but
    // shows two, as the third entry is empty. With no debug line at all, the gap of 10 is left out
    // too.
    const struct {
        std::vector<std::string> lines;
        int shown;  // debug lines drawn after "Type" and "Hash"
    } cases[] = {
        {{}, 0},
        {{"", "World X: 1.50"}, 0},
        {{"Parent: none", "World X: 1.50", "", "World Z: -2.00"}, 2},
        {{"Parent: none", "World X: 1.50", "World Y: 0.00", "World Z: -2.00"}, 4},
    };
    for (const auto& k : cases) {
        c->lines = k.lines;
        const std::vector<bool> rows = Panel(c, view);
        const int first = First(rows);
        // The viewport's top at 50 plus the 10 units of margin gives 60.
        ASSERT_GE(first, 60) << k.shown;
        EXPECT_LT(first, 60 + int(line)) << k.shown;
        // Type and Hash, the gap of 10, then the debug lines.
        const int end = 60 + int(line) * (2 + k.shown) + (k.shown ? 10 : 0);
        // Glyphs needn't fill their line, so the last lit row may lie anywhere within the last
        // line. With a line height of 16 and two debug lines, end is 60 + 16 * 4 + 10 = 134, and
        // rows 119 to 134 pass.
        EXPECT_LE(Last(rows), end) << k.shown;
        EXPECT_GT(Last(rows), end - int(line)) << k.shown;
    }
}

TEST_F(CGEntityDebugPanel, AComponentThatNeverStopsIsCutAtTheBufferAndTheViewport)
{
    auto* entity = new tCGEntity(tCGHash("Golfer"));
    tFlooding* c = entity->GetOrCreateComponent<tFlooding>();
    const tPX2DRect view{100.0f, 50.0f, 500.0f, 200.0f};
    // Getting a result at all shows that the panel stops without an empty line. The cut at the
    // sides is checked inside Panel, which fails for a lit pixel left of 100 or from 500 on.
    const std::vector<bool> rows = Panel(c, view);
    EXPECT_GE(First(rows), 60);
}

// A position component's panel shows its four lines, "World X: 1.50" and
// "World Z: -2.00" among them.
TEST_F(CGEntityDebugPanel, APositionComponentShowsItsWorldPlace)
{
    auto* placed = new tCGEntity(tCGHash("Golfer"));
    auto* position = placed->GetOrCreateComponent<tCGComponentPosition>();
    position->SetWorldPosition(pvector(1.5f, 0.0f, -2.0f));
    char text[64];
    std::vector<std::string> lines;
    // The limit of 8 lies above the four lines expected, so a surplus line would be counted and
    // not missed.
    for (unsigned i = 0; i < 8; ++i) {
        // Cleared for each line, because a component may leave the buffer untouched when it has no
        // such line, and the previous text would then count again.
        text[0] = 0;
        position->DebugText(i, text, sizeof(text));
        if (!text[0])
            break;
        lines.push_back(text);
    }
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "World X: 1.50");
    EXPECT_EQ(lines[3], "World Z: -2.00");

    const tPX2DRect view{100.0f, 50.0f, 500.0f, 400.0f};
    const int line = int(PXFont_GetLineHeight(nullptr, false));
    const std::vector<bool> rows = Panel(position, view);
    EXPECT_GE(First(rows), 60);
    // "Type" and "Hash", four debug lines and the gap: a line height of 16 would give 60 + 16 * 6
    // + 10 = 166.
    const int end = 60 + line * (2 + 4) + 10;
    EXPECT_LE(Last(rows), end);
    EXPECT_GT(Last(rows), end - line);
}

} // namespace
