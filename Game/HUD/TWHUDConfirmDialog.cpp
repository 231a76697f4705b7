// The in-game confirm dialog: a question over play with yes, no and an
// optional cancel, each answered by its caller's callback.

#include "Game/HUD/TWHUDPanels.h"

#include "Game/DB/TWDBText.h"
#include "Game/FrontEnd/TWFrontEnd.h"
#include "MenuLib/MLDataSource.h"
#include "MenuLib/MLFunc.h"
#include "MenuLib/MLMenu.h"
#include "MenuLib/MLScreen.h"

namespace {

constexpr const char* kConfirmDialogScreen = "//MenuLib/Main/hud_dialog";

// Ids of the dialog's variables. kConfirmDialogVis also carries the answer state: 0 means
// answered, which the controller waits for.
enum : uint32_t {
    kConfirmMessage = 1, kConfirmYes = 2, kConfirmNo = 3, kConfirmCancel = 4, kConfirmCancelVis = 5,
    kConfirmDialogVis = 6,
};

const tPXVars::tDesc kConfirmDialogVars[] = {
    {tPXVars::kStringOwned, "ConfirmMessage", kConfirmMessage, 0, 0},
    {tPXVars::kStringOwned, "ConfirmYes", kConfirmYes, 0, 0},
    {tPXVars::kStringOwned, "ConfirmNo", kConfirmNo, 0, 0},
    {tPXVars::kStringOwned, "ConfirmCancel", kConfirmCancel, 0, 0},
    {tPXVars::kInt, "CancelVisibility", kConfirmCancelVis, 0, 0},
    {tPXVars::kInt, "DialogVisibility", kConfirmDialogVis, 0, 0},
    {0, nullptr, 0, 0, 0},
};

// State shared by the static methods and the plain function handlers, which get no panel pointer.
// The callbacks and button texts use the same order: 0 yes, 1 no, 2 cancel.
struct tConfirmDialogState {
    tTWHUDConfirmDialog* instance = nullptr;
    tMLDS* source = nullptr;
    tTWHUDConfirmDialog::tCallback callbacks[3] = {};
    char message[1024] = {};
    char buttons[3][32] = {};
    bool asking = false;
};
tConfirmDialogState g_confirmDialog;

// Opening the dialog's screen blocks pausing and tells the add-ons panel. ConfirmDialogClosed
// undoes both, so the two handlers must stay a pair.
void* ConfirmDialogOpened(tMLScreen* screen, int32_t, void*, void*, void*)
{
    ScreenController_SetPauseAllowed(false);
    tTWHUDAddonsComponent::SetDialogOpen(true);
    if (screen)
        screen->AddRefreshFlags(10);
    return nullptr;
}

void* ConfirmDialogClosed(tMLScreen* screen, int32_t, void*, void*, void*)
{
    ScreenController_SetPauseAllowed(true);
    tTWHUDAddonsComponent::SetDialogOpen(false);
    if (screen)
        screen->AddRefreshFlags(10);
    return nullptr;
}

// The button's index is a template argument because the handler signature has no place for it.
// Each instance is a plain function that can be bound by address.
template <int32_t Which>
void ConfirmDialogButton(tMLBaseControl*, tMLBaseControl*, int32_t code, int32_t, void*)
{
    if (code == 0)
        tTWHUDConfirmDialog::Answer(Which);
}

// The dialog's checked animation has run to an end: once answered (hidden)
// the dialog leaves; the end reached while it opens keeps it.
void ConfirmDialogController(tMLBaseControl*, tMLBaseControl*, int32_t code, int32_t, void*)
{
    tPXVars* v = tTWHUDConfirmDialog::GetVars();
    // Visibility starts at 1 and Show sets it to 1 again, so an animation that ends before an
    // answer does not close the dialog.
    if (code == 14 && v && v->GetInt(kConfirmDialogVis) == 0)
        tTWHUDConfirmDialog::Close();
}

}  // namespace

tTWHUDConfirmDialog::tTWHUDConfirmDialog(const char* path, tCGEntity* owner) : tTWHUDPanel(path, owner)
{
    g_confirmDialog.instance = this;
}

tTWHUDConfirmDialog::~tTWHUDConfirmDialog()
{
    // Only the registered panel clears the pointer. If a newer dialog was built before this one is
    // destroyed, its registration survives.
    if (g_confirmDialog.instance == this)
        g_confirmDialog.instance = nullptr;
}

void tTWHUDConfirmDialog::InitDataSource()
{
    if (g_confirmDialog.source)
        return;
    g_confirmDialog.source = TWHUD_MakeDataSource("//Menulib/Main/hud_dialog/Datastores", kConfirmDialogVars);
    if (tPXVars* v = TWHUD_Vars(g_confirmDialog.source)) {
        // Initial values that stand until the first Show replaces them all.
        v->SetInt(kConfirmDialogVis, 1);
        v->SetInt(kConfirmCancelVis, 1);
        v->SetString(kConfirmMessage, "MSG");
        v->SetString(kConfirmYes, "agree");
        v->SetString(kConfirmNo, "oh no");
        v->SetString(kConfirmCancel, "stop it");
    }
}

tPXVars* tTWHUDConfirmDialog::GetVars()
{
    InitDataSource();
    return TWHUD_Vars(g_confirmDialog.source);
}

// Does nothing when the dialog's screen is not loaded, so it has to run after loading for the
// buttons to work.
void tTWHUDConfirmDialog::BindFunctions()
{
    tMLScreen* screen = tMLScreen::Find(kConfirmDialogScreen, false);
    if (!screen)
        return;
    screen->Release();
    screen->SetEventHandler(kMLEventOpenScreen, &ConfirmDialogOpened);
    screen->SetEventHandler(kMLEventCloseScreen, &ConfirmDialogClosed);
    MenuLib_BindAction("//Funcs/Dialog/FNYes", &ConfirmDialogButton<0>);
    MenuLib_BindAction("//Funcs/Dialog/FNNo", &ConfirmDialogButton<1>);
    MenuLib_BindAction("//Funcs/Dialog/FNCancel", &ConfirmDialogButton<2>);
    MenuLib_BindAction("//Funcs/Dialog/DialogController", &ConfirmDialogController);
}

// Replaces the previous question completely, with its texts and callbacks, since there is a single
// shared state. Texts are looked up by key and cut to their buffers: 1024 bytes for the message,
// 32 for each button.
void tTWHUDConfirmDialog::Show(const char* messageKey, const char* yesKey, tCallback yes, const char* noKey,
                               tCallback no, const char* cancelKey, tCallback cancel)
{
    tConfirmDialogState& d = g_confirmDialog;
    TWText_CopyField(d.message, sizeof d.message, TWText_Lookup(messageKey));
    TWText_CopyField(d.buttons[0], sizeof d.buttons[0], TWText_Lookup(yesKey));
    TWText_CopyField(d.buttons[1], sizeof d.buttons[1], TWText_Lookup(noKey));
    TWText_CopyField(d.buttons[2], sizeof d.buttons[2], TWText_Lookup(cancelKey));
    d.callbacks[0] = yes;
    d.callbacks[1] = no;
    d.callbacks[2] = cancel;
    d.asking = true;
    if (tPXVars* v = GetVars()) {
        v->SetInt(kConfirmDialogVis, 1);
        // The callback decides whether cancel appears, not its key: a cancel text without a
        // callback stays hidden.
        v->SetInt(kConfirmCancelVis, cancel ? 1 : 0);
        v->SetString(kConfirmMessage, d.message);
        v->SetString(kConfirmYes, d.buttons[0]);
        v->SetString(kConfirmNo, d.buttons[1]);
        v->SetString(kConfirmCancel, d.buttons[2]);
    }
    if (tMLScreen* screen = tMLScreen::Find(kConfirmDialogScreen, false)) {
        screen->Release();
        MenuLib_QueueGoTo(screen, 0, 1);
    }
}

// Runs the chosen callback and hides the dialog, but does not leave the screen. The hidden state
// starts the way out: when the animation ends, ConfirmDialogController sees visibility 0 and calls
// Close.
void tTWHUDConfirmDialog::Answer(int32_t which)
{
    // Keeps the index inside the three callbacks.
    if (which < 0 || which > 2)
        return;
    ScreenController_SetPauseAllowed(true);
    // Cleared before the callback runs, so a callback that asks IsAsking gets false.
    g_confirmDialog.asking = false;
    // Every button's callback is checked: a caller may leave any of them out.
    if (tCallback callback = g_confirmDialog.callbacks[which])
        callback();
    if (tPXVars* v = GetVars())
        v->SetInt(kConfirmDialogVis, 0);
    // The data source is static but the panel is not, so the refresh is skipped when no panel is
    // registered or it found no screen.
    if (g_confirmDialog.instance && g_confirmDialog.instance->GetScreen())
        g_confirmDialog.instance->GetScreen()->AddRefreshFlags(10);
}

void tTWHUDConfirmDialog::Close()
{
    tMLScreen* screen = tMLScreen::Find(kConfirmDialogScreen, false);
    if (!screen)
        return;
    screen->Release();
    // Goes back only if the dialog is still the current screen; otherwise the step back would
    // leave some other screen.
    if (MenuLib_GetCurrentScreen() == screen)
        MLHistory_Back(true, 1, false);
}

// True from Show until one of the three buttons is answered, so it turns false before the closing
// animation is over.
bool tTWHUDConfirmDialog::IsAsking()
{
    return g_confirmDialog.asking;
}
