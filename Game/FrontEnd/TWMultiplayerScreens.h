#pragma once
// The road from the main menu to the course selection and the screens under
// a round: the number-of-players, game-type and online menus, the
// player-slot screen (golfer, controller, team) and the two game hosts
// ("play_exhibition", "play_multiplayer"). The screen controller makes their
// data sources and binds them at start-up.

#include "MenuLib/MLFunc.h"

#include <cstdint>

class tMLBaseControl;
class tMLDS;
class tMLScreen;
class tCGEntity;

bool MultiplayerScreens_CreateDataSources();
void MultiplayerScreens_Bind();

// Helpers the screens share: a queued go-to, binding an action, clearing a
// menu player's buttons.
void MPScreen_Queue(const char* path, int32_t flag);
void MPScreen_BindAction(const char* path, tMLActionFunc::tUserFn fn);
void MPScreen_Swallow(int32_t menuPlayer);
// Goes to the course selection; until it exists, starts the round on the
// stock course.
void MPScreen_GoToCourseSelection();

// ---- Number of players, game type, online ---------------------------------------------

class tScreenMultiplayerMenu {
public:
    static bool CreateDataSources();
    static void Register();
    static void OnGainFocus(tMLScreen* screen);
    static void UpdateGameTypeVisibility();
    static void SelectGameType(int32_t option);
    static void SelectNumberOfPlayers(int32_t option);
    static void OnOnlineMenuFrame();
    static bool HasInvitations() { return false; }
    static tMLDS* GetDS();
    static tMLDS* GetOnlineDS();
};

// Variable ids of the game-type menu's data source.
enum : uint32_t {
    kMPOnlineTestVis = 1,
    kMPStrokePlayVis = 2,
    kMPMatchPlayVis = 3,
    kMPFourBallVis = 4,
    kMPFoursomeVis = 5,
    kMPPracticeVis = 6,
};

// ---- The player-slot screen -----------------------------------------------------------

class tTWCharacter;

class tScreenPlayerControllerMenu {
public:
    static constexpr int32_t kSlots = 4;
    static constexpr int32_t kPads = 8;
    static constexpr uint32_t kRepeatMs = 300;

    struct tSlot {
        char name[128] = {};
        char picture[128] = {};
        char buttonText[128] = {};
        int32_t pad = -1;
        int32_t profile = -1;
        uint8_t hasPlayer = 0;
        uint8_t motionShown = 0;
        int32_t motionSetting = -1;
        int32_t motionLevel = -1;
        int32_t editingPad = -1;
        int32_t team = 0;
        int32_t indicators[8] = {};
        uint8_t ready = 0;
        uint8_t pictureShown = 0;
        uint8_t controllerChange = 1;
        // Not in the row: enabled, the own-golfer allowance, the last step.
        uint8_t enabled = 0;
        uint8_t ownGolfer = 0;
        uint32_t lastStep = 0;
    };

    static bool CreateDataSource();
    static void RegisterScreen();
    static bool IsRegistered();

    static void OnOpen(tMLScreen* screen);
    static void OnClose(tMLScreen* screen);
    static void OnGainFocus(tMLScreen* screen);
    static void OnLoseFocus(tMLScreen* screen);
    static void OnFrame();
    static void OnDrawFrame();
    static void OnHighlight(tMLBaseControl* control, int32_t menuPlayer);

    static void ResetSlot(int32_t i);
    static void ResetAllSlots();
    static void UpdateSlotName(int32_t i);
    static void ToggleSlotEdit(int32_t i, int32_t pad);
    static bool IsGolferAvailable(int32_t i);
    // A golfer of the own look, or of a preset that is unlocked (or any while
    // the unlock sequence is active).
    static bool IsCharacterAvailable(const tTWCharacter* golfer);
    static void StepGolfer(int32_t i, int32_t d);
    static void MakeGolferUnique(int32_t i);
    static void StepController(int32_t i, int32_t d);
    static void ChangeTeams();
    static void CheckControllers();
    static void UpdateControllerIndicators();
    static void StartGame(int32_t menuPlayer);
    static void CommitSlots(bool save);
    static void UpdateRow(int32_t i);

    // Answers for the actions and tests.
    static bool IsAnySlotEdited();
    static int32_t FindEditedSlot(int32_t pad);
    static int32_t GetPadCursor(int32_t pad);
    static void SetPadCursor(int32_t pad, int32_t row);
    static int32_t GetShownSlots();
    static int32_t CountReadyShownSlots();
    static tSlot* GetSlot(int32_t i);
    static tTWCharacter* GetGolfer(int32_t i);
    static int32_t GetPresetPosition(int32_t i);
    static tMLDS* GetDS();
    // Forgets everything: the first visit comes again (tests).
    static void ResetForTests();
    // The screen the rows are written for, in place of the registered one;
    // null for none (tests).
    static void UseScreenForTests(tMLScreen* screen);
};

// Ids of the player-slot data source: four characters, first the most
// significant byte.
constexpr uint32_t MPScreen_Id(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint32_t(uint8_t(s[3]));
}

// ---- The game hosts ----------------------------------------------------------------------

class tScreenGameHost {
public:
    static void RegisterPlayExhibition();
    static void RegisterPlayMultiplayer();
    static void OnPlayExhibitionOpen();
    static void OnPlayExhibitionClose();
    static void OnPlayExhibitionFrame();
    static void OnPlayMultiplayerOpen(tMLScreen* screen);
    static void OnPlayMultiplayerClose();
    static tCGEntity* NewGameEntity(const char* name);

    // What the hosts ask of the game main: the count of nested in-game menus
    // back to 0, a course load (with the course-change flag), the end of the
    // game, the loading flag, the button prompts. Tests record them.
    struct tHooks {
        void (*resetMenuDepth)() = nullptr;
        void (*requestCourseLoad)(int32_t courseChange) = nullptr;
        void (*endGame)() = nullptr;
        void (*setLoading)(int32_t on) = nullptr;
        void (*selectButtonTextures)(bool keyboard) = nullptr;
    };
    static void SetHooks(const tHooks& hooks);
    static const tHooks& GetHooks();
    // The button prompts for the menu pad: the keyboard and mouse pictures
    // when the keyboard's pad is the menu pad, else the pad's.
    static void SelectButtonPictures();

    // The commentator's welcome: 23 or else 24, then 27, 26 and 28.
    static void QueueWelcome();
};
