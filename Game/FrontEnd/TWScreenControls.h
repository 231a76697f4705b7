#pragma once
// The controls screens ("controls_menu" and its in-round twin
// "hud_controls"): the keys bound to the nine in-round actions, on three
// pages; and the calibration message box of a motion controller.

#include "PXInput.h"

#include <cstdint>

class tMLDS;
class tMLScreen;

bool ControlsScreens_CreateDataSources();
void ControlsScreens_Bind();

class tScreenControlsMenu {
public:
    static constexpr int32_t kRows = 9;
    static constexpr int32_t kKeyTextSize = 32;

    static void Init();
    static void BindScreens();
    static void Refresh();
    static void RefreshScreens();
    static void SetPage(int32_t page);
    static void NextPage();
    static void PreviousPage();
    static void CancelChanges();
    static void HandleInput();
    static void OnGainFocus(tMLScreen* screen, bool inGame);
    static void OnLoseFocus(tMLScreen* screen, bool inGame);
    // The working copy of the in-round keyboard bindings (tests change it).
    static tPXInputBindings& GetWorking();
    // The page an in-round control type opens on (no input: -1).
    static int32_t PageOfControlType(int32_t type);
    static int32_t GetPage();
    static const char* GetKeyText(int32_t row);
    static tMLDS* GetDS();
};

class tScreenCalibrate {
public:
    static void Init();
    static void BindScreen();
    static bool IsCalibrating();
    static void End();
    static void OnOpen();
    static void OnClose();
};
