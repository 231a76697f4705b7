#pragma once
// The front end's first screens: start, autosave warning, profile
// selection, main menu (with the unlock-all sequence), options, single
// player and tutorials. Each has its data source, screen-event handlers and
// named actions; the screen controller makes and binds them at start-up.

#include "MenuLib/MLFunc.h"

#include <cstdint>

class tMLBaseControl;
class tMLDS;
class tMLScreen;

bool FrontEndScreens_CreateDataSources();
void FrontEndScreens_Bind();

class tScreenStartMenu {
public:
    static void Init();
    static void BindScreen();
    static void Start(int32_t pad);
    static void Close();
    static int32_t FindPortWithButtons(uint32_t mask);
    static int32_t GetStartPad();
    // Another screen's choice of the pad that plays (an accepted invitation).
    static void SetStartPad(int32_t pad);
    static void OnOpen();
    static void OnGainFocus();
    static void OnPostReadInput();
    static tMLDS* GetDS();
};

class tScreenSaveWarning {
public:
    static void Init();
    static void BindScreen();
    static void SetShowText(bool flag);
    static void SetWarnBoxVisible(bool flag);
    static void OnGainFocus(tMLScreen* screen);
    static void OnPostReadInput();
    static int32_t GetVar(uint32_t id);
};
constexpr uint32_t kSaveWarningButton = 0x466C6167u;   // 'Flag'
constexpr uint32_t kSaveWarningBox = 0x5774676Cu;      // 'Wtgl'
constexpr uint32_t kSaveWarningText = 0x53546578u;     // 'STex'

class tScreenProfileSelect {
public:
    static void Init();
    static void BindScreen();
    static void SelectProfile(tMLBaseControl* control, tMLBaseControl* other, int32_t kind, int32_t slot);
    static void ShowProfileDetails(int32_t n);
    static void RefreshNames();
    static void RefreshScreen();
    static void OnGainFocus(tMLScreen* screen);
    static void OnLoseFocus(tMLScreen* screen);
    static void OnPostReadInput();
    static void SetSelected(int32_t n);
    static int32_t GetSelected();
    static const char* GetPlayTimeText();
    static bool IsCreatePending();
    static tMLDS* GetDS();
};
constexpr uint32_t kProfileSelectedNo = 0x53504E6Fu;  // 'SPNo'
constexpr uint32_t kProfileToggle = 0x5074676Cu;      // 'Ptgl'

class tScreenMainMenu {
public:
    static void Init();
    static void BindScreen();
    static void OnOpen(tMLScreen* screen);
    static void OnGainFocus(tMLScreen* screen);
    static void OnPostReadInput();
    static void OnQuitAnswer(tMLBaseControl* control);
    static void PlayExhibition(int32_t slot);
    static int32_t GetContentLoads();
    static tMLActionFunc* GetQuitOwner();
};

class tScreenOptionsMenu {
public:
    static void Init();
    static void BindScreen();
};

class tScreenSinglePlayerMenu {
public:
    static void BindScreen();
    static void SelectGameType(int32_t type);
};

class tScreenTutorialsMenu {
public:
    static void BindScreen();
};

// The unlock-all detector: nine button masks in a row toggle the mode.
class tTWInputSequence {
public:
    static tTWInputSequence& Get();
    void Init(const uint32_t* sequence, int32_t length);
    void Update(uint32_t mask);
    bool IsActive() const { return m_active != 0; }
    int32_t GetStep() const { return m_step; }

private:
    const uint32_t* m_sequence = nullptr;
    int32_t m_length = 0;
    int32_t m_step = 0;
    uint8_t m_active = 0;
};
