#pragma once
// The pause menu over a round, "//MenuLib/Main/hud_pause": it takes the
// input users over while open, and offers return, quit, restart (when the
// game entity offers it) and, in practice, a mulligan; the last three ask
// first. Leaving a network session whose host is on this machine tells the
// session and waits a second before the round ends.

#include <cstdint>

class tMLBaseControl;
class tMLDS;

class tScreenPause {
public:
    static constexpr uint32_t kRestartVis = 1000;
    static constexpr uint32_t kLeaveWaitMs = 1000;

    static void Init();
    static void BindScreen();
    static tMLDS* GetDS();
    static void SetRestartVisible(bool flag);
    static void SetOpen(bool flag);
    static void SetFocused(bool flag);
    static bool IsOpen();
    static bool IsFocused();
    static bool IsLeavePending();
    // Closes the pause menu when it is open.
    static void Close();
    // Leaves the round for the front end.
    static void QuitGame();

    // Screen events and actions (kind 0 acts).
    static void OnOpen();
    static void OnClose();
    static void OnGainFocus();
    static void OnLoseFocus();
    static void OnPostReadInput();
    static void Return(int32_t kind);
    static void Quit(int32_t kind);
    static void Mulligan(int32_t kind);
    static void Restart(int32_t kind);
    // The dialog's answers: 1 yes, anything else no.
    static void OnQuitAnswer(int32_t answer);
    static void OnMulliganAnswer(int32_t answer);
    static void OnRestartAnswer(int32_t answer);
};

void ScreenPause_SetPracticeMulligan(bool flag);
bool ScreenPause_GetPracticeMulligan();
