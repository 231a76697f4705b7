#include "Game/Flow/TWGameFlow.h"

#include "Game/Golfer/TWSwingEntity.h"

#include "Core/CoreStep.h"
#include "CoreGame/Code/Control/CGComponentControl.h"
#include "Game/Golfer/TWBallEntity.h"
#include "Game/Golfer/TWGolfer.h"
#include "Game/Input/TWInput.h"
#include "Game/Components/TWRoundComponent.h"
#include "Game/Golfer/TWGolferAI.h"
#include "Game/Golfer/TWGolferReplayStates.h"
#include "Game/Golfer/TWGolferStates.h"
#include "Game/Golfer/TWSwingEntity.h"
#include "Game/Network/TWShotListComponent.h"
#include "Game/Network/TWSessionComponent.h"
#include "Shared/Components/SHComponentRender.h"
#include "PXSysServices.h"

#include <algorithm>

namespace {
tTWAdvertEntity* g_advert = nullptr;
tTWGameEntity* g_game = nullptr;
uint32_t g_lastFrameTime = 0;
bool g_haveLastFrame = false;
constexpr float kTurnTimeMs = 90000.0f;
constexpr float kGraceMs = 10000.0f;

// The fade: frames to cover, then as many to clear.
constexpr int32_t kFadeFrames = 4;
struct tGameFlowFade {
    tCGEntity* listener = nullptr;
    int32_t coverFrames = 0;  // left until covered
    int32_t clearFrames = 0;  // left until clear
    bool active = false;
};
tGameFlowFade g_gameFlowFade;
char g_gameFlowCamera[64] = "";
bool g_gameFlowRunWhilePaused = false;
bool g_gameFlowSwinging = false;

// Input bits of the skip and replay controls.
constexpr uint32_t kGameFlowReplayButton = 0x20;  // BUTTON2
constexpr uint32_t kGameFlowSkipButton = 0x200;   // BUTTON6

tTWInput* CurrentGolferInput()
{
    tTWGolferEntity* golfer = tTWGameEntity::GetCurrentGolfer(g_game);
    return golfer ? golfer->GetInput() : nullptr;
}

using tGameFlowMachine = tCGControlItemStateMachine<tTWGameEntity>;
using tGameFlowState = tCGState<tTWGameEntity>;

tTWGolferEntity* GameFlowGolferOf(tTWRoundGolfer* golfer)
{
    auto* link = dynamic_cast<tTWGolferRoundLink*>(golfer);
    return link ? link->GetGolferEntity() : nullptr;
}

void GameFlowSetState(tTWGameEntity* game, tGameFlowState* state)
{
    if (tGameFlowMachine* machine = game->m_flow)
        machine->ChangeState(state);
}

class tGameFlowRoundOver : public tGameFlowState {
public:
    const char* GetName() const override { return "RoundOver"; }
    void Update(tTWGameEntity*, float) override {}
    static tGameFlowRoundOver* Get()
    {
        static tGameFlowRoundOver s;
        return &s;
    }
};

class tGameFlowStartHole : public tGameFlowState {
public:
    const char* GetName() const override { return "StartHole"; }
    void Enter(tTWGameEntity* game) override
    {
        if (tTWRoundComponent* round = game->GetRound())
            round->StartHole();
    }
    void Update(tTWGameEntity* game, float) override;
    static tGameFlowStartHole* Get()
    {
        static tGameFlowStartHole s;
        return &s;
    }
};

class tGameFlowNextShot : public tGameFlowState {
public:
    const char* GetName() const override { return "NextShot"; }
    void Update(tTWGameEntity* game, float) override;
    static tGameFlowNextShot* Get()
    {
        static tGameFlowNextShot s;
        return &s;
    }
};

// "MSG_SHOT_FINISHED" ends the current golfer's shot: its ball goes to the
// record's play-on position, the stroke counts and the next turn follows.
bool GameFlowShotFinished(tTWGameEntity* game, tCGHash id)
{
    if (id != tCGHash("MSG_SHOT_FINISHED"))
        return false;
    if (tTWGolferEntity* golfer = game->m_currentGolfer) {
        if (tTWBallEntity* ball = golfer->GetBallEntity())
            ball->PlaceForShot(golfer->GetShotComponent()->GetShotInstance());
        if (tTWRoundComponent* round = game->GetRound())
            round->RecordStroke(golfer->GetRoundLink());
    }
    GameFlowSetState(game, tGameFlowNextShot::Get());
    return true;
}

class tGameFlowTakeLocalShot : public tGameFlowState {
public:
    const char* GetName() const override { return "TakeLocalShot"; }
    void Enter(tTWGameEntity* game) override
    {
        tTWGolferEntity* golfer = game->m_currentGolfer;
        if (!golfer)
            return;
        golfer->PositionForNewShot();
        golfer->SetState(tTWGolferEntityState_StartShot::GetInstance());
    }
    void Update(tTWGameEntity*, float) override {}
    bool HandleMessage(tTWGameEntity* game, tCGHash id, void*) override { return GameFlowShotFinished(game, id); }
    static tGameFlowTakeLocalShot* Get()
    {
        static tGameFlowTakeLocalShot s;
        return &s;
    }
};

// The current golfer's shot record plays back: a computer golfer's planned
// shot or one received from another machine.
class tGameFlowWatchShotInstance : public tGameFlowState {
public:
    const char* GetName() const override { return "WatchShotInstance"; }
    void Enter(tTWGameEntity* game) override
    {
        if (tTWGolferEntity* golfer = game->m_currentGolfer) {
            if (golfer->IsAI())
                tTWGolferAIComponent::NoteShotTaken(golfer);
            golfer->SetState(tTWGolferEntityState_InitialiseInstance::GetInstance());
        }
    }
    void Update(tTWGameEntity*, float) override {}
    bool HandleMessage(tTWGameEntity* game, tCGHash id, void*) override { return GameFlowShotFinished(game, id); }
    static tGameFlowWatchShotInstance* Get()
    {
        static tGameFlowWatchShotInstance s;
        return &s;
    }
};

// The current golfer plays elsewhere (the computer golfers' worker, another
// machine): it waits at address until its record arrives.
class tGameFlowWaitForShot : public tGameFlowState {
public:
    const char* GetName() const override { return "WaitForShot"; }
    void Enter(tTWGameEntity* game) override
    {
        if (tTWGolferEntity* golfer = game->m_currentGolfer)
            golfer->SetState(tTWGolferEntityState_WaitForShotInstance::GetInstance());
        tTWGolferAIComponent::SetWorkerPriority(true);
    }
    void Exit(tTWGameEntity*) override { tTWGolferAIComponent::SetWorkerPriority(false); }
    void Update(tTWGameEntity* game, float) override
    {
        tTWRoundComponent* round = game->GetRound();
        tTWGolferEntity* golfer = game->m_currentGolfer;
        if (!round || !golfer) {
            GameFlowSetState(game, tGameFlowNextShot::Get());
            return;
        }
        if (round->TakeReceivedShot(golfer->GetRoundLink(), round->GetCurrentHole())) {
            GameFlowSetState(game, tGameFlowWatchShotInstance::Get());
            return;
        }
        // Another golfer's record arrived first (networked turns).
        tTWShotListComponent* shots = game->GetShotList();
        if (round->GetTurnPolicy() != 2 && shots && shots->CountReceivedShots(round->GetCurrentHole()) > 0) {
            golfer->SetState(tTWGolferEntityState_Waiting::GetInstance());
            GameFlowSetState(game, tGameFlowNextShot::Get());
        }
    }
    static tGameFlowWaitForShot* Get()
    {
        static tGameFlowWaitForShot s;
        return &s;
    }
};

class tGameFlowGotoNextHole : public tGameFlowState {
public:
    const char* GetName() const override { return "GotoNextHole"; }
    void Enter(tTWGameEntity* game) override
    {
        tTWRoundComponent* round = game->GetRound();
        if (round)
            round->FinishHole();
        GameFlowSetState(game, round && !round->IsRoundOver() ? static_cast<tGameFlowState*>(tGameFlowStartHole::Get())
                                                              : tGameFlowRoundOver::Get());
    }
    void Update(tTWGameEntity*, float) override {}
    static tGameFlowGotoNextHole* Get()
    {
        static tGameFlowGotoNextHole s;
        return &s;
    }
};

void tGameFlowStartHole::Update(tTWGameEntity* game, float)
{
    tTWGolferListComponent* list = game->GetGolferList();
    if (list && list->GetGolferCount() > 0 && game->GetRound())
        GameFlowSetState(game, tGameFlowNextShot::Get());
}

void tGameFlowNextShot::Update(tTWGameEntity* game, float)
{
    tTWRoundComponent* round = game->GetRound();
    if (!round)
        return;
    switch (round->DecideNextTurn()) {
    case tTWRoundComponent::kTakeLocalShot:
        game->m_currentGolfer = GameFlowGolferOf(round->GetCurrentGolfer());
        if (game->m_currentGolfer)
            GameFlowSetState(game, tGameFlowTakeLocalShot::Get());
        break;
    case tTWRoundComponent::kWatchReceivedShot:
        game->m_currentGolfer = GameFlowGolferOf(round->GetCurrentGolfer());
        if (game->m_currentGolfer)
            GameFlowSetState(game, tGameFlowWatchShotInstance::Get());
        break;
    case tTWRoundComponent::kAwaitShot:
        game->m_currentGolfer = GameFlowGolferOf(round->GetCurrentGolfer());
        if (game->m_currentGolfer)
            GameFlowSetState(game, tGameFlowWaitForShot::Get());
        break;
    case tTWRoundComponent::kHoleOver:
        GameFlowSetState(game, tGameFlowGotoNextHole::Get());
        break;
    default:
        break;
    }
}

// The game entity's per-frame work: the fade.
class tGameFlowItem : public tCGControlItem {
public:
    explicit tGameFlowItem(tCGEntity* owner) : tCGControlItem(owner, tCGHash("CON_GAME_UPDATE")) {}
    void Run(float dt) override
    {
        TWWorldEntity_StepFade(dt * 1000.0f);
        tTWGolferAIComponent::DrainResults();
    }
};
}  // namespace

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
    const float rate = elapsed > 0 ? 1000.0f / float(elapsed) : 60.0f;
    CoreStep_SetRate(std::clamp(rate, 20.0f, 60.0f));
}

float TWWorldEntity_GetFadeAmount()
{
    const tGameFlowFade& f = g_gameFlowFade;
    if (!f.active)
        return 0.0f;
    if (f.coverFrames > 0)
        return float(kFadeFrames - f.coverFrames) / float(kFadeFrames) + 1.0f / 256.0f;
    return float(f.clearFrames) / float(kFadeFrames);
}

bool TWWorldEntity_IsFading()
{
    return g_gameFlowFade.active;
}

void TWWorldEntity_RequestFade(int32_t /*flag*/) {}

void TWWorldEntity_RequestFade(tCGEntity* listener, bool /*quiet*/)
{
    tGameFlowFade& f = g_gameFlowFade;
    f.listener = listener;
    if (!f.active || f.coverFrames == 0) {
        f.active = true;
        f.coverFrames = kFadeFrames;
        f.clearFrames = kFadeFrames;
    }
}

void TWWorldEntity_ResetFadeRequest(tCGEntity* listener)
{
    if (!listener || g_gameFlowFade.listener == listener)
        g_gameFlowFade.listener = nullptr;
}

void TWWorldEntity_StepFade(float /*dtMs*/)
{
    tGameFlowFade& f = g_gameFlowFade;
    if (!f.active)
        return;
    if (f.coverFrames > 0) {
        if (--f.coverFrames == 0 && f.listener) {
            tCGEntity* listener = f.listener;
            f.listener = nullptr;
            listener->SendEvent(tCGHash("MSG_FADE_ON"), nullptr);
        }
        return;
    }
    if (--f.clearFrames <= 0)
        f = tGameFlowFade{};
}

void TWCamera_Activate(const char* name)
{
    std::snprintf(g_gameFlowCamera, sizeof g_gameFlowCamera, "%s", name ? name : "");
}

const char* TWCamera_GetCurrentName()
{
    return g_gameFlowCamera;
}

bool TWCamera_IsCurrentFinished()
{
    tTWGolferEntity* golfer = tTWGameEntity::GetCurrentGolfer(g_game);
    tTWBallEntity* ball = golfer ? golfer->GetBallEntity() : nullptr;
    return ball && ball->HasStopped();
}

tTWAdvertEntity* tTWAdvertEntity::Get()
{
    if (!g_advert)
        g_advert = new tTWAdvertEntity(tCGHash("ADVERT_ENTITY"));
    return g_advert;
}

tTWAdvertEntity* tTWAdvertEntity::Find()
{
    return g_advert;
}

void tTWAdvertEntity::SetActive(int32_t on)
{
    if (g_advert)
        g_advert->m_active = on != 0;
}

void tTWAdvertEntity::Start() {}

void tTWAdvertEntity::Shutdown()
{
    // The entity goes through the registry's deletion pass like any other.
    if (g_advert) {
        g_advert->Kill();
        g_advert = nullptr;
    }
}

tTWGameEntity::tTWGameEntity(tCGHash name) : tCGEntity(name)
{
    if (!g_game)
        g_game = this;
    // The swing meters' speeds; positive defaults stay when the file is
    // missing or bad.
    SwingEntity_LoadPowerbarSpeeds();
    auto* shots = new tTWShotListComponent(this);
    AddComponent(shots);
    auto* golfers = new tTWGolferListComponent(this);
    AddComponent(golfers);
    shots->SetGolfers(golfers->GetRoster());
    AddComponent(new tTWRoundComponent(this, golfers->GetRoster(), shots));
    if (tCGComponentControl* control = GetOrCreateComponent<tCGComponentControl>()) {
        control->AddItem(new tGameFlowItem(this));
        m_flow = control->AddStateMachine<tTWGameEntity>(tCGHash("CON_GAME_STATE_MACHINE"), this,
                                                         tGameFlowStartHole::Get());
    }
}

tTWGameEntity::~tTWGameEntity()
{
    if (g_game == this)
        g_game = nullptr;
    g_gameFlowFade = tGameFlowFade{};
    g_gameFlowRunWhilePaused = false;
    g_gameFlowSwinging = false;
}

bool tTWGameEntity::HandleMessage(tCGHash id, void* data)
{
    (void)data;
    // Counted here; the round's flow takes it.
    if (id == tCGHash("MSG_SHOT_FINISHED"))
        ++m_shotsFinished;
    return false;
}

tTWRoundComponent* tTWGameEntity::GetRound() const
{
    return GetComponent<tTWRoundComponent>();
}

const char* tTWGameEntity::GetFlowStateName() const
{
    tGameFlowMachine* machine = m_flow;
    return machine && machine->GetCurrentState() ? machine->GetCurrentState()->GetName() : "";
}

tTWGolferListComponent* tTWGameEntity::GetGolferList() const
{
    return GetComponent<tTWGolferListComponent>();
}

tTWShotListComponent* tTWGameEntity::GetShotList() const
{
    return GetComponent<tTWShotListComponent>();
}

bool tTWGameEntity::IsSkipPressed()
{
    if (!g_game || TWWorldEntity_GetFadeAmount() > 0.0f)
        return false;
    tTWInput* input = CurrentGolferInput();
    return g_game->m_forceSkip || (input && (input->GetPressed() & kGameFlowSkipButton));
}

bool tTWGameEntity::IsReplayPressed()
{
    if (!g_game || TWWorldEntity_GetFadeAmount() > 0.0f)
        return false;
    tTWInput* input = CurrentGolferInput();
    return g_game->m_forceReplay || (input && (input->GetPressed() & kGameFlowReplayButton));
}

bool tTWGameEntity::IsSkipHeld()
{
    if (!g_game || TWWorldEntity_GetFadeAmount() > 0.0f)
        return false;
    tTWInput* input = CurrentGolferInput();
    return g_game->m_forceSkipHeld || (input && (input->GetHeld() & kGameFlowSkipButton));
}

void tTWGameEntity::BeginScoreboardSync()
{
    if (g_game)
        g_game->m_scoreboardSync = 1;
}

void tTWGameEntity::EndScoreboardSync()
{
    if (g_game)
        g_game->m_scoreboardSync = 0;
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

tTWGameEntity* tTWGameEntity::Get()
{
    return g_game;
}

tTWGolferEntity* tTWGameEntity::GetCurrentGolfer(tTWGameEntity* game)
{
    return game ? game->m_currentGolfer : nullptr;
}

void tTWGameEntity::SetState(tTWGameEntity* game, const tTWState* state)
{
    if (game)
        game->m_state = state;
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

void tTWGameEntity::AdvanceTurnTimer(float ms)
{
    if (m_timerEnabled)
        m_elapsed += ms;
    if (m_graceRunning)
        m_graceElapsed += ms;
    else
        m_graceElapsed = 0.0f;
}

float tTWGameEntity::GetTurnTimeLeft() const
{
    return std::max(0.0f, kTurnTimeMs - m_elapsed);
}

bool tTWGameEntity::IsTurnTimerOut() const
{
    return m_timerEnabled && GetTurnTimeLeft() <= 0.0f && !(m_graceRunning && m_graceElapsed < kGraceMs);
}

const tTWState* tTWGameEntityState_Kicked::GetInstance()
{
    static const tTWState kicked{"Kicked"};
    return &kicked;
}
