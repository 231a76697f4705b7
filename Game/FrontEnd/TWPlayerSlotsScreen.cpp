/*
 * Runs the screen where up to four players join a round and choose golfer, controller and team.
 * Menu events and actions are forwarded to the static methods, which share one state object,
 * g_slots. OnGainFocus prepares the slots, OnFrame polls controllers and buttons, OnDrawFrame
 * renders the golfer previews, and OnLoseFocus commits the result. UpdateRow copies a slot into
 * the data source, so code that changes a slot has to call it before the change can show. The data
 * source and the screen must both exist before UpdateRow writes anything.
 */
#include "Game/DB/TWAppearanceDB.h"
#include "Game/DB/TWCharacter.h"
#include "Game/Entities/TWSettingsEntity.h"
#include "Game/FrontEnd/TWScreenCourseSelection.h"
#include "Game/FrontEnd/TWFrontEnd.h"
#include "Game/FrontEnd/TWFrontEndScreens.h"
#include "Game/FrontEnd/TWMultiplayerScreens.h"
#include "Game/Input/TWInput.h"
#include "Game/Live/TWLive.h"
#include "Game/Network/TWSessionComponent.h"
#include "Game/SaveGame/SavedGame.h"
#include "Game/SaveGame/TWProfile.h"
#include "Game/settings/TWControllerSlot.h"
#include "Game/settings/TWGameSettings.h"
#include "MenuLib/MLControl.h"
#include "MenuLib/MLDataSource.h"
#include "MenuLib/MLMenu.h"
#include "MenuLib/MLScreen.h"
#include "PCBitmap.h"
#include "PXAsset.h"
#include "PXDebugRemote.h"
#include "PXSysServices.h"

#include <cstdio>
#include <cstring>

namespace {
using tSlot = tScreenPlayerControllerMenu::tSlot;
constexpr int32_t kSlotsCount = tScreenPlayerControllerMenu::kSlots;
constexpr int32_t kSlotsPads = tScreenPlayerControllerMenu::kPads;
constexpr const char* kSlotsScreenPath = "//MenuLib/Main/multiplayerslots_menu";
constexpr const char* kSlotsLoadingPicture = "{//gui/frontend/data_activity}";
// Button bits that OnFrame tests in the pressed word, in this order of priority. If accept and
// join arrive in the same frame, only accept is acted on.
constexpr uint32_t kSlotsAccept = 0x10u;
constexpr uint32_t kSlotsJoin = 0x40u;
constexpr uint32_t kSlotsReset = 0x80u;
constexpr uint32_t kSlotsBack = 0x800000u;

// The variables of this source hold one row at a time. FillRow overwrites them with the slot of
// the requested row, so their values mean nothing without knowing which row was filled last.
class tPlayerControllerDS : public tMLDS {
public:
    tPlayerControllerDS() : tMLDS("//Menulib/Main/multiplayerslots_menu/ds", true) {}
    void FillRow(int32_t row, tMLBaseControl*) override { tScreenPlayerControllerMenu::UpdateRow(row); }
    int32_t GetRowCount(int32_t) override { return tScreenPlayerControllerMenu::GetShownSlots(); }
};

// State of the screen, kept for the whole run so that slots survive leaving and coming back.
// ResetForTests replaces it by a default object, so each default here is also the state of a first
// visit.
struct tPlayerSlotsState {
    tPlayerControllerDS* ds = nullptr;
    tMLScreen* screen = nullptr;
    tSlot slots[kSlotsCount];
    // Borrowed from the settings entity by ResetAllSlots, and null until the first visit or when
    // the entity has none. Users of this array have to test for null.
    tTWCharacter* golfers[kSlotsCount] = {};
    // Render targets for the golfer previews, found or created on the first focus and reused on
    // later visits.
    tPXBitmap* bitmaps[kSlotsCount] = {};
    // The row each pad points at, or -1 for a pad without a controller. It is indexed by pad, not
    // by menu player; OnFrame and OnHighlight translate with GetSlotPad first.
    int32_t padCursor[kSlotsPads] = {};
    // Either 1 (solo, session kind 0) or 4. Slots beyond this count still exist, and loops over
    // kSlotsCount still visit them.
    int32_t shownSlots = 4;
    // Length of the controller list, with the computer's entry at position 0 counted in. A value
    // of 2 therefore means one real controller.
    int32_t controllerCount = 2;
    bool firstVisit = true;
    // Set when StartGame leaves with a session that must live on; OnLoseFocus would otherwise
    // reset that session.
    bool starting = false;
    // True between gaining and losing focus; OnDrawFrame renders no previews outside that span.
    bool active = false;
    // Cached by OnFrame before the controllers are checked, and read by UpdateRow to decide
    // whether the controller variables are written.
    bool dialogOpen = false;
};
tPlayerSlotsState g_slots;

bool SlotsValid(int32_t i)
{
    return i >= 0 && i < kSlotsCount;
}
bool SlotsPadValid(int32_t pad)
{
    return pad >= 0 && pad < kSlotsPads;
}
// An editing pad of -1 means that nobody edits the slot.
bool SlotsEdited(const tSlot& s)
{
    return s.editingPad >= 0;
}
// A slot under edit has ready at 0 but still belongs to a player, so both states count. Testing
// ready alone would let a second slot take the golfer of a player who is still choosing.
bool SlotsOccupied(const tSlot& s)
{
    return s.ready || SlotsEdited(s);
}
int32_t SlotsOccupiedShown()
{
    int32_t n = 0;
    for (int32_t i = 0; i < g_slots.shownSlots; ++i)
        n += SlotsOccupied(g_slots.slots[i]) ? 1 : 0;
    return n;
}
// Cuts the text to 127 characters plus the terminator, and turns null into an empty string.
void SlotsCopy(char (&out)[128], const char* text)
{
    std::snprintf(out, sizeof out, "%s", text ? text : "");
}
// Gives -1 both for a missing entry and for an entry whose port is -1, the value that marks a
// computer player in a slot.
int32_t SlotsEntryPad(int32_t position)
{
    const tTWControllerSlot* entry = TWInput_GetControllerSlot(position);
    return entry ? entry->m_inputPort : -1;
}
// The position in the controller list of the entry with the pad (0, the
// computer, when none has it).
int32_t SlotsEntryPosition(int32_t pad)
{
    // The search begins at 1 because position 0 is the computer's. A pad of -1 or one that has
    // left the list thus ends at 0 unless a later entry carries the same port.
    const int32_t count = TWInput_GetControllerSlotCount();
    for (int32_t p = 1; p < count; ++p)
        if (SlotsEntryPad(p) == pad)
            return p;
    return 0;
}
// Looks through all four slots, hidden and empty ones included.
bool SlotsPadUsed(int32_t pad)
{
    for (const tSlot& s : g_slots.slots)
        if (s.pad == pad)
            return true;
    return false;
}
// Does nothing while no screen is registered, so slot logic can run without a menu.
void SlotsRefresh(uint32_t bits)
{
    if (g_slots.screen)
        g_slots.screen->AddRefreshFlags(bits);
}

// ---- Events and actions --------------------------------------------------------------

void* SlotsOpenEvent(tMLScreen* screen, int32_t, void*, void*, void*)
{
    tScreenPlayerControllerMenu::OnOpen(screen);
    return nullptr;
}
void* SlotsCloseEvent(tMLScreen* screen, int32_t, void*, void*, void*)
{
    tScreenPlayerControllerMenu::OnClose(screen);
    return nullptr;
}
void* SlotsGainFocusEvent(tMLScreen* screen, int32_t, void*, void*, void*)
{
    tScreenPlayerControllerMenu::OnGainFocus(screen);
    return nullptr;
}
void* SlotsLoseFocusEvent(tMLScreen* screen, int32_t, void*, void*, void*)
{
    tScreenPlayerControllerMenu::OnLoseFocus(screen);
    return nullptr;
}
void* SlotsFrameEvent(tMLScreen*, int32_t, void*, void*, void*)
{
    tScreenPlayerControllerMenu::OnFrame();
    return nullptr;
}
void* SlotsDrawEvent(tMLScreen*, int32_t, void*, void*, void*)
{
    tScreenPlayerControllerMenu::OnDrawFrame();
    return nullptr;
}
// Raised with the reason of the move, the control and the menu player.
void* SlotsHighlightEvent(tMLScreen*, int32_t, void* control, void* menuPlayer, void*)
{
    // The menu player arrives as a number stored in the pointer argument, hence the cast through
    // intptr_t.
    tScreenPlayerControllerMenu::OnHighlight(static_cast<tMLBaseControl*>(control),
                                             int32_t(reinterpret_cast<intptr_t>(menuPlayer)));
    return nullptr;
}

// A missing control gives -1, which SlotsValid rejects, so the actions need no separate null test
// for the row.
int32_t SlotsRow(tMLBaseControl* control)
{
    return control ? control->GetRowIndex() : -1;
}
int32_t SlotsPad(int32_t menuPlayer)
{
    return tMLMenuManager::Get()->GetSlotPad(menuPlayer);
}
// The acting pad edits this row.
bool SlotsPadEdits(int32_t row, int32_t menuPlayer)
{
    // Both range checks matter: an idle slot has editingPad -1, and a menu player without a pad
    // could otherwise match it and change a slot nobody is editing.
    const int32_t pad = SlotsPad(menuPlayer);
    return SlotsValid(row) && SlotsPadValid(pad) && g_slots.slots[row].editingPad == pad;
}

void SlotsNothingAction(tMLBaseControl*, tMLBaseControl*, int32_t, int32_t, void*) {}
void SlotsStartAction(tMLBaseControl*, tMLBaseControl*, int32_t kind, int32_t menuPlayer, void*)
{
    if (kind != 0)
        return;
    tScreenPlayerControllerMenu::StartGame(menuPlayer);
}
// Begins an edit but never ends one; ending goes through the done action. The buttons are cleared
// even when the slot is already being edited, so that OnFrame does not act on the same press
// again.
void SlotsJoinAction(tMLBaseControl* control, tMLBaseControl*, int32_t kind, int32_t menuPlayer, void*)
{
    const int32_t row = SlotsRow(control);
    if (kind != 0 || !SlotsValid(row))
        return;
    if (!SlotsEdited(g_slots.slots[row]))
        tScreenPlayerControllerMenu::ToggleSlotEdit(row, SlotsPad(menuPlayer));
    MPScreen_Swallow(menuPlayer);
}
void SlotsDoneAction(tMLBaseControl* control, tMLBaseControl*, int32_t kind, int32_t menuPlayer, void*)
{
    const int32_t row = SlotsRow(control);
    if (kind != 0 || !SlotsValid(row))
        return;
    // A locked golfer keeps the slot in editing, and with it blocks the start, because StartGame
    // refuses while a slot is edited. A computer player (pad -1) may keep a locked golfer.
    if (SlotsPadEdits(row, menuPlayer) &&
        (tScreenPlayerControllerMenu::IsGolferAvailable(row) || g_slots.slots[row].pad == -1))
        tScreenPlayerControllerMenu::ToggleSlotEdit(row, SlotsPad(menuPlayer));
    MPScreen_Swallow(menuPlayer);
}
void SlotsHandAction(tMLBaseControl* control, tMLBaseControl*, int32_t kind, int32_t menuPlayer, void*)
{
    const int32_t row = SlotsRow(control);
    if (kind != 0 || !SlotsPadEdits(row, menuPlayer))
        return;
    if (tTWCharacter* golfer = g_slots.golfers[row])
        golfer->SetLeftHanded(!golfer->IsLeftHanded());
    tScreenPlayerControllerMenu::UpdateRow(row);
}
// D is the step, 1 or -1, so one body serves both the next and the previous action.
template <int32_t D>
void SlotsGolferAction(tMLBaseControl* control, tMLBaseControl*, int32_t kind, int32_t menuPlayer, void*)
{
    const int32_t row = SlotsRow(control);
    if (kind == 0 && SlotsPadEdits(row, menuPlayer))
        tScreenPlayerControllerMenu::StepGolfer(row, D);
}
template <int32_t D>
void SlotsControllerAction(tMLBaseControl* control, tMLBaseControl*, int32_t kind, int32_t menuPlayer, void*)
{
    const int32_t row = SlotsRow(control);
    if (kind == 0 && SlotsPadEdits(row, menuPlayer))
        tScreenPlayerControllerMenu::StepController(row, D);
}
void SlotsSelControllerAction(tMLBaseControl* control, tMLBaseControl*, int32_t kind, int32_t menuPlayer, void*)
{
    const int32_t row = SlotsRow(control);
    if (kind != 0 || !SlotsPadEdits(row, menuPlayer) || !control)
        return;
    // The control's parameter is a position in the controller list, not a pad number. Position 0
    // picks the computer; a position past the list changes nothing.
    if (const tTWControllerSlot* entry = TWInput_GetControllerSlot(control->m_selectFnParam))
        g_slots.slots[row].pad = entry->m_inputPort;
    tScreenPlayerControllerMenu::UpdateRow(row);
}
void SlotsResetAction(tMLBaseControl* control, tMLBaseControl*, int32_t kind, int32_t menuPlayer, void*)
{
    const int32_t row = SlotsRow(control);
    const int32_t pad = SlotsPad(menuPlayer);
    // Row 0 belongs to the main player and cannot be removed. The pad's own cursor must be on the
    // row, so a control of another row cannot empty it.
    if (kind == 0 && row > 0 && SlotsValid(row) && SlotsPadValid(pad) && g_slots.padCursor[pad] == row)
        tScreenPlayerControllerMenu::ResetSlot(row);
}
// Clearing the buttons keeps the screen open while a slot is being edited. With no edit under way
// the press passes through and the menu goes back as usual.
void SlotsBackAction(tMLBaseControl*, tMLBaseControl*, int32_t, int32_t menuPlayer, void*)
{
    if (tScreenPlayerControllerMenu::IsAnySlotEdited())
        MPScreen_Swallow(menuPlayer);
}
void SlotsMotionAction(tMLBaseControl* control, tMLBaseControl*, int32_t kind, int32_t menuPlayer, void*)
{
    const int32_t row = SlotsRow(control);
    if (!SlotsValid(row))
        return;
    tSlot& s = g_slots.slots[row];
    // The parameter packs two choices into one number: 5 gives setting 5 % 3 = 2 and level 5 / 3 =
    // 1. UpdateRow packs them again as level * 3 + setting, so both places must change together.
    if (kind == 0 || kind == 5) {
        const int32_t k = control ? control->m_selectFnParam : 0;
        s.motionSetting = k % 3;
        s.motionLevel = k / 3;
        MPScreen_Swallow(menuPlayer);
    } else if (kind == 6) {
        // With -1 the slot has no choice of its own and UpdateRow shows the values of the player's
        // settings record instead.
        s.motionSetting = -1;
        s.motionLevel = -1;
    }
}
void SlotsTeamsAction(tMLBaseControl*, tMLBaseControl*, int32_t kind, int32_t, void*)
{
    if (kind == 0)
        tScreenPlayerControllerMenu::ChangeTeams();
}
}  // namespace

// ---- Set-up ------------------------------------------------------------------------------

bool tScreenPlayerControllerMenu::CreateDataSource()
{
    // Created once; later calls keep the existing source.
    if (g_slots.ds)
        return true;
    // The ids must match those UpdateRow writes, character for character. The entry of zeros ends
    // the table.
    static const tPXVars::tDesc kVars[] = {
        {tPXVars::kStringRef, "PlayerName1", MPScreen_Id("Plt1"), 0, 0},
        {tPXVars::kStringRef, "PlayerBmp1", MPScreen_Id("Pbt1"), 0, 0},
        {tPXVars::kStringRef, "JoinBtnTxt1", MPScreen_Id("Jbt1"), 0, 0},
        {tPXVars::kInt, "EditingSlot", MPScreen_Id("Sln1"), 0, 0},
        {tPXVars::kInt, "ControllerNum1", MPScreen_Id("Ctn1"), 0, 0},
        {tPXVars::kStringRef, "ControllerLabel1", MPScreen_Id("Ctl1"), 0, 0},
        {tPXVars::kStringRef, "ControllerLabel2", MPScreen_Id("Ctl2"), 0, 0},
        {tPXVars::kStringRef, "ControllerLabel3", MPScreen_Id("Ctl3"), 0, 0},
        {tPXVars::kStringRef, "ControllerLabel4", MPScreen_Id("Ctl4"), 0, 0},
        {tPXVars::kStringRef, "ControllerLabel5", MPScreen_Id("Ctl5"), 0, 0},
        {tPXVars::kStringRef, "ControllerLabel6", MPScreen_Id("Ctl6"), 0, 0},
        {tPXVars::kStringRef, "ControllerLabel7", MPScreen_Id("Ctl7"), 0, 0},
        {tPXVars::kStringRef, "ControllerLabel8", MPScreen_Id("Ctl8"), 0, 0},
        {tPXVars::kInt, "ControllerType1", MPScreen_Id("Ctt1"), 0, 0},
        {tPXVars::kInt, "ControllerType2", MPScreen_Id("Ctt2"), 0, 0},
        {tPXVars::kInt, "ControllerType3", MPScreen_Id("Ctt3"), 0, 0},
        {tPXVars::kInt, "ControllerType4", MPScreen_Id("Ctt4"), 0, 0},
        {tPXVars::kInt, "ControllerType5", MPScreen_Id("Ctt5"), 0, 0},
        {tPXVars::kInt, "ControllerType6", MPScreen_Id("Ctt6"), 0, 0},
        {tPXVars::kInt, "ControllerType7", MPScreen_Id("Ctt7"), 0, 0},
        {tPXVars::kInt, "ControllerType8", MPScreen_Id("Ctt8"), 0, 0},
        {tPXVars::kInt, "ControllerOver1", MPScreen_Id("Chn1"), 0, 0},
        {tPXVars::kInt, "ControllerOver2", MPScreen_Id("Chn2"), 0, 0},
        {tPXVars::kInt, "ControllerOver3", MPScreen_Id("Chn3"), 0, 0},
        {tPXVars::kInt, "ControllerOver4", MPScreen_Id("Chn4"), 0, 0},
        {tPXVars::kInt, "ControllerOver5", MPScreen_Id("Chn5"), 0, 0},
        {tPXVars::kInt, "ControllerOver6", MPScreen_Id("Chn6"), 0, 0},
        {tPXVars::kInt, "ControllerOver7", MPScreen_Id("Chn7"), 0, 0},
        {tPXVars::kInt, "ControllerOver8", MPScreen_Id("Chn8"), 0, 0},
        {tPXVars::kInt, "MotionColour", MPScreen_Id("Mcn1"), 0, 0},
        {tPXVars::kInt, "SlotEnabled1", MPScreen_Id("Sen1"), 0, 0},
        {tPXVars::kInt, "SlotHasPlayer1", MPScreen_Id("Shn1"), 0, 0},
        {tPXVars::kInt, "SlotVisible1", MPScreen_Id("Svn1"), 0, 0},
        {tPXVars::kInt, "SlotReady", MPScreen_Id("Srb1"), 0, 0},
        {tPXVars::kInt, "AllSlotsReady", MPScreen_Id("Arb1"), 0, 0},
        {tPXVars::kInt, "ControllerVisible5", MPScreen_Id("Cvn5"), 0, 0},
        {tPXVars::kInt, "MouseAvailable", MPScreen_Id("Mon1"), 0, 0},
        {tPXVars::kInt, "NumControllers", MPScreen_Id("Ccn1"), 0, 0},
        {tPXVars::kInt, "CanChangeCtrlr", MPScreen_Id("Cco1"), 0, 0},
        {tPXVars::kInt, "TeamNumber", MPScreen_Id("Ten1"), 0, 0},
        {tPXVars::kInt, "TeamA", MPScreen_Id("Tan1"), 0, 0},
        {tPXVars::kInt, "TeamB", MPScreen_Id("Tbn1"), 0, 0},
        {tPXVars::kInt, "TeamsVis", MPScreen_Id("Tev1"), 0, 0},
        {tPXVars::kInt, "CharacterLocked", MPScreen_Id("ChLo"), 0, 0},
        {tPXVars::kInt, "RemoveVis", MPScreen_Id("Rev1"), 0, 0},
        {tPXVars::kInt, "ModelVis", MPScreen_Id("Mvn1"), 0, 0},
        {tPXVars::kInt, "LeftHanded", MPScreen_Id("Lhn1"), 0, 0},
        {tPXVars::kInt, "IsEditorMotion", MPScreen_Id("Moe1"), 0, 0},
        {tPXVars::kInt, "MotionVis", MPScreen_Id("Mov1"), 0, 0},
        {tPXVars::kInt, "MotionSetting", MPScreen_Id("Mos1"), 0, 0},
        {tPXVars::kInt, "MotionLevel", MPScreen_Id("Mol1"), 0, 0},
        {0, nullptr, 0, 0, 0},
    };
    g_slots.ds = new tPlayerControllerDS();
    if (!g_slots.ds->Vars().InitFromTableEx(kVars))
        return false;
    // Has an effect only if the screen is already known, since UpdateRow returns early without
    // one.
    UpdateRow(0);
    return true;
}

void tScreenPlayerControllerMenu::RegisterScreen()
{
    tMLScreen* screen = MenuLib_FindScreen(kSlotsScreenPath);
    // Without the screen nothing is bound, IsRegistered stays false and UpdateRow writes no rows.
    if (!screen)
        return;
    g_slots.screen = screen;
    screen->SetEventHandler(kMLEventOpenScreen, &SlotsOpenEvent);
    screen->SetEventHandler(kMLEventCloseScreen, &SlotsCloseEvent);
    screen->SetEventHandler(kMLEventGainFocus, &SlotsGainFocusEvent);
    screen->SetEventHandler(kMLEventLoseFocus, &SlotsLoseFocusEvent);
    screen->SetEventHandler(kMLEventPostReadInput, &SlotsFrameEvent);
    screen->SetEventHandler(kMLEventPostScreenReady, &SlotsDrawEvent);
    screen->SetEventHandler(kMLEventPreRender2D, &SlotsHighlightEvent);
    MPScreen_BindAction("//Menulib/Main/multiplayerslots_menu/slotselect", &SlotsNothingAction);
    MPScreen_BindAction("//Menulib/Main/multiplayerslots_menu/start", &SlotsStartAction);
    MPScreen_BindAction("//Menulib/Main/multiplayerslots_menu/joinpress", &SlotsJoinAction);
    MPScreen_BindAction("//Menulib/Main/multiplayerslots_menu/donepress", &SlotsDoneAction);
    MPScreen_BindAction("//Menulib/Main/multiplayerslots_menu/changehand", &SlotsHandAction);
    MPScreen_BindAction("//Menulib/Main/multiplayerslots_menu/incplayer", &SlotsGolferAction<1>);
    MPScreen_BindAction("//Menulib/Main/multiplayerslots_menu/decplayer", &SlotsGolferAction<-1>);
    MPScreen_BindAction("//Menulib/Main/multiplayerslots_menu/inccontroller", &SlotsControllerAction<1>);
    MPScreen_BindAction("//Menulib/Main/multiplayerslots_menu/deccontroller", &SlotsControllerAction<-1>);
    MPScreen_BindAction("//Menulib/Main/multiplayerslots_menu/selcontroller", &SlotsSelControllerAction);
    MPScreen_BindAction("//Menulib/Main/multiplayerslots_menu/slotreset", &SlotsResetAction);
    MPScreen_BindAction("//Menulib/Main/multiplayerslots_menu/back", &SlotsBackAction);
    MPScreen_BindAction("//Menulib/Main/multiplayerslots_menu/setmotion", &SlotsMotionAction);
    MPScreen_BindAction("//Menulib/Main/multiplayerslots_menu/changeteams", &SlotsTeamsAction);
}

bool tScreenPlayerControllerMenu::IsRegistered()
{
    return g_slots.screen != nullptr;
}

tMLDS* tScreenPlayerControllerMenu::GetDS()
{
    return g_slots.ds;
}

// The data source and the screen are made once at start-up and would not come back, so they are
// carried over. Golfers, pictures and slots are dropped and looked up again on the next focus.
void tScreenPlayerControllerMenu::ResetForTests()
{
    tPlayerControllerDS* ds = g_slots.ds;
    tMLScreen* screen = g_slots.screen;
    g_slots = tPlayerSlotsState{};
    g_slots.ds = ds;
    g_slots.screen = screen;
}

void tScreenPlayerControllerMenu::UseScreenForTests(tMLScreen* screen)
{
    g_slots.screen = screen;
}

// ---- Answers -------------------------------------------------------------------------------

tScreenPlayerControllerMenu::tSlot* tScreenPlayerControllerMenu::GetSlot(int32_t i)
{
    return SlotsValid(i) ? &g_slots.slots[i] : nullptr;
}

tTWCharacter* tScreenPlayerControllerMenu::GetGolfer(int32_t i)
{
    return SlotsValid(i) ? g_slots.golfers[i] : nullptr;
}

int32_t tScreenPlayerControllerMenu::GetShownSlots()
{
    return g_slots.shownSlots;
}

// Considers the shown slots only, unlike FindEditedSlot. Used to block the start and the back
// button.
bool tScreenPlayerControllerMenu::IsAnySlotEdited()
{
    for (int32_t i = 0; i < g_slots.shownSlots; ++i)
        if (SlotsEdited(g_slots.slots[i]))
            return true;
    return false;
}

int32_t tScreenPlayerControllerMenu::FindEditedSlot(int32_t pad)
{
    // A pad of -1 must be refused here, because it would equal the editingPad of an idle slot and
    // report that slot as edited.
    if (!SlotsPadValid(pad))
        return -1;
    for (int32_t i = 0; i < kSlotsCount; ++i)
        if (g_slots.slots[i].editingPad == pad)
            return i;
    return -1;
}

int32_t tScreenPlayerControllerMenu::GetPadCursor(int32_t pad)
{
    return SlotsPadValid(pad) ? g_slots.padCursor[pad] : -1;
}

void tScreenPlayerControllerMenu::SetPadCursor(int32_t pad, int32_t row)
{
    // A row of -1 is accepted and takes the pad's cursor off the screen; other values outside 0 to
    // 3 are ignored.
    if (SlotsPadValid(pad) && (row == -1 || SlotsValid(row)))
        g_slots.padCursor[pad] = row;
}

int32_t tScreenPlayerControllerMenu::CountReadyShownSlots()
{
    int32_t n = 0;
    for (int32_t i = 0; i < g_slots.shownSlots; ++i)
        n += g_slots.slots[i].ready ? 1 : 0;
    return n;
}

// Position in the preset list, which is not the preset's id. It is -1 without a golfer, and
// StepGolfer uses -1 for the own look as well.
int32_t tScreenPlayerControllerMenu::GetPresetPosition(int32_t i)
{
    const tTWCharacter* golfer = GetGolfer(i);
    return golfer ? golfer->GetAppearance().GetPresetIndex() : -1;
}

// ---- Slots ---------------------------------------------------------------------------------

void tScreenPlayerControllerMenu::ResetSlot(int32_t i)
{
    if (!SlotsValid(i))
        return;
    tSlot& s = g_slots.slots[i];
    s.enabled = i == 0 ? 1 : 0;
    s.name[0] = 0;
    SlotsCopy(s.buttonText, FrontEnd_Text("slot_join", false));
    // Empty slots hold pad 0 rather than -1, since -1 marks a computer player.
    s.pad = i == 0 ? TWInput_GetMenuPad() : 0;
    s.profile = i == 0 ? 0 : -1;
    s.hasPlayer = i == 0 ? 1 : 0;
    s.ready = i == 0 ? 1 : 0;
    s.editingPad = -1;
    s.motionShown = 0;
    UpdateRow(i);
}

// Called on the first visit only. It also fetches the golfers, so it has to run before code that
// reads g_slots.golfers.
void tScreenPlayerControllerMenu::ResetAllSlots()
{
    for (int32_t i = 0; i < kSlotsCount; ++i)
        ResetSlot(i);
    g_slots.slots[0].pad = TWInput_GetMenuPad();
    // Preset 14 may be set on a golfer while still locked. In that case the golfer falls back to
    // preset 2, so a slot does not start with a choice its player could not confirm.
    tTWPresetCharacter* opponent = tTWAppearanceDB::Get()->FindPreset(14);
    const bool opponentAvailable = opponent && opponent->IsUnlocked();
    for (int32_t i = 0; i < kSlotsCount; ++i) {
        if (!g_slots.golfers[i])
            g_slots.golfers[i] = tTWSettingsEntity::GetPlayerCharacter(i);
        tTWCharacter* golfer = g_slots.golfers[i];
        if (!golfer)
            continue;
        if (golfer->GetAppearance().GetPresetId() == 14 && !opponentAvailable)
            golfer->SelectPresetById(2);
        golfer->SetInGame(false);
    }
    // Only slot 0 may step below the first preset to the main player's own look; OnGainFocus
    // withdraws the allowance from the others.
    g_slots.slots[0].ownGolfer = 1;
    UpdateSlotName(0);
    UpdateRow(0);
}

// A preset golfer lends the slot its name. With the own look (preset id 0 or less) the profile's
// name is used, and if there is no such profile the old name stays.
void tScreenPlayerControllerMenu::UpdateSlotName(int32_t i)
{
    if (!SlotsValid(i))
        return;
    tSlot& s = g_slots.slots[i];
    if (!s.hasPlayer) {
        s.name[0] = 0;
        return;
    }
    tTWCharacter* golfer = g_slots.golfers[i];
    if (golfer && golfer->GetAppearance().GetPresetId() > 0) {
        SlotsCopy(s.name, golfer->GetDisplayName());
    } else if (s.profile >= 0 && s.profile < 4) {
        if (tTWProfile* profile = tVelstraSaveSystem::Get()->GetProfile(s.profile))
            SlotsCopy(s.name, profile->GetDisplayName());
    }
}

// One call for both directions: the pad that edits the slot ends its edit, and a free pad begins
// one on an idle slot. A pad that already edits another slot, or a slot held by another pad,
// changes nothing but the refresh. So each slot has at most one editor and each pad edits at most
// one slot.
void tScreenPlayerControllerMenu::ToggleSlotEdit(int32_t i, int32_t pad)
{
    if (!SlotsValid(i) || !SlotsPadValid(pad))
        return;
    tSlot& s = g_slots.slots[i];
    if (s.editingPad == pad) {
        s.editingPad = -1;
        s.ready = 1;
        s.motionShown = 0;
    } else if (s.editingPad == -1 && FindEditedSlot(pad) < 0) {
        // Joining seats the player on the pad that pressed the button. Slot 0 keeps its pad,
        // whoever edits it.
        if (i > 0)
            s.pad = pad;
        if (!s.enabled)
            s.profile = i;
        s.enabled = 1;
        s.hasPlayer = 1;
        s.editingPad = pad;
        s.ready = 0;
        // Comes after hasPlayer is set, because a changed golfer renames the slot and
        // UpdateSlotName clears the name of a slot without a player.
        MakeGolferUnique(i);
    }
    UpdateSlotName(i);
    UpdateRow(i);
}

bool tScreenPlayerControllerMenu::IsGolferAvailable(int32_t i)
{
    return IsCharacterAvailable(GetGolfer(i));
}

// A missing golfer, or a preset id the database does not know, counts as locked; the active unlock
// sequence overrides only the latter.
bool tScreenPlayerControllerMenu::IsCharacterAvailable(const tTWCharacter* golfer)
{
    if (!golfer)
        return false;
    const int32_t id = golfer->GetAppearance().GetPresetId();
    if (id <= 0)
        return true;
    const tTWPresetCharacter* preset = tTWAppearanceDB::Get()->FindPreset(id);
    return (preset && preset->IsUnlocked()) || tTWInputSequence::Get().IsActive();
}

namespace {
// Only occupied slots reserve a golfer, so an empty slot's leftover choice does not take a preset
// out of reach.
bool SlotsPresetUsedByOther(int32_t i, int32_t position)
{
    for (int32_t k = 0; k < kSlotsCount; ++k)
        if (k != i && SlotsOccupied(g_slots.slots[k]) &&
            tScreenPlayerControllerMenu::GetPresetPosition(k) == position)
            return true;
    return false;
}
}  // namespace

// Moves to the next preset in direction d that no other occupied slot has. From position 3 with d
// = 1, if another player has 4, the result is 5. The list does not wrap: when no free preset is
// left that way, the golfer stays as it is.
void tScreenPlayerControllerMenu::StepGolfer(int32_t i, int32_t d)
{
    tTWCharacter* golfer = GetGolfer(i);
    if (!golfer || (d != 1 && d != -1))
        return;
    const int32_t count = tTWAppearanceDB::Get()->GetNumPresets();
    int32_t n = GetPresetPosition(i) + d;
    while (n >= 0 && n < count && SlotsPresetUsedByOther(i, n))
        n += d;
    bool found = n >= 0 && n < count;
    // Stepping down past position 0 reaches -1, the own look, if the slot may use it. Stepping up
    // from there gives -1 + 1 = 0, the first preset.
    if (!found && g_slots.slots[i].ownGolfer && n < 0) {
        n = -1;
        found = true;
    }
    if (!found)
        return;
    golfer->SelectPresetByIndex(n);
    UpdateSlotName(i);
    UpdateRow(i);
}

// Steps a golfer away from a preset another occupied slot has. Positions 0 to 6 move up and higher
// ones move down, which keeps the search away from the near end of the list. The own look (-1) is
// never treated as taken.
void tScreenPlayerControllerMenu::MakeGolferUnique(int32_t i)
{
    const int32_t position = GetPresetPosition(i);
    if (position < 0 || !SlotsPresetUsedByOther(i, position))
        return;
    StepGolfer(i, position < 7 ? 1 : -1);
}

// Wraps around the controller list, where position 0 is the computer. With three entries, slot 2
// goes from position 2 to 0, while slot 0 goes from 2 to 1, and from 1 downwards to 2, because the
// main player cannot be a computer.
void tScreenPlayerControllerMenu::StepController(int32_t i, int32_t d)
{
    if (!SlotsValid(i) || !g_slots.slots[i].controllerChange)
        return;
    tSlot& s = g_slots.slots[i];
    const int32_t count = TWInput_GetControllerSlotCount();
    int32_t p = SlotsEntryPosition(s.pad) + d;
    if (p >= count)
        p = i == 0 ? 1 : 0;
    else if (p < 0 || (i == 0 && p < 1))
        p = count - 1;
    s.pad = SlotsEntryPad(p);
    UpdateSlotName(i);
    UpdateRow(i);
}

// Slot 0 stays where it is and its partner rotates through slots 1, 2 and 3. From teams 0,0,1,1
// the first call finds partner 1 and gives 0,1,0,1, the second gives 0,1,1,0, and the third
// returns to 0,0,1,1.
void tScreenPlayerControllerMenu::ChangeTeams()
{
    int32_t first = 0;
    for (int32_t k = 1; k < kSlotsCount && !first; ++k)
        if (g_slots.slots[k].team == 0)
            first = k;
    const int32_t partner = first == 1 ? 2 : first == 2 ? 3 : 1;
    for (int32_t k = 1; k < kSlotsCount; ++k) {
        g_slots.slots[k].team = k == partner ? 0 : 1;
        UpdateRow(k);
    }
}

// Finds slots whose pad has been disconnected and gives each another one. It must run before
// UpdateControllerIndicators and the input handling in OnFrame, so that these work with the
// current list.
void tScreenPlayerControllerMenu::CheckControllers()
{
    const int32_t count = TWInput_GetControllerSlotCount();
    g_slots.controllerCount = count;
    // Counted once before the loop, so a slot reset during the loop does not change the rule for
    // those after it.
    const int32_t occupied = SlotsOccupiedShown();
    for (int32_t i = 0; i < kSlotsCount; ++i) {
        tSlot& s = g_slots.slots[i];
        if (TWInput_IsPadConnected(s.pad))
            continue;
        // The main player is moved to the first real controller, or keeps the old pad until one
        // appears. The slot is never emptied.
        if (i == 0) {
            if (count >= 2)
                s.pad = SlotsEntryPad(1);
            UpdateRow(i);
            continue;
        }
        // A computer player needs no pad, so there is nothing to replace.
        if (s.pad < 0)
            continue;
        // Only the computer's entry is left, so no controller remains for this player and the slot
        // is emptied.
        if (count < 2) {
            ResetSlot(i);
            continue;
        }
        // Each slot looks for its own replacement: a candidate kept from an
        // earlier slot would seat two slots on one pad.
        int32_t candidate = -1;
        // With all four slots occupied, the player shares the pad of a team-mate. A computer
        // team-mate has pad -1, which does not end the search. With fewer players the first
        // controller no slot holds is taken instead.
        if (occupied > 3) {
            for (int32_t k = 0; k < kSlotsCount && candidate < 0; ++k)
                if (k != i && g_slots.slots[k].team == s.team)
                    candidate = g_slots.slots[k].pad;
        } else {
            for (int32_t p = 1; p < count && candidate < 0; ++p)
                if (!SlotsPadUsed(SlotsEntryPad(p)))
                    candidate = SlotsEntryPad(p);
        }
        // Last resort: the first real controller, even if another slot already uses it.
        if (candidate < 0 || !TWInput_IsPadConnected(candidate))
            candidate = SlotsEntryPad(1);
        s.pad = candidate;
        // The edit is closed as ready. Left open, it could wait for a pad that can no longer
        // confirm it, and an edited slot blocks StartGame.
        if (SlotsEdited(s)) {
            s.editingPad = -1;
            s.ready = 1;
        }
        UpdateRow(i);
    }
}

// Brings the pad cursors in line with the controllers, then works out what each row shows for each
// pad. The cursors come first because the second loop reads them.
void tScreenPlayerControllerMenu::UpdateControllerIndicators()
{
    for (int32_t pad = 0; pad < kSlotsPads; ++pad) {
        if (TWInput_FindControllerSlot(pad).m_controllerType == 0) {
            g_slots.padCursor[pad] = -1;
        } else if (g_slots.padCursor[pad] == -1) {
            // A controller that has just appeared starts on row 0, and the highlight is moved
            // there to agree with the cursor.
            g_slots.padCursor[pad] = 0;
            if (g_slots.screen)
                g_slots.screen->ResetHighlight(pad, 0);
        }
    }
    for (int32_t i = 0; i < kSlotsCount; ++i) {
        tSlot& s = g_slots.slots[i];
        for (int32_t& indicator : s.indicators)
            indicator = 0;
        for (int32_t pad = 0; pad < kSlotsPads; ++pad) {
            int32_t value = 0;
            // 0 means the pad is not on this row, 1 that it points at an idle row, 2 that it is
            // editing the row, and 3 that another pad is editing it.
            if (g_slots.padCursor[pad] == i && TWInput_FindControllerSlot(pad).m_controllerType != 0)
                value = s.editingPad == -1 ? 1 : s.editingPad == pad ? 2 : 3;
            s.indicators[pad < 2 ? pad : pad - 1] = value;
        }
    }
}

// Refuses while a shown slot is being edited, then takes one of three ways: training goes to its
// course, a solo game (session kind 0) to the course selection, and a multiplayer game joins its
// ready slots to the session before moving on.
void tScreenPlayerControllerMenu::StartGame(int32_t menuPlayer)
{
    if (IsAnySlotEdited())
        return;
    tTWGameSettings& settings = tTWSettingsEntity::GetGameSettings();
    if (settings.m_gameMode == tTWGameSettings::kModeTraining) {
        // Training goes straight to its course.
        CommitSlots(false);
        tScreenCourseSelectionMenu::StartTraining(menuPlayer);
        tScreenCourseSelectionMenu::RunStart();
        return;
    }
    if (settings.m_sessionKind == 0) {
        settings.m_numPlayers = 1;
        // Recorded and played back with the run, so a replay deals the same round.
        settings.m_seed = PXDebugRemote_FilterTicks(uint32_t(PXSys_GetTicks()));
        MPScreen_GoToCourseSelection();
        return;
    }
    settings.m_numPlayers = uint8_t(CountReadyShownSlots());
    // Slot 0 is left out because OnFrame already hosted the session with its record. A computer
    // player joins without a gamer.
    if (tTWSessionComponent* session = tTWSessionComponent::Get()) {
        for (int32_t i = 1; i < g_slots.shownSlots; ++i) {
            if (!g_slots.slots[i].ready)
                continue;
            tTWControllerSlot* record = tTWSettingsEntity::GetPlayerSettings(i);
            if (!record)
                continue;
            tTWGamer* gamer = record->m_isComputer ? nullptr : TWLive_GetGamer(g_slots.slots[i].pad);
            session->JoinSlot(i, gamer, record, false);
        }
    }
    (void)menuPlayer;
    // Must be set before the screen loses focus, or OnLoseFocus would reset the session that has
    // just been filled.
    g_slots.starting = true;
    MPScreen_Queue("//MenuLib/Main/multiplayer_menu", 0);
}

// Writes the ready slots into the players' settings records. With save set, it also stores the
// main player's look in the current profile. OnFrame calls it repeatedly without saving; leaving
// the screen saves.
void tScreenPlayerControllerMenu::CommitSlots(bool save)
{
    tTWGameSettings& settings = tTWSettingsEntity::GetGameSettings();
    settings.m_numPlayers = uint8_t(CountReadyShownSlots());
    for (int32_t i = 0; i < kSlotsCount; ++i) {
        const tSlot& s = g_slots.slots[i];
        tTWControllerSlot* record = tTWSettingsEntity::GetPlayerSettings(i);
        if (!s.ready || !record)
            continue;
        // The lookup returns a reference for a computer's pad -1 as well, so these three fields
        // are copied before the computer flags are decided.
        const tTWControllerSlot& entry = TWInput_FindControllerSlot(s.pad);
        record->m_inputPort = entry.m_inputPort;
        record->m_playerNumber = entry.m_playerNumber;
        record->m_controllerType = entry.m_controllerType;
        record->m_team = s.team;
        if (s.pad == -1) {
            record->m_isComputer = 1;
            record->m_computerGolfer = 1;
        } else {
            record->m_isComputer = 0;
        }
        record->SetName(s.name);
    }
    if (!save)
        return;
    tTWCharacter* golfer = g_slots.golfers[0];
    tVelstraSaveSystem* saves = tVelstraSaveSystem::Get();
    tTWProfile* profile = saves->GetCurrentProfile();
    if (!golfer || !profile)
        return;
    const tTWAppearance& mine = golfer->GetAppearance();
    const tTWAppearance& stored = profile->GetAppearance();
    // Only the hand and the preset id are compared. A visit that changes neither causes no write
    // to the save game.
    if (mine.IsLeftHanded() != stored.IsLeftHanded() || mine.GetPresetId() != stored.GetPresetId()) {
        profile->SetAppearance(mine);
        saves->RequestSave(1);
    }
}

// Copies one slot into the shared variables of the data source. Safeguards for a missing source,
// screen or slot come first, because slot code calls this before the screen exists too. Both
// FillRow and the methods that change a slot end here.
void tScreenPlayerControllerMenu::UpdateRow(int32_t i)
{
    if (!g_slots.ds || !g_slots.screen || !SlotsValid(i))
        return;
    tSlot& s = g_slots.slots[i];
    tPXVars& v = g_slots.ds->Vars();
    const bool edited = SlotsEdited(s);
    const char* key = !s.hasPlayer ? "slot_join" : edited ? "slot_done" : "slot_edit";
    SlotsCopy(s.buttonText, FrontEnd_Text(key, false));
    v.SetString(MPScreen_Id("Plt1"), s.name);
    v.SetString(MPScreen_Id("Pbt1"), s.picture);
    v.SetString(MPScreen_Id("Jbt1"), s.buttonText);
    v.SetInt(MPScreen_Id("Sln1"), edited ? 1 : 0);
    // While a dialog is open, or with nothing but the computer's entry in the list, the controller
    // variables below keep their earlier values.
    const bool controllers = !g_slots.dialogOpen && g_slots.controllerCount > 1;
    const int32_t position = SlotsEntryPosition(s.pad);
    const tTWControllerSlot* entry = TWInput_GetControllerSlot(position);
    if (controllers) {
        v.SetInt(MPScreen_Id("Ctn1"), entry ? entry->m_playerNumber : 0);
        const int32_t type = entry ? entry->m_controllerType : 0;
        int32_t kind = 0;
        // Type 0 or a position outside the list gives kind 2, types 3 and 5 give 1, type 10 gives
        // 3, and the rest give 0.
        if (position >= TWInput_GetControllerSlotCount() || type == 0)
            kind = 2;
        else if (type == 3 || type == 5)
            kind = 1;
        else if (type == 10)
            kind = 3;
        v.SetInt(MPScreen_Id("Ctt1"), kind);
        static const char kOver[8][5] = {"Chn1", "Chn2", "Chn3", "Chn4", "Chn5", "Chn6", "Chn7", "Chn8"};
        for (int32_t k = 0; k < 8; ++k)
            v.SetInt(MPScreen_Id(kOver[k]), s.indicators[k]);
        v.SetInt(MPScreen_Id("Mcn1"), int32_t(0xFFFF00FFu));
        v.SetInt(MPScreen_Id("Cvn5"), i > 0 ? 1 : 0);
    }
    v.SetInt(MPScreen_Id("Sen1"), s.enabled);
    v.SetInt(MPScreen_Id("Shn1"), s.hasPlayer);
    v.SetInt(MPScreen_Id("Svn1"), i < g_slots.shownSlots ? 1 : 0);
    v.SetInt(MPScreen_Id("Srb1"), s.ready);
    v.SetInt(MPScreen_Id("Arb1"), IsAnySlotEdited() ? 0 : 1);
    v.SetInt(MPScreen_Id("Mon1"), TWInput_FindPadByType(5) >= 0 ? 1 : 0);
    // Leaves out the computer's entry, so a list of three reports two controllers.
    v.SetInt(MPScreen_Id("Ccn1"), g_slots.controllerCount - 1);
    // Slot 0 cannot become a computer player, so it needs two real controllers to have a choice,
    // which is a list of at least three. The other slots can always switch between a controller
    // and the computer.
    v.SetInt(MPScreen_Id("Cco1"), edited && (i != 0 || g_slots.controllerCount > 2) ? 1 : 0);
    v.SetInt(MPScreen_Id("Ten1"), s.team + 1);
    v.SetInt(MPScreen_Id("Tan1"), s.team == 0 ? 1 : 0);
    v.SetInt(MPScreen_Id("Tbn1"), s.team == 1 ? 1 : 0);
    // Teams appear only when all four slots are occupied.
    v.SetInt(MPScreen_Id("Tev1"), SlotsOccupiedShown() > 3 ? 1 : 0);
    // A computer player is exempt, matching the actions that let it keep a locked golfer.
    v.SetInt(MPScreen_Id("ChLo"), s.hasPlayer && !IsGolferAvailable(i) && s.pad != -1 ? 1 : 0);
    v.SetInt(MPScreen_Id("Rev1"), s.ready && i > 0 ? 1 : 0);
    v.SetInt(MPScreen_Id("Mvn1"), s.pictureShown);
    if (const tTWCharacter* golfer = g_slots.golfers[i])
        v.SetInt(MPScreen_Id("Lhn1"), golfer->IsLeftHanded() ? 1 : 0);
    v.SetInt(MPScreen_Id("Moe1"), 0);
    v.SetInt(MPScreen_Id("Mov1"), s.motionShown);
    const tTWControllerSlot* player = tTWSettingsEntity::GetPlayerSettings(i);
    // The slot's own choice wins, then the player's record, then 0. A record with options 1 and 2
    // gives 2 * 3 + 1 = 7 as the packed value.
    const int32_t setting = s.motionSetting >= 0 ? s.motionSetting : player ? player->m_motionOptionA : 0;
    const int32_t level = s.motionLevel >= 0 ? s.motionLevel : player ? player->m_motionOptionB : 0;
    v.SetInt(MPScreen_Id("Mos1"), level * 3 + setting);
    v.SetInt(MPScreen_Id("Mol1"), level);
}

// ---- Screen events ---------------------------------------------------------------------

void tScreenPlayerControllerMenu::OnOpen(tMLScreen* screen)
{
    if (screen)
        ScreenController_EnterMenuTree(screen);
    for (int32_t i = 0; i < kSlotsCount; ++i) {
        tSlot& s = g_slots.slots[i];
        SlotsCopy(s.picture, kSlotsLoadingPicture);
        s.pictureShown = 0;
        s.team = i / 2;
    }
    SlotsRefresh(10);
}

// Detaches the golfers from their preview pictures. The pictures themselves stay in g_slots for
// the next visit.
void tScreenPlayerControllerMenu::OnClose(tMLScreen* screen)
{
    if (screen)
        ScreenController_LeaveMenuTree(screen);
    for (int32_t i = 0; i < kSlotsCount; ++i)
        if (g_slots.golfers[i] && g_slots.bitmaps[i])
            g_slots.golfers[i]->SetRenderTarget(nullptr);
    g_slots.active = false;
}

void tScreenPlayerControllerMenu::OnGainFocus(tMLScreen* screen)
{
    g_slots.starting = false;
    g_slots.active = true;
    if (screen) {
        ScreenController_MoveToScreen(screen, false);
        ScreenController_SetCurrentScreen(7);
    }
    TWInput_SetSlotAutoAssign(true);
    // Later visits keep the slots as the players left them.
    if (g_slots.firstVisit) {
        g_slots.firstVisit = false;
        ResetAllSlots();
    }
    tTWProfile* profile = tVelstraSaveSystem::Get()->GetCurrentProfile();
    if (g_slots.golfers[0] && profile) {
        // The main player's golfer follows the stored profile at each focus. Changes made here
        // last because OnLoseFocus has saved them to that profile.
        g_slots.golfers[0]->CopyAppearance(profile->GetAppearance());
        g_slots.golfers[0]->SetLeftHanded(profile->GetAppearance().IsLeftHanded());
    }
    for (int32_t i = 0; i < kSlotsCount; ++i) {
        if (!g_slots.bitmaps[i]) {
            char name[32];
            std::snprintf(name, sizeof name, "3D_character_img_%d", i);
            g_slots.bitmaps[i] = FrontEnd_FindOrCreatePicture(name, 256, 512, false);
        }
        tTWCharacter* golfer = g_slots.golfers[i];
        if (!golfer)
            continue;
        // Guests may not use the own look. One who still has it gets the preset whose id equals
        // the slot number, so slot 2 gets id 2, and is then moved on if an occupied slot already
        // has that golfer.
        if (i > 0) {
            g_slots.slots[i].ownGolfer = 0;
            if (golfer->GetAppearance().GetPresetId() < 1)
                golfer->GetAppearance().SetPresetById(i);
            MakeGolferUnique(i);
        }
        golfer->SetInGame(false);
        golfer->SetRenderTarget(g_slots.bitmaps[i]);
        UpdateSlotName(i);
    }
    tTWSessionComponent* session = tTWSessionComponent::Get();
    // A leftover session is dropped, so that the session can return to state 0, in which OnFrame
    // hosts a new one.
    if (session && session->GetState() != 0)
        session->Reset();
    // A solo game shows one slot. The hidden ones are emptied, so they neither reserve golfers nor
    // get committed as ready players.
    if (tTWSettingsEntity::GetGameSettings().m_sessionKind == 0) {
        g_slots.shownSlots = 1;
        for (int32_t i = 1; i < kSlotsCount; ++i)
            ResetSlot(i);
    } else {
        g_slots.shownSlots = 4;
    }
    if (screen)
        for (int32_t player = 0; player < 8; ++player)
            screen->ResetHighlight(player, 0);
    // Matches the highlights reset above. The indicators are worked out afterwards because they
    // read this cursor.
    SetPadCursor(TWInput_GetMenuPad(), 0);
    UpdateControllerIndicators();
    SlotsRefresh(5);
}

// Commits before the session can be reset. Auto-assignment of controllers, switched on by
// OnGainFocus, is switched off again here.
void tScreenPlayerControllerMenu::OnLoseFocus(tMLScreen* screen)
{
    g_slots.active = false;
    if (screen)
        screen->m_refresh &= ~5u;
    CommitSlots(true);
    TWInput_SetSlotAutoAssign(false);
    TWInput_RestoreMenuPad();
    if (screen && ScreenController_Is3DMenuTreeDisabled())
        tMLMenuManager::Get()->CloseScreen(screen);
    // Keeps the session only when StartGame set starting; leaving in another way ends it. Solo
    // games have none to reset.
    if (!g_slots.starting && tTWSettingsEntity::GetGameSettings().m_sessionKind != 0)
        if (tTWSessionComponent* session = tTWSessionComponent::Get())
            session->Reset();
    // Under an open dialog the golfers keep their render targets.
    if (!ScreenController_IsDialogOpen())
        for (tTWCharacter* golfer : g_slots.golfers)
            if (golfer)
                golfer->SetRenderTarget(nullptr);
}

// Per-frame work in a fixed order: session, controllers, then buttons. The buttons come last so
// that they act on slots whose pads have just been checked.
void tScreenPlayerControllerMenu::OnFrame()
{
    tTWGameSettings& settings = tTWSettingsEntity::GetGameSettings();
    if (settings.m_sessionKind != 0) {
        if (tTWSessionComponent* session = tTWSessionComponent::Get()) {
            // The state is read again below, so a session that is already in state 4 after hosting
            // gets its slots enabled in the same frame.
            if (session->GetState() == 0) {
                tTWGamer* gamer = TWLive_GetGamer(tGame::GetActiveController(tGame::Get()));
                session->HostSession(gamer, tTWSettingsEntity::GetPlayerSettings(0), 4, 0, 0, settings, false);
                for (tSlot& s : g_slots.slots)
                    s.enabled = 0;
                CommitSlots(false);
            }
            if (session->GetState() == 4) {
                for (tSlot& s : g_slots.slots)
                    s.enabled = 1;
                CommitSlots(false);
            }
        }
    }
    g_slots.dialogOpen = ScreenController_IsDialogOpen();
    // Controllers are not reassigned while a dialog is open; slots keep their pads until it
    // closes.
    if (!g_slots.dialogOpen) {
        CheckControllers();
        UpdateControllerIndicators();
    }
    tMLMenuManager* menus = tMLMenuManager::Get();
    const uint32_t now = FrontEnd_Now();
    // The loop runs over menu players, while slots and cursors are keyed by pad. Each player's pad
    // is therefore looked up first.
    for (int32_t player = 0; player < kSlotsPads; ++player) {
        const uint32_t pressed = menus->GetSlotPressed(player);
        const uint32_t held = menus->GetSlotHeld(player);
        const int32_t pad = menus->GetSlotPad(player);
        const int32_t edited = FindEditedSlot(pad);
        const int32_t cursor = GetPadCursor(pad);
        // Accept starts the game when nobody is editing. Otherwise it confirms the pad's own slot,
        // and the press of a pad that is not editing has no effect. The buttons are cleared in
        // each case, so the menu does not handle the press again.
        if (pressed & kSlotsAccept) {
            if (!IsAnySlotEdited()) {
                StartGame(player);
            } else if (edited >= 0 && (IsGolferAvailable(edited) || g_slots.slots[edited].pad == -1)) {
                ToggleSlotEdit(edited, pad);
            }
            MPScreen_Swallow(player);
        } else if (pressed & kSlotsJoin) {
            // The same button has two uses: it swaps the hand of the golfer being edited, or
            // begins an edit on the idle row under the cursor. Just this bit is removed, so other
            // buttons pressed in the frame stay available.
            if (edited >= 0) {
                if (tTWCharacter* golfer = g_slots.golfers[edited])
                    golfer->SetLeftHanded(!golfer->IsLeftHanded());
                UpdateRow(edited);
                menus->SetSlotPressed(player, pressed & ~kSlotsJoin);
            } else if (SlotsValid(cursor) && !SlotsEdited(g_slots.slots[cursor])) {
                ToggleSlotEdit(cursor, pad);
                menus->SetSlotPressed(player, pressed & ~kSlotsJoin);
            }
        } else if (pressed & kSlotsReset) {
            // Leaves out row 0, the main player, and -1, a pad without a cursor.
            if (cursor > 0)
                ResetSlot(cursor);
            menus->SetSlotPressed(player, pressed & ~kSlotsReset);
        } else {
            if ((pressed & kSlotsBack) && IsAnySlotEdited())
                MPScreen_Swallow(player);
            if (edited < 0)
                continue;
            tSlot& s = g_slots.slots[edited];
            static const struct {
                uint32_t bit;
                bool controller;
                int32_t d;
            } kSteps[] = {{8u, true, 1}, {4u, true, -1}, {2u, false, 1}, {1u, false, -1}};
            // The table order decides when two directions are held: the first one steps and sets
            // lastStep, which holds back the second.
            for (const auto& step : kSteps) {
                if (!(held & step.bit))
                    continue;
                // A held direction steps at most once per 300 ms: with lastStep 800, nothing
                // happens at 1000 and the next step comes at 1100. The unsigned difference stays
                // right when the clock wraps.
                if (now - s.lastStep >= kRepeatMs) {
                    s.lastStep = now;
                    if (step.controller)
                        StepController(edited, step.d);
                    else
                        StepGolfer(edited, step.d);
                }
                // Cleared even when no step was due, or the menu could move the highlight away
                // from the row being edited.
                menus->SetSlotHeld(player, 0);
            }
        }
    }
}

// Each golfer is in one of three situations: it needs a new model and the update is started, it is
// loading and is left alone, or it is ready and is rendered.
void tScreenPlayerControllerMenu::OnDrawFrame()
{
    if (!g_slots.active)
        return;
    for (int32_t i = 0; i < kSlotsCount; ++i) {
        tSlot& s = g_slots.slots[i];
        tTWCharacter* golfer = g_slots.golfers[i];
        if (!s.hasPlayer || !golfer)
            continue;
        if ((golfer->IsDirty() || !golfer->IsReady()) && !golfer->IsLoading()) {
            golfer->UpdateModel(true);
            s.pictureShown = 0;
        } else if (golfer->IsReady() && !golfer->IsLoading()) {
            golfer->RenderPreview();
            // The first render after a model update replaces the loading picture. The name must
            // match the one OnGainFocus gave the bitmap, and the row is refreshed once rather than
            // in each frame.
            if (!s.pictureShown) {
                s.pictureShown = 1;
                std::snprintf(s.picture, sizeof s.picture, "{//gui/frontend/3D_character_img_%d}", i);
                UpdateRow(i);
            }
        }
    }
}

void tScreenPlayerControllerMenu::OnHighlight(tMLBaseControl* control, int32_t menuPlayer)
{
    const int32_t pad = tMLMenuManager::Get()->GetSlotPad(menuPlayer);
    const int32_t row = SlotsRow(control);
    if (!SlotsPadValid(pad) || !SlotsValid(row))
        return;
    // The cursor is frozen while the pad edits a slot, so a moving highlight cannot separate the
    // player from the row being edited.
    if (g_slots.padCursor[pad] != row && FindEditedSlot(pad) < 0)
        g_slots.padCursor[pad] = row;
}
