// The tournament's game states. The human player plays every hole of each
// day alone; after each of his holes the tournament component scores the
// generated field, and the leaderboard shows between holes. A day's last
// hole applies the cut (or the play-off); the overall results end the game.

#include "Game/Flow/TWGameFlow.h"

#include "Game/Components/TWGolferCardComponent.h"
#include "Game/Components/TWRoundComponent.h"
#include "Game/Components/TWTournamentComponent.h"
#include "Game/Entities/TWSettingsEntity.h"
#include "Game/Golfer/TWBallEntity.h"
#include "Game/Golfer/TWGolfer.h"
#include "Game/Golfer/TWGolferStates.h"
#include "Game/Golfer/TWShotComponent.h"
#include "Game/SaveGame/SavedGame.h"
#include "Game/Sound/TWCommentator.h"

#include "MenuLib/MLMenu.h"
#include "MenuLib/MLScreen.h"

// Each state is one function-local static, built on first use and shared from then on. What these
// states must remember between frames sits in this file's globals and has to be reset on entry.
#define TW_TOURNAMENT_STATE_INSTANCE(Name)                               \
    tTWGameEntityState_##Name* tTWGameEntityState_##Name::GetInstance()  \
    {                                                                    \
        static tTWGameEntityState_##Name s;                              \
        return &s;                                                       \
    }

TW_TOURNAMENT_STATE_INSTANCE(TournamentStartHole)
TW_TOURNAMENT_STATE_INSTANCE(TournamentNextShot)
TW_TOURNAMENT_STATE_INSTANCE(TournamentTakeLocalShot)
TW_TOURNAMENT_STATE_INSTANCE(TournamentGotoNextHole)
TW_TOURNAMENT_STATE_INSTANCE(TournamentShowResults)
TW_TOURNAMENT_STATE_INSTANCE(TournamentShowOverallResults)
TW_TOURNAMENT_STATE_INSTANCE(TournamentAwaitLeaderboardAndExit)
TW_TOURNAMENT_STATE_INSTANCE(TournamentExitGame)

namespace {

const tCGHash kTournamentShotFinished("MSG_SHOT_FINISHED");
// The results states also pass this to their own HandleMessage once their screen has closed.
const tCGHash kTournamentButtonThrough("MSG_BUTTON_THROUGH");

// The states below use the result without a null check, so the tournament component must exist as
// long as they run.
tTWTournamentComponent* TournamentStatesTournaments()
{
    return tTWSettingsEntity::GetTournamentComponent();
}

// The frames a results screen has been closed; -1 before it exists.
struct tTournamentResultsScreen {
    // Only the pointer is kept, and the screen is looked up by it on each check, so the string
    // must outlive the state. Both callers pass literals.
    const char* path = nullptr;
    int32_t closedFrames = 0;
    bool queued = false;
};
tTournamentResultsScreen g_tournamentResults;

void TournamentStatesOpenResults(const char* path)
{
    // Each screen needs a fresh count. The last one ended above ten and would end the new state at
    // once.
    g_tournamentResults = tTournamentResultsScreen{path, 0, false};
    if (tMLScreen* screen = tMLScreen::Find(path, false)) {
        MenuLib_QueueGoTo(screen, 0, 0);
        // Each Find that succeeds is paired with a Release, here and in the check below.
        screen->Release();
        g_tournamentResults.queued = true;
    }
}

// True when the screen has been closed for more than ten frames. A missing
// screen leaves the count where it is: the state waits for it.
bool TournamentStatesResultsClosed()
{
    tMLScreen* screen = tMLScreen::Find(g_tournamentResults.path, false);
    if (!screen)
        return false;
    const bool open = MenuLib_GetCurrentScreen() == screen;
    screen->Release();
    // One open frame starts the count again, and the eleventh closed frame in a row gives true. A
    // queued screen counts as closed until it becomes the current one, so the margin also gives it
    // up to ten frames to open.
    g_tournamentResults.closedFrames = open ? 0 : g_tournamentResults.closedFrames + 1;
    return g_tournamentResults.closedFrames > 10;
}

tTWGolferEntity* TournamentStatesGolferOfRound(tTWRoundGolfer* golfer)
{
    // The cast gives null for a null golfer as well as for one that is not a tTWGolferRoundLink.
    auto* link = dynamic_cast<tTWGolferRoundLink*>(golfer);
    return link ? link->GetGolferEntity() : nullptr;
}

void TournamentStatesSetTournamentPars()
{
    // A hole the course does not have keeps the component's own par.
    int32_t pars[tTWTournamentComponent::kHoles];
    for (int32_t h = 1; h <= tTWTournamentComponent::kHoles; ++h) {
        // Holes count from 1 and the arrays from 0, so hole 1 fills pars[0]. The table is
        // completed before SetPars is called, because the old pars serve as the fallback while it
        // is being filled.
        const int32_t par = tTWGolferCardComponent::GetHolePar(h);
        pars[h - 1] = par > 0 ? par : TournamentStatesTournaments()->GetPars()[h - 1];
    }
    TournamentStatesTournaments()->SetPars(pars);
}

}  // namespace

// ---- TournamentStartHole ----

void tTWGameEntityState_TournamentStartHole::Enter(tTWGameEntity* game)
{
    TWWorldEntity_RequestFade(game, false);
    tTWRoundComponent* round = game->GetRound();
    TournamentStatesSetTournamentPars();
    // The flag is read before round->StartHole() runs, so it tells how the previous hole left the
    // round. Without a round it is false.
    TournamentStatesTournaments()->StartHole(round && round->IsRoundOver());
    if (round)
        round->StartHole();
}
void tTWGameEntityState_TournamentStartHole::Exit(tTWGameEntity*) {}
void tTWGameEntityState_TournamentStartHole::Update(tTWGameEntity* game, float)
{
    // The follow-up state is set before FlyBy is entered, which puts the fly-by between the start
    // of the hole and the first shot.
    game->SetStateAfterFlyBy(tTWGameEntityState_TournamentNextShot::GetInstance());
    game->TransitionTo(tTWGameEntityState_FlyBy::GetInstance());
}
bool tTWGameEntityState_TournamentStartHole::HandleMessage(tTWGameEntity*, tCGHash, void*)
{
    return false;
}

// ---- TournamentNextShot ----

void tTWGameEntityState_TournamentNextShot::Enter(tTWGameEntity* game)
{
    TWWorldEntity_RequestFade(game, false);
}
void tTWGameEntityState_TournamentNextShot::Exit(tTWGameEntity*) {}
void tTWGameEntityState_TournamentNextShot::Update(tTWGameEntity* game, float)
{
    tTWRoundComponent* round = game->GetRound();
    if (!round)
        return;
    // 0 plays a shot and 1 ends the hole. With another value the state stays and asks again on the
    // next frame.
    const int32_t decision = tTWTournamentComponent::DecideNextShot(round->DecideNextTurn());
    if (decision == 0) {
        // This is null when the round's golfer has no entity behind it. The state then stays here
        // and tries again on the next frame.
        game->m_currentGolfer = TournamentStatesGolferOfRound(round->GetCurrentGolfer());
        if (tTWGameEntity::GetCurrentGolfer(game))
            tTWGameEntity::SetState(game, tTWGameEntityState_TournamentTakeLocalShot::GetInstance());
    } else if (decision == 1) {
        if (tTWCommentatorComponent* c = tTWCommentatorComponent::Get())
            c->FlushHoleComments(game);
        tTWGameEntity::SetState(game, tTWGameEntityState_TournamentGotoNextHole::GetInstance());
    }
}
bool tTWGameEntityState_TournamentNextShot::HandleMessage(tTWGameEntity*, tCGHash, void*)
{
    return false;
}

// ---- TournamentTakeLocalShot ----

void tTWGameEntityState_TournamentTakeLocalShot::Enter(tTWGameEntity* game)
{
    tTWGolferEntity* golfer = tTWGameEntity::GetCurrentGolfer(game);
    if (!golfer)
        return;
    // The golfer is positioned before its own state machine takes over the shot. This state then
    // only waits for the message that the shot has finished.
    golfer->PositionForNewShot();
    golfer->SetState(tTWGolferEntityState_StartShot::GetInstance());
}
void tTWGameEntityState_TournamentTakeLocalShot::Exit(tTWGameEntity*) {}
void tTWGameEntityState_TournamentTakeLocalShot::Update(tTWGameEntity*, float) {}
bool tTWGameEntityState_TournamentTakeLocalShot::HandleMessage(tTWGameEntity* game, tCGHash id, void*)
{
    if (id != kTournamentShotFinished)
        return false;
    if (tTWGolferEntity* golfer = tTWGameEntity::GetCurrentGolfer(game)) {
        if (tTWBallEntity* ball = golfer->GetBallEntity())
            ball->PlaceForShot(golfer->GetShotComponent()->GetShotInstance());
        tTWRoundGolfer* link = golfer->GetRoundLink();
        // The stroke is recorded before the card is read, so the count handed to the tournament is
        // taken after this shot.
        if (tTWRoundComponent* round = game->GetRound())
            round->RecordStroke(link);
        const tTWGolferCardComponent* card = link ? link->GetCard() : nullptr;
        if (card)
            TournamentStatesTournaments()->OnShotFinished(card->GetCurrentHole(), link->IsBallInHole(),
                                          card->GetStrokesOnHole(card->GetCurrentHole()));
    }
    // Reached even without a golfer, so the game goes on to the next decision instead of waiting
    // for another message.
    tTWGameEntity::SetState(game, tTWGameEntityState_TournamentNextShot::GetInstance());
    return true;
}

// ---- TournamentGotoNextHole ----

void tTWGameEntityState_TournamentGotoNextHole::Enter(tTWGameEntity* game)
{
    // This state does its work on entry and moves straight on. The round closes the hole first,
    // then the tournament handles it, and only then is the leaderboard state requested.
    if (tTWRoundComponent* round = game->GetRound())
        round->FinishHole();
    TournamentStatesTournaments()->OnHoleFinished();
    game->TransitionTo(tTWGameEntityState_TournamentShowResults::GetInstance());
}
void tTWGameEntityState_TournamentGotoNextHole::Exit(tTWGameEntity*) {}
void tTWGameEntityState_TournamentGotoNextHole::Update(tTWGameEntity*, float) {}
bool tTWGameEntityState_TournamentGotoNextHole::HandleMessage(tTWGameEntity*, tCGHash, void*)
{
    return false;
}

// ---- TournamentShowResults: the leaderboard between holes ----

void tTWGameEntityState_TournamentShowResults::Enter(tTWGameEntity* game)
{
    game->SendEvent(tCGHash("MSG_RESET_TRANING"), nullptr);
    tTWTournamentComponent::tTournament* t = TournamentStatesTournaments()->GetCurrentTournament();
    tTWRoundComponent* round = game->GetRound();
    // The day is closed in two cases: the tournament is over and marked finished, or it is not
    // over but the round is. After a hole in mid-round neither holds and only the leaderboard
    // opens. The call comes before the screen is opened, so the day's outcome is already applied
    // when the leaderboard is requested.
    if (t && ((t->IsOver() && t->finished) || (!t->IsOver() && round && round->IsRoundOver())))
        TournamentStatesTournaments()->OnDayFinished();
    TournamentStatesOpenResults("//menulib/main/hud_leaderboards");
}
void tTWGameEntityState_TournamentShowResults::Exit(tTWGameEntity*) {}
void tTWGameEntityState_TournamentShowResults::Update(tTWGameEntity* game, float)
{
    // A pending unlock waits until the fade has fully cleared.
    if (TWWorldEntity_GetFadeAmount() <= 0.0f)
        TournamentStatesTournaments()->ShowPendingUnlock();
    // A closed screen takes the same way out as the button message, so the choice of the next
    // state is made in one place.
    if (TournamentStatesResultsClosed())
        HandleMessage(game, kTournamentButtonThrough, nullptr);
}
bool tTWGameEntityState_TournamentShowResults::HandleMessage(tTWGameEntity* game, tCGHash id, void*)
{
    if (id != kTournamentButtonThrough)
        return false;
    // Fetched again here, after Enter may have closed the day. A missing, finished or lost
    // tournament leads to the overall results, and otherwise the next hole starts.
    const tTWTournamentComponent::tTournament* t = TournamentStatesTournaments()->GetCurrentTournament();
    if (!t || t->finished || t->knockedOut)
        tTWGameEntity::SetState(game, tTWGameEntityState_TournamentShowOverallResults::GetInstance());
    else
        game->TransitionTo(tTWGameEntityState_TournamentStartHole::GetInstance());
    return true;
}

// ---- TournamentShowOverallResults ----

void tTWGameEntityState_TournamentShowOverallResults::Enter(tTWGameEntity*)
{
    TournamentStatesOpenResults("//menulib/main/hud_tournament_end");
}
void tTWGameEntityState_TournamentShowOverallResults::Exit(tTWGameEntity*) {}
void tTWGameEntityState_TournamentShowOverallResults::Update(tTWGameEntity* game, float)
{
    if (TWWorldEntity_GetFadeAmount() <= 0.0f)
        TournamentStatesTournaments()->ShowPendingUnlock();
    if (TournamentStatesResultsClosed())
        HandleMessage(game, kTournamentButtonThrough, nullptr);
}
bool tTWGameEntityState_TournamentShowOverallResults::HandleMessage(tTWGameEntity* game, tCGHash id, void*)
{
    if (id != kTournamentButtonThrough)
        return false;
    // From here the game does not return to play: the next state only waits for the leaderboard
    // post and then asks to quit.
    tTWGameEntity::SetState(game, tTWGameEntityState_TournamentAwaitLeaderboardAndExit::GetInstance());
    return true;
}

// ---- TournamentAwaitLeaderboardAndExit ----

namespace {
bool g_tournamentQuitSent = false;
}

void tTWGameEntityState_TournamentAwaitLeaderboardAndExit::Enter(tTWGameEntity*)
{
    // Cleared on each entry, or a second tournament in the same run would never send its quit
    // message.
    g_tournamentQuitSent = false;
}
void tTWGameEntityState_TournamentAwaitLeaderboardAndExit::Exit(tTWGameEntity*) {}
void tTWGameEntityState_TournamentAwaitLeaderboardAndExit::Update(tTWGameEntity* game, float)
{
    // Update keeps running after the message is sent, until the state changes, so the flag limits
    // it to one quit message per entry.
    if (TournamentStatesTournaments()->IsLeaderboardPostDone() && !g_tournamentQuitSent) {
        game->SendEvent(tCGHash("MSG_QUIT_GAME"), nullptr);
        g_tournamentQuitSent = true;
    }
}
bool tTWGameEntityState_TournamentAwaitLeaderboardAndExit::HandleMessage(tTWGameEntity*, tCGHash, void*)
{
    return false;
}

// ---- TournamentExitGame ----

void tTWGameEntityState_TournamentExitGame::Enter(tTWGameEntity* game)
{
    // The save is requested while the tournament is still the current one, and the tournament is
    // cleared as the last step. Without a save system the exit goes on unsaved.
    if (tVelstraSaveSystem* saves = tVelstraSaveSystem::Get())
        saves->RequestSave(1);
    game->SetExitRequested(true);
    TWCamera_SetCurrentByName("IdleCamera");
    TournamentStatesTournaments()->ClearCurrentTournament();
}
void tTWGameEntityState_TournamentExitGame::Exit(tTWGameEntity*) {}
void tTWGameEntityState_TournamentExitGame::Update(tTWGameEntity*, float) {}
bool tTWGameEntityState_TournamentExitGame::HandleMessage(tTWGameEntity*, tCGHash, void*)
{
    return false;
}
