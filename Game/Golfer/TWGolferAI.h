#pragma once
// Computer golfers. A computer golfer does not swing: the worker thread
// "Golfer AI" plans its shots by flying trial balls over the course
// (TWGolferAIPlanner.h), and each planned shot comes back to the main thread
// as a shot record that the game plays like a received one.
//
// The main thread takes a snapshot of everything a plan reads when it queues
// a request (hole, tee, pin, golfer and partner indices, profile, skill,
// clubs, course id, wind, collision data); the worker reads only snapshots
// and the course tables, which do not change while a round is played, and
// touches no entity. Requests sit in a queue the worker owns; results wait
// in a list for the main thread's DrainResults. Both lists are guarded by
// "GolferAIMutex"; the enabled and flushed switches are atomics.

#include "CoreGame/Code/CGComponent.h"
#include "Game/Components/TWShotInstance.h"
#include "Shared/Entities/SHWindEntity.h"

#include "pvector.h"

#include <array>
#include <cstdint>

class tClub;
class tCollisionData;
class tSHHoleData;
class tTWGolferEntity;

// Per-lie skill (0 worst, 1 best) and the wood and driver distance factor.
struct tTWGolferAISkill {
    float tee = 1.0f;
    float fairway = 1.0f;
    float green = 1.0f;
    float driveDistance = 1.0f;
};

// Aim points that led to penalty drops near where they landed; the next
// plans of the hole keep away from them.
struct tTWPenaltyMemory {
    static constexpr int32_t kSize = 4;
    pvector2 points[kSize];
    int32_t count = 0;
    void Push(float x, float y);
    void Clear() { count = 0; }
    bool IsEmpty() const { return count == 0; }
};

// What one request plans from, taken on the main thread.
struct tTWGolferAISnapshot {
    static constexpr int32_t kClubSlots = 14;
    int32_t golferIndex = 0;
    int32_t partnerIndex = -1;
    int32_t hole = 0;
    int32_t par = 4;
    int32_t distance = 100;   // percent of the club distances reached, at least 1
    int32_t aggression = 90;  // risk weighting
    tTWGolferAISkill skill;
    std::array<const tClub*, kClubSlots> clubs{};  // the bag's slots
    int32_t currentClubSlot = 0;
    int32_t courseId = -1;
    int32_t gameMode = 0;
    pvector tee;  // the card's tee of the hole
    pvector pin;
    pvector firstShot;  // the hole's first shot position (where drives land)
    uint8_t hasFirstShot = 0;
    // The round's wind; each planned shot draws its gust from the planner's
    // own generator, and the record carries it to the played ball.
    tSHWindRange wind;
    int32_t teeSurface = -1;  // the surface named "tee"
    const tCollisionData* mesh = nullptr;
    const tSHHoleData* holes = nullptr;  // hole areas and zones
    // The planner's generator: seeded per shot from this, the golfer, the
    // hole and the shot, so plans never depend on thread timing.
    uint32_t seed = 0;
};

// One request: a hole planned shot by shot, or one shot from a position.
struct tTWGolferAIRequest {
    enum : int32_t { kPosition = 0, kHole = 1 };
    tTWGolferAIRequest* prev = this;
    tTWGolferAIRequest* next = this;
    tTWGolferEntity* golfer = nullptr;  // identity only; the worker never reads it
    int32_t kind = kHole;
    tTWGolferAISnapshot snapshot;
    pvector givenPosition;
    uint8_t hasGivenPosition = 0;
    int32_t shotsPlanned = 0;
    int32_t shotsTaken = 0;  // of those planned, taken by the game (main thread)
    float lieValue = 1.0f;
    pvector nextPosition;
    uint8_t plannedOnce = 0;
    uint8_t partnerToggle = 1;
    uint8_t finished = 0;
    tTWPenaltyMemory penalties;
};

class tTWGolferAIComponent : public tCGComponentFamily<tTWGolferAIComponent> {
public:
    static tCGHash GetTypeName() { return tCGHash("tTWGolferAIComponent"); }
    // A hole request plans at most this many shots ahead of the ones played;
    // the worker picks up after 3 x par strokes.
    static constexpr int32_t kPlanAhead = 3;
    // The computer golfers' profile when the database has none for the id.
    static constexpr int32_t kDefaultDistance = 100;
    static constexpr int32_t kDefaultAggression = 90;

    tTWGolferAIComponent(tCGEntity* owner, int32_t profileId);
    // Cancels the golfer's requests (a plan under way is dropped).
    ~tTWGolferAIComponent() override;

    void SetProfile(int32_t golferId);
    int32_t GetProfileId() const { return m_profileId; }
    int32_t GetDistance() const { return m_distance; }
    int32_t GetAggression() const { return m_aggression; }
    // The skill record from the game settings' computer golfers' level.
    void LoadSkill();
    const tTWGolferAISkill& GetSkill() const { return m_skill; }
    void SetSkill(const tTWGolferAISkill& skill) { m_skill = skill; }

    // Queue a hole (partner and who plays first for a shared ball) or one
    // shot from a position (the golfer's ball position without one); false,
    // nothing queued, while the worker is disabled.
    bool QueueHole(int32_t hole, tTWGolferEntity* partner, bool playsFirst);
    bool QueueFromPosition(int32_t hole, const pvector* start);
    // Unlinks and deletes the golfer's pending requests.
    void DeleteRequests();
    // Holes queued since construction (debug views, tests).
    int32_t GetQueuedCount() const { return m_queued; }
    // Requests of this golfer still waiting in the worker's queue.
    int32_t GetPendingCount() const;
    // The game took one of the golfer's planned shots: its hole request may
    // plan one more ahead.
    static void NoteShotTaken(tTWGolferEntity* golfer);

    // The worker: started once; Stop (at shutdown) cancels and joins it.
    static void StartWorker();
    static void StopWorker();
    static bool IsStarted();
    static void SetWorkerPriority(bool raise);
    static void SetEnabled(bool on);
    static bool IsEnabled();
    static bool IsFlushed();
    // Polled by the planner: true while disabled or stopping.
    static bool IsCancelled();
    // Main thread, once a frame: hands the finished plans to the game's shot
    // list; never waits for the lock.
    static void DrainResults();
    // Seed the planners' generators start from (tests and tools inject one;
    // else the tick count when the worker starts).
    static void SetSeed(uint32_t seed);
    // Results planned and not yet drained (tests).
    static int32_t GetResultCount();

    // What a plan of the hole reads, as it stands now.
    tTWGolferAISnapshot TakeSnapshot(int32_t hole, tTWGolferEntity* partner) const;

private:
    bool Queue(tTWGolferAIRequest* request);

    int32_t m_profileId = -1;
    int32_t m_distance = kDefaultDistance;
    int32_t m_aggression = kDefaultAggression;
    tTWGolferAISkill m_skill;
    int32_t m_queued = 0;
};

// Plans one request's next shot into the record (worker; tests run it on
// their own thread). Returns false when cancelled.
bool TWGolferAI_ProcessRequest(tTWGolferAIRequest& request, tTWShotInstance* record);
