#pragma once
// tTWRoundComponent: the round on the game entity: the holes in their order
// of play and the one being played, single golfers or two sides (match play,
// four-ball, foursome with one ball a side), the sides' scores, the order of
// play and whose turn it is, strokes onto the cards, a tied match-up's
// play-off, and when the round is over.

#include "CoreGame/Code/CGComponent.h"

#include <cstdint>

struct tTWGameSettings;
class tTWRoundGolfer;
class tTWRoundRoster;
class tTWShotListComponent;
struct tTWShotInstance;

class tTWRoundComponent : public tCGComponentFamily<tTWRoundComponent> {
public:
    static tCGHash GetTypeName() { return tCGHash("tTWRoundComponent"); }
    static constexpr int kMaxHoles = 18;
    static constexpr int kMaxGolfers = 4;

    enum tPairing : int32_t { kSingles = 0, kMatch = 1, kPairs2 = 2, kShared3 = 3, kFourBall = 4, kFoursome = 5 };
    enum tDecision : int32_t {
        kTakeLocalShot = 0,
        kWatchReceivedShot = 1,
        kAwaitShot = 2,
        kHoleOver = 3,
        kOnlineGameOver = 4,
        kRemoveGolfers = 5,
        kNothingToDo = 6,
    };

    struct tSide {
        char name[64] = {};
        int32_t count = 0;
        uint8_t sharedBall = 0;
        int32_t toggle = 0;
        tTWRoundGolfer* golfers[2] = {};
        tTWRoundGolfer* order[2] = {};
        int32_t perHole[kMaxHoles + 1] = {};  // by hole number
        int32_t total = 0;
        void Clear();
    };

    // Sets up from the settings entity's game settings (when there are
    // golfers and settings).
    tTWRoundComponent(tCGEntity* owner, tTWRoundRoster* golfers = nullptr, tTWShotListComponent* shots = nullptr);

    void SetGolfers(tTWRoundRoster* golfers) { m_golfers = golfers; }
    void SetShotList(tTWShotListComponent* shots) { m_shots = shots; }

    // From the settings entity's game settings, or the given ones.
    void Setup();
    void Setup(const tTWGameSettings& settings);
    void Restart() { Setup(); }

    void StartHole();
    void FinishHole();
    void RecordStroke(tTWRoundGolfer* golfer);
    void FinishHoleFor(tTWRoundGolfer* golfer);
    tDecision DecideNextTurn();
    tTWShotInstance* TakeReceivedShot(tTWRoundGolfer* golfer, int32_t hole);
    void NextHoleInList();
    void PreviousHoleInList();
    // The golfer leaves: out of the round order, the play order and its side.
    void RemoveGolfer(tTWRoundGolfer* golfer);

    int32_t GetCurrentHole() const { return m_currentHole; }
    // 1 networked turns (each machine plays its own), 2 one machine.
    int32_t GetTurnPolicy() const { return m_turnPolicy; }
    int32_t GetHoleIndex() const { return m_holeIndex; }
    int32_t GetHoleCount() const { return m_holeCount; }
    int32_t GetHole(int32_t index) const { return index >= 0 && index < m_holeCount ? m_holes[index] : 0; }
    int32_t GetHolesLeft() const { return m_holeCount - m_holeIndex; }
    bool IsRoundOver() const { return m_roundOver != 0; }
    int32_t GetPairingMode() const { return m_pairing; }
    bool IsTeamPlay() const { return m_pairing != kSingles; }
    bool IsMatchPlay() const { return m_pairing == kMatch || m_pairing == kFourBall || m_pairing == kFoursome; }
    bool IsStrokeTeam() const { return IsTeamPlay() && !IsMatchPlay(); }
    bool IsPairs() const { return m_pairing == kPairs2 || m_pairing == kFourBall; }
    bool IsSharedBall() const { return m_pairing == kShared3 || m_pairing == kFoursome; }
    bool IsDormie() const { return m_dormie != 0; }
    bool IsPlayoff() const { return m_playoff != 0; }
    int32_t GetGolferCount() const;
    // -1 gives the current golfer.
    tTWRoundGolfer* GetGolfer(int32_t i) const;
    tTWRoundGolfer* GetCurrentGolfer() const { return m_current; }
    tTWRoundGolfer* GetPlayOrder(int i) const { return i >= 0 && i < kMaxGolfers ? m_playOrder[i] : nullptr; }
    tTWRoundGolfer* GetRoundOrder(int i) const { return i >= 0 && i < kMaxGolfers ? m_roundOrder[i] : nullptr; }
    tSide* GetSide(const tTWRoundGolfer* golfer);
    const tSide& GetSideRecord(int side) const { return side == 0 ? m_sideA : m_sideB; }
    tTWRoundGolfer* GetPartner(tTWRoundGolfer* golfer);
    int32_t GetCurrentSide();
    tTWRoundGolfer* GetSideGolfer(int side, int index) const;
    int32_t GetSideScore(int side) const { return GetSideRecord(side).total; }
    int32_t GetSideStrokeNumber(int side) const;
    int32_t GetSideStrokes(int side) const;
    bool HasFinishedRound(tTWRoundGolfer* golfer);

    void SortPlayOrder();

private:
    static tTWRoundGolfer* Compare(tTWRoundGolfer* a, tTWRoundGolfer* b);
    bool MayShootLocally(tTWRoundGolfer* golfer);
    void ComputeSideScores();
    void OrderForNextHole(int32_t hole);
    int32_t SideResult(const tSide& side, int32_t hole) const;
    bool SideFinished(const tSide& side, int32_t hole) const;
    void ForEachGolfer(void (*fn)(tTWRoundGolfer*, void*), void* data);
    void BrowseTo(int32_t index);

    tTWRoundRoster* m_golfers = nullptr;
    tTWShotListComponent* m_shots = nullptr;
    int32_t m_pairing = kSingles;
    int32_t m_currentHole = 1;
    int32_t m_holeCount = 0;
    int32_t m_holes[kMaxHoles] = {};
    int32_t m_holeIndex = 0;
    int32_t m_browseIndex = 0;
    uint8_t m_roundOver = 0;
    tTWRoundGolfer* m_current = nullptr;
    tTWRoundGolfer* m_playOrder[kMaxGolfers] = {};
    tTWRoundGolfer* m_roundOrder[kMaxGolfers] = {};
    uint8_t m_dormie = 0;
    tSide m_sideA;
    tSide m_sideB;
    int32_t m_turnPolicy = 2;
    uint8_t m_matchUp = 0;
    uint8_t m_playoff = 0;
    uint8_t m_firstPlayoffStretch = 1;
    uint8_t m_restartCards = 0;
};
