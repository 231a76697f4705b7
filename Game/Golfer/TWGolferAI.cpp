/*
 * Plans computer golfers' shots on a background thread and hands the finished records to the game.
 * The main thread wraps a snapshot in a request and links it into a shared list; the worker plans
 * one shot on a copy, then writes the progress back and queues the record under the mutex for
 * DrainResults. A hole request stays linked and comes round again shot by shot until it is holed
 * or picked up, held back by the number of shots the game has taken. Starting the thread and
 * enabling planning are separate steps, and requests are refused while planning is disabled.
 */
#include "Game/Golfer/TWGolferAI.h"

#include "Core/Club.h"
#include "Core/Surface.h"
#include "Game/Components/TWGolfBagComponent.h"
#include "Game/Components/TWGolferCardComponent.h"
#include "Game/DB/TWChallengeDB.h"
#include "Game/DB/TWGolferDB.h"
#include "Game/Entities/TWSettingsEntity.h"
#include "Game/Flow/TWGameFlow.h"
#include "Game/Golfer/TWBallEntity.h"
#include "Game/Golfer/TWGolfer.h"
#include "Game/Golfer/TWGolferAIPlanner.h"
#include "Game/Golfer/TWGolferCourse.h"
#include "Game/Network/TWShotListComponent.h"
#include "Game/settings/TWGameSettings.h"
#include "Shared/Components/SHCourseInfoComponent.h"
#include "Shared/Entities/SHCourseEntity.h"

#include "PXSys.h"
#include "PXSysServices.h"
#include "PXDebugRemote.h"
#include "PXThread.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace {

// The worker's state. The mutex guards the request queue, the results and
// the wake flag; the switches are atomics polled without it.
struct tGolferAIWorker {
    std::mutex mutex;  // "GolferAIMutex"
    std::condition_variable event;  // "GolferAIEvent"
    // Set under the mutex before a notify and cleared once the worker wakes. A wake-up sent while
    // the worker is busy planning is therefore still there when it next comes to wait.
    bool signalled = false;
    tTWGolferAIRequest queue;  // sentinel of the worker-owned request list
    // Kept in the order the shots were planned; DrainResults takes from the front.
    std::deque<std::unique_ptr<tTWShotInstance>> results;
    tPXThread* thread = nullptr;
    std::atomic<bool> enabled{false};
    // Starts true because nothing has been queued before the first enable.
    std::atomic<bool> flushed{true};
    std::atomic<bool> stopping{false};
    // The request being planned, and whether its golfer cancelled it.
    tTWGolferAIRequest* current = nullptr;
    // Once this is set the current request may already be deleted, so the worker has to test it
    // before touching that request again.
    bool currentCancelled = false;
    // Golfers take turns shot by shot.
    const tTWGolferEntity* lastServed = nullptr;
    // Zero stands for "no seed given"; StartWorker then takes the clock instead.
    std::atomic<uint32_t> seed{0};
};

tGolferAIWorker& GolferAIWorker()
{
    static tGolferAIWorker worker;
    return worker;
}

// Closes the gap and leaves the request linked to itself, as a new one is. The list is circular
// through its sentinel, so the first and last requests need no special case.
void GolferAIUnlink(tTWGolferAIRequest* r)
{
    r->prev->next = r->next;
    r->next->prev = r->prev;
    r->prev = r->next = r;
}

// The place before the sentinel is the tail. An empty list works the same way, because its
// sentinel points at itself.
void GolferAIAppend(tTWGolferAIRequest* sentinel, tTWGolferAIRequest* r)
{
    r->prev = sentinel->prev;
    r->next = sentinel;
    sentinel->prev->next = r;
    sentinel->prev = r;
}

// Under the lock: every request and unclaimed result goes.
void GolferAIFlushLocked(tGolferAIWorker& w)
{
    tTWGolferAIRequest* s = &w.queue;
    while (s->next != s) {
        tTWGolferAIRequest* r = s->next;
        GolferAIUnlink(r);
        delete r;
    }
    w.results.clear();
    // The request being planned was in the list and is gone by now, so current is used as a mark
    // here and not followed. The flag makes the worker discard the plan when it returns.
    if (w.current)
        w.currentCancelled = true;
}

// Under the lock: the next request to plan, golfers in turn after the one
// served last; a request already planned kPlanAhead shots beyond the ones
// taken waits.
tTWGolferAIRequest* GolferAIFindWork(tGolferAIWorker& w)
{
    tTWGolferAIRequest* s = &w.queue;
    tTWGolferAIRequest* firstAfter = nullptr;
    tTWGolferAIRequest* first = nullptr;
    // With A, B and C queued and A served last, passing A arms the search and B is taken, then C.
    // After C nothing follows, so the pick falls back to the first ready request, A.
    bool passedLast = w.lastServed == nullptr;
    for (tTWGolferAIRequest* r = s->next; r != s; r = r->next) {
        // With kPlanAhead at 3, a hole with 3 shots planned and none taken waits; once one is
        // taken the difference is 2 and it may be planned again.
        const bool ready = r->kind == tTWGolferAIRequest::kPosition ||
                           r->shotsPlanned - r->shotsTaken < tTWGolferAIComponent::kPlanAhead;
        if (ready) {
            // The first request of each golfer only: a golfer's requests run in order.
            bool earlier = false;
            // Requests that are not ready count here too. A golfer's second hole thus waits until
            // the first has left the list, even while the first is held back.
            for (tTWGolferAIRequest* e = s->next; e != r; e = e->next)
                earlier = earlier || e->golfer == r->golfer;
            if (!earlier) {
                if (!first)
                    first = r;
                if (passedLast && !firstAfter && r->golfer != w.lastServed)
                    firstAfter = r;
            }
        }
        if (r->golfer == w.lastServed)
            passedLast = true;
    }
    tTWGolferAIRequest* pick = firstAfter ? firstAfter : first;
    if (pick)
        w.lastServed = pick->golfer;
    return pick;
}

// Folds one value into a running hash. The result depends on the order of the calls, so reordering
// them changes the plans that a given seed produces.
uint32_t GolferAIMix(uint32_t h, uint32_t v)
{
    h ^= v + 0x9E3779B9u + (h << 6) + (h >> 2);
    return h;
}

uint32_t GolferAIWorkerMain(void*)
{
    tGolferAIWorker& w = GolferAIWorker();
    for (;;) {
        tTWGolferAIRequest* request = nullptr;
        tTWGolferAIRequest copy;
        {
            std::unique_lock<std::mutex> lock(w.mutex);
            for (;;) {
                // Tested before the enabled switch, so a stopping worker returns at once and
                // leaves the lists for StopWorker to flush after the join.
                if (w.stopping.load())
                    return 0;
                // The flush is repeated on each wake-up while disabled. The flushed switch is
                // raised after the lists are emptied, so whoever sees it true finds them empty.
                if (!w.enabled.load()) {
                    GolferAIFlushLocked(w);
                    w.flushed.store(true);
                    w.signalled = false;
                } else if ((request = GolferAIFindWork(w)) != nullptr) {
                    break;
                }
                w.event.wait(lock, [&w] { return w.signalled || w.stopping.load(); });
                w.signalled = false;
            }
            // The plan works on a copy; the queued request stays where its
            // golfer can cancel it.
            copy = *request;
            // The assignment also copied the list links. Linking the copy to itself keeps it from
            // pointing into a list that may change while the plan runs.
            copy.prev = copy.next = &copy;
            w.current = request;
            w.currentCancelled = false;
        }
        // Planning runs without the mutex, so the main thread can queue, cancel and drain in the
        // meantime.
        auto record = std::make_unique<tTWShotInstance>();
        const bool planned = TWGolferAI_ProcessRequest(copy, record.get());
        std::lock_guard<std::mutex> lock(w.mutex);
        w.current = nullptr;
        if (!planned || w.currentCancelled || !w.enabled.load())
            continue;  // nothing of a cancelled plan arrives
        // The progress goes back under the same lock that publishes the record. shotsTaken is left
        // out on purpose: the main thread may have raised it during the plan, and the copy holds
        // the older count.
        request->shotsPlanned = copy.shotsPlanned;
        request->lieValue = copy.lieValue;
        request->nextPosition = copy.nextPosition;
        request->plannedOnce = copy.plannedOnce;
        request->partnerToggle = copy.partnerToggle;
        request->finished = copy.finished;
        request->penalties = copy.penalties;
        w.results.push_back(std::move(record));
        // The worker deletes a finished request itself, so no other code may keep a pointer to one
        // after queueing it.
        if (request->finished) {
            GolferAIUnlink(request);
            delete request;
        }
    }
}

}  // namespace

void tTWPenaltyMemory::Push(float x, float y)
{
    // Holds the latest kSize points, oldest first. With four stored, a fifth moves the others down
    // one place and the oldest is lost.
    if (count < kSize) {
        points[count++] = pvector2(x, y);
        return;
    }
    for (int32_t i = 1; i < kSize; ++i)
        points[i - 1] = points[i];
    points[kSize - 1] = pvector2(x, y);
}

// ---- Planning one request -------------------------------------------------------

bool TWGolferAI_ProcessRequest(tTWGolferAIRequest& request, tTWShotInstance* record)
{
    const tTWGolferAISnapshot& snap = request.snapshot;
    const tSHHoleData* holes = snap.holes;
    // A hole continues from where the previous planned shot is to be played on, and a position
    // request may bring its own start. In the remaining cases from stays null and the planner
    // starts at the snapshot's tee.
    pvector start;
    const pvector* from = nullptr;
    if (request.kind == tTWGolferAIRequest::kHole && request.plannedOnce) {
        start = request.nextPosition;
        from = &start;
    } else if (request.kind == tTWGolferAIRequest::kPosition && request.hasGivenPosition) {
        start = request.givenPosition;
        from = &start;
    }
    // Mixing in the shot count gives each shot of a hole its own draws, while the same snapshot
    // and count repeat the same plan whatever the thread timing.
    uint32_t seed = GolferAIMix(snap.seed, uint32_t(snap.golferIndex));
    seed = GolferAIMix(seed, uint32_t(snap.hole));
    seed = GolferAIMix(seed, uint32_t(request.shotsPlanned));
    auto planner = std::make_unique<tTWGolferAIPlanner>(snap, holes);
    if (!planner->PlanShot(record, from, request.lieValue, &request.penalties, seed))
        return false;
    // For a shared ball the toggle decides who is credited: 1 keeps the golfer, 0 names the
    // partner, and it flips after each planned shot. QueueHole sets the first value. The skill and
    // clubs remain those of the golfer who queued the request.
    if (snap.partnerIndex >= 0) {
        if (request.partnerToggle == 0)
            record->m_golfer = int16_t(snap.partnerIndex);
        request.partnerToggle ^= 1;
    }
    // Raised after a successful plan, so the first record is stroke 1 and a cancelled plan does
    // not use up a number.
    ++request.shotsPlanned;
    record->m_stroke = int16_t(request.shotsPlanned);
    record->Evaluate();
    record->ClearFlag(tTWShotInstance::kFlagDropped);
    float lieValue = planner->GetRestLieValue();
    // If play resumes within 1371.6 cm of where the ball came to rest, the target is remembered so
    // that the next plan keeps away from it. A drop further off, or a shot without penalty,
    // empties the memory. After a penalty the next lie counts as full value.
    if (record->HasPenalty()) {
        if (record->m_rest.DistanceXY(record->m_playOn) < 1371.6f)
            request.penalties.Push(record->m_target.x, record->m_target.y);
        else
            request.penalties.Clear();
        lieValue = 1.0f;
    } else {
        request.penalties.Clear();
    }
    bool holed = record->HasFlag(tTWShotInstance::kFlagHoled);
    // On a par 4 the limit is 12: if the twelfth planned shot is not holed either, its record is
    // marked holed and the request ends.
    if (!holed && request.kind == tTWGolferAIRequest::kHole && request.shotsPlanned >= 3 * snap.par) {
        // Picked up: the ball is taken to the hole.
        record->SetFlag(tTWShotInstance::kFlagHoled);
        record->m_playOn = snap.pin;
        holed = true;
    }
    request.nextPosition = record->m_playOn;
    request.lieValue = lieValue;
    request.plannedOnce = 1;
    // The conditional covers the whole "or": a position request is finished after its single shot,
    // a hole request once holed.
    request.finished = request.kind == tTWGolferAIRequest::kPosition || holed ? 1 : 0;
    return true;
}

// ---- The component ----------------------------------------------------------------

tTWGolferAIComponent::tTWGolferAIComponent(tCGEntity* owner, int32_t profileId)
    : tCGComponentFamily<tTWGolferAIComponent>(owner)
{
    SetProfile(profileId);
    LoadSkill();
}

tTWGolferAIComponent::~tTWGolferAIComponent()
{
    DeleteRequests();
}

void tTWGolferAIComponent::SetProfile(int32_t golferId)
{
    m_profileId = golferId;
    // An unknown id, or no database, leaves the golfer on the default profile. Distance is kept at
    // 1 or more because the planner divides by it.
    const tTWGolferDB::tGolfer* profile = tTWGolferDB::Get() ? tTWGolferDB::Get()->FindGolfer(golferId) : nullptr;
    m_distance = profile ? std::max(1, profile->distance) : kDefaultDistance;
    m_aggression = profile ? profile->aggression : kDefaultAggression;
}

void tTWGolferAIComponent::LoadSkill()
{
    const tTWGameSettings& settings = tTWSettingsEntity::GetGameSettings();
    tTWChallengeDB* db = tTWChallengeDB::Get();
    // Challenge mode returns here in either case. When the stage, mode or challenge is not found,
    // the skill keeps the values it had rather than falling back to the skill level.
    if (settings.m_gameMode == tTWGameSettings::kModeChallenge) {
        // A challenge's opponent plays at that challenge's own strength.
        const tTWChallengeDB::tStage* stage = db ? db->FindStage(tTWSettingsEntity::GetEventId()) : nullptr;
        const tTWChallengeDB::tChallengeMode* mode = stage ? stage->GetChallengeMode() : nullptr;
        if (const tTWChallengeDB::tChallenge* c = mode ? mode->FindChallengeByType(settings.m_challengeKind) : nullptr) {
            m_skill.tee = c->aiStrength[0];
            m_skill.fairway = c->aiStrength[1];
            m_skill.green = c->aiStrength[2];
            m_skill.driveDistance = c->aiDriveDistance;
        }
        return;
    }
    const int32_t level = settings.m_skillLevel;
    const float* strength = db ? db->GetAIStrength(level) : nullptr;
    if (strength) {
        m_skill.tee = strength[0];
        m_skill.fairway = strength[1];
        m_skill.green = strength[2];
        m_skill.driveDistance = db->GetAIDriveDistance(level);
    }
}

// Must run on the main thread, since it reads entities. The clubs, mesh and hole data are stored
// as pointers, so what they point to has to outlive the plans made from the snapshot.
tTWGolferAISnapshot tTWGolferAIComponent::TakeSnapshot(int32_t hole, tTWGolferEntity* partner) const
{
    tTWGolferAISnapshot s;
    auto* golfer = static_cast<tTWGolferEntity*>(GetEntity());
    s.golferIndex = golfer->GetGolferIndex();
    s.partnerIndex = partner ? partner->GetGolferIndex() : -1;
    s.hole = hole;
    s.distance = std::max(1, m_distance);
    s.aggression = m_aggression;
    s.skill = m_skill;
    if (const tTWGolfBagComponent* bag = golfer->GetGolfBagComponent()) {
        for (int32_t i = 0; i < tTWGolferAISnapshot::kClubSlots; ++i)
            s.clubs[size_t(i)] = bag->GetClub(i);
        s.currentClubSlot = bag->GetCurrentSlot();
    }
    const tTWGameSettings& settings = tTWSettingsEntity::GetGameSettings();
    s.courseId = settings.m_courseId;
    s.gameMode = settings.m_gameMode;
    const tTWGolferCardComponent* card = golfer->GetCardComponent();
    TWGolferCourse_GetTee(hole, card ? card->GetTeeChoice() : 0, &s.tee);
    TWGolferCourse_GetPin(hole, &s.pin);
    s.hasFirstShot = TWGolferCourse_GetFirstShot(hole, &s.firstShot) ? 1 : 0;
    // Par stays at the struct's default of 4 when there is no course or no course info.
    if (const tSHCourseEntity* course = tSHCourseEntity::Find())
        if (const tSHCourseInfoComponent* info = course->GetInfo())
            s.par = info->HasHole(hole) ? info->GetHolePar(hole) : 4;
    s.wind = SHWind_GetRange();
    const tSurface* tee = Surface_FindLoadedByName("tee");
    s.teeSurface = tee ? tee->id : -1;
    s.mesh = TWGolferCourse_GetMesh();
    if (const tSHCourseEntity* course = tSHCourseEntity::Find())
        s.holes = &course->GetHoleData();
    // The seed is read when the request is queued, so a later SetSeed affects requests queued
    // after it.
    s.seed = GolferAIWorker().seed.load();
    return s;
}

// Takes ownership: from here on the worker, a flush or DeleteRequests deletes the request.
bool tTWGolferAIComponent::Queue(tTWGolferAIRequest* request)
{
    tGolferAIWorker& w = GolferAIWorker();
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        GolferAIAppend(&w.queue, request);
        w.signalled = true;
    }
    w.event.notify_all();
    ++m_queued;
    return true;
}

bool tTWGolferAIComponent::QueueHole(int32_t hole, tTWGolferEntity* partner, bool playsFirst)
{
    if (!IsEnabled())
        return false;
    auto* r = new tTWGolferAIRequest;
    r->golfer = static_cast<tTWGolferEntity*>(GetEntity());
    r->kind = tTWGolferAIRequest::kHole;
    r->snapshot = TakeSnapshot(hole, partner);
    r->partnerToggle = playsFirst ? 1 : 0;
    return Queue(r);
}

bool tTWGolferAIComponent::QueueFromPosition(int32_t hole, const pvector* start)
{
    if (!IsEnabled())
        return false;
    auto* r = new tTWGolferAIRequest;
    r->golfer = static_cast<tTWGolferEntity*>(GetEntity());
    r->kind = tTWGolferAIRequest::kPosition;
    r->snapshot = TakeSnapshot(hole, nullptr);
    if (start) {
        r->givenPosition = *start;
        r->hasGivenPosition = 1;
    }
    return Queue(r);
}

void tTWGolferAIComponent::DeleteRequests()
{
    tGolferAIWorker& w = GolferAIWorker();
    const tCGEntity* owner = GetEntity();
    std::lock_guard<std::mutex> lock(w.mutex);
    tTWGolferAIRequest* s = &w.queue;
    for (tTWGolferAIRequest* r = s->next; r != s;) {
        tTWGolferAIRequest* next = r->next;
        if (r->golfer == owner) {
            // The worker may be planning this request on its copy. Clearing current and raising
            // the flag lets it finish without reaching for the deleted original. Records already
            // in the results list are left there.
            if (w.current == r) {
                w.current = nullptr;
                w.currentCancelled = true;
            }
            GolferAIUnlink(r);
            delete r;
        }
        r = next;
    }
    // Forget the address as well; a later golfer allocated at the same place would otherwise be
    // taken for the one served last.
    if (w.lastServed == owner)
        w.lastServed = nullptr;
}

int32_t tTWGolferAIComponent::GetPendingCount() const
{
    tGolferAIWorker& w = GolferAIWorker();
    std::lock_guard<std::mutex> lock(w.mutex);
    int32_t n = 0;
    // A request being planned is still linked, so it is counted too.
    for (tTWGolferAIRequest* r = w.queue.next; r != &w.queue; r = r->next)
        n += r->golfer == GetEntity() ? 1 : 0;
    return n;
}

void tTWGolferAIComponent::NoteShotTaken(tTWGolferEntity* golfer)
{
    tGolferAIWorker& w = GolferAIWorker();
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        for (tTWGolferAIRequest* r = w.queue.next; r != &w.queue; r = r->next)
            if (r->golfer == golfer) {
                // The golfer's oldest request is credited. The worker is woken because that
                // request may have been waiting at the plan-ahead limit.
                ++r->shotsTaken;
                break;
            }
        w.signalled = true;
    }
    w.event.notify_all();
}

// ---- The worker -------------------------------------------------------------------

void tTWGolferAIComponent::StartWorker()
{
    tGolferAIWorker& w = GolferAIWorker();
    if (w.thread)
        return;
    if (w.seed.load() == 0)
        w.seed.store(PXSys_GetTime());
    // Cleared before the thread exists, since the worker tests it first and would return at once.
    w.stopping.store(false);
    w.thread = PXThread_Create(&GolferAIWorkerMain, nullptr, 0x10000, "Golfer AI", 3);
    if (w.thread)
        w.thread->SetPriority(1);
}

void tTWGolferAIComponent::StopWorker()
{
    tGolferAIWorker& w = GolferAIWorker();
    if (!w.thread)
        return;
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        // Changed under the mutex so that the worker cannot miss it between testing its wait
        // condition and going to sleep.
        w.stopping.store(true);
        w.signalled = true;
    }
    w.event.notify_all();
    w.thread->WaitAndFree();
    w.thread = nullptr;
    // The thread has been joined, so this flush cannot race with a plan. The switches are then put
    // back to a state from which StartWorker can run again.
    std::lock_guard<std::mutex> lock(w.mutex);
    GolferAIFlushLocked(w);
    w.enabled.store(false);
    w.flushed.store(true);
    w.stopping.store(false);
    w.lastServed = nullptr;
}

bool tTWGolferAIComponent::IsStarted()
{
    return GolferAIWorker().thread != nullptr;
}

void tTWGolferAIComponent::SetWorkerPriority(bool raise)
{
    if (tPXThread* t = GolferAIWorker().thread)
        t->SetPriority(raise ? 2 : 1);
}

void tTWGolferAIComponent::SetEnabled(bool on)
{
    tGolferAIWorker& w = GolferAIWorker();
    if (w.enabled.load() == on)
        return;
    if (on) {
        // Lowered before planning is enabled, so a flush from an earlier disable is not mistaken
        // for a new one. The worker needs no wake-up here; Queue sends one with the first request.
        w.flushed.store(false);
        w.enabled.store(true);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        // A plan under way sees this through IsCancelled and gives up. The lists are emptied when
        // the worker next gets the lock, so callers wait on IsFlushed rather than on this call.
        w.enabled.store(false);
        w.signalled = true;
        if (!w.thread) {
            // Nobody to flush: do it here.
            GolferAIFlushLocked(w);
            w.flushed.store(true);
        }
    }
    w.event.notify_all();
}

bool tTWGolferAIComponent::IsEnabled()
{
    return GolferAIWorker().enabled.load();
}

bool tTWGolferAIComponent::IsFlushed()
{
    // The worker flushes: the frame that sees it done is a hand-off.
    return PXDebugRemote_HandOff(kPXHandOffGolferAIFlushed, [] { return GolferAIWorker().flushed.load(); });
}

bool tTWGolferAIComponent::IsCancelled()
{
    const tGolferAIWorker& w = GolferAIWorker();
    return !w.enabled.load() || w.stopping.load();
}

void tTWGolferAIComponent::DrainResults()
{
    tTWGameEntity* game = tTWGameEntity::Get();
    tTWShotListComponent* shots = game ? game->GetShotList() : nullptr;
    tGolferAIWorker& w = GolferAIWorker();
    // Each planned shot is a hand-off: a played-back run takes it on the
    // frame the recorded one did. The frame never waits for the worker's lock.
    std::unique_ptr<tTWShotInstance> record;
    while (PXDebugRemote_HandOff(kPXHandOffGolferAI, [&] {
        // If the worker holds the mutex the loop ends, and the records wait for the next call.
        std::unique_lock<std::mutex> lock(w.mutex, std::try_to_lock);
        if (!lock.owns_lock() || w.results.empty())
            return false;
        record = std::move(w.results.front());
        w.results.pop_front();
        return true;
    })) {
        // Handed over after the mutex is released. Without a game or shot list the drained record
        // is simply dropped.
        if (shots)
            shots->AddReceivedShot(*record);
    }
}

void tTWGolferAIComponent::SetSeed(uint32_t seed)
{
    GolferAIWorker().seed.store(seed);
}

int32_t tTWGolferAIComponent::GetResultCount()
{
    tGolferAIWorker& w = GolferAIWorker();
    std::lock_guard<std::mutex> lock(w.mutex);
    return int32_t(w.results.size());
}
