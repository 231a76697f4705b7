/*
 * Builds one golf game and keeps it running. The constructor makes the cameras, golfer list, shot
 * list, round and wind, then registers a frame update and a state machine whose first state
 * depends on the mode. From then on SetState changes state at once, while TransitionTo stores the
 * target and goes through the transition state. Messages mostly set flags or store data, and
 * Update acts on them: it feeds crowd and flags, works through session notices and, once the AI is
 * flushed, turns a quit request into the mode's exit state. Static queries reach the game through
 * g_game.
 */
#include "Game/Flow/TWGameFlow.h"

#include "Game/Components/TWChallengeComponent.h"

#include "Core/CoreStep.h"
#include "CoreGame/Code/Components/CGComponentAssetHolder.h"
#include "CoreGame/Code/Components/CGComponentCamera.h"
#include "CoreGame/Code/Control/CGComponentControl.h"
#include "Game/Components/TWGolferCardComponent.h"
#include "Game/Components/TWRoundComponent.h"
#include "Game/Components/TWShotInstance.h"
#include "Game/Entities/TWSettingsEntity.h"
#include "Game/Flow/TW3rdPuttCamera.h"
#include "Game/Flow/TWSwingCameras.h"
#include "Game/Flow/TWCaddyCamera.h"
#include "Game/Flow/TWShotCamera.h"
#include "Game/Flow/TWTVCamera.h"
#include "Game/FrontEnd/TWScreenPause.h"
#include "Game/Golfer/TWBallEntity.h"
#include "Game/Golfer/TWGolfer.h"
#include "Game/Golfer/TWGolferAI.h"
#include "Game/Golfer/TWGolferStates.h"
#include "Game/Golfer/TWShotComponent.h"
#include "Game/Golfer/TWShotShaper.h"
#include "Game/Golfer/TWSwingEntity.h"
#include "Game/HUD/TWHUD.h"
#include "Game/Input/TWCursor.h"
#include "Game/Input/TWInput.h"
#include "Game/Network/TWSessionComponent.h"
#include "Game/Network/TWShotListComponent.h"
#include "Game/Sound/TWAmbience.h"
#include "Game/Sound/TWSoundManager.h"
#include "Game/settings/TWGameSettings.h"
#include "Shared/Components/SHComponentRender.h"
#include "Shared/Components/SHCrowdComponent.h"
#include "Shared/Components/SHCourseSettingsComponent.h"
#include "Shared/Components/SHFlagComponent.h"
#include "Shared/Entities/SHCourseEntity.h"
#include "Shared/Entities/SHGridEntity.h"
#include "Shared/Entities/SHWindEntity.h"

#include "MenuLib/MLMenu.h"
#include "MenuLib/MLScreen.h"
#include "PXIni.h"
#include "PXSysServices.h"

#include <algorithm>
#include <cstring>

namespace {
// The first game entity made takes this pointer, and a second one made meanwhile doesn't replace
// it. The destructor clears it only if it is its own, so destroying the second leaves the first in
// place.
tTWGameEntity* g_game = nullptr;
uint32_t g_lastFrameTime = 0;
// Tells the first frame apart from a last time that happens to be 0.
bool g_haveLastFrame = false;
// This flag and the next belong to the program, not to a game entity, so they can be set without a
// game; the destructor puts them back for the next one.
bool g_gameFlowRunWhilePaused = false;
bool g_gameFlowSwinging = false;
// In milliseconds, like the time given to AdvanceTurnTimer: 90 seconds for a turn and 10 seconds
// of grace.
constexpr float kTurnTimeMs = 90000.0f;
constexpr float kGraceMs = 10000.0f;
constexpr int32_t kGameFlowInputs = 8;
// Spectators further than this from the ball never step out of the line of
// play; the crowd's own rule stops at 2000 as well.
constexpr float kGameCrowdClearance = 2000.0f;

// The thirteen cameras, in the order they are made.
enum tGameFlowCameraKind { kPlainCamera, kMouseCamera, kIdleCamera, kFlyByCamera, kPracticeCamera, kCutSceneCamera, kShotCamera, kCaddyCamera, kThirdPuttCamera,
                           kTVCamera, kTargetCamera, kGolferCamera, kPuttCamera };
struct tGameFlowCamera {
    const char* name;
    tGameFlowCameraKind kind;
};
// The rows are made in this order by the constructor, whose switch turns the kind into a class. A
// new kind needs a case there or it becomes a plain camera. The names are looked up elsewhere,
// TWFreeCam by the constructor itself and IdleCamera when a challenge is left.
const tGameFlowCamera kGameFlowCameras[] = {
    {"TargetCamera", kTargetCamera},  {"IdleCamera", kIdleCamera},       {"CaddyCamera", kCaddyCamera},
    {"ShotCamera", kShotCamera},     {"TWFreeCam", kMouseCamera},       {"CutSceneCamera", kCutSceneCamera},
    {"GolferCamera", kGolferCamera},  {"PuttCamera", kPuttCamera},      {"FlyByCamera", kFlyByCamera},
    {"PracticeCamera", kPracticeCamera}, {"CharacterCamera", kMouseCamera}, {"TVCamera", kTVCamera},
    {"3rdPuttCamera", kThirdPuttCamera},
};
// Adding or removing a row stops the build until the number here is changed too.
static_assert(sizeof kGameFlowCameras / sizeof kGameFlowCameras[0] == 13);

tTWGolferEntity* GameFlowGolferOf(tTWRoundGolfer* golfer)
{
    // The round knows its golfers by a base type. The cast gives null for a null golfer or one of
    // another kind, and the caller then falls back.
    auto* link = dynamic_cast<tTWGolferRoundLink*>(golfer);
    return link ? link->GetGolferEntity() : nullptr;
}

// The input whose presses count: the current golfer's, else each of the
// eight in turn.
template <class tTest>
bool GameFlowAnyInput(tTest test)
{
    // If the current golfer has an input, that one alone decides: a false from it is final and the
    // others aren't asked. All eight are tried only when there is no such golfer or he has no
    // input.
    tTWGolferEntity* golfer = tTWGameEntity::GetCurrentGolfer(g_game);
    if (tTWInput* input = golfer ? golfer->GetInput() : nullptr)
        return test(input);
    for (int32_t i = 0; i < kGameFlowInputs; ++i)
        if (tTWInput* input = tTWInput::Get(i); input && test(input))
            return true;
    return false;
}

tTWGameSettings GameFlowSettings()
{
    // Returns a copy, so changing it doesn't touch the shared settings. Code that means to change
    // them must take the reference, as leaving a match-up does.
    return tTWSettingsEntity::GetGameSettings();
}

// The course settings take the rules' tee, hole position and weather, then
// the "Config" section of "Config.ini": a switch is on above 0 (TRUE and YES
// read 1, anything not a number 0); a missing key keeps its value.
void GameFlowReadCourseSettings(const tTWGameSettings& rules)
{
    tTWSettingsEntity* entity = tTWSettingsEntity::Get();
    auto* settings = entity ? entity->GetComponent<tSHCourseSettingsComponent>() : nullptr;
    if (!settings)
        return;
    // The rules fill tee, pin and weather; the file read below has no key for these, so it can't
    // override them.
    settings->m_teeIndex = rules.m_teePosition;
    settings->m_pinIndex = rules.m_holePosition;
    settings->m_weather = rules.m_weather;
    // Pairs each key with the field it writes, so a new switch of this kind needs only another
    // row.
    const struct {
        const char* key;
        uint8_t* value;
    } kGameFlowSwitches[] = {{"Crowd", &settings->m_crowd},
                             {"Bloom", &settings->m_bloom},
                             {"Grass", &settings->m_grass},
                             {"Reflections", &settings->m_reflections}};
    for (const auto& s : kGameFlowSwitches)
        if (const tPXIni::tVariable* v = PXIni_FindVariable("Config", s.key))
            *s.value = v->GetInt() > 0 ? 1 : 0;
    // Kept as the number itself, not reduced to 0 or 1 like the switches above: a value of 2 stays
    // 2.
    if (const tPXIni::tVariable* v = PXIni_FindVariable("Config", "Tree Detail"))
        settings->m_treeDetail = v->GetInt();
}
}  // namespace

// The round asks the game whether the network game is over and whether
// players wait to be removed; the golfers are the list's.
class tTWGameEntity::tGameRoster : public tTWRoundRoster {
public:
    // Keeps both pointers without owning them, so the game and the golfer list must outlive the
    // roster. The game makes it in its constructor and deletes it in its destructor.
    tGameRoster(tTWGameEntity* game, tTWRoundRoster* golfers) : m_game(game), m_golfers(golfers) {}
    int32_t GetGolferCount() override { return m_golfers->GetGolferCount(); }
    tTWRoundGolfer* GetGolfer(int32_t i) override { return m_golfers->GetGolfer(i); }
    bool IsOnlineGameOver() override { return m_game->IsOnlineGameOver(); }
    int32_t GetRemovalCount() override { return m_game->GetRemovalCount(); }

private:
    tTWGameEntity* m_game;
    tTWRoundRoster* m_golfers;
};

void TWGame_SetSwooshItemsShown(bool on)
{
    tSHRenderItemSwoosh::SetItemsShown(on);
}

bool TWGame_GetSwooshItemsShown()
{
    return tSHRenderItemSwoosh::AreItemsShown();
}

void TWGame_UpdateFrameRate()
{
    const uint32_t now = PXSys_GetTime();
    const uint32_t elapsed = g_haveLastFrame ? PXSys_TimeDiff(g_lastFrameTime, now) : 0;
    g_lastFrameTime = now;
    g_haveLastFrame = true;
    // A frame of 25 ms gives 40, one of 10 ms gives 100 and is held at 60, and one of 100 ms gives
    // 10 and is raised to 20. The first frame and a frame of no measured length count as 60, which
    // also avoids dividing by zero.
    const float rate = elapsed > 0 ? 1000.0f / float(elapsed) : 60.0f;
    CoreStep_SetRate(std::clamp(rate, 20.0f, 60.0f));
}

// ---- The game entity ----

tTWGameEntity::tTWGameEntity(tCGHash name) : tCGEntity(name)
{
    if (!g_game)
        g_game = this;
    // One copy taken at the start serves the whole constructor, so mode, wind and mulligans come
    // from the same moment.
    const tTWGameSettings settings = GameFlowSettings();
    m_mode = settings.m_gameMode;
    m_sessionKind = settings.m_sessionKind;
    if (tTWSessionComponent* session = tTWSessionComponent::Get()) {
        // The first taken slot stands for the host, and the loop stops there. FindGolferByGamer
        // uses the same rule, so the two must be changed together. With no slot taken, m_hostLocal
        // keeps its initial value.
        for (int32_t i = 0; i < tTWSessionSlot::kCount; ++i) {
            tTWSessionSlot* slot = session->GetSlot(i);
            if (slot && slot->IsTaken()) {
                m_hostLocal = slot->IsLocal() ? 1 : 0;
                break;
            }
        }
    }
    m_inGame = 1;
    GameFlowReadCourseSettings(settings);
    SetAmbienceActive(true);
    // The world's crowd stands for rounds and tournaments only, on no hole
    // until the first is played.
    if (tSHCrowdComponent* crowd = tSHCrowdComponent::Get()) {
        crowd->ResetCurrentHole();
        // The switch near the end shows what the numbers mean: 1 starts a challenge, 3 practice
        // and 5 training.
        crowd->SetEnabled(m_mode != 1 && m_mode != 3 && m_mode != 5);
        crowd->SetClearance(kGameCrowdClearance);
    }

    auto* holder = new tCGComponentAssetHolder(this);
    AddComponent(holder);
    auto* golfers = new tTWGolferListComponent(this);
    AddComponent(golfers);
    for (const tGameFlowCamera& camera : kGameFlowCameras) {
        tCGEntity* entity = nullptr;
        switch (camera.kind) {
        case kMouseCamera:
            entity = new tTWMouseCamera(tCGHash(camera.name));
            break;
        case kIdleCamera:
            entity = new tTWIdleCamera(tCGHash(camera.name));
            break;
        case kFlyByCamera:
            entity = new tTWFlyByCamera(tCGHash(camera.name));
            break;
        case kPracticeCamera:
            entity = new tTWPracticeCamera(tCGHash(camera.name));
            break;
        case kCutSceneCamera:
            entity = new tTWCutSceneCamera(tCGHash(camera.name));
            break;
        case kThirdPuttCamera:
            entity = new tTW3rdPuttCamera(tCGHash(camera.name));
            break;
        case kCaddyCamera:
            entity = new tTWCaddyCamera(tCGHash(camera.name));
            break;
        case kShotCamera:
            entity = new tTWShotCamera(tCGHash(camera.name));
            break;
        case kTVCamera:
            entity = new tTWTVCamera(tCGHash(camera.name));
            break;
        case kTargetCamera:
            entity = new tTWTargetCamera(tCGHash(camera.name));
            break;
        case kGolferCamera:
            entity = new tTWGolferCamera(tCGHash(camera.name));
            break;
        case kPuttCamera:
            entity = new tTWPuttCamera(tCGHash(camera.name));
            break;
        default:
            entity = new tTWCameraEntity(tCGHash(camera.name));
            break;
        }
        // The cameras go to the holder before any is chosen by name further down.
        holder->AddEntity(entity);
    }
    // The predicted path of the current golfer's shot, one for the game.
    holder->AddEntity(new tTWShotShaperEntity(tCGHash("SHOT_SHAPER_ENTITY")));
    // The shot list is made before the round because the round's constructor takes it, and it
    // needs the golfers' roster, so the golfer list has to exist first.
    auto* shots = new tTWShotListComponent(this);
    shots->SetGolfers(golfers->GetRoster());
    // Wraps the golfers' own roster so that the round can also ask about the online game. The
    // pointer is kept because the destructor has to delete it.
    m_roster = new tGameRoster(this, golfers->GetRoster());
    AddComponent(new tTWRoundComponent(this, m_roster, shots));
    AddComponent(shots);
    // The round's wind, drawn after the round has seeded the generator with
    // the session's seed, so a seeded round blows the same way every time.
    SHWind_SetKind(settings.m_windStrength);
    TWCamera_SetCurrentByName("TWFreeCam");
    // The slope grid the aiming feeds, and the wind's lines, for the life of
    // the game.
    holder->AddEntity(new tSHGridEntity(tCGHash("GridDraw")));
    holder->AddEntity(new tSHWindEntity(tCGHash("WindLines")));

    // The swing meters' speeds; positive defaults stay when the file is
    // missing or bad.
    SwingEntity_LoadPowerbarSpeeds();
    tTWHUDAddonsComponent::SetMulliganAvailable(settings.m_mulligans != 0);
    tTWHUDAddonsComponent::UpdateUnitName();

    // StartHole serves each mode that has no case of its own below.
    tTWGameState* first = tTWGameEntityState_StartHole::GetInstance();
    switch (m_mode) {
    case 1:
        first = tTWGameEntityState_ChallengeStart::GetInstance();
        break;
    case 2:
        first = tTWGameEntityState_TournamentStartHole::GetInstance();
        break;
    case 3:
        first = tTWGameEntityState_StartPractice::GetInstance();
        break;
    case 5:
        first = tTWGameEntityState_StartTraning::GetInstance();
        break;
    default:
        break;
    }
    // Practice and training offer no restart, nor does a network round.
    tScreenPause::SetRestartVisible(m_mode == 1 || m_mode == 2 || (m_mode != 3 && m_mode != 5 && m_sessionKind != 2));
    if (tCGComponentControl* control = GetOrCreateComponent<tCGComponentControl>()) {
        control->AddFunction<tTWGameEntity>(tCGHash("CON_GAME_UPDATE"), this, &tTWGameEntity::Update);
        // m_flow stays null if there is no control component; SetState and GetState test for that.
        m_flow = control->AddStateMachine<tTWGameEntity>(tCGHash("CON_GAME_STATE_MACHINE"), this, first);
        // The first state is given straight to the state machine and doesn't pass through
        // SetState, so its log entry is written by hand here.
        m_stateLog.push_back({first->GetName(), TWWorldEntity_GetFadeAmount()});
    }
}

tTWGameEntity::~tTWGameEntity()
{
    if (g_game == this)
        g_game = nullptr;
    // The fade code may still know this entity, so it is told to forget it before the object is
    // gone.
    TWWorldEntity_ForgetFadeEntity(this);
    TWWorldEntity_ResetFadeRequest(nullptr);
    g_gameFlowRunWhilePaused = false;
    g_gameFlowSwinging = false;
    // The round was given this roster too, so it must not ask it anything once this line has run.
    delete m_roster;
}

bool tTWGameEntity::HandleMessage(tCGHash id, void* data)
{
    if (id == tCGHash("MSG_SHOT_FINISHED")) {
        // Counted here; the state takes it.
        ++m_shotsFinished;
        return false;
    }
    if (id == tCGHash("MSG_QUIT_GAME")) {
        // The AI is stopped first so that it can run dry: Update waits for IsFlushed before it
        // acts on m_quitRequested.
        tTWGolferAIComponent::SetEnabled(false);
        m_quitRequested = 1;
        return true;
    }
    if (id == tCGHash("MSG_NETWORK_SHOT_INSTANCE")) {
        // data must point to a tTWShotInstance, as nothing here can check its type. Without data
        // or a shot list nothing is added, but the message still counts as handled.
        if (tTWShotListComponent* shots = GetShotList(); shots && data)
            shots->AddReceivedShot(*static_cast<const tTWShotInstance*>(data));
        return true;
    }
    if (id == tCGHash("MSG_RESTART_GAME")) {
        // A restart is refused once the game is on its way out, since changing to the restart
        // state would cut across the exit.
        if (IsDead() || m_exitRequested || m_quitRequested)
            return false;
        BeginRestart();
        return true;
    }
    if (id == tCGHash("MSG_KICKED")) {
        TransitionTo(tTWGameEntityState_Kicked::GetInstance());
        return true;
    }
    return false;
}

void tTWGameEntity::SetAmbienceActive(bool on)
{
    // The generator is made on first use, so later calls find the same one and only change its
    // settings.
    if (auto* ambience = GetOrCreateComponent<tTWAmbienceGeneratorComponent>()) {
        const tTWGameSettings settings = GameFlowSettings();
        ambience->SetAmbience(on, settings.m_weather, settings.m_windStrength);
    }
}

void tTWGameEntity::UpdateCrowdSound()
{
    tTWGolferEntity* golfer = GetCurrentGolfer(this);
    const int32_t hole = (golfer && golfer->GetCardComponent()) ? golfer->GetCardComponent()->GetCurrentHole() : 0;
    // The points are handed over only when the hole changes, not on each frame. Hole 0 stands for
    // no golfer or no card.
    if (hole != m_crowdHole) {
        m_crowdHole = hole;
        tSHCourseEntity* course = tSHCourseEntity::Find();
        const tSHHoleData::tHole* data = course ? course->GetHole(hole) : nullptr;
        // Gives the sound manager a valid address to go with a count of 0, which clears the last
        // hole's points when the new hole has none.
        static const pvector kNoPoints[1];
        if (data && !data->crowdPoints.empty())
            tTWSoundManagerEntity::SetCrowdPoints(data->crowdPoints.data(), int32_t(data->crowdPoints.size()));
        else
            tTWSoundManagerEntity::SetCrowdPoints(kNoPoints, 0);
    }
    tTWSoundManagerEntity::UpdateCrowdAmbience();
}

// The crowd shows the round's current hole and watches the current golfer's
// ball, or the tee before the hole's first stroke; its excitement is the
// rating of the golfer's last shot (0 to 100), so each rated shot stirs it.
void tTWGameEntity::UpdateCrowd()
{
    tSHCrowdComponent* crowd = tSHCrowdComponent::Get();
    tTWGolferEntity* golfer = GetCurrentGolfer(this);
    const tTWRoundComponent* round = GetRound();
    tTWGolferCardComponent* card = golfer ? golfer->GetCardComponent() : nullptr;
    if (!crowd || !round || !card)
        return;
    // The stands follow the round's hole, while the focus below uses the hole on the golfer's own
    // card.
    crowd->SetHole(round->GetCurrentHole());
    const int32_t hole = card->GetCurrentHole();
    tTWBallEntity* ball = golfer->GetBallEntity();
    pvector focus;
    // On a hole without strokes, or without a ball, the tee is used. If that can't be found
    // either, the focus isn't changed in this frame.
    if (card->GetStrokesOnHole(hole) > 0 && ball)
        crowd->SetFocus(ball->GetPosition());
    else if (const tSHCourseEntity* course = tSHCourseEntity::Find();
             course && course->GetTeePosition(&focus, hole, card->GetTeeChoice()))
        crowd->SetFocus(focus);
    if (tTWShotComponent* shots = golfer->GetShotComponent())
        crowd->SetRequestedExcitement(shots->GetShotInstance().m_rating);
}

void tTWGameEntity::Update(float)
{
    // The slope grid may draw this frame (the pause menu stops it); the
    // flags stand on the current golfer's hole.
    tSHRenderItemOrlixLines::SetLinesEnabled(true);
    if (tTWGolferEntity* golfer = GetCurrentGolfer(this)) {
        tSHFlagComponent* flags = tSHFlagComponent::Find();
        if (flags && golfer->GetCardComponent())
            flags->SetCurrentHole(golfer->GetCardComponent()->GetCurrentHole());
    }
    // The ball and club trails draw while the game runs.
    TWGame_SetSwooshItemsShown(true);
    UpdateCrowdSound();
    UpdateCrowd();
    // While notices are held they stay in their queues, and ProcessNotices deals with them on the
    // first frame after.
    if (!m_noticesHeld)
        ProcessNotices();
    // Runs on each frame, before the flush is tested, so finished plans are collected and a
    // waiting quit can go ahead.
    tTWGolferAIComponent::DrainResults();
    // Leaving waits until the AI has no work left, so no plan is still running against a game that
    // is being taken down. The flag is cleared at once so that the exit is started a single time.
    if (m_quitRequested && tTWGolferAIComponent::IsFlushed()) {
        m_quitRequested = 0;
        if (tTWShotListComponent* shots = GetShotList())
            shots->Clear();
        tTWGameState* exit = tTWGameEntityState_ExitGame::GetInstance();
        // Challenge kind 3 is the match-up, which has its own exit because it must also reset the
        // session settings. The cast gives both arms a common pointer type.
        if (m_mode == 1)
            exit = GameFlowSettings().m_challengeKind == 3
                       ? static_cast<tTWGameState*>(tTWGameEntityState_MatchUpExitGame::GetInstance())
                       : tTWGameEntityState_ChallengeExitGame::GetInstance();
        else if (m_mode == 2)
            exit = tTWGameEntityState_TournamentExitGame::GetInstance();
        TransitionTo(exit);
    }
}

void tTWGameEntity::SetState(tTWGameEntity* game, tTWGameState* state)
{
    // Asking for the current state does nothing, so its Exit and Enter don't run again. Code that
    // wants a fresh Enter has to go through another state first.
    if (!game || !game->m_flow || game->m_flow->GetCurrentState() == state)
        return;
    if (state) {
        constexpr size_t kGameFlowLogSize = 256;
        // Drops the oldest entry before adding one, so a full log goes from 256 to 255 and back to
        // 256 and never grows further.
        if (game->m_stateLog.size() >= kGameFlowLogSize)
            game->m_stateLog.erase(game->m_stateLog.begin());
        game->m_stateLog.push_back({state->GetName(), TWWorldEntity_GetFadeAmount()});
    }
    game->m_flow->ChangeState(state);
}

void tTWGameEntity::TransitionTo(tTWGameState* state)
{
    // Stored before the change of state, so that the transition finds its target. A second call
    // during a transition replaces the target, while SetState sees the transition state already
    // current and does nothing.
    m_pendingState = state;
    TWWorldEntity_RequestFade(this, false);
    SetState(this, tTWGameEntityState_Transition::GetInstance());
}

tTWGameState* tTWGameEntity::GetState() const
{
    return m_flow ? m_flow->GetCurrentState() : nullptr;
}

const char* tTWGameEntity::GetFlowStateName() const
{
    tTWGameState* state = GetState();
    // Gives an empty text and not null when there is no state, so callers can use the result as a
    // string.
    return state ? state->GetName() : "";
}

void tTWGameEntity::BeginRestart()
{
    // The golfer is put to rest before the state changes, so he isn't left in the middle of a shot
    // during the restart.
    if (tTWGolferEntity* golfer = GetCurrentGolfer(this))
        golfer->SetState(tTWGolferEntityState_Waiting::GetInstance());
    tTWHUDGeneralComponent::SetGolferListVisible(0);
    SetState(this, tTWGameEntityState_Restart::GetInstance());
}

void tTWGameEntity::OpenScorecard()
{
    // Further calls do nothing until the flag has been cleared, so the screen isn't queued twice.
    if (m_scorecardRequested)
        return;
    m_scorecardRequested = 1;
    if (tMLScreen* screen = tMLScreen::Find("//menulib/main/hud_scorecard", false)) {
        MenuLib_QueueGoTo(screen, 0, 0);
        // Find gives out a hold on the screen, which has to be given back after use.
        screen->Release();
    }
}

tTWRoundComponent* tTWGameEntity::GetRound() const
{
    return GetComponent<tTWRoundComponent>();
}

tTWGolferListComponent* tTWGameEntity::GetGolferList() const
{
    return GetComponent<tTWGolferListComponent>();
}

tTWShotListComponent* tTWGameEntity::GetShotList() const
{
    return GetComponent<tTWShotListComponent>();
}

tTWGameEntity* tTWGameEntity::Get()
{
    return g_game;
}

// Answers from one of two sources. In challenge mode, unless a match-up is current, it is the
// field the challenge states set. Otherwise it is the round's golfer, with that field as the
// fallback when the round has none.
tTWGolferEntity* tTWGameEntity::GetCurrentGolfer(tTWGameEntity* game)
{
    if (!game)
        return nullptr;
    // A skill challenge's turns are the challenge component's, not the round's.
    if (game->GetMode() == tTWGameSettings::kModeChallenge) {
        const tTWChallengeComponent::tChallenge* c = tTWSettingsEntity::GetChallengeComponent()->GetCurrentChallenge();
        if (!c || c->GetType() != tTWChallengeComponent::kMatchUp)
            return game->m_currentGolfer;
    }
    tTWRoundComponent* round = game->GetRound();
    tTWGolferEntity* golfer = round ? GameFlowGolferOf(round->GetCurrentGolfer()) : nullptr;
    if (!golfer)
        return game->m_currentGolfer;
    // The list is searched only when the round's golfer differs from the last one, as this
    // function is called many times a frame.
    if (golfer != game->m_cachedGolfer) {
        game->m_cachedGolfer = golfer;
        tTWGolferListComponent* list = game->GetGolferList();
        game->m_currentListed = list && list->Contains(golfer) ? 1 : 0;
    }
    // A round golfer who isn't in the list gives null; there is no fallback to m_currentGolfer in
    // this case.
    return game->m_currentListed ? golfer : nullptr;
}

bool tTWGameEntity::IsSkipPressed()
{
    // No press counts while the screen is faded even in part, and that includes the forced skip
    // tested below.
    if (!g_game || TWWorldEntity_GetFadeAmount() > 0.0f)
        return false;
    return g_game->m_forceSkip || GameFlowAnyInput([](tTWInput* input) { return input->IsAcceptPressed(); });
}

bool tTWGameEntity::IsAnySkipPressed()
{
    // Differs from IsSkipPressed in three ways: it ignores the fade, it works without a game, and
    // it asks all eight inputs even when the current golfer has one of his own.
    if (g_game && g_game->m_forceSkip)
        return true;
    for (int32_t i = 0; i < kGameFlowInputs; ++i)
        if (tTWInput* input = tTWInput::Get(i); input && input->IsAcceptPressed())
            return true;
    return false;
}

bool tTWGameEntity::IsReplayPressed()
{
    if (!g_game || TWWorldEntity_GetFadeAmount() > 0.0f)
        return false;
    return g_game->m_forceReplay || GameFlowAnyInput([](tTWInput* input) { return input->IsBackPressed(); });
}

bool tTWGameEntity::IsSkipHeld()
{
    if (!g_game || TWWorldEntity_GetFadeAmount() > 0.0f)
        return false;
    return g_game->m_forceSkipHeld || GameFlowAnyInput([](tTWInput* input) { return input->IsAcceptHeld(); });
}

void tTWGameEntity::BeginScoreboardSync()
{
    if (!g_game)
        return;
    g_game->m_scoreboardSync = g_game->IsNetworked() ? 1 : 0;
    // The two times are cleared only for a networked game; a local one leaves them alone and has
    // its sync off.
    if (g_game->IsNetworked())
        g_game->m_scoreboardTimes[0] = g_game->m_scoreboardTimes[1] = 0.0f;
    g_game->m_scoreboardByte = 0;
}

void tTWGameEntity::EndScoreboardSync()
{
    if (g_game) {
        g_game->m_scoreboardSync = 0;
        g_game->m_scoreboardByte = 0;
    }
}

void tTWGameEntity::SetRunWhilePaused(bool on)
{
    g_gameFlowRunWhilePaused = on;
}

bool tTWGameEntity::GetRunWhilePaused()
{
    return g_gameFlowRunWhilePaused;
}

void tTWGameEntity::SetSwinging(bool on)
{
    g_gameFlowSwinging = on;
}

bool tTWGameEntity::IsSwinging()
{
    return g_gameFlowSwinging;
}

uint8_t tTWGameEntity::IsTurnTimerExpired(tTWGameEntity* game)
{
    return game ? game->m_expired : 0;
}

void tTWGameEntity::SetReturnToCourseSelection(tTWGameEntity* game, uint8_t value)
{
    if (game)
        game->m_returnToCourseSelection = value;
}

// ---- Online bookkeeping ----

void tTWGameEntity::SetOnlineGameOver(bool over, bool hostLeft)
{
    m_onlineGameOver = over ? 1 : 0;
    m_overHostLeft = hostLeft ? 1 : 0;
    // Passing false afterwards clears the flags but doesn't switch the AI on again.
    if (over)
        tTWGolferAIComponent::SetEnabled(false);
}

bool tTWGameEntity::AddRemoval(const tTWSessionNotice& notice, bool host)
{
    // With the list full the leaver can't be noted; ProcessNotices takes the false as a reason to
    // end the online game.
    if (m_removalCount >= kRemovalRoom)
        return false;
    m_removals[m_removalCount] = notice;
    // The name comes from a notice, so the last byte is set to end the text whatever it held.
    m_removals[m_removalCount].name[sizeof notice.name - 1] = '\0';
    m_removalHost[m_removalCount] = host ? 1 : 0;
    ++m_removalCount;
    return true;
}

void tTWGameEntity::DropRemovals(int32_t handled)
{
    m_removalCount = std::max(0, m_removalCount - handled);
}

tTWGolferEntity* tTWGameEntity::FindGolferByGamer(const tTWSessionNotice& notice, bool* host) const
{
    if (host)
        *host = false;
    tTWSessionComponent* session = tTWSessionComponent::Get();
    tTWGolferListComponent* list = GetGolferList();
    if (!session || !list)
        return nullptr;
    // The lowest taken slot counts as the host's. If slot 0 is empty and slots 1 and 2 are taken,
    // first is 1, and the golfer with index 1 is reported as host.
    int32_t first = -1;
    for (int32_t i = 0; i < tTWSessionSlot::kCount && first < 0; ++i)
        if (tTWSessionSlot* slot = session->GetSlot(i); slot && slot->IsTaken())
            first = i;
    for (int32_t i = 0; i < list->GetGolferCount(); ++i) {
        tTWGolferEntity* golfer = list->GetGolfer(i);
        // A golfer's index is also his slot number, which is what links a player id to a golfer in
        // the list.
        tTWSessionSlot* slot = golfer ? session->GetSlot(golfer->GetGolferIndex()) : nullptr;
        if (slot && uint32_t(slot->GetPlayerId()) == notice.words[2]) {
            if (host)
                *host = golfer->GetGolferIndex() == first;
            return golfer;
        }
    }
    return nullptr;
}

bool tTWGameEntity::IsRemovedGolfer(const tTWGolferEntity* golfer) const
{
    // The test for a null golfer is needed because a removal whose player can't be found also
    // gives null, and the two would otherwise match.
    for (int32_t i = 0; i < m_removalCount; ++i)
        if (FindGolferByGamer(m_removals[i], nullptr) == golfer && golfer)
            return true;
    return false;
}

bool tTWGameEntity::QueueNotice(tTWSessionNotice* queue, int32_t* count, const tTWSessionNotice& notice)
{
    if (m_quitRequested || m_exitRequested || m_onlineGameOver)
        return false;
    // words[2] is the player id that FindGolferByGamer looks for, so a player has at most one
    // notice in each queue between two updates.
    for (int32_t i = 0; i < *count; ++i)
        if (queue[i].words[2] == notice.words[2])
            return false;
    // A full queue drops what comes before the next update.
    if (*count >= kNoticeRoom)
        return false;
    queue[*count] = notice;
    queue[*count].name[sizeof notice.name - 1] = '\0';
    ++*count;
    return true;
}

bool tTWGameEntity::QueueGamerLeft(const tTWSessionNotice& notice)
{
    return QueueNotice(m_gamerLeft, &m_gamerLeftCount, notice);
}

bool tTWGameEntity::QueueSessionEnded(const tTWSessionNotice& notice)
{
    return QueueNotice(m_sessionEnded, &m_sessionEndedCount, notice);
}

void tTWGameEntity::ProcessNotices()
{
    if (IsNetworked()) {
        const tTWGameSettings settings = GameFlowSettings();
        tTWGolferListComponent* list = GetGolferList();
        tTWRoundComponent* round = GetRound();
        // Stops as soon as one leaver ends the game, since the rest can't change that.
        for (int32_t i = 0; i < m_gamerLeftCount && !m_onlineGameOver; ++i) {
            bool host = false;
            tTWGolferEntity* golfer = FindGolferByGamer(m_gamerLeft[i], &host);
            // A golfer who has finished his round can leave without any effect on the others.
            if (golfer && round && round->HasFinishedRound(golfer->GetRoundLink()))
                continue;
            // Counts who is left after the golfers already noted and this one. With three golfers,
            // the first leaver gives 3 - 0 - 1 = 2 and, once he is noted, the second gives 3 - 1 -
            // 1 = 1.
            const int32_t staying = (list ? list->GetGolferCount() : 0) - m_removalCount - 1;
            // The game goes on only if all of these hold: the leaver is known, isn't the host, the
            // low byte of words[1] isn't 0, the match format is 0 and at least one golfer stays.
            const bool goesOn = golfer && !host && (m_gamerLeft[i].words[1] & 0xFFu) != 0 &&
                                settings.m_matchFormat == 0 && staying >= 1;
            if (!goesOn || (golfer && !AddRemoval(m_gamerLeft[i], host)))
                SetOnlineGameOver(true, host);
        }
    }
    // The queue is emptied in a local game too, so no old notice can turn up later or block a new
    // one as a duplicate.
    m_gamerLeftCount = 0;
    m_sessionEndedCount = 0;
}

// ---- Turn timer ----

void tTWGameEntity::AdvanceTurnTimer(float ms)
{
    if (m_timerEnabled)
        m_elapsed += ms;
    // The grace time starts from 0 each time it is switched on, because it is wiped on any call in
    // which it isn't running.
    if (m_graceRunning)
        m_graceElapsed += ms;
    else
        m_graceElapsed = 0.0f;
}

float tTWGameEntity::GetTurnTimeLeft() const
{
    // Never below 0: after 30000 ms there are 60000 left, and after 95000 there are 0.
    return std::max(0.0f, kTurnTimeMs - m_elapsed);
}

bool tTWGameEntity::IsTurnTimerOut() const
{
    // A turn at its limit is still held open by a running grace time. At 91000 ms with 4000 ms of
    // grace used it isn't out yet; at 10000 ms of grace it is. Without grace it is out at 90000
    // ms, and with the timer off it is never out.
    return m_timerEnabled && GetTurnTimeLeft() <= 0.0f && !(m_graceRunning && m_graceElapsed < kGraceMs);
}
