/*
 * Drives the front end from start-up through the save load to the main menu as a numbered state
 * machine, then handles the results of later saves. The frame list calls Step, which runs
 * StepOnce; that acts on m_state and polls the save system until it is no longer busy. A result
 * that needs the player opens a dialog, and the answer returns through GameDialogAnswer to
 * OnDialogAnswer. g_gameDialogProgress links the two sides, so a result is not handled again while
 * its dialog waits. CreateDialog has to run before the first dialog, because it binds the action
 * that carries the answer.
 */
#include "Game/FrontEnd/TWGame.h"

#include "CoreGame/Code/CGEntity.h"
#include "Game/DB/TWCharacter.h"
#include "Game/DownloadedContent/DCManager.h"
#include "Game/Entities/TWSettingsEntity.h"
#include "Game/FrontEnd/TWFrontEnd.h"
#include "Game/FrontEnd/TWFrontEndScreens.h"
#include "Game/FrontEnd/TWScreenYesNoDialog.h"
#include "Game/SaveGame/SavedGame.h"
#include "Game/Sound/TWSoundManager.h"
#include "MenuLib/MLControl.h"
#include "MenuLib/MLMenu.h"
#include "MenuLib/MLScreen.h"
#include "PXCallBack.h"

#include <cstring>

namespace {
tVelstraGame g_frontEndGame;
// 0 idle, 1 a result is being handled, 2 the dialog was answered.
int32_t g_gameDialogProgress = 0;
// Set by the first auto-save notice and cleared only by ResetForTests, so the notice is queued at
// most once in a run.
bool g_gameNoticeShown = false;

tSaveUtil* GameSaves()
{
    return tVelstraSaveSystem::Get();
}

void GameQueueScreen(const char* path, int32_t flag)
{
    if (tMLScreen* screen = MenuLib_FindScreen(path))
        MenuLib_QueueGoTo(screen, 0, flag);
}

void GameRefreshCurrentScreen()
{
    if (tMLScreen* screen = MenuLib_GetCurrentScreen())
        screen->AddRefreshFlags(10);
}

tTWSoundManagerEntity* GameSound()
{
    // The cast gives null both when no entity has this name and when it is of another type, so
    // callers test the pointer.
    return dynamic_cast<tTWSoundManagerEntity*>(CGEntity_Find(tCGHash("SoundManager")));
}

void GameDialogAnswer(tMLBaseControl* control, tMLBaseControl*, int32_t, int32_t, void* user)
{
    // Row 2 is the second button. Any other row, or no control at all, counts as the first: a row
    // index of 0 gives answer 1.
    const int32_t answer = control ? control->GetRowIndex() : 1;
    if (auto* game = static_cast<tGame*>(user))
        game->OnDialogAnswer(answer == 2 ? 2 : 1);
}
}  // namespace

tGame::tGame() = default;

tGame::~tGame()
{
    // The frame list was given this pointer, so the entry has to go before the object does.
    if (m_added)
        PXCallBack_Remove(PXCallBack_FrameList, &tGame::Step, this);
}

tGame* tGame::Get()
{
    return &g_frontEndGame;
}

int32_t tGame::GetState(tGame* game)
{
    return game ? game->m_state : 0;
}

int32_t tGame::GetActiveController(tGame* game)
{
    return game ? game->m_activeController : -1;
}

int32_t tGame::GetDialogProgress()
{
    return g_gameDialogProgress;
}

bool tGame::WasNoticeShown()
{
    return g_gameNoticeShown;
}

void tGame::Start()
{
    if (!m_added)
        m_added = PXCallBack_Add(PXCallBack_FrameList, &tGame::Step, this);
}

void tGame::Stop()
{
    m_stopped = 1;
}

// Step stays in the frame list after a stop. Saving stays off until the flow passes state 2, where
// ResetToStart enables it again.
void tVelstraGame::Stop()
{
    tGame::Stop();
    GameSaves()->Enable(false, -1);
}

void tGame::ResetForTests()
{
    // The assignment below sets m_added back to false, so the callback has to be removed while the
    // flag still tells that it is there.
    if (m_added)
        PXCallBack_Remove(PXCallBack_FrameList, &tGame::Step, this);
    std::vector<int32_t>* trace = m_trace;
    tMLActionFunc* action = m_dialogAction;
    // Valid only because the object is a tVelstraGame. The assignment puts every member back to
    // its default, so the trace and the bound dialog action are carried over by hand.
    static_cast<tVelstraGame&>(*this) = tVelstraGame();
    m_trace = trace;
    m_dialogAction = action;
    g_gameDialogProgress = 0;
    g_gameNoticeShown = false;
}

// Makes no check of the state it leaves; callers such as SetState and ReturnToStart do that. The
// trace also records a repeated state: ReturnToStart called in state 2 adds another 2.
void tGame::Enter(int32_t state)
{
    m_state = state;
    if (m_trace)
        m_trace->push_back(state);
}

void tGame::SetState(int32_t state)
{
    if (m_state != 1)
        Enter(state);
}

void tGame::SetStartPressed(bool pressed, int32_t controller)
{
    m_startPressed = pressed ? 1 : 0;
    m_activeController = controller;
    // The mouse controls the menus only when controller 0 pressed start.
    ScreenController_SetMenuControlMouse(controller == 0);
}

// Changes only the state. The screen, content and saves are reset by the next step that finds the
// save system idle in state 2.
void tGame::ReturnToStart()
{
    m_stopped = 0;
    if (m_state != 11)
        Enter(2);
}

void tGame::EnterMainMenuState()
{
    // A second call must not wipe a save result or a dialog answer that is still waiting to be
    // handled.
    if (m_restingState == 27)
        return;
    m_restingState = 27;
    g_gameDialogProgress = 0;
    GameSaves()->ClearResult();
}

// Ignored while the device check still runs. Otherwise it clears m_waitForDevice, so state 22 goes
// on to 23 on an acknowledged notice instead of going back to 16 for another load.
void tGame::SetNoticeAnswer(bool acknowledged)
{
    if (m_waitForDevice && GameSaves()->IsBusy())
        return;
    m_waitForDevice = 0;
    m_noticeAcknowledged = acknowledged ? 1 : 0;
    if (acknowledged)
        ScreenController_BackOneScreen(true);
}

void tGame::RestartLoad()
{
    m_waitForDevice = 1;
    // Cleared before the check starts, so CheckNewSlot does not take an older result for that of
    // the device check.
    GameSaves()->ClearResult();
    GameSaves()->StartDeviceCheck();
    m_newSlotPhase = 1;
    g_gameDialogProgress = 0;
}

// Binds the answer function once; later calls change nothing. The pointer is kept after its
// reference is dropped, so it relies on the menu library holding the action under its path.
void tGame::CreateDialog()
{
    if (m_dialogAction)
        return;
    m_dialogAction = MenuLib_BindAction("//func/DialogCallBack", &GameDialogAnswer);
    if (m_dialogAction) {
        m_dialogAction->m_user = this;
        m_dialogAction->DropRef();
    }
}

bool tGame::IsBlocked() const
{
    return ScreenController_IsDialogOpen();
}

int32_t tGame::Step(void*, void* user)
{
    auto* game = static_cast<tGame*>(user);
    // A nested call returns without stepping, so a handler that runs the frame list again cannot
    // change the state halfway through StepOnce.
    if (game && !game->m_stepping) {
        game->m_stepping = 1;
        game->StepOnce();
        game->m_stepping = 0;
    }
    // 0 lets the rest of the frame list run (the loading pump among them).
    return 0;
}

// Runs one case per call, so each state lasts at least one step. From 4 to 16 the flow goes
// through 7, 8, 11 and 12, which takes five steps even with nothing to wait for.
void tGame::StepOnce()
{
    tSaveUtil* saves = GameSaves();
    switch (m_state) {
    case 0:
        m_started = 1;
        Enter(1);
        break;
    case 1:
        if (m_startupFinished) {
            Enter(2);
            m_stopped = 0;
        }
        break;
    case 2:
        // A save still pending gets its chance to run and finish before ResetToStart unmounts
        // content and enables saving anew.
        saves->RunPendingSave();
        if (saves->IsBusy())
            break;
        ResetToStart();
        Enter(3);
        m_waitForDevice = m_repeat = 0;
        g_gameDialogProgress = 0;
        break;
    case 3:
        // ResetToStart cleared the flag in state 2, so only a press made since then counts.
        if (m_startPressed)
            Enter(4);
        break;
    case 4:
        if (IsBlocked())
            break;
        OnStartPressed();
        m_saveWarningPending = 0;
        Enter(7);
        break;
    case 7:
        m_gamerTagSelection = 1;
        Enter(8);
        break;
    case 8:
        Enter(11);
        break;
    case 11:
        Enter(12);
        break;
    case 12:
        Enter(16);
        m_gamerTagSelection = 0;
        break;
    case 16:
        if (saves->IsBusy() || IsBlocked())
            break;
        if (m_saveWarningPending) {
            m_saveWarningPending = 0;
            tScreenSaveWarning::SetShowText(true);
            if (saves->IsEnabled())
                GameQueueScreen("//MenuLib/Main/autosave_warning", 0);
        }
        ScreenController_OpenLoadingScreen("//MenuLib/Main/loading_screen", 1);
        saves->StartLoad();
        Enter(17);
        break;
    case 17:
        if (!saves->IsBusy())
            Enter(18);
        break;
    case 18:
        HandleLoadResult();
        break;
    case 19:
        Enter(20);
        ConfirmOverwrite();
        break;
    case 20:
        if (m_overwriteConfirmed)
            saves->RequestSave(0);
        break;
    case 21:
        if (saves->IsEnabled()) {
            ShowAutoSaveNotice();
            Enter(22);
        } else {
            Enter(23);
        }
        break;
    case 22:
        // A device check started while the notice is up takes precedence over its answer: once the
        // save system is idle, the load starts over from 16.
        if (m_waitForDevice) {
            if (saves->IsBusy())
                break;
            m_waitForDevice = 0;
            Enter(16);
            g_gameDialogProgress = 0;
            break;
        }
        if (m_noticeAcknowledged)
            Enter(23);
        break;
    case 23:
    case 24:
    case 25:
    case 26:
        HandleSlotResult();
        break;
    case 27:
        HandleRestingResult();
        break;
    default:
        break;
    }
}

// Every dispatched result either shows its dialog or passes through, so the
// progress never stays at 1 with nothing to answer.
void tGame::Dispatch(int32_t result)
{
    g_gameDialogProgress = 1;
    switch (result) {
    case 3:
        OnNoStorage();
        break;
    case 8:
    case 10:
        OnSaveDamaged();
        break;
    case 9:
        OnNoSpace();
        break;
    case 12:
        OnNotOwner();
        break;
    default:
        break;
    }
    // Example: result 9 with saving disabled makes OnNoSpace return without a dialog, so the
    // progress goes from 1 to 0 and the caller carries on in the same step.
    if (g_gameDialogProgress == 1 && !ScreenController_IsDialogOpen())
        g_gameDialogProgress = 0;
}

void tGame::TakeResult(tSaveUtil* saves)
{
    const int32_t r = saves->GetResult();
    // Stored before Dispatch, because OnDialogAnswer later picks its branch by this value.
    m_lastResult = r;
    if (r != 0 && r != 1)
        Dispatch(r);
}

void tGame::HandleLoadResult()
{
    tSaveUtil* saves = GameSaves();
    if (IsBlocked())
        return;
    if (g_gameDialogProgress == 0) {
        TakeResult(saves);
        // A damaged save has moved the flow to state 20 inside TakeResult. The player's answer
        // there decides what follows, so the load must not count as handled here.
        if (m_state != 18)
            return;
    }
    if (g_gameDialogProgress == 0 || g_gameDialogProgress == 2) {
        // Result 9, once answered or passed through, goes back to 16 and loads again. Other
        // results that get this far lead to the main menu.
        if (m_lastResult == 8 || m_lastResult == 9) {
            if (saves->IsBusy())
                return;
            m_lastResult = 1;
            Enter(16);
            g_gameDialogProgress = 0;
            return;
        }
        if (saves->IsBusy() || IsBlocked())
            return;
        m_lastResult = 1;
        // Sets m_restingState to 27, the state HandleSlotResult enters later.
        EnterMainMenu();
        Enter(21);
    }
}

// Follows up RestartLoad in two phases, each needing an idle save system, which the callers check
// first. Phase 1 reads the device check and starts the storage check on result 0 or 1, or gives up
// on any other. Phase 2 looks for an existing save. Returns false only when it has moved the flow
// to 19, and the caller must then stop.
bool tGame::CheckNewSlot()
{
    tSaveUtil* saves = GameSaves();
    if (m_newSlotPhase == 1) {
        const int32_t r = saves->GetResult();
        if (r == 0 || r == 1) {
            saves->StartStorageCheck();
            m_newSlotPhase = 2;
        } else {
            m_newSlotPhase = 0;
        }
        g_gameDialogProgress = 0;
        return true;
    }
    if (m_newSlotPhase == 2) {
        m_newSlotPhase = 0;
        m_lastResult = 1;
        g_gameDialogProgress = 0;
        // An existing size of 0 needs no question and the flow goes on; a larger one has to be
        // confirmed before it is overwritten.
        if (saves->IsEnabled() && saves->GetExistingSaveSize() > 0) {
            Enter(19);
            m_repeat = 0;
            return false;
        }
    }
    return true;
}

void tGame::HandleSlotResult()
{
    tSaveUtil* saves = GameSaves();
    if (saves->IsBusy())
        return;
    if (!CheckNewSlot() || IsBlocked())
        return;
    if (g_gameDialogProgress == 0)
        TakeResult(saves);
    // Results 8 and 10 move the flow to 20 during TakeResult, and entering the resting state now
    // would lose the question.
    if (m_state < 23 || m_state > 26)
        return;
    if (g_gameDialogProgress == 0 || g_gameDialogProgress == 2) {
        if (m_lastResult == 8 || m_lastResult == 9) {
            if (saves->IsBusy())
                return;
            m_lastResult = 1;
            g_gameDialogProgress = 0;
        } else if (!saves->IsBusy()) {
            m_lastResult = 1;
            Enter(m_restingState);
        }
    }
}

// Handles save results once the menus are up. The first 7, 8 or 10 is only noted in m_repeat and
// cleared; the next one is treated as 3. So an 8 followed by another 8 sets m_lastResult to 8 and
// then to 3.
void tGame::HandleRestingResult()
{
    tSaveUtil* saves = GameSaves();
    m_inProgress = 0;
    if (saves->IsBusy() || !CheckNewSlot())
        return;
    const int32_t r = saves->GetResult();
    m_lastResult = r;
    if (r != 0 && r != 1 && g_gameDialogProgress == 0) {
        g_gameDialogProgress = 1;
        int32_t handled = r;
        if (r == 7 || r == 8 || r == 10) {
            if (!m_repeat) {
                m_repeat = 1;
                handled = 0;
            } else {
                m_repeat = 0;
                m_newSlotPhase = 0;
                m_lastResult = handled = 3;
            }
        }
        if (handled == 3) {
            if (saves->IsEnabled())
                OnNoStorage();
        } else if (handled == 9) {
            // With saving off there is nothing to ask, so progress 2 makes the block below close
            // the result in this same step.
            if (saves->IsEnabled())
                OnNoSpace();
            else
                g_gameDialogProgress = 2;
        }
        // Results with nothing to show pass through.
        if (g_gameDialogProgress == 1 && !ScreenController_IsDialogOpen())
            g_gameDialogProgress = 0;
        // Result 9 stays in place while its dialog is up and is cleared below once the progress
        // reaches 2.
        if (handled != 3 && handled != 9)
            saves->ClearResult();
    }
    if (g_gameDialogProgress == 2) {
        m_lastResult = 1;
        g_gameDialogProgress = 0;
        saves->ClearResult();
    }
    m_inProgress = 1;
}

// ---- Hooks ---------------------------------------------------------------------

void tGame::ResetToStart()
{
    Start();
    if (tDCManager* content = tDCManager::Get())
        content->UnmountAll();
    GameSaves()->Enable(true, -1);
    // Without this the press that began the last run would take state 3 straight on to 4.
    m_startPressed = 0;
    GameRefreshCurrentScreen();
    // The start screen comes up unless it is shown or on its way.
    if (tMLScreen* start = MenuLib_FindScreen("//MenuLib/Main/startmenu")) {
        tMLMenuManager* menus = tMLMenuManager::Get();
        bool queued = MenuLib_GetCurrentScreen() == start;
        for (int32_t i = 0; i < menus->GetQueuedCount(); ++i)
            queued = queued || menus->GetQueued(i) == start;
        if (!queued)
            MenuLib_QueueGoTo(start, 0, 0);
    }
    if (tTWSoundManagerEntity* sound = GameSound())
        sound->SetMusic(1);
}

void tGame::OnStartPressed()
{
    // Any value but 27 lets OnNoStorage ask its question, so a load without storage is reported,
    // while the same result after the main menu is reached is not.
    m_restingState = 23;
    // Data from an earlier player must not remain under the load that follows.
    tVelstraSaveSystem::Get()->ResetAllChunks();
    GameSaves()->Enable(true, m_activeController);
}

void tGame::EnterMainMenu()
{
    ScreenController_CloseLoadingScreen(0);
    m_restingState = 27;
    GameQueueScreen("//MenuLib/Main/main_menu", 0);
    tVelstraSaveSystem* saves = tVelstraSaveSystem::Get();
    if (tTWProfile* profile = saves->GetCurrentProfile()) {
        tTWAppearance& look = profile->GetAppearance();
        look.m_presetId = -1;
        // The characters belong to the settings entity, made at start-up.
        tTWCharacter* character =
            CGEntity_Find(tCGHash("SETTINGS_ENTITY")) ? tTWSettingsEntity::GetPlayerCharacter(0) : nullptr;
        if (character) {
            // The character is given a copy, not the profile's own bytes. memcpy reads kSize bytes
            // from the appearance, so that object must be at least as large.
            uint8_t image[tTWAppearance::kSize];
            std::memcpy(image, &look, sizeof image);
            character->SetAppearance(image);
            character->UpdateModel(true);
        }
    }
    // The shared volumes of the save, loaded or reset, are heard from here on.
    if (tTWSoundManagerEntity* sound = tTWSoundManagerEntity::Find())
        sound->SetChannelVolumes(saves->GetSoundSettings().Packed());
}

// A null button name skips that button and leaves its label as it was. OnNotOwner uses this for
// its single choice.
void tGame::ShowFlowDialog(const char* text, const char* button1, const char* button2, bool trc1, bool trc2)
{
    tScreenYesNoDialog::SetText(nullptr, FrontEnd_Text(text, true));
    if (button1)
        tScreenYesNoDialog::SetButton1(FrontEnd_Text(button1, trc1));
    if (button2)
        tScreenYesNoDialog::SetButton2(FrontEnd_Text(button2, trc2));
    ScreenController_ShowDialog(ScreenController_GetDialogMenu(), m_dialogAction, nullptr, nullptr, nullptr, nullptr,
                                0);
}

void tGame::OnNoStorage()
{
    if (m_restingState == 27)
        return;
    ShowFlowDialog("no_storage_saving_disabled", "question_yes", "question_no", false, false);
}

void tGame::OnSaveDamaged()
{
    // Entered before the dialog opens, so that the answer reaches the state 20 part of
    // OnDialogAnswer.
    SetState(20);
    ShowFlowDialog("corrupted_save ", "overwrite_save", "continue_without_saving", true, true);
}

void tGame::OnNoSpace()
{
    // m_waitForDevice also stops the dialog from opening again for the same condition;
    // SetNoticeAnswer, state 2 or state 22 clears it.
    if (m_waitForDevice || !GameSaves()->IsEnabled())
        return;
    m_waitForDevice = 1;
    ScreenController_ShowDialog(ScreenController_GetDialogMenu(), m_dialogAction, nullptr, nullptr, nullptr, nullptr, 0);
}

void tGame::OnNotOwner()
{
    ShowFlowDialog("not_owner", "okay", nullptr, false, false);
}

void tGame::ConfirmOverwrite()
{
    // Consent given to an earlier question must not count for this one.
    m_overwriteConfirmed = 0;
    if (m_restingState == 27)
        return;
    m_deleteConfirm = 1;
    // The question is asked, so the state's answer can come.
    ShowFlowDialog("confirm_delete", "question_yes", "question_no", false, false);
    GameRefreshCurrentScreen();
}

void tGame::ShowAutoSaveNotice()
{
    if (g_gameNoticeShown) {
        // Counts as acknowledged at once, so state 22 moves on to 23 in the next step.
        m_noticeAcknowledged = 1;
        return;
    }
    if (!GameSaves()->IsEnabled())
        return;
    g_gameNoticeShown = true;
    m_noticeAcknowledged = 0;
    tScreenSaveWarning::SetWarnBoxVisible(false);
    GameQueueScreen("//MenuLib/Main/autosave_warning", 0);
}

// The state tells which question was asked. In 18, 23 and 27 m_lastResult picks the case; in 20
// the answer is about overwriting; in other states it is ignored.
void tGame::OnDialogAnswer(int32_t answer)
{
    tSaveUtil* saves = GameSaves();
    if (m_state == 18 || m_state == 23 || m_state == 27) {
        switch (m_lastResult) {
        case 3:
            ScreenController_CloseDialog(nullptr);
            if (answer == 1) {
                saves->Enable(false, -1);
                g_gameDialogProgress = 2;
            } else {
                Enter(16);
                RestartLoad();
                // Returns before the main menu is queued, since the load runs again from 16.
                return;
            }
            break;
        case 8:
        case 10:
            if (answer == 1)
                SetState(19);
            else {
                saves->Enable(false, -1);
                g_gameDialogProgress = 2;
            }
            ScreenController_CloseDialog(nullptr);
            break;
        case 9:
        case 11:
            if (answer == 1)
                saves->ReportLastError();
            else
                saves->Enable(false, -1);
            g_gameDialogProgress = 2;
            ScreenController_CloseDialog(nullptr);
            break;
        case 12:
            g_gameDialogProgress = 2;
            ScreenController_CloseDialog(nullptr);
            break;
        default:
            break;
        }
        GameQueueScreen("//MenuLib/Main/main_menu", 0);
        return;
    }
    if (m_state != 20)
        return;
    ScreenController_CloseLoadingScreen(0);
    ScreenController_CloseDialog(nullptr);
    if (answer == 1) {
        // Overwrite: the next idle step writes a new file over the old one,
        // and the menus go on as after a good load.
        Enter(21);
        m_overwriteConfirmed = 1;
        saves->RequestSave(0);
        m_lastResult = 1;
        g_gameDialogProgress = 0;
        EnterMainMenu();
    } else {
        // Continue without saving: saving is off for the run and the load
        // counts as handled.
        saves->Enable(false, -1);
        m_overwriteConfirmed = 0;
        m_lastResult = 1;
        // Progress 2 makes HandleLoadResult skip TakeResult. With 0 it would read the save
        // system's result again and could open the same dialog once more.
        g_gameDialogProgress = 2;
        Enter(18);
    }
}
