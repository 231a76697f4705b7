/*
 * Turns a single list of identifiers into compile-time constants, a table of name and id pairs,
 * and checks that stop the build. The list is a macro that takes another macro and applies it to
 * each name, so constants and table rows can't drift apart. The order matters: the constants come
 * first because the table rows read them, and the checks come last because they walk the finished
 * table.
 */
#pragma once
// The named ids that modules compare against again and again. Each is the
// tCGHash of its own identifier text and is a compile-time constant, so it
// holds its value before any start-up step runs and no module order matters.
// Grouped by the subsystem that owns the name.

#include "CoreGame/Code/CGHash.h"

#include <cstddef>

// To add a name, write one more X() entry and raise the count asserted at the end. The spelling is
// the id, so renaming an entry changes its value, which matters wherever the old value was kept.
// Hashing folds a..z to capitals: CON_Practice_CAMERA_UPDATE has the same id as an all-capitals
// spelling would, and listing both would fail the distinctness check. Each line but the last needs
// its backslash, and group notes must be block comments, because a // comment would swallow the
// joined lines after it.
#define CG_NAMED_IDS(X)                                                                    \
    /* framework: camera component */                                                      \
    X(MSG_CAMERA_ACTIVATED) X(MSG_CAMERA_DEACTIVATED) X(MSG_CAMERA_OVERRIDE_ON)            \
    X(MSG_CAMERA_OVERRIDE_OFF)                                                             \
    /* golfer, swing and shot */                                                           \
    X(CON_GOLFER_ENTITY_STATE_MACHINE) X(CON_AUDIOTRIGGER_POLL) X(MSG_KICKED)              \
    X(CON_3CLICK_STATE_MACHINE) X(CON_VELSTRA_STATE_MACHINE)                               \
    X(CON_PS3MOTION_SWING_STATE_MACHINE) X(CON_ORLIX_SWING_STATE_MACHINE)                  \
    X(MSG_SWING_RESET) X(MSG_FINISHED_LOADING_COURSE) X(HUD_GO_FORWARD) X(HUD_GO_BACK)     \
    X(CON_BALL_UPDATE) X(CON_BALL_STATEMACHINE) X(MSG_STRIKE_BALL)                         \
    X(MSG_BALL_FLIGHT_FINISHED) X(MSG_BALL_SIMULATION_FINISHED) X(MSG_BALL_PAUSE)          \
    X(MSG_BALL_RESUME) X(MSG_BALL_RESET)                                                   \
    X(SHOT_SHAPER_ENTITY) X(CON_SHAPER_ENTITY_UPDATE) X(CON_SHAPER_ENTITY_STATE_MACHINE)   \
    X(MSG_SHAPER_ACTIVATE) X(MSG_SHAPER_DEACTIVATE) X(MSG_SHAPER_RESET)                    \
    X(MSG_NETWORK_SHOT_INSTANCE)                                                           \
    /* game flow, modes and cameras */                                                     \
    X(CON_GAME_UPDATE) X(CON_GAME_STATE_MACHINE) X(MSG_SHOT_FINISHED) X(MSG_QUIT_GAME)     \
    X(MSG_RESTART_GAME) X(MSG_BUTTON_THROUGH) X(MSG_BUTTON_OPTION_2)                       \
    X(MSG_CLOSE_SESSION_DIALOG)                                                            \
    X(MSG_RESET_PRACTICE) X(MSG_RESET_TRANING) X(MSG_TRANING_PAUSE_MENU)                   \
    X(SETTINGS_ENTITY) X(ADVERT_ENTITY) X(CON_ADVERT_UPDATE)                               \
    X(CON_3RDPUTT_CAMERA_UPDATE) X(CON_3RDPUTT_CAMERA_STATEMACHINE)                        \
    X(CON_CADDY_CAMERA_UPDATE) X(CON_CADDY_CAMERA_STATE_MACHINE)                           \
    X(CON_VIEWER_CAMERA_UPDATE) X(CON_CUT_SCENE_CAMERA_UPDATE) X(CON_FLYBY_CAMERA_UPDATE)  \
    X(CON_FREE_CAMERA_UPDATE) X(CON_GOLFER_CAMERA_UPDATE) X(CON_IDLE_CAMERA_UPDATE)        \
    X(CON_Practice_CAMERA_UPDATE) X(CON_PUTT_CAMERA_UPDATE)                                \
    X(CON_SHOT_CAMERA_STATE_MACHINE) X(CON_TARGET_CAMERA_UPDATE) X(CON_TV_CAMERA_UPDATE)   \
    X(CON_TV_CAMERA_STATE_MACHINE) X(MSG_CAMERA_PAUSE) X(MSG_CAMERA_RESUME)                \
    /* course and environment */                                                           \
    X(COURSE_ENTITY) X(CON_COURSE_UPDATE) X(SKY_ENTITY) X(CON_SKY_UPDATE)                  \
    X(PASS_NORMAL) X(PASS_SHADOWS) X(PASS_REFLECTION) X(PASS_HUD) X(PASS_HUD2D)            \
    X(PASS_WIPE)                                                                           \
    /* in-game HUD */                                                                      \
    X(HUD_ENTITY) X(CON_HUD_POLL)                                                          \
    /* front end: screen fades */                                                          \
    X(ENT_FADE) X(ENT_FRONTEND) X(LYR_FADE) X(MSG_FADE_ON) X(MSG_FADE_OFF)                 \
    X(CON_FADE_UPDATE)                                                                     \
    /* sound */                                                                            \
    X(CON_AUDIOSYSTEM_POLL)                                                                \
    /* multiplayer sessions */                                                             \
    X(CON_SESSION_UPDATE) X(CON_COMMS_UPDATE) X(CON_LEADERBOARD_UPDATE)                    \
    X(DIALOG_ENTITY) X(CON_DIALOG_UPDATE) X(CON_DIALOG_STATE_MACHINE)                      \
    X(MSG_LIVE_USER_SIGN_IN) X(MSG_LIVE_USER_SIGN_OUT) X(MSG_LIVE_GAMER_JOINED_SESSION)    \
    X(MSG_LIVE_GAMER_LEFT_SESSION) X(MSG_LIVE_SESSION_STARTED) X(MSG_LIVE_SESSION_ENDED)   \
    X(MSG_LIVE_GAME_INVITATION_PENDING) X(MSG_LIVE_GAME_INVITATION_ACCEPTED)               \
    X(MSG_LIVE_GAME_INVITATION_RECEIVED) X(MSG_LIVE_DISCONNECTED)                          \
    X(MSG_LIVE_SESSION_INVITATION_SESSION_STARTED) X(MSG_LIVE_SESSION_CONNECTED)           \
    X(MSG_LIVE_SESSION_DISCONNECTED) X(MSG_SHOW_UI)                                        \
    X(MSG_NETWORK_PLAYER_SETTINGS) X(MSG_NETWORK_GAME_SETTINGS)                            \
    X(MSG_NETWORK_PLAYER_ALLOCATION) X(MSG_NETWORK_REQUEST_ALLOCATION)                     \
    X(MSG_NETWORK_PLAYER_KICK_REQUEST) X(MSG_PLAYER_QUITTING) X(MSG_PLAYER_KICKED)         \
    /* application shell: cursor layer */                                                  \
    X(LYR_CURSORS)

// X(MSG_KICKED) becomes a constant called MSG_KICKED, built from the text "MSG_KICKED". Being
// inline, it is one object shared by all the sources that include this header.
#define CG_DECLARE_NAMED_ID(name) inline constexpr tCGHash name{#name};
// Declares the constants at global scope, so these identifiers can't be reused there for anything
// else.
CG_NAMED_IDS(CG_DECLARE_NAMED_ID)
#undef CG_DECLARE_NAMED_ID

struct tCGNamedId {
    // Keeps the readable text beside the id, since a tCGHash holds only its value and can't give
    // the name back. It points to a string literal, which lasts for the whole run and must not be
    // freed.
    const char* name;
    tCGHash id;
};

// Uses the argument twice, once as text and once as the constant declared above: {"MSG_KICKED",
// MSG_KICKED}. The comma after the last row is allowed in an initialiser list.
#define CG_NAMED_ID_ENTRY(name) tCGNamedId{#name, name},
// Rows stand in list order, not sorted by id, so a lookup by id has to scan them.
inline constexpr tCGNamedId CGNamedIds_Table[] = {CG_NAMED_IDS(CG_NAMED_ID_ENTRY)};
#undef CG_NAMED_ID_ENTRY

// Taken from the array itself, so it follows the list without upkeep.
inline constexpr size_t CGNamedIds_Count = sizeof(CGNamedIds_Table) / sizeof(CGNamedIds_Table[0]);

// A collision would make two modules react to each other's names; refuse to
// build rather than find it at run time.
constexpr bool CGNamedIds_Distinct()
{
    for (size_t i = 0; i < CGNamedIds_Count; ++i) {
        // The null id has value 0, as does a default-constructed tCGHash, so a name that hashed to
        // 0 could not be told from no id.
        if (CGNamedIds_Table[i].id == CGHash_Null)
            return false;
        // Starting at i + 1 compares each pair once and no row with itself: 109 rows make 5886
        // pairs. Different texts can share an id: "A1" gives 0x820 ^ 0x31 and "BQ" gives 0x840 ^
        // 0x51, both 0x811.
        for (size_t j = i + 1; j < CGNamedIds_Count; ++j)
            if (CGNamedIds_Table[i].id == CGNamedIds_Table[j].id)
                return false;
    }
    return true;
}
// Catches an entry dropped or added by accident; swapping one name for another keeps the count and
// passes.
static_assert(CGNamedIds_Count == 109);
// Evaluated by the compiler, so the check costs nothing at run time. If it fails, one of the names
// has to be spelled differently.
static_assert(CGNamedIds_Distinct());
