#pragma once
// Players in the menus: the menu cues, pop-up levels over the current
// screen (drop-downs, chained sub-menus, tool tips) and the built-in
// actions that open and close them.

#include "MenuLib/MLFunc.h"

#include <cstdint>

class tMLBaseControl;
class tMLScreen;
class tPXAsset;

// Menu cues ("NoMove", "OpenMenu", "BackAMenu"...) go through one hook; the
// default plays them through the sound manager.
using tMLSoundHook = void (*)(const char* cue);
void MenuLib_SetSoundHook(tMLSoundHook hook);
void MenuLib_PlayCue(const char* cue);

// The built-in actions other code compares with.
enum : int32_t {
    kMLBuiltInGoTo,
    kMLBuiltInMenu,
    kMLBuiltInOpen,
    kMLBuiltInSubOpen,
    kMLBuiltInSetDSOnHighlight,
    kMLBuiltInCount
};
tMLActionFunc* MLFunc_GetBuiltIn(int32_t which);
// A copy of a built-in action aimed at a target (a screen or a menu control),
// beside the target.
tMLActionFunc* MLFunc_MakeTargetAction(int32_t which, tPXAsset* target);
// "//MenuLib/FKey" hands its id to the open text entry through this sink.
using tMLKeySink = void (*)(int32_t key);
void MenuLib_SetKeySink(tMLKeySink sink);
void MenuLib_KeyboardInsertKey(int32_t key);

// The open screen whose tree holds the control (a pop-up level counts as the
// current screen's); null when none.
tMLScreen* MenuLib_FindScreenOf(tMLBaseControl* control);
// Asks for a slot's highlight on a control (tables whose highlighted row
// moved when rows came in above it): the manager makes it the highlight of
// the control's screen, with `value` as its selected link, once the current
// screen updated, and scrolls it into view.
void MenuLib_QueueHighlight(int32_t slot, tMLBaseControl* control, int32_t value);
// Applies the queued requests (the manager's update does, each frame).
void MenuLib_ApplyHighlightRequests();

// Pop-up levels 1-9 over the current screen.
static constexpr int32_t kMLMaxPopupLevels = 9;
// Placements: -2/-1 the anchor's style, 0 centred, 1 above, 2 below, 3 left,
// 4 right, 5 centred without transition. False when refused (a tenth level).
bool MenuLib_OpenPopup(int32_t slot, tMLBaseControl* menu, tMLBaseControl* anchor, int32_t placement,
                       tMLBaseControl* otherAnchor, int32_t minWidth, bool chained = true, bool silent = false);
// Closes the top level, and the chained levels under it with closeAll; with
// writeValue a "menu" control above the screen's highlight takes value.
void MenuLib_ClosePopups(bool closeAll, bool writeValue, int32_t value, bool silent);
// Positions a pop-up against its anchor on the canvas; the transition the
// placement chose comes back (-1 none).
int32_t MenuLib_PlacePopup(tMLBaseControl* menu, tMLBaseControl* anchor, int32_t placement,
                           tMLBaseControl* otherAnchor, int32_t minWidth);
int32_t MenuLib_GetPopupCount();
// The level the players navigate (the tool tip's level not counted).
int32_t MenuLib_GetNavigationLevel();
tMLBaseControl* MenuLib_GetPopupRoot(int32_t level);
tMLBaseControl* MenuLib_GetLevelAnchor(int32_t level);
bool MenuLib_IsInPopup(const tMLBaseControl* control);
// Forgets every level (entering another screen, tests).
void MenuLib_ResetPopups();
// The tool tip: open flag, owner and the box shown.
bool MenuLib_IsToolTipOpen();
tMLBaseControl* MenuLib_GetToolTipOwner();
void MenuLib_DismissToolTip();
// Menus whose text is at most this long take the single-line tool-tip box.
static constexpr int32_t kMLToolTipSingleLine = 40;
void MenuLib_ExpireToolTip();
// The minimum width of the multi-line box for a text (0 for single lines).
int32_t MenuLib_GetToolTipMinWidth(const char* text, tMLBaseControl* box);
// The step of a shortcut id for pressed buttons: 1 next, -1 previous, 0 none.
int32_t MenuLib_ShortcutStep(int32_t id, uint32_t pressed);
// The hit of a pick ray (origin and end, xyz) on the plane z = 0; false
// when the ray's z extent is below 0.001.
bool MenuLib_RayToScreenPlane(const float* origin, const float* end, float hit[2]);
