#pragma once
// The in-game HUD as the game uses it: the HUD entity and its panels
// (Game/HUD/TWHUDEntity.h, TWHUDPanels.h), the turn-timer display, the
// addons panel and the swing's per-frame refresh.

#include "Game/HUD/TWHUDEntity.h"
#include "Game/HUD/TWHUDMessages.h"
#include "Game/HUD/TWHUDPanels.h"

#include <cstddef>
#include <cstdint>

class tMLDS;
class tTWSwingEntity;

// Sets the turn-timer values on "//menulib/main/hud"; 0 while that screen
// does not exist. The last values are kept for the HUD to show.
int32_t TWHUD_SetTurnTimer(int32_t visible, int32_t seconds);
void TWHUD_GetTurnTimer(int32_t* visible, int32_t* seconds);
void TWHUD_CreateEntity();
// Start-up: the panels' data sources and the HUD's functions.
void TWHUD_RegisterMenuFunctions();
void TWHUD_Update();
// The challenge states' panels: the score follows play while live and keeps
// its texts once switched off; the end panel shows over the overall result.
void TWHUD_SetChallengeScoreLive(bool live);
void TWHUD_ShowChallengeEnd(bool shown);
// Told by the screen wipe when it reaches an end: 1 the screen is clear, 0
// it is covered. The general panel shows or hides the HUD screen's parts.
void TWHUD_OnWipe(int32_t state);

// Training's lessons (Game/HUD/TWHUDTutorial.cpp). Start-up makes the lesson
// list and binds "SelectTutorial", "SkipVideo" and "BackToPauseMenu".
void TWHUDTutorial_CreateDataSource();
void TWHUDTutorial_BindFunctions();
tMLDS* TWHUDTutorial_GetDataSource();
// The chosen lesson (-1 none); choosing one resets the attempt under way,
// closes the pause menu, opens the lesson screen and enters WhachMovie.
int32_t TWHUDTutorial_GetCurrent();
void TWHUDTutorial_Select(int32_t lesson);
// The lesson movie's frame: false once it has ended (it plays once per entry
// into the movie state). Stopping drops the stream and the subtitle.
bool TWHUDTutorial_UpdateVideo(float frameMs);
void TWHUDTutorial_StopVideo();
// Subtitles from a text (a file's contents), advanced by a frame's time:
// the line shown, empty between lines.
void TWHUDTutorial_LoadSubtitles(const char* text, size_t size);
const char* TWHUDTutorial_AdvanceSubtitles(float frameMs);
void TWHUDTutorial_SetContinueVisible(bool visible);
void TWHUDTutorial_SetTrainingShotActive(bool active);
bool TWHUDTutorial_IsTrainingShotActive();
// The next attempt: ball and target at hole 1's lesson points of the next
// sequence number (back to 1 when there are none); without points both stay.
void TWHUDTutorial_SetUpPractice();
void TWHUDTutorial_ResetPracticeSequence();
int32_t TWHUDTutorial_GetPracticeSequence();
// The pause menu's lesson list: shown in training while the pause menu has
// the focus and no dialog is open.
void TWHUDTutorial_UpdatePauseItems(bool pauseFocused, bool dialogOpen);

// A swing's HUD refresh, every frame of its aiming and swing states: the
// power bar from the swing's readings, the stance, target, general and
// ball-lie panels for the game's current golfer.
void TWHUD_SwingFrame(tTWSwingEntity* swing);

// The HUD's pointer drags (Game/HUD/TWHUDActions.cpp): which runs, where the
// cursor was when the target or marker drag began, and the stance sliders'
// last knob offsets.
struct tTWHUDDragState {
    uint8_t targetDrag = 0;
    uint8_t markerDrag = 0;
    uint8_t powerPress = 0;
    uint8_t footDrag = 0;
    uint8_t ballDrag = 0;
    // 0 none; 1 shaper head down, 2 up, 3 pole down, 4 up.
    int32_t shaperNudge = 0;
    float anchorX = 0.0f, anchorY = 0.0f;
    float footReference = 0.0f, ballReference = 0.0f;
    // 1 left-handed, 2 right-handed: the golfer of the foot-stance drag.
    int32_t footSide = 0;
};
const tTWHUDDragState& TWHUD_GetDragState();
void TWHUD_ResetDragState();

// Requests the HUD's buttons leave for the game flow, which clears them.
struct tTWHUDRequests {
    uint8_t fastForward = 0;
    uint8_t skipForward = 0;
    // 1 next hole, 2 previous, 3 confirm.
    int32_t holeChoice = 0;
};
tTWHUDRequests& TWHUD_GetRequests();
