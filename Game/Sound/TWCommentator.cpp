/*
 * Picks spoken commentary lines for moments in a round and plays them one at a time from a small
 * queue. Table rows become a linked list; each request gathers the lines of a category whose
 * conditions hold, draws one and queues its cue, and regular calls to Update start, pause and
 * retire the entry at the head. Before a putt, a snapshot goes to a worker thread that simulates
 * the roll, and a later Update takes the result and queues the pre-putt lines. Flags keep comments
 * from repeating within a shot or hole, so they must be reset between shots.
 */
#include "Game/Sound/TWCommentator.h"

#include "Game/Components/TWGolfBagComponent.h"
#include "Game/Components/TWGolferCardComponent.h"
#include "Game/Components/TWRoundComponent.h"
#include "Game/Components/TWShotInstance.h"
#include "Game/Entities/TWSettingsEntity.h"
#include "Game/Flow/TWGameFlow.h"
#include "Game/Golfer/TWBallEntity.h"
#include "Game/Golfer/TWGolfer.h"
#include "Game/Golfer/TWGolferCourse.h"
#include "Game/Golfer/TWShotComponent.h"
#include "Game/Golfer/TWSwingEntity.h"
#include "Game/Sound/TWCommentaryTable.h"
#include "Game/Sound/TWCommentaryVariables.h"
#include "Game/Sound/TWSoundManager.h"
#include "Game/settings/TWGameSettings.h"

#include "Core/Ball.h"
#include "Core/BallHistory.h"
#include "Core/Club.h"
#include "Core/ShotLaunch.h"
#include "Core/Surface.h"
#include "Shared/Entities/SHCourseEntity.h"
#include "PXCSVFile.h"
#include "PXRandom.h"
#include "PXSnd.h"
#include "PXDebugRemote.h"
#include "PXThread.h"
#include "Shared/Course/SHCondition.h"

#include <cstring>

namespace {

constexpr float kCommentatorDegrees = 57.295776f;
// Caps the simulated roll at 7200 steps, so a ball that never comes to rest cannot hold the worker
// for ever.
constexpr int kCommentatorMaxPuttSteps = 60 * 120;

// The process's worker, its locks and event: made with the first
// commentator, kept for the life of the process.
struct tCommentatorShared {
    // Held for the whole of a reading; a course release takes it, so it
    // waits for a reading in progress.
    tPXMutex mutex{"CommentaryProcMutex"};
    // Held only while a snapshot is handed over or taken: the main thread
    // never waits for a reading to end.
    tPXMutex handOff{"CommentaryHandOffMutex"};
    tPXEvent signal{"CommentatorProcSignal"};
    tPXThread* thread = nullptr;
    // Guarded by handOff: the snapshot the next reading works from, the
    // course it was taken on, and whether one waits.
    tTWPuttSnapshot next;
    uint32_t nextCourse = 0;
    uint8_t hasNext = 0;
    // Guarded by the mutex: the commentator the break goes to.
    tTWCommentatorComponent* target = nullptr;
    // Set under the mutex by the worker, cleared under it by the frame that
    // takes the result; read without it to spare the frame the lock.
    std::atomic<uint8_t> resultReady{0};
    // Counts the snapshots the worker has dealt with, including those it skipped because the
    // course or the commentator had gone.
    std::atomic<uint32_t> readings{0};
    // Set when a snapshot is handed over and cleared when the worker finds no newer one waiting;
    // both happen under handOff.
    std::atomic<uint8_t> pending{0};
    // Moved on by every course release (under the mutex): a snapshot of an
    // earlier course is never read.
    std::atomic<uint32_t> course{0};
};

tCommentatorShared* g_commentatorShared = nullptr;
bool (*g_commentatorMenuQuery)() = nullptr;
int32_t (*g_commentatorChallengeQuery)() = nullptr;

// The entry owns its copied line and one hold on its cue. Either may be null: a plain cue has no
// line, and StopAll detaches the cue first.
void CommentatorFreeEntry(tTWCommentaryQueueEntry* entry)
{
    if (!entry)
        return;
    if (entry->cue)
        entry->cue->Release();
    delete entry->line;
    delete entry;
}

int32_t CommentatorGameMode()
{
    return tTWSettingsEntity::GetGameSettings().m_gameMode;
}

// With no query installed the type is -1, which matches none of the types the callers test for.
int32_t CommentatorChallengeType()
{
    return g_commentatorChallengeQuery ? g_commentatorChallengeQuery() : -1;
}

tTWGolferEntity* CommentatorCurrentGolfer()
{
    tTWGameEntity* game = tTWGameEntity::Get();
    return game && !game->IsDead() ? tTWGameEntity::GetCurrentGolfer(game) : nullptr;
}

// Gives -1 when the golfer, bag or club is missing, so that a missing club is not taken for type
// 0, the putter.
int32_t CommentatorClubType(tTWGolferEntity* golfer)
{
    tTWGolfBagComponent* bag = golfer ? golfer->GetGolfBagComponent() : nullptr;
    const tClub* club = bag ? bag->GetCurrentClub() : nullptr;
    return club ? club->GetType() : -1;
}

// An unregistered name reads as 0, just like a variable whose value is 0.
float CommentatorValue(const char* name)
{
    tSHConditionVariable* v = SHCondition_FindVariable(name);
    return v ? v->GetValue(0) : 0.0f;
}

// Takes handOff and the reading mutex one after the other, never together, so the main thread can
// hand over a new snapshot while a long reading runs.
uint32_t CommentatorWorkerMain(void* argument)
{
    auto* shared = static_cast<tCommentatorShared*>(argument);
    for (;;) {
        shared->signal.Wait();
        // Reset comes before the snapshot is taken: a signal arriving after it wakes the loop
        // again, and if that snapshot was already taken the extra pass finds nothing and goes back
        // to waiting.
        shared->signal.Reset();
        tTWPuttSnapshot snapshot;
        uint32_t course = 0;
        bool has = false;
        {
            tPXMutexLock handOff(shared->handOff);
            has = shared->hasNext != 0;
            snapshot = shared->next;
            course = shared->nextCourse;
            shared->hasNext = 0;
        }
        if (!has)
            continue;
        {
            tPXMutexLock lock(shared->mutex);
            // Both tests need the mutex: the destructor clears the target under it and a course
            // release moves the number on under it, so neither can change during the reading.
            if (shared->target && course == shared->course.load()) {
                const float reading = tTWCommentatorComponent::ReadPutt(snapshot);
                shared->target->SetPuttBreak(reading);
                shared->resultReady.store(1);
            }
        }
        shared->readings.fetch_add(1);
        tPXMutexLock handOff(shared->handOff);
        // A snapshot handed over during the reading keeps pending set, since the loop will come
        // round for it.
        if (!shared->hasNext)
            shared->pending.store(0);
    }
    return 0;
}

// A course going away: a reading in progress finishes first (it holds the
// mutex), and one signalled but not yet begun never reads the freed course.
void CommentatorCourseReleased()
{
    if (!g_commentatorShared)
        return;
    tPXMutexLock lock(g_commentatorShared->mutex);
    g_commentatorShared->course.fetch_add(1);
}

}  // namespace

void TWCommentator_SetMenuQuery(bool (*query)())
{
    g_commentatorMenuQuery = query;
}

void TWCommentator_SetChallengeTypeQuery(int32_t (*query)())
{
    g_commentatorChallengeQuery = query;
}

tTWCommentatorComponent::tTWCommentatorComponent(tCGEntity* owner) : tCGComponentFamily(owner)
{
    TWCommentaryVariables_Register();
    // -1 marks a slot with no delay; Update puts the same value in the last slot when it shifts
    // the queue.
    for (int i = 0; i < kQueueSlots; ++i)
        m_startDelay[i] = -1;
    if (!g_commentatorShared) {
        g_commentatorShared = new tCommentatorShared();
        // If no thread can be made, no reading ever completes and the pre-putt lines are not asked
        // for; the rest of the commentary still works.
        g_commentatorShared->thread = PXThread_Create(CommentatorWorkerMain, g_commentatorShared, 0x10000,
                                                      "CommentatorProc", 3);
        if (g_commentatorShared->thread)
            g_commentatorShared->thread->SetPriority(1);
        SHCourseEntity_SetReleaseHook(&CommentatorCourseReleased);
    }
    tPXMutexLock lock(g_commentatorShared->mutex);
    // The newest commentator takes over as the target, and a result left for an earlier one is
    // discarded with it.
    g_commentatorShared->target = this;
    g_commentatorShared->resultReady.store(0);
}

tTWCommentatorComponent::~tTWCommentatorComponent()
{
    {
        // Taking the mutex waits for a reading in progress, so the worker cannot write its break
        // into a destroyed component. The target is cleared only if it is still this one, because
        // a later commentator may have replaced it.
        tPXMutexLock lock(g_commentatorShared->mutex);
        if (g_commentatorShared->target == this)
            g_commentatorShared->target = nullptr;
    }
    for (int i = 0; i < kQueueSlots; ++i)
        DropSlot(i);
    while (m_lines) {
        tTWCommentaryLine* next = m_lines->next;
        delete m_lines;
        m_lines = next;
    }
}

tTWCommentatorComponent* tTWCommentatorComponent::Get()
{
    tTWSoundManagerEntity* manager = tTWSoundManagerEntity::Find();
    return manager ? manager->GetCommentator() : nullptr;
}

void tTWCommentatorComponent::CommentPreShot()
{
    ClearQueue(false);
    PlayCategory(33, true);
    PlayCategory(34, true);
}

int32_t tTWCommentatorComponent::CategoryId(const char* name)
{
    return TWCommentary_CategoryId(name);
}

int32_t tTWCommentatorComponent::SpeakerId(const char* name)
{
    return TWCommentary_SpeakerId(name);
}

bool tTWCommentatorComponent::LoadTable(const char* path)
{
    tCSVFile reader;
    return path && reader.Load(path) && ReadRows(&reader);
}

bool tTWCommentatorComponent::LoadTableMemory(const void* data, uint32_t size)
{
    tCSVFile reader;
    return reader.OpenMemory(data, size) && ReadRows(&reader);
}

// Adds to the lines already loaded. Success means at least one row was accepted: 40 lines before
// and 40 after gives false, even if the table itself could be read.
bool tTWCommentatorComponent::ReadRows(tCSVFile* reader)
{
    const uint32_t before = GetLineCount();
    TWCommentary_ReadRows(
        reader, [](void* self, const char* cells[6]) { static_cast<tTWCommentatorComponent*>(self)->AddLine(cells); },
        this);
    return GetLineCount() != before;
}

void tTWCommentatorComponent::AddLine(const char* cells[6])
{
    const int32_t category = CategoryId(cells[0]);
    const int32_t speaker = SpeakerId(cells[1]);
    // Rows with category 0 or a negative speaker are skipped, which also drops rows whose names
    // are not recognised that way.
    if (category == 0 || speaker < 0)
        return;
    auto* line = new tTWCommentaryLine();
    line->category = category;
    line->speaker = speaker;
    std::snprintf(line->text, sizeof line->text, "%s", cells[3]);
    std::snprintf(line->condition, sizeof line->condition, "%s", cells[4]);
    // The cue name is stored with a '#' after it, so "abc" becomes "abc#". Like the text and
    // condition, it is cut to the size of its field.
    std::snprintf(line->cue, sizeof line->cue, "%s#", cells[5]);
    // Appending at the tail keeps load order, which decides the line that a given random draw
    // selects.
    if (m_lastLine)
        m_lastLine->next = line;
    else
        m_lines = line;
    m_lastLine = line;
}

uint32_t tTWCommentatorComponent::GetLineCount() const
{
    uint32_t n = 0;
    for (const tTWCommentaryLine* l = m_lines; l; l = l->next)
        ++n;
    return n;
}

bool tTWCommentatorComponent::TestCondition(const char* condition) const
{
    return condition && SHCondition_Evaluate(condition, 0);
}

int tTWCommentatorComponent::GetQueuedCount() const
{
    int n = 0;
    for (const tTWCommentaryQueueEntry* e : m_queue)
        n += e ? 1 : 0;
    return n;
}

// Returns whether the drawn line had a valid cue, not whether it was queued or heard; Welcome uses
// this to choose a fallback.
bool tTWCommentatorComponent::PlayCategory(int32_t category, bool discardable)
{
    // A ring of the latest requests, written before the mode test so that refused requests are
    // recorded too.
    m_requestLog[m_requests % kLogSize] = category;
    ++m_requests;
    const int32_t mode = CommentatorGameMode();
    if (mode == tTWGameSettings::kModePractice || mode == tTWGameSettings::kModeTraining)
        return false;
    // The candidates, in load order; the pick is drawn from their count.
    m_candidates.clear();
    for (tTWCommentaryLine* l = m_lines; l; l = l->next) {
        // A line whose condition is the word NONE is never a candidate, while an empty condition
        // always passes the test below.
        if (l->category != category || std::strcmp(l->condition, "NONE") == 0)
            continue;
        // The parsed form is kept in the loaded line itself, so later requests can reuse it.
        if (l->condition[0] && !SHCondition_EvaluateCached(l->condition, &l->parsed, 0))
            continue;
        m_candidates.push_back(l);
    }
    if (m_candidates.empty())
        return false;
    const tTWCommentaryLine* picked = m_candidates[PXRandom_Int(uint32_t(m_candidates.size()))];
    if (!picked)
        return false;
    auto* entry = new tTWCommentaryQueueEntry();
    // The entry gets its own copy because freeing the entry deletes its line; the loaded list must
    // stay whole. The copy's next is cleared so that it does not point into that list.
    entry->line = new tTWCommentaryLine(*picked);
    entry->line->next = nullptr;
    tTWSoundManagerEntity* manager = tTWSoundManagerEntity::Find();
    entry->cue = manager ? manager->CreateCue(picked->cue, false) : nullptr;
    // The hold keeps the sound manager from releasing a finished cue while the queue still points
    // to it.
    if (entry->cue)
        entry->cue->AddStateBits(tTWSoundCue::kHold);
    // Worked out before queueing, because Enqueue frees the entry when no slot is free and it must
    // not be read afterwards.
    const bool result = entry->cue && entry->cue->IsValid();
    Enqueue(entry, discardable, kCommentDelayMs);
    return result;
}

namespace {
// A queue entry of a plain cue, held until the queue lets it go.
tTWCommentaryQueueEntry* CommentatorCueEntry(const char* name)
{
    auto* entry = new tTWCommentaryQueueEntry();
    tTWSoundManagerEntity* manager = tTWSoundManagerEntity::Find();
    entry->cue = manager && name ? manager->CreateCue(name, false) : nullptr;
    if (entry->cue)
        entry->cue->AddStateBits(tTWSoundCue::kHold);
    return entry;
}
}  // namespace

// Plain cues have no start delay and are not discardable, so ClearQueue(false) leaves them
// waiting. A null name gives an entry without a cue, which is dropped later.
void tTWCommentatorComponent::QueueCue(const char* name)
{
    Enqueue(CommentatorCueEntry(name), false, 0);
}

// Takes ownership of the entry: it goes into the first empty slot, or is freed at once when every
// slot is taken.
void tTWCommentatorComponent::Enqueue(tTWCommentaryQueueEntry* entry, bool discardable, int32_t delay)
{
    for (int i = 0; i < kQueueSlots; ++i) {
        if (!m_queue[i]) {
            m_queue[i] = entry;
            m_discardable[i] = discardable ? 1 : 0;
            m_startDelay[i] = delay;
            return;
        }
    }
    CommentatorFreeEntry(entry);
}

void tTWCommentatorComponent::DropSlot(int slot)
{
    CommentatorFreeEntry(m_queue[slot]);
    m_queue[slot] = nullptr;
}

// A cue that is playing is kept, even with `all` set. Waiting cues go if they are discardable or
// `all` is set, and entries without a cue always go.
void tTWCommentatorComponent::ClearQueue(bool all)
{
    for (int i = 0; i < kQueueSlots; ++i) {
        tTWCommentaryQueueEntry* e = m_queue[i];
        if (!e)
            continue;
        if (!e->cue) {
            DropSlot(i);
            continue;
        }
        if (!e->cue->IsPlaying() && (all || m_discardable[i])) {
            e->cue->Stop();
            DropSlot(i);
        }
    }
    // Runs at once so that the remaining entries move towards the head now, not at the next frame.
    // PrePuttStep therefore re-enters Update through this call.
    Update();
}

void tTWCommentatorComponent::StopAll(bool fade)
{
    ++m_stops;
    for (int i = 0; i < kQueueSlots; ++i) {
        tTWCommentaryQueueEntry* e = m_queue[i];
        if (!e)
            continue;
        if (tTWSoundCue* cue = e->cue) {
            // The fade has to be set before Stop, and only a cue that is being heard needs one.
            if (fade && cue->IsPlaying())
                cue->SetFadeOut(true, kStopFadeMs, 1);
            cue->Stop();
            // The sound manager releases it once it has finished, so a
            // fade is heard.
            cue->RemoveStateBits(tTWSoundCue::kHold);
            // With the hold gone the manager owns the cue, so it is detached here to keep DropSlot
            // from releasing it as well.
            e->cue = nullptr;
        }
        DropSlot(i);
    }
    Update();
}

// Only slot 0 is ever started. The head is handled before the queue is shifted, so an entry that
// moves up starts at the next update at the earliest.
void tTWCommentatorComponent::Update()
{
    const bool menuActive = g_commentatorMenuQuery && g_commentatorMenuQuery();
    tCommentatorShared* shared = g_commentatorShared;
    // The reading is a hand-off: a played-back run takes it on the frame the
    // recorded one did. The frame never waits for a reading in progress.
    if (shared && PXDebugRemote_HandOff(kPXHandOffCommentary, [shared, this] {
            // The flag is read first, so a frame with no result does not touch the lock. It is
            // tested again under the mutex because a new commentator may have cleared it or become
            // the target in between.
            if (!shared->resultReady.load() || !shared->mutex.Lock(0))
                return false;
            if (shared->resultReady.load() && shared->target == this)
                return true;  // taken with the mutex held
            shared->mutex.Unlock();
            return false;
        })) {
        // Cleared before the step, which calls Update again through ClearQueue; the nested call
        // then finds no result and does not repeat it. The mutex stays held until the lines are
        // chosen, so the worker cannot change the break while their conditions are tested.
        shared->resultReady.store(0);
        PrePuttStep();
        shared->mutex.Unlock();
    }
    if (tTWCommentaryQueueEntry* head = m_queue[0]) {
        tTWSoundCue* c = head->cue;
        if (!c || !c->IsValid()) {
            DropSlot(0);
        } else if (!c->IsStarted() && c->IsReady() && !menuActive) {
            // Without a delay the cue starts directly. Otherwise its handle runs the START
            // variable over the delay, and since Start is not called the cue is marked started by
            // hand; without that this branch would be taken again each frame.
            if (m_startDelay[0] < 1) {
                c->Start();
            } else {
                tPXSnd_Handle* handle = c->GetHandle();
                handle->ClearSchedule();
                handle->SetVariableOverTime("START", 0.0f, uint32_t(m_startDelay[0]));
                c->SetStarted(true);
            }
        } else if (menuActive == (m_lastMenuActive != 0)) {
            if (c->IsFinished(false))
                DropSlot(0);
        } else if (c->IsPlaying()) {
            // Reached only when the menu has opened or closed since the last update, so a playing
            // cue is paused or resumed once per change.
            c->GetHandle()->Pause(menuActive);
        } else if (c->IsFinished(false)) {
            DropSlot(0);
        }
    }
    for (int i = 0; i < kQueueSlots - 1; ++i) {
        if (m_queue[i])
            continue;
        // Closes a gap by moving later entries down one place: A, empty, B, C becomes A, B, C,
        // empty. All three arrays move together so each entry keeps its flag and delay.
        for (int j = i; j < kQueueSlots - 1; ++j) {
            m_queue[j] = m_queue[j + 1];
            m_discardable[j] = m_discardable[j + 1];
            m_startDelay[j] = m_startDelay[j + 1];
        }
        m_queue[kQueueSlots - 1] = nullptr;
        m_discardable[kQueueSlots - 1] = 0;
        m_startDelay[kQueueSlots - 1] = -1;
    }
    m_lastMenuActive = menuActive ? 1 : 0;
}

// --- the game's requests ------------------------------------------------------

bool tTWCommentatorComponent::IsGateOpen()
{
    // Practice is shut out and challenges pass only with type 3. Training passes here, but
    // PlayCategory refuses it.
    const int32_t mode = CommentatorGameMode();
    if (mode == tTWGameSettings::kModePractice)
        return false;
    return mode != tTWGameSettings::kModeChallenge || CommentatorChallengeType() == 3;
}

int32_t tTWCommentatorComponent::GetChallengeType()
{
    return CommentatorChallengeType();
}

void tTWCommentatorComponent::Welcome()
{
    const int32_t mode = CommentatorGameMode();
    if (mode == tTWGameSettings::kModeTraining)
        return;
    if (mode == tTWGameSettings::kModeChallenge && CommentatorChallengeType() != 3)
        return;
    ClearQueue(false);
    // Category 24 is the fallback for when 23 has no eligible line or its cue is not valid. These
    // requests are not discardable, so later comments wait behind them.
    if (!PlayCategory(23, false))
        PlayCategory(24, false);
    PlayCategory(27, false);
    PlayCategory(26, false);
    PlayCategory(28, false);
}

void tTWCommentatorComponent::CommentDuringShot(tTWGolferEntity* golfer)
{
    if (!IsGateOpen() || CommentatorClubType(golfer) == 0 || m_duringShotSaid)
        return;
    // Only the call that asks for the comment clears the queue, so the
    // comment is not dropped by the next frame's call before it is heard.
    ClearQueue(false);
    m_duringShotSaid = 1;
    const int32_t t = int32_t(CommentatorValue("SHOT_TYPE"));
    PlayCategory(1, true);
    // Shot types 3 and 4 turn the plain rating off until ResetShotFlags turns it back on.
    if (t == 3 || t == 4)
        m_plainRating = 0;
}

// Asks for at most one category. The hit flag outranks the rest, and a ball that went in gets no
// line here, whatever the club.
void tTWCommentatorComponent::CommentOnShot(tTWGolferEntity* golfer)
{
    if (!IsGateOpen())
        return;
    ClearQueue(false);
    if (m_hitFlag) {
        PlayCategory(16, true);
        return;
    }
    const bool wentIn = CommentatorValue("SHOT_WENT_IN") != 0.0f;
    if (CommentatorClubType(golfer) != 0) {
        if (CommentatorValue("HIT_ONTO_GREEN") == 1.0f && !wentIn)
            PlayCategory(15, true);
        else if (!wentIn)
            PlayCategory(21, true);
        return;
    }
    if (wentIn)
        return;
    // Two draws in three use the general category 18; the remaining one compares distances for a
    // more specific line.
    if (PXRandom_Int(3) != 0) {
        PlayCategory(18, true);
        return;
    }
    tTWShotComponent* shotComponent = golfer ? golfer->GetShotComponent() : nullptr;
    pvector pin;
    if (!shotComponent || !golfer->GetPinPosition(&pin)) {
        PlayCategory(18, true);
        return;
    }
    const tTWShotInstance& shot = shotComponent->GetShotInstance();
    const float a = (pin - shot.m_start).Length();
    const float travelled = (shot.m_rest - shot.m_start).Length();
    const float left = (pin - shot.m_rest).Length();
    // No nearer the pin than before gives 18. With 5 to the pin, a roll of 6 leaving 1 gives 19,
    // and a roll of 4 leaving 1 gives 20.
    if (!(a > left))
        PlayCategory(18, true);
    else if (a < travelled)
        PlayCategory(19, true);
    else
        PlayCategory(20, true);
}

// Must run between shots: until it does, CommentDuringShot and SignalPreShotWith stay silent after
// their first call.
void tTWCommentatorComponent::ResetShotFlags()
{
    m_duringShotSaid = 0;
    m_preShotSignalled = 0;
    m_hitFlag = 0;
    m_plainRating = 1;
    if (tTWSoundManagerEntity* manager = tTWSoundManagerEntity::Find())
        manager->ClearCupSkip();
}

void tTWCommentatorComponent::SignalPreShot(tTWSwingEntity* swing)
{
    tTWSwingGolfer* swingGolfer = swing ? swing->GetGolfer() : nullptr;
    tTWGolfBagComponent* bag = swingGolfer ? swingGolfer->GetGolfBag() : nullptr;
    SignalPreShotWith(bag ? bag->GetCurrentClub() : nullptr);
}

void tTWCommentatorComponent::SignalPreShotWith(const tClub* club)
{
    if (!IsGateOpen() || m_preShotSignalled)
        return;
    // Set before the club is looked at, so the first call uses up the shot's signal even when the
    // club is not a putter or is missing.
    m_preShotSignalled = 1;
    if (!club || club->GetType() != 0)
        return;
    // Filled in before the lock is taken, so handOff is held only for the copy.
    tTWPuttSnapshot snapshot;
    if (!TakePuttSnapshot(CommentatorCurrentGolfer(), &snapshot) || !g_commentatorShared)
        return;
    tPXMutexLock handOff(g_commentatorShared->handOff);
    // Replaces a snapshot the worker has not yet taken; only the newest one is read.
    g_commentatorShared->next = snapshot;
    g_commentatorShared->nextCourse = g_commentatorShared->course.load();
    g_commentatorShared->hasNext = 1;
    g_commentatorShared->pending.store(1);
    g_commentatorShared->signal.Set();
}

void tTWCommentatorComponent::PrePuttStep()
{
    ClearQueue(false);
    tTWGameEntity* game = tTWGameEntity::Get();
    tTWRoundComponent* round = game && !game->IsDead() ? game->GetRound() : nullptr;
    if (round && round->IsMatchPlay()) {
        if (CommentatorValue("SHOT_COULD_WIN_THE_HOLE") == 1.0f)
            PlayCategory(44, true);
        if (CommentatorValue("SHOT_COULD_HALVE_HOLE") == 1.0f)
            PlayCategory(43, true);
    }
    // Indexed by shots under par plus 3: -3 gives 42, 0 gives 36 and 3 gives 39. Values outside
    // that range ask for nothing.
    static const int32_t kByUnderPar[7] = {42, 41, 40, 36, 37, 38, 39};
    const int32_t under = int32_t(CommentatorValue("SHOTS_UNDER_PAR"));
    if (under >= -3 && under <= 3)
        PlayCategory(kByUnderPar[under + 3], true);
    if (CommentatorValue("PIN_DISTANCE") > 1.5f)
        PlayCategory(45, true);
}

void tTWCommentatorComponent::IntroduceHole()
{
    const int32_t mode = CommentatorGameMode();
    if ((mode == tTWGameSettings::kModeChallenge && CommentatorChallengeType() != 3) ||
        mode == tTWGameSettings::kModeTraining)
        return;
    ClearQueue(false);
    PlayCategory(29, false);
    const int32_t par = int32_t(CommentatorValue("HOLE_PAR"));
    // Pars 3, 4 and 5 map to categories 30, 31 and 32; other pars get only the general line.
    if (par >= 3 && par <= 5)
        PlayCategory(30 + par - 3, false);
}

// Each of the three parts is said at most once until the flags are cleared. With coins a part has
// an even chance, and a lost toss leaves its flag clear so a later call can still say it.
void tTWCommentatorComponent::HoleEndParts(tTWGameEntity* game, bool coins)
{
    tTWRoundComponent* round = game && !game->IsDead() ? game->GetRound() : nullptr;
    const int32_t m = int32_t(CommentatorValue("SCORE_MOVEMENT"));
    uint32_t d = 1, e = 1, f = 1;
    if (coins) {
        d = PXRandom_Int(2);
        e = PXRandom_Int(2);
        f = PXRandom_Int(2);
    }
    const bool match = round && round->IsMatchPlay();
    // Match play takes precedence, so a team match uses the match categories.
    const bool team = round && round->IsTeamPlay() && !match;
    const int32_t better = match ? 10 : 5;
    const int32_t worse = match ? 11 : 4;
    if (!m_holeScoreSaid && d == 1) {
        if (match) {
            PlayCategory(8, false);
        } else if (team) {
            PlayCategory(2, false);
        } else {
            PlayCategory(6, false);
            PlayCategory(7, false);
        }
        m_holeScoreSaid = 1;
    }
    if (!m_holeCommentSaid && e == 1) {
        PlayCategory(match ? 9 : 3, false);
        m_holeCommentSaid = 1;
    }
    if (m_holeTrendSaid || f == 0)
        return;
    // Marked as said even when the movement is neither 0 nor 1 and no line is asked for.
    m_holeTrendSaid = 1;
    if (m == 0)
        PlayCategory(better, false);
    else if (m == 1)
        PlayCategory(worse, false);
}

void tTWCommentatorComponent::CommentAfterHole(tTWGameEntity* game)
{
    if (!IsGateOpen())
        return;
    tTWRoundComponent* round = game && !game->IsDead() ? game->GetRound() : nullptr;
    // With one hole left, category 12 replaces the usual parts.
    if (round && round->GetHolesLeft() == 1) {
        PlayCategory(12, false);
        return;
    }
    if (CommentatorValue("HOLES_PLAYED") < 3.0f)
        return;
    HoleEndParts(game, true);
}

// Says what the coin tosses left out, then clears the flags for the next hole. If CommentAfterHole
// drew 1, 0, 1, the score and trend were said there and only the middle part is asked for here.
void tTWCommentatorComponent::FlushHoleComments(tTWGameEntity* game)
{
    if (!IsGateOpen())
        return;
    tTWRoundComponent* round = game && !game->IsDead() ? game->GetRound() : nullptr;
    if (CommentatorValue("HOLES_PLAYED") < 3.0f || (round && round->GetHolesLeft() == 1))
        return;
    HoleEndParts(game, false);
    m_holeScoreSaid = 0;
    m_holeCommentSaid = 0;
    m_holeTrendSaid = 0;
}

void tTWCommentatorComponent::CommentChallengeEnd(bool won)
{
    static const int32_t kByType[4][2] = {{54, 55}, {60, 61}, {66, 67}, {69, 70}};
    // The gate is not consulted, as all four types have an ending. The row is the type and the
    // column the outcome: type 2 lost gives 67, and an unknown type says nothing.
    const int32_t type = CommentatorChallengeType();
    if (type >= 0 && type <= 3)
        PlayCategory(kByType[type][won ? 0 : 1], true);
}

// --- the putt reading ---------------------------------------------------------

bool tTWCommentatorComponent::TakePuttSnapshot(tTWGolferEntity* golfer, tTWPuttSnapshot* out)
{
    tTWBallEntity* ball = golfer ? golfer->GetBallEntity() : nullptr;
    tTWGolfBagComponent* bag = golfer ? golfer->GetGolfBagComponent() : nullptr;
    if (!ball || !bag || !golfer->GetPinPosition(&out->pin))
        return false;
    out->putter = nullptr;
    for (int slot = 0; slot < tTWGolfBagComponent::kSlots && !out->putter; ++slot)
        if (const tClub* club = bag->GetClub(slot); club && club->GetType() == 0)
            out->putter = club;
    out->start = ball->GetPosition();
    out->lie = ball->GetBall().GetLie();
    out->world = TWGolferCourse_GetMesh();
    return out->putter != nullptr;
}

// Simulates a putt aimed straight at the pin, at the speed the putter needs for that distance, and
// returns how many degrees off that line it came to rest. It works on its own ball, so the one in
// play does not move.
float tTWCommentatorComponent::ReadPutt(const tTWPuttSnapshot& snapshot)
{
    if (!snapshot.putter)
        return 0.0f;
    tBall ball;
    ball.SetCollisionWorld(snapshot.world);
    ball.SetPosition(snapshot.start);
    ball.SetLie(snapshot.lie);
    ball.SetHolePosition(snapshot.pin);
    const float d = (snapshot.pin - snapshot.start).Length();
    const float h = (snapshot.pin - snapshot.start).AngleXY();
    tShotLaunch launch;
    launch.pathAngle = 0.0f;
    launch.attackAngle = 0.0f;
    launch.faceAngle = 0.0f;
    launch.aimAngle = h;
    launch.clubItemId = snapshot.putter->GetItemId();
    tShotLaunch scratch;
    // The search gets a scratch launch so that it cannot alter the one being built.
    launch.clubheadSpeed = snapshot.putter->FindSwingSpeed(d, &scratch, true);
    launch.wantedDistance = d;
    launch.ClassifyShape();
    snapshot.putter->ComputeLaunchFrame(&launch);
    snapshot.putter->ComputeImpact(&ball, &launch);
    // The impact is worked out before this turn to the pin's heading; the slope of the lie is then
    // applied to the turned launch.
    launch.RotateAboutZ(h);
    launch.ApplyLieSlope(ball);
    ball.Launch(launch.ballVelocity, launch.ballSpin);
    for (int step = 0; step < kCommentatorMaxPuttSteps; ++step) {
        ball.Update();
        if (!ball.IsMoving())
            break;
    }
    const pvector rest = ball.GetHistory()->GetLastSamplePosition();
    // Subtracting two headings can leave the half turn: 175 degrees to the pin and -178 to the
    // rest point give -353, which the loops below bring to 7. The result is above -180 and at most
    // 180.
    float degrees = ((rest - snapshot.start).AngleXY() - h) * kCommentatorDegrees;
    // Within one turn, so the sign says which side of the line it finished.
    while (degrees > 180.0f)
        degrees -= 360.0f;
    while (degrees <= -180.0f)
        degrees += 360.0f;
    return degrees;
}

uint32_t tTWCommentatorComponent::GetReadingCount()
{
    return g_commentatorShared ? g_commentatorShared->readings.load() : 0;
}

// The worker holds this lock for a whole reading, so locking it can wait for a full simulation.
// Null until the first commentator exists.
tPXMutex* tTWCommentatorComponent::GetReadingMutex()
{
    return g_commentatorShared ? &g_commentatorShared->mutex : nullptr;
}

bool tTWCommentatorComponent::IsReadingPending()
{
    return g_commentatorShared && g_commentatorShared->pending.load() != 0;
}
