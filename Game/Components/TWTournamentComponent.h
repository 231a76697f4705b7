#pragma once
// tTWTournamentComponent: the tournament mode. One human player plays a
// tournament of one to four days against a field of 47 computer competitors
// whose scores are planned, not simulated. The component keeps a board per
// day and one for a play-off, applies the cuts, checks the objective and
// keeps each tournament's progress in the save chunk "TournamentData".

#include "CoreGame/Code/CGComponent.h"
#include "Game/DB/TWChallengeDB.h"

#include <cstddef>
#include <cstdint>

class tVelstraSaveSystem;

class tTWTournamentComponent : public tCGComponentFamily<tTWTournamentComponent> {
public:
    static tCGHash GetTypeName() { return tCGHash("tTWTournamentComponent"); }

    static constexpr int32_t kRecords = 12;
    static constexpr int32_t kMaxEntries = 48;
    static constexpr int32_t kField = 47;
    static constexpr int32_t kMaxDays = 4;
    static constexpr int32_t kBoards = kMaxDays + 1;
    static constexpr int32_t kHoles = 18;
    static constexpr size_t kNameSize = 64;
    static constexpr uint32_t kChunkId = 4;
    static constexpr uint32_t kChunkVersion = 4;
    static constexpr uint32_t kRecordBytes = 16;
    static constexpr uint32_t kChunkSize = kRecords * kRecordBytes;
    static_assert(kChunkSize == 192);

    enum : int32_t { kUnlocked = 0x1, kObjectiveMet = 0x2, kWon = 0x4 };

    struct tEntry {
        int32_t id = 0;  // 0 the human player, else a golfer-database index
        char name[kNameSize] = {};
        uint8_t knockedOut = 0;
        uint8_t position = 0;  // 1-based; ties share
        int16_t playOffIndex = -1;
        int16_t parToday = 0;
        int32_t par = 0;
        int32_t strokes = 0;
        int32_t extra = 0;
        int32_t strokesToday = 0;
        int16_t holeStrokes[kHoles] = {};
        int16_t holeExtra[kHoles] = {};

        int32_t ScoreToPar() const { return strokes - par; }
        int32_t ScoreToParToday() const { return strokesToday - parToday; }
        void AddHole(int32_t hole, int32_t holePar, int32_t holeStrokesValue);
    };

    struct tBoard {
        uint8_t playOff = 0;
        int32_t holesPlayed = 0;
        int32_t count = 0;
        uint16_t order[kMaxEntries] = {};
        tEntry entries[kMaxEntries];

        void Clear();
        // The new entry's index; -1 when the board is full.
        int32_t Add(int32_t id, const char* name);
        tEntry* At(int32_t position) { return position >= 0 && position < count ? &entries[order[position]] : nullptr; }
        const tEntry* At(int32_t position) const
        {
            return position >= 0 && position < count ? &entries[order[position]] : nullptr;
        }
        // The entry of the human player; null when he has none.
        tEntry* FindPlayer();
        // Sorts by the seven keys and gives positions; with a play-off board as
        // reference its entries come first, ordered by their play-off scores.
        void Rank(const tBoard* playOff = nullptr);
        // Entries, more than two holes played, and all after the leader out.
        bool IsDecided() const;
    };

    struct tPlan {
        int32_t id = 0;
        int32_t total = 0;
        int32_t day[kMaxDays] = {};
        uint8_t hole[kHoles] = {};  // hole 1 first
    };

    struct tTournament {
        int32_t stageId = -1;
        const tTWChallengeDB::tTournament* definition = nullptr;
        int32_t day = 0;
        int32_t holesPlayed = 0;
        uint8_t finished = 0;
        uint8_t knockedOut = 0;
        uint8_t generated = 0;
        int32_t flags = 0;
        int32_t bestStrokes = 0;
        int32_t bestPosition = 0;
        tBoard boards[kBoards];
        int32_t fieldIds[kMaxEntries] = {};
        tPlan plans[kMaxEntries];

        void Clear();
        int32_t GetDayCount() const;
        bool IsOver() const { return day >= GetDayCount(); }
        bool IsObjectiveMet() const { return (flags & kObjectiveMet) != 0; }
        bool IsUnlocked() const { return (flags & kUnlocked) != 0; }
        // Sets the unlocked flag; true when it was not set before.
        bool UnlockTournament();
        tBoard* GetBoard(int32_t i) { return i >= 0 && i < kBoards ? &boards[i] : nullptr; }
        tBoard* GetCurrentBoard() { return GetBoard(day); }
        tBoard* GetLastDayBoard();
        tBoard* GetPlayOffBoard() { return GetBoard(GetDayCount()); }
        // The current day's board, or the last day's once it is over.
        tBoard* GetBoardToShow();
        // The last board after the first with holes played, and whether it
        // is the play-off's.
        int32_t GetDayToDisplay(bool* playOff) const;
        const tPlan* FindPlan(int32_t id) const;
    };

    explicit tTWTournamentComponent(tCGEntity* owner);

    tTournament* GetTournament(int32_t n) { return n >= 1 && n <= kRecords ? &m_records[n - 1] : nullptr; }
    tTournament* GetCurrentTournament() { return GetTournament(m_current); }
    tTournament* GetTournamentForEvent();
    int32_t GetCurrentNumber() const { return m_current; }
    void ClearCurrentTournament() { m_current = -1; }
    bool IsTournamentUnlocked(int32_t n);

    // The front end's start of a tournament game.
    void StartTournament(int32_t stage, int32_t controller);
    // TournamentStartHole: the field on the first hole, a new day's plan when
    // the round is over.
    void StartHole();
    // The same, with the round's state given (tests and the state).
    void StartHole(bool roundOver);
    // The human player's shot: holed, the board takes the hole from every
    // entry and is ranked.
    void OnShotFinished(int32_t hole, bool holed, int32_t strokes);
    void OnHoleFinished();
    void OnDayFinished();
    bool IsLeaderboardPostDone() const { return m_postHandle == -1; }
    // From the round's turn decision: 0 local shot, 1 hole over, 2 stay.
    static int32_t DecideNextShot(int32_t turnCode);
    void ShowPendingUnlock();
    bool IsUnlockPending() const { return m_pendingUnlock != 0; }

    void ResetAll();
    void RefreshUnlocks();
    bool RegisterSaveChunk(tVelstraSaveSystem* saves);
    // The chunk image, field by field; Read refuses a block of the wrong size.
    uint32_t Write(uint8_t* out, uint32_t size) const;
    bool Read(const uint8_t* in, uint32_t size);

    // Par of holes 1 to 18 used for the field; from the course when it is loaded.
    void SetPars(const int32_t pars[kHoles]);
    const int32_t* GetPars() const { return m_pars; }

    // The field's generation and a day's plan on the current record.
    void GenerateField(tTournament& t);
    void PlanDay(tTournament& t);
    void EvaluateObjective(tTournament& t);

    uint8_t GetResultObjectiveAlreadyMet() const { return m_resultAlreadyMet; }
    uint8_t GetResultWon() const { return m_resultWon; }
    int32_t GetResultPosition() const { return m_resultPosition; }

    // The field's skills after the leaders' spread, in plan order.
    const int32_t* GetFieldSkills() const { return m_fieldSkills; }

    // The holes of a day's selection; returns their count.
    static int32_t HolesOfSelection(int32_t selection, int32_t out[kHoles]);
    // Minimum skill gaps of the five leaders by day count.
    static const int32_t* LeaderGaps(int32_t days);

private:
    void ApplyDaySettings(tTournament& t);
    void Finish(tTournament& t);

    tTournament m_records[kRecords];
    int32_t m_current = -1;
    int32_t m_postHandle = -1;
    uint8_t m_resultAlreadyMet = 0;
    uint8_t m_resultWon = 0;
    int32_t m_resultPosition = 0;
    uint8_t m_pendingUnlock = 0;
    int32_t m_fieldSkills[kField] = {};
    int32_t m_pars[kHoles] = {4, 4, 3, 5, 4, 4, 3, 4, 5, 4, 4, 3, 5, 4, 4, 3, 4, 5};
};
