/*
 * Turns the engine's users and ports into the game's input. A refresh scans the eight ports into a
 * list of controller slots and notes which users have the keyboard and the mouse; the binding
 * tables, the menu pad and the lost-controller check build on that list. Separately, the eight
 * input objects copy their user's state once per update and compute presses by comparing it with
 * the previous copy. The module's state sits in a single struct, g, so a reset can replace it
 * whole.
 */
#include "Game/Input/TWInput.h"

#include "CoreGame/Code/PXLua.h"
#include "Game/DB/TWDBText.h"
#include "Game/Entities/TWSettingsEntity.h"
#include "Game/Flow/TWGameFlow.h"
#include "Game/FrontEnd/TWFrontEnd.h"
#include "Game/SaveGame/TWProfile.h"
#include "Game/settings/TWRecordBytes.h"
#include "MenuLib/MLMenu.h"
#include "PXMath.h"

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstring>

namespace {

// Slot 0 is the CPU and a refresh adds at most one slot for each of the eight ports, so at most 9
// of the 16 are used.
constexpr int32_t kMaxSlots = 16;
constexpr int32_t kStateInGame = 27;

struct tModule {
    // Owned here: made by TWInput_CreateAll and deleted by TWInput_ResetForTests.
    tTWInput* inputs[8] = {};
    tPXInputBindings menuKeyboard;
    tPXInputBindings gameKeyboard;
    tPXInputBindings mouse;
    tPXInputBindings currentGameKeyboard;
    tPXInputBindings saved[8];
    int32_t keyboardUser = 0;
    int32_t mouseUser = 0;
    int32_t keyboardPort = 0;
    int32_t mousePort = 1;
    uint8_t initialised = 0;
    uint8_t keyboardOrMouse = 0;
    uint8_t cursorMode = 0;
    // -1 means that no menu pad has been chosen.
    int32_t menuPad = -1;
    // Set once a pad's loss has been noticed, so that later refreshes don't take the same loss for
    // a new one.
    uint8_t lost[8] = {};
    uint32_t padMask = 0;
    uint32_t refreshCalls = 0;
    tTWControllerSlot slots[kMaxSlots];
    int32_t slotCount = 0;
    char names[kMaxSlots][16] = {};
    uint8_t assignmentMode = 0;
    uint8_t slotAutoAssign = 0;
};

tModule g;
// Identifies the controller dialog this module owns.
const char kDialogOwner = 0;

tPXInput* Input()
{
    return tPXInput::GetInstance();
}

// Changes the control alone; the entry's port stays as it was in the table that was copied.
void Set(tPXInputBindings& t, int32_t input, int32_t control)
{
    t.entries[input].control = control;
}

void BuildTables()
{
    // The tables start as copies of the users' current bindings, so inputs that the lists below
    // don't name keep what the engine had. This must therefore run before the menu or game
    // bindings are applied for the first time.
    const tPXInputBindings& keyboard = Input()->GetUser(g.keyboardUser)->GetBindings();
    g.menuKeyboard = keyboard;
    // Pairs of input and control: {4, 124} binds input 4 to control 124. Two inputs may share a
    // control, as 12 and 14 do with 147.
    static constexpr int32_t kMenu[][2] = {{0, 299}, {1, 301}, {2, 296}, {3, 304}, {4, 124}, {6, 141},
                                           {7, 115}, {9, 115}, {10, 129}, {12, 147}, {13, 148}, {14, 147},
                                           {15, 148}, {16, 97}, {22, 124}, {23, 110}};
    for (const auto& e : kMenu)
        Set(g.menuKeyboard, e[0], e[1]);
    g.gameKeyboard = keyboard;
    static constexpr int32_t kGame[][2] = {{0, 299}, {1, 301}, {2, 296}, {3, 304}, {4, 153}, {5, 140},
                                           {6, 141}, {7, 115}, {8, 124}, {9, 115}, {10, 129}, {12, 147},
                                           {13, 148}, {14, 127}, {16, 97}, {22, 124}, {23, 110}};
    for (const auto& e : kGame)
        Set(g.gameKeyboard, e[0], e[1]);
    g.mouse = Input()->GetUser(g.mouseUser)->GetBindings();
    Set(g.mouse, 4, kPXInputUnbound);
    Set(g.mouse, 7, 38);
    Set(g.mouse, 12, 43);
    Set(g.mouse, 13, 44);
    Set(g.mouse, 23, kPXInputUnbound);
}

// The file image of a binding table: {key id, port} per binding slot, low
// byte first.
void WriteBindings(const tPXInputBindings& table, uint8_t out[tTWProfile::kControlsSize])
{
    // Two 32-bit values per binding make 8 bytes; the assert keeps the profile's size in step with
    // the number of inputs.
    static_assert(tTWProfile::kControlsSize == 8 * kPXInputCount);
    tTWCursorWriter w(out, tTWProfile::kControlsSize);
    for (const tPXInputBindings::tEntry& e : table.entries) {
        w.I32(e.control);
        w.I32(e.port);
    }
}

void EnsureTables()
{
    // Until TWInput_Init has set the flag, each call builds the tables anew from the current
    // bindings.
    if (!g.initialised)
        BuildTables();
}

bool UserConnected(int32_t pad)
{
    tPXInput::tUser* u = Input()->GetUser(pad);
    return u && u->IsConnected();
}

bool DialogIsOurs()
{
    // The owner is recognised by the address of kDialogOwner; its value plays no part.
    return ScreenController_IsDialogOpen() && ScreenController_GetDialogOwner() == &kDialogOwner;
}

}  // namespace

// ---- Input objects ----------------------------------------------------------

tTWInput::tTWInput(uint32_t device) : m_device(device), m_vector(0.0f, 0.0f, 0.0f)
{
    TWInput_CallScript("Cursor.Init", int32_t(device));
    SetAnalogMerge(true);
    m_controlType = 1;
}

void tTWInput::Rumble(float strength, int32_t durationMs)
{
    if (!tPXInput::Exists())
        return;
    if (tPXInput::tUser* user = Input()->GetUser(int32_t(m_device)))
        user->Rumble(std::clamp(strength, 0.0f, 1.0f), durationMs);
}

uint8_t tTWInput::GetCursor(float* x, float* y)
{
    *x = m_cursorX;
    *y = m_cursorY;
    return m_byte1;
}

// Index 0 gives the first stick; any other index gives the second.
bool tTWInput::GetStick(int32_t index, float* x, float* y)
{
    *x = index == 0 ? m_x1 : m_x2;
    *y = index == 0 ? m_y1 : m_y2;
    return true;
}

void tTWInput::RefreshConnected()
{
    // The range test comes first, so a device above 7 counts as disconnected without a user being
    // looked up.
    m_connected = m_device <= 7 && UserConnected(int32_t(m_device)) ? 1 : 0;
}

float tTWInput::GetStickMagnitude(int32_t index)
{
    float x, y;
    GetStick(index, &x, &y);
    if (x == 0.0f && y == 0.0f)
        return 0.0f;
    return PXMath_SafeSqrt(x * x + y * y);
}

float tTWInput::GetStickAngle(int32_t index)
{
    float x, y;
    GetStick(index, &x, &y);
    return PXMath_ATan2(y, x);
}

// Call once per frame: a second call would make the previous buttons equal to the current ones and
// lose the presses.
void tTWInput::Update()
{
    m_previousButtons = m_buttons;
    RefreshConnected();
    tPXInput::tUser* user = Input()->GetUser(int32_t(m_device));
    // Without a user the buttons keep their last value, so GetHeld still reports them while
    // GetPressed gives 0.
    if (!user)
        return;
    m_portFlag = user->AnyPortQuery12() ? 1 : 0;
    const tPXInputState& s = user->GetState();
    m_buttons = s.buttons;
    m_x1 = s.x1;
    m_y1 = s.y1;
    m_x2 = s.x2;
    m_y2 = s.y2;
    std::memcpy(m_values, s.values, sizeof m_values);
    // Each input object takes its position from cursor 0, whatever its device. It is the position
    // of that cursor's latest update.
    if (tTWCursor* c = TWCursor_GetInstance(0)) {
        m_cursorX = c->GetScreenX();
        m_cursorY = c->GetScreenY();
    }
}

void tTWInput::SetAnalogMerge(bool on)
{
    if (tPXInput::tUser* u = Input()->GetUser(int32_t(m_device)))
        u->SetAnalogMerge(on);
}

float tTWInput::GetValue(uint32_t mask) const
{
    // The order is a priority: the first listed input in the mask wins, not the strongest. A mask
    // with bits 0 and 4 returns value 4. Inputs 8 to 11 are not listed, so a mask of those alone
    // gives 0.
    static constexpr int32_t kOrder[] = {4, 5, 6, 7, 12, 13, 14, 15, 2, 3, 0, 1};
    for (int32_t i : kOrder)
        if (mask & (1u << i))
            return m_values[i];
    return 0.0f;
}

// Accept is input 4 or a click of cursor 0. The click is not tied to this device, so it counts for
// whichever input object is asked.
bool tTWInput::IsAcceptPressed()
{
    tTWCursor* c = TWCursor_GetInstance(0);
    return (GetPressed() & (1u << 4)) || (c && c->WasClicked());
}

bool tTWInput::IsAcceptHeld()
{
    tTWCursor* c = TWCursor_GetInstance(0);
    return (GetHeld() & (1u << 4)) || (c && c->IsHeld());
}

bool tTWInput::IsBackPressed()
{
    // Device 0 also goes back with input 8; the other devices use input 7 alone.
    const uint32_t mask = m_device == 0 ? ((1u << 7) | (1u << 8)) : (1u << 7);
    return (GetPressed() & mask) != 0;
}

tTWInput* tTWInput::Get(int32_t index)
{
    return index >= 0 && index < 8 ? g.inputs[index] : nullptr;
}

// ---- Module -----------------------------------------------------------------

void TWInput_Init()
{
    g.keyboardUser = g.mouseUser = 0;
    g.keyboardPort = 0;
    g.mousePort = 1;
    TWInput_SaveUserBindings();
    // Runs before the tables are built because it finds the keyboard and mouse users whose
    // bindings they copy. It also runs before initialised is set, which keeps the lost-controller
    // check at its end from firing during start-up.
    TWInput_RefreshControllerSlots(0);
    g.initialised = 1;
    BuildTables();
    // New profiles start with the in-round keyboard table as their controls.
    uint8_t controls[tTWProfile::kControlsSize];
    WriteBindings(g.gameKeyboard, controls);
    tTWProfile::SetDefaultControls(controls);
    TWInput_ApplyMenuBindings();
    PXInput_SetMerge(true);
}

void TWInput_SaveUserBindings()
{
    for (int32_t u = 0; u < 8; ++u)
        g.saved[u] = Input()->GetUser(u)->GetBindings();
}

void TWInput_CreateAll()
{
    // Existing objects are kept, so a second call only fills gaps.
    for (int32_t i = 0; i < 8; ++i)
        if (!g.inputs[i])
            g.inputs[i] = new tTWInput(uint32_t(i));
}

void TWInput_UpdateAll()
{
    for (tTWInput* in : g.inputs)
        if (in)
            in->Update();
}

void TWInput_ApplyMenuBindings()
{
    EnsureTables();
    // Merging is off while the bindings are exchanged and comes back on afterwards.
    PXInput_SetMerge(false);
    Input()->GetUser(g.keyboardUser)->SetBindings(g.menuKeyboard);
    // With one user for both devices, the mouse table would replace the keyboard table just set.
    if (g.mouseUser != g.keyboardUser)
        Input()->GetUser(g.mouseUser)->SetBindings(g.mouse);
    PXInput_SetMerge(true);
}

void TWInput_ApplyGameBindings()
{
    EnsureTables();
    PXInput_SetMerge(false);
    // This call turns merging on again itself; the mouse user's bindings are left alone.
    TWInput_SetKeyboardGameBindings(g.gameKeyboard);
    PXInput_SetMerge(true);
}

void TWInput_SetKeyboardGameBindings(const tPXInputBindings& table)
{
    PXInput_SetMerge(false);
    g.currentGameKeyboard = table;
    Input()->GetUser(g.keyboardUser)->SetBindings(g.currentGameKeyboard);
    PXInput_SetMerge(true);
}

const tPXInputBindings& TWInput_GetGameKeyboardTable()
{
    EnsureTables();
    return g.gameKeyboard;
}

const tPXInputBindings& TWInput_GetMenuKeyboardTable()
{
    EnsureTables();
    return g.menuKeyboard;
}

const tPXInputBindings& TWInput_GetMouseTable()
{
    EnsureTables();
    return g.mouse;
}

void TWInput_RefreshControllerSlots(int32_t force)
{
    ++g.refreshCalls;
    // Unforced calls do the work one time in four: calls 1, 5, 9 and so on. Forced calls are
    // counted too, so they shift that rhythm.
    if (!force && (g.refreshCalls - 1) % 4 != 0)
        return;
    g.padMask = 0;
    g.slots[0] = tTWControllerSlot{};
    // Port -1 makes the CPU slot the one found for pad -1.
    g.slots[0].m_inputPort = -1;
    std::snprintf(g.names[0], sizeof g.names[0], "CPU");
    uint32_t lostMask = 0;
    bool newLoss = false;
    int32_t type10 = 0;
    int32_t pads = 0;
    int32_t j = 1;
    tMLMenuManager* menus = tMLMenuManager::Get();
    for (int32_t i = 0; i < 8; ++i) {
        tPXInput::tPort* port = Input()->GetPort(i);
        const int32_t type = port->GetControllerType();
        // The port still reports a type but is no longer connected, and a player of the running
        // game uses it. It is left out of the list, and newLoss is raised only the first time.
        if (type && tTWGameEntity::Get() && TWInput_IsPlayerPad(i) && !port->IsConnected()) {
            lostMask |= 1u << i;
            if (!g.lost[i])
                newLoss = true;
            g.lost[i] = 1;
            continue;
        }
        if (!type || !port->IsConnected())
            continue;
        // The pad is back, so its next loss counts as new.
        g.lost[i] = 0;
        tTWControllerSlot& s = g.slots[j];
        s = tTWControllerSlot{};
        s.m_inputPort = i;
        s.m_listPosition = j;
        s.m_deviceId = port->GetIndex();
        s.m_controllerType = type;
        // Type 3 updates the keyboard's user and port, type 5 the mouse's. Both are listed as
        // player 1, while other types are named after their port.
        if (type == 3 || type == 5) {
            s.m_playerNumber = 1;
            std::snprintf(g.names[j], sizeof g.names[j], "1");
            if (type == 3) {
                g.keyboardUser = i;
                g.keyboardPort = port->GetIndex();
            } else {
                g.mouseUser = i;
                g.mousePort = port->GetIndex();
            }
            g.keyboardOrMouse = 1;
            if (g.assignmentMode) {
                menus->SetSlotInputMask(i & 7, 1u << i);
                if (g.slotAutoAssign)
                    menus->SetSlotPad(i & 7, i);
                TWCursor_Assign(0, i, true, false);
            }
        } else {
            s.m_playerNumber = i;
            std::snprintf(g.names[j], sizeof g.names[j], "%d", i);
            g.padMask |= 1u << i;
            if (type == 10)
                ++type10;
            else
                ++pads;
            if (g.assignmentMode) {
                menus->SetSlotInputMask(i & 7, 1u << i);
                if (g.slotAutoAssign)
                    menus->SetSlotPad(i & 7, i);
            }
        }
        // Advances only for listed controllers, so the slots have no gaps: with pads on ports 0
        // and 3, they take slots 1 and 2 and the count becomes 3.
        ++j;
    }
    // Must be set before the checks below, because TWInput_IsPadConnected searches the list up to
    // this count.
    g.slotCount = j;
    const int32_t b = tGame::GetActiveController(tGame::Get());
    if (g.initialised && b >= 0 && !ScreenController_IsDialogOpen()) {
        const bool menuPadOk = g.menuPad == -1 || TWInput_IsPadConnected(g.menuPad);
        // All is well when at least one controller is listed, the active one is connected, the
        // menu pad is connected or unset, and no player has just lost a pad. Anything else is
        // handled as a loss.
        if (!(j > 1 && TWInput_IsPadConnected(b) && menuPadOk && !newLoss)) {
            if (!TWInput_IsPadConnected(b))
                lostMask |= 1u << (b & 31);
            // Bit 31 stands for no menu pad and bit 30 is added to every report. If pad 2 is both
            // the active and the menu pad and is gone, the mask is 0x40000004.
            if (!TWInput_IsPadConnected(g.menuPad))
                lostMask |= g.menuPad < 0 ? 0x80000000u : 1u << (g.menuPad & 31);
            TWInput_OnControllerLost(lostMask | 0x40000000u);
        }
    }
    ScreenController_SetHasType10(type10 > 0);
    ScreenController_SetHasPads(pads > 0);
}

// An unknown pad gives the CPU slot, so callers get a valid reference. The next refresh that runs
// rewrites the slots in place, so don't hold on to it.
const tTWControllerSlot& TWInput_FindControllerSlot(int32_t pad)
{
    for (int32_t i = 0; i < g.slotCount; ++i)
        if (g.slots[i].m_inputPort == pad)
            return g.slots[i];
    return g.slots[0];
}

const tTWControllerSlot* TWInput_GetControllerSlot(int32_t index)
{
    return index >= 0 && index < g.slotCount ? &g.slots[index] : nullptr;
}

int32_t TWInput_GetControllerSlotCount()
{
    return g.slotCount;
}

const char* TWInput_GetControllerSlotName(int32_t index)
{
    return index >= 0 && index < g.slotCount ? g.names[index] : "";
}

int32_t TWInput_FindPadByType(int32_t type)
{
    // Starts at 1 to pass over the CPU slot; the lowest port of that type wins.
    for (int32_t i = 1; i < g.slotCount; ++i)
        if (g.slots[i].m_controllerType == type)
            return g.slots[i].m_inputPort;
    return -1;
}

bool TWInput_IsPadConnected(int32_t pad)
{
    if (pad < 0)
        return false;
    for (int32_t i = 1; i < g.slotCount; ++i)
        if (g.slots[i].m_inputPort == pad) {
            // Asks the port itself, so a pad unplugged since the last refresh already reads as
            // disconnected. A newly plugged one has to wait until a refresh lists it.
            tPXInput::tPort* port = Input()->GetPort(g.slots[i].m_deviceId);
            return port && port->IsConnected();
        }
    return false;
}

void TWInput_SetMenuPad(int32_t pad, int32_t force)
{
    tMLMenuManager* menus = tMLMenuManager::Get();
    g.cursorMode = 0;
    // Clears the menu slot's buttons, so input from the former pad doesn't carry over to the new
    // one.
    menus->SetSlotHeld(0, 0);
    menus->SetSlotPressed(0, 0);
    // A disconnected pad becomes -1 unless the caller forces it.
    if (pad >= 0 && !UserConnected(pad) && !force)
        pad = -1;
    if (pad >= 0 && pad <= 7)
        g.lost[pad] = 0;
    const int32_t type = TWInput_FindControllerSlot(pad).m_controllerType;
    g.cursorMode = (type == 10 || type == 3 || type == 5) ? 1 : 0;
    if (pad == -1) {
        // With no pad chosen, menu slot 0 accepts every input bit and cursor 0 has no user.
        menus->SetSlotInputMask(0, 0xFFFFFFFFu);
        TWCursor_Assign(0, -1, true, false);
        return;
    }
    // The cursor is shown for types 10, 3 and 5 and hidden for the others.
    if (TWCursor_GetInstance(0))
        TWCursor_Assign(0, pad, g.cursorMode != 0, g.cursorMode == 0);
    for (int32_t i = 1; i < 8; ++i)
        if (tTWCursor* c = TWCursor_GetInstance(i))
            c->SetHidden(true);
    // One bit per pad: pad 3 gives mask 8. The test keeps the shift below 32. Clearing the masks
    // of slots 1 to 7 then leaves this pad alone in control of the menus.
    menus->SetSlotInputMask(0, pad < 32 ? 1u << pad : 0u);
    for (int32_t s = 1; s < 8; ++s)
        menus->SetSlotInputMask(s, 0);
    menus->SetSlotPad(0, pad);
    g.menuPad = pad;
    ScreenController_SetCursorMode(g.cursorMode);
}

int32_t TWInput_GetMenuPad()
{
    return g.menuPad;
}

void TWInput_SelectActiveController()
{
    TWInput_SetMenuPad(tGame::GetActiveController(tGame::Get()), 0);
}

bool TWInput_IsPlayerPad(int32_t pad)
{
    // At most four player settings are searched, even if the settings hold a larger number of
    // players.
    const int32_t players = std::min<int32_t>(tTWSettingsEntity::GetGameSettings().m_numPlayers, 4);
    for (int32_t i = 0; i < players; ++i)
        if (const tTWControllerSlot* p = tTWSettingsEntity::GetPlayerSettings(i); p && p->m_inputPort == pad)
            return true;
    return false;
}

bool TWInput_IsPadActive(int32_t pad)
{
    tTWGameEntity* game = tTWGameEntity::Get();
    if (!game)
        return false;
    if (ScreenController_IsDialogOpen()) {
        // While the lost-controller dialog is up, the players' pads still count except the one the
        // dialog belongs to. Under another dialog no pad does.
        if (!DialogIsOurs() || pad == ScreenController_GetDialogController())
            return false;
        return TWInput_IsPlayerPad(pad);
    }
    // The golfers' own input objects arrive with the golfer; until then every
    // player's pad counts.
    return TWInput_IsPlayerPad(pad);
}

bool TWInput_IsGamePad(int32_t pad)
{
    tPXInput::tPort* port = pad >= 0 ? Input()->GetPort(pad) : nullptr;
    const int32_t type = port ? port->GetControllerType() : 0;
    return type == 1 || type == 2;
}

tPXInput::tPort* TWInput_GetKeyboardPort()
{
    return Input()->GetPort(g.keyboardPort);
}

bool TWInput_IsShiftHeld()
{
    tPXInput::tPort* port = Input()->GetPort(g.keyboardPort);
    if (!port)
        return false;
    // Either key is enough, and states 1, 2 and 4 count as held.
    for (int32_t key : {138, 150}) {
        const int32_t s = port->GetKeyState(key);
        if (s == 1 || s == 2 || s == 4)
            return true;
    }
    return false;
}

void TWInput_SetAllLost(int32_t flag)
{
    // A set flag stops a missing pad from counting as a new loss; a cleared one lets it count
    // again.
    for (uint8_t& l : g.lost)
        l = flag ? 1 : 0;
}

void TWInput_OnControllerLost(uint32_t)
{
    tGame* game = tGame::Get();
    if (tGame::GetState(game) != kStateInGame)
        return;
    if (ScreenController_IsControllerScreenOpen()) {
        // If the controller screen's own controller is still connected, the screen stays and
        // nothing is reported.
        const int32_t c = ScreenController_GetDialogController();
        if (c != -1 && TWInput_IsPadConnected(c))
            return;
        ScreenController_CloseControllerScreen();
    } else if (ScreenController_IsDialogOpen()) {
        // The message is already showing; leaving here keeps repeated refreshes from opening it
        // again.
        if (DialogIsOurs())
            return;
        ScreenController_CloseDialog(ScreenController_GetDialogMenu());
    }
    // The dialog test is repeated because a dialog that is still open after the close above must
    // block the new one.
    if (game->IsLoading() || TWWorldEntity_IsFading() || ScreenController_IsDialogOpen() ||
        ScreenController_IsBusy() || std::strcmp(MenuLib_GetCurrentScreenName(), "startmenu") == 0)
        return;
    tTWGameEntity* entity = tTWGameEntity::Get();
    // Pad -1 opens the menus to every controller, so the message can be answered from one that
    // still works.
    TWInput_SetMenuPad(-1, entity && !entity->IsDead());
    ScreenController_SetDialogController(-1);
    if (entity && tTWSettingsEntity::GetGameSettings().m_gameMode != 5)
        ScreenController_ClosePause();
    char message[256];
    // Text longer than 255 bytes is cut to fit the buffer.
    std::snprintf(message, sizeof message, "%s", TWText_Lookup("communication_lost"));
    ScreenController_ShowDialog(ScreenController_GetDialogMenu(), &kDialogOwner, nullptr, message,
                                TWText_Lookup("okay"), nullptr, 0);
}

bool TWInput_AnyAcceptPressed()
{
    for (tTWInput* in : g.inputs)
        if (in && in->IsAcceptPressed())
            return true;
    return false;
}

bool TWInput_AnyAcceptHeld()
{
    for (tTWInput* in : g.inputs)
        if (in && in->IsAcceptHeld())
            return true;
    return false;
}

bool TWInput_AnyBackPressed()
{
    for (tTWInput* in : g.inputs)
        if (in && in->IsBackPressed())
            return true;
    return false;
}

int32_t TWInput_FindDeviceWithPressed(uint32_t mask)
{
    // The objects are stored by device number, so the lowest device with a newly pressed bit of
    // the mask wins.
    for (tTWInput* in : g.inputs)
        if (in && (in->GetPressed() & mask))
            return int32_t(in->GetDevice());
    return -1;
}

void TWInput_EnableRumbleAll(int32_t flag)
{
    for (int32_t u = 0; u < 8; ++u)
        Input()->GetUser(u)->EnableRumble(flag != 0);
}

bool TWInput_CallScript(const char* path, int32_t value)
{
    // Returns false when there is no Lua state or the path can't be pushed. The arguments go on
    // after the function, and the number given to PXLua_Call must match them.
    if (!PXLua_GetState() || !PXLua_PushGlobalPath(path))
        return false;
    PXLua_PushInteger(value);
    PXLua_Call(1);
    return true;
}

bool TWInput_CallScriptText(const char* path, int32_t value, const char* text)
{
    if (!PXLua_GetState() || !PXLua_PushGlobalPath(path))
        return false;
    PXLua_PushInteger(value);
    PXLua_PushString(text);
    PXLua_Call(2);
    return true;
}

void TWInput_OnMenuScreen(int32_t) {}
void TWInput_OnResultState(int32_t) {}

void TWInput_SetAssignmentMode(int32_t on)
{
    g.assignmentMode = on ? 1 : 0;
}

void TWInput_SetSlotAutoAssign(bool on)
{
    g.slotAutoAssign = on ? 1 : 0;
    g.assignmentMode = on ? 1 : 0;
    // The forced refresh assigns the slots at once instead of waiting for the one call in four.
    // Turning the mode off leaves the slot masks as they are until TWInput_SetMenuPad sets them.
    if (on)
        TWInput_RefreshControllerSlots(1);
}

bool TWInput_IsSlotAutoAssign()
{
    return g.slotAutoAssign != 0;
}

void TWInput_RestoreMenuPad()
{
    TWInput_SelectActiveController();
}

void TWInput_SetGameInputHook(bool) {}

uint32_t TWInput_GetHeld(int32_t port)
{
    // Reads the engine user directly, so it works before the input objects exist.
    tPXInput::tUser* u = Input()->GetUser(port);
    return u ? u->GetState().buttons : 0;
}

void TWInput_ResetForTests()
{
    for (tTWInput*& in : g.inputs) {
        // The objects must be deleted first, because assigning a fresh tModule would just drop the
        // pointers.
        delete in;
        in = nullptr;
    }
    g = tModule{};
}
