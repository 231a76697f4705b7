// Practice and training. Practice plays any hole of the round's list: the
// player moves the ball where he likes, accepts a point in play on the
// hole's own ground, and shoots; holing out goes to the next hole, and the
// holes can be browsed either way. Training repeats attempts of a lesson:
// Train, Finishing, Train, until the pause menu leaves.

#include "Game/Flow/TWGameFlow.h"

#include "Core/Surface.h"
#include "Game/Components/TWGolferCardComponent.h"
#include "Game/Components/TWRoundComponent.h"
#include "Game/Components/TWShotInstance.h"
#include "Game/Entities/TWSettingsEntity.h"
#include "Core/CoreStep.h"
#include "Game/FrontEnd/TWFrontEnd.h"
#include "Game/FrontEnd/TWMultiplayerScreens.h"
#include "Game/FrontEnd/TWScreenPause.h"
#include "Game/Golfer/TWBallEntity.h"
#include "Game/Golfer/TWGolfer.h"
#include "Game/Golfer/TWGolferCourse.h"
#include "Game/Golfer/TWGolferStates.h"
#include "Game/Golfer/TWShotComponent.h"
#include "Game/Golfer/TWShotTarget.h"
#include "Game/Golfer/TWSwingEntity.h"
#include "Game/HUD/TWHUD.h"
#include "Game/HUD/TWHUDMessages.h"
#include "Game/Input/TWInput.h"
#include "Game/Sound/TWCommentator.h"
#include "Game/Sound/TWSoundManager.h"
#include "Shared/Components/SHParticleComponent.h"
#include "Shared/Entities/SHCourseEntity.h"

#include "MenuLib/MLMenu.h"
#include "MenuLib/MLScreen.h"
#include "PXSnd.h"

#define TW_PRACTICE_STATE_INSTANCE(Name)                                 \
    tTWGameEntityState_##Name* tTWGameEntityState_##Name::GetInstance()  \
    {                                                                    \
        static tTWGameEntityState_##Name s;                              \
        return &s;                                                       \
    }

TW_PRACTICE_STATE_INSTANCE(StartPractice)
TW_PRACTICE_STATE_INSTANCE(SetPracticeShotLocation)
TW_PRACTICE_STATE_INSTANCE(TakePracticeShot)
TW_PRACTICE_STATE_INSTANCE(PrevHole)
TW_PRACTICE_STATE_INSTANCE(NextHole)
TW_PRACTICE_STATE_INSTANCE(StartTraning)
TW_PRACTICE_STATE_INSTANCE(WhachMovie)
TW_PRACTICE_STATE_INSTANCE(Train)
TW_PRACTICE_STATE_INSTANCE(Finishing)

namespace {

// Compared by hash with the incoming ids. The finished message ends a shot in both practice and
// training, while each has its own reset message.
const tCGHash kPracticeShotFinished("MSG_SHOT_FINISHED");
const tCGHash kPracticeReset("MSG_RESET_PRACTICE");
const tCGHash kPracticeResetTraining("MSG_RESET_TRANING");

// The practising golfer: the round's, else golfer 0 of the list.
tTWGolferEntity* PracticeStatesGolfer(tTWGameEntity* game)
{
    if (tTWGolferEntity* golfer = tTWGameEntity::GetCurrentGolfer(game))
        return golfer;
    tTWGolferListComponent* list = game->GetGolferList();
    // The choice is stored in the game, so later calls, and the fly-by's browsing, find the same
    // golfer. With an empty list it stores and returns null.
    game->m_currentGolfer = list && list->GetGolferCount() > 0 ? list->GetGolfer(0) : nullptr;
    return game->m_currentGolfer;
}

tTWSwingEntity* PracticeStatesSwing(tTWGolferEntity* golfer)
{
    return golfer ? dynamic_cast<tTWSwingEntity*>(golfer->GetSwingEntity()) : nullptr;
}

// Any amount above 0 counts, so requests are refused from the wipe's first step until it has gone
// completely.
bool PracticeStatesWipeShown()
{
    return TWWorldEntity_GetFadeAmount() > 0.0f;
}

void PracticeStatesClearButtonRequest(tTWGolferEntity* golfer);

}  // namespace

bool TWPractice_Browse(tTWGameEntity* game, tTWGolferEntity* golfer)
{
    // Nothing is read while the wipe shows, so one press cannot start a second change of hole
    // while the first is still under way.
    tTWSwingEntity* swing = PracticeStatesSwing(golfer);
    if (!swing || PracticeStatesWipeShown())
        return false;
    // The HUD's choice is handed to the swing entity first, so its two queries below answer for
    // the HUD's buttons as well as for the player's own input.
    swing->SetHoleRequest(TWHUD_GetRequests().holeChoice);
    // The previous hole is asked for first and wins if both requests are present.
    if (swing->IsPreviousRequested()) {
        game->TransitionTo(tTWGameEntityState_PrevHole::GetInstance());
        return true;
    }
    if (swing->IsNextRequested()) {
        game->TransitionTo(tTWGameEntityState_NextHole::GetInstance());
        return true;
    }
    return false;
}

namespace {

// The request lives in two places, the HUD's and the swing entity's copy. Both must be cleared, or
// the same press would be seen again on the next frame.
void PracticeStatesClearButtonRequest(tTWGolferEntity* golfer)
{
    TWHUD_GetRequests().holeChoice = 0;
    if (tTWSwingEntity* swing = PracticeStatesSwing(golfer))
        swing->SetHoleRequest(0);
}

// A point the player may shoot from: inside the boundary, not too steep, on
// the hole's own ground and in play.
void PracticeStatesMusic(int32_t track)
{
    if (auto* sound = dynamic_cast<tTWSoundManagerEntity*>(CGEntity_Find(tCGHash("SoundManager"))))
        sound->SetMusic(track);
}

// The training attempts of the current lesson.
int32_t g_trainingAttempts = 0;
// Set when the lesson choice is entered and cleared at the end of its first update, which keeps
// the pause menu shut for that one frame.
bool g_trainingEntered = false;

// The lesson screen closed by one step back, its forward history dropped.
void PracticeStatesCloseLessonScreen()
{
    tMLScreen* lesson = MenuLib_FindScreen("//menulib/Main/hud_tutorial");
    // Only steps back when the lesson screen is really open; otherwise the step would close some
    // other screen.
    if (lesson && ScreenController_IsScreenOpen(lesson))
        MLHistory_Back(false, 1, false);
}

// The pause menu, which holds the lesson list, when it is not open.
void PracticeStatesOpenPause()
{
    // Both the menu's own flag and its screen are tested, so calling this every frame does not
    // queue the screen again while it is open.
    if (tScreenPause::IsOpen())
        return;
    tMLScreen* pause = MenuLib_FindScreen("//MenuLib/Main/hud_pause");
    if (pause && !ScreenController_IsScreenOpen(pause))
        MenuLib_QueueGoTo(pause, 0, 0);
}

// hud_general's skip prompt hidden and no one waited for.
void PracticeStatesHideSkip()
{
    if (tTWHUDGeneralComponent* general = tTWHUDGeneralComponent::Find()) {
        general->SetSkipVisible(false);
        general->ClearWaitingFor(nullptr);
    }
}

}  // namespace

bool TWPractice_MayShootFrom(const pvector& point, int32_t hole)
{
    // Without a course no point is playable. Otherwise all four tests must pass, and the first to
    // fail ends the check.
    const tSHCourseEntity* course = tSHCourseEntity::Find();
    if (!course)
        return false;
    // Only receives the boundary check's output. It is not used, because the point is judged as it
    // stands and not corrected.
    pvector moved;
    return course->CheckBoundaries(point, &moved) && course->IsSlopePlayable(point) &&
           course->IsOnOwnGreen(point, hole, kSurfaceFairway) && course->GetPointZone(point, true) == 0;
}

void TWTraining_SetEntered()
{
    g_trainingEntered = true;
}

// Called when the lesson choice opens and when a movie ends, so the next Train counts from 1.
void TWTraining_ResetAttempts()
{
    g_trainingAttempts = 0;
}

int32_t TWTraining_GetAttempts()
{
    return g_trainingAttempts;
}

// ---- StartPractice: the hole's fly-by, then the ball is placed ----

void tTWGameEntityState_StartPractice::Enter(tTWGameEntity* game)
{
    TWWorldEntity_RequestFade(game, false);
    // The hole is started before the golfer is placed, as his position depends on the current
    // hole.
    if (tTWRoundComponent* round = game->GetRound())
        round->StartHole();
    tTWGolferEntity* golfer = PracticeStatesGolfer(game);
    if (!golfer)
        return;
    golfer->PositionForNewShot();
    // The menus follow the device this golfer plays with.
    if (tTWInput* input = golfer->GetInput())
        TWInput_SetMenuPad(int32_t(input->GetDevice()), 0);
    tScreenGameHost::SelectButtonPictures();
    PracticeStatesHideSkip();
}
void tTWGameEntityState_StartPractice::Exit(tTWGameEntity*) {}
void tTWGameEntityState_StartPractice::Update(tTWGameEntity* game, float)
{
    // Replaces the fly-by's follow-up state, so it ends in placing the ball and not in the round's
    // turn decision.
    game->SetStateAfterFlyBy(tTWGameEntityState_SetPracticeShotLocation::GetInstance());
    game->TransitionTo(tTWGameEntityState_FlyBy::GetInstance());
}
bool tTWGameEntityState_StartPractice::HandleMessage(tTWGameEntity*, tCGHash, void*)
{
    return false;
}

// ---- SetPracticeShotLocation: the player moves the ball ----

void tTWGameEntityState_SetPracticeShotLocation::Enter(tTWGameEntity* game)
{
    TWCamera_SetCurrentByName("PracticeCamera");
    // After a mulligan the ball stays where the shot left from.
    tTWGolferEntity* golfer = PracticeStatesGolfer(game);
    if (golfer && !ScreenPause_GetPracticeMulligan())
        golfer->PositionForNewShot();
    TWWorldEntity_ResetFadeRequest(game);
    TWHUDPractise_SetPlacement(true);
    TWHUDMessages_ClearCurrent();
    SHParticleComponent_ClearCourseEffects();
}
// The mulligan flag is used up here: it spares the ball one repositioning, and the next entry
// places the golfer afresh unless it is set again.
void tTWGameEntityState_SetPracticeShotLocation::Exit(tTWGameEntity*)
{
    TWHUDPractise_SetPlacement(false);
    ScreenPause_SetPracticeMulligan(false);
    TWHUDPractise_PerFrame();
}
// Moves the ball by the player's input, falls back to the old spot where the new one is not
// allowed, then brings the crowd and target along, and last looks at the accept and hole requests.
void tTWGameEntityState_SetPracticeShotLocation::Update(tTWGameEntity* game, float dt)
{
    tTWGolferEntity* golfer = PracticeStatesGolfer(game);
    tTWBallEntity* ball = golfer ? golfer->GetBallEntity() : nullptr;
    tTWSwingEntity* swing = PracticeStatesSwing(golfer);
    if (!ball || !swing)
        return;
    // Kept by value as the fallback: each refused move puts the ball back exactly here.
    const pvector old = ball->GetPosition();
    pvector next = swing->MovePoint(old, dt);
    // Never into a cup, never off the course.
    if (Surface_HasCupFlag(TWGolferCourse_SurfaceAt(next)) || TWGolferCourse_Zone(next) == 1)
        next = old;
    // Snapping writes into its argument, so a copy is tested and the moved point stays as it was.
    // A negative result means no ground was found there, and the move is dropped.
    pvector ground = next;
    if (TWGolferCourse_SnapToGround(&ground) < 0)
        next = old;
    ball->PlaceBall(next, Surface_HasFlags(TWGolferCourse_SurfaceAt(next), kSurfaceTee));
    // Clears what the ball still carries from its last shot, so it rests at the new spot.
    ball->GetBall().Reset();
    // Read back after placing, because the crowd, the target and the test for a playable point
    // must use the spot where the ball really is.
    next = ball->GetPosition();
    golfer->ArrangeCrowd(next);
    if (tTWShotTargetEntity* target = golfer->GetShotTargetEntity())
        target->SetTargetPosition(golfer->ComputeDefaultTarget(next));
    ball->SetVisible(true, false);
    TWHUDPractise_PerFrame();

    tTWInput* input = golfer->GetInput();
    // Either the accept button, bit 0x10, or the HUD's choice 3 accepts the spot; the same HUD
    // field also carries the hole requests.
    const bool accept = (input && (input->GetPressed() & 0x10)) || TWHUD_GetRequests().holeChoice == 3;
    const tTWGolferCardComponent* card = golfer->GetCardComponent();
    if (accept) {
        // A point out of play is ignored: the player keeps moving the ball.
        if (card && !PracticeStatesWipeShown() && TWPractice_MayShootFrom(next, card->GetCurrentHole()))
            game->TransitionTo(tTWGameEntityState_TakePracticeShot::GetInstance());
    } else {
        // Holes are browsed only in frames without an accept, so one frame cannot ask for both a
        // shot and another hole.
        TWPractice_Browse(game, golfer);
    }
    // Cleared whether or not the request was used, so an accept on an unplayable point does not
    // fire later when the ball reaches a playable one.
    PracticeStatesClearButtonRequest(golfer);
}
bool tTWGameEntityState_SetPracticeShotLocation::HandleMessage(tTWGameEntity*, tCGHash, void*)
{
    return false;
}

// ---- TakePracticeShot ----

void tTWGameEntityState_TakePracticeShot::Enter(tTWGameEntity* game)
{
    if (tTWGolferEntity* golfer = PracticeStatesGolfer(game))
        golfer->SetState(tTWGolferEntityState_StartShot::GetInstance());
    if (tTWCommentatorComponent* c = tTWCommentatorComponent::Get()) {
        // The queue is emptied first, so the two comments asked for next are not held up by old
        // ones or removed with them.
        c->ClearQueue(false);
        c->PlayCategory(33, true);
        c->PlayCategory(34, true);
    }
    SHParticleComponent_ClearCourseEffects();
}
void tTWGameEntityState_TakePracticeShot::Exit(tTWGameEntity*) {}
void tTWGameEntityState_TakePracticeShot::Update(tTWGameEntity*, float) {}
bool tTWGameEntityState_TakePracticeShot::HandleMessage(tTWGameEntity* game, tCGHash id, void*)
{
    tTWGolferEntity* golfer = PracticeStatesGolfer(game);
    // A reset abandons the shot without counting a stroke. The golfer gets the message too, and
    // false is returned although the state has changed.
    if (id == kPracticeReset) {
        if (golfer)
            golfer->SendEvent(kPracticeReset, nullptr);
        tTWGameEntity::SetState(game, tTWGameEntityState_SetPracticeShotLocation::GetInstance());
        return false;
    }
    if (id != kPracticeShotFinished)
        return false;
    tTWGolferCardComponent* card = golfer ? golfer->GetCardComponent() : nullptr;
    if (golfer && card) {
        const tTWShotInstance& shot = golfer->GetShotComponent()->GetShotInstance();
        if (tTWBallEntity* ball = golfer->GetBallEntity()) {
            // The ball is placed from the shot's result before it is asked whether it lies in the
            // hole.
            ball->PlaceForShot(shot);
            if (ball->GetBall().IsInHole())
                card->SetHoleFinished(true);
        }
        // A shot without a penalty adds one stroke and one with a penalty adds two, so a third
        // shot into trouble takes the card from 2 to 4.
        card->AddStroke();
        if (shot.HasPenalty())
            card->AddStroke();
    }
    // A finished hole leads on to the next one; otherwise, or without a card, the player places
    // the ball again on the same hole.
    if (card && card->IsHoleFinished())
        tTWGameEntity::SetState(game, tTWGameEntityState_NextHole::GetInstance());
    else
        tTWGameEntity::SetState(game, tTWGameEntityState_SetPracticeShotLocation::GetInstance());
    return true;
}

// ---- PrevHole and NextHole: browsing the round's list ----

void tTWGameEntityState_PrevHole::Enter(tTWGameEntity* game)
{
    tTWGolferEntity* golfer = PracticeStatesGolfer(game);
    tTWGolferCardComponent* card = golfer ? golfer->GetCardComponent() : nullptr;
    tTWBallEntity* ball = golfer ? golfer->GetBallEntity() : nullptr;
    tTWRoundComponent* round = game->GetRound();
    // All three are needed to tell where the ball lies and to change the hole, so without them
    // nothing is changed.
    if (!card || !ball || !round)
        return;
    // On the tee the previous hole follows; elsewhere the hole starts again.
    pvector tee;
    const bool hasTee = TWGolferCourse_GetTee(card->GetCurrentHole(), card->GetTeeChoice(), &tee);
    const pvector at = ball->GetPosition();
    // An exact comparison in x and y only. With the tee at (100, 50), a ball at (100, 50) goes to
    // the previous hole, while one at (100.5, 50) restarts this one.
    if (hasTee && at.x == tee.x && at.y == tee.y) {
        round->PreviousHoleInList();
        tTWGameEntity::SetState(game, tTWGameEntityState_StartPractice::GetInstance());
    } else {
        // The card begins the same hole anew, and the fly-by is left out because the hole has not
        // changed.
        card->StartHole(card->GetCurrentHole());
        tTWGameEntity::SetState(game, tTWGameEntityState_SetPracticeShotLocation::GetInstance());
    }
}
void tTWGameEntityState_PrevHole::Exit(tTWGameEntity*) {}
void tTWGameEntityState_PrevHole::Update(tTWGameEntity*, float) {}
bool tTWGameEntityState_PrevHole::HandleMessage(tTWGameEntity*, tCGHash, void*)
{
    return false;
}

// Reached both by browsing and after holing out. Without a round the list does not move, but
// StartPractice is still entered.
void tTWGameEntityState_NextHole::Enter(tTWGameEntity* game)
{
    if (tTWRoundComponent* round = game->GetRound())
        round->NextHoleInList();
    tTWGameEntity::SetState(game, tTWGameEntityState_StartPractice::GetInstance());
}
void tTWGameEntityState_NextHole::Exit(tTWGameEntity*) {}
void tTWGameEntityState_NextHole::Update(tTWGameEntity*, float) {}
bool tTWGameEntityState_NextHole::HandleMessage(tTWGameEntity*, tCGHash, void*)
{
    return false;
}

// ---- StartTraning: the lesson choice ----

void tTWGameEntityState_StartTraning::Enter(tTWGameEntity* game)
{
    TWCamera_SetCurrentByName("PracticeCamera");
    TWTraining_ResetAttempts();
    TWHUDTutorial_ResetPracticeSequence();
    // Called for its effect, not its result: it makes sure the game has a current golfer before
    // the practice is set up.
    PracticeStatesGolfer(game);
    TWHUDTutorial_SetUpPractice();
    TWWorldEntity_ResetFadeRequest(game);
    TWHUDTutorial_SetContinueVisible(false);
    TWHUD_SetVisiblePanels(0);
    tTWHUDAddonsComponent::SetPanelsHidden(true);
    TWTraining_SetEntered();
    PracticeStatesMusic(0);
    TWHUDTutorial_StopVideo();
    PracticeStatesCloseLessonScreen();
    PracticeStatesHideSkip();
}
void tTWGameEntityState_StartTraning::Exit(tTWGameEntity*) {}
void tTWGameEntityState_StartTraning::Update(tTWGameEntity* game, float)
{
    // The lesson list is the pause menu's: it opens once the wipe has
    // cleared, from the second frame on.
    if (!TWWorldEntity_IsFading() && !g_trainingEntered) {
        // Asked every frame once the wipe is gone, so the list opens again if the player closes
        // the menu while this state is still active.
        PracticeStatesOpenPause();
    }
    // The entering frame is taken once.
    g_trainingEntered = false;
    tTWGolferEntity* golfer = PracticeStatesGolfer(game);
    tTWInput* input = golfer ? golfer->GetInput() : nullptr;
    if (input && (input->GetPressed() & 0x20))
        tMLMenuManager::Get()->SetSlotHeld(0, 0);
}
bool tTWGameEntityState_StartTraning::HandleMessage(tTWGameEntity*, tCGHash, void*)
{
    return false;
}

// ---- WhachMovie: the lesson's movie, skipped with accept ----

void tTWGameEntityState_WhachMovie::Enter(tTWGameEntity* game)
{
    // The shot shaper and the golfer are reset first, because the movie can interrupt an attempt
    // that was still being prepared.
    if (tCGEntity* shaper = CGEntity_Find(tCGHash("SHOT_SHAPER_ENTITY")))
        shaper->SendEvent(tCGHash("MSG_SHAPER_DEACTIVATE"), nullptr);
    if (tTWGolferEntity* golfer = PracticeStatesGolfer(game))
        golfer->SendEvent(kPracticeResetTraining, nullptr);
    TWHUD_SetVisiblePanels(0);
    tTWHUDAddonsComponent::SetPanelsHidden(true);
    TWHUDTutorial_SetContinueVisible(false);
    TWCamera_SetCurrentByName("IdleCamera");
    // The lesson's voice over a quiet course: the ambience goes down.
    PXSnd_GetInstance()->SetChannelVolume(1, 0.0f);
}
// Runs for every way out, be it the movie's end, a skip, a step back or the pause menu, so the
// video, its screen and the muted channel are always dealt with. The attempt count goes back to 0,
// which makes the following Train the first attempt.
void tTWGameEntityState_WhachMovie::Exit(tTWGameEntity*)
{
    TWTraining_ResetAttempts();
    TWHUDTutorial_ResetPracticeSequence();
    TWHUDTutorial_StopVideo();
    PracticeStatesCloseLessonScreen();
    tTWSettingsEntity::RestoreChannelVolumes();
}
void tTWGameEntityState_WhachMovie::Update(tTWGameEntity* game, float)
{
    tTWGolferEntity* golfer = PracticeStatesGolfer(game);
    tTWInput* input = golfer ? golfer->GetInput() : nullptr;
    const uint32_t pressed = input ? input->GetPressed() : 0;
    // The movie plays while the lesson screen is the menus' current one.
    tMLScreen* lesson = MenuLib_FindScreen("//menulib/Main/hud_tutorial");
    const bool shown = lesson && MenuLib_GetCurrentScreen() == lesson;
    // While the lesson screen is not the current one the movie counts as still playing and is not
    // advanced, so the state waits for the screen and does not jump on to Train.
    const bool playing = !shown || TWHUDTutorial_UpdateVideo(CoreStep_GetDurationMs());
    // The end of the movie and accept lead to the same place, and both are tested before the step
    // back, so accept wins if both buttons are pressed together.
    if (!playing || (pressed & 0x10)) {
        game->TransitionTo(tTWGameEntityState_Train::GetInstance());
    } else if (pressed & 0x20) {
        tMLMenuManager::Get()->SetSlotHeld(0, 0);
        game->TransitionTo(tTWGameEntityState_StartTraning::GetInstance());
        TWHUDTutorial_SetContinueVisible(false);
    }
}
bool tTWGameEntityState_WhachMovie::HandleMessage(tTWGameEntity* game, tCGHash id, void*)
{
    // The pause menu's request goes back to the lesson choice; other messages are left unhandled.
    if (id != tCGHash("MSG_TRANING_PAUSE_MENU"))
        return false;
    tTWGameEntity::SetState(game, tTWGameEntityState_StartTraning::GetInstance());
    return true;
}

// ---- Train and Finishing: one attempt after another ----

void tTWGameEntityState_Train::Enter(tTWGameEntity* game)
{
    // Counted before the practice is set up, so the lesson's points are chosen with this attempt's
    // number: 1 on the first entry after a reset, 2 after the next pass through Finishing.
    ++g_trainingAttempts;
    if (tTWGolferEntity* golfer = PracticeStatesGolfer(game)) {
        golfer->PositionForNewShot();
        // The lesson's points for this attempt, where the course has them.
        TWHUDTutorial_SetUpPractice();
        // Started last in this block, when the golfer stands in place and the lesson's points are
        // known.
        golfer->SetState(tTWGolferEntityState_StartShot::GetInstance());
    }
    tTWHUDAddonsComponent::SetPanelsHidden(false);
    TWHUDTutorial_SetContinueVisible(true);
    TWHUDTutorial_SetTrainingShotActive(true);
    SHParticleComponent_ClearCourseEffects();
}
void tTWGameEntityState_Train::Exit(tTWGameEntity*)
{
    // Paired with Enter, so the training shot counts as active only while this state runs.
    TWHUDTutorial_SetTrainingShotActive(false);
}
void tTWGameEntityState_Train::Update(tTWGameEntity*, float) {}
bool tTWGameEntityState_Train::HandleMessage(tTWGameEntity* game, tCGHash id, void*)
{
    tTWGolferEntity* golfer = PracticeStatesGolfer(game);
    if (id == kPracticeShotFinished) {
        // The golfer is reset before Finishing is entered, so the next attempt starts from a clear
        // state.
        if (golfer)
            golfer->SendEvent(kPracticeResetTraining, nullptr);
        tTWGameEntity::SetState(game, tTWGameEntityState_Finishing::GetInstance());
        return true;
    }
    // Resets the golfer but does not leave the state, so Enter does not run again and the attempt
    // count stays as it is.
    if (id == kPracticeResetTraining) {
        if (golfer)
            golfer->SendEvent(kPracticeResetTraining, nullptr);
        return true;
    }
    return false;
}

void tTWGameEntityState_Finishing::Enter(tTWGameEntity*) {}
void tTWGameEntityState_Finishing::Exit(tTWGameEntity*) {}
// A stop between two attempts: leaving Train and coming back makes its Enter run again, which
// counts the next attempt and places the golfer anew.
void tTWGameEntityState_Finishing::Update(tTWGameEntity* game, float)
{
    game->TransitionTo(tTWGameEntityState_Train::GetInstance());
}
bool tTWGameEntityState_Finishing::HandleMessage(tTWGameEntity*, tCGHash, void*)
{
    return false;
}
