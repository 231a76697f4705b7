#pragma once
// The front end's message box: title, message, up to two answer buttons, an
// optional countdown and an owner action told which button was chosen. One
// data source feeds the two dialog screens ("profile_confirmation" in the
// menus, "hud_confirmation" in a round).

#include <cstdint>

#include "MenuLib/MLFunc.h"
class tMLBaseControl;
class tMLScreen;

class tScreenYesNoDialog {
public:
    static bool Init();
    static void BindScreens();
    static void SetText(const char* title, const char* message);
    static void SetButton1(const char* label);
    static void SetButton2(const char* label);
    static void SetTimeout(uint32_t milliseconds);
    // The owner the next opening of a dialog screen takes.
    static void SetPendingOwner(tMLActionFunc* owner);
    static void SetRestorePad(int32_t pad);
    static int32_t GetRestorePad();
    static int32_t GetAnsweringPad();
    static void OnButtonClicked(tMLBaseControl* control, tMLBaseControl* other, int32_t kind, int32_t slot);

    // Screen events (public for the controller and the tests).
    static void OnOpen(tMLActionFunc* owner);
    static void OnClose();
    static void OnPostReadInput();
    static void OnPostScreenReady();

    // The texts and flags as the screens show them.
    static const char* GetTitle();
    static const char* GetMessage();
    static const char* GetButton(int32_t index);
    static const char* GetTimeoutText();
    static int32_t GetVar(uint32_t id);
    static int32_t GetSwallowCount();
    static tMLActionFunc* GetOwner();
};

// Variable ids of the dialog's data source.
constexpr uint32_t kYesNoButton1 = 0x42746E31u;      // 'Btn1'
constexpr uint32_t kYesNoButton2 = 0x42746E32u;      // 'Btn2'
constexpr uint32_t kYesNoButton3 = 0x42746E33u;      // 'Btn3'
constexpr uint32_t kYesNoTitle = 0x5469746Cu;        // 'Titl'
constexpr uint32_t kYesNoText = 0x47747874u;         // 'Gtxt'
constexpr uint32_t kYesNoTimeoutText = 0x54747874u;  // 'Ttxt'
constexpr uint32_t kYesNoButton1Toggle = 0x42743174u; // 'Bt1t'
constexpr uint32_t kYesNoButton2Toggle = 0x42743274u; // 'Bt2t'
constexpr uint32_t kYesNoButton3Toggle = 0x42743374u; // 'Bt3t'
constexpr uint32_t kYesNoTextToggle = 0x4774676Cu;   // 'Gtgl'
constexpr uint32_t kYesNoBackVisible = 0x42616E6Cu;  // 'Banl'
constexpr uint32_t kYesNoSingleButton = 0x4F6E6542u; // 'OneB'
