/*
 * Runs one shared yes/no dialog that shows on either of two menu screens, with all its state in
 * g_yesNo. A caller sets the texts first, then buttons and timeout, since SetText wipes both, and
 * names a pending owner before the screen opens. The open event makes that owner the current one.
 * After that the input event filters presses and the ready event runs the countdown. A click, a
 * press in single-button mode or an expired timeout reaches the owner through MLFunc_Call, and
 * closing the screen clears the texts and the owner.
 */
#include "Game/FrontEnd/TWScreenYesNoDialog.h"

#include "Game/FrontEnd/TWFrontEnd.h"
#include "MenuLib/MLControl.h"
#include "MenuLib/MLDataSource.h"
#include "MenuLib/MLFunc.h"
#include "MenuLib/MLMenu.h"
#include "MenuLib/MLScreen.h"
#include "PXSysServices.h"

#include <cstdio>
#include <cstring>

namespace {
struct tYesNoDialogState {
    char labels[3][64] = {};
    char message[256] = {};
    char title[128] = {};
    char countdown[256] = {};
    // Time on the FrontEnd_Now clock at which the dialog answers itself; 0 means no timeout is
    // running.
    uint32_t deadline = 0;
    tMLActionFunc* owner = nullptr;
    // Kept apart from owner because the open event carries no owner of its own: YesNoOpenEvent
    // picks it up from here. Closing clears owner but leaves this one set.
    tMLActionFunc* pendingOwner = nullptr;
    int32_t answeringPad = -1;
    // Input passes still to be discarded after opening.
    int32_t swallow = 0;
    int32_t restorePad = -1;
    tMLDS* ds = nullptr;
    // The integer variables when no data source exists (tests without the
    // menu set read the same values).
    int32_t vars[6] = {1, 2, 3, 0, 0, 0};
};
tYesNoDialogState g_yesNo;

// Position i here belongs to vars[i], so the two arrays must keep the same order. With the initial
// vars, the three button toggles start as 1, 2 and 3.
const uint32_t kYesNoIntIds[6] = {kYesNoButton1Toggle, kYesNoButton2Toggle, kYesNoButton3Toggle,
                                  kYesNoTextToggle,    kYesNoBackVisible,   kYesNoSingleButton};

int32_t YesNoIntSlot(uint32_t id)
{
    for (int32_t i = 0; i < 6; ++i)
        if (kYesNoIntIds[i] == id)
            return i;
    return -1;
}

// Writes the local copy and, once it exists, the data source. GetVar reads only the local copy, so
// a value set on the data source directly would not be seen there.
void YesNoSet(uint32_t id, int32_t value)
{
    const int32_t i = YesNoIntSlot(id);
    if (i >= 0)
        g_yesNo.vars[i] = value;
    if (g_yesNo.ds)
        g_yesNo.ds->Vars().SetInt(id, value);
}

// Copies at most size - 1 bytes; a cut text loses the high-bit bytes at the
// end of what is kept, so no multi-byte character is split.
void YesNoCopy(char* out, size_t size, const char* text)
{
    out[0] = 0;
    if (!text)
        return;
    const size_t length = std::strlen(text);
    // With size 64 and a 70-byte text, keep starts at 63. If the last two kept bytes have the high
    // bit set, it drops to 61. Text that fits is never trimmed.
    size_t keep = length < size - 1 ? length : size - 1;
    if (keep < length)
        while (keep > 0 && (uint8_t(text[keep - 1]) & 0x80))
            --keep;
    std::memcpy(out, text, keep);
    out[keep] = 0;
}

// Flags both screens, as the state doesn't record which one is showing; a screen that isn't found
// is skipped.
void YesNoRefresh(uint32_t bits)
{
    for (const char* path : {"//MenuLib/Main/profile_confirmation", "//MenuLib/Main/hud_confirmation"})
        if (tMLScreen* screen = MenuLib_FindScreen(path))
            screen->AddRefreshFlags(bits);
}

void* YesNoOpenEvent(tMLScreen*, int32_t, void*, void*, void*)
{
    tScreenYesNoDialog::OnOpen(g_yesNo.pendingOwner);
    return nullptr;
}
void* YesNoCloseEvent(tMLScreen*, int32_t, void*, void*, void*)
{
    tScreenYesNoDialog::OnClose();
    return nullptr;
}
void* YesNoInputEvent(tMLScreen*, int32_t, void*, void*, void*)
{
    tScreenYesNoDialog::OnPostReadInput();
    return nullptr;
}
void* YesNoReadyEvent(tMLScreen*, int32_t, void*, void*, void*)
{
    tScreenYesNoDialog::OnPostScreenReady();
    return nullptr;
}
void YesNoClickAction(tMLBaseControl* control, tMLBaseControl* other, int32_t kind, int32_t slot, void*)
{
    tScreenYesNoDialog::OnButtonClicked(control, other, kind, slot);
}
}  // namespace

bool tScreenYesNoDialog::Init()
{
    if (g_yesNo.ds)
        return true;
    static const tPXVars::tDesc kVars[] = {
        {tPXVars::kStringRef, "Button1", kYesNoButton1, 0, 0},
        {tPXVars::kStringRef, "Button2", kYesNoButton2, 0, 0},
        {tPXVars::kStringRef, "Button3", kYesNoButton3, 0, 0},
        {tPXVars::kStringRef, "Title", kYesNoTitle, 0, 0},
        {tPXVars::kStringRef, "GenTextString", kYesNoText, 0, 0},
        {tPXVars::kStringRef, "TimeoutText", kYesNoTimeoutText, 0, 0},
        {tPXVars::kInt, "ButtonOneToggle", kYesNoButton1Toggle, 1, 0},
        {tPXVars::kInt, "ButtonTwoToggle", kYesNoButton2Toggle, 2, 0},
        {tPXVars::kInt, "ButtonThreeToggle", kYesNoButton3Toggle, 3, 0},
        {tPXVars::kInt, "GeneralTextToggle", kYesNoTextToggle, 1, 0},
        {tPXVars::kInt, "BackButtonVis", kYesNoBackVisible, 1, 0},
        {tPXVars::kInt, "SingleButton", kYesNoSingleButton, 0, 0},
        {0, nullptr, 0, 0, 0},
    };
    g_yesNo.ds = new tMLDS("//Menulib/Main/yesnodialog/YesNoDialogDS", true);
    tPXVars& v = g_yesNo.ds->Vars();
    v.InitFromTableEx(kVars);
    // The strings are bound once, to the buffers in g_yesNo. Later changes write into those same
    // buffers and only ask for a refresh, so the buffers must stay where they are.
    v.SetString(kYesNoButton1, g_yesNo.labels[0]);
    v.SetString(kYesNoButton2, g_yesNo.labels[1]);
    v.SetString(kYesNoButton3, g_yesNo.labels[2]);
    v.SetString(kYesNoTitle, g_yesNo.title);
    v.SetString(kYesNoText, g_yesNo.message);
    v.SetString(kYesNoTimeoutText, g_yesNo.countdown);
    // Puts the current vars over the table's values, so settings made before the data source
    // existed still reach it.
    for (int32_t i = 0; i < 6; ++i)
        v.SetInt(kYesNoIntIds[i], g_yesNo.vars[i]);
    if (tMLActionFunc* click = MenuLib_BindAction("//func/yesnoclickbtn", &YesNoClickAction)) {
        click->m_user = g_yesNo.ds;
        click->DropRef();
    }
    return true;
}

void tScreenYesNoDialog::BindScreens()
{
    for (const char* path : {"//MenuLib/Main/profile_confirmation", "//MenuLib/Main/hud_confirmation"}) {
        tMLScreen* screen = MenuLib_FindScreen(path);
        if (!screen)
            continue;
        screen->SetEventHandler(kMLEventCloseScreen, &YesNoCloseEvent);
        screen->SetEventHandler(kMLEventOpenScreen, &YesNoOpenEvent);
        screen->SetEventHandler(kMLEventPostReadInput, &YesNoInputEvent);
        screen->SetEventHandler(kMLEventPostScreenReady, &YesNoReadyEvent);
    }
}

// Starts a new dialog: labels, countdown and deadline are cleared too, so SetButton1, SetButton2
// and SetTimeout must come after it. Single-button mode stays on until SetButton1 is called.
void tScreenYesNoDialog::SetText(const char* title, const char* message)
{
    for (char* label : g_yesNo.labels)
        label[0] = 0;
    g_yesNo.message[0] = g_yesNo.title[0] = g_yesNo.countdown[0] = 0;
    g_yesNo.deadline = 0;
    YesNoCopy(g_yesNo.title, sizeof g_yesNo.title, title);
    YesNoCopy(g_yesNo.message, sizeof g_yesNo.message, message);
    YesNoRefresh(2);
    YesNoSet(kYesNoSingleButton, 1);
}

void tScreenYesNoDialog::SetButton1(const char* label)
{
    YesNoCopy(g_yesNo.labels[0], sizeof g_yesNo.labels[0], label);
    const bool shown = g_yesNo.labels[0][0] != 0;
    // A toggle holds its button's number when shown and 0 when hidden.
    YesNoSet(kYesNoButton1Toggle, shown ? 1 : 0);
    YesNoSet(kYesNoBackVisible, shown ? 0 : 1);
    YesNoSet(kYesNoSingleButton, 0);
    YesNoRefresh(10);
}

void tScreenYesNoDialog::SetButton2(const char* label)
{
    YesNoCopy(g_yesNo.labels[1], sizeof g_yesNo.labels[1], label);
    YesNoSet(kYesNoButton2Toggle, g_yesNo.labels[1][0] ? 2 : 0);
    YesNoRefresh(10);
}

// Zero milliseconds cancels a running timeout.
void tScreenYesNoDialog::SetTimeout(uint32_t milliseconds)
{
    g_yesNo.deadline = milliseconds ? FrontEnd_Now() + milliseconds : 0;
}

void tScreenYesNoDialog::SetPendingOwner(tMLActionFunc* owner)
{
    g_yesNo.pendingOwner = owner;
}

void tScreenYesNoDialog::SetRestorePad(int32_t pad)
{
    g_yesNo.restorePad = pad;
}

int32_t tScreenYesNoDialog::GetRestorePad()
{
    return g_yesNo.restorePad;
}

int32_t tScreenYesNoDialog::GetAnsweringPad()
{
    return g_yesNo.answeringPad;
}

void tScreenYesNoDialog::OnOpen(tMLActionFunc* owner)
{
    g_yesNo.owner = owner;
    const bool any = g_yesNo.labels[0][0] || g_yesNo.labels[1][0] || g_yesNo.labels[2][0];
    // Works out the toggles again from all three labels; SetButton1 looks only at its own label
    // and SetButton2 leaves the back variable alone.
    YesNoSet(kYesNoBackVisible, any ? 0 : 1);
    YesNoSet(kYesNoButton1Toggle, g_yesNo.labels[0][0] ? 1 : 0);
    YesNoSet(kYesNoButton2Toggle, g_yesNo.labels[1][0] ? 2 : 0);
    YesNoSet(kYesNoButton3Toggle, g_yesNo.labels[2][0] ? 3 : 0);
    YesNoRefresh(10);
    g_yesNo.swallow = 10;
}

void tScreenYesNoDialog::OnClose()
{
    g_yesNo.owner = nullptr;
    SetRestorePad(0);
    SetText(nullptr, nullptr);
}

void tScreenYesNoDialog::OnPostReadInput()
{
    tMLMenuManager* menus = tMLMenuManager::Get();
    for (int32_t slot = 0; slot < 8; ++slot) {
        uint32_t pressed = menus->GetSlotPressed(slot);
        // The count drops once per pass, after the loop, so all eight slots are blanked alike for
        // the ten passes after opening.
        if (g_yesNo.swallow > 0) {
            menus->SetSlotPressed(slot, 0);
            continue;
        }
        if (pressed & 0x800000u) {
            g_yesNo.answeringPad = menus->GetSlotPad(slot);
            if (GetVar(kYesNoBackVisible) == 0) {
                // The bit is also cleared in the local value, so the write for 0x10 below can't
                // bring it back.
                pressed &= ~0x800000u;
                menus->SetSlotPressed(slot, pressed);
            }
        }
        if ((pressed & 0x10u) && GetVar(kYesNoSingleButton) == 1) {
            menus->SetSlotPressed(slot, pressed & ~0x10u);
            OnButtonClicked(nullptr, nullptr, 0, slot);
        }
    }
    if (g_yesNo.swallow > 0)
        --g_yesNo.swallow;
}

void tScreenYesNoDialog::OnPostScreenReady()
{
    if (!g_yesNo.deadline)
        return;
    const uint32_t now = FrontEnd_Now();
    // The signed difference stays right when the clock wraps past 32 bits. With 4500 ms left the
    // text is "..4", as the division drops the fraction.
    if (int32_t(g_yesNo.deadline - now) > 0) {
        std::snprintf(g_yesNo.countdown, sizeof g_yesNo.countdown, "..%u", (g_yesNo.deadline - now) / 1000u);
        YesNoRefresh(10);
        return;
    }
    // Cleared before the call, so the timeout fires once and a new deadline set by the owner
    // survives. With an owner, closing is left to it; without one, the dialog is closed here.
    g_yesNo.deadline = 0;
    if (g_yesNo.owner)
        MLFunc_Call(g_yesNo.owner, nullptr, nullptr, 0, 0);
    else
        ScreenController_CloseDialog(ScreenController_GetDialogMenu());
}

void tScreenYesNoDialog::OnButtonClicked(tMLBaseControl* control, tMLBaseControl* other, int32_t kind, int32_t slot)
{
    if (kind != 0)
        return;
    // Stored before the owner runs, so it can ask GetAnsweringPad who answered.
    g_yesNo.answeringPad = tMLMenuManager::Get()->GetSlotPad(slot);
    if (g_yesNo.owner)
        MLFunc_Call(g_yesNo.owner, control, other, kind, slot);
}

const char* tScreenYesNoDialog::GetTitle()
{
    return g_yesNo.title;
}
const char* tScreenYesNoDialog::GetMessage()
{
    return g_yesNo.message;
}
const char* tScreenYesNoDialog::GetButton(int32_t index)
{
    // Buttons count from 1; an index outside 1 to 3 gives an empty string.
    return index >= 1 && index <= 3 ? g_yesNo.labels[index - 1] : "";
}
const char* tScreenYesNoDialog::GetTimeoutText()
{
    return g_yesNo.countdown;
}
int32_t tScreenYesNoDialog::GetVar(uint32_t id)
{
    const int32_t i = YesNoIntSlot(id);
    return i >= 0 ? g_yesNo.vars[i] : 0;
}
int32_t tScreenYesNoDialog::GetSwallowCount()
{
    return g_yesNo.swallow;
}
tMLActionFunc* tScreenYesNoDialog::GetOwner()
{
    return g_yesNo.owner;
}
