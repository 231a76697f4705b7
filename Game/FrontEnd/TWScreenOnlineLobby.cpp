/*
 * Runs the online lobby screen, from hosting, searching or joining up to the moment play begins.
 * Menu actions and a frame handler share one module-level state record: its mode picks the work
 * done per frame, and its edit state tells what the local player is changing. The frame handlers
 * poll the session component's state and move the lobby from mode to mode, while data sources
 * publish the result as menu variables with four-character ids. CreateDataSources has to run
 * first, since the variable setters do nothing without the lobby's data source. Rule and team
 * changes are held back for a second and then written to the session in one go; when the session
 * reaches its ending state, its settings are copied and the game screen is queued.
 */
#include "Game/FrontEnd/TWScreenOnlineLobby.h"

#include "Game/DB/TWAppearanceDB.h"
#include "Game/DB/TWCharacter.h"
#include "Game/DB/TWCourseDB.h"
#include "Game/Entities/TWSettingsEntity.h"
#include "Game/FrontEnd/TWDialogEntity.h"
#include "Game/FrontEnd/TWFrontEnd.h"
#include "Game/FrontEnd/TWFrontEndScreens.h"
#include "Game/FrontEnd/TWGame.h"
#include "Game/FrontEnd/TWMultiplayerScreens.h"
#include "Game/Input/TWInput.h"
#include "Game/Network/TWCommsComponent.h"
#include "Game/Live/TWLive.h"
#include "Game/Network/TWSessionComponent.h"
#include "Game/SaveGame/SavedGame.h"
#include "Game/SaveGame/TWProfile.h"
#include "Game/settings/TWControllerSlot.h"
#include "Game/settings/TWGameSettings.h"
#include "MenuLib/MLControl.h"
#include "MenuLib/MLMenu.h"
#include "MenuLib/MLScreen.h"
#include "PXSysServices.h"

#include <algorithm>
#include <cstdio>

using tLobby = tScreenOnlineLobbyMenu;

namespace {
// ---- Module state --------------------------------------------------------------------------

constexpr const char* kLobbyPath = "//MenuLib/Main/onlineLobby_menu";
constexpr uint32_t kLobbyRefresh = 10;
// Button bit tested against new presses of the lobby's menu player. Several frame handlers poll it
// themselves, next to the actions bound in RegisterScreen, and what it does depends on the mode.
constexpr uint32_t kLobbyConfirm = 0x10;

// The state shared by all handlers below. The five data source pointers are filled once by
// CreateDataSources and outlive ResetForTests; the other fields can be returned to these defaults.
struct tLobbyState {
    tLobby::tOnlineLobbyDS* ds = nullptr;
    tLobby::tGameRulesDS* rules = nullptr;
    tLobby::tGameFilterDS* filter = nullptr;
    tLobby::tGamesListDS* games = nullptr;
    tLobby::tGameOptionDS* options = nullptr;
    // Zero-based input port the lobby listens to. LobbySetPad keeps it from going negative and
    // publishes it one higher as CtId.
    int32_t pad = 0;
    // Changed through SetLobbyMode, which also sets the panel flags that belong to the mode;
    // writing it directly would leave the screen showing the old panels.
    int32_t mode = tLobby::kModeHostSetup;
    // What the local player is busy with: nothing yet, the golfer, the motion panel, the rules, or
    // done. It decides which buttons UpdateSlotRow shows and whether a press on the done button
    // counts.
    int32_t edit = tLobby::kEditIdle;
    // Index of the first game on the shown page. The selected row is added to it to get the found
    // session's index, so row 2 at offset 10 means session 12.
    int32_t pageOffset = 0;
    // Seconds left until changed rules and teams are sent to the session; 0 means nothing is
    // waiting. A further change sets it back to 1, so quick steps go out together.
    float rulesChanged = 0.0f;
    // Seconds the search results stay before the session is reset; 0 means the time has run out or
    // was not started.
    float search = 0.0f;
    // Seconds until the host lobby puts the highlight on the first seat. SetLobbyMode starts it at
    // 1.
    float highlight = 0.0f;
    // Bit i set puts seat i in the second team. The value 10 is binary 1010, so seats 1 and 3 play
    // against seats 0 and 2.
    int32_t teamMask = 0;
    // The motion value that the setmotion action restores on kind 6. It is taken when the panel
    // opens and again when it closes, so a value kept on closing becomes the one restored later.
    int32_t savedMotion = 0;
    // True between gaining and losing the focus. The input-change callback stays listed after the
    // focus is lost and relies on this flag to do nothing then.
    bool active = false;
    // Decides where a guest goes when the session ends early: a quick match leaves the screen,
    // another join returns to the search filter.
    bool quickMatch = false;
    bool invitationAccepted = false;
    bool controllerChosen = false;
    // Asks for one pass of LobbyUpdateGolfers. OnFrame clears it after that pass, so code that
    // alters a player's look has to set it again.
    bool settingsChanged = true;
    bool lobbyEntered = false;
    // Set when the rulesChanged countdown runs out and consumed further down in the same
    // LobbyHostLobbyFrame call.
    bool commitDue = false;
    int32_t highlightMode = -1;  // the mode the highlights were placed for
    // Time of the previous frame; 0 means there was none since the focus was gained, and the next
    // frame then counts as taking no time.
    uint32_t lastFrame = 0;
    // One text buffer serves every slot row's name.
    char playerName[64] = {};
    // Picture references for the menu, one per seat, of the form
    // {//gui/frontend/online_character_img_0}.
    char pictures[4][64] = {};
    // The golfers' drawing targets, and whether each golfer may step to the
    // player's own look.
    tPXBitmap* bitmaps[4] = {};
    bool ownGolfer[4] = {};
};
tLobbyState g_lobby;

// 25 placeholder hosts of the games list.
const char* const kLobbyHostNames[tLobby::kHostNames] = {
    "Ailsa",  "Bram",   "Corrie", "Dougal", "Elspeth", "Fergus", "Greer", "Hamish", "Isla",
    "Jock",   "Kirsty", "Lachie", "Morag",  "Niall",   "Orla",   "Peigi", "Ruaridh", "Seona",
    "Tam",    "Una",    "Wattie", "Aonghas", "Beathag", "Calum", "Dolina",
};

// These key tables are indexed by the value held in the game settings, so their order is part of
// the meaning of that value. A new entry also needs the matching count in kLobbyRuleRows.
const char* const kLobbyPairing[] = {"strokeplay", "matchplay", "fourball", "foursome"};
const char* const kLobbyWeather[] = {"course_weather_clear_sky", "course_weather_cloudy", "course_weather_overcast"};
const char* const kLobbyHoles[] = {"course_num_holes_all",     "course_num_holes_front9", "course_num_holes_back9",
                                   "course_num_holes_random9", "course_num_holes_odd",    "course_num_holes_even",
                                   "course_num_holes_random3", "course_num_holes_random6"};
const char* const kLobbyWind[] = {"course_wind_no_wind", "course_wind_light_breeze", "course_wind_windy",
                                  "course_wind_gale"};
const char* const kLobbyTee[] = {"course_tee_pos _ladies", "course_tee_pos _club", "course_tee_pos _championship"};
const char* const kLobbyPin[] = {"course_pin1", "course_pin2", "course_pin3"};
const char* const kLobbyPrivate[] = {"question_no", "question_yes"};

// The highest course id a rule can name.
constexpr int32_t kLobbyLastCourseId = 12;

// The course row holds the course id less one, so value 0 names course 1 and value 11 names course
// 12. Null is returned for values outside that range, without a database or for a course it lacks;
// tSettingItem::IsValid takes null as "no such value", which keeps unknown courses out of the row.
const char* LobbyCourseText(int32_t v)
{
    if (v < 0 || v + 1 > kLobbyLastCourseId)
        return nullptr;
    tTWCourseDB* db = tTWCourseDB::Get();
    const tTWCourseDB::tCourse* course = db ? db->FindCourse(v + 1) : nullptr;
    return course ? FrontEnd_Text(course->GetName(), false) : nullptr;
}

// A rules row gets its texts either from a key table with its length or from a function. With the
// function the count is 0, which turns off the item's fixed upper limit and leaves the range to
// the function's null result.
struct tLobbyRuleRow {
    const char* label;
    const char* const* keys;
    int32_t count;
    const char* (*text)(int32_t);
};
// The index in this table is the row number used by LobbyField, LobbySetField and the bits of
// AnyMask, so rows can't be reordered here alone.
const tLobbyRuleRow kLobbyRuleRows[tLobby::tRulesBaseDS::kItems] = {
    {"scoring_mode_colon", kLobbyPairing, 4, nullptr},
    {"course", nullptr, 0, &LobbyCourseText},
    {"course_weather", kLobbyWeather, 3, nullptr},
    {"course_num_holes", kLobbyHoles, 8, nullptr},
    {"course_wind", kLobbyWind, 4, nullptr},
    {"course_tee_pos", kLobbyTee, 3, nullptr},
    {"course_pin_pos", kLobbyPin, 3, nullptr},
};

// The settings field of each rules row (the course row holds id - 1).
int32_t LobbyField(const tTWGameSettings& s, int32_t row)
{
    // Row 6, the hole position, is handled by the default branch, as would be any row number out
    // of range.
    switch (row) {
    case 0: return s.m_matchFormat;
    case 1: return s.m_courseId - 1;
    case 2: return s.m_weather;
    case 3: return s.m_holes;
    case 4: return s.m_windStrength;
    case 5: return s.m_teePosition;
    default: return s.m_holePosition;
    }
}
// The inverse of LobbyField: a value read there and stored here leaves the field unchanged. For
// the course, value 3 is stored as id 4.
void LobbySetField(tTWGameSettings& s, int32_t row, int32_t v)
{
    switch (row) {
    case 0: s.m_matchFormat = v; break;
    case 1: s.m_courseId = v + 1; break;
    case 2: s.m_weather = v; break;
    case 3: s.m_holes = v; break;
    case 4: s.m_windStrength = v; break;
    case 5: s.m_teePosition = v; break;
    default: s.m_holePosition = v; break;
    }
}

tTWSessionComponent* LobbySession()
{
    return tTWSessionComponent::Get();
}
// A missing session component also gives 0, the same as a session in state 0, so callers that go
// on to use the session test its pointer as well.
int32_t LobbySessionState()
{
    tTWSessionComponent* s = LobbySession();
    return s ? s->GetState() : 0;
}
// A result that isn't null proves that the session exists. LobbyHostLobbyFrame,
// LobbyGuestLobbyFrame and CanStart depend on this when they use the session after testing only
// the settings.
const tTWGameSettings* LobbySessionSettings()
{
    tTWSessionComponent* s = LobbySession();
    return s ? s->GetGameSettings() : nullptr;
}
// The lobby's own slot: the session's first local slot; -1 none.
int32_t LobbyOwnSlot()
{
    tTWSessionComponent* s = LobbySession();
    // The pointer is tested in the loop condition, so without a session the loop is skipped and -1
    // is returned.
    for (int32_t i = 0; s && i < tTWSessionSlot::kCount; ++i)
        if (s->GetSlot(i)->IsLocal())
            return i;
    return -1;
}
// True when the host's seat is local, whichever seat that is. A true result also proves the
// session exists, which lets callers use LobbySession() straight away.
bool LobbyHostIsLocal()
{
    tTWSessionComponent* s = LobbySession();
    const int32_t host = s ? s->GetHostSlotIndex() : -1;
    return host >= 0 && s->GetSlot(host)->IsLocal();
}
// Stricter than LobbyHostIsLocal: the first local seat itself must be the host's. An own slot of 0
// or more implies a session, so the comparison doesn't reach through a null pointer.
bool LobbyOwnIsHost()
{
    tTWSessionComponent* s = LobbySession();
    const int32_t own = LobbyOwnSlot();
    return own >= 0 && own == s->GetHostSlotIndex();
}

tPXVars* LobbyVars()
{
    return g_lobby.ds ? &g_lobby.ds->Vars() : nullptr;
}
// The array parameter accepts exactly four characters and the terminator, so an id of the wrong
// length fails to compile. Without the data source the value is dropped silently.
void LobbySetInt(const char (&id)[5], int32_t value)
{
    if (tPXVars* v = LobbyVars())
        v->SetInt(MPScreen_Id(id), value);
}
void LobbySetText(const char (&id)[5], const char* text)
{
    if (tPXVars* v = LobbyVars())
        v->SetString(MPScreen_Id(id), text);
}

tMLScreen* LobbyScreen()
{
    return MenuLib_FindScreen(kLobbyPath);
}
void LobbyRefreshScreen()
{
    if (tMLScreen* screen = LobbyScreen())
        screen->AddRefreshFlags(kLobbyRefresh);
}

tTWGamer* LobbyGamer()
{
    return TWLive_GetGamer(g_lobby.pad);
}
void LobbyGamerState(int32_t state)
{
    if (tTWGamer* gamer = LobbyGamer())
        gamer->SetOnlineState(state);
}
// A negative pad becomes 0. The two variables are more than display: DonePress reads CtId and Ctrl
// back and writes them into the player's record, so pad 2 is published as 3 and comes back as port
// 2.
void LobbySetPad(int32_t pad)
{
    g_lobby.pad = pad >= 0 ? pad : 0;
    LobbySetInt("CtId", g_lobby.pad + 1);
    LobbySetInt("Ctrl", TWInput_FindControllerSlot(g_lobby.pad).m_controllerType);
}
// A menu player without a pad is given pad 0, so the result can be used as a port as it stands.
int32_t LobbyMenuPlayerPad(int32_t menuPlayer)
{
    const int32_t pad = tMLMenuManager::Get()->GetSlotPad(menuPlayer);
    return pad >= 0 ? pad : 0;
}
// The menu player whose pad is the lobby pad (0 when none).
int32_t LobbyMenuPlayer()
{
    for (int32_t i = 0; i < 8; ++i)
        if (tMLMenuManager::Get()->GetSlotPad(i) == g_lobby.pad)
            return i;
    return 0;
}
// Looks at the one menu player whose pad is the lobby pad, so a press on another player's pad has
// no effect here.
bool LobbyPressed(uint32_t bits)
{
    return (tMLMenuManager::Get()->GetSlotPressed(LobbyMenuPlayer()) & bits) != 0;
}

// Player 1's settings record and golfer.
tTWControllerSlot* LobbyPlayer()
{
    return tTWSettingsEntity::GetPlayerSettings(0);
}
tTWCharacter* LobbyGolfer(int32_t i)
{
    return tTWSettingsEntity::GetPlayerCharacter(i);
}

// Player 1's record for hosting or joining: the lobby pad and its
// controller, the profile's name, player 1's golfer.
void LobbyFillPlayer()
{
    tTWControllerSlot* p = LobbyPlayer();
    if (!p)
        return;
    // The port counts from 0 and the player number from 1; DonePress keeps the same relation.
    p->m_inputPort = g_lobby.pad;
    p->m_playerNumber = g_lobby.pad + 1;
    p->m_controllerType = TWInput_FindControllerSlot(g_lobby.pad).m_controllerType;
    // Without a current profile the record keeps the name it had. A longer name is cut to fit the
    // field.
    if (tTWProfile* profile = tVelstraSaveSystem::Get()->GetCurrentProfile())
        std::snprintf(p->m_name, sizeof p->m_name, "%s", profile->GetDisplayName());
    if (tTWCharacter* golfer = LobbyGolfer(0))
        p->m_appearance = golfer->GetAppearance();
    // Packs both motion options into one number from 0 to 8. Option B at 2 and option A at 1 give
    // 7; DonePress takes them apart again with a division and a remainder by 3.
    LobbySetInt("MvSy", p->m_motionOptionB * 3 + p->m_motionOptionA);
}

// The motion panel: level and setting 0..2 each, shown as level * 3 + setting.
void LobbyStepMotion(int32_t dLevel, int32_t dSetting)
{
    tPXVars* v = LobbyVars();
    if (!v)
        return;
    // Level and setting are clamped separately so that a step at the edge can't carry into the
    // other one. Motion 5 is level 1 with setting 2; raising the setting leaves it at 5 instead of
    // moving to 6, which would be level 2 with setting 0.
    const int32_t motion = std::clamp(v->GetInt(MPScreen_Id("MvSy")), 0, 8);
    const int32_t level = std::clamp(motion / 3 + dLevel, 0, 2);
    const int32_t setting = std::clamp(motion % 3 + dSetting, 0, 2);
    v->SetInt(MPScreen_Id("MvSy"), level * 3 + setting);
}

// With a golfer being chosen, the motion button held opens the panel; a new
// press closes it. While it is open its buttons step the level and setting.
void LobbyMotionPanel()
{
    constexpr uint32_t kMotionButton = 0x20;
    tMLMenuManager* menus = tMLMenuManager::Get();
    const int32_t player = LobbyMenuPlayer();
    tPXVars* v = LobbyVars();
    if (!v)
        return;
    // Opening tests the held button and closing a new press. The press that opened the panel is no
    // longer new on the next frame, so keeping the button down doesn't close it again, and the
    // else keeps both from happening in one frame.
    if (g_lobby.edit == tLobby::kEditGolfer && (menus->GetSlotHeld(player) & kMotionButton)) {
        g_lobby.edit = tLobby::kEditMotion;
        // Remembered before any step is applied, so the setmotion action can return to it.
        g_lobby.savedMotion = v->GetInt(MPScreen_Id("MvSy"));
        MenuLib_RequestRefresh(false);
    } else if (g_lobby.edit == tLobby::kEditMotion && (menus->GetSlotPressed(player) & kMotionButton)) {
        g_lobby.edit = tLobby::kEditGolfer;
        // Hides the panel at once; UpdateSlotRow writes the same variable from the edit state when
        // a row is filled.
        v->SetInt(MPScreen_Id("MvSV"), 0);
        g_lobby.savedMotion = v->GetInt(MPScreen_Id("MvSy"));
        MenuLib_RequestRefresh(false);
    }
    if (g_lobby.edit != tLobby::kEditMotion)
        return;
    // The first two bits lower and raise the level, the next two raise and lower the setting. Bits
    // pressed together are applied one after another.
    static const struct {
        uint32_t bit;
        int32_t dLevel, dSetting;
    } kMotionSteps[] = {{1u, -1, 0}, {2u, 1, 0}, {4u, 0, 1}, {8u, 0, -1}};
    const uint32_t pressed = menus->GetSlotPressed(player);
    for (const auto& step : kMotionSteps)
        if (pressed & step.bit)
            LobbyStepMotion(step.dLevel, step.dSetting);
}

// After a settings change each seat with a player's record shows that
// record's golfer: the golfer takes the record's look and, when neither ready
// nor loading, is built again.
void LobbyUpdateGolfers()
{
    // Runs on each lobby frame but changes golfers only while settingsChanged is set. Seats
    // without a golfer or a player's record are passed over and keep the look they had.
    tTWSessionComponent* session = LobbySession();
    if (!session)
        return;
    for (int32_t i = 0; i < tTWSessionSlot::kCount; ++i) {
        tTWSessionSlot* slot = session->GetSlot(i);
        const tTWControllerSlot* record = slot->GetControllerSlot();
        tTWCharacter* golfer = LobbyGolfer(i);
        if (!golfer || !record || !g_lobby.settingsChanged)
            continue;
        golfer->SetInGame(false);
        golfer->CopyAppearance(record->m_appearance);
        golfer->SetLeftHanded(record->m_appearance.IsLeftHanded());
        if (!golfer->IsReady() && !golfer->IsLoading())
            golfer->UpdateModel(true);
        MenuLib_RequestRefresh(false);
    }
}

// A menu player's input changed while the session runs: the own seat chooses
// its golfer again. Only while the lobby has the focus: the session also runs
// under the local player-slot screen, whose seats are not the lobby's.
int32_t LobbyInputChanged(void*, void*)
{
    tTWSessionComponent* session = LobbySession();
    const int32_t own = LobbyOwnSlot();
    if (!g_lobby.active || !session || session->GetState() != tTWSessionComponent::kStarted || own < 0)
        return 0;
    // Taking the ready mark back makes CanStart fail until DonePress marks the seat again, so the
    // game can't start while the golfer is being chosen anew.
    session->SetSlotReady(own, 0);
    LobbySetInt("Hilt", own);
    g_lobby.edit = tLobby::kEditGolfer;
    MenuLib_RequestRefresh(false);
    return 0;
}

bool LobbyPlayerSettingsArrived(void*)
{
    // Only leaves a mark; the golfers are brought up to date by OnFrame, not from inside the
    // message handler.
    g_lobby.settingsChanged = true;
    return false;
}

// Returns true once, in the call where the time runs out; a timer at 0 is stopped and gives false.
// A remainder under a hundredth of a second counts as run out: 0.02 less a frame of 0.016 leaves
// 0.004, so the timer is set to 0 and true is returned.
bool LobbyCountdown(float& t, float seconds)
{
    if (t <= 0.0f)
        return false;
    t -= seconds;
    if (t < 0.01f) {
        t = 0.0f;
        return true;
    }
    return false;
}

// ---- Frame handlers ------------------------------------------------------------------------

void LobbyHostSetupFrame()
{
    if (LobbyPressed(kLobbyConfirm))
        tLobby::CreateGame();
    if (g_lobby.options)
        g_lobby.options->WriteFirst();
}

void LobbyHostingFrame()
{
    // State 3 means the request is still under way and the handler waits. Started leads to the
    // host lobby; any other state is taken as a failure, with a dialog and a return through
    // GoBack.
    const int32_t state = LobbySessionState();
    if (state == tTWSessionComponent::kStarted) {
        LobbyGamerState(2);
        // SetLobbyMode doesn't touch the edit state, so it is set here; otherwise the host would
        // enter the lobby without the golfer choice open.
        g_lobby.edit = tLobby::kEditGolfer;
        LobbySetInt("Rslt", 0);
        if (g_lobby.rules) {
            // The rows are filled from the settings the session holds, so the table shows what the
            // session was created with.
            if (const tTWGameSettings* s = LobbySessionSettings())
                g_lobby.rules->LoadRules(*s);
            g_lobby.rules->SetEditing(false);
        }
        tLobby::SetLobbyMode(tLobby::kModeHostLobby);
    } else if (state != 3) {
        if (tTWDialogEntity* dialogs = tTWDialogEntity::Get())
            dialogs->QueueDialog(tTWDialogEntityState_LostConnection::GetInstance());
        tLobby::GoBack();
    }
}

void LobbyHostLobbyFrame(float seconds)
{
    const tTWGameSettings* settings = LobbySessionSettings();
    // The countdown is the first operand so that it advances on frames without settings too.
    if (LobbyCountdown(g_lobby.rulesChanged, seconds) && settings)
        g_lobby.commitDue = true;
    tTWSessionComponent* session = LobbySession();
    // With at most two players the split is forced back to 10 on each frame. Seats 0 and 1 then
    // stand in different teams, and a change made by ChangeTeams doesn't last until a third player
    // has joined.
    if (session && session->CountTakenSlots() <= 2)
        g_lobby.teamMask = 10;
    if (LobbyPressed(kLobbyConfirm))
        tLobby::DonePress(LobbyMenuPlayer());
    MenuLib_RequestRefresh(false);
    g_lobby.lobbyEntered = false;
    if (!settings)
        return;
    // SetLobbyMode left the highlight at -1; a second later it moves to the first seat.
    if (LobbyCountdown(g_lobby.highlight, seconds))
        LobbySetInt("Hilt", 0);
    if (g_lobby.commitDue) {
        g_lobby.commitDue = false;
        // The session's settings are read-only here, so the changes go into a copy. Fields without
        // a row in the rules table keep the session's values.
        tTWGameSettings copy = *settings;
        if (g_lobby.rules)
            g_lobby.rules->Store(copy);
        // The team split travels with the settings in this field and is sent together with the
        // rules.
        copy.m_unused60 = g_lobby.teamMask;
        session->SetGameSettings(copy);
    }
}

void LobbySearchingFrame()
{
    tTWSessionComponent* session = LobbySession();
    // Stays in this mode until the session is in state 2 with at least one game; an empty result
    // doesn't open the list.
    if (!session || session->GetState() != 2 || session->GetFoundSessionCount() <= 0)
        return;
    const int32_t count = session->GetFoundSessionCount();
    // Has to come before the paging flags below, because SetLobbyMode sets both of them to 1.
    tLobby::SetLobbyMode(tLobby::kModeSearchResults);
    LobbySetInt("GSrS", 1);
    if (g_lobby.games) {
        g_lobby.games->Vars().SetInt(MPScreen_Id("Prev"), 0);
        g_lobby.games->Vars().SetInt(MPScreen_Id("Next"), count > tLobby::kPageRows ? 1 : 0);
    }
    // The rules panel shows the highlighted game from the start, without waiting for the player to
    // move the highlight.
    tTWGameSettings found;
    if (g_lobby.rules && g_lobby.games &&
        session->GetFoundSession(g_lobby.games->GetSelected() + g_lobby.pageOffset, nullptr, &found))
        g_lobby.rules->LoadRules(found);
    MenuLib_RequestRefresh(false);
}

void LobbySearchResultsFrame(float seconds)
{
    tTWSessionComponent* session = LobbySession();
    // The results stay while the timer runs. When it runs out the session is reset, and a later
    // frame that finds it in state 0 calls RefreshGameList, which starts the timer at 10 seconds
    // again.
    if (g_lobby.search > 0.0f) {
        if (LobbyCountdown(g_lobby.search, seconds) && session)
            session->Reset();
    } else if (session && session->GetState() == 0) {
        tLobby::RefreshGameList();
    }
    if (LobbyPressed(kLobbyConfirm))
        tLobby::SelectGame();
}

void LobbyJoiningFrame()
{
    tTWSessionComponent* session = LobbySession();
    const int32_t state = LobbySessionState();
    if (state == tTWSessionComponent::kStarted) {
        tLobby::SetLobbyMode(tLobby::kModeGuestLobby);
        return;
    }
    // State 3 is the wait for the join to finish. Any state left after this test is a failed join:
    // state 6 also tells the player that there is no session, and each of them resets the session
    // and returns to the game list.
    if (state == 3)
        return;
    if (state == 6) {
        if (tTWDialogEntity* dialogs = tTWDialogEntity::Get())
            dialogs->QueueDialog(tTWDialogEntityState_NoSession::GetInstance());
    }
    if (session)
        session->Reset();
    tLobby::RefreshGameList();
}

void LobbyGuestLobbyFrame()
{
    const int32_t state = LobbySessionState();
    // The ending state counts as alive, because it is how the start of the game shows itself:
    // OnFrame calls StartOnlineGame later in the same frame. Leaving the mode here would take the
    // guest out just as the game begins.
    if (state != tTWSessionComponent::kStarted && state != tTWSessionComponent::kEnding) {
        if (g_lobby.quickMatch) {
            tLobby::GoBack();
        } else {
            LobbySetInt("Arb1", 0);
            tLobby::SetLobbyMode(tLobby::kModeSearchFilter);
            LobbyGamerState(5);
        }
        return;
    }
    // The guest follows the session on each frame: the rules table and the local game settings are
    // overwritten, so local changes to them don't last.
    if (const tTWGameSettings* settings = LobbySessionSettings()) {
        if (g_lobby.rules)
            g_lobby.rules->LoadRules(*settings);
        tTWGameSettings& own = tTWSettingsEntity::GetGameSettings();
        own = *settings;
        own.SetCourse(settings->m_courseId);
        // The player count is taken from the seats, not from the settings just copied.
        own.m_numPlayers = uint8_t(LobbySession()->CountTakenSlots());
        // SelectGame and the quick match leave the edit state idle. The first frame with settings
        // opens the golfer choice, and later frames skip this and leave the player's progress
        // alone.
        if (g_lobby.edit == tLobby::kEditIdle) {
            g_lobby.edit = tLobby::kEditGolfer;
            LobbyGamerState(2);
            g_lobby.lobbyEntered = false;
        }
    }
    if (LobbyPressed(kLobbyConfirm))
        tLobby::DonePress(LobbyMenuPlayer());
    MenuLib_RequestRefresh(false);
}

void LobbyQuickMatchFrame()
{
    tTWSessionComponent* session = LobbySession();
    if (!session)
        return;
    // Steps through the session's states by itself: in state 0 it searches with default settings,
    // in state 2 it joins the first result. A join that is refused resets the session, and the
    // next time state 0 is seen the search starts over.
    const int32_t state = session->GetState();
    if (state == 0) {
        tTWGameSettings fresh;
        session->SearchSessions(fresh, 0);
    } else if (state == 2) {
        LobbyFillPlayer();
        g_lobby.edit = tLobby::kEditIdle;
        if (!session->JoinFoundSession(0, LobbyGamer(), LobbyPlayer(), false))
            session->Reset();
    } else if (state == tTWSessionComponent::kStarted) {
        if (g_lobby.rules)
            g_lobby.rules->SetEditing(false);
        tLobby::SetLobbyMode(tLobby::kModeGuestLobby);
        // LobbyUpdateGolfers runs after the mode handlers in OnFrame, so the golfers are updated
        // in this same frame.
        g_lobby.settingsChanged = true;
    }
}

void LobbyInvitationFrame()
{
    tTWSessionComponent* session = LobbySession();
    const int32_t state = LobbySessionState();
    // Shared by the two ways an invitation can fail: a join that doesn't work and state 6. Both
    // leave the player in the search filter.
    const auto noSession = [] {
        if (tTWDialogEntity* dialogs = tTWDialogEntity::Get())
            dialogs->QueueDialog(tTWDialogEntityState_NoSession::GetInstance());
        tLobby::SetLobbyMode(tLobby::kModeSearchFilter);
        LobbyGamerState(5);
    };
    if (state == 2 && session) {
        LobbyFillPlayer();
        // An invitation is expected to give exactly one session. None, several or a refused join
        // end in the reset below and the dialog.
        if (session->GetFoundSessionCount() == 1 &&
            session->JoinFoundSession(0, LobbyGamer(), LobbyPlayer(), false))
            return;
        session->Reset();
        noSession();
    } else if (state == tTWSessionComponent::kStarted) {
        tLobby::SetLobbyMode(tLobby::kModeGuestLobby);
    } else if (state == 6) {
        noSession();
    }
    LobbySetInt("Arb1", 0);
}

// The mode is read once per call, so when a handler changes it, the new mode's handler first runs
// on the next frame. The search filter has no work per frame and falls to the default.
void LobbyRunMode(float seconds)
{
    switch (g_lobby.mode) {
    case tLobby::kModeHostSetup: LobbyHostSetupFrame(); break;
    case tLobby::kModeHosting: LobbyHostingFrame(); break;
    case tLobby::kModeHostLobby: LobbyHostLobbyFrame(seconds); break;
    case tLobby::kModeSearching: LobbySearchingFrame(); break;
    case tLobby::kModeSearchResults: LobbySearchResultsFrame(seconds); break;
    case tLobby::kModeJoining: LobbyJoiningFrame(); break;
    case tLobby::kModeGuestLobby: LobbyGuestLobbyFrame(); break;
    case tLobby::kModeQuickMatch: LobbyQuickMatchFrame(); break;
    case tLobby::kModeInvitation: LobbyInvitationFrame(); break;
    default: break;
    }
}

// ---- Events and actions --------------------------------------------------------------------

void* LobbyOpenEvent(tMLScreen* screen, int32_t, void*, void*, void*)
{
    tLobby::OnOpen(screen);
    return nullptr;
}
void* LobbyCloseEvent(tMLScreen* screen, int32_t, void*, void*, void*)
{
    ScreenController_LeaveMenuTree(screen);
    return nullptr;
}
void* LobbyGainFocusEvent(tMLScreen* screen, int32_t, void*, void*, void*)
{
    tLobby::OnGainFocus(screen);
    return nullptr;
}
void* LobbyLoseFocusEvent(tMLScreen* screen, int32_t, void*, void*, void*)
{
    tLobby::OnLoseFocus(screen);
    return nullptr;
}
void* LobbyFrameEvent(tMLScreen*, int32_t, void*, void*, void*)
{
    const uint32_t now = FrontEnd_Now();
    // The unsigned difference stays right when the clock wraps. The time is capped at one second,
    // so after a stall of 5000 ms the countdowns advance by 1.0 and not by 5.
    const uint32_t ms = g_lobby.lastFrame ? now - g_lobby.lastFrame : 0;
    g_lobby.lastFrame = now;
    tLobby::OnFrame(float(std::min<uint32_t>(ms, 1000)) / 1000.0f);
    return nullptr;
}
void* LobbyNothingEvent(tMLScreen*, int32_t, void*, void*, void*)
{
    return nullptr;
}
void* LobbyDrawEvent(tMLScreen*, int32_t, void*, void*, void*)
{
    tLobby::OnDrawFrame();
    return nullptr;
}

// A highlight reaching a control: the lobby's own kind 4 and the menu
// library's highlight.
bool LobbyIsHighlight(int32_t kind)
{
    return kind == 4 || kind == kMLActionSelect;
}

// A missing control counts as row 0.
int32_t LobbyControlIndex(tMLBaseControl* control)
{
    return control ? control->GetRowIndex() : 0;
}

void LobbyStartAction(tMLBaseControl*, tMLBaseControl*, int32_t kind, int32_t, void*)
{
    // Ending the session is what starts the game: OnFrame sees the ending state and calls
    // StartOnlineGame. Only the machine with the host's seat may do it.
    if (kind == 0 && LobbyHostIsLocal())
        LobbySession()->EndSession();
}
void LobbyJoinPressAction(tMLBaseControl*, tMLBaseControl*, int32_t kind, int32_t, void*)
{
    const int32_t own = LobbyOwnSlot();
    if (kind != 0 || own < 0)
        return;
    // Opens the golfer choice again for a seat that was already done. The ready mark goes with it,
    // so the game can't start until the player confirms once more.
    g_lobby.edit = tLobby::kEditGolfer;
    LobbySession()->SetSlotReady(own, 0);
    LobbySetInt("Rslt", 0);
}
void LobbyDonePressAction(tMLBaseControl*, tMLBaseControl*, int32_t kind, int32_t menuPlayer, void*)
{
    if (kind == 0)
        tLobby::DonePress(menuPlayer);
}
void LobbyEditRulesAction(tMLBaseControl*, tMLBaseControl*, int32_t kind, int32_t, void*)
{
    if (kind != 0 || !LobbyOwnIsHost())
        return;
    g_lobby.edit = tLobby::kEditRules;
    if (g_lobby.rules)
        g_lobby.rules->SetEditing(true);
    LobbySetInt("Rslt", 0);
}
void LobbyDoneRules()
{
    // The same press works in two steps: the first closes the rules and makes the frames
    // selectable, and a later one, with all players ready, starts the game. The else keeps one
    // press from doing both.
    if (g_lobby.edit == tLobby::kEditRules) {
        if (g_lobby.rules)
            g_lobby.rules->SetEditing(false);
        g_lobby.edit = tLobby::kEditDone;
        LobbySetInt("Rslt", 1);
    } else if (g_lobby.edit == tLobby::kEditDone && tLobby::CanStart() && LobbyHostIsLocal()) {
        LobbySession()->EndSession();
    }
}
void LobbyDoneRulesAction(tMLBaseControl*, tMLBaseControl*, int32_t kind, int32_t, void*)
{
    if (kind == 0)
        LobbyDoneRules();
}
void LobbyHighlightGameAction(tMLBaseControl* control, tMLBaseControl*, int32_t kind, int32_t, void*)
{
    tTWSessionComponent* session = LobbySession();
    const int32_t row = LobbyControlIndex(control);
    // A highlight on the row already selected is ignored, so its rules aren't loaded again.
    // Outside state 2 there are no results to read.
    if (!LobbyIsHighlight(kind) || !g_lobby.games || !session || row == g_lobby.games->GetSelected() || session->GetState() != 2)
        return;
    g_lobby.games->Select(row);
    tTWGameSettings found;
    if (g_lobby.rules && session->GetFoundSession(row + g_lobby.pageOffset, nullptr, &found))
        g_lobby.rules->LoadRules(found);
}
void LobbyHighlightRuleAction(tMLBaseControl* control, tMLBaseControl*, int32_t kind, int32_t, void*)
{
    if (LobbyIsHighlight(kind) && g_lobby.rules)
        g_lobby.rules->Highlight(LobbyControlIndex(control));
    // The refresh also follows kind 6, so the row's check mark is drawn again when that event
    // arrives and not only on a highlight.
    if (LobbyIsHighlight(kind) || kind == 6)
        MenuLib_RequestRefresh(false);
}
void LobbyHighlightFilterAction(tMLBaseControl* control, tMLBaseControl*, int32_t kind, int32_t, void*)
{
    if (!LobbyIsHighlight(kind))
        return;
    if (g_lobby.filter)
        g_lobby.filter->Highlight(LobbyControlIndex(control));
    MenuLib_RequestRefresh(false);
}
void LobbyHighlightOptionAction(tMLBaseControl* control, tMLBaseControl*, int32_t kind, int32_t, void*)
{
    if (!LobbyIsHighlight(kind))
        return;
    if (g_lobby.options)
        g_lobby.options->Highlight(LobbyControlIndex(control));
    MenuLib_RequestRefresh(false);
}
void LobbyStepOption(int32_t kind, int32_t d)
{
    if (kind != 0)
        return;
    if (g_lobby.options)
        g_lobby.options->StepCurrent(d);
    MenuLib_RequestRefresh(false);
}
// The step actions' two directions.
template <int32_t D>
void LobbyOptionStepAction(tMLBaseControl*, tMLBaseControl*, int32_t kind, int32_t, void*)
{
    LobbyStepOption(kind, D);
}
void LobbyStepRule(int32_t kind, int32_t d)
{
    if (kind != 0)
        return;
    tTWSessionComponent* session = LobbySession();
    tTWSessionSlot* first = session ? session->GetSlot(0) : nullptr;
    // Rules can be stepped only where the first seat is local and has been marked ready. Elsewhere
    // the press does no more than refresh the screen.
    if (first && first->IsLocal() && first->IsReady() && g_lobby.rules) {
        g_lobby.rules->StepCurrent(d);
        // Restarts the wait on each step: three presses 0.3 seconds apart give one update of the
        // session, a second after the last of them.
        g_lobby.rulesChanged = 1.0f;
    }
    MenuLib_RequestRefresh(false);
}
template <int32_t D>
void LobbyRuleStepAction(tMLBaseControl*, tMLBaseControl*, int32_t kind, int32_t, void*)
{
    LobbyStepRule(kind, D);
}
void LobbyStepFilter(int32_t kind, int32_t d)
{
    if (kind != 0)
        return;
    if (g_lobby.filter)
        g_lobby.filter->StepCurrent(d);
    MenuLib_RequestRefresh(false);
}
template <int32_t D>
void LobbyFilterStepAction(tMLBaseControl*, tMLBaseControl*, int32_t kind, int32_t, void*)
{
    LobbyStepFilter(kind, D);
}
template <int32_t D>
void LobbyPageStepAction(tMLBaseControl*, tMLBaseControl*, int32_t kind, int32_t, void*)
{
    if (kind == 0)
        tLobby::StepGamePage(D);
}
template <int32_t D>
void LobbyControllerStepAction(tMLBaseControl*, tMLBaseControl*, int32_t kind, int32_t, void*)
{
    if (kind == 0)
        tLobby::StepLobbyController(D);
}
template <int32_t D>
void LobbyGolferStepAction(tMLBaseControl*, tMLBaseControl*, int32_t kind, int32_t menuPlayer, void*)
{
    if (kind == 0)
        tLobby::StepLobbyGolfer(menuPlayer, D);
}
void LobbyFrameHighlightAction(tMLBaseControl* control, tMLBaseControl*, int32_t kind, int32_t, void*)
{
    // The highlight moves between the frames only when nothing is being edited. DonePress and the
    // kick action read Hilt to find their seat, so it has to stay put while the golfer or the
    // rules are open.
    if (!LobbyIsHighlight(kind) || g_lobby.edit != tLobby::kEditDone)
        return;
    LobbySetInt("Hilt", LobbyControlIndex(control));
    MenuLib_RequestRefresh(false);
}
void LobbyCreateGameAction(tMLBaseControl*, tMLBaseControl*, int32_t kind, int32_t, void*)
{
    if (kind == 0)
        tLobby::CreateGame();
}
void LobbyGoBackAction(tMLBaseControl*, tMLBaseControl*, int32_t kind, int32_t, void*)
{
    if (kind == 0)
        tLobby::GoBack();
}
void LobbySelectGameAction(tMLBaseControl* control, tMLBaseControl* other, int32_t kind, int32_t player, void* user)
{
    // One bound path serves two events: a press joins the selected game, and a highlight selects
    // the row and loads its rules. The highlight has to come first for a press to mean the row the
    // player sees.
    if (kind == 0)
        tLobby::SelectGame();
    else if (LobbyIsHighlight(kind))
        LobbyHighlightGameAction(control, other, kind, player, user);
}
void LobbyFilterGameAction(tMLBaseControl*, tMLBaseControl*, int32_t kind, int32_t, void*)
{
    const int32_t state = LobbySessionState();
    // In states 1 and 6 the press is ignored and the session is left as it is.
    if (kind != 0 || state == 1 || state == 6)
        return;
    if (tTWSessionComponent* session = LobbySession())
        session->Reset();
    LobbyGamerState(3);
    tLobby::SetLobbyMode(tLobby::kModeSearchFilter);
    LobbySetInt("Arb1", 0);
    if (g_lobby.filter)
        g_lobby.filter->Highlight(0);
    g_lobby.search = 10.0f;
}
void LobbyRefreshListAction(tMLBaseControl*, tMLBaseControl*, int32_t kind, int32_t, void*)
{
    if (kind == 0)
        tLobby::RefreshGameList();
}
void LobbyEnter(int32_t menuPlayer, bool quickMatch, int32_t kind)
{
    g_lobby.quickMatch = quickMatch;
    // The pad of the player who pressed becomes the lobby pad, which later decides whose buttons
    // are read and whose record is hosted or joined with.
    LobbySetPad(LobbyMenuPlayerPad(menuPlayer));
    tLobby::GoToLobby(kind);
}
void LobbyHostAction(tMLBaseControl*, tMLBaseControl*, int32_t kind, int32_t menuPlayer, void*)
{
    if (kind == 0)
        LobbyEnter(menuPlayer, false, tLobby::kModeHostSetup);
}
void LobbyJoinAction(tMLBaseControl*, tMLBaseControl*, int32_t kind, int32_t menuPlayer, void*)
{
    if (kind == 0)
        LobbyEnter(menuPlayer, false, tLobby::kModeSearchFilter);
}
void LobbyQuickMatchAction(tMLBaseControl*, tMLBaseControl*, int32_t kind, int32_t menuPlayer, void*)
{
    if (kind == 0)
        LobbyEnter(menuPlayer, true, tLobby::kModeQuickMatch);
}
void LobbySelectInviteAction(tMLBaseControl*, tMLBaseControl*, int32_t kind, int32_t, void*)
{
    if (kind == 0)
        g_lobby.quickMatch = false;
}
void LobbyNothingAction(tMLBaseControl*, tMLBaseControl*, int32_t, int32_t, void*) {}
void LobbyChangeTeamsAction(tMLBaseControl*, tMLBaseControl*, int32_t kind, int32_t, void*)
{
    if (kind == 0 && LobbyOwnIsHost())
        tLobby::ChangeTeams();
}
void LobbyKickAction(tMLBaseControl*, tMLBaseControl*, int32_t kind, int32_t, void*)
{
    tPXVars* v = LobbyVars();
    // The seat to clear is the highlighted one, so this depends on the slothighlight action having
    // set Hilt.
    if (kind == 0 && v && LobbyHostIsLocal())
        LobbySession()->ClearSlot(v->GetInt(MPScreen_Id("Hilt")));
}
void LobbyChangeHandAction(tMLBaseControl*, tMLBaseControl*, int32_t kind, int32_t, void*)
{
    if (kind != 0)
        return;
    // The hand is changed in the player's record; the flag set below has OnFrame go over the
    // golfers afterwards.
    if (tTWControllerSlot* p = LobbyPlayer())
        p->m_appearance.SetLeftHanded(!p->m_appearance.IsLeftHanded());
    g_lobby.settingsChanged = true;
    MenuLib_RequestRefresh(false);
}
void LobbySetMotionAction(tMLBaseControl* control, tMLBaseControl*, int32_t kind, int32_t, void*)
{
    // Highlighting an entry sets its row number as the motion value, counted as level * 3 +
    // setting. Kind 6 puts back the value saved by LobbyMotionPanel.
    if (kind == kMLActionSelect)
        LobbySetInt("MvSy", LobbyControlIndex(control));
    else if (kind == 6)
        LobbySetInt("MvSy", g_lobby.savedMotion);
}
} // namespace

// ---- The setting item ----------------------------------------------------------------------

bool tLobby::tSettingItem::IsValid(int32_t v) const
{
    // The value -1 stands for "any" and has no text of its own, so it skips the text test and is
    // judged by anyKey alone. With four keys the range is 0 to 3, and with an any text it is -1 to
    // 3.
    if (v != -1 && valueText && !valueText(v))
        return false;
    // A count of 0 means no fixed upper limit; the course row then ends where its text function
    // returns null.
    if (count > 0 && v >= count)
        return false;
    if (anyKey)
        return v >= -1;
    return v >= 0;
}

void tLobby::tSettingItem::Set(int32_t v)
{
    // A bad value is ignored without notice and the old one stays, so settings from another
    // machine can't push an item out of its range.
    if (IsValid(v))
        value = v;
}

// Returns -1 at the lower end, 1 at the upper end and 0 between them. With values 0 to 3 that is
// -1 for 0, 0 for 1 and 2, and 1 for 3. An item with a single value reports -1, because the lower
// end is tested first.
int32_t tLobby::tSettingItem::Limit() const
{
    if (!IsValid(value - 1))
        return -1;
    return IsValid(value + 1) ? 0 : 1;
}

void tLobby::tSettingItem::Write() const
{
    if (!owner)
        return;
    // The rows of a table write to the same variables, so the values hold for one row at a time
    // and FillRow has to run for each row as it is needed.
    tPXVars& v = owner->Vars();
    v.SetString(labelId, labelKey ? FrontEnd_Text(labelKey, false) : "");
    // The any text goes first, then the key table, then the function. If none of them gives a
    // text, the value variable is left as it was.
    const char* text = nullptr;
    if (value == -1 && anyKey)
        text = FrontEnd_Text(anyKey, false);
    else if (valueKeys && value >= 0 && (count <= 0 || value < count))
        text = FrontEnd_Text(valueKeys[value], false);
    else if (valueText)
        text = valueText(value);
    if (text)
        v.SetString(valueId, text);
    // An id of -1 means the data source has no use for this variable, and nothing is written.
    if (checkId != -1)
        v.SetInt(uint32_t(checkId), check);
    if (enableId != -1)
        v.SetInt(uint32_t(enableId), enable);
    v.SetInt(limitId, Limit());
}

// ---- Rules and filter ----------------------------------------------------------------------

tLobby::tRulesBaseDS::tRulesBaseDS(const char* path, uint32_t label, int32_t enable, uint32_t value, int32_t check,
                                   uint32_t limit, const char* anyKey)
    : tMLDS(path, true)
{
    // The rows share one set of variable ids and differ in their label, texts and range. A null
    // anyKey makes -1 an invalid value for the whole table, as in the rules; the filter passes a
    // key and so allows it.
    for (int32_t i = 0; i < kItems; ++i) {
        tSettingItem& item = m_items[i];
        item.owner = this;
        item.labelId = label;
        item.enableId = enable;
        item.valueId = value;
        item.checkId = check;
        item.limitId = limit;
        item.labelKey = kLobbyRuleRows[i].label;
        item.valueKeys = kLobbyRuleRows[i].keys;
        item.count = kLobbyRuleRows[i].count;
        item.valueText = kLobbyRuleRows[i].text;
        item.anyKey = anyKey;
    }
}

void tLobby::tRulesBaseDS::Highlight(int32_t row)
{
    // With no rows the upper bound is held at 0, so the highlight ends on row 0 and not at -1.
    m_highlighted = std::clamp(row, 0, std::max(GetRowCount(0) - 1, 0));
}

void tLobby::tRulesBaseDS::StepCurrent(int32_t n)
{
    if (m_highlighted >= 0 && m_highlighted < kItems)
        m_items[m_highlighted].Step(n);
}

void tLobby::tRulesBaseDS::Store(tTWGameSettings& settings) const
{
    // Writes all rows, changed or not, so the target should already hold the settings the rows
    // were loaded from.
    for (int32_t i = 0; i < kItems; ++i)
        LobbySetField(settings, i, m_items[i].value);
}

tLobby::tGameRulesDS::tGameRulesDS()
    : tRulesBaseDS("//Menulib/Main/onlineLobby_rules/ds", MPScreen_Id("RStr"), int32_t(MPScreen_Id("RNbl")),
                   MPScreen_Id("RVal"), int32_t(MPScreen_Id("RChk")), MPScreen_Id("RLmt"), nullptr)
{
    // The ids must be the same as those passed to the base constructor above, since the items
    // write by id. The row with the null name ends the table.
    static const tPXVars::tDesc kVars[] = {
        {tPXVars::kStringRef, "RuleString", MPScreen_Id("RStr"), 0, 0},
        {tPXVars::kStringRef, "RuleValue", MPScreen_Id("RVal"), 0, 0},
        {tPXVars::kInt, "RuleEnable", MPScreen_Id("RNbl"), 0, 0},
        {tPXVars::kInt, "RuleCheck", MPScreen_Id("RChk"), 0, 0},
        {tPXVars::kInt, "RuleLimit", MPScreen_Id("RLmt"), 0, 0},
        {0, nullptr, 0, 0, 0},
    };
    Vars().InitFromTableEx(kVars);
}

void tLobby::tGameRulesDS::FillRow(int32_t row, tMLBaseControl*)
{
    if (row < 0 || row >= kItems)
        return;
    // The check follows the highlight only while the rules are being edited; in the filter it
    // follows the highlight at all times.
    m_items[row].check = m_editing && row == m_highlighted ? 1 : 0;
    m_items[row].Write();
}

int32_t tLobby::tGameRulesDS::GetRowCount(int32_t)
{
    // Rules are shown when there is something to read them from: a search result in state 2 or a
    // running session. In other states the table is empty, and Highlight then falls back to row 0.
    const int32_t state = LobbySessionState();
    return state == 2 || state == tTWSessionComponent::kStarted ? kItems : 0;
}

void tLobby::tGameRulesDS::SetEditing(bool on)
{
    m_editing = on;
    // Sets the flag in the items alone; the menu sees it when FillRow writes the rows.
    for (tSettingItem& item : m_items)
        item.enable = on ? 1 : 0;
}

void tLobby::tGameRulesDS::LoadRules(const tTWGameSettings& settings)
{
    // Set drops values that are out of range, so such a row keeps what it showed before.
    for (int32_t i = 0; i < kItems; ++i)
        m_items[i].Set(LobbyField(settings, i));
}

tLobby::tGameFilterDS::tGameFilterDS()
    : tRulesBaseDS("//Menulib/Main/onlineLobby_filter/ds", MPScreen_Id("FStr"), -1, MPScreen_Id("FVal"),
                   int32_t(MPScreen_Id("FChk")), MPScreen_Id("RLmt"), "option_any")
{
    static const tPXVars::tDesc kVars[] = {
        {tPXVars::kStringRef, "FilterString", MPScreen_Id("FStr"), 0, 0},
        {tPXVars::kStringRef, "FilterValue", MPScreen_Id("FVal"), 0, 0},
        {tPXVars::kInt, "FilterEnable", MPScreen_Id("FNbl"), 0, 0},
        {tPXVars::kInt, "FilterCheck", MPScreen_Id("FChk"), 0, 0},
        {tPXVars::kInt, "FilterLimit", MPScreen_Id("RLmt"), 0, 0},
        {0, nullptr, 0, 0, 0},
    };
    Vars().InitFromTableEx(kVars);
    // The filter starts with all rows at "any". This works only because the base was given an any
    // text; without one, Set would refuse -1.
    Reset();
}

void tLobby::tGameFilterDS::FillRow(int32_t row, tMLBaseControl*)
{
    if (row < 0 || row >= kItems)
        return;
    m_items[row].check = row == m_highlighted ? 1 : 0;
    m_items[row].Write();
}

void tLobby::tGameFilterDS::Reset()
{
    for (tSettingItem& item : m_items)
        item.Set(-1);
}

// A bit is set for each row narrowed to a value, not for the rows left at any. Rows 0 and 2 chosen
// give 1 + 4 = 5, and an untouched filter gives 0.
int32_t tLobby::tGameFilterDS::AnyMask() const
{
    int32_t mask = 0;
    for (int32_t i = 0; i < kItems; ++i)
        if (m_items[i].value != -1)
            mask |= 1 << i;
    return mask;
}

// ---- Options and games list ----------------------------------------------------------------

tLobby::tGameOptionDS::tGameOptionDS() : tMLDS("//Menulib/Main/onlineLobby_gameoptions/ds", true)
{
    static const tPXVars::tDesc kVars[] = {
        {tPXVars::kStringRef, "OptionString", MPScreen_Id("OptS"), 0, 0},
        {tPXVars::kStringRef, "OptionValue", MPScreen_Id("OptV"), 0, 0},
        {tPXVars::kInt, "OptionCheck", MPScreen_Id("OptC"), 0, 0},
        {tPXVars::kInt, "OptionLimit", MPScreen_Id("RLmt"), 0, 0},
        {0, nullptr, 0, 0, 0},
    };
    Vars().InitFromTableEx(kVars);
    // The single option is wired by hand where the tables use a loop. Its values are 0 for no and
    // 1 for yes, and without an any text -1 is refused.
    m_item.owner = this;
    m_item.labelId = MPScreen_Id("OptS");
    m_item.valueId = MPScreen_Id("OptV");
    m_item.checkId = int32_t(MPScreen_Id("OptC"));
    m_item.limitId = MPScreen_Id("RLmt");
    m_item.labelKey = "private";
    m_item.valueKeys = kLobbyPrivate;
    m_item.count = 2;
}

void tLobby::tGameOptionDS::FillRow(int32_t row, tMLBaseControl*)
{
    if (row != 0)
        return;
    m_item.check = 1;
    m_item.Write();
}

tLobby::tGamesListDS::tGamesListDS() : tMLDS("//Menulib/Main/onlineLobby_gamelist/ds", true)
{
    static const tPXVars::tDesc kVars[] = {
        {tPXVars::kInt, "EnableNext", MPScreen_Id("Next"), 0, 0},
        {tPXVars::kInt, "EnablePrev", MPScreen_Id("Prev"), 0, 0},
        {tPXVars::kStringRef, "GamerTagString", MPScreen_Id("GTag"), 0, 0},
        {tPXVars::kInt, "ConnectionQOS", MPScreen_Id("CQOS"), 0, 0},
        {tPXVars::kStringRef, "SlotsOpenString", MPScreen_Id("Slot"), 0, 0},
        {0, nullptr, 0, 0, 0},
    };
    Vars().InitFromTableEx(kVars);
}

int32_t tLobby::tGamesListDS::GetRowCount(int32_t)
{
    // The last page can be short: at offset 24 in a list of 25 one row is left.
    return std::min(kHostNames - g_lobby.pageOffset, kPageRows);
}

void tLobby::tGamesListDS::FillRow(int32_t row, tMLBaseControl*)
{
    if (row < 0 || row >= GetRowCount(0))
        return;
    Vars().SetString(MPScreen_Id("GTag"), GetHostName(row + g_lobby.pageOffset));
    Vars().SetInt(MPScreen_Id("CQOS"), row % 3);
    Vars().SetString(MPScreen_Id("Slot"), "2/4");
}

void tLobby::tGamesListDS::Select(int32_t row)
{
    // Limited to the rows of the current page, so that the selection plus the page offset stays
    // inside the list.
    m_selected = std::clamp(row, 0, std::max(GetRowCount(0) - 1, 0));
}

const char* tLobby::GetHostName(int32_t i)
{
    return kLobbyHostNames[std::clamp(i, 0, kHostNames - 1)];
}

// ---- The lobby's own data source -----------------------------------------------------------

tLobby::tOnlineLobbyDS::tOnlineLobbyDS() : tMLDS("//Menulib/Main/onlineLobby_menu/ds", true)
{
    // The Flg variables show and hide the panels of a mode. The Slot variables describe one seat
    // and are written anew by UpdateSlotRow for each row, so they don't hold the state of all
    // seats at once.
    static const tPXVars::tDesc kVars[] = {
        {tPXVars::kInt, "ShowOnlineMenus", MPScreen_Id("SOnM"), 0, 0},
        {tPXVars::kInt, "DisableOnlineMenus", MPScreen_Id("DOnM"), 0, 0},
        {tPXVars::kStringRef, "PlayerName1", MPScreen_Id("Plt1"), 0, 0},
        {tPXVars::kStringRef, "PlayerBmp1", MPScreen_Id("Pbt1"), 0, 0},
        {tPXVars::kInt, "GameListVisibility", MPScreen_Id("Flg0"), 0, 0},
        {tPXVars::kInt, "GameListSearching", MPScreen_Id("Flg1"), 0, 0},
        {tPXVars::kInt, "GameRulesViewVisibility", MPScreen_Id("Flg2"), 0, 0},
        {tPXVars::kInt, "GameConfigEditVisibility", MPScreen_Id("Flg3"), 0, 0},
        {tPXVars::kInt, "GameSearchVisibility", MPScreen_Id("Flg4"), 0, 0},
        {tPXVars::kInt, "QuickSearchVisibility", MPScreen_Id("Flg6"), 0, 0},
        {tPXVars::kInt, "GameSearchState", MPScreen_Id("GSrS"), 0, 0},
        {tPXVars::kInt, "CharacterLocked", MPScreen_Id("ChLo"), 0, 0},
        {tPXVars::kInt, "SlotActive", MPScreen_Id("SAct"), 0, 0},
        {tPXVars::kInt, "SlotEditing", MPScreen_Id("SEdt"), 0, 0},
        {tPXVars::kInt, "SlotReady", MPScreen_Id("SRdy"), 0, 0},
        {tPXVars::kInt, "SlotLocal", MPScreen_Id("SLcl"), 0, 0},
        {tPXVars::kInt, "LeftHanded", MPScreen_Id("Hand"), 0, 0},
        {tPXVars::kInt, "SlotBusy", MPScreen_Id("SBsy"), 0, 0},
        {tPXVars::kInt, "SlotTeam", MPScreen_Id("Team"), 0, 0},
        {tPXVars::kInt, "SlotKickable", MPScreen_Id("Kick"), 0, 0},
        {tPXVars::kInt, "SlotSelectable", MPScreen_Id("Slct"), 0, 0},
        {tPXVars::kInt, "RulesSelectable", MPScreen_Id("Rslt"), 0, 0},
        {tPXVars::kInt, "HighlightFrame", MPScreen_Id("Hilt"), 0, 0},
        {tPXVars::kInt, "IsHost", MPScreen_Id("Host"), 0, 0},
        {tPXVars::kInt, "TeamEditable", MPScreen_Id("TmEd"), 0, 0},
        {tPXVars::kInt, "InviteEnable", MPScreen_Id("InvE"), 0, 0},
        {tPXVars::kInt, "WaitDialogMode", MPScreen_Id("Wait"), 0, 0},
        {tPXVars::kInt, "PlayerSlotsVisibility", MPScreen_Id("Flg5"), 0, 0},
        {tPXVars::kStringRef, "SlotButton1Text", MPScreen_Id("Jbt1"), 0, 0},
        {tPXVars::kStringRef, "SlotButton3Text", MPScreen_Id("Jbt3"), 0, 0},
        {tPXVars::kStringRef, "RulesButton1Text", MPScreen_Id("Play"), 0, 0},
        {tPXVars::kStringRef, "RulesButton3Text", MPScreen_Id("Edit"), 0, 0},
        {tPXVars::kStringRef, "InviteButtonText", MPScreen_Id("Invt"), 0, 0},
        {tPXVars::kInt, "ControllerType", MPScreen_Id("Ctrl"), 0, 0},
        {tPXVars::kInt, "ControllerIndex", MPScreen_Id("CtId"), 0, 0},
        {tPXVars::kInt, "MoveColour", MPScreen_Id("MvCl"), 0, 0},
        {tPXVars::kInt, "MoveSensitivityVis", MPScreen_Id("MvSV"), 0, 0},
        {tPXVars::kInt, "MoveSensitivity", MPScreen_Id("MvSy"), 0, 0},
        {tPXVars::kInt, "CanChangeCtrlr", MPScreen_Id("Ccol"), 0, 0},
        {tPXVars::kInt, "ControllerNum1", MPScreen_Id("Ctn1"), 0, 0},
        {tPXVars::kInt, "SlotEnabled1", MPScreen_Id("Sen1"), 0, 0},
        {tPXVars::kInt, "SlotVisible1", MPScreen_Id("Svn1"), 0, 0},
        {tPXVars::kInt, "AllSlotsReady", MPScreen_Id("Arb1"), 0, 0},
        {tPXVars::kInt, "VoiceChat", MPScreen_Id("VCht"), 0, 0},
        {tPXVars::kInt, "VoiceMute", MPScreen_Id("VMut"), 0, 0},
        {tPXVars::kInt, "MicAttached", MPScreen_Id("VMic"), 0, 0},
        {0, nullptr, 0, 0, 0},
    };
    Vars().InitFromTableEx(kVars);
}

void tLobby::tOnlineLobbyDS::FillRow(int32_t row, tMLBaseControl*)
{
    UpdateSlotRow(row);
}

// ---- The screen ----------------------------------------------------------------------------

bool tLobby::CreateDataSources()
{
    // Each data source is created only if it is missing, so calling this again keeps the existing
    // ones together with their values. The lobby's own must exist before UpdateSlotRow below,
    // which writes into it.
    if (!g_lobby.ds)
        g_lobby.ds = new tOnlineLobbyDS();
    if (!g_lobby.rules)
        g_lobby.rules = new tGameRulesDS();
    if (!g_lobby.filter)
        g_lobby.filter = new tGameFilterDS();
    if (!g_lobby.games)
        g_lobby.games = new tGamesListDS();
    if (!g_lobby.options)
        g_lobby.options = new tGameOptionDS();
    UpdateSlotRow(0);
    LobbyRefreshScreen();
    return true;
}

void tLobby::RegisterScreen()
{
    struct tLobbyAction {
        const char* path;
        tMLActionFunc::tUserFn fn;
    };
    // The paths are passed on as lookup keys exactly as written, and two spellings of the menu's
    // name occur among them, onlineLobby_menu and online_Lobby_menu.
    static const tLobbyAction kActions[] = {
        {"//Menulib/Main/onlineLobby_menu/start", &LobbyStartAction},
        {"//Menulib/Main/onlineLobby_menu/joinpress", &LobbyJoinPressAction},
        {"//Menulib/Main/onlineLobby_menu/donepress", &LobbyDonePressAction},
        {"//Menulib/Main/onlineLobby_menu/editrules", &LobbyEditRulesAction},
        {"//Menulib/Main/onlineLobby_menu/donerules", &LobbyDoneRulesAction},
        {"//Menulib/Main/onlineLobby_menu/incplayer", &LobbyGolferStepAction<+1>},
        {"//Menulib/Main/onlineLobby_menu/decplayer", &LobbyGolferStepAction<-1>},
        {"//Menulib/Main/onlineLobby_menu/highlightgame", &LobbyHighlightGameAction},
        {"//Menulib/Main/onlineLobby_menu/highlightrule", &LobbyHighlightRuleAction},
        {"//Menulib/Main/onlineLobby_menu/highlightfilter", &LobbyHighlightFilterAction},
        {"//Menulib/Main/onlineLobby_menu/highlightoption", &LobbyHighlightOptionAction},
        {"//Menulib/Main/onlineLobby_menu/incoption", &LobbyOptionStepAction<+1>},
        {"//Menulib/Main/onlineLobby_menu/decoption", &LobbyOptionStepAction<-1>},
        {"//Menulib/Main/onlineLobby_menu/incrule", &LobbyRuleStepAction<+1>},
        {"//Menulib/Main/onlineLobby_menu/decrule", &LobbyRuleStepAction<-1>},
        {"//Menulib/Main/onlineLobby_menu/incfilter", &LobbyFilterStepAction<+1>},
        {"//Menulib/Main/onlineLobby_menu/decfilter", &LobbyFilterStepAction<-1>},
        {"//Menulib/Main/online_Lobby_menu/incgamepage", &LobbyPageStepAction<+1>},
        {"//Menulib/Main/online_Lobby_menu/decgamepage", &LobbyPageStepAction<-1>},
        {"//Menulib/Main/online_Lobby_menu/incconfig", &LobbyOptionStepAction<+1>},
        {"//Menulib/Main/online_Lobby_menu/decconfig", &LobbyOptionStepAction<-1>},
        {"//Menulib/Main/online_Lobby_menu/inccontroller", &LobbyControllerStepAction<+1>},
        {"//Menulib/Main/online_Lobby_menu/deccontroller", &LobbyControllerStepAction<-1>},
        {"//Menulib/Main/onlineLobby_menu/rulehighlight", &LobbyFrameHighlightAction},
        {"//Menulib/Main/onlineLobby_menu/slothighlight", &LobbyFrameHighlightAction},
        {"//Menulib/Main/online_Lobby_menu/creategame", &LobbyCreateGameAction},
        {"//Menulib/Main/online_Lobby_menu/goback", &LobbyGoBackAction},
        {"//Menulib/Main/online_Lobby_menu/selectgame", &LobbySelectGameAction},
        {"//Menulib/Main/online_Lobby_menu/filtergame", &LobbyFilterGameAction},
        {"//Menulib/Main/online_Lobby_menu/refreshgamelist", &LobbyRefreshListAction},
        {"//Menulib/Main/online_Lobby_menu/hostonlinegame", &LobbyHostAction},
        {"//Menulib/Main/online_Lobby_menu/joinonlinegame", &LobbyJoinAction},
        {"//Menulib/Main/online_Lobby_menu/quickmatch", &LobbyQuickMatchAction},
        {"//Menulib/Main/online_Lobby_menu/selectinvite", &LobbySelectInviteAction},
        {"//Menulib/Main/online_Lobby_menu/viewparty", &LobbyNothingAction},
        {"//Menulib/Main/online_Lobby_menu/changeteams", &LobbyChangeTeamsAction},
        {"//Menulib/Main/online_Lobby_menu/kickplayer", &LobbyKickAction},
        {"//Menulib/Main/online_Lobby_menu/showhostcard", &LobbyNothingAction},
        {"//Menulib/Main/onlineLobby_menu/changehand", &LobbyChangeHandAction},
        {"//Menulib/Main/onlineLobby_menu/setmotion", &LobbySetMotionAction},
    };
    for (const tLobbyAction& a : kActions)
        MPScreen_BindAction(a.path, a.fn);
    // The actions above are bound by path whether or not the screen is found; the event handlers
    // need the screen itself and are skipped without it.
    tMLScreen* screen = LobbyScreen();
    if (!screen)
        return;
    screen->SetEventHandler(kMLEventOpenScreen, &LobbyOpenEvent);
    screen->SetEventHandler(kMLEventCloseScreen, &LobbyCloseEvent);
    screen->SetEventHandler(kMLEventGainFocus, &LobbyGainFocusEvent);
    screen->SetEventHandler(kMLEventLoseFocus, &LobbyLoseFocusEvent);
    screen->SetEventHandler(kMLEventPostReadInput, &LobbyFrameEvent);
    screen->SetEventHandler(kMLEventPreRender2D, &LobbyNothingEvent);
    screen->SetEventHandler(kMLEventPostScreenReady, &LobbyDrawEvent);
}

void tLobby::GoToLobby(int32_t kind)
{
    if (kind == kModeSearchFilter) {
        LobbySetInt("Rslt", 0);
        if (g_lobby.rules)
            g_lobby.rules->SetEditing(false);
    }
    // Kind 10 opens the screen in the mode it was left in; any other kind also sets that mode.
    if (kind != 10)
        SetLobbyMode(kind);
    MPScreen_Queue(kLobbyPath, 0);
    MenuLib_RequestRefresh(false);
}

void tLobby::SetLobbyMode(int32_t mode)
{
    // One mask per mode, where bit k is the value of Flgk. The mask 0x24 has bits 2 and 5 set, so
    // it shows the rules view and the player slots and hides the other five panels. A new mode
    // needs an entry at its own index.
    static const uint8_t kMasks[kModeCount] = {0x08, 0x40, 0x24, 0x10, 0x07, 0x05, 0x07, 0x24, 0x40, 0x24};
    // An unknown mode changes nothing, neither the panels nor the stored mode.
    if (mode < 0 || mode >= kModeCount)
        return;
    const uint8_t mask = kMasks[mode];
    static const char kFlags[7][5] = {"Flg0", "Flg1", "Flg2", "Flg3", "Flg4", "Flg5", "Flg6"};
    for (int32_t k = 0; k < 7; ++k)
        LobbySetInt(kFlags[k], (mask >> k) & 1);
    MenuLib_RequestRefresh(false);
    if (mode == kModeHostLobby || mode == kModeGuestLobby)
        g_lobby.lobbyEntered = true;
    static const char kButtons[5][5] = {"Jbt1", "Jbt3", "Play", "Edit", "Invt"};
    // The button texts are cleared so that none of the old mode's remain; UpdateSlotRow writes
    // them again once a session is running.
    for (const char(&id)[5] : kButtons)
        LobbySetText(id, "");
    LobbySetInt("Arb1", 0);
    LobbySetInt("InvE", 1);
    // No frame is highlighted at first. In the host lobby the countdown started below moves the
    // highlight to the first seat.
    LobbySetInt("Hilt", -1);
    LobbySetInt("Rslt", 0);
    // Becomes 0 in the hosting mode alone, while the session is being created.
    LobbySetInt("Wait", mode != kModeHosting ? 1 : 0);
    if (g_lobby.games) {
        g_lobby.games->Vars().SetInt(MPScreen_Id("Prev"), 1);
        g_lobby.games->Vars().SetInt(MPScreen_Id("Next"), 1);
    }
    g_lobby.highlight = 1.0f;
    // The split starts empty with each mode. ChangeTeams leaves 0 as it is, so the host lobby has
    // to set 10 before teams can be changed.
    g_lobby.teamMask = 0;
    // The first golfer returns to the profile's look on each change of mode; without a current
    // profile it keeps the one it has.
    if (tTWCharacter* golfer = LobbyGolfer(0))
        if (tTWProfile* profile = tVelstraSaveSystem::Get()->GetCurrentProfile())
            golfer->CopyAppearance(profile->GetAppearance());
    g_lobby.mode = mode;
}

bool tLobby::UpdateOnlineAvailability()
{
    if (!g_lobby.ds)
        return false;
    // One signed-in player who is offline is enough to disable the online menus. Ports without a
    // signed-in player don't count, so with nobody signed in the menus stay enabled.
    bool allowed = true;
    for (int32_t i = 0; i < 4; ++i)
        if (tTWGamer* gamer = TWLive_GetGamer(i); gamer && gamer->IsSignedIn(1))
            allowed = allowed && !gamer->IsOffline();
    LobbySetInt("DOnM", allowed ? 0 : 1);
    return allowed;
}

void tLobby::OnInvitationAccepted(void* invitation)
{
    if (!invitation)
        return;
    g_lobby.invitationAccepted = true;
    // A provisional choice: OnFrame replaces it with the first pad that presses a button.
    LobbySetPad(LobbyMenuPlayerPad(0));
    GoToLobby(kModeHostSetup);
    // GoToLobby has queued the screen and set the host setup, and this call replaces that mode.
    // The order matters, as the other way round the invitation mode would be lost.
    SetLobbyMode(kModeInvitation);
}

void tLobby::OnOpen(tMLScreen* screen)
{
    if (screen)
        ScreenController_EnterMenuTree(screen);
    LobbyRefreshScreen();
    g_lobby.controllerChosen = false;
}

void tLobby::OnGainFocus(tMLScreen* screen)
{
    LobbySetPad(tGame::GetActiveController(tGame::Get()));
    if (screen) {
        ScreenController_MoveToScreen(screen, false);
        ScreenController_SetCurrentScreen(13);
    }
    // A dialog over the lobby takes the focus and gives it back. Returning here, and in
    // OnLoseFocus as well, keeps the golfers, the filter and the handlers as they were.
    if (ScreenController_IsDialogOpen())
        return;
    tTWCharacter* first = LobbyGolfer(0);
    if (tTWProfile* profile = tVelstraSaveSystem::Get()->GetCurrentProfile(); first && profile) {
        first->CopyAppearance(profile->GetAppearance());
        first->SetLeftHanded(profile->GetAppearance().IsLeftHanded());
    }
    for (int32_t i = 0; i < 4; ++i) {
        std::snprintf(g_lobby.pictures[i], sizeof g_lobby.pictures[i], "{%s_%d}",
                      "//gui/frontend/online_character_img", i);
        char name[32];
        std::snprintf(name, sizeof name, "online_character_img_%d", i);
        g_lobby.bitmaps[i] = FrontEnd_FindOrCreatePicture(name, 128, 222, true);
        tTWCharacter* golfer = LobbyGolfer(i);
        if (!golfer)
            continue;
        // The opponent preset stands in only once it is unlocked.
        if (golfer->GetAppearance().GetPresetId() == 14 && !tScreenPlayerControllerMenu::IsCharacterAvailable(golfer)) {
            // A golfer holding the locked preset 14 is given preset 2, its model is rebuilt, and
            // the new look goes into the player's record.
            golfer->SelectPresetById(2);
            golfer->UpdateModel(true);
            if (tTWControllerSlot* p = LobbyPlayer())
                p->m_appearance = golfer->GetAppearance();
        }
        golfer->SetInGame(false);
        g_lobby.ownGolfer[i] = true;
        golfer->SetRenderTarget(g_lobby.bitmaps[i]);
    }
    // The handler is listed only while the lobby has the focus; OnLoseFocus sets it back to null.
    if (tTWCommsComponent* comms = tTWCommsComponent::Get())
        comms->SetMessageHandler(tCGHash("MSG_NETWORK_PLAYER_SETTINGS"), &LobbyPlayerSettingsArrived);
    // Listed once however often the lobby gains the focus.
    tPXCallBackList& inputChanges = tMLMenuManager::Get()->GetInputChangeList();
    PXCallBack_Remove(inputChanges, &LobbyInputChanged, nullptr);
    PXCallBack_Add(inputChanges, &LobbyInputChanged, nullptr);
    LobbySetInt("Hilt", -1);
    UpdateSlotRow(0);
    MenuLib_RequestRefresh(false);
    if (g_lobby.filter)
        g_lobby.filter->Reset();
    g_lobby.active = true;
    g_lobby.settingsChanged = true;
    // Time spent away from the screen is not counted: the first frame after this takes zero
    // seconds.
    g_lobby.lastFrame = 0;
}

void tLobby::OnLoseFocus(tMLScreen* screen)
{
    if (ScreenController_IsDialogOpen())
        return;
    if (screen && ScreenController_Is3DMenuTreeDisabled())
        tMLMenuManager::Get()->CloseScreen(screen);
    // Starts at 1: the first golfer keeps its drawing target, and the other three lose theirs.
    for (int32_t i = 1; i < 4; ++i)
        if (tTWCharacter* golfer = LobbyGolfer(i))
            golfer->SetRenderTarget(nullptr);
    if (tTWCommsComponent* comms = tTWCommsComponent::Get())
        comms->SetMessageHandler(tCGHash("MSG_NETWORK_PLAYER_SETTINGS"), nullptr);
    // From here on LobbyInputChanged and OnDrawFrame return early, although the first is still in
    // the callback list.
    g_lobby.active = false;
}

void tLobby::OnFrame(float seconds)
{
    // After an accepted invitation the first pad pressing a button plays.
    if (g_lobby.invitationAccepted) {
        const int32_t port = tScreenStartMenu::FindPortWithButtons(0x400FF3u);
        if (port >= 0) {
            // The pad becomes the lobby's, the start screen's and the menu's together, so that all
            // three follow the same player from now on.
            LobbySetPad(port);
            tScreenStartMenu::SetStartPad(port);
            TWInput_SetMenuPad(port, 0);
            g_lobby.invitationAccepted = false;
            g_lobby.controllerChosen = true;
        }
    }
    // An open dialog stops all that follows, countdowns included. The frame time is taken before
    // this call, so the time under the dialog isn't added afterwards.
    if (ScreenController_IsDialogOpen())
        return;
    // A mode shows other parts of the screen: once the screen has been
    // refreshed for it, the highlights start again from the first control
    // shown instead of staying on one the mode hid.
    if (g_lobby.highlightMode != g_lobby.mode) {
        tMLScreen* screen = LobbyScreen();
        if (screen && screen == MenuLib_GetCurrentScreen()) {
            screen->ForgetHighlights(-1);
            screen->ResetHighlight(-1, 1);
        }
        g_lobby.highlightMode = g_lobby.mode;
    }
    // The order counts: the panel and the mode handlers may change the edit state or ask for new
    // looks, LobbyUpdateGolfers then does that work, and the flag is cleared last so that a
    // request made earlier in the frame isn't lost.
    LobbyMotionPanel();
    LobbyRunMode(seconds);
    // While the game could start, the screen is refreshed on each frame, so the play button
    // follows the state of the seats.
    if (CanStart())
        LobbyRefreshScreen();
    LobbyUpdateGolfers();
    g_lobby.settingsChanged = false;
    tTWSessionComponent* session = LobbySession();
    if (!session)
        return;
    if (session->GetState() == tTWSessionComponent::kStarted) {
        const int32_t taken = session->CountTakenSlots();
        tTWSettingsEntity::GetGameSettings().m_numPlayers = uint8_t(taken);
        // Invitations are possible while fewer than four seats are taken.
        LobbySetInt("InvE", taken < 4 ? 1 : 0);
    } else if (session->GetState() == tTWSessionComponent::kEnding) {
        StartOnlineGame();
    }
}

void tLobby::OnDrawFrame()
{
    tTWSessionComponent* session = LobbySession();
    if (!g_lobby.active || !session)
        return;
    for (int32_t i = 0; i < tTWSessionSlot::kCount; ++i) {
        tTWSessionSlot* slot = session->GetSlot(i);
        tTWCharacter* golfer = LobbyGolfer(i);
        // A seat is drawn once it has a record and its golfer has finished loading; a golfer still
        // loading is left out for this frame.
        if ((slot->IsTaken() || slot->IsLocal()) && slot->GetControllerSlot() && golfer && !golfer->IsLoading())
            golfer->RenderPreview();
    }
    MenuLib_RequestRefresh(false);
}

void tLobby::StepLobbyGolfer(int32_t menuPlayer, int32_t d)
{
    tTWSessionComponent* session = LobbySession();
    const int32_t pad = tMLMenuManager::Get()->GetSlotPad(menuPlayer);
    // The pad was looked up above, but nothing is changed for a step other than 1 or -1.
    if (!session || (d != 1 && d != -1))
        return;
    for (int32_t i = 0; i < tTWSessionSlot::kCount; ++i) {
        tTWSessionSlot* slot = session->GetSlot(i);
        const tTWControllerSlot* record = slot->GetControllerSlot();
        // Finds the taken local seat whose record names the pressing player's pad, so a player
        // can't change the golfer of another seat.
        if (!slot->IsTaken() || !slot->IsLocal() || !record || record->m_inputPort != pad)
            continue;
        tTWCharacter* golfer = LobbyGolfer(i);
        if (!golfer)
            return;
        // Index -1 is the player's own look. From preset 0 a step down gives -1 and is allowed;
        // from -1 it gives -2 and is refused. There is no wrap at either end.
        const int32_t n = golfer->GetAppearance().GetPresetIndex() + d;
        // Below the first preset lies only the player's own look.
        if (n < 0 && (n != -1 || !g_lobby.ownGolfer[i]))
            return;
        if (n >= tTWAppearanceDB::Get()->GetNumPresets())
            return;
        golfer->SelectPresetByIndex(n);
        golfer->UpdateModel(true);
        // The record has to carry the new look, since it is the record and not the golfer that
        // goes along when hosting, joining or broadcasting.
        if (tTWControllerSlot* p = LobbyPlayer())
            p->m_appearance = golfer->GetAppearance();
        LobbyRefreshScreen();
        return;
    }
}

void tLobby::StepLobbyController(int32_t d)
{
    int32_t port = g_lobby.pad + d;
    // Passes over ports without a pad. With pads on ports 0 and 3, a step up from 0 lands on 3; if
    // no further pad is found by port 7 or 0, the current one stays. The step must not be 0, or
    // the loop could run on the same port.
    while (port >= 0 && port < 8 && !TWInput_IsPadConnected(port))
        port += d;
    if (port >= 0 && port < 8)
        LobbySetPad(port);
    MenuLib_RequestRefresh(false);
}

void tLobby::CreateGame()
{
    tTWGameSettings& settings = tTWSettingsEntity::GetGameSettings();
    // The game settings are set up afresh before the session is tested, so they are replaced even
    // when no session gets created. The team split is set here and in the lobby state to the same
    // value, 10.
    settings.ResetRules();
    settings.SetCourse(1);
    settings.m_sessionKind = 2;
    settings.m_gameMode = 0;
    settings.m_unused60 = 10;
    g_lobby.teamMask = 10;
    settings.m_seed = PXSys_GetTicks();
    if (tTWControllerSlot* p = LobbyPlayer())
        p->m_team = 0;
    LobbyFillPlayer();
    tTWSessionComponent* session = LobbySession();
    // Hosting starts only from state 0; a session already busy is left alone.
    if (!session || session->GetState() != 0)
        return;
    // The private option reaches the session as 0 and an open game as 1. Without the option data
    // source the game is open.
    const bool priv = g_lobby.options && g_lobby.options->IsPrivate();
    // If the session refuses, the mode stays at the host setup and the player can press again.
    if (session->HostSession(LobbyGamer(), LobbyPlayer(), 4, 0, priv ? 0 : 1, settings, false)) {
        SetLobbyMode(kModeHosting);
        MenuLib_RequestRefresh(false);
    }
}

void tLobby::SelectGame()
{
    const int32_t index = (g_lobby.games ? g_lobby.games->GetSelected() : 0) + g_lobby.pageOffset;
    // The record is passed to the join below, so it has to be complete before that call.
    LobbyFillPlayer();
    // The result isn't looked at here: LobbyJoiningFrame reads the outcome from the session's
    // state and returns to the list after a failure.
    if (tTWSessionComponent* session = LobbySession())
        session->JoinFoundSession(index, LobbyGamer(), LobbyPlayer(), false);
    g_lobby.edit = kEditIdle;
    LobbySetInt("Rslt", 0);
    SetLobbyMode(kModeJoining);
    MenuLib_RequestRefresh(false);
}

void tLobby::RefreshGameList()
{
    if (g_lobby.games)
        g_lobby.games->Select(0);
    g_lobby.pageOffset = 0;
    LobbySetInt("GSrS", 0);
    SetLobbyMode(kModeSearching);
    // The timer is set now but counts only in the results mode, so the results stay for the full
    // ten seconds however long the search takes.
    g_lobby.search = 10.0f;
}

void tLobby::GoBack()
{
    MPScreen_Swallow(0);
    TWInput_RestoreMenuPad();
    if (tTWSessionComponent* session = LobbySession()) {
        // The own seat is given up before the reset, while the session still knows which one it
        // is.
        session->ClearSlot(LobbyOwnSlot());
        session->Reset();
    }
    LobbySetInt("Arb1", 0);
    g_lobby.edit = kEditIdle;
    // The mode still holds the one being left. A host in the lobby goes back to the host setup on
    // the same screen; from the other modes the screen is closed.
    if (g_lobby.mode == kModeHostLobby) {
        SetLobbyMode(kModeHostSetup);
        MenuLib_RequestRefresh(false);
        return;
    }
    LobbyGamerState(3);
    ScreenController_BackOneScreen(true);
}

void tLobby::DonePress(int32_t menuPlayer)
{
    (void)menuPlayer;
    tPXVars* v = LobbyVars();
    tTWSessionComponent* session = LobbySession();
    // The highlight tells what was confirmed: 0 to 3 is a seat and 4 the rules frame. Without
    // variables it is -1 and nothing is confirmed, so the variables exist wherever a seat is
    // handled below.
    const int32_t h = v ? v->GetInt(MPScreen_Id("Hilt")) : -1;
    if (h == 4) {
        LobbyDoneRules();
    } else if (h >= 0 && h < 4 && session && g_lobby.edit == kEditGolfer) {
        session->SetSlotReady(h, 1);
        g_lobby.controllerChosen = false;
        if (tTWControllerSlot* p = LobbyPlayer()) {
            if (tTWCharacter* golfer = LobbyGolfer(h))
                p->m_appearance = golfer->GetAppearance();
            // The choice made on screen goes back into the record. A shown controller 3 gives port
            // 2 and player number 3.
            const int32_t controller = v->GetInt(MPScreen_Id("CtId"));
            p->m_inputPort = controller - 1;
            p->m_playerNumber = controller;
            p->m_controllerType = v->GetInt(MPScreen_Id("Ctrl"));
            // Undoes the packing from LobbyFillPlayer: 7 gives option A 1 and option B 2.
            const int32_t motion = v->GetInt(MPScreen_Id("MvSy"));
            p->m_motionOptionA = motion % 3;
            p->m_motionOptionB = motion / 3;
        }
        // Sent after the record has been completed, so the other players get the final look and
        // controller.
        session->GetSlot(h)->BroadcastSettings();
        g_lobby.edit = kEditDone;
        LobbySetInt("Hilt", h);
        LobbySetInt("Rslt", 1);
    }
    MenuLib_RequestRefresh(false);
}

void tLobby::ChangeTeams()
{
    // Walks through the three ways of splitting four seats into pairs: 10 puts seats 1 and 3
    // together, 6 seats 1 and 2, and 12 seats 2 and 3. A mask of another value stays as it is.
    switch (g_lobby.teamMask) {
    case 10: g_lobby.teamMask = 6; break;
    case 6: g_lobby.teamMask = 12; break;
    case 12: g_lobby.teamMask = 10; break;
    default: break;
    }
    // Uses the same delay as the rules, so the new split reaches the session with the next rules
    // update.
    g_lobby.rulesChanged = 1.0f;
}

void tLobby::StepGamePage(int32_t d)
{
    if (d > 0)
        g_lobby.pageOffset = std::min(g_lobby.pageOffset + kPageRows, 24);
    else if (g_lobby.pageOffset > 0)
        g_lobby.pageOffset = std::max(g_lobby.pageOffset - kPageRows, 0);
    MenuLib_RequestRefresh(false);
}

bool tLobby::CanStart()
{
    tTWSessionComponent* session = LobbySession();
    const tTWGameSettings* settings = LobbySessionSettings();
    if (!settings)
        return false;
    const int32_t pairing = settings->m_matchFormat;
    // Fourball and foursome need four players, the other two formats need two.
    const int32_t minimum = pairing == 2 || pairing == 3 ? 4 : 2;
    int32_t taken = 0;
    int32_t teams[2] = {};
    for (int32_t i = 0; i < tTWSessionSlot::kCount; ++i) {
        tTWSessionSlot* slot = session->GetSlot(i);
        if (!slot->IsTaken())
            continue;
        // One taken seat that isn't ready is enough to refuse; empty seats don't matter.
        if (!slot->IsReady())
            return false;
        ++taken;
        const tTWControllerSlot* record = slot->GetControllerSlot();
        // A seat without a record counts for the first team.
        ++teams[record && record->m_team == 1 ? 1 : 0];
    }
    // Stroke play has no teams. In the other three formats both sides must be equal, so three
    // ready players at match play, two against one, can't start, while the same three can at
    // stroke play.
    if (pairing >= 1 && pairing <= 3 && teams[0] != teams[1])
        return false;
    return taken >= minimum;
}

void tLobby::UpdateSlotRow(int32_t row)
{
    tTWSessionComponent* session = LobbySession();
    tPXVars* v = LobbyVars();
    if (!v || !LobbyScreen() || !session || row < 0 || row >= tTWSessionSlot::kCount)
        return;
    const int32_t state = session->GetState();
    // Seats are described only while the session is started or ending. In other states the
    // variables keep what was last written.
    if (!((session->IsSessionActive() && state == tTWSessionComponent::kStarted) ||
          state == tTWSessionComponent::kEnding))
        return;
    tTWSessionSlot* p = session->GetSlot(row);
    const tTWControllerSlot* record = p->GetControllerSlot();
    const bool taken = p->IsTaken();
    const bool local = p->IsLocal();
    const int32_t s = g_lobby.edit;
    // The port is used as the number of a profile, so it is limited to 0 to 3 before the lookup.
    if (p->GetGamer() && taken && record && record->m_inputPort >= 0 && record->m_inputPort < 4)
        if (tTWProfile* profile = tVelstraSaveSystem::Get()->GetProfile(record->m_inputPort))
            std::snprintf(g_lobby.playerName, sizeof g_lobby.playerName, "%s", profile->GetDisplayName());
    // Slot buttons first.
    static const char* const kButton1[5] = {nullptr, "slot_done", nullptr, "show_gamer_tag", "slot_done"};
    // Like the table above and the one below, this is indexed by the edit state, and null means no
    // button. A new edit state needs an entry in all three, or the lookups below would read past
    // the end.
    static const char* const kButton3[5] = {nullptr, nullptr, nullptr, "slot_edit", nullptr};
    static const char* const kRules1[5] = {nullptr, nullptr, "slot_done", "play_heading", nullptr};
    // The own seat has this button while its golfer is being chosen; a seat taken by another
    // player has it at the other times.
    const char* b1 = ((s == kEditGolfer && local) || (taken && s != kEditGolfer && !local)) ? kButton1[s] : nullptr;
    v->SetString(MPScreen_Id("Jbt1"), b1 ? FrontEnd_Text(b1, s == kEditDone) : "");
    v->SetString(MPScreen_Id("Jbt3"), taken && local && kButton3[s] ? FrontEnd_Text(kButton3[s], false) : "");
    const bool firstLocal = session->GetSlot(0)->IsLocal();
    // The play text needs the first seat to be local. It appears when the game can start, and
    // while the rules are open the same button reads as done.
    v->SetString(MPScreen_Id("Play"),
                 firstLocal && (s == kEditRules || CanStart()) && kRules1[s] ? FrontEnd_Text(kRules1[s], false) : "");
    v->SetString(MPScreen_Id("Edit"), firstLocal && kButton3[s] ? FrontEnd_Text(kButton3[s], false) : "");

    v->SetString(MPScreen_Id("Plt1"), g_lobby.playerName);
    v->SetString(MPScreen_Id("Pbt1"), g_lobby.pictures[row]);
    const int32_t host = session->GetHostSlotIndex();
    const bool isHost = state == tTWSessionComponent::kStarted && host >= 0 && session->GetSlot(host)->IsLocal();
    const bool editing = local && s == kEditGolfer;
    // A remote seat counts as active once its connection exists. Until then it is shown as busy,
    // and the two are never set together for one seat.
    const bool active = local || (taken && p->HasConnection());
    v->SetInt(MPScreen_Id("Host"), isHost);
    // The first seat can't be kicked, and the button waits until the local player has finished
    // choosing.
    v->SetInt(MPScreen_Id("Kick"), isHost && row > 0 && s == kEditDone);
    v->SetInt(MPScreen_Id("SLcl"), taken && local);
    v->SetInt(MPScreen_Id("SEdt"), editing);
    v->SetInt(MPScreen_Id("SAct"), active);
    v->SetInt(MPScreen_Id("SBsy"), taken && !local && !p->HasConnection());
    v->SetInt(MPScreen_Id("Sen1"), taken);
    v->SetInt(MPScreen_Id("Svn1"), row < 4);
    // While the golfer is being chosen the seat isn't shown as ready, even if its mark is still
    // set.
    v->SetInt(MPScreen_Id("SRdy"), taken && p->IsReady() && !editing);
    v->SetInt(MPScreen_Id("Slct"), (s == kEditDone && active) || editing);
    const tTWGameSettings* settings = session->GetGameSettings();
    // Stroke play shows 0 for no team. Otherwise the row's bit picks the team: with mask 10 the
    // rows 0 to 3 show 1, 2, 1, 2.
    v->SetInt(MPScreen_Id("Team"),
              !settings || settings->m_matchFormat == 0 ? 0 : ((g_lobby.teamMask >> row) & 1) ? 2 : 1);
    tTWCharacter* golfer = LobbyGolfer(row);
    v->SetInt(MPScreen_Id("Hand"), golfer && golfer->IsLeftHanded());
    v->SetInt(MPScreen_Id("Ccol"), editing);
    v->SetInt(MPScreen_Id("MvCl"), 0xFF0000);
    v->SetInt(MPScreen_Id("MvSV"), s == kEditMotion && local);
    v->SetInt(MPScreen_Id("ChLo"), taken && local && !tScreenPlayerControllerMenu::IsCharacterAvailable(golfer));
    v->SetInt(MPScreen_Id("VMic"), 0);
    v->SetInt(MPScreen_Id("VMut"), 1);
    v->SetInt(MPScreen_Id("VCht"), 0);
    // These variables concern the whole lobby and not one seat, so they are written just for a
    // local row and the rows of other players leave them alone.
    if (local) {
        // Teams can be changed only when there is more than one way to split the players, which
        // takes at least three of them and a format with teams.
        v->SetInt(MPScreen_Id("TmEd"), settings && settings->m_matchFormat != 0 && session->CountTakenSlots() > 2);
        v->SetString(MPScreen_Id("Invt"), FrontEnd_Text("invite_players", true));
        v->SetInt(MPScreen_Id("Arb1"), CanStart());
    }
}

void tLobby::StartOnlineGame()
{
    tTWSessionComponent* session = LobbySession();
    const tTWGameSettings* settings = session ? session->GetGameSettings() : nullptr;
    if (!settings)
        return;
    tTWGameSettings& own = tTWSettingsEntity::GetGameSettings();
    // From here on the game uses the session's settings, so host and guests play by the same
    // rules.
    own = *settings;
    own.ApplyCourse(own.GetCourse());
    // The lobby's presets are let go before the golfers are built for the game below.
    tTWAppearanceDB::Get()->ReleaseAllPresets();
    for (int32_t i = 0; i < tTWSessionSlot::kCount; ++i)
        if (session->GetSlot(i)->IsTaken())
            if (tTWCharacter* golfer = LobbyGolfer(i)) {
                // The flag goes first so that the model is rebuilt with the golfer already marked
                // as in the game. Empty seats are left as they are.
                golfer->SetInGame(true);
                golfer->UpdateModel(true);
            }
    // The hook is optional and is skipped when none is set.
    if (auto setLoading = tScreenGameHost::GetHooks().setLoading)
        setLoading(1);
    MPScreen_Queue("//MenuLib/Main/play_exhibition", 0);
}

int32_t tLobby::GetMode()
{
    return g_lobby.mode;
}
int32_t tLobby::GetEditState()
{
    return g_lobby.edit;
}
int32_t tLobby::GetPageOffset()
{
    return g_lobby.pageOffset;
}
int32_t tLobby::GetTeamMask()
{
    return g_lobby.teamMask;
}
tLobby::tOnlineLobbyDS* tLobby::GetDS()
{
    return g_lobby.ds;
}
tLobby::tGameRulesDS* tLobby::GetRulesDS()
{
    return g_lobby.rules;
}
tLobby::tGameFilterDS* tLobby::GetFilterDS()
{
    return g_lobby.filter;
}
tLobby::tGameOptionDS* tLobby::GetOptionDS()
{
    return g_lobby.options;
}
tLobby::tGamesListDS* tLobby::GetGamesListDS()
{
    return g_lobby.games;
}

void tLobby::ResetForTests()
{
    // The data sources are carried over into the fresh state. Dropping the pointers would lose the
    // objects and make CreateDataSources build a second set. Their own values, such as the
    // highlighted row, are not reset here.
    tLobbyState fresh;
    fresh.ds = g_lobby.ds;
    fresh.rules = g_lobby.rules;
    fresh.filter = g_lobby.filter;
    fresh.games = g_lobby.games;
    fresh.options = g_lobby.options;
    g_lobby = fresh;
}
