/*
 * Keeps a player's profile: shot and round statistics, names, time stamp, rules, controls and
 * visual settings, with the record they are stored in. Play events go through the Record calls to
 * Add, which puts a sample in the course's all-play block and, by game mode, in a tournament or
 * challenge block; FormatRows reads those blocks back through kStats and turns them into labelled
 * text. Write and Read are mirror images laid out by the class's own member offsets, so a change
 * to one must be matched in the other. SetDefaultControls must run before ResetForSlot, which
 * copies its controls.
 */
#include "Game/SaveGame/TWProfile.h"

#include "Game/DB/TWDBText.h"
#include "Game/Entities/TWSettingsEntity.h"
#include "Game/settings/TWRecordBytes.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

uint8_t g_defaultControls[tTWProfile::kControlsSize] = {};

// How FormatRows gets a value from a cell: its best, its total, its count, or its total divided by
// another figure. For kPerCount that is the cell's own count, for kPerHoleFinished the total of
// cell 8.
enum : int32_t {
    kBest = 1,
    kTotal = 2,
    kPerCount = 3,
    kPerShot = 4,
    kPerHolePlayed = 5,
    kPerHoleFinished = 6,
    kPerRound = 7,
    kCount = 11,  // the cell's count (rounds: cell 6 counts one per round)
};

// The cell is an index into tTWStatBlock::cells, and the id must not be 0, which FormatRows takes
// to mean the whole table.
struct tStatDef {
    int32_t id;
    char key[32];
    int32_t cell;
    int32_t kind;
    uint32_t scope;
};

// Cell 6 carries the round's strokes with one count per round, so the
// average score is its total per count and the rounds are its count.
const tStatDef kStats[tTWPlayerStats::kStatCount] = {
    {1, "statistic_holes_in_one", 12, kTotal, 0xFFFF},
    {2, "statistic_double_eagles", 13, kTotal, 0xFFFF},
    {3, "statistic_eagles", 14, kTotal, 0xFFFF},
    {4, "statistic_birdies", 15, kTotal, 0xFFFF},
    {5, "statistic_pars", 16, kTotal, 0xFFFF},
    {6, "statistic_bogeys", 17, kTotal, 0xFFFF},
    {7, "statistic_double_bogeys", 18, kTotal, 0xFFFF},
    {8, "statistic_triple_bogeys", 19, kTotal, 0xFFFF},
    {9, "statistic_longest_putt", 3, kBest, 0xFFFF},
    {10, "statistic_longest_drive", 1, kBest, 0xFFFF},
    {11, "statistic_average_score", 6, kPerCount, 0xFFFF},
    {12, "statistic_average_putts", 4, kPerHoleFinished, 0xFFFF},
    {13, "statistic_rounds", 6, kCount, 0xFFFF},
    {14, "statistic_holes_played", 7, kTotal, 0xFFFF},
    {15, "statistic_shots_played", 5, kTotal, 0xFFFF},
    {16, "statistic_gir", 9, kTotal, 0xFFFF},
    {17, "statistic_drive_average", 1, kPerCount, 0xFFFF},
    {18, "statistic_out_of_bounds", 10, kTotal, 0xFFFF},
};

// Putts and greens in regulation count outside practice, training and the
// challenges other than match-up.
bool IsCounting(const tTWGameSettings& rules)
{
    const int32_t m = rules.m_gameMode;
    if (m == tTWGameSettings::kModePractice || m == tTWGameSettings::kModeTraining)
        return false;
    if (m == tTWGameSettings::kModeChallenge)
        return rules.m_challengeKind == 3;
    return true;
}

void AddToCell(tTWStatCell& c, float v)
{
    if (v > c.best)
        c.best = v;
    c.total += v;
    c.count = uint16_t(c.count + 1);
}

// A yard is 91.44 centimetres, so recorded distances are in centimetres.
constexpr float kYard = 91.44f;

}  // namespace

// --- Statistics ------------------------------------------------------------

const tTWStatBlock* tTWPlayerStats::AllPlayBlock(int course) const
{
    // m_blocks holds three runs: one all-play block per course, then kTournamentGroups per course,
    // then kChallengeTypes per course. A course outside the table gives null, which Add and
    // FormatRows skip.
    return course >= 0 && course < kCourses ? &m_blocks[course] : nullptr;
}

const tTWStatBlock* tTWPlayerStats::TournamentBlock(int course, int group) const
{
    if (course < 0 || course >= kCourses || group < 0 || group >= kTournamentGroups)
        return nullptr;
    return &m_blocks[kCourses + course * kTournamentGroups + group];
}

const tTWStatBlock* tTWPlayerStats::ChallengeBlock(int course, int type) const
{
    if (course < 0 || course >= kCourses || type < 0 || type >= kChallengeTypes)
        return nullptr;
    return &m_blocks[kCourses * (1 + kTournamentGroups) + course * kChallengeTypes + type];
}

void tTWPlayerStats::Add(const tTWGameSettings& rules, int cell, float value)
{
    const int c = rules.m_courseId;
    // Courses outside the table have no block: nothing is recorded.
    if (c < 0 || c >= kCourses || cell < 0 || cell >= tTWStatBlock::kCells)
        return;
    // The block lookups are const because FormatRows uses them too. Add is not const, so the cast
    // gives back write access to its own member.
    auto add = [&](const tTWStatBlock* b) {
        if (b)
            AddToCell(const_cast<tTWStatBlock*>(b)->cells[cell], value);
    };
    add(AllPlayBlock(c));
    if (rules.m_gameMode == tTWGameSettings::kModeTournament && (rules.m_statsGroup == 0 || rules.m_statsGroup == 1))
        add(TournamentBlock(c, rules.m_statsGroup));
    // Cells 7 and 11 reach a challenge block just for kind 3; the other cells do so for whatever
    // kind ChallengeBlock accepts.
    if (rules.m_gameMode == tTWGameSettings::kModeChallenge &&
        ((cell != 7 && cell != 11) || rules.m_challengeKind == 3))
        add(ChallengeBlock(c, rules.m_challengeKind));
}

void tTWPlayerStats::RecordShot(float distance, int32_t clubKind, int32_t strokeOnHole, bool gir, bool oob)
{
    RecordShot(tTWSettingsEntity::GetGameSettings(), distance, clubKind, strokeOnHole, gir, oob);
}

void tTWPlayerStats::RecordShot(const tTWGameSettings& rules, float distance, int32_t clubKind,
                                int32_t strokeOnHole, bool gir, bool oob)
{
    // A putt, club kind 0, over a distance of 500 adds 500 to cells 2 and 3, and 1 to cell 5 and,
    // when counting, to cell 4. The total of cell 5 is thus the number of shots.
    const bool counting = IsCounting(rules);
    Add(rules, 5, 1.0f);
    Add(rules, 2, distance);
    if (clubKind == 0) {
        Add(rules, 3, distance);
        if (counting)
            Add(rules, 4, 1.0f);
    }
    // A first stroke with a club kind other than 8 or 9 stays out of the longest drive and the
    // drive average.
    if (strokeOnHole == 1 && (clubKind == 8 || clubKind == 9))
        Add(rules, 1, distance);
    if (gir && counting)
        Add(rules, 9, 1.0f);
    if (oob)
        Add(rules, 10, 1.0f);
}

void tTWPlayerStats::RecordHolePlayed()
{
    RecordHolePlayed(tTWSettingsEntity::GetGameSettings());
}

void tTWPlayerStats::RecordHolePlayed(const tTWGameSettings& rules)
{
    Add(rules, 7, 1.0f);
}

void tTWPlayerStats::RecordHoleScore(int32_t strokes, int32_t par)
{
    RecordHoleScore(tTWSettingsEntity::GetGameSettings(), strokes, par);
}

void tTWPlayerStats::RecordHoleScore(const tTWGameSettings& rules, int32_t strokes, int32_t par)
{
    // Cell 8 counts scored holes and is what average putts divide by. Cell 7, from
    // RecordHolePlayed, is a separate count.
    Add(rules, 8, 1.0f);
    // Cell 16 is par: 3 strokes on a par 4 give 3 - 4 + 16 = 15, a birdie.
    const int32_t cell = strokes - par + 16;
    // Four or more over par gives 20 and up, which is not recorded here. One stroke on a par 5
    // gives 12, which the hole-in-one line below adds; without the lower limit it would count
    // twice.
    if (cell >= 13 && cell <= 19)
        Add(rules, cell, 1.0f);
    if (strokes == 1)
        Add(rules, 12, 1.0f);
}

void tTWPlayerStats::RecordRoundFinished(int32_t roundStrokes)
{
    RecordRoundFinished(tTWSettingsEntity::GetGameSettings(), roundStrokes);
}

void tTWPlayerStats::RecordRoundFinished(const tTWGameSettings& rules, int32_t roundStrokes)
{
    // One sample per round: 70 and 74 leave a total of 144 and a count of 2, an average score of
    // 72.
    Add(rules, 6, float(roundStrokes));
}

void tTWPlayerStats::Clear()
{
    // This also zeroes the cells' pad, which Write can copy straight to the record.
    std::memset(m_blocks, 0, sizeof m_blocks);
}

tTWPlayerStats::tRow tTWPlayerStats::GetRow(int32_t statId, int32_t course, int32_t tournamentIndex,
                                            int32_t challengeIndex) const
{
    tRow row;
    int32_t count = 0;
    FormatRows(&row, &count, 1, statId, course, tournamentIndex, challengeIndex);
    return row;
}

void tTWPlayerStats::FormatRows(tRow* rows, int32_t* count, int32_t rowLimit, int32_t statId, int32_t course,
                                int32_t tournamentIndex, int32_t challengeIndex) const
{
    int32_t n = 0;
    for (int i = 0; i < kStatCount && n < rowLimit; ++i) {
        const tStatDef& def = kStats[i];
        if (statId != 0 && def.id != statId)
            continue;
        int divisorCell = -1;
        float multiplier = 1.0f;
        switch (def.kind) {
        case kPerShot: divisorCell = 5; break;
        case kPerHolePlayed: divisorCell = 7; break;
        case kPerHoleFinished: divisorCell = 8; break;
        case kPerRound: divisorCell = 7; multiplier = 18.0f; break;
        default: break;
        }
        float best = 0.0f, total = 0.0f, divisor = 0.0f, cellCount = 0.0f;
        auto take = [&](const tTWStatBlock* b) {
            if (!b)
                return;
            const tTWStatCell& c = b->cells[def.cell];
            if (c.best > best)
                best = c.best;
            total += c.total;
            cellCount += float(c.count);
            // Totals and divisors are summed over the blocks and divided once, so courses weigh by
            // their samples: 144 over 2 rounds and 81 over 1 give 225 / 3 = 75, not the mean of 72
            // and 81.
            divisor += def.kind == kPerCount ? float(c.count) : (divisorCell >= 0 ? b->cells[divisorCell].total : 0.0f);
        };
        // Zero or less means the courses together, from the all-play blocks, and the other two
        // indexes are ignored. With one course, a challenge index from 1 up wins over a tournament
        // index.
        if (course <= 0) {
            for (int c = 0; c < kCourses; ++c)
                take(AllPlayBlock(c));
        } else if (challengeIndex >= 1) {
            take(ChallengeBlock(course, challengeIndex));
        } else if (tournamentIndex < 1) {
            take(AllPlayBlock(course));
        } else {
            take(TournamentBlock(course, tournamentIndex));
        }
        float value;
        switch (def.kind) {
        case kBest: value = best; break;
        case kTotal: value = total; break;
        case kCount: value = cellCount; break;
        case kPerCount:
        case kPerShot:
        case kPerHolePlayed:
        case kPerHoleFinished:
        case kPerRound: value = total / ((divisor < 1.0f ? 1.0f : divisor) * multiplier); break;
        default: value = total * 100.0f; break;
        }
        tRow& row = rows[n++];
        row.label = TWText_Lookup(def.key);
        row.value = value;
        // Formatted wide, then cut to the row's field on a character start.
        char text[64] = {};
        // Cells 1 to 3 hold distances: 22860 becomes 250 yards and prints as 250, while 1371.6
        // becomes 15 and prints as 15.0.
        if (def.cell >= 1 && def.cell <= 3) {
            const double yards = double(value) / double(kYard);
            const char* format = TWText_Lookup("challenge_distance_yards");
            // The text is matched on its first five characters, and what follows them is taken as
            // the unit. A text of another form goes through TWText_FormatNumber, and if that
            // returns false a plain number is shown.
            if (std::strncmp(format, "%.2f ", 5) == 0) {
                // The unit after the number; the precision is ours.
                char unit[32];
                TWText_CopyField(unit, sizeof unit, format + 5);
                std::snprintf(text, sizeof text, yards < 30.0 ? "%.1f %s" : "%.0f %s", yards, unit);
            } else if (!TWText_FormatNumber(text, sizeof text, format, 'f', yards)) {
                std::snprintf(text, sizeof text, "%.1f", yards);
            }
        } else {
            std::snprintf(text, sizeof text, "%d", int(value));
        }
        TWText_CopyField(row.valueText, sizeof row.valueText, text);
    }
    if (count)
        *count = n;
}

// --- Profile ---------------------------------------------------------------

tTWProfile::tTWProfile()
{
    // Reset leaves statistics and visual settings alone, so a new profile has to set them itself.
    m_stats.Clear();
    m_visual = tTWVisualSettingsRecord();
    m_resetFlag = 1;
    Reset();
}

void tTWProfile::Reset()
{
    m_named = 0;
    std::memset(m_name, 0, sizeof m_name);
    std::memset(m_displayName, 0, sizeof m_displayName);
    m_time = tTWProfileTime{};
    m_playTime = 0;
    m_rules.ResetRules();
    m_appearance.Reset();
    m_resetFlag = 1;
}

void tTWProfile::ResetForSlot(int32_t slot)
{
    Reset();
    SetDefaultName(slot);
    m_slot = uint8_t(slot);
    std::memcpy(m_controls, g_defaultControls, sizeof m_controls);
}

void tTWProfile::SetDefaultControls(const uint8_t record[kControlsSize])
{
    std::memcpy(g_defaultControls, record, kControlsSize);
}

void tTWProfile::SetDefaultName(int32_t slot)
{
    static const char* const kKeys[4] = {"golfer_1", "golfer_2", "golfer_3", "golfer_4"};
    SetNameText(TWText_Lookup(kKeys[slot >= 0 && slot < 4 ? slot : 0]));
}

void tTWProfile::SetName(const char* text)
{
    // An empty or null text still marks the profile as named and keeps the name it has.
    m_named = 1;
    if (text && *text)
        SetNameText(text);
}

void tTWProfile::SetNameText(const char* text)
{
    TWText_CopyField(m_name, sizeof m_name, text);
    // The menu text codes read "{" and "[" as markup: each is written
    // twice. A pair that does not fit whole is left out, and so is a
    // character that does not fit whole.
    std::memset(m_displayName, 0, sizeof m_displayName);
    // One byte is kept for the end mark, which the memset has already put there. A{b is stored as
    // A{{b. With one byte free a brace ends the copy, and what follows it is dropped too.
    const size_t limit = kNameSize - 1;
    size_t out = 0;
    for (const char* p = m_name; *p;) {
        if (*p == '{' || *p == '[') {
            if (out + 2 > limit)
                break;
            m_displayName[out++] = *p;
            m_displayName[out++] = *p++;
            continue;
        }
        // Takes the UTF-8 continuation bytes, 10xxxxxx, together with their first byte, so a cut
        // falls between characters.
        size_t len = 1;
        while (p[len] && (static_cast<unsigned char>(p[len]) & 0xC0) == 0x80)
            ++len;
        if (out + len > limit)
            break;
        std::memcpy(m_displayName + out, p, len);
        out += len;
        p += len;
    }
}

const char* tTWProfile::GetDisplayName()
{
    // An empty name is filled in when asked for, for instance after Read took one from a record.
    // This replaces m_name too, even if just the display name was empty.
    if (!m_name[0] || !m_displayName[0])
        SetDefaultName(m_slot);
    return m_displayName;
}

void tTWProfile::StampTime()
{
    const std::time_t now = std::time(nullptr);
    std::tm local = {};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0, so January becomes month 1. The weekday keeps 0
    // for Sunday.
    m_time.year = uint16_t(local.tm_year + 1900);
    m_time.month = uint8_t(local.tm_mon + 1);
    m_time.day = uint8_t(local.tm_mday);
    m_time.hour = uint8_t(local.tm_hour);
    m_time.minute = uint8_t(local.tm_min);
    m_time.second = uint8_t(local.tm_sec);
    m_time.weekday = uint8_t(local.tm_wday);
}

void tTWProfile::Write(uint8_t* out) const
{
    tTWByteWriter w(out, kSize);
    if constexpr (std::endian::native == std::endian::little) {
        // The cells' memory is their file image (layout asserted); the
        // padding is always kept 0.
        std::memcpy(out, m_stats.m_blocks, sizeof m_stats.m_blocks);
        w.At(sizeof m_stats.m_blocks);
    } else {
        for (const tTWStatBlock& b : m_stats.m_blocks)
            for (const tTWStatCell& c : b.cells) {
                w.F32(c.best);
                w.F32(c.total);
                w.U16(c.count);
                w.U16(0);
            }
    }
    w.U8(m_named);
    w.U8(m_slot);
    w.Bytes(m_name, sizeof m_name);
    w.Bytes(m_displayName, sizeof m_displayName);
    w.U16(m_time.year);
    for (uint8_t v : {m_time.month, m_time.day, m_time.hour, m_time.minute, m_time.second, m_time.weekday})
        w.U8(v);
    w.At(offsetof(tTWProfile, m_playTime));
    w.U32(m_playTime);
    m_appearance.Write(out + offsetof(tTWProfile, m_appearance));
    m_rules.Write(out + offsetof(tTWProfile, m_rules));
    // Appearance and rules were written by address, not through the cursor, so the cursor is set
    // again here.
    w.At(offsetof(tTWProfile, m_controls));
    w.Bytes(m_controls, sizeof m_controls);
    w.U8(m_visual.crowd);
    w.U8(m_visual.grass);
    // The zeros stand for gaps in the settings: resolution starts at byte 4, treeDetail at 12. The
    // bloom byte ends at 17, so the jump after it goes to 20 for width.
    w.U16(0);
    w.I32(m_visual.resolution);
    w.U8(m_visual.fullscreen);
    w.U8(m_visual.reflections);
    w.U16(0);
    w.I32(m_visual.treeDetail);
    w.U8(m_visual.bloom);
    w.At(offsetof(tTWProfile, m_visual) + 20);
    w.I32(m_visual.width);
    w.I32(m_visual.height);
    w.U8(m_resetFlag);
}

void tTWProfile::Read(const uint8_t* in)
{
    tTWByteReader r(in);
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(m_stats.m_blocks, in, sizeof m_stats.m_blocks);
        // Forces the padding to 0 whatever the record held, because Write copies it out as it is.
        for (tTWStatBlock& b : m_stats.m_blocks)
            for (tTWStatCell& c : b.cells)
                c.pad = 0;
        r.At(sizeof m_stats.m_blocks);
    } else {
        for (tTWStatBlock& b : m_stats.m_blocks)
            for (tTWStatCell& c : b.cells) {
                c.best = r.F32();
                c.total = r.F32();
                c.count = r.U16();
                c.pad = 0;
                r.U16();
            }
    }
    m_named = r.U8();
    m_slot = r.U8();
    r.Bytes(m_name, sizeof m_name);
    r.Bytes(m_displayName, sizeof m_displayName);
    // Stored texts are always ended inside their field.
    m_name[kNameSize - 1] = 0;
    m_displayName[kNameSize - 1] = 0;
    m_time.year = r.U16();
    for (uint8_t* v : {&m_time.month, &m_time.day, &m_time.hour, &m_time.minute, &m_time.second, &m_time.weekday})
        *v = r.U8();
    r.At(offsetof(tTWProfile, m_playTime));
    m_playTime = r.U32();
    m_appearance.Read(in + offsetof(tTWProfile, m_appearance));
    m_rules.Read(in + offsetof(tTWProfile, m_rules), tTWGameSettings::kSize);
    r.At(offsetof(tTWProfile, m_controls));
    r.Bytes(m_controls, sizeof m_controls);
    // From here on the reads and skips must follow Write step for step, two-byte gaps included, or
    // the later fields shift.
    m_visual.crowd = r.U8();
    m_visual.grass = r.U8();
    r.U16();
    m_visual.resolution = r.I32();
    m_visual.fullscreen = r.U8();
    m_visual.reflections = r.U8();
    r.U16();
    m_visual.treeDetail = r.I32();
    m_visual.bloom = r.U8();
    r.At(offsetof(tTWProfile, m_visual) + 20);
    m_visual.width = r.I32();
    m_visual.height = r.I32();
    m_resetFlag = r.U8();
}
