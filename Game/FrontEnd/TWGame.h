#pragma once
// The game's top-level flow: from the start screen through the save load
// (with a dialog for every result) to the main menu, and the results of the
// automatic saves afterwards. One global object, stepped once a frame from
// the per-frame callback list.

#include <cstdint>
#include <vector>

#include "MenuLib/MLFunc.h"
class tMLBaseControl;
class tSaveUtil;

class tGame {
public:
    virtual ~tGame();

    static tGame* Get();
    static int32_t GetState(tGame* game);
    static int32_t GetActiveController(tGame* game);

    // Adds the step to the per-frame list (once); Stop sets the stopped flag.
    void Start();
    virtual void Stop();
    static int32_t Step(void* argument, void* user);
    void StepOnce();

    // Ignored while the flow waits for start-up (state 1).
    void SetState(int32_t state);
    void SetStartPressed(bool pressed, int32_t controller);
    void ReturnToStart();
    void EnterMainMenuState();
    void SetNoticeAnswer(bool acknowledged);
    void RestartLoad();
    int32_t GetLastResult() const { return m_lastResult; }
    void SetActiveController(int32_t controller) { m_activeController = controller; }

    // Where the game main reaches the flow: start-up finished, and whether a
    // course load holds the front end (always false here).
    void SetStartupFinished(bool finished) { m_startupFinished = finished ? 1 : 0; }
    uint8_t IsLoading() const { return 0; }
    // The states entered, in order (tests).
    void SetTrace(std::vector<int32_t>* trace) { m_trace = trace; }
    // Back to the state of program start (tests).
    void ResetForTests();
    // Test seam: the state as a caller outside the flow sets it.
    void SetStateForTests(int32_t state) { m_state = state; }

    // The dialog answer ("//func/DialogCallBack"): 1 first button, 2 second.
    void OnDialogAnswer(int32_t answer);
    void CreateDialog();
    bool IsStartPressed() const { return m_startPressed != 0; }
    int32_t GetRestingState() const { return m_restingState; }
    static int32_t GetDialogProgress();
    static bool WasNoticeShown();

protected:
    tGame();
    bool CheckNewSlot();
    bool IsBlocked() const;
    void Enter(int32_t state);
    void Dispatch(int32_t result);
    // Remembers the save system's last result and hands any but "busy" and
    // "done" to Dispatch.
    void TakeResult(tSaveUtil* saves);
    void HandleLoadResult();
    void HandleSlotResult();
    void HandleRestingResult();

    // The flow's hooks.
    void ResetToStart();
    void OnStartPressed();
    void EnterMainMenu();
    void ConfirmOverwrite();
    void ShowAutoSaveNotice();
    void OnNoStorage();
    void OnSaveDamaged();
    void OnNoSpace();
    void OnNotOwner();
    void ShowFlowDialog(const char* text, const char* button1, const char* button2, bool trc1, bool trc2);

    int32_t m_activeController = -1;
    int32_t m_lastResult = 1;
    int32_t m_newSlotPhase = 0;
    uint8_t m_waitForDevice = 0;
    uint8_t m_repeat = 0;
    uint8_t m_stopped = 0;
    uint8_t m_saveWarningPending = 0;
    int32_t m_state = 0;
    uint8_t m_gamerTagSelection = 0;
    uint8_t m_started = 1;
    uint8_t m_inProgress = 0;
    uint8_t m_stepping = 0;
    uint8_t m_overwriteConfirmed = 0;
    uint8_t m_startupFinished = 0;
    uint8_t m_startPressed = 0;
    uint8_t m_deleteConfirm = 0;
    int32_t m_restingState = 0;
    uint8_t m_noticeAcknowledged = 0;
    bool m_added = false;
    tMLActionFunc* m_dialogAction = nullptr;
    std::vector<int32_t>* m_trace = nullptr;
};

// The game's own flow, the one global object.
class tVelstraGame : public tGame {
public:
    tVelstraGame() = default;
    void Stop() override;
};
