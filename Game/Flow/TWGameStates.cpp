/*
 * Drives a round of golf as states of the game entity, from a hole's start through the fly-by, the
 * turns and the scoreboard to the next hole, a restart or the exit. NextShot is the hub: it asks
 * the round who plays next, and each shot state comes back to it once "MSG_SHOT_FINISHED" arrives.
 * The states are shared singletons, so what a visit must remember sits in two file globals, one
 * for the scoreboard and one for the advert, and the advert state reads the movie name the
 * scoreboard stored. TransitionTo leads to a state behind the wipe, while SetState is used where
 * none is wanted.
 */
#include "Game/Flow/TWGameFlow.h"

#include "CoreGame/Code/Components/CGComponentCamera.h"
#include "CoreGame/Code/Control/CGComponentControl.h"
#include "Game/Components/TWChallengeComponent.h"
#include "Game/Components/TWRoundComponent.h"
#include "Game/Components/TWShotInstance.h"
#include "Game/Entities/TWSettingsEntity.h"
#include "Game/Flow/TWAdvert.h"
#include "Game/Flow/TWWorldEntity.h"
#include "Game/FrontEnd/TWDialogEntity.h"
#include "Game/FrontEnd/TWFrontEnd.h"
#include "Game/Golfer/TWBallEntity.h"
#include "Game/Golfer/TWGolfer.h"
#include "Game/Golfer/TWGolferAI.h"
#include "Game/Golfer/TWGolferReplayStates.h"
#include "Game/Golfer/TWGolferStates.h"
#include "Game/Golfer/TWShotComponent.h"
#include "Game/HUD/TWHUDMessages.h"
#include "Game/HUD/TWHUDPanels.h"
#include "Game/Network/TWShotListComponent.h"
#include "Game/SaveGame/SavedGame.h"
#include "Game/Sound/TWCommentator.h"
#include "Game/Sound/TWSoundManager.h"
#include "Game/settings/TWGameSettings.h"
#include "Game/Golfer/TWSwingEntity.h"
#include "Shared/Components/SHParticleComponent.h"

#include "MenuLib/MLMenu.h"
#include "MenuLib/MLScreen.h"
#include "PCBitmap.h"
#include "PX2D.h"
#include "PXFMV.h"
#include "PXSnd.h"

// The object is built on the first call and lasts as long as the program, so every game entity
// gets the same one. Keep data of a single visit out of these classes, or reset it in Enter.
#define TW_GAME_STATE_INSTANCE(Name)                                     \
    tTWGameEntityState_##Name* tTWGameEntityState_##Name::GetInstance()  \
    {                                                                    \
        static tTWGameEntityState_##Name s;                              \
        return &s;                                                       \
    }

namespace {
const tCGHash kGameStatesShotFinished("MSG_SHOT_FINISHED");
const tCGHash kGameStatesButtonThrough("MSG_BUTTON_THROUGH");
const tCGHash kGameStatesCloseSessionDialog("MSG_CLOSE_SESSION_DIALOG");
constexpr const char* kGameStatesScorecard = "//menulib/main/hud_scorecard";

// Looked up by name on every call, so no pointer is held that could outlive the entity. The result
// is null when there is no such entity or it has another type, and the callers test for that.
tTWSoundManagerEntity* GameStatesSound()
{
    return dynamic_cast<tTWSoundManagerEntity*>(CGEntity_Find(tCGHash("SoundManager")));
}

// Without the fade the voice is cut, as when the player skips the fly-by; the scoreboard asks for
// the fade before an advert.
void GameStatesStopCommentary(bool fade = false)
{
    if (tTWSoundManagerEntity* sound = GameStatesSound())
        sound->StopCommentary(fade);
}

void GameStatesMusic(int32_t track)
{
    if (tTWSoundManagerEntity* sound = GameStatesSound())
        sound->SetMusic(track);
}

// A null golfer, or one that is not a round link, gives null, since dynamic_cast passes null
// through and fails on other types.
tTWGolferEntity* GameStatesGolferOf(tTWRoundGolfer* golfer)
{
    auto* link = dynamic_cast<tTWGolferRoundLink*>(golfer);
    return link ? link->GetGolferEntity() : nullptr;
}

// Turns seconds into milliseconds: a frame of 0.02 gives 20, and a frame of 0 or less gives about
// 16.7, so timers built on it keep moving even while the clock stands still.
float GameStatesFrameMs(float dt)
{
    // A frame of no length counts as a 60th of a second.
    return (dt > 0.0f ? dt : 1.0f / 60.0f) * 1000.0f;
}

// "MSG_SHOT_FINISHED" ends the current golfer's shot: its ball goes to the
// record's play-on position, the stroke counts and the next turn follows.
bool GameStatesShotFinished(tTWGameEntity* game, tCGHash id)
{
    // Other messages are left unhandled, so callers can return this result directly from
    // HandleMessage.
    if (id != kGameStatesShotFinished)
        return false;
    if (tTWGolferEntity* golfer = tTWGameEntity::GetCurrentGolfer(game)) {
        // The ball is placed before the stroke is recorded and before the state changes, because
        // the next turn is decided from what these two steps leave behind.
        if (tTWBallEntity* ball = golfer->GetBallEntity())
            ball->PlaceForShot(golfer->GetShotComponent()->GetShotInstance());
        if (tTWRoundComponent* round = game->GetRound())
            round->RecordStroke(golfer->GetRoundLink());
    }
    // This happens even without a current golfer, so a finished shot always leads back to the turn
    // decision.
    tTWGameEntity::SetState(game, tTWGameEntityState_NextShot::GetInstance());
    return true;
}

// The session states' dialogs close with the game's exit and quit.
bool GameStatesExitOnDialogClose(tTWGameEntity* game, tCGHash id, bool quit)
{
    // Returns true only for the dialog's closing message. Kicked passes quit as false and only
    // leaves the game; LostConnection and ExitOnlineGame pass true and send the quit message as
    // well.
    if (id != kGameStatesCloseSessionDialog)
        return false;
    game->TransitionTo(tTWGameEntityState_ExitGame::GetInstance());
    if (quit)
        game->SendEvent(tCGHash("MSG_QUIT_GAME"), nullptr);
    return true;
}

// Repeated calls do nothing: the requested flag is tested first and set below, so the save is
// asked for once per exit.
void GameStatesRequestExit(tTWGameEntity* game)
{
    if (game->IsExitRequested())
        return;
    // The save is requested before the exit is flagged, so it is already under way when the rest
    // of the game sees the request.
    if (tVelstraSaveSystem* saves = tVelstraSaveSystem::Get())
        saves->RequestSave(1);
    game->SetExitRequested(true);
    game->SetAmbienceActive(false);
    if (tTWSoundManagerEntity* sound = GameStatesSound())
        sound->StopCourseSounds();
}
}  // namespace

TW_GAME_STATE_INSTANCE(Transition)
TW_GAME_STATE_INSTANCE(StartHole)
TW_GAME_STATE_INSTANCE(FlyBy)
TW_GAME_STATE_INSTANCE(NextShot)
TW_GAME_STATE_INSTANCE(TakeLocalShot)
TW_GAME_STATE_INSTANCE(WatchShotInstance)
TW_GAME_STATE_INSTANCE(WaitForShot)
TW_GAME_STATE_INSTANCE(GotoNextHole)
TW_GAME_STATE_INSTANCE(ShowScoreboard)
TW_GAME_STATE_INSTANCE(PlayAdvert)
TW_GAME_STATE_INSTANCE(Restart)
TW_GAME_STATE_INSTANCE(Restart2)
TW_GAME_STATE_INSTANCE(ExitGame)
TW_GAME_STATE_INSTANCE(Kicked)
TW_GAME_STATE_INSTANCE(LostConnection)
TW_GAME_STATE_INSTANCE(ExitOnlineGame)
TW_GAME_STATE_INSTANCE(RemoveGolfers)

// ---- Transition: the wipe covers the screen, then the pending state ----

void tTWGameEntityState_Transition::Enter(tTWGameEntity*) {}
// The wipe is let go here, whichever state follows, so the new state starts to show unless its
// Enter asks for the fade again.
void tTWGameEntityState_Transition::Exit(tTWGameEntity* game)
{
    TWWorldEntity_ResetFadeRequest(game);
}
// Nothing is polled here; the state leaves on the fade's message.
void tTWGameEntityState_Transition::Update(tTWGameEntity*, float) {}
bool tTWGameEntityState_Transition::HandleMessage(tTWGameEntity* game, tCGHash id, void*)
{
    // Without a pending state the message stays unhandled and the screen remains covered, as there
    // is nothing to change to.
    if (id != tCGHash("MSG_FADE_ON") || !game->GetPendingState())
        return false;
    tTWGameEntity::SetState(game, game->GetPendingState());
    return true;
}

// ---- StartHole ----

void tTWGameEntityState_StartHole::Enter(tTWGameEntity* game)
{
    TWWorldEntity_RequestFade(game, false);
    // The round sets the hole up before the first Update, so the fly-by that follows already sees
    // the new hole.
    tTWRoundComponent* round = game->GetRound();
    if (round)
        round->StartHole();
    TWHUDMessages_ResetForHole();
}
void tTWGameEntityState_StartHole::Exit(tTWGameEntity*) {}
// The first update moves on, either to the fly-by or, without golfers, to the lost connection.
void tTWGameEntityState_StartHole::Update(tTWGameEntity* game, float)
{
    tTWGolferListComponent* list = game->GetGolferList();
    // A missing list and an empty one count alike: with nobody to play, a turn could never be
    // decided.
    if (!list || list->GetGolferCount() == 0) {
        game->TransitionTo(tTWGameEntityState_LostConnection::GetInstance());
        return;
    }
    // The fly-by is shared with practice, which stores a different follow-up state, and nothing in
    // FlyBy clears it. It must therefore be set before each fly-by, or the last mode's choice
    // would be used.
    game->SetStateAfterFlyBy(tTWGameEntityState_NextShot::GetInstance());
    game->TransitionTo(tTWGameEntityState_FlyBy::GetInstance());
}
bool tTWGameEntityState_StartHole::HandleMessage(tTWGameEntity*, tCGHash, void*)
{
    return false;
}

// ---- FlyBy ----

void tTWGameEntityState_FlyBy::Enter(tTWGameEntity* game)
{
    TWWorldEntity_ResetFadeRequest(game);
    TWCamera_SetCurrentByName("IdleCamera");
    TWCamera_SetCurrentByName("FlyByCamera");
    GameStatesMusic(3);
    // Set for networked games only, and set again in NextShot; neither state takes it back on
    // leaving.
    if (game->IsNetworked())
        tTWGameEntity::SetRunWhilePaused(true);
    if (auto* intro = tTWHUDIntroComponent::Find())
        intro->StartIntro();
}
// Undoes what Enter started, whether the fly-by ran out, was skipped or was left for another hole:
// the intro ends, the music goes from track 3 back to 0, and the hole is introduced.
void tTWGameEntityState_FlyBy::Exit(tTWGameEntity*)
{
    if (auto* intro = tTWHUDIntroComponent::Find())
        intro->EndIntro();
    GameStatesMusic(0);
    if (tTWCommentatorComponent* c = tTWCommentatorComponent::Get())
        c->IntroduceHole();
}
void tTWGameEntityState_FlyBy::Update(tTWGameEntity* game, float dt)
{
    if (auto* intro = tTWHUDIntroComponent::Find())
        intro->UpdateIntro(dt);
    // The cast gives null while some other camera is current. The fly-by then does not count as
    // done, and only a skip or browsing leaves the state.
    auto* flyBy = dynamic_cast<tTWFlyByCamera*>(tCGComponentCamera::GetCurrentEntity());
    const bool done = flyBy && flyBy->IsDone();
    // Practice may leave the fly-by for another hole.
    if (game->GetMode() == tTWGameSettings::kModePractice && TWPractice_Browse(game, tTWGameEntity::GetCurrentGolfer(game)))
        return;
    // Browsing is tested before this, so in practice a hole request wins over a skip pressed in
    // the same frame.
    if (!done && !tTWGameEntity::IsAnySkipPressed())
        return;
    // Skipped by the player: the commentary stops at once.
    if (!done)
        GameStatesStopCommentary();
    // The stored follow-up state decides, with NextShot as the fallback when none was set.
    game->TransitionTo(game->GetStateAfterFlyBy() ? game->GetStateAfterFlyBy()
                                                  : tTWGameEntityState_NextShot::GetInstance());
}
bool tTWGameEntityState_FlyBy::HandleMessage(tTWGameEntity*, tCGHash, void*)
{
    return false;
}

// ---- NextShot ----

void tTWGameEntityState_NextShot::Enter(tTWGameEntity* game)
{
    TWWorldEntity_RequestFade(game, false);
    SHParticleComponent_ClearCourseEffects();
    TWHUDMessages_ResetOnceFlags();
    if (game->IsNetworked())
        tTWGameEntity::SetRunWhilePaused(true);
}
void tTWGameEntityState_NextShot::Exit(tTWGameEntity*) {}
// The table is indexed directly by the decision, so its order must be that of the round's
// decisions. The current golfer is changed here, before the new state's Enter reads it.
void TWGameFlow_FollowTurn(tTWGameEntity* game, int32_t decision, tTWGameState* const (&states)[6])
{
    tTWRoundComponent* round = game->GetRound();
    // A decision outside 0 to 5 gives null like an empty table entry, and the game then stays in
    // its present state.
    tTWGameState* next = decision >= 0 && decision < 6 ? states[decision] : nullptr;
    if (!round || !next)
        return;
    // The shot decisions come first in the enumeration, so this one comparison picks those that
    // need a golfer; the later ones concern the hole or the session.
    if (decision <= tTWRoundComponent::kAwaitShot) {
        game->m_currentGolfer = GameStatesGolferOf(round->GetCurrentGolfer());
        // The golfer's entity may not be there yet. Returning without a state change lets the
        // caller ask again on its next update.
        if (!tTWGameEntity::GetCurrentGolfer(game))
            return;
    }
    if (decision == tTWRoundComponent::kHoleOver)
        if (tTWCommentatorComponent* c = tTWCommentatorComponent::Get())
            c->FlushHoleComments(game);
    tTWGameEntity::SetState(game, next);
}

// Asked every frame until an answer can be followed. No round, no entry for the decision, or no
// golfer for the turn simply means another try next frame.
void tTWGameEntityState_NextShot::Update(tTWGameEntity* game, float)
{
    tTWRoundComponent* round = game->GetRound();
    if (!round)
        return;
    // The order is that of the round's decisions: 0 is a local shot, 1 a received one, 2 an
    // awaited one, 3 the end of the hole, 4 the end of the online game and 5 golfers to remove.
    // Decision 3, for example, leads to GotoNextHole.
    static tTWGameState* const kTurnStates[6] = {
        tTWGameEntityState_TakeLocalShot::GetInstance(), tTWGameEntityState_WatchShotInstance::GetInstance(),
        tTWGameEntityState_WaitForShot::GetInstance(),   tTWGameEntityState_GotoNextHole::GetInstance(),
        tTWGameEntityState_ExitOnlineGame::GetInstance(), tTWGameEntityState_RemoveGolfers::GetInstance()};
    TWGameFlow_FollowTurn(game, round->DecideNextTurn(), kTurnStates);
}
bool tTWGameEntityState_NextShot::HandleMessage(tTWGameEntity*, tCGHash, void*)
{
    return false;
}

// ---- TakeLocalShot ----

void tTWGameEntityState_TakeLocalShot::Enter(tTWGameEntity* game)
{
    tTWGolferEntity* golfer = tTWGameEntity::GetCurrentGolfer(game);
    if (!golfer)
        return;
    // The golfer is placed before his own shot state starts, as that state begins from the new
    // position.
    golfer->PositionForNewShot();
    golfer->SetState(tTWGolferEntityState_StartShot::GetInstance());
    if (tTWCommentatorComponent* c = tTWCommentatorComponent::Get())
        c->CommentPreShot();
}
void tTWGameEntityState_TakeLocalShot::Exit(tTWGameEntity*) {}
// The golfer's states run the shot, so the game only waits for their finished message.
void tTWGameEntityState_TakeLocalShot::Update(tTWGameEntity*, float) {}
bool tTWGameEntityState_TakeLocalShot::HandleMessage(tTWGameEntity* game, tCGHash id, void*)
{
    return GameStatesShotFinished(game, id);
}

// ---- WatchShotInstance: a computer golfer's planned shot, or a received one ----

void tTWGameEntityState_WatchShotInstance::Enter(tTWGameEntity* game)
{
    if (tTWGolferEntity* golfer = tTWGameEntity::GetCurrentGolfer(game)) {
        // Only a computer golfer's shot is reported as taken; a received shot goes through the
        // same states without that step.
        if (golfer->IsAI())
            tTWGolferAIComponent::NoteShotTaken(golfer);
        golfer->SetState(tTWGolferEntityState_InitialiseInstance::GetInstance());
        // Exit switches the triggers off again for whoever is the current golfer then, so that
        // golfer must not be replaced while the shot is being watched.
        tTWAudioAnimTriggerComponent::SetEnabledFor(golfer, true, true);
    }
    if (tTWCommentatorComponent* c = tTWCommentatorComponent::Get())
        c->CommentPreShot();
}
void tTWGameEntityState_WatchShotInstance::Exit(tTWGameEntity* game)
{
    tTWAudioAnimTriggerComponent::SetEnabledFor(tTWGameEntity::GetCurrentGolfer(game), false, true);
    // Comments still waiting in the queue belong to this shot and would otherwise be spoken over
    // the next turn.
    if (tTWCommentatorComponent* c = tTWCommentatorComponent::Get())
        c->ClearQueue(false);
}
void tTWGameEntityState_WatchShotInstance::Update(tTWGameEntity*, float) {}
bool tTWGameEntityState_WatchShotInstance::HandleMessage(tTWGameEntity* game, tCGHash id, void*)
{
    if (!GameStatesShotFinished(game, id))
        return false;
    // The current golfer is still the one who played: finishing the shot does not replace him, and
    // a new one is picked only when NextShot updates.
    if (tTWCommentatorComponent* c = tTWCommentatorComponent::Get())
        c->CommentOnShot(tTWGameEntity::GetCurrentGolfer(game));
    return true;
}

// ---- WaitForShot: the golfer plays elsewhere ----

void tTWGameEntityState_WaitForShot::Enter(tTWGameEntity* game)
{
    if (tTWGolferEntity* golfer = tTWGameEntity::GetCurrentGolfer(game))
        golfer->SetState(tTWGolferEntityState_WaitForShotInstance::GetInstance());
    // The worker's priority is raised only for the wait, and Exit must lower it again on every way
    // out.
    tTWGolferAIComponent::SetWorkerPriority(true);
}
void tTWGameEntityState_WaitForShot::Exit(tTWGameEntity*)
{
    tTWGolferAIComponent::SetWorkerPriority(false);
}
// Three ways out are tried in order: missing objects go back to the turn decision, a shot for this
// golfer is watched, and anything else that makes the wait pointless asks for a new decision.
void tTWGameEntityState_WaitForShot::Update(tTWGameEntity* game, float)
{
    tTWRoundComponent* round = game->GetRound();
    tTWGolferEntity* golfer = tTWGameEntity::GetCurrentGolfer(game);
    if (!round || !golfer) {
        game->TransitionTo(tTWGameEntityState_NextShot::GetInstance());
        return;
    }
    // Tested before the reasons to give up, so a shot that has arrived is still shown even if its
    // golfer has since been removed or the online game is over.
    if (round->TakeReceivedShot(golfer->GetRoundLink(), round->GetCurrentHole())) {
        game->TransitionTo(tTWGameEntityState_WatchShotInstance::GetInstance());
        return;
    }
    tTWShotListComponent* shots = game->GetShotList();
    // The condition covers both tests: policy 2 or a missing shot list gives 0. Under policy 2,
    // three received shots still count as 0 and do not end the wait; under another policy they
    // count as 3 and do.
    const int32_t received =
        round->GetTurnPolicy() == 2 || !shots ? 0 : shots->CountReceivedShots(round->GetCurrentHole());
    if (game->IsRemovedGolfer(golfer) || game->IsOnlineGameOver() || received > 0) {
        // The golfer leaves his waiting-for-a-shot state first, since the next decision may go to
        // someone else and would leave him in it.
        golfer->SetState(tTWGolferEntityState_Waiting::GetInstance());
        game->TransitionTo(tTWGameEntityState_NextShot::GetInstance());
    }
}
bool tTWGameEntityState_WaitForShot::HandleMessage(tTWGameEntity*, tCGHash, void*)
{
    return false;
}

// ---- GotoNextHole ----

void tTWGameEntityState_GotoNextHole::Enter(tTWGameEntity* game)
{
    // The hole is finished before the scoreboard opens, because that state reads the hole index,
    // the holes left and whether the round is over.
    if (tTWRoundComponent* round = game->GetRound())
        round->FinishHole();
    game->TransitionTo(tTWGameEntityState_ShowScoreboard::GetInstance());
}
void tTWGameEntityState_GotoNextHole::Exit(tTWGameEntity*) {}
void tTWGameEntityState_GotoNextHole::Update(tTWGameEntity*, float) {}
bool tTWGameEntityState_GotoNextHole::HandleMessage(tTWGameEntity*, tCGHash, void*)
{
    return false;
}

// ---- ShowScoreboard ----

namespace {
// What one visit to the scoreboard remembers between frames. PlayAdvert reads the advert name
// after the scoreboard has closed, so it is cleared on the next Enter and not in Exit.
struct tGameStatesScoreboard {
    const char* advert = nullptr;
    // Time shown so far, counted only when there is no advert; below 1000 the scoreboard may not
    // continue by itself.
    float timerMs = 0.0f;
    // Frames in a row in which the scorecard was not the current screen; one frame with it open
    // sets this back to 0.
    int32_t closedFrames = 0;
};
tGameStatesScoreboard g_gameStatesScoreboard;
}  // namespace

void tTWGameEntityState_ShowScoreboard::Enter(tTWGameEntity* game)
{
    ScreenController_ClosePause();
    game->OpenScorecard();
    tGameStatesScoreboard& board = g_gameStatesScoreboard;
    board = tGameStatesScoreboard{};
    // Starts far beyond the 1000 ms limit, so on ordinary holes the wait is already over at the
    // first update.
    board.timerMs = 100000.0f;
    // The turn of an 18-hole round: the advert, or a second's pause.
    if (tTWRoundComponent* round = game->GetRound(); round && round->GetHoleIndex() == 9 && round->GetHolesLeft() == 9) {
        // With index 9 and 9 holes left the two add up to 18. If no movie name comes back, the
        // timer set to 0 below gives the one-second pause instead.
        board.advert = tTWAdvertEntity::GetVideoFileName("Video1");
        board.timerMs = 0.0f;
    }
    // Paired with the call in Exit, so the sync covers exactly the time this state is active.
    tTWGameEntity::BeginScoreboardSync();
}
void tTWGameEntityState_ShowScoreboard::Exit(tTWGameEntity*)
{
    tTWGameEntity::EndScoreboardSync();
}
void tTWGameEntityState_ShowScoreboard::Update(tTWGameEntity* game, float dt)
{
    tGameStatesScoreboard& board = g_gameStatesScoreboard;
    bool mayContinue = true;
    if (!board.advert) {
        // Frames of a 60th of a second add about 16.7 ms each, so a timer started at 0 needs about
        // sixty of them to reach 1000.
        board.timerMs += GameStatesFrameMs(dt);
        if (board.timerMs < 1000.0f) {
            tTWAdvertEntity::ReportEvent("Video1", nullptr, 100.0f);
            mayContinue = false;
        }
    }
    tMLScreen* screen = tMLScreen::Find(kGameStatesScorecard, false);
    if (!screen)
        return;
    // Compared before the reference is given back; the screen pointer is not used after the
    // release.
    const bool open = MenuLib_GetCurrentScreen() == screen;
    screen->Release();
    // Leaving here skips the count, so closedFrames keeps its value while the turn timer stands
    // expired.
    if (tTWGameEntity::IsTurnTimerExpired(game))
        return;
    board.closedFrames = open ? 0 : board.closedFrames + 1;
    // The eleventh closed frame in a row continues, so a short gap between menu screens does not.
    // Going through HandleMessage gives the closed scorecard and the button the same choice of
    // next state.
    if (board.closedFrames > 10 && mayContinue)
        HandleMessage(game, kGameStatesButtonThrough, nullptr);
}
bool tTWGameEntityState_ShowScoreboard::HandleMessage(tTWGameEntity* game, tCGHash id, void*)
{
    if (id != kGameStatesButtonThrough)
        return false;
    // The end of the round is tested first, so a finished round never goes on to an advert or
    // another hole. A missing round counts as finished.
    tTWRoundComponent* round = game->GetRound();
    if (!round || round->IsRoundOver()) {
        game->TransitionTo(tTWGameEntityState_ExitGame::GetInstance());
    } else if (g_gameStatesScoreboard.advert) {
        GameStatesStopCommentary(true);
        game->TransitionTo(tTWGameEntityState_PlayAdvert::GetInstance());
    } else {
        game->TransitionTo(tTWGameEntityState_StartHole::GetInstance());
    }
    return true;
}

// ---- PlayAdvert: the advert's movie over the whole screen ----

namespace {
// The stream and bitmap of the running advert. PlayAdvert creates both in Enter and gives both
// back in Exit; null means there is nothing to release.
struct tGameStatesAdvert {
    tPCFMVStream* stream = nullptr;
    tPXBitmap* bitmap = nullptr;
};
tGameStatesAdvert g_gameStatesAdvert;
}  // namespace

void tTWGameEntityState_PlayAdvert::Enter(tTWGameEntity* game)
{
    tGameStatesAdvert& play = g_gameStatesAdvert;
    TWWorldEntity_RequestFade(game, false);
    const char* movie = g_gameStatesScoreboard.advert;
    // Opened to play once, since Update relies on the stream reporting its end.
    play.stream = movie ? PXFMV_CreateStream(movie, tPCFMVStream::kPlayOnce, 1, 0) : nullptr;
    // The state and size are tested before the bitmap is made, because it takes its dimensions
    // from the stream. A failed or empty movie leaves the bitmap null.
    if (play.stream && play.stream->GetState() != tPCFMVStream::kStateFailed && play.stream->GetWidth() > 0 &&
        play.stream->GetHeight() > 0)
        play.bitmap = MSBitmap_Create("//Advert/FMV", play.stream->GetWidth(), play.stream->GetHeight(),
                                      PXBITMAP_MOVIE, 2, nullptr, 0, 0);
    game->SetAdvertPlaying(true);
    // Without a picture the next hole starts directly. A stream that did open is still released by
    // Exit, and the return leaves the sound channels alone.
    if (!play.bitmap) {
        tTWGameEntity::SetState(game, tTWGameEntityState_StartHole::GetInstance());
        return;
    }
    // The movie has the speakers: ambience and effects go quiet.
    PXSnd_GetInstance()->SetChannelVolume(1, 0.0f);
    PXSnd_GetInstance()->SetChannelVolume(0, 0.0f);
}
void tTWGameEntityState_PlayAdvert::Exit(tTWGameEntity* game)
{
    tGameStatesAdvert& play = g_gameStatesAdvert;
    // Takes back all that Enter did, including the case where only the stream was made, so each
    // pointer is tested by itself.
    game->SetAdvertPlaying(false);
    if (play.bitmap)
        play.bitmap->ReleaseDeferred();
    if (play.stream)
        PXFMV_ReleaseStream(play.stream);
    // Cleared after the release, so neither a later Update nor the next visit can reach the old
    // stream or bitmap.
    play = tGameStatesAdvert{};
    // Both channels were set to 0 for the movie; their levels come back from the player's
    // settings, so Enter need not remember them.
    tTWSettingsEntity::RestoreChannelVolumes();
}
void tTWGameEntityState_PlayAdvert::Update(tTWGameEntity* game, float)
{
    tGameStatesAdvert& play = g_gameStatesAdvert;
    if (!play.stream || !play.bitmap)
        return;
    // From the movie's end on nothing more is drawn here. The fade is requested while its amount
    // is 0, left to run in between, and at 1 the next hole starts behind it.
    if (play.stream->IsFinished()) {
        // The wipe covers the movie's end, then the next hole starts.
        if (TWWorldEntity_GetFadeAmount() <= 0.0f)
            TWWorldEntity_RequestFade(game, false);
        if (TWWorldEntity_GetFadeAmount() >= 1.0f)
            tTWGameEntity::SetState(game, tTWGameEntityState_StartHole::GetInstance());
        return;
    }
    // No frame means there is no new picture yet; the bitmap then keeps its last contents and is
    // drawn again below.
    if (const void* frame = play.stream->GetFrame()) {
        // The screen stays covered until a first frame exists, then the cover is lifted, so the
        // empty bitmap is not seen.
        if (TWWorldEntity_GetFadeAmount() >= 1.0f)
            TWWorldEntity_ResetFadeRequest(game);
        play.stream->CopyFrame(frame, play.bitmap);
    }
    // Drawn into a 640 by 480 rectangle whatever the movie's own size.
    PX2D_DrawBitmapRect(play.bitmap, 0.0f, 0.0f, 640.0f, 480.0f, 1, 0xFFFFFFFFu);
    tTWAdvertEntity::ReportEvent("Video1", nullptr, 100.0f);
    tTWAdvertEntity::Render();
}
bool tTWGameEntityState_PlayAdvert::HandleMessage(tTWGameEntity*, tCGHash, void*)
{
    return false;
}

// ---- Restart and Restart2 ----

void tTWGameEntityState_Restart::Enter(tTWGameEntity*)
{
    GameStatesStopCommentary();
    if (tCGEntity* shaper = CGEntity_Find(tCGHash("SHOT_SHAPER_ENTITY")))
        shaper->SendEvent(tCGHash("MSG_SHAPER_DEACTIVATE"), nullptr);
    SwingEntity_SetTraceLines(2, -1);
    tTWGolferAIComponent::SetEnabled(false);
}
void tTWGameEntityState_Restart::Exit(tTWGameEntity*) {}
void tTWGameEntityState_Restart::Update(tTWGameEntity* game, float)
{
    // Never under a running plan.
    if (!tTWGolferAIComponent::IsFlushed())
        return;
    // The order matters: the shots are cleared while the computer golfers are still disabled and
    // flushed, and only then may they plan again. Enabled earlier, a new plan could meet the old
    // shots.
    if (tTWShotListComponent* shots = game->GetShotList())
        shots->Clear();
    tTWGolferAIComponent::SetEnabled(true);
    tTWGameEntity::SetState(game, tTWGameEntityState_Restart2::GetInstance());
}
bool tTWGameEntityState_Restart::HandleMessage(tTWGameEntity*, tCGHash, void*)
{
    return false;
}

// Everything happens on entry, chosen by the game mode: 1 restarts the challenge, 2 the
// tournament, 3 and 5 need no step in this switch, and other modes restart the round at its first
// state.
void tTWGameEntityState_Restart2::Enter(tTWGameEntity* game)
{
    // The interrupted shot's flags go first, so the restarted game does not take them over.
    if (tTWGolferEntity* golfer = tTWGameEntity::GetCurrentGolfer(game))
        golfer->GetShotComponent()->GetShotInstance().ClearFlags();
    switch (game->GetMode()) {
    case 1:
        if (tTWChallengeComponent* challenges = tTWSettingsEntity::GetChallengeComponent()) {
            // The challenge starts again under its own number and type. Without a current one that
            // step is skipped, but ChallengeStart is still entered.
            const tTWChallengeComponent::tChallenge* c = challenges->GetCurrentChallenge();
            if (c)
                challenges->StartChallenge(challenges->GetCurrentNumber(), c->GetType(), -1, true);
        }
        tTWGameEntity::SetState(game, tTWGameEntityState_ChallengeStart::GetInstance());
        break;
    case 2:
        if (tTWTournamentComponent* tournaments = tTWSettingsEntity::GetTournamentComponent())
            tournaments->StartTournament(tTWSettingsEntity::GetEventId(), -1);
        break;
    case 3:
    case 5:
        break;
    default:
        if (tTWRoundComponent* round = game->GetRound())
            round->Restart();
        game->TransitionTo(tTWGameEntityState_StartHole::GetInstance());
        break;
    }
}
void tTWGameEntityState_Restart2::Exit(tTWGameEntity*) {}
void tTWGameEntityState_Restart2::Update(tTWGameEntity*, float) {}
bool tTWGameEntityState_Restart2::HandleMessage(tTWGameEntity*, tCGHash, void*)
{
    return false;
}

// ---- The exit states ----

#define TW_GAME_EXIT_STATE(Name)                                                       \
    void tTWGameEntityState_##Name::Enter(tTWGameEntity* game) { GameStatesRequestExit(game); } \
    void tTWGameEntityState_##Name::Exit(tTWGameEntity*) {}                            \
    void tTWGameEntityState_##Name::Update(tTWGameEntity*, float) {}                   \
    bool tTWGameEntityState_##Name::HandleMessage(tTWGameEntity*, tCGHash, void*) { return false; }

// All the work is in Enter, which requests the exit; the state then stays and answers no messages.
TW_GAME_EXIT_STATE(ExitGame)

// ---- Session states ----

namespace {
// The session dialog tells the players; its answer comes back as
// "MSG_CLOSE_SESSION_DIALOG".
void GameStatesQueueDialog(tTWDialogState* state)
{
    if (tTWDialogEntity* dialogs = tTWDialogEntity::Find())
        dialogs->QueueDialog(state);
}
}  // namespace

// The wipe is lifted first, since the game may have been behind it when the session ended and the
// dialog has to be seen. The other session states begin the same way.
void tTWGameEntityState_Kicked::Enter(tTWGameEntity*)
{
    TWWorldEntity_ResetFadeRequest(nullptr);
    GameStatesQueueDialog(tTWDialogEntityState_Kicked::GetInstance());
}
void tTWGameEntityState_Kicked::Exit(tTWGameEntity*) {}
void tTWGameEntityState_Kicked::Update(tTWGameEntity*, float) {}
bool tTWGameEntityState_Kicked::HandleMessage(tTWGameEntity* game, tCGHash id, void*)
{
    return GameStatesExitOnDialogClose(game, id, false);
}

// Also reached from StartHole when there are no golfers to play. The idle camera replaces
// whichever shot or fly-by camera was current.
void tTWGameEntityState_LostConnection::Enter(tTWGameEntity*)
{
    TWWorldEntity_ResetFadeRequest(nullptr);
    TWCamera_SetCurrentByName("IdleCamera");
}
void tTWGameEntityState_LostConnection::Exit(tTWGameEntity*) {}
void tTWGameEntityState_LostConnection::Update(tTWGameEntity*, float) {}
bool tTWGameEntityState_LostConnection::HandleMessage(tTWGameEntity* game, tCGHash id, void*)
{
    return GameStatesExitOnDialogClose(game, id, true);
}

void tTWGameEntityState_ExitOnlineGame::Enter(tTWGameEntity*)
{
    TWWorldEntity_ResetFadeRequest(nullptr);
    GameStatesQueueDialog(tTWDialogEntityState_HostLeftGame::GetInstance());
}
void tTWGameEntityState_ExitOnlineGame::Exit(tTWGameEntity*) {}
void tTWGameEntityState_ExitOnlineGame::Update(tTWGameEntity*, float) {}
bool tTWGameEntityState_ExitOnlineGame::HandleMessage(tTWGameEntity* game, tCGHash id, void*)
{
    return GameStatesExitOnDialogClose(game, id, true);
}

void tTWGameEntityState_RemoveGolfers::Enter(tTWGameEntity*)
{
    TWWorldEntity_ResetFadeRequest(nullptr);
    GameStatesQueueDialog(tTWDialogEntityState_PlayerLeftGame::GetInstance());
}
void tTWGameEntityState_RemoveGolfers::Exit(tTWGameEntity*) {}
void tTWGameEntityState_RemoveGolfers::Update(tTWGameEntity*, float) {}
// The golfers are taken out only once the players have closed the dialog, so until then the round,
// the shot list and the golfer list still hold them.
bool tTWGameEntityState_RemoveGolfers::HandleMessage(tTWGameEntity* game, tCGHash id, void*)
{
    if (id != kGameStatesCloseSessionDialog)
        return false;
    game->SetNoticesHeld(false);
    tTWGolferListComponent* list = game->GetGolferList();
    tTWRoundComponent* round = game->GetRound();
    tTWShotListComponent* shots = game->GetShotList();
    int32_t handled = 0;
    for (int32_t i = 0; i < game->GetRemovalCount(); ++i) {
        bool host = false;
        tTWGolferEntity* golfer = game->FindGolferByGamer(game->GetRemoval(i), &host);
        if (!golfer) {
            // A gamer with no golfer any more needs no work, so the entry counts as handled.
            ++handled;
            continue;
        }
        // A golfer who finished the round stays listed.
        if (round && round->HasFinishedRound(golfer->GetRoundLink()))
            continue;
        // The shots, the round and the golfer list are each cleared of him if present. The list
        // comes last, because the steps before it still ask the golfer for his index and round
        // link.
        if (shots)
            shots->RemoveShotsOf(golfer->GetGolferIndex());
        if (round)
            round->RemoveGolfer(golfer->GetRoundLink());
        if (list)
            list->RemoveGolfer(golfer);
        ++handled;
    }
    game->DropRemovals(handled);
    // Back to the turn decision, which now chooses among the golfers who remain.
    game->TransitionTo(tTWGameEntityState_NextShot::GetInstance());
    return true;
}
