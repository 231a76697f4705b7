#pragma once
// The settings screens: volumes ("Audio_menu" and its in-round twin
// "hud_audio") and display and detail ("visuals_menu" and "hud_visuals").
// Changes are live; confirming keeps them (volumes in the save, display and
// detail in "config.ini"), leaving unconfirmed puts the previous ones back.

#include "Game/SaveGame/TWProfile.h"
#include "Game/settings/TWSoundSettingsComponent.h"

#include <cstdint>

class tMLBaseControl;
class tMLDS;
class tMLScreen;
class tTWSoundCue;

bool SettingsScreens_CreateDataSources();
void SettingsScreens_Bind();

class tScreenAudioMenu {
public:
    class tAudioSettingsDS;
    static constexpr int32_t kRows = 4;
    static constexpr uint32_t kSettingsChanged = 17;

    static void Init();
    static void BindScreens();
    static void ChangeLevel(int32_t row, int32_t delta);
    static void RefreshRow(int32_t row);
    static void StopTestSounds();
    static void Confirm();
    static void SetDefaults();
    static void HandleInput();
    static void OnGainFocus(tMLScreen* screen, bool inGame);
    static void OnLoseFocus(tMLScreen* screen, bool inGame);
    static void OnClose();
    static void SelectRow(int32_t row);

    static tMLDS* GetDS();
    static tMLDS* GetRowDS();
    static const tTWSoundSettings& GetWorking();
    static bool IsChanged();
    static tTWSoundCue* GetHeldCommentaryCue();
};


class tScreenVisualsMenu {
public:
    class tVisualSettingsDS;
    static constexpr int32_t kRows = 7;
    static constexpr int32_t kUnsupportedMode = 9;

    static void Init();
    static void BindScreens();
    static void Reload();
    static void ChangeValue(int32_t row, int32_t delta);
    static void RefreshRow(int32_t row);
    static void Confirm();
    static void SetDefaults();
    static void HandleInput();
    static void OnScreenModeAnswer(int32_t answer);
    static void SetDefaultSettings(tTWVisualSettingsRecord* record);
    static void OnGainFocus(tMLScreen* screen, bool inGame);
    static void SelectRow(int32_t row);
    static void TogglePage();

    static tMLDS* GetDS();
    static tMLDS* GetRowDS();
    static const tTWVisualSettingsRecord& GetWorking();
    static const tTWVisualSettingsRecord& GetSaved();
    static bool IsChanged();
    static bool IsModeChanged();
    static int32_t GetPage();
    // The value of setting 0..6 in the working copy.
    static int32_t GetValue(int32_t setting);
};
