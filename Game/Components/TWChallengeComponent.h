#pragma once
// tTWChallengeComponent: the player's progress through the twelve challenges
// of the challenge mode, kept on the settings entity across games and in the
// save chunk "ChallengeData", and the scoring of the challenge being played.
// Each challenge has four goals: 0 driving, 1 approach, 2 putting (nine-hole
// skill contests, one shot per golfer per hole, player against golfer 1) and
// 3 the match-up, a match-play round against the same opponent.

#include "CoreGame/Code/CGComponent.h"
#include "Game/Components/TWTournamentComponent.h"
#include "Game/DB/TWChallengeDB.h"
#include "PXLib/Include/Shared/pvector.h"

#include <cstddef>
#include <cstdint>

class tVelstraSaveSystem;

class tTWChallengeComponent : public tCGComponentFamily<tTWChallengeComponent> {
public:
    static tCGHash GetTypeName() { return tCGHash("tTWChallengeComponent"); }

    static constexpr int32_t kRecords = 12;
    static constexpr int32_t kHoles = 9;
    static constexpr int32_t kTypes = 4;
    static constexpr uint32_t kChunkId = 3;
    static constexpr uint32_t kChunkVersion = 8;
    static constexpr uint32_t kSideBytes = 4 + kHoles * 8;
    static constexpr uint32_t kRecordBytes = 16 + kTypes * 2 * kSideBytes + kTypes * 16;
    static constexpr uint32_t kChunkSize = kRecords * kRecordBytes + kRecords + 1;
    static_assert(kSideBytes == 76 && kRecordBytes == 688 && kChunkSize == 8269);

    enum : int32_t { kDriving = 0, kApproach = 1, kPutting = 2, kMatchUp = 3 };
    enum : int32_t { kAvailable = 0x01, kAttempted = 0x02, kGoalWon = 0x04, kHasBest = 0x08, kPassed = 0x10 };
    // The next-shot answers.
    enum : int32_t { kPlayerShoots = 0, kOpponentShoots = 1, kHoleComplete = 2, kAllComplete = 3, kNoChange = 4 };

    struct tSlot {
        float value = 0.0f;
        uint8_t set = 0;
    };
    struct tSide {
        int32_t count = 0;
        tSlot slots[kHoles];
        float Total() const;
    };
    struct tGoal {
        int32_t flags = 0;
        int32_t failures = 0;
        float best = 0.0f;
        float bestMatchUp = 0.0f;
    };

    struct tChallenge {
        const tTWChallengeDB::tStage* stage = nullptr;
        const tTWChallengeDB::tChallenge* definition = nullptr;
        int32_t holeIndex = 0;
        pvector starts[kHoles];
        uint8_t startSet[kHoles] = {};
        uint8_t startsNeeded = 1;
        int32_t holeNumber = 0;
        int32_t openingSide = 0;
        tSide results[kTypes][2];
        float reference[kHoles] = {};
        tGoal goals[kTypes];

        void Clear();
        int32_t GetType() const { return definition ? definition->type : -1; }
        int32_t GetStageId() const { return stage ? stage->id : -1; }
        tSide& Side(int32_t side) { return results[TypeIndex()][side & 1]; }
        const tSide& Side(int32_t side) const { return results[TypeIndex()][side & 1]; }
        int32_t CountCompletedGoals(bool includePassed) const;
        bool IsComplete(bool includePassed) const { return CountCompletedGoals(includePassed) > 3; }
        bool IsGoalAvailable(int32_t i) const;
        void MakeGoalAvailable(int32_t i);
        // 2 won, 3 passed, 1 attempted, else 0.
        int32_t GetGoalState(int32_t i) const;
        int32_t GetDisplayHole() const;
        // The hole number of index i, clamped to 1..18, as "%d." or "%d".
        void FormatHoleLabel(char* out, size_t size, int32_t i, bool withPoint) const;
        void FormatGoalBest(char* out, size_t size, int32_t i) const;
        void FormatHoleValue(char* out, size_t size, int32_t side, int32_t i, bool* better) const;
        void FormatSideTotal(char* out, size_t size, int32_t side, bool* leading) const;
        // True when side's total beats the other's for this type.
        static bool IsBetter(int32_t type, float a, float b);

    private:
        int32_t TypeIndex() const
        {
            const int32_t t = GetType();
            return t >= 0 && t < kTypes ? t : 0;
        }
    };

    explicit tTWChallengeComponent(tCGEntity* owner);

    tChallenge* GetChallenge(int32_t n) { return n >= 1 && n <= kRecords ? &m_records[n - 1] : nullptr; }
    tChallenge* GetCurrentChallenge() { return GetChallenge(m_current); }
    tChallenge* GetChallengeForEvent();
    int32_t GetCurrentNumber() const { return m_current; }
    void ClearCurrentChallenge() { m_current = -1; }
    bool IsPracticeUnlocked(int32_t n) const;
    bool IsAllUnlocked() const;
    void SetAllComplete(bool on) { m_allComplete = on ? 1 : 0; }
    bool IsTournamentNewlyUnlocked() const { return m_tournamentUnlocked != 0; }
    bool IsGoalPassed() const { return m_passedGoal != 0; }
    int32_t GetHoleNumber() const { return m_holeNumber; }
    void SetHoleNumber(int32_t hole) { m_holeNumber = hole; }

    void StartChallenge(int32_t stage, int32_t type, int32_t controller, bool stayInState);
    // The two players of a challenge: player 0 the human on the pad, player 1
    // the computer opponent (golfer 1 of the golfer database).
    void SetUpPlayers(int32_t pad);

    // The locator whose name opens with the type's prefix ("CDriving",
    // "CApproach", "CPutting") followed by nothing or "_".
    static bool MatchesLocator(const char* name, int32_t type);
    // One of the hole's matching locators with the system generator; -1 when none.
    static int32_t PickLocator(const char* const* names, int32_t count, int32_t type);
    // Start positions of the current record from each hole's locators (empty
    // for a hole that keeps its tee), then the reference distances from the
    // start (or tee) to the pin.
    struct tHoleInfo {
        const char* const* locatorNames = nullptr;
        const pvector* locatorPositions = nullptr;
        int32_t locatorCount = 0;
        pvector tee;
        pvector pin;
    };
    void PrepareStarts(const tHoleInfo holes[kHoles]);

    // A shot's measure in centimetres.
    static float MeasureFinal(int32_t type, const pvector& ball, const pvector& tee, const pvector& pin, bool inHole,
                              bool penalty, float reference);
    static float MeasureLive(int32_t type, const pvector& ball, const pvector& tee, const pvector& pin);

    // The side's finished shot (side 1 the opponent) with its final measure.
    void RecordShot(int32_t side, float value);
    // The live measure of the shot in flight, not counted.
    void UpdateLiveValue(int32_t side, float value);
    // The match-up's end: the player's side score against the opponent's.
    void RecordMatchUpResult(int32_t playerScore, int32_t opponentScore);
    // 0 the player shoots, 1 the opponent, 2 the hole is complete, 3 all
    // nine are, 4 no record. The side to play next is stored.
    int32_t DecideNextShot();
    int32_t GetNextSide() const { return m_nextIndex; }
    void AdvanceHole();

    void ResetAll();
    void RefreshUnlocks();
    bool RegisterSaveChunk(tVelstraSaveSystem* saves);
    uint32_t Write(uint8_t* out, uint32_t size) const;
    // False, state kept, for a block of the wrong size; a record with a field
    // out of range is reset.
    bool Read(const uint8_t* in, uint32_t size);

    // Award ids given to golfer 0 by the last completion step (tests).
    const int32_t* GetLastAwards(int32_t* count) const
    {
        *count = m_awardCount;
        return m_awards;
    }

private:
    void Fail(tGoal& goal);
    void Complete(tChallenge& c);

    tChallenge m_records[kRecords];
    uint8_t m_practice[kRecords] = {};
    uint8_t m_allComplete = 0;
    int32_t m_current = -1;
    int32_t m_nextIndex = -1;
    uint8_t m_tournamentUnlocked = 0;
    uint8_t m_passedGoal = 0;
    int32_t m_holeNumber = 1;
    int32_t m_awards[8] = {};
    int32_t m_awardCount = 0;
};
