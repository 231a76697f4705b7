/*
 * Runs the screen where a player edits the character's look, hand and name. Edits go into a
 * working copy, g_cust.edited, mostly through ChangeOption and ToggleHand; RefreshDS publishes the
 * state to the screen's variables, and OnPostScreenReady applies the copy to the character and
 * renders the preview. Confirm writes the copy to the profile, while losing focus without it
 * selects the earlier preset again. Init must come before the screen gains focus, as Enter uses
 * the working copy unchecked. Name entry is a mode that takes over input until it ends, and a
 * dialog's answer decides whether the name is kept.
 */
#include "Game/FrontEnd/TWScreenCustomise.h"

#include "Game/DB/TWCharacter.h"
#include "Game/Entities/TWSettingsEntity.h"
#include "Game/FrontEnd/TWFrontEnd.h"
#include "Game/FrontEnd/TWTextEntry.h"
#include "Game/Input/TWInput.h"
#include "Game/SaveGame/SavedGame.h"
#include "Game/SaveGame/TWProfile.h"

#include "MenuLib/MLControl.h"
#include "MenuLib/MLDataSource.h"
#include "MenuLib/MLMenu.h"
#include "MenuLib/MLScreen.h"
#include "PCBitmap.h"
#include "PXAsset.h"
#include "PXInput.h"
#include "PXText.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kCustomiseScreen = "//menulib/main/customize_menu";
constexpr const char* kCustomiseImageRef = "{//gui/frontend/3D_character_img}";
constexpr const char* kCustomiseWaitRef = "{//gui/frontend/data_activity}";
// Bytes in the plain name's buffer, its closing zero included.
constexpr int32_t kCustomiseNameSize = 46;
// This and the next three are bits of a slot's pressed mask, tested in OnPostReadInput.
// kCustomisePadCancel is also tested against each pad's held bits during name entry.
constexpr uint32_t kCustomiseAccept = 0x10u;
constexpr uint32_t kCustomiseHand = 0x40u;
constexpr uint32_t kCustomisePadCancel = 0x80u;
constexpr uint32_t kCustomiseRename = 0x200u;
constexpr uint32_t kCustomiseReleaseMask = 0xffc3ffffu;

// Packs four characters with the first in the top byte, so adding to an id steps its last
// character: Id4("Cat1") is 0x43617431, and adding 1 gives Id4("Cat2"). The array type admits only
// literals of four characters.
constexpr uint32_t Id4(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint32_t(uint8_t(s[3]));
}
constexpr uint32_t kIdSelected = Id4("Sen1");
constexpr uint32_t kIdDispVariations = Id4("Din1");
constexpr uint32_t kIdChanged = Id4("Edn1");
constexpr uint32_t kIdPlayerName = Id4("Plt1");
constexpr uint32_t kIdColourText = Id4("Cbt1");
constexpr uint32_t kIdModelVis = Id4("Mvn1");
constexpr uint32_t kIdEditing = Id4("Enn1");
constexpr uint32_t kIdLeftHanded = Id4("Len1");
constexpr uint32_t kIdModelBmp = Id4("Mit1");
constexpr uint32_t kIdLogoBmp = Id4("Lbt1");
constexpr uint32_t kIdOptionName = Id4("Opt1");
constexpr uint32_t kIdOptionBmp = Id4("Obt1");
constexpr uint32_t kIdAlphaBmp = Id4("Abt1");

uint32_t CustomiseCatId(int32_t i)
{
    return Id4("Cat1") + uint32_t(i);
}
// The tenth id ends in '0' because the character after '9' is ':', and a plain sum would miss the
// "Sin0" that Init declares.
uint32_t CustomiseSelId(int32_t n)  // n = 1..10
{
    return n == 10 ? Id4("Sin0") : Id4("Sin1") + uint32_t(n - 1);
}
uint32_t CustomiseNextId(int32_t i)
{
    return Id4("Nvn1") + uint32_t(i);
}

struct tCustomiseState {
    tMLDS* ds = nullptr;
    tMLDS* categoryDS = nullptr;
    tTWAppearance* edited = nullptr;
    // Both indexes are derived from the edited appearance by RefreshCategory: the option's place
    // in its category, and the variation's place counted through all options before it.
    int32_t optionIndex[tScreenCustomiseMenu::kCategories] = {};
    int32_t flatIndex[tScreenCustomiseMenu::kCategories] = {};
    // Sum of the variation counts per category, or -1 until it is first worked out with the
    // database loaded.
    int32_t totals[tScreenCustomiseMenu::kCategories] = {-1, -1, -1, -1, -1, -1};
    // The list GetRowCount was last asked about; FillRow gets no list number and relies on this.
    int32_t lastList = 0;
    // Together with lastCategory, the option whose alpha picture was published last, so that the
    // picture is looked up again only when the option changes.
    int32_t lastAlphaOption = -1;
    int32_t selected = 0;
    int32_t lastCategory = 0;
    uint8_t optionsMode = 1;
    uint8_t changed = 0;
    // Stays set until ApplyAppearance finds the character not loading, so a change made during a
    // load waits and is not lost.
    uint8_t modelNeedsUpdate = 0;
    uint8_t modelShown = 0;
    uint8_t active = 0;
    uint8_t editing = 0;
    // Set when the rename question is shown, so that focus changes around the dialog neither
    // reload the profile nor put the old preset back.
    uint8_t returningFromRename = 0;
    tTWCharacter* character = nullptr;
    // The preset to select when focus is lost: the character's own as found on entry, or the
    // edited one after Confirm.
    int32_t presetId = 0;
    char plainName[kCustomiseNameSize] = {};
    // The plain name with its markup characters doubled. Only the plain one goes to the profile.
    char displayName[tScreenCustomiseMenu::kDisplaySize] = {};
    char categoryNames[5][64] = {};
    tPXBitmap* image = nullptr;
    tMLBaseControl* nameControl = nullptr;
    tMLActionFunc* renameOwner = nullptr;
};
tCustomiseState g_cust;

// Null until the database is loaded, so callers check the result each time.
const tTWAppearanceDB::tCategory* CustomiseCategory(int32_t c)
{
    tTWAppearanceDB* db = tTWAppearanceDB::Get();
    return db && db->IsLoaded() ? db->GetCategoryByIndex(c) : nullptr;
}

// o must point into cat->options, as the position is a pointer difference. A null argument gives
// 0, the same as the first option.
int32_t CustomiseOptionPos(const tTWAppearanceDB::tCategory* cat, const tTWAppearanceDB::tOption* o)
{
    return cat && o ? int32_t(o - cat->options) : 0;
}

int32_t CustomiseTotal(int32_t c)
{
    if (c < 0 || c >= tScreenCustomiseMenu::kCategories)
        return 0;
    // With the database not loaded, 0 is returned but not stored, so the sum is tried again on a
    // later call.
    if (g_cust.totals[c] < 0) {
        const tTWAppearanceDB::tCategory* cat = CustomiseCategory(c);
        if (!cat)
            return 0;
        int32_t total = 0;
        for (int32_t i = 0; i < cat->optionCount; ++i)
            total += cat->options[i].variationCount;
        g_cust.totals[c] = total;
    }
    return g_cust.totals[c];
}

void CustomiseRefreshFlags(bool add)
{
    if (tMLScreen* screen = MenuLib_FindScreen(kCustomiseScreen)) {
        if (add)
            screen->AddRefreshFlags(5);
        else
            screen->ClearRefreshFlags(5);
    }
}

// Clearing a slot's bits marks the input as used, so a handler that runs afterwards finds nothing
// left to act on.
void CustomiseClearSlot(int32_t slot, bool held, bool pressed)
{
    tMLMenuManager* menus = tMLMenuManager::Get();
    if (held)
        menus->SetSlotHeld(slot, 0);
    if (pressed)
        menus->SetSlotPressed(slot, 0);
}

void CustomiseRequestSave()
{
    tVelstraSaveSystem::Get()->RequestSave(0);
}

// ---- Bindings ------------------------------------------------------------------------------

void* CustomiseOpenEvent(tMLScreen* screen, int32_t, void*, void*, void*)
{
    ScreenController_EnterMenuTree(screen);
    tScreenCustomiseMenu::OnOpen();
    return nullptr;
}
void* CustomiseCloseEvent(tMLScreen* screen, int32_t, void*, void*, void*)
{
    ScreenController_LeaveMenuTree(screen);
    tScreenCustomiseMenu::OnClose();
    return nullptr;
}
void* CustomiseGainFocusEvent(tMLScreen* screen, int32_t, void*, void*, void*)
{
    tScreenCustomiseMenu::OnGainFocus(screen);
    return nullptr;
}
void* CustomiseLoseFocusEvent(tMLScreen* screen, int32_t, void*, void*, void*)
{
    tScreenCustomiseMenu::OnLoseFocus(screen);
    return nullptr;
}
void* CustomiseReadyEvent(tMLScreen*, int32_t, void*, void*, void*)
{
    tScreenCustomiseMenu::OnPostScreenReady();
    return nullptr;
}
void* CustomiseInputEvent(tMLScreen*, int32_t, void*, void*, void*)
{
    tScreenCustomiseMenu::OnPostReadInput();
    return nullptr;
}
void* CustomisePreFrameEvent(tMLScreen*, int32_t, void*, void*, void*)
{
    tMLScreen* screen = MenuLib_FindScreen(kCustomiseScreen);
    // Covers name entry while another screen is current. Only the text is updated from here; the
    // end of the entry is still handled by OnPostReadInput.
    if (g_cust.editing && tMLMenuManager::Get()->IsInputLocked() && MenuLib_GetCurrentScreen() != screen) {
        CustomiseRefreshFlags(false);
        if (screen)
            screen->ClearRefreshFlags(10);
        tTWTextEntry::Get().Update();
    }
    return nullptr;
}

// Acts on event kind 0 only, steps the selected category, and then clears the slot so that the
// same press is not used twice.
void CustomiseIncAction(tMLBaseControl*, tMLBaseControl*, int32_t kind, int32_t slot, void*)
{
    if (kind != 0)
        return;
    tScreenCustomiseMenu::ChangeOption(g_cust.selected, 1);
    CustomiseClearSlot(slot, true, true);
}
void CustomiseDecAction(tMLBaseControl*, tMLBaseControl*, int32_t kind, int32_t slot, void*)
{
    if (kind != 0)
        return;
    tScreenCustomiseMenu::ChangeOption(g_cust.selected, -1);
    CustomiseClearSlot(slot, true, true);
}
// Changes no option; it only uses up the press.
void CustomiseSetAction(tMLBaseControl*, tMLBaseControl*, int32_t kind, int32_t slot, void*)
{
    if (kind == 0)
        CustomiseClearSlot(slot, true, true);
}
// Category 5 is stepped by its own pair of actions, since the selection covers only 0 to 4.
void CustomiseIncPlayerAction(tMLBaseControl*, tMLBaseControl*, int32_t kind, int32_t, void*)
{
    if (kind == 0)
        tScreenCustomiseMenu::ChangeOption(5, 1);
}
void CustomiseDecPlayerAction(tMLBaseControl*, tMLBaseControl*, int32_t kind, int32_t, void*)
{
    if (kind == 0)
        tScreenCustomiseMenu::ChangeOption(5, -1);
}
void CustomiseConfirmAction(tMLBaseControl*, tMLBaseControl*, int32_t kind, int32_t, void*)
{
    if (kind == 0)
        tScreenCustomiseMenu::Confirm();
}
void CustomiseHandAction(tMLBaseControl*, tMLBaseControl*, int32_t kind, int32_t, void*)
{
    if (kind == 0)
        tScreenCustomiseMenu::ToggleHand();
}
void CustomiseRenameAction(tMLBaseControl*, tMLBaseControl*, int32_t kind, int32_t, void*)
{
    // ToggleNameEntry would end an entry already in progress, hence the test of editing.
    if (kind == 0 && !g_cust.editing)
        tScreenCustomiseMenu::ToggleNameEntry();
}
void CustomiseColoursAction(tMLBaseControl*, tMLBaseControl*, int32_t kind, int32_t, void*)
{
    if (kind == 0)
        tScreenCustomiseMenu::ToggleColours();
}
void CustomiseCategoryAction(tMLBaseControl* control, tMLBaseControl*, int32_t kind, int32_t slot, void*)
{
    tMLMenuManager* menus = tMLMenuManager::Get();
    // Kind 5 moves the selection to the control's row. The range check keeps out rows beyond the
    // five categories, and an unchanged row causes no refresh.
    if (kind == 5) {
        const int32_t index = control ? control->GetRowIndex() : g_cust.selected;
        if (index != g_cust.selected && index >= 0 && index < 5) {
            g_cust.selected = index;
            menus->SetSlotHeld(slot, 0);
            tScreenCustomiseMenu::RefreshDS();
        }
        return;
    }
    if (kind == 16) {
        const uint32_t pressed = menus->GetSlotPressed(slot);
        // One bit is handled per event, tested in this order: 2 steps the option forward, 1 steps
        // it back, 4 selects the category before and 8 the one after, stopping at 0 and 4. With
        // none of them set the press stays in the slot.
        if (pressed & 2u) {
            tScreenCustomiseMenu::ChangeOption(g_cust.selected, 1);
        } else if (pressed & 1u) {
            tScreenCustomiseMenu::ChangeOption(g_cust.selected, -1);
        } else if (pressed & 4u) {
            if (g_cust.selected > 0)
                --g_cust.selected;
            tScreenCustomiseMenu::RefreshDS();
        } else if (pressed & 8u) {
            if (g_cust.selected < 4)
                ++g_cust.selected;
            tScreenCustomiseMenu::RefreshDS();
        } else {
            return;
        }
        menus->SetSlotPressed(slot, 0);
        return;
    }
    // Without a change there is nothing to confirm, and the press is left in the slot.
    if (kind == 0 && g_cust.changed) {
        tScreenCustomiseMenu::Confirm();
        menus->SetSlotPressed(slot, 0);
    }
}
void CustomiseRenameAnswer(tMLBaseControl* control, tMLBaseControl*, int32_t, int32_t, void*)
{
    tScreenCustomiseMenu::RenameDialogCallbackFunc(control);
}

// The five categories' names (the database may load after the screens are
// made, so entering the screen writes them again).
void CustomiseCategoryNames()
{
    if (!g_cust.ds)
        return;
    for (int32_t i = 0; i < 5; ++i) {
        const tTWAppearanceDB::tCategory* cat = CustomiseCategory(i);
        // A category that cannot be found gives an empty name, and a long one is cut to 63 bytes.
        std::snprintf(g_cust.categoryNames[i], sizeof g_cust.categoryNames[i], "%s",
                      cat ? FrontEnd_Text(cat->GetName(), false) : "");
        g_cust.ds->Vars().SetString(CustomiseCatId(i), g_cust.categoryNames[i]);
    }
}

// The reference that the binding returns is dropped here, as this code keeps no pointer to the
// action.
void CustomiseBind(const char* name, tMLActionFunc::tUserFn fn)
{
    char path[128];
    std::snprintf(path, sizeof path, "//Menulib/Main/customize_menu/%s", name);
    if (tMLActionFunc* f = MenuLib_BindAction(path, fn))
        f->DropRef();
}

}  // namespace

// Serves two lists per category from one source: list 2c has a row per option, list 2c + 1 a row
// per variation across all options. List 5 is thus the variations of category 2.
class tScreenCustomiseMenu::tCustomiseDS : public tMLDS {
public:
    using tMLDS::tMLDS;
    int32_t GetRowCount(int32_t list) override
    {
        g_cust.lastList = list;
        const int32_t c = list / 2;
        const tTWAppearanceDB::tCategory* cat = CustomiseCategory(c);
        if (!cat)
            return 0;
        return list % 2 == 0 ? cat->optionCount : CustomiseTotal(c);
    }
    // Fills a row of the list last passed to GetRowCount, so a list's count has to be asked for
    // before its rows.
    void FillRow(int32_t row, tMLBaseControl*) override
    {
        const int32_t c = g_cust.lastList / 2;
        const tTWAppearanceDB::tCategory* cat = CustomiseCategory(c);
        if (!cat || row < 0)
            return;
        if (g_cust.lastList % 2 == 0) {
            const tTWAppearanceDB::tOption* o = cat->GetOption(row);
            // A logo is named only when its bitmap can be found; otherwise the variable is
            // emptied, so the row does not keep the logo of the one before.
            Vars().SetString(kIdLogoBmp, o && tPXBitmap::Find(o->logo) ? o->logo : "");
            return;
        }
        // Turns the flat row into an option and a variation. With counts 3, 2, 4, row 4 leaves 1
        // after the first option, so it is option 1, variation 1. Options without variations are
        // passed over.
        int32_t rest = row;
        int32_t option = 0;
        while (option < cat->optionCount && rest >= cat->options[option].variationCount)
            rest -= cat->options[option++].variationCount;
        const tTWAppearanceDB::tOption* o = cat->GetOption(option);
        const tTWAppearanceDB::tVariation* v = o ? o->GetVariation(rest) : nullptr;
        if (!v)
            return;
        Vars().SetString(kIdOptionName, FrontEnd_Text(v->name, false));
        Vars().SetString(kIdOptionBmp, v->texture);
        if (option != g_cust.lastAlphaOption || c != g_cust.lastCategory) {
            g_cust.lastAlphaOption = option;
            g_cust.lastCategory = c;
            Vars().SetString(kIdAlphaBmp, tPXBitmap::Find(o->path) ? o->path : "");
        }
    }
};

// Doubles each '{' and '[', so "a{b" becomes "a{{b". limit stops the taking of further characters,
// and outSize bounds the writing with its closing zero. With a limit of outSize - 2, as SetNames
// passes, a mark and its double always fit together. A null text gives an empty string.
void Customise_DoubleMarkup(char* out, int32_t outSize, const char* text, int32_t limit)
{
    if (!out || outSize <= 0)
        return;
    int32_t n = 0;
    for (const char* p = text ? text : ""; *p && n < limit && n < outSize - 1; ++p) {
        out[n++] = *p;
        if ((*p == '{' || *p == '[') && n < outSize - 1)
            out[n++] = *p;
    }
    out[n] = 0;
}

void tScreenCustomiseMenu::SetNames(const char* plain)
{
    PXString_CopyBounded(g_cust.plainName, plain ? plain : "", kCustomiseNameSize);
    // Built from the plain name after that has been cut to its buffer, so the screen does not show
    // characters that would not be saved.
    Customise_DoubleMarkup(g_cust.displayName, kDisplaySize, g_cust.plainName, kDisplaySize - 2);
    if (g_cust.ds)
        g_cust.ds->Vars().SetString(kIdPlayerName, g_cust.displayName);
}

// Each object is made only once, so a second call just publishes the waiting picture, the model
// flag and the category names again.
void tScreenCustomiseMenu::Init()
{
    if (!g_cust.edited)
        g_cust.edited = new tTWAppearance();
    if (!g_cust.ds) {
        static const tPXVars::tDesc kVars[] = {
            {tPXVars::kInt, "SelectedCategory", kIdSelected, 1, 0},
            {tPXVars::kInt, "DispVariations", kIdDispVariations, 1, 0},
            {tPXVars::kInt, "PlayerChanged", kIdChanged, 1, 0},
            {tPXVars::kStringRef, "PlayerName", kIdPlayerName, 1, 0},
            {tPXVars::kStringRef, "CategoryName1", Id4("Cat1"), 1, 0},
            {tPXVars::kStringRef, "CategoryName2", Id4("Cat2"), 1, 0},
            {tPXVars::kStringRef, "CategoryName3", Id4("Cat3"), 1, 0},
            {tPXVars::kStringRef, "CategoryName4", Id4("Cat4"), 1, 0},
            {tPXVars::kStringRef, "CategoryName5", Id4("Cat5"), 1, 0},
            {tPXVars::kStringRef, "ColorBtnTxt", kIdColourText, 1, 0},
            {tPXVars::kInt, "SelectedOption1", Id4("Sin1"), 1, 0},
            {tPXVars::kInt, "SelectedOption2", Id4("Sin2"), 1, 0},
            {tPXVars::kInt, "SelectedOption3", Id4("Sin3"), 1, 0},
            {tPXVars::kInt, "SelectedOption4", Id4("Sin4"), 1, 0},
            {tPXVars::kInt, "SelectedOption5", Id4("Sin5"), 1, 0},
            {tPXVars::kInt, "SelectedOption6", Id4("Sin6"), 1, 0},
            {tPXVars::kInt, "SelectedOption7", Id4("Sin7"), 1, 0},
            {tPXVars::kInt, "SelectedOption8", Id4("Sin8"), 1, 0},
            {tPXVars::kInt, "SelectedOption9", Id4("Sin9"), 1, 0},
            {tPXVars::kInt, "SelectedOption10", Id4("Sin0"), 1, 0},
            {tPXVars::kInt, "NextOptionVis1", Id4("Nvn1"), 1, 0},
            {tPXVars::kInt, "NextOptionVis2", Id4("Nvn2"), 1, 0},
            {tPXVars::kInt, "NextOptionVis3", Id4("Nvn3"), 1, 0},
            {tPXVars::kInt, "NextOptionVis4", Id4("Nvn4"), 1, 0},
            {tPXVars::kInt, "NextOptionVis5", Id4("Nvn5"), 1, 0},
            {tPXVars::kInt, "ModelVis", kIdModelVis, 1, 0},
            {tPXVars::kInt, "EditingName", kIdEditing, 1, 0},
            {tPXVars::kInt, "LeftHanded", kIdLeftHanded, 1, 0},
            {tPXVars::kStringRef, "ModelBmp", kIdModelBmp, 1, 0},
            {0, nullptr, 0, 0, 0}};
        g_cust.ds = new tMLDS("//Menulib/Main/customize_menu/ds", true);
        g_cust.ds->Vars().InitFromTableEx(kVars);
    }
    if (!g_cust.categoryDS) {
        static const tPXVars::tDesc kVars[] = {
            {tPXVars::kStringRef, "OptionName", kIdOptionName, 1, 0},
            {tPXVars::kStringRef, "OptionBmp", kIdOptionBmp, 1, 0},
            {tPXVars::kStringRef, "AlphaBmp", kIdAlphaBmp, 1, 0},
            {tPXVars::kStringRef, "LogoBmp", kIdLogoBmp, 1, 0},
            {tPXVars::kInt, "SelOption", Id4("Son1"), 1, 0},
            {tPXVars::kStringRef, "VariationName", Id4("Vat1"), 1, 0},
            {tPXVars::kStringRef, "VariationBmp", Id4("Vbt1"), 1, 0},
            {tPXVars::kInt, "SelVariation", Id4("Svn1"), 1, 0},
            {0, nullptr, 0, 0, 0}};
        g_cust.categoryDS = new tCustomiseDS("//Menulib/Main/customize_menu/categoryds", true);
        g_cust.categoryDS->Vars().InitFromTableEx(kVars);
    }
    tPXVars& vars = g_cust.ds->Vars();
    vars.SetString(kIdModelBmp, kCustomiseWaitRef);
    vars.SetInt(kIdModelVis, g_cust.modelShown);
    CustomiseCategoryNames();
}

// The actions are bound even when the screen is not found; the name control and the event handlers
// need it.
void tScreenCustomiseMenu::BindScreen()
{
    CustomiseBind("decoption", &CustomiseDecAction);
    CustomiseBind("incoption", &CustomiseIncAction);
    CustomiseBind("setoption", &CustomiseSetAction);
    CustomiseBind("selcategory", &CustomiseCategoryAction);
    CustomiseBind("togglecolors", &CustomiseColoursAction);
    CustomiseBind("togglehand", &CustomiseHandAction);
    CustomiseBind("rename", &CustomiseRenameAction);
    CustomiseBind("incplayer", &CustomiseIncPlayerAction);
    CustomiseBind("decplayer", &CustomiseDecPlayerAction);
    CustomiseBind("confirmchanges", &CustomiseConfirmAction);
    // Kept because ToggleNameEntry hands it to the rename dialog, whose answer then arrives in
    // CustomiseRenameAnswer.
    g_cust.renameOwner = MenuLib_BindAction("//func/DlgCustomiseRenameCB", &CustomiseRenameAnswer);
    if (g_cust.renameOwner)
        g_cust.renameOwner->DropRef();
    tMLScreen* screen = MenuLib_FindScreen(kCustomiseScreen);
    if (!screen)
        return;
    if (tMLBaseControl* root = screen->GetRoot())
        SetNameControl(ScreenController_FindControlIn(root, "player_name2"));
    screen->SetEventHandler(kMLEventOpenScreen, &CustomiseOpenEvent);
    screen->SetEventHandler(kMLEventCloseScreen, &CustomiseCloseEvent);
    screen->SetEventHandler(kMLEventGainFocus, &CustomiseGainFocusEvent);
    screen->SetEventHandler(kMLEventLoseFocus, &CustomiseLoseFocusEvent);
    screen->SetEventHandler(kMLEventPostReadInput, &CustomiseInputEvent);
    screen->SetEventHandler(kMLEventPostScreenReady, &CustomiseReadyEvent);
    screen->SetEventHandler(kMLEventPreFrame, &CustomisePreFrameEvent);
}

// Starts an editing session from the current profile, which discards edits that were not
// confirmed. Without a profile the name is empty and the working copy keeps what it held, apart
// from its preset.
void tScreenCustomiseMenu::Enter()
{
    tTWProfile* profile = tVelstraSaveSystem::Get()->GetCurrentProfile();
    SetNames(profile ? profile->GetNameText() : "");
    g_cust.optionsMode = 1;
    g_cust.changed = 0;
    if (profile)
        g_cust.edited->CopyFrom(profile->GetAppearance());
    g_cust.edited->SetPresetById(0);
    g_cust.character = tTWSettingsEntity::GetPlayerCharacter(0);
    if (tTWCharacter* character = g_cust.character) {
        // Read before CopyAppearance changes the character's look, since OnLoseFocus needs the
        // earlier preset to go back to.
        g_cust.presetId = character->GetAppearance().GetPresetId();
        character->CopyAppearance(*g_cust.edited);
        character->SetInGame(false);
        if (g_cust.ds)
            g_cust.ds->Vars().SetInt(kIdLeftHanded, character->IsLeftHanded() ? 1 : 0);
        // Made on the first entry and used again on later ones.
        if (!g_cust.image)
            g_cust.image = FrontEnd_FindOrCreatePicture("3D_character_img", 512, 512, true);
        character->SetRenderTarget(g_cust.image);
    }
    CustomiseCategoryNames();
    for (int32_t c = 0; c < 5; ++c)
        RefreshCategory(c);
    // The model is not built here. OnPostScreenReady does it once the character is no longer
    // loading.
    g_cust.modelNeedsUpdate = 1;
    RefreshDS();
}

// Copies the state into the screen's variables. Most changes to g_cust stay invisible until this
// runs, so whoever changes it has to call this afterwards.
void tScreenCustomiseMenu::RefreshDS()
{
    if (!g_cust.ds)
        return;
    tPXVars& vars = g_cust.ds->Vars();
    vars.SetInt(kIdSelected, g_cust.selected);
    vars.SetInt(kIdDispVariations, g_cust.optionsMode);
    vars.SetInt(kIdChanged, g_cust.changed);
    vars.SetString(kIdPlayerName, g_cust.displayName);
    vars.SetString(kIdColourText,
                   FrontEnd_Text(g_cust.optionsMode ? "options_heading" : "customize_colours_heading", false));
    // Category c uses id 2c + 1 for its option and 2c + 2 for its flat index, so category 4 takes
    // 9 and 10. These are the data source's list numbers plus one.
    for (int32_t c = 0; c < 5; ++c) {
        vars.SetInt(CustomiseSelId(2 * c + 1), g_cust.optionIndex[c]);
        vars.SetInt(CustomiseSelId(2 * c + 2), g_cust.flatIndex[c]);
        // With a total of 9, index 7 still has a next one and index 8 does not. A total of 0
        // compares 0 with -1 and gives no next one either.
        vars.SetInt(CustomiseNextId(c), g_cust.flatIndex[c] < CustomiseTotal(c) - 1 ? 1 : 0);
    }
    vars.SetInt(kIdModelVis, g_cust.modelShown);
    vars.SetInt(kIdEditing, g_cust.editing);
    vars.SetInt(kIdLeftHanded, g_cust.edited && g_cust.edited->IsLeftHanded() ? 1 : 0);
    // The screen reads its data again.
    if (tMLScreen* screen = MenuLib_FindScreen(kCustomiseScreen))
        screen->AddRefreshFlags(10);
}

// Works out both indexes from the edited appearance. With counts 3, 2, 4, option 2 and variation 1
// give a flat index of 3 + 2 + 1 = 6. For category 5, or when data is missing, the flat index is
// the option index.
void tScreenCustomiseMenu::RefreshCategory(int32_t c)
{
    if (c < 0 || c >= kCategories || !g_cust.edited)
        return;
    const tTWAppearanceDB::tCategory* cat = CustomiseCategory(c);
    const tTWAppearanceDB::tOption* o = g_cust.edited->GetOption(c);
    g_cust.optionIndex[c] = CustomiseOptionPos(cat, o);
    if (c == 5 || !cat || !o) {
        g_cust.flatIndex[c] = g_cust.optionIndex[c];
        return;
    }
    int32_t flat = 0;
    for (int32_t i = 0; i < g_cust.optionIndex[c]; ++i)
        flat += cat->options[i].variationCount;
    const tTWAppearanceDB::tVariation* v = g_cust.edited->GetVariation(c);
    g_cust.flatIndex[c] = flat + (v ? int32_t(v - o->variations) : 0);
}

// For category 5, index is an option number. For the others it counts from the current option's
// first variation: below 0 moves to the previous option's last variation, at or past the count to
// the next option's first. With counts 3, 2, 4 and option 1 current, index 2 gives option 2,
// variation 0, and index -1 gives option 0, variation 2. Where there is no such option it returns
// false and changes nothing.
bool tScreenCustomiseMenu::SelectFlat(int32_t c, int32_t index)
{
    const tTWAppearanceDB::tCategory* cat = CustomiseCategory(c);
    tTWAppearance* a = g_cust.edited;
    const tTWAppearanceDB::tOption* o = a ? a->GetOption(c) : nullptr;
    if (!cat || !o)
        return false;
    const int32_t p = CustomiseOptionPos(cat, o);
    if (c == 5) {
        if (index < 0 || index >= cat->optionCount)
            return false;
        a->SetOption(c, cat->options[index].id);
    } else if (index < 0) {
        if (p <= 0)
            return false;
        const tTWAppearanceDB::tOption& prev = cat->options[p - 1];
        // The option is set before the variation, whose id is taken from that option's own table.
        a->SetOption(c, prev.id);
        if (prev.variationCount > 0)
            a->SetVariation(c, prev.variations[prev.variationCount - 1].id);
    } else if (index < o->variationCount) {
        a->SetVariation(c, o->variations[index].id);
    } else {
        if (p >= cat->optionCount - 1)
            return false;
        const tTWAppearanceDB::tOption& next = cat->options[p + 1];
        a->SetOption(c, next.id);
        if (next.variationCount > 0)
            a->SetVariation(c, next.variations[0].id);
    }
    RefreshCategory(c);
    return true;
}

// Steps from the current variation, or from the current option for category 5. A step off either
// end is refused by SelectFlat, so it neither marks a change nor asks for a new model.
void tScreenCustomiseMenu::ChangeOption(int32_t c, int32_t delta)
{
    if (!g_cust.edited || c < 0 || c >= kCategories)
        return;
    const tTWAppearanceDB::tCategory* cat = CustomiseCategory(c);
    const tTWAppearanceDB::tOption* o = g_cust.edited->GetOption(c);
    if (!cat || !o)
        return;
    int32_t position = CustomiseOptionPos(cat, o);
    if (c != 5) {
        const tTWAppearanceDB::tVariation* v = g_cust.edited->GetVariation(c);
        position = v ? int32_t(v - o->variations) : 0;
    }
    if (SelectFlat(c, position + delta)) {
        g_cust.changed = 1;
        RefreshDS();
        g_cust.modelNeedsUpdate = 1;
    }
}

void tScreenCustomiseMenu::ApplyAppearance()
{
    tTWCharacter* character = g_cust.character;
    // While the character loads nothing is done and modelNeedsUpdate stays set, so a later
    // OnPostScreenReady tries again.
    if (character && !character->IsLoading()) {
        character->SetInGame(false);
        character->CopyAppearance(*g_cust.edited);
        character->UpdateModel(true);
        g_cust.modelNeedsUpdate = 0;
    }
}

void tScreenCustomiseMenu::Confirm()
{
    // Taken before the screen is left, because OnLoseFocus selects this preset; with the value
    // from entry it would go back to the earlier one.
    g_cust.presetId = g_cust.edited->GetPresetId();
    if (tTWProfile* profile = tVelstraSaveSystem::Get()->GetCurrentProfile())
        profile->SetAppearance(*g_cust.edited);
    // Comes after the profile has received the new appearance, so that the requested save includes
    // it.
    CustomiseRequestSave();
    if (g_cust.character) {
        // The character takes the appearance in its written form, a buffer of kSize bytes.
        uint8_t image[tTWAppearance::kSize];
        g_cust.edited->Write(image);
        g_cust.character->SetAppearance(image);
    }
    g_cust.changed = 0;
    ScreenController_BackOneScreen(true);
}

void tScreenCustomiseMenu::ToggleHand()
{
    if (!g_cust.character)
        return;
    // Only the working copy is flipped here; the character follows when ApplyAppearance runs.
    g_cust.edited->ToggleLeftHanded();
    g_cust.modelNeedsUpdate = 1;
    g_cust.changed = 1;
    if (g_cust.ds) {
        g_cust.ds->Vars().SetInt(kIdLeftHanded, g_cust.edited->IsLeftHanded() ? 1 : 0);
        g_cust.ds->Vars().SetInt(kIdChanged, 1);
    }
}

void tScreenCustomiseMenu::ToggleColours()
{
    g_cust.optionsMode ^= 1;
    // The bound leaves out the last two categories: with 6 of them the loop covers 0 to 3.
    for (int32_t c = 0; c <= tTWAppearanceDB::Get()->GetNumCategories() - 3 && c < kCategories; ++c) {
        const tTWAppearanceDB::tCategory* cat = CustomiseCategory(c);
        const tTWAppearanceDB::tOption* o = g_cust.edited->GetOption(c);
        if (!cat || !o)
            continue;
        const tTWAppearanceDB::tVariation* v = g_cust.edited->GetVariation(c);
        const int32_t position = g_cust.optionsMode ? (v ? int32_t(v - o->variations) : 0) : g_cust.optionIndex[c];
        SelectFlat(c, position);
    }
    RefreshDS();
}

// Opens name entry on one call and ends it on the next, with editing telling the two apart.
// Callers that mean only to open it have to check editing first.
void tScreenCustomiseMenu::ToggleNameEntry()
{
    tTWTextEntry& entry = tTWTextEntry::Get();
    g_cust.editing ^= 1;
    tMLScreen* screen = MenuLib_FindScreen(kCustomiseScreen);
    if (g_cust.editing) {
        if (g_cust.ds)
            g_cust.ds->Vars().SetInt(kIdEditing, 1);
        if (screen) {
            screen->AddRefreshFlags(10);
            screen->ClearRefreshFlags(5);
        }
        entry.BindControl(g_cust.nameControl);
        entry.Start();
        // Uses up the press that opened the entry, so that it does not carry over into the typing.
        CustomiseClearSlot(0, true, true);
        return;
    }
    tTWProfile* profile = tVelstraSaveSystem::Get()->GetCurrentProfile();
    // Accepted text is only displayed for now; the profile changes in OnRenameAnswer. An empty
    // text is treated like a cancelled one and brings the profile's name back.
    if (!entry.IsCancelled() && entry.GetText()[0]) {
        SetNames(entry.GetText());
        // Set before the dialog is shown, so that a focus change it causes already finds the flag.
        g_cust.returningFromRename = 1;
        ScreenController_ShowDialog(ScreenController_GetDialogMenu(), g_cust.renameOwner, nullptr,
                                    FrontEnd_Text("question_rename", false), FrontEnd_Text("answer_no", false),
                                    FrontEnd_Text("answer_yes", false), 0);
    } else {
        SetNames(profile ? profile->GetNameText() : "");
        entry.SetCancelled(false);
    }
    // Both endings release the input lock and bring back the refresh flags, which OnPostReadInput
    // clears on each call during the entry.
    tMLMenuManager::Get()->SetInputLock(false, kCustomiseReleaseMask);
    RefreshDS();
    CustomiseRefreshFlags(true);
}

void tScreenCustomiseMenu::SetNameControl(tMLBaseControl* control)
{
    g_cust.nameControl = control;
}

// Without a control the answer counts as 1, which keeps the old name.
void tScreenCustomiseMenu::RenameDialogCallbackFunc(tMLBaseControl* control)
{
    OnRenameAnswer(control ? control->GetRowIndex() : 1);
}

void tScreenCustomiseMenu::OnRenameAnswer(int32_t answer)
{
    tTWProfile* profile = tVelstraSaveSystem::Get()->GetCurrentProfile();
    // Only answer 2 accepts the new name; each other value restores the one in the profile.
    if (answer == 2) {
        // The typed text is fetched again, and the profile then gets plainName, which is cut to
        // its buffer and has no doubled marks.
        SetNames(tTWTextEntry::Get().GetText());
        if (profile)
            profile->SetNameText(g_cust.plainName);
        CustomiseRequestSave();
    } else {
        SetNames(profile ? profile->GetNameText() : "");
    }
    ScreenController_CloseDialog(nullptr);
    RefreshDS();
}

void tScreenCustomiseMenu::OnOpen()
{
    // Makes OnPostScreenReady wait for a finished model before it shows the character's picture.
    g_cust.modelShown = 0;
    RefreshDS();
}

void tScreenCustomiseMenu::OnClose()
{
    // The image stays in its asset group for the next visit; the character
    // stops drawing into it.
    if (g_cust.image && g_cust.character && g_cust.character->GetRenderTarget() == g_cust.image)
        g_cust.character->SetRenderTarget(nullptr);
    // Puts the waiting picture back, so that the next opening does not begin with an old image.
    g_cust.modelShown = 0;
    if (g_cust.ds)
        g_cust.ds->Vars().SetString(kIdModelBmp, kCustomiseWaitRef);
}

void tScreenCustomiseMenu::OnGainFocus(tMLScreen* screen)
{
    g_cust.active = 1;
    if (screen) {
        ScreenController_MoveToScreen(screen, false);
        ScreenController_SetCurrentScreen(8);
    }
    // Enter reloads the profile and would lose unconfirmed edits, so it is skipped when focus
    // comes back from the rename question or while a dialog is open.
    if (!g_cust.returningFromRename && !ScreenController_IsDialogOpen())
        Enter();
    CustomiseRefreshFlags(true);
    // Cleared last, so the skip holds for one return only.
    g_cust.returningFromRename = 0;
}

void tScreenCustomiseMenu::OnLoseFocus(tMLScreen* screen)
{
    g_cust.active = 0;
    if (screen && ScreenController_Is3DMenuTreeDisabled())
        tMLMenuManager::Get()->CloseScreen(screen);
    // Puts back the preset from before the edits, or selects the confirmed one after Confirm. When
    // the rename question takes the focus the session goes on, so the character is left as it is.
    if (!g_cust.returningFromRename && g_cust.character)
        g_cust.character->SelectPresetById(g_cust.presetId);
    CustomiseRefreshFlags(false);
}

// Brings the preview up over several calls: a pending change is applied first, then it waits until
// the character is neither dirty nor loading, then it swaps the waiting picture for the
// character's image and renders.
void tScreenCustomiseMenu::OnPostScreenReady()
{
    tTWCharacter* character = g_cust.character;
    if (!g_cust.active || !character)
        return;
    if (g_cust.modelNeedsUpdate && !character->IsLoading()) {
        ApplyAppearance();
        return;
    }
    if (character->IsDirty() || character->IsLoading())
        return;
    // Entered once per opening, as only OnOpen and OnClose reset the flag. After a later edit the
    // image therefore stays up while the model is made again.
    if (!g_cust.modelShown) {
        g_cust.modelShown = 1;
        if (g_cust.ds)
            g_cust.ds->Vars().SetString(kIdModelBmp, kCustomiseImageRef);
        RefreshDS();
    }
    character->RenderPreview();
}

void tScreenCustomiseMenu::OnPostReadInput()
{
    tMLMenuManager* menus = tMLMenuManager::Get();
    tTWTextEntry& entry = tTWTextEntry::Get();
    if (g_cust.editing) {
        // A pad on any of the 16 ports can cancel. The cancelled mark makes ToggleNameEntry,
        // called below once the entry is finished, restore the profile's name.
        for (int32_t port = 0; port < 16; ++port) {
            if (TWInput_IsGamePad(port) && (TWInput_GetHeld(port) & kCustomisePadCancel)) {
                entry.Finish();
                entry.SetCancelled(true);
            }
        }
        CustomiseRefreshFlags(false);
        if (tMLScreen* screen = MenuLib_FindScreen(kCustomiseScreen))
            screen->ClearRefreshFlags(10);
        entry.Update();
        if (entry.IsFinished())
            ToggleNameEntry();
        else
            menus->SetSlotHeld(0, 0);
        // Nothing below runs during name entry, so its presses cannot confirm, rename or switch
        // hands.
        return;
    }
    const uint32_t pressed = menus->GetSlotPressed(0);
    if (pressed & kCustomiseHand) {
        ToggleHand();
        menus->SetSlotPressed(0, 0);
    } else if ((pressed & kCustomisePadCancel) && TWInput_IsGamePad(menus->GetSlotPad(0))) {
        ToggleNameEntry();
        menus->SetSlotPressed(0, 0);
    }
    // Read again because a branch above may have cleared it; a press used there must not confirm
    // or rename as well.
    const uint32_t now = menus->GetSlotPressed(0);
    // Accept counts only when there is a change. Without one the rename bit is still tested.
    if ((now & kCustomiseAccept) && g_cust.changed) {
        Confirm();
        menus->SetSlotPressed(0, 0);
    } else if (now & kCustomiseRename) {
        ToggleNameEntry();
        menus->SetSlotPressed(0, 0);
    }
}

const char* tScreenCustomiseMenu::GetPlainName()
{
    return g_cust.plainName;
}
const char* tScreenCustomiseMenu::GetDisplayName()
{
    return g_cust.displayName;
}
tMLDS* tScreenCustomiseMenu::GetDS()
{
    return g_cust.ds;
}
// Needs Init to have run, as the pointer is followed unchecked.
const tTWAppearance& tScreenCustomiseMenu::GetEdited()
{
    return *g_cust.edited;
}
// Gives the value as of the last RefreshCategory, and 0 for a category out of range.
int32_t tScreenCustomiseMenu::GetFlatIndex(int32_t c)
{
    return c >= 0 && c < kCategories ? g_cust.flatIndex[c] : 0;
}
int32_t tScreenCustomiseMenu::GetOptionIndex(int32_t c)
{
    return c >= 0 && c < kCategories ? g_cust.optionIndex[c] : 0;
}
// Ignores anything outside 0 to 4, so category 5 cannot be selected. The screen shows the new
// selection only after the next RefreshDS.
void tScreenCustomiseMenu::SetSelectedCategory(int32_t c)
{
    if (c >= 0 && c < 5)
        g_cust.selected = c;
}
bool tScreenCustomiseMenu::IsChanged()
{
    return g_cust.changed != 0;
}
// True from an edit until ApplyAppearance has passed it on to the character.
bool tScreenCustomiseMenu::IsModelUpdatePending()
{
    return g_cust.modelNeedsUpdate != 0;
}
bool tScreenCustomiseMenu::IsEditingName()
{
    return g_cust.editing != 0;
}
