#pragma once
// The commentator: every line of the commentary tables, picked by category
// where its condition holds and spoken through the sound manager's cues, one
// at a time on a queue of 15 and only while no menu is up. A worker thread,
// "CommentatorProc", reads the break of a putt while the golfer stands over
// the ball, so that the comments before a putt can speak of it.

#include "CoreGame/Code/CGComponent.h"
#include "Shared/Course/SHCondition.h"
#include "pvector.h"

#include <atomic>
#include <vector>
#include <cstdint>

class tTWGameEntity;
class tTWGolferEntity;
class tTWSoundCue;
class tTWSwingEntity;
class tCSVFile;
class tClub;
class tCollisionData;
class tPXMutex;

// One line of a table.
struct tTWCommentaryLine {
    static constexpr uint32_t kTextChars = 384;
    static constexpr uint32_t kCueChars = 64;
    int32_t category = 0;
    int32_t speaker = 0;
    char text[kTextChars] = {};
    char condition[kTextChars] = {};
    char cue[kCueChars] = {};
    // The condition as read for the picks.
    tSHConditionCache parsed;
    tTWCommentaryLine* next = nullptr;
};

// One queued comment: a copy of its line (none for a plain cue) and its cue.
struct tTWCommentaryQueueEntry {
    tTWCommentaryLine* line = nullptr;
    tTWSoundCue* cue = nullptr;
};

// What a putt reading works from, taken on the main thread when the worker
// is woken: the ball, the pin, the putter and the course's collision data.
struct tTWPuttSnapshot {
    pvector start;
    pvector pin;
    const tClub* putter = nullptr;
    const tCollisionData* world = nullptr;
    int32_t lie = -1;
};

// The menu-input query the queue waits on, and the current challenge's type
// (-1 when none); the application installs both.
void TWCommentator_SetMenuQuery(bool (*query)());
void TWCommentator_SetChallengeTypeQuery(int32_t (*query)());

class tTWCommentatorComponent : public tCGComponentFamily<tTWCommentatorComponent> {
public:
    static constexpr int kQueueSlots = 15;
    static constexpr int32_t kCommentDelayMs = 200;
    static constexpr int32_t kStopFadeMs = 1000;

    explicit tTWCommentatorComponent(tCGEntity* owner);
    ~tTWCommentatorComponent() override;
    static tCGHash GetTypeName()
    {
        static const tCGHash id("tTWCommentatorComponent");
        return id;
    }

    // The sound manager's commentator; null when no manager lives.
    static tTWCommentatorComponent* Get();
    // The take-shot request: the shot count and distance comments.
    void CommentPreShot();

    // The category id of a table's category name (exact), 0 when none.
    static int32_t CategoryId(const char* name);
    // 0 "Comm 1", 1 "Comm 2", 2 "QW"; -1 for anything else.
    static int32_t SpeakerId(const char* name);

    // Appends the kept rows of one table; a file that cannot be read adds
    // nothing. LoadTableMemory reads a table already in memory.
    bool LoadTable(const char* path);
    bool LoadTableMemory(const void* data, uint32_t size);
    const tTWCommentaryLine* GetLines() const { return m_lines; }
    uint32_t GetLineCount() const;

    // Picks and queues one line of the category; true when one was picked
    // and its cue is valid.
    bool PlayCategory(int32_t category, bool discardable);
    // Queues a cue by its full name: not discardable, no delay.
    void QueueCue(const char* name);
    // Drops the comments not playing: the discardable ones, or all.
    void ClearQueue(bool all);
    // Stops and drops every comment; with fade a playing one fades over 1 s.
    void StopAll(bool fade = false);
    // The per-frame step: the pre-putt comments after a reading, the head of
    // the queue started, paused, resumed or dropped, the gaps closed.
    void Update();
    bool TestCondition(const char* condition) const;

    float GetPuttBreak() const { return m_puttBreak.load(); }
    // The worker's reading (and the tests') lands here.
    void SetPuttBreak(float degrees) { m_puttBreak.store(degrees); }
    bool UsesPlainRating() const { return m_plainRating != 0; }
    void SetHitFlag() { m_hitFlag = 1; }

    // The game's requests.
    void Welcome();
    void CommentDuringShot(tTWGolferEntity* golfer);
    void CommentOnShot(tTWGolferEntity* golfer);
    void ResetShotFlags();
    void SignalPreShot(tTWSwingEntity* swing);
    // The same with the swing's current club: a putter wakes the reader.
    void SignalPreShotWith(const tClub* club);
    void IntroduceHole();
    void CommentAfterHole(tTWGameEntity* game);
    void FlushHoleComments(tTWGameEntity* game);
    void CommentChallengeEnd(bool won);
    // The comments before a putt, once its reading is in (run by Update).
    void PrePuttStep();
    // True when the game mode lets the gated requests speak.
    static bool IsGateOpen();
    // The current challenge's type (0 driving, 1 approach, 2 putting,
    // 3 match-up), -1 when none.
    static int32_t GetChallengeType();

    // The putt reading: the break, in degrees, of a putt aimed straight at
    // the pin from the snapshot's ball. Runs on any thread.
    static float ReadPutt(const tTWPuttSnapshot& snapshot);
    // Takes the snapshot of the current golfer's putt; false without one.
    static bool TakePuttSnapshot(tTWGolferEntity* golfer, tTWPuttSnapshot* out);
    // Readings the worker has finished (for tests and the debug views).
    static uint32_t GetReadingCount();
    // True while a reading is asked for or running.
    static bool IsReadingPending();
    // The lock a reading holds from its start to its end (null before the
    // first commentator); tests hold it to stand for a long reading.
    static tPXMutex* GetReadingMutex();

    // Queue, for the debug views and tests.
    const tTWCommentaryQueueEntry* GetQueueEntry(int slot) const { return m_queue[slot]; }
    bool IsSlotDiscardable(int slot) const { return m_discardable[slot] != 0; }
    int32_t GetSlotDelay(int slot) const { return m_startDelay[slot]; }
    int GetQueuedCount() const;
    // Every request, for the debug views and tests: the categories asked for
    // (the last 64 and a count), and StopAll calls.
    static constexpr int kLogSize = 64;
    uint32_t GetRequestCount() const { return m_requests; }
    int32_t GetRequest(uint32_t index) const { return m_requestLog[index % kLogSize]; }
    uint32_t GetStopCount() const { return m_stops; }

private:
    bool ReadRows(tCSVFile* reader);
    void AddLine(const char* cells[6]);
    void Enqueue(tTWCommentaryQueueEntry* entry, bool discardable, int32_t delay);
    void DropSlot(int slot);
    void HoleEndParts(tTWGameEntity* game, bool coins);

    tTWCommentaryLine* m_lines = nullptr;
    // The candidates of the last pick; kept, so a pick claims no memory.
    std::vector<const tTWCommentaryLine*> m_candidates;
    tTWCommentaryLine* m_lastLine = nullptr;
    tTWCommentaryQueueEntry* m_queue[kQueueSlots] = {};
    std::atomic<float> m_puttBreak{0.0f};
    uint8_t m_duringShotSaid = 0;
    uint8_t m_lastMenuActive = 0;
    uint8_t m_holeScoreSaid = 0;
    uint8_t m_holeCommentSaid = 0;
    uint8_t m_holeTrendSaid = 0;
    uint8_t m_preShotSignalled = 0;
    uint8_t m_hitFlag = 0;
    uint8_t m_plainRating = 1;
    uint8_t m_discardable[kQueueSlots] = {};
    int32_t m_startDelay[kQueueSlots] = {};

    uint32_t m_requests = 0;
    int32_t m_requestLog[kLogSize] = {};
    uint32_t m_stops = 0;
};
