#pragma once
// tTWProfile: one of the four player slots kept in the save file, 235,624
// bytes whose layout is the file's: the statistics block, name, display name,
// time stamp, appearance, rules, controls and visual settings defaults.
// tTWPlayerStats: the statistics block, cells of best/total/count per course
// in three regions (all play, tournament groups, challenge types).

#include "Game/DB/TWAppearanceDB.h"
#include "Game/settings/TWGameSettings.h"

#include <cstddef>
#include <cstdint>

struct tTWStatCell {
    float best;
    float total;
    uint16_t count;
    uint16_t pad;
};
static_assert(sizeof(tTWStatCell) == 12);
static_assert(offsetof(tTWStatCell, total) == 4 && offsetof(tTWStatCell, count) == 8);

struct tTWStatBlock {
    static constexpr int kCells = 24;
    tTWStatCell cells[kCells];
};
static_assert(sizeof(tTWStatBlock) == 288);

class tTWPlayerStats {
public:
    static constexpr int kCourses = 48;
    static constexpr int kTournamentGroups = 6;
    static constexpr int kChallengeTypes = 10;
    static constexpr int kBlocks = kCourses * (1 + kTournamentGroups + kChallengeTypes);
    static constexpr size_t kSize = 235008;
    static constexpr int kStatCount = 18;

    // A prepared text row of the statistics screen.
    struct tRow {
        const char* label = nullptr;
        char valueText[16] = {};
        float value = 0.0f;
        void Clear()
        {
            label = nullptr;
            value = 0.0f;
        }
    };

    // The recorders add to the blocks chosen by the rules record (the
    // settings entity's by default). Courses outside 0..47 record nothing.
    void RecordShot(float distance, int32_t clubKind, int32_t strokeOnHole, bool greenInRegulation,
                    bool outOfBounds);
    void RecordShot(const tTWGameSettings& rules, float distance, int32_t clubKind, int32_t strokeOnHole,
                    bool greenInRegulation, bool outOfBounds);
    void RecordHolePlayed();
    void RecordHolePlayed(const tTWGameSettings& rules);
    void RecordHoleScore(int32_t strokes, int32_t par);
    void RecordHoleScore(const tTWGameSettings& rules, int32_t strokes, int32_t par);
    // Cell 6 takes the round's strokes: its total / count is the average
    // score and its count the rounds played.
    void RecordRoundFinished(int32_t roundStrokes);
    void RecordRoundFinished(const tTWGameSettings& rules, int32_t roundStrokes);
    void Clear();

    // Up to rowLimit (at most 18) rows, or the one row of statId when it is
    // not 0. course <= 0 sums over every course.
    void FormatRows(tRow* rows, int32_t* count, int32_t rowLimit, int32_t statId, int32_t course,
                    int32_t tournamentIndex, int32_t challengeIndex) const;
    tRow GetRow(int32_t statId, int32_t course, int32_t tournamentIndex, int32_t challengeIndex) const;

    const tTWStatBlock* AllPlayBlock(int course) const;
    const tTWStatBlock* TournamentBlock(int course, int group) const;
    const tTWStatBlock* ChallengeBlock(int course, int type) const;

    // Block i of the 816 in file order.
    tTWStatBlock m_blocks[kBlocks];

private:
    void Add(const tTWGameSettings& rules, int cell, float value);
};
static_assert(sizeof(tTWPlayerStats) == tTWPlayerStats::kSize);

struct tTWProfileTime {
    uint16_t year;
    uint8_t month, day, hour, minute, second, weekday;
};
static_assert(sizeof(tTWProfileTime) == 8);

// The visual settings record in the layout the visual settings screen uses.
struct tTWVisualSettingsRecord {
    uint8_t crowd = 1;
    uint8_t grass = 1;
    uint8_t pad2[2] = {};
    int32_t resolution = 5;
    uint8_t fullscreen = 1;
    uint8_t reflections = 1;
    uint8_t pad10[2] = {};
    int32_t treeDetail = 0;
    uint8_t bloom = 1;
    uint8_t pad17[3] = {};
    int32_t width = 0;
    int32_t height = 0;
};
static_assert(sizeof(tTWVisualSettingsRecord) == 28);

class tTWProfile {
public:
    static constexpr size_t kSize = 235624;
    static constexpr size_t kNameSize = 46;
    static constexpr size_t kControlsSize = 304;

    tTWProfile();

    void Reset();
    void ResetForSlot(int32_t slot);
    void SetDefaultName(int32_t slot);
    void SetName(const char* text);
    void SetNameText(const char* text);
    const char* GetDisplayName();
    void StampTime();
    float GetPlayTime() const { return float(m_playTime) / 60.0f; }
    void SetAppearance(const tTWAppearance& selection) { m_appearance = selection; }

    bool IsInUse() const { return m_named != 0; }
    int32_t GetSlotNumber() const { return m_slot; }
    const char* GetNameText() const { return m_name; }
    const tTWProfileTime& GetDate() const { return m_time; }
    tTWAppearance& GetAppearance() { return m_appearance; }
    tTWPlayerStats& GetStats() { return m_stats; }
    tTWGameSettings& GetRules() { return m_rules; }

    // The file image, field by field, little-endian; Read takes exactly
    // kSize bytes and accepts any content (texts are re-terminated).
    void Write(uint8_t* out) const;
    void Read(const uint8_t* in);

    // The record every new profile's controls are copied from (the game
    // input's default bindings); zeros until the input layer sets it.
    static void SetDefaultControls(const uint8_t record[kControlsSize]);

    tTWPlayerStats m_stats;
    uint8_t m_named = 0;
    uint8_t m_slot = 0;
    char m_name[kNameSize] = {};
    char m_displayName[kNameSize] = {};
    tTWProfileTime m_time = {};
    uint8_t m_pad110[2] = {};
    uint32_t m_playTime = 0;
    tTWAppearance m_appearance;
    tTWGameSettings m_rules;
    uint8_t m_controls[kControlsSize] = {};
    tTWVisualSettingsRecord m_visual;
    uint8_t m_resetFlag = 0;
    uint8_t m_pad621[3] = {};
};

static_assert(sizeof(tTWProfile) == tTWProfile::kSize);
static_assert(offsetof(tTWProfile, m_named) == 235008);
static_assert(offsetof(tTWProfile, m_slot) == 235009);
static_assert(offsetof(tTWProfile, m_name) == 235010);
static_assert(offsetof(tTWProfile, m_displayName) == 235056);
static_assert(offsetof(tTWProfile, m_time) == 235102);
static_assert(offsetof(tTWProfile, m_playTime) == 235112);
static_assert(offsetof(tTWProfile, m_appearance) == 235116);
static_assert(offsetof(tTWProfile, m_rules) == 235212);
static_assert(offsetof(tTWProfile, m_controls) == 235288);
static_assert(offsetof(tTWProfile, m_visual) == 235592);
static_assert(offsetof(tTWProfile, m_resetFlag) == 235620);
