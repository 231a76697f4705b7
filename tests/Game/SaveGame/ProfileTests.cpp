// The profile record's file layout, its names, and the statistics recorded
// into it and shown from it.

#include "Game/DB/TWDBText.h"
#include "Game/SaveGame/TWProfile.h"
#include "Game/settings/TWRecordBytes.h"

#include "PXText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Decoding goes through the game's own cursor reader, so a check made with it cannot show a byte
// order that reader and writer share. The checks put together by hand, such as the year's, show
// that the low byte comes first. Nothing tests the range: at + 4 must stay inside the image.
uint32_t U32At(const std::vector<uint8_t>& image, size_t at)
{
    tTWCursorReader r(image.data() + at);
    return r.U32();
}

float F32At(const std::vector<uint8_t>& image, size_t at)
{
    tTWCursorReader r(image.data() + at);
    return r.F32();
}

std::vector<uint8_t> Image(const tTWProfile& p)
{
    // The fill is a value other than zero, so a byte that Write skips stays 0xCC and fails the
    // checks that padding is 0. A buffer of zeros would hide it.
    std::vector<uint8_t> image(tTWProfile::kSize, 0xCC);
    p.Write(image.data());
    return image;
}

// Rules for course c in game mode m (challenge type or tournament group t).
tTWGameSettings Rules(int32_t course, int32_t mode = 0, int32_t t = 0)
{
    tTWGameSettings r;
    r.m_courseId = course;
    r.m_gameMode = mode;
    // The same t goes into both fields, so one argument picks the challenge kind or the tournament
    // group, whichever the mode calls for.
    r.m_challengeKind = t;
    r.m_statsGroup = t;
    return r;
}

// The cells of a block that hold a count, as a list of cell numbers.
std::vector<int> CountedCells(const tTWStatBlock* b)
{
    // Cells are visited in rising order, so the expected lists in the tests must be sorted too.
    // Only the count decides: a cell with a best or total but a count of 0 is left out.
    std::vector<int> cells;
    for (int i = 0; i < tTWStatBlock::kCells; ++i)
        if (b->cells[i].count)
            cells.push_back(i);
    return cells;
}

// Installs a front-end text table for as long as the object lives. Each line of the argument is
// one "label:text" record. The destructor sets the table to null and does not put back an earlier
// one, so two of these must not overlap.
class TextTable {
public:
    explicit TextTable(const char* records)
    {
        std::string text = records;
        // The reader is given records that end in a zero byte, so each newline of the readable
        // form becomes one before the text is handed over.
        for (char& c : text)
            if (c == '\n')
                c = '\0';
        m_table.ReadRecordsFromMemory(text.data(), text.size());
        TWText_SetFrontEndTable(&m_table);
    }
    ~TextTable() { TWText_SetFrontEndTable(nullptr); }

private:
    tPXText m_table;
};

}  // namespace

TEST(Profile, EveryFieldLandsAtItsFileOffset)
{
    auto p = std::make_unique<tTWProfile>();
    p->m_stats.m_blocks[0].cells[1] = {12.5f, 40.0f, 3, 0};
    // The last cell of the last block. A block is 24 cells of 12 bytes, 288 in all, so this cell
    // starts at 815 * 288 + 23 * 12 = 234996 and ends at 235008, where the next field begins.
    p->m_stats.m_blocks[815].cells[23] = {1.0f, 2.0f, 65535, 0};
    p->m_named = 1;
    p->m_slot = 3;
    p->SetNameText("Ann[");
    p->m_time = {2026, 12, 14, 15, 4, 5, 1};
    p->m_playTime = 0x01020304;
    p->m_appearance.m_presetId = 14;
    p->m_appearance.m_leftHanded = 1;
    p->m_rules.m_gameMode = 2;
    p->m_rules.m_courseId = 7;
    p->m_controls[0] = 0xAB;
    p->m_controls[303] = 0xCD;
    p->m_visual.width = 1280;
    const std::vector<uint8_t> image = Image(*p);

    EXPECT_EQ(F32At(image, 12), 12.5f);  // block 0, cell 1: best
    EXPECT_EQ(F32At(image, 16), 40.0f);  // total
    EXPECT_EQ(image[20], 3);             // count
    EXPECT_EQ(image[22], 0);             // padding
    EXPECT_EQ(F32At(image, 815 * 288 + 23 * 12 + 4), 2.0f);
    EXPECT_EQ(image[235008], 1);
    EXPECT_EQ(image[235009], 3);
    EXPECT_STREQ(reinterpret_cast<const char*>(&image[235010]), "Ann[");
    // Each name field takes 46 bytes, so the display name starts at 235010 + 46. It differs from
    // the plain name in that the opening bracket is doubled.
    EXPECT_STREQ(reinterpret_cast<const char*>(&image[235056]), "Ann[[");
    EXPECT_EQ(image[235102] | image[235103] << 8, 2026);
    EXPECT_EQ(image[235104], 12);
    EXPECT_EQ(image[235109], 1);  // weekday
    EXPECT_EQ(image[235110], 0);
    EXPECT_EQ(U32At(image, 235112), 0x01020304u);
    EXPECT_EQ(U32At(image, 235116), 14u);
    EXPECT_EQ(image[235116 + 92], 1);
    EXPECT_EQ(U32At(image, 235212), 2u);
    EXPECT_EQ(U32At(image, 235212 + 64), 7u);
    EXPECT_EQ(image[235288], 0xAB);
    // The controls take 304 bytes from 235288, so index 303 is the last byte before the visual
    // settings at 235592.
    EXPECT_EQ(image[235591], 0xCD);
    // Visual settings defaults: crowd 1, grass 1, resolution 5, full screen
    // 1, reflections 1, tree detail 0, bloom 1, then width and height.
    const uint8_t visual[28] = {1, 1, 0, 0, 5, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0};
    // The width of 1280 is 0x0500, which gives the bytes 0, 5, 0, 0 at offset 20 of the block; the
    // height was not set and stays 0.
    EXPECT_EQ(std::memcmp(&image[235592], visual, sizeof visual), 0);
    EXPECT_EQ(image[235620], 1);
    EXPECT_EQ(image[235621] | image[235622] | image[235623], 0);

    auto back = std::make_unique<tTWProfile>();
    back->Read(image.data());
    // Images are compared, not objects, so padding in memory plays no part. A byte that Write
    // skipped would be 0xCC on both sides and pass here; the zero checks above are what catch it.
    EXPECT_EQ(Image(*back), image);
}

TEST(Profile, ReadEndsStoredNamesInsideTheirFields)
{
    std::vector<uint8_t> image = Image(tTWProfile());
    // 92 bytes cover both 46-byte name fields and leave no terminator in either. Read has to end
    // each one itself, at 45 characters, or strlen would run on into the fields that follow.
    std::memset(&image[235010], 'x', 92);
    auto p = std::make_unique<tTWProfile>();
    p->Read(image.data());
    EXPECT_EQ(std::strlen(p->GetNameText()), 45u);
    EXPECT_EQ(std::strlen(p->GetDisplayName()), 45u);
}

TEST(Profile, NamesAndDisplayNames)
{
    struct Case {
        std::string text, name, display;
    };
    const std::string e2 = "\xC3\xA9";  // two bytes
    std::string fifty;
    for (int i = 0; i < 25; ++i)
        fifty += e2;
    const std::string a44(44, 'a');
    // A name holds at most 45 bytes plus its terminator, and the cut falls between whole
    // characters. The 25 two-byte characters make 50 bytes, of which 22 characters, 44 bytes, are
    // kept. In the last case the name is exactly 45 bytes, but its display form would need 46.
    const Case cases[] = {
        {"a{b", "a{b", "a{{b"},
        {"[x]", "[x]", "[[x]"},
        // 45 bytes fit; the 23rd two-byte character would straddle the end.
        {fifty, fifty.substr(0, 44), fifty.substr(0, 44)},
        {a44 + "\xE2\x82\xAC", a44, a44},  // a 3-byte character that cannot fit
        // A doubled brace that does not fit whole is dropped whole.
        {a44 + "{", a44 + "{", a44},
    };
    for (const Case& c : cases) {
        auto p = std::make_unique<tTWProfile>();
        p->SetName(c.text.c_str());
        EXPECT_TRUE(p->IsInUse());
        EXPECT_EQ(std::string(p->GetNameText()), c.name) << c.text;
        EXPECT_EQ(std::string(p->GetDisplayName()), c.display) << c.text;
    }
}

TEST(Profile, EmptyNameShowsTheSlotsDefaultName)
{
    auto p = std::make_unique<tTWProfile>();
    // Slots count from 0 and the default labels from 1, so slot 2 shows golfer_3. With no text
    // table installed the label itself is shown.
    p->ResetForSlot(2);
    p->SetNameText("");
    EXPECT_STREQ(p->GetDisplayName(), "golfer_3");
    p->SetName("");  // named, but the name stays
    EXPECT_TRUE(p->IsInUse());
    EXPECT_STREQ(p->GetDisplayName(), "golfer_3");
    TextTable table("golfer_1:Player One\ngolfer_3:Player Three\n");
    p->ResetForSlot(7);
    // Slot 7 takes the first golfer's default name, not a label golfer_8, while the slot number
    // itself is stored unchanged.
    EXPECT_STREQ(p->GetDisplayName(), "Player One");
    EXPECT_EQ(p->GetSlotNumber(), 7);
}

TEST(Profile, ResetKeepsStatisticsAndControls)
{
    auto p = std::make_unique<tTWProfile>();
    p->m_stats.RecordHolePlayed(Rules(1));
    p->m_controls[5] = 9;
    p->SetName("Zed");
    p->m_playTime = 120;
    // Reset clears the name, the in-use mark and the play time. The hole recorded before it and
    // the control byte must come through untouched.
    p->Reset();
    EXPECT_FALSE(p->IsInUse());
    EXPECT_STREQ(p->GetNameText(), "");
    EXPECT_EQ(p->GetPlayTime(), 0.0f);
    EXPECT_EQ(p->m_stats.AllPlayBlock(1)->cells[7].count, 1);
    EXPECT_EQ(p->m_controls[5], 9);
    EXPECT_EQ(p->m_resetFlag, 1);
}

TEST(PlayerStats, HoleScoresAddToTheirCells)
{
    struct Case {
        int strokes, par;
        std::vector<int> cells;
    };
    // Cell 8 counts every hole scored, and the score against par picks cell 16 + strokes - par: 5
    // on a par 3 gives 18, 2 on a par 5 gives 13. A score of +4 would give 20, which is not a
    // score cell, so nothing more is counted. A hole in one adds cell 12 beside the one for its
    // score.
    const Case cases[] = {
        {5, 3, {8, 18}},      // double bogey
        {7, 3, {8}},          // +4: no cell
        {1, 3, {8, 12, 14}},  // hole in one, eagle
        {2, 5, {8, 13}},      // double eagle
        {4, 4, {8, 16}},
    };
    for (const Case& c : cases) {
        auto stats = std::make_unique<tTWPlayerStats>();
        stats->Clear();
        stats->RecordHoleScore(Rules(1), c.strokes, c.par);
        EXPECT_EQ(CountedCells(stats->AllPlayBlock(1)), c.cells) << c.strokes << " on par " << c.par;
    }
}

TEST(PlayerStats, ShotsByModeAndClub)
{
    struct Case {
        const char* what;
        tTWGameSettings rules;
        int32_t club, stroke;
        bool gir, oob;
        std::vector<int> cells;
    };
    // Cells 2 and 5 count in each of these rows, and cell 3 in each row with club 0. Cell 4 needs
    // a putt outside practice, training and the putting challenge. The gir flag adds cell 9 and
    // oob adds cell 10, but gir is ignored for a putt in training or in a putting challenge. Cell
    // 1 is filled by the tee shot with club 9 and not by the second stroke with club 8.
    const Case cases[] = {
        {"putt in a round", Rules(1), 0, 3, false, false, {2, 3, 4, 5}},
        {"putt in practice", Rules(1, 3), 0, 3, false, false, {2, 3, 5}},
        {"putt in training", Rules(1, 5), 0, 3, true, false, {2, 3, 5}},
        {"putt in a putting challenge", Rules(1, 1, 2), 0, 2, true, false, {2, 3, 5}},
        {"putt in a match-up", Rules(1, 1, 3), 0, 2, true, false, {2, 3, 4, 5, 9}},
        {"drive off the tee", Rules(1), 9, 1, true, true, {1, 2, 5, 9, 10}},
        {"wood from the fairway", Rules(1), 8, 2, false, false, {2, 5}},
    };
    for (const Case& c : cases) {
        auto stats = std::make_unique<tTWPlayerStats>();
        stats->Clear();
        stats->RecordShot(c.rules, 1000.0f, c.club, c.stroke, c.gir, c.oob);
        EXPECT_EQ(CountedCells(stats->AllPlayBlock(1)), c.cells) << c.what;
    }
}

TEST(PlayerStats, BlocksChosenByModeAndCourse)
{
    auto stats = std::make_unique<tTWPlayerStats>();
    stats->Clear();
    // A driving challenge counts holes played in all play only.
    stats->RecordHolePlayed(Rules(4, 1, 0));
    EXPECT_EQ(stats->AllPlayBlock(4)->cells[7].count, 1);
    EXPECT_EQ(stats->ChallengeBlock(4, 0)->cells[7].count, 0);
    stats->RecordHolePlayed(Rules(4, 1, 3));
    EXPECT_EQ(stats->ChallengeBlock(4, 3)->cells[7].count, 1);
    stats->RecordHoleScore(Rules(4, 1, 0), 4, 4);
    // The exception above is for holes played alone: a hole score in the same driving challenge
    // does reach the challenge block.
    EXPECT_EQ(stats->ChallengeBlock(4, 0)->cells[16].count, 1);
    // Tournament groups 0 and 1 only.
    stats->RecordHoleScore(Rules(5, 2, 1), 4, 4);
    stats->RecordHoleScore(Rules(5, 2, 4), 4, 4);
    EXPECT_EQ(stats->TournamentBlock(5, 1)->cells[16].count, 1);
    // Group 4 still yields a block to look at, but its score went to the all-play block alone.
    // That is why all play holds 2 and group 1 holds 1.
    EXPECT_EQ(stats->TournamentBlock(5, 4)->cells[16].count, 0);
    EXPECT_EQ(stats->AllPlayBlock(5)->cells[16].count, 2);
    // Courses without a block record nothing, and harm nothing.
    auto before = std::make_unique<tTWPlayerStats>(*stats);
    for (int32_t course : {-1, 48, 1000, INT32_MIN})
        stats->RecordShot(Rules(course, 1, 9), 500.0f, 9, 1, true, true);
    // Course 47 is the last with a block, so all play counts this hole: 3 on a par 4 fills cells 8
    // and 15. The challenge type 40 must add nothing elsewhere.
    stats->RecordHoleScore(Rules(47, 1, 40), 3, 4);  // challenge type outside the table
    EXPECT_EQ(stats->AllPlayBlock(47)->cells[15].count, 1);
    // The two cells that were rightly filled are emptied again, so that what remains must equal
    // the copy taken before.
    const_cast<tTWStatBlock*>(stats->AllPlayBlock(47))->cells[8] = {};
    const_cast<tTWStatBlock*>(stats->AllPlayBlock(47))->cells[15] = {};
    EXPECT_EQ(std::memcmp(before.get(), stats.get(), sizeof *stats), 0);
}

TEST(PlayerStats, RowsShowDistancesInYardsAndAverages)
{
    TextTable table("challenge_distance_yards:%.2f yds\nstatistic_longest_drive:Longest drive\n");
    auto stats = std::make_unique<tTWPlayerStats>();
    stats->Clear();
    // 2,500 cm is 27.34 yards: one decimal below 30.
    stats->RecordShot(Rules(1), 2500.0f, 9, 1, false, false);
    tTWPlayerStats::tRow row = stats->GetRow(10, 0, 0, 0);
    EXPECT_STREQ(row.label, "Longest drive");
    // A yard is 91.44 cm. The two decimals asked for by the text do not appear: 27.34 is shown as
    // 27.3, and 20000 cm, 218.72 yards, as 219.
    EXPECT_STREQ(row.valueText, "27.3 yds");
    // The longest over every course, whole yards from 30.
    stats->RecordShot(Rules(6), 20000.0f, 9, 1, false, false);
    row = stats->GetRow(10, 0, 0, 0);
    EXPECT_STREQ(row.valueText, "219 yds");
    // A course number of 0 looks over all courses and 1 at that course alone, so the longer drive
    // on course 6 does not show here.
    row = stats->GetRow(10, 1, 0, 0);
    EXPECT_STREQ(row.valueText, "27.3 yds");
    // No holes finished: the putts are divided by 1.
    stats->RecordShot(Rules(1), 300.0f, 0, 2, false, false);
    stats->RecordShot(Rules(1), 100.0f, 0, 3, false, false);
    EXPECT_EQ(stats->GetRow(12, 0, 0, 0).value, 2.0f);
    // Two rounds of 72 and 80: average 76 over 2 rounds.
    stats->RecordRoundFinished(Rules(1), 72);
    stats->RecordRoundFinished(Rules(1), 80);
    EXPECT_EQ(stats->GetRow(11, 0, 0, 0).value, 76.0f);
    EXPECT_STREQ(stats->GetRow(13, 0, 0, 0).valueText, "2");
    tTWPlayerStats::tRow rows[18];
    int32_t count = 0;
    // The count asked for is capped at the 18 rows there are, so an array of 18 is enough even
    // when 30 are asked for.
    stats->FormatRows(rows, &count, 30, 0, 0, 0, 0);
    EXPECT_EQ(count, 18);
    stats->FormatRows(rows, &count, 5, 0, 0, 0, 0);
    EXPECT_EQ(count, 5);
}

TEST(PlayerStats, DistanceTextTakesOnlyOneNumberConversion)
{
    auto stats = std::make_unique<tTWPlayerStats>();
    stats->Clear();
    // 9144 cm is exactly 100 yards, so no rounding mixes with what each format does to the number.
    stats->RecordShot(Rules(1), 9144.0f, 9, 1, false, false);
    struct Case {
        const char* format;
        const char* shown;
    };
    const Case cases[] = {
        {"challenge_distance_yards:%.0f yards", "100 yards"},
        {"challenge_distance_yards:%s%s%n", "100.0"},      // none of its kind: the plain number
        {"challenge_distance_yards:%.0f %f", "100 %f"},     // the second as written
        {"challenge_distance_yards:%d", "100.0"},          // wrong kind
        {"challenge_distance_yards:100%% %.1f", "100% 100.0"},
        {"challenge_distance_yards:%.123f %.1f", "%.123f 100.0"},  // three digits are not a precision
    };
    for (const Case& c : cases) {
        // The table is made inside the loop so that it is removed before the next one is
        // installed; its destructor would otherwise clear the newer table.
        TextTable table(c.format);
        EXPECT_STREQ(stats->GetRow(10, 0, 0, 0).valueText, c.shown) << c.format;
    }
}
