/*
 * Plays the game's sounds by name from a fixed pool of cues. A request takes a free slot, which
 * starts at once if its sound is ready; otherwise the per-frame Update starts it later, and the
 * same sweep frees finished slots unless an owner holds them. The game's events (club strikes,
 * ball contacts, the end of a shot) choose cue names here and are passed on to the crowd and
 * commentator components. Banks load on the loading thread, stay hidden until the main thread
 * takes them, and must have their cues released before they are deleted. Crowd points and crowd
 * ambience are process-wide.
 */
#include "Game/Sound/TWSoundManager.h"

#include "Core/Ball.h"
#include "Core/Club.h"
#include "Core/Surface.h"
#include "CoreGame/Code/Components/CGComponentCamera.h"
#include "Game/Flow/TWGameFlow.h"
#include "Game/Golfer/TWBallEntity.h"
#include "Game/Golfer/TWGolfer.h"
#include "Game/Components/TWGolfBagComponent.h"
#include "Game/Components/TWShotInstance.h"
#include "Game/Golfer/TWShotComponent.h"
#include "Game/Sound/TWAmbience.h"
#include "Game/Sound/TWCrowdAudio.h"

#include "LoadingManager.h"
#include "MenuLib/MLNavigate.h"
#include "PXCamera.h"
#include "PXRandom.h"
#include "PXSnd.h"
#include "PXSys.h"
#include "pmatrix.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

// --- cues ---------------------------------------------------------------------

void tTWSoundCue::Release()
{
    // Puts the slot back to its empty state, whatever it was doing. It may be called on a slot
    // that is already free: the pool's count goes down only when the slot was in use, so repeated
    // calls cannot push it below the truth.
    m_stopRequested = 0;
    m_started = 0;
    m_fadeOnStop = 0;
    m_fadeTime = 0;
    m_stateBits = 0;
    m_fadeArgument = 1;
    if (!m_free && m_poolInUse)
        --*m_poolInUse;
    m_free = 1;
    if (m_handle) {
        m_handle->Release();
        m_handle = nullptr;
    }
    Remark();
}

// Ties the slot to its pool's count and mark bits. The index must be the slot's place in the
// array, since the sweep turns a bit's position back into a cue.
void tTWSoundCue::JoinPool(int32_t* inUse, uint64_t* marks, uint16_t index)
{
    m_poolInUse = inUse;
    m_poolMarks = marks;
    m_poolIndex = index;
    Remark();
}

// Sets or clears this slot's bit in the sweep marks. A slot is marked while in use and either
// waiting to start or not held; a held cue that has started drops out, because only its owner may
// end it. Index 70 lands in word 1, bit 6.
void tTWSoundCue::Remark()
{
    if (!m_poolMarks)
        return;
    const bool waits = (m_stateBits & kStartWhenReady) != 0 && !m_started;
    const bool look = !m_free && (waits || (m_stateBits & kHold) == 0);
    uint64_t& word = m_poolMarks[m_poolIndex >> 6];
    const uint64_t bit = uint64_t(1) << (m_poolIndex & 63);
    word = look ? (word | bit) : (word & ~bit);
}

// Takes the slot for a new handle, giving back any old one first so that the count stays right. A
// null handle still occupies the slot; the sweep frees it unless it is held.
void tTWSoundCue::Assign(tPXSnd_Handle* handle)
{
    Release();
    m_free = 0;
    if (m_poolInUse)
        ++*m_poolInUse;
    m_handle = handle;
    Remark();
}

void tTWSoundCue::Start()
{
    if (!m_handle || m_started || m_stopRequested)
        return;
    // Not loaded far enough yet: the request is remembered in the state bits and the sweep calls
    // Start again once the handle is ready.
    if (!IsReady()) {
        AddStateBits(kStartWhenReady);
        return;
    }
    m_started = 1;
    Remark();
    m_handle->Start();
}

// Asks for the end of the sound without freeing the slot; that is left to the sweep or to the
// owner. Only the first call acts, so a running fade is not restarted.
void tTWSoundCue::Stop()
{
    if (m_stopRequested)
        return;
    m_stopRequested = 1;
    if (!m_handle)
        return;
    if (!m_fadeOnStop) {
        m_handle->Stop(0);
        return;
    }
    // Earlier ramps are dropped first, or a pending volume change could work against the fade. The
    // volume and the handle's own STOP then run over the same time, so the sound ends as it
    // reaches silence.
    m_handle->ClearSchedule();
    m_handle->SetVariableOverTime("VOL", 0.0f, m_fadeTime, m_fadeArgument);
    m_handle->SetVariableOverTime("STOP", 0.0f, m_fadeTime, 1);
}

void tTWSoundCue::SetFadeOut(bool on, uint32_t ms, int32_t argument)
{
    m_fadeOnStop = on ? 1 : 0;
    m_fadeTime = ms;
    m_fadeArgument = argument;
}

void tTWSoundCue::SetPosition(const pvector& position)
{
    // World units become hundredths here, the scale UpdateListener uses for the listener: x = 2500
    // is sent as 25. Both must change together or distances go wrong.
    if (m_handle)
        m_handle->SetPosition(pvector(position.x * 0.01f, position.y * 0.01f, position.z * 0.01f));
}

void tTWSoundCue::SetPitch(float pitch)
{
    if (m_handle)
        m_handle->SetVariable("PITCH", pitch);
}

bool tTWSoundCue::IsReady() const
{
    // A cue that has been asked to stop is no longer ready, so a stop that comes before the sound
    // has loaded also prevents a late start.
    return m_handle && m_handle->GetState() == kPXSndReady && !m_stopRequested;
}

bool tTWSoundCue::IsPlaying() const
{
    if (!m_handle)
        return false;
    const int state = m_handle->GetState();
    return state == kPXSndPlaying || state == kPXSndSpooling;
}

// With ignoreStopRequest false a stop request alone counts as finished. With true the handle's
// state decides, which lets a fading cue live until it is silent.
bool tTWSoundCue::IsFinished(bool ignoreStopRequest) const
{
    if (m_stopRequested && !ignoreStopRequest)
        return true;
    if (!m_handle)
        return true;
    return IsFinishedIn(m_handle->GetState(), ignoreStopRequest);
}

// The same test on a state the caller has already read, so that the sweep asks the handle only
// once.
bool tTWSoundCue::IsFinishedIn(int state, bool ignoreStopRequest) const
{
    if (m_stopRequested && !ignoreStopRequest)
        return true;
    // Stopped before it ever started: Start refuses it from now on, so no later state would end it
    // and it counts as finished even when stop requests are ignored.
    if (state == kPXSndReady && m_stopRequested)
        return true;
    return state == kPXSndFinished || state == kPXSndInterrupted;
}

bool tTWSoundCue::IsValid() const
{
    return m_handle && m_handle->IsValid();
}

// --- the manager ----------------------------------------------------------------

namespace {

const tCGHash kSoundManagerName("SoundManager");

tTWSoundManagerEntity* g_soundManager = nullptr;
// The course's crowd points and the crowd-ambience cue (process-wide).
pvector* g_crowdPoints = nullptr;
int32_t g_crowdPointCount = 0;
// Points into the manager's pool and owns nothing, so it must be nulled when the slot is released
// or the manager dies.
tTWSoundCue* g_crowdAmbience = nullptr;

// The live game entity in a round, else null.
tTWGameEntity* SoundManagerGameInRound()
{
    tTWGameEntity* game = tTWGameEntity::Get();
    return (game && !game->IsDead() && game->IsInGame()) ? game : nullptr;
}

tTWGolferEntity* SoundManagerCurrentGolfer()
{
    tTWGameEntity* game = tTWGameEntity::Get();
    return (game && !game->IsDead()) ? tTWGameEntity::GetCurrentGolfer(game) : nullptr;
}

void SoundManagerMenuCue(const char* cue)
{
    if (g_soundManager)
        g_soundManager->PlayCue(cue);
}

// Gives -1 when there is no golfer, bag or club; 0 cannot serve for that, as it is the putter.
int32_t SoundManagerClubType(tTWGolferEntity* golfer)
{
    const tClub* club = (golfer && golfer->GetGolfBagComponent()) ? golfer->GetGolfBagComponent()->GetCurrentClub() : nullptr;
    return club ? club->GetType() : -1;
}

// The current camera's position; false without one.
bool SoundManagerCameraPosition(pvector* out)
{
    tCGComponentCamera* camera = tCGComponentCamera::GetCurrent();
    if (!camera || !camera->GetCamera())
        return false;
    *out = camera->GetCamera()->position;
    return true;
}

// Ends the cue at once, without waiting for a fade, and nulls the caller's pointer, since the slot
// may be handed to another sound straight away.
void SoundManagerStopAndRelease(tTWSoundCue*& cue)
{
    if (!cue)
        return;
    cue->Stop();
    cue->Release();
    cue = nullptr;
}

// The bank load routine, on the loading thread.
int32_t SoundManagerLoadBank(tLMLoadRecord* record)
{
    // Hidden until the main thread takes the load (TakeBank).
    tPXSnd_Block* bank = PXSnd_GetInstance()->LoadHiddenBank(record->name);
    // The load record does not own the bank. It is deleted by UnloadBanks, after the cues that use
    // it are gone.
    record->data = bank;
    record->dataSize = 0;
    record->ownsData = 0;
    PXSys_Print("Audio: Completed load of block %s\n", record->name);
    return bank ? 1 : -2;
}

}  // namespace

// The position in this list is also the index into m_bankRequests and m_bankTaken, so the order
// has to agree with kCrowdBank.
const char* const tTWSoundManagerEntity::kBankNames[kBanks] = {
    "SOUND/UI_GENERIC", "SOUND/UI_HUD", "Sound/CLUBS", "Sound/BALL", "Sound/UI_MUSIC", "Sound/AMBIENCE_BIRDS",
    "Sound/AMBIENCE_WEATHER", "Sound/AMBIENCE_GENERAL_OUTDOOR", "Sound/ENG/COMMENTARY_ENG", "SOUND/CROWD"};

tTWSoundManagerEntity::tTWSoundManagerEntity(tCGHash name) : tCGEntity(name)
{
    for (int i = 0; i < kCues; ++i) {
        // Emptied before it joins the pool, so this first release does not touch the count of cues
        // in use.
        m_cues[i].Release();
        m_cues[i].JoinPool(&m_cuesInUse, m_sweepMarks, uint16_t(i));
    }
    m_commentator = GetOrCreateComponent<tTWCommentatorComponent>();
    m_crowd = GetOrCreateComponent<tTWCrowdAudioComponent>();
    // Only the first manager becomes the process-wide one that the menu hook and the bank loads
    // answer to.
    if (!g_soundManager) {
        g_soundManager = this;
        // The menus' cues play through the pool at their mix level.
        MenuLib_SetSoundHook(&SoundManagerMenuCue);
    }
}

tTWSoundManagerEntity::~tTWSoundManagerEntity()
{
    // A manager that never became the process-wide one must leave the hook and the shared pointers
    // alone. The ambience pointer goes too, because its slot dies with this pool.
    if (g_soundManager == this) {
        g_soundManager = nullptr;
        g_crowdAmbience = nullptr;
        MenuLib_SetSoundHook(nullptr);
    }
    for (tLMFile*& request : m_bankRequests)
        if (request) {
            tLMFile::Release(request);
            request = nullptr;
        }
    for (tTWSoundCue& cue : m_cues)
        cue.Release();
}

tTWSoundManagerEntity* tTWSoundManagerEntity::Find()
{
    return dynamic_cast<tTWSoundManagerEntity*>(CGEntity_Find(kSoundManagerName));
}

// Writes into a ring of kLogSize names while m_cueCount keeps the running total, so the oldest
// name is overwritten once the ring is full. Long names are cut to the entry's size.
void tTWSoundManagerEntity::Log(const char* name)
{
    std::snprintf(m_log[m_cueCount % kLogSize], sizeof m_log[0], "%s", name ? name : "");
    ++m_cueCount;
}

uint32_t tTWSoundManagerEntity::CountLogged(const char* name) const
{
    uint32_t n = 0;
    // Only the names still in the ring can be counted; older ones have been overwritten.
    const uint32_t first = m_cueCount > kLogSize ? m_cueCount - kLogSize : 0;
    for (uint32_t i = first; i < m_cueCount; ++i)
        n += (name && std::strcmp(LoggedCue(i), name) == 0) ? 1 : 0;
    return n;
}

// Reserves a slot without starting or logging it. Null means the pool is full; a cue that is
// returned may still hold a null or invalid handle, so callers that touch the handle check it
// first.
tTWSoundCue* tTWSoundManagerEntity::CreateCue(const char* name, bool loop)
{
    if (m_cuesInUse >= kCues)
        return nullptr;
    for (tTWSoundCue& cue : m_cues) {
        if (!cue.IsFree())
            continue;
        tPXSnd* sound = PXSnd_GetInstance();
        cue.Assign(sound ? sound->CreateHandle(name, GetMixLevel(name), loop ? 1u : 0u) : nullptr);
        return &cue;
    }
    return nullptr;
}

// Takes a slot, applies position and pitch, and starts the cue or leaves it waiting for the sweep.
// A null position or a pitch of 0 leaves that setting alone. With hold the sweep will not free the
// cue once it has started, so the caller must release it.
tTWSoundCue* tTWSoundManagerEntity::PlayCueAt(const char* name, const pvector* position, bool loop, bool hold,
                                              float pitch)
{
    tTWSoundCue* cue = CreateCue(name, loop);
    if (!cue)
        return nullptr;
    // Logged only after a slot was found, so a request refused by a full pool does not appear in
    // the log.
    Log(name);
    if (position)
        cue->SetPosition(*position);
    if (pitch > 0.0f)
        cue->SetPitch(pitch);
    if (hold)
        cue->AddStateBits(tTWSoundCue::kHold);
    if (cue->IsReady())
        cue->Start();
    else
        cue->AddStateBits(tTWSoundCue::kStartWhenReady);
    return cue;
}

tTWSoundCue* tTWSoundManagerEntity::PlayCue(const char* name, bool loop, bool hold)
{
    return PlayCueAt(name, nullptr, loop, hold, 0.0f);
}

// A straight search for the crowd point closest to the camera; on a tie the earlier point wins.
// Null when the course has no points.
tTWSoundCue* tTWSoundManagerEntity::PlayAtNearestCrowdPoint(const char* name)
{
    if (!g_crowdPoints || g_crowdPointCount <= 0)
        return nullptr;
    pvector camera;
    SoundManagerCameraPosition(&camera);
    int32_t best = 0;
    float bestDistance = 0.0f;
    for (int32_t i = 0; i < g_crowdPointCount; ++i) {
        const float d = camera.Distance(g_crowdPoints[i]);
        if (i == 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return PlayCueAt(name, &g_crowdPoints[best], false, false, 0.0f);
}

// Cross-fades to another track: the old one sinks over 2 s while the new one rises over 2 s.
// Asking for the track already playing changes nothing, and an id outside 1 to 4 fades to silence.
void tTWSoundManagerEntity::SetMusic(int32_t id)
{
    m_requestedMusic = id;
    if (id == m_musicId)
        return;
    if (m_musicCue && m_musicCue->IsValid()) {
        tPXSnd_Handle* h = m_musicCue->GetHandle();
        h->SetVariableOverTime("VOL", 0.0f, 2000);
        h->SetVariableOverTime("STOP", 0.0f, 2000);
    }
    // The pointer is let go while the old cue is still fading. It is not held, so the sweep frees
    // its slot when the sound has ended.
    m_musicCue = nullptr;
    static const char* const kTracks[5] = {nullptr, "UI_MUSIC_TITLE_1", "UI_MUSIC_LOADING#",
                                           "UI_MUSIC_GOLFCOURSEINTRO#", "UI_MUSIC_CREDITS#"};
    const char* name = (id >= 1 && id <= 4) ? kTracks[id] : nullptr;
    tTWSoundCue* cue = name ? CreateCue(name, true) : nullptr;
    if (cue && cue->IsValid()) {
        tPXSnd_Handle* h = cue->GetHandle();
        // The volume is set to zero before the start is allowed, so the track cannot be heard at
        // full level before its ramp begins.
        h->SetVariable("VOL", 0.0f);
        cue->AddStateBits(tTWSoundCue::kStartWhenReady);
        h->SetVariableOverTime("VOL", GetMixLevel(name), 2000);
        Log(name);
        m_musicCue = cue;
        m_musicId = id;
    } else {
        // Recorded as no music, so that a later call with the same id tries again instead of
        // returning early.
        m_musicId = 0;
    }
}

// Unpacks four levels, one per byte with the lowest first, and shapes each by a quarter sine. For
// 0x050A, byte 0 is 10 and sets channel 0 to sin(90°) = 1.0; byte 1 is 5 and sets channel 2 to
// sin(45°), about 0.71; the other two are silent. Levels belong in 0 to 10, as the curve falls
// again above that.
bool tTWSoundManagerEntity::SetChannelVolumes(uint32_t settings)
{
    tPXSnd* sound = PXSnd_GetInstance();
    static const int kChannelOfByte[4] = {0, 2, 3, 1};
    for (int b = 0; b < 4; ++b) {
        const uint32_t level = (settings >> (8 * b)) & 0xFFu;
        const float volume = float(std::sin(double(level) / 10.0 * (M_PI / 2.0)));
        if (sound)
            sound->SetChannelVolume(kChannelOfByte[b], volume);
    }
    return true;
}

void tTWSoundManagerEntity::StopCourseSounds()
{
    delete[] g_crowdPoints;
    g_crowdPoints = nullptr;
    g_crowdPointCount = 0;
    SoundManagerStopAndRelease(g_crowdAmbience);
    // Crowd cues may still be sounding; this has Update stop them and look again each frame until
    // none is left.
    if (m_bankRequests[kCrowdBank])
        m_crowdRecheck = 1;
}

// Picks the name pattern for a contact. A surface can carry several flags and the first match
// wins, so the order is part of the result: the flagstick comes before everything, and the full
// cup sound before the cup-skip test. A surface that matches nothing sounds like the green.
const char* tTWSoundManagerEntity::BallImpactFormat(int32_t surface)
{
    if (Surface_HasFlags(surface, kSurfaceFlagstick))
        return "%sFLAG#";
    if (Surface_HasFlags(surface, kSurfacePath))
        return "%sPATH#";
    if (Surface_HasFlags(surface, kSurfaceGreen))
        return "%sGREEN#";
    if (Surface_HasFlags(surface, kSurfaceFairway))
        return "%sFAIRWAY#";
    if (Surface_HasFlags(surface, kSurfaceCup))
        return "%sCUP_H#";
    if (Surface_IsCup(surface) || Surface_HasFlags(surface, kSurfaceCupEdge))
        return "%sCUP_SKIP#";
    if (Surface_HasFlags(surface, kSurfaceRough) || Surface_HasFlags(surface, kSurfaceSecondRough))
        return "%sROUGH#";
    if (surface == kSurfaceIdTree)
        return "%sTREE#";
    if (surface == kSurfaceIdBush || surface == kSurfaceIdBush2)
        return "%sBUSHES#";
    if (Surface_HasFlags(surface, kSurfaceWater))
        return "%sWATER#";
    if (Surface_HasFlags(surface, kSurfaceSand))
        return "%sSAND#";
    if (Surface_HasFlags(surface, kSurfaceBushes))
        return "%sBUSHES#";
    return "%sGREEN#";
}

// Builds the strike's cue name in two steps, the club and then the lie. Type 6 in sand gives
// CLUB_IMPACT_IRON, then CLUB_IMPACT_IRON_SAND#. The return value tells the caller which ground
// sounds to add; an unknown club leaves an empty name.
uint32_t tTWSoundManagerEntity::ClubImpactName(int32_t clubType, int32_t lie, char* out, size_t size)
{
    const char* format = nullptr;
    if (clubType == 0)
        format = "%sPUTTER#";
    else if (clubType >= 1 && clubType <= 5)
        format = "%sWEDGE";
    else if (clubType == 6)
        format = "%sIRON";
    else if (clubType == 7 || clubType == 8)
        format = "%sWOOD";
    else if (clubType == 9)
        format = "%sDRIVER_STRONG#";
    if (!format) {
        if (size)
            out[0] = 0;
        return 0;
    }
    char club[48];
    std::snprintf(club, sizeof club, format, "CLUB_IMPACT_");
    // The putter and the driver have one sound for every lie; their patterns already end in the #
    // that the lie step would add.
    if (clubType < 1 || clubType > 8) {
        std::snprintf(out, size, "%s", club);
        return 0;
    }
    // A strike from the tee sounds as from the fairway.
    uint32_t extras = 0;
    const char* lieFormat = "%s#";
    if (Surface_HasFlags(lie, kSurfaceSand)) {
        lieFormat = "%s_SAND#";
        extras = kClubImpactSand;
    } else if (Surface_HasFlags(lie, kSurfaceFairway) || Surface_HasFlags(lie, kSurfaceTee)) {
        lieFormat = "%s_FAIRWAY#";
    } else if (Surface_HasFlags(lie, kSurfaceRough) || Surface_HasFlags(lie, kSurfaceSecondRough)) {
        // An iron in the rough borrows the boundary sound, yet still reports rough, so the ground
        // sound is added as for other clubs.
        lieFormat = clubType == 6 ? "%s_BOUNDARY#" : "%s_ROUGH#";
        extras = kClubImpactRough;
    } else if (Surface_HasFlags(lie, kSurfaceBoundary)) {
        lieFormat = "%s_BOUNDARY#";
    }
    std::snprintf(out, size, lieFormat, club);
    return extras;
}

void tTWSoundManagerEntity::OnBallImpact(int32_t contact, float strength, const pvector& position, int32_t surface)
{
    ++m_contacts;
    const char* format = nullptr;
    tTWGolferEntity* golfer = SoundManagerCurrentGolfer();
    pvector pin;
    // With the putter in hand, a contact less than 45.72 units (half a yard) from the pin plays
    // the cup-skip sound whatever the surface. While m_cupSkip stays set, later contacts go by
    // their surface again.
    if (golfer && SoundManagerClubType(golfer) == 0 && !m_cupSkip && golfer->GetPinPosition(&pin) &&
        position.Distance(pin) < 0.5f * 91.44f) {
        m_cupSkip = 1;
        format = "%sCUP_SKIP#";
    } else {
        if (Surface_HasFlags(surface, kSurfaceFlagstick))
            m_commentator->SetHitFlag();
        format = BallImpactFormat(surface);
        if (std::strcmp(format, "%sSAND#") == 0)
            PlayCue("BALL_IMPACT_SAND_SCATTER#");
    }
    char name[64];
    std::snprintf(name, sizeof name, format, "BALL_IMPACT_");
    // The cue is made by hand instead of through PlayCue because its volume must be set before it
    // starts.
    if (tTWSoundCue* cue = CreateCue(name, false)) {
        Log(name);
        if (tPXSnd_Handle* h = cue->GetHandle()) {
            // A strength of 0.004 plays at 0.4, and anything from 0.01 up at full volume.
            h->SetVariable("VOL", std::fmin(1.0f, strength * 100.0f));
            cue->Start();
        } else {
            cue->Release();
        }
    }
    if (contact == 0)
        m_crowd->OnBallImpact(surface);
    m_crowd->OnSurfaceImpact(surface);
    if (Surface_HasFlags(surface, kSurfaceCup) && m_commentator->TestCondition("OUT_OF_BOUNDS eq 0")) {
        // Waiting comments that may be dropped are cleared first, so the lines about the holed
        // ball are not queued behind stale ones.
        m_commentator->ClearQueue(false);
        if (m_commentator->TestCondition("HIT_ONTO_GREEN eq 1"))
            m_commentator->PlayCategory(17, false);
        m_commentator->CommentAfterHole(tTWGameEntity::Get());
    }
}

void tTWSoundManagerEntity::OnClubImpact(tCGEntity* ball)
{
    ++m_strikes;
    const int32_t t = SoundManagerClubType(SoundManagerCurrentGolfer());
    auto* ballEntity = dynamic_cast<tTWBallEntity*>(ball);
    const int32_t lie = ballEntity ? ballEntity->GetBall().GetLie() : -1;
    char name[64];
    const uint32_t extras = ClubImpactName(t, lie, name, sizeof name);
    // Without a known club there is no strike sound, and the crowd is not told of the strike
    // either.
    if (!name[0])
        return;
    if (extras & kClubImpactSand) {
        PlayCue("BALL_IMPACT_SAND_SCATTER#");
        PlayCue("BALL_IMPACT_SAND#");
    }
    if (extras & kClubImpactRough)
        PlayCue("BALL_IMPACT_ROUGH#");
    PlayCue(name);
    m_crowd->OnStrike();
}

// Lets the crowd react, then queues a comment on the shot. In game mode 1 CommentChallengeShot
// follows and clears the discardable comments, so the general line queued just before can give way
// to the challenge's own.
void tTWSoundManagerEntity::OnShotFinished()
{
    m_crowd->OnBallAtRest();
    m_commentator->PlayCategory(22, true);
    tTWGameEntity* game = tTWGameEntity::Get();
    if (game && !game->IsDead() && game->GetMode() == 1)
        CommentChallengeShot();
}

void tTWSoundManagerEntity::CommentChallengeStart(bool repeat)
{
    // The opponent's turn, now and then; the player's: the challenge's own
    // line before the shot.
    if (repeat) {
        if (PXRandom_Int(5) == 0)
            m_commentator->PlayCategory(50, true);
        return;
    }
    m_commentator->ClearQueue(false);
    // Indexed by challenge type: type 2, putting, asks for category 62. A type of -1, no
    // challenge, says nothing.
    static const int32_t kPreShot[4] = {49, 56, 62, 68};
    const int32_t type = tTWCommentatorComponent::GetChallengeType();
    if (type >= 0 && type <= 3)
        m_commentator->PlayCategory(kPreShot[type], true);
}

void tTWSoundManagerEntity::CommentChallengeShot()
{
    m_commentator->ClearQueue(false);
    tTWGolferEntity* golfer = SoundManagerCurrentGolfer();
    tTWShotComponent* shotComponent = golfer ? golfer->GetShotComponent() : nullptr;
    if (!shotComponent)
        return;
    const tTWShotInstance shot = shotComponent->GetShotInstance();
    const int32_t type = tTWCommentatorComponent::GetChallengeType();
    int32_t category = 0;
    if (type == 0 || type == 1) {
        // The rating, 0 best to 4 worst: good, average or poor.
        const int32_t band = shot.m_rating <= 1 ? 0 : shot.m_rating == 2 ? 1 : 2;
        // The bands sit next to each other in the tables: an approach rated 2 gives 57 + 1 = 58, a
        // drive rated 4 gives 51 + 2 = 53.
        category = (type == 0 ? 51 : 57) + band;
    } else if (type == 2) {
        pvector pin;
        if (!golfer->GetPinPosition(&pin))
            return;
        // Rounded to the nearest yard: 120 units are 1.31 yards and give 1, category 63; 200 units
        // are 2.19 and give 2, category 64; from 4 yards up it is 65.
        const int32_t yards = int32_t(std::floor((pin - shot.m_rest).Length() / 91.44f + 0.5f));
        category = yards <= 1 ? 63 : yards <= 3 ? 64 : 65;
    }
    // Other challenge types leave the category at 0 and add no line, though the queue has been
    // cleared by then.
    if (category)
        m_commentator->PlayCategory(category, true);
}

void tTWSoundManagerEntity::StopCommentary(bool fade)
{
    m_commentator->StopAll(fade);
}

uint32_t tTWSoundManagerEntity::CommentaryStops() const
{
    return m_commentator ? m_commentator->GetStopCount() : 0;
}

void tTWSoundManagerEntity::StopCuesOfEffect(const char* effect, bool fade)
{
    tPXSnd* sound = PXSnd_GetInstance();
    if (!effect || !sound)
        return;
    for (tTWSoundCue& cue : m_cues) {
        if (!cue.GetHandle())
            continue;
        // Matched on the effect the sound system reports for the handle, not on the cue name that
        // was asked for.
        const char* name = sound->GetHandleEffectName(cue.GetHandle());
        if (!name || std::strcmp(name, effect) != 0)
            continue;
        // The fade has to be set before Stop, which reads it to choose between cutting and fading.
        if (fade)
            cue.SetFadeOut(true, 1000, 1);
        cue.Stop();
    }
}

// Any cue that still has a handle on the effect counts, even one waiting to start or already
// finished, until its slot is released.
bool tTWSoundManagerEntity::IsEffectPlaying(const char* effect) const
{
    tPXSnd* sound = PXSnd_GetInstance();
    if (!effect || !sound)
        return false;
    for (const tTWSoundCue& cue : m_cues) {
        if (!cue.GetHandle())
            continue;
        const char* name = sound->GetHandleEffectName(cue.GetHandle());
        if (name && std::strcmp(name, effect) == 0)
            return true;
    }
    return false;
}

// Stops every cue that uses one of the bank's effects. True means none was found; false means some
// were stopped just now, so a caller that needs the bank quiet has to ask again. A null bank
// counts as quiet.
bool tTWSoundManagerEntity::StopBlockCues(tPXSnd_Block* bank)
{
    if (!bank)
        return true;
    bool nothing = true;
    const int count = bank->GetEffectCount();
    for (int i = 0; i < count; ++i) {
        const char* name = bank->GetEffectName(i);
        if (name && IsEffectPlaying(name)) {
            nothing = false;
            StopCuesOfEffect(name, false);
        }
    }
    return nothing;
}

void tTWSoundManagerEntity::LoadBanks()
{
    static const char* const kTables[13] = {
        "SOUND/CommentaryDB/During Shot.csv",         "SOUND/CommentaryDB/Pre Shot - Hole No.csv",
        "SOUND/CommentaryDB/Pre Shot - Shot Dist.csv", "SOUND/CommentaryDB/Welcome.csv",
        "SOUND/CommentaryDB/Pre Shot - Hole Descr.csv", "SOUND/CommentaryDB/Pre Shot - Pre Putt.csv",
        "SOUND/CommentaryDB/Pre Shot - Shot Count.csv", "SOUND/CommentaryDB/Challenge.csv",
        "SOUND/CommentaryDB/Post Shot - All.csv",     "SOUND/CommentaryDB/Post Hole - Round.csv",
        "SOUND/CommentaryDB/Post Hole - Matchplay.csv", "SOUND/CommentaryDB/Post Hole - Tourn.csv",
        "SOUND/CommentaryDB/Post Round - All.csv"};
    for (const char* table : kTables)
        m_commentator->LoadTable(table);
    tLoadingManager* lm = tLoadingManager::Get();
    if (!lm)
        return;
    for (int i = 0; i < kBanks; ++i) {
        // A bank already requested keeps its request, so only missing ones are asked for.
        if (m_bankRequests[i])
            continue;
        m_bankRequests[i] =
            lm->Request(kBankNames[i], nullptr, nullptr, &SoundManagerLoadBank, nullptr, &TakeBank, this);
        if (m_bankRequests[i])
            tLMFile::SetDiscardWhenDone(m_bankRequests[i]);
    }
}

void tTWSoundManagerEntity::TakeBank(int32_t status, tLMFile* file, void* userData)
{
    // The request may outlive its manager (unloaded or gone before the
    // load was taken): only the living manager's own requests count.
    tTWSoundManagerEntity* self = g_soundManager;
    // userData is only compared, never followed, because it may point to a manager that is already
    // gone.
    if (!self || self != userData || status != 1)
        return;
    for (int i = 0; i < kBanks; ++i)
        if (self->m_bankRequests[i] == file && file->Data()) {
            // From here on GetBank hands the bank out; until then it answers null even if the data
            // has arrived.
            self->m_bankTaken[i] = 1;
            PXSnd_GetInstance()->ShowBank(static_cast<tPXSnd_Block*>(const_cast<void*>(file->Data())));
        }
}

tPXSnd_Block* tTWSoundManagerEntity::GetBank(int index) const
{
    if (index < 0 || index >= kBanks || !m_bankRequests[index] || !m_bankTaken[index])
        return nullptr;
    return static_cast<tPXSnd_Block*>(const_cast<void*>(m_bankRequests[index]->Data()));
}

// Removes each bank in a fixed order: wait for its load, stop and release the cues playing from
// it, delete it, then let the request go. It blocks the caller while a load is still running.
void tTWSoundManagerEntity::UnloadBanks()
{
    for (int i = 0; i < kBanks; ++i) {
        if (!m_bankRequests[i])
            continue;
        // A bank still loading is waited for: it cannot be deleted under the loader.
        tLoadingManager* lm = tLoadingManager::Get();
        while (lm && tLMFile::IsPending(m_bankRequests[i]) && lm->IsBusy())
            PXThread_Sleep(1);
        if (tPXSnd_Block* bank = GetBank(i)) {
            StopBlockCues(bank);
            // The slots are released at once instead of on the next sweep, since their handles
            // must not outlive the bank deleted below. This also ends cues of other banks that
            // were fading out.
            for (tTWSoundCue& cue : m_cues)
                if (cue.IsStopRequested())
                    cue.Release();
            delete bank;
        } else if (tLMFile::IsReady(m_bankRequests[i])) {
            // Loaded but never taken: still hidden, so none of its cues plays.
            delete static_cast<tPXSnd_Block*>(const_cast<void*>(m_bankRequests[i]->Data()));
        }
        tLMFile::Release(m_bankRequests[i]);
        // With the slot empty again, a later LoadBanks can request the bank anew.
        m_bankRequests[i] = nullptr;
        m_bankTaken[i] = 0;
    }
    m_unloaded = 1;
}

int tTWSoundManagerEntity::GetCuesInUse() const
{
    return m_cuesInUse;
}

void tTWSoundManagerEntity::UpdateListener()
{
    tCGComponentCamera* component = tCGComponentCamera::GetCurrent();
    pxcamera* camera = component ? component->GetCamera() : nullptr;
    if (!camera)
        return;
    const float heading = std::atan2(camera->target.y - camera->position.y, camera->target.x - camera->position.x) -
                          float(M_PI / 2.0);
    // 651.8986 is 4096 / 2π, so a full turn is 4096 steps. A camera looking along +y gives 0, one
    // looking along +x about -1024.
    const int angle = int(heading * 651.8986f);
    // The cues are placed in hundredths of world units; so is the listener.
    msmatrix m;
    PXMatrix_RotationTranslation(&m, 0, 0, angle, camera->position.x * 0.01f, camera->position.y * 0.01f,
                                 camera->position.z * 0.01f);
    if (tPXSnd* sound = PXSnd_GetInstance())
        sound->SetListener(0, &m);
}

// Keeps one looping cue alive and moves only its volume: up when the camera travels fast, down
// when it slows or vanishes. The m_loud flag lets each change schedule its ramp once, not on every
// frame.
void tTWSoundManagerEntity::UpdateCameraWhoosh()
{
    if (!m_whoosh) {
        m_whoosh = CreateCue("UI_GENERIC_CAMERA_MOVE#", true);
        if (!m_whoosh)
            return;
        m_whoosh->Start();
    }
    // A slot without a handle can never sound; it is given back so that the next call can try
    // again.
    if (!m_whoosh->GetHandle()) {
        m_whoosh->Release();
        m_whoosh = nullptr;
        return;
    }
    tCGComponentCamera* component = tCGComponentCamera::GetCurrent();
    if (!component)
        return;
    pxcamera* camera = component->GetCamera();
    tPXSnd_Handle* h = m_whoosh->GetHandle();
    if (!camera) {
        if (m_loud) {
            m_loud = 0;
            h->ClearSchedule();
            h->SetVariableOverTime("VOL", 0.0f, 1000);
        }
        return;
    }
    const pvector& p = camera->position;
    const float dx = std::fabs(p.x - m_cameraPosition.x);
    const float dy = std::fabs(p.y - m_cameraPosition.y);
    const float dz = std::fabs(p.z - m_cameraPosition.z);
    // The limit is per axis and per call: going from x = 1000 to x = 1160 is 160 units and counts
    // as fast. The rise takes 20 ms, the fall a full second.
    const bool fast = dx >= 150.0f || dy >= 150.0f || dz >= 150.0f;
    if (!m_loud && fast) {
        m_loud = 1;
        h->ClearSchedule();
        h->SetVariableOverTime("VOL", 1.0f, 20);
    } else if (m_loud && !fast) {
        m_loud = 0;
        h->ClearSchedule();
        h->SetVariableOverTime("VOL", 0.0f, 1000);
    }
    m_cameraPosition = p;
}

// The per-frame step. Cues are swept before the sound system's own update, so starts and releases
// made here are in place when it runs. While loading, the listener, the commentator and the crowd
// are left alone, but the sweep still goes on.
void tTWSoundManagerEntity::Update(int32_t loading)
{
    ++m_updates;
    if (!loading) {
        UpdateListener();
        if (m_bankRequests[kCrowdBank] && m_crowdRecheck)
            m_crowdRecheck = StopBlockCues(GetBank(kCrowdBank)) ? 0 : 1;
    }
    // Held cues that have started are their owners' alone: the sweep visits
    // the marked ones (the word is read before its cues change their marks).
    for (int word = 0; word < kCues / 64; ++word)
        for (uint64_t marks = m_sweepMarks[word]; marks; marks &= marks - 1) {
            // Each pass takes the lowest set bit and then clears it: marks of binary 1010 visit
            // cue 1, then cue 3 of the word. Only whole words are walked, so kCues has to be a
            // multiple of 64 for the last cues to be reached.
            tTWSoundCue& cue = m_cues[word * 64 + std::countr_zero(marks)];
            if (tPXSnd_Handle* h = cue.GetHandle()) {
                const bool waits = cue.HasStateBits(tTWSoundCue::kStartWhenReady) && !cue.IsStarted();
                if (!waits && cue.HasStateBits(tTWSoundCue::kHold))
                    continue;  // its owner's: nothing here depends on its state
                // The handle's state once: each query goes through the back end.
                int state = h->GetState();
                if (state == kPXSndReady && !cue.IsStopRequested() &&
                    cue.HasStateBits(tTWSoundCue::kStartWhenReady) && !cue.IsStarted()) {
                    cue.Start();
                    // Read again because the start may have changed it, and the finish test below
                    // must not judge the old state.
                    state = h->GetState();
                }
                // A cue stopped with a fade stays until its sound has ended, so
                // that the fade is heard.
                const bool fading = cue.IsStopRequested() && cue.FadesOnStop();
                if (!cue.HasStateBits(tTWSoundCue::kHold) && cue.IsFinishedIn(state, fading))
                    cue.Release();
            } else if (!cue.IsFree() && !cue.HasStateBits(tTWSoundCue::kHold)) {
                // In use but without a handle, as after a failed creation: there is nothing to
                // wait for, so the slot goes back.
                cue.Release();
            }
        }
    // The sweep may just have freed the slots behind these two pointers. They are dropped before
    // the slot can be given to another sound and be changed through them.
    if (m_whoosh && m_whoosh->IsFree())
        m_whoosh = nullptr;
    if (m_musicCue && m_musicCue->IsFree())
        m_musicCue = nullptr;
    UpdateCameraWhoosh();
    // Ambience belongs to a round on a course with crowd points. It is held, so the sweep would
    // not end it when either is gone.
    if (!SoundManagerGameInRound() || g_crowdPointCount <= 0)
        SoundManagerStopAndRelease(g_crowdAmbience);
    if (tPXSnd* sound = PXSnd_GetInstance())
        sound->Update();
    tTWGameEntity* game = tTWGameEntity::Get();
    if (game && !game->IsDead() && tTWGameEntity::GetCurrentGolfer(game))
        if (auto* ambience = game->GetComponent<tTWAmbienceGeneratorComponent>())
            ambience->Update();
    if (!loading) {
        m_commentator->Update();
        m_crowd->Update();
    }
}

// --- course-layer hooks -------------------------------------------------------------

void tTWSoundManagerEntity::SetCrowdPoints(const pvector* points, int32_t count)
{
    // Copies the points, so the caller keeps its array. A null pointer leaves the present list as
    // it is; a valid pointer with a count of 0 empties it.
    if (points) {
        delete[] g_crowdPoints;
        g_crowdPoints = nullptr;
        g_crowdPointCount = 0;
        if (count > 0) {
            g_crowdPoints = new pvector[size_t(count)];
            std::memcpy(static_cast<void*>(g_crowdPoints), points, sizeof(pvector) * size_t(count));
            g_crowdPointCount = count;
        }
    }
}

int32_t tTWSoundManagerEntity::GetCrowdPointCount()
{
    return g_crowdPointCount;
}

tTWSoundCue* tTWSoundManagerEntity::GetCrowdAmbienceCue()
{
    return g_crowdAmbience;
}

void tTWSoundManagerEntity::UpdateCrowdAmbience()
{
    if (!SoundManagerGameInRound() || g_crowdPointCount <= 0 || !g_soundManager)
        return;
    // The cue is played with hold, so it is this function's duty to free it when it has ended or
    // is not valid.
    if (g_crowdAmbience && (g_crowdAmbience->IsFinished(false) || !g_crowdAmbience->IsValid())) {
        g_crowdAmbience->Release();
        g_crowdAmbience = nullptr;
    }
    // Not looped: a new cue is played after each one ends. If the pool was full the pointer stays
    // null and the next call tries again.
    if (!g_crowdAmbience)
        g_crowdAmbience = g_soundManager->PlayCue("CROWD_AMBIENCE#", false, true);
}

void tTWSoundManagerEntity::CrowdNothing() {}
