// Scan codes: SDL scancodes to DIK set-1 codes, the constant names of the
// codes and the key names shown to players (our own table).
#include "Platform/Input/PlatInput.h"

#include <SDL.h>

namespace plat::input {
namespace {

// One key with its set-1 code, the SDL scancode that produces it and its two texts. Both lookup
// directions are built from these rows, so a new key needs only a new row.
struct KeyRow {
    // A byte is enough because extended keys have 128 added to the plain code: Num 8 is 72 and the
    // arrow Up is 72 + 128 = 200. No row may use 0, since ScanCodeFromSdl() returns it for keys
    // without a row.
    uint8_t code;
    // Indexes Tables::fromSdl unchecked, so it must lie below SDL_NUM_SCANCODES and not be
    // negative.
    int16_t sdl;
    const char* constant;
    // Not unique: codes 43 and 86 both show a backslash, so this text cannot be turned back into a
    // code. The constants differ in every row.
    const char* name;
};

// Row order has no meaning, and gaps such as 84 and 85 are codes without a key. A code or scancode
// used twice would make the later row replace the earlier one in the index.
constexpr KeyRow kKeys[] = {
    {1, SDL_SCANCODE_ESCAPE, "ESCAPE", "Esc"},
    {2, SDL_SCANCODE_1, "1", "1"}, {3, SDL_SCANCODE_2, "2", "2"}, {4, SDL_SCANCODE_3, "3", "3"},
    {5, SDL_SCANCODE_4, "4", "4"}, {6, SDL_SCANCODE_5, "5", "5"}, {7, SDL_SCANCODE_6, "6", "6"},
    {8, SDL_SCANCODE_7, "7", "7"}, {9, SDL_SCANCODE_8, "8", "8"}, {10, SDL_SCANCODE_9, "9", "9"},
    {11, SDL_SCANCODE_0, "0", "0"},
    {12, SDL_SCANCODE_MINUS, "MINUS", "-"}, {13, SDL_SCANCODE_EQUALS, "EQUALS", "="},
    {14, SDL_SCANCODE_BACKSPACE, "BACK", "Backspace"}, {15, SDL_SCANCODE_TAB, "TAB", "Tab"},
    {16, SDL_SCANCODE_Q, "Q", "Q"}, {17, SDL_SCANCODE_W, "W", "W"}, {18, SDL_SCANCODE_E, "E", "E"},
    {19, SDL_SCANCODE_R, "R", "R"}, {20, SDL_SCANCODE_T, "T", "T"}, {21, SDL_SCANCODE_Y, "Y", "Y"},
    {22, SDL_SCANCODE_U, "U", "U"}, {23, SDL_SCANCODE_I, "I", "I"}, {24, SDL_SCANCODE_O, "O", "O"},
    {25, SDL_SCANCODE_P, "P", "P"},
    {26, SDL_SCANCODE_LEFTBRACKET, "LBRACKET", "["}, {27, SDL_SCANCODE_RIGHTBRACKET, "RBRACKET", "]"},
    {28, SDL_SCANCODE_RETURN, "RETURN", "Enter"}, {29, SDL_SCANCODE_LCTRL, "LCONTROL", "Ctrl"},
    {30, SDL_SCANCODE_A, "A", "A"}, {31, SDL_SCANCODE_S, "S", "S"}, {32, SDL_SCANCODE_D, "D", "D"},
    {33, SDL_SCANCODE_F, "F", "F"}, {34, SDL_SCANCODE_G, "G", "G"}, {35, SDL_SCANCODE_H, "H", "H"},
    {36, SDL_SCANCODE_J, "J", "J"}, {37, SDL_SCANCODE_K, "K", "K"}, {38, SDL_SCANCODE_L, "L", "L"},
    {39, SDL_SCANCODE_SEMICOLON, "SEMICOLON", ";"}, {40, SDL_SCANCODE_APOSTROPHE, "APOSTROPHE", "'"},
    {41, SDL_SCANCODE_GRAVE, "GRAVE", "`"}, {42, SDL_SCANCODE_LSHIFT, "LSHIFT", "Shift"},
    {43, SDL_SCANCODE_BACKSLASH, "BACKSLASH", "\\"},
    {44, SDL_SCANCODE_Z, "Z", "Z"}, {45, SDL_SCANCODE_X, "X", "X"}, {46, SDL_SCANCODE_C, "C", "C"},
    {47, SDL_SCANCODE_V, "V", "V"}, {48, SDL_SCANCODE_B, "B", "B"}, {49, SDL_SCANCODE_N, "N", "N"},
    {50, SDL_SCANCODE_M, "M", "M"},
    {51, SDL_SCANCODE_COMMA, "COMMA", ","}, {52, SDL_SCANCODE_PERIOD, "PERIOD", "."},
    {53, SDL_SCANCODE_SLASH, "SLASH", "/"}, {54, SDL_SCANCODE_RSHIFT, "RSHIFT", "Right Shift"},
    {55, SDL_SCANCODE_KP_MULTIPLY, "MULTIPLY", "Num *"}, {56, SDL_SCANCODE_LALT, "LMENU", "Alt"},
    {57, SDL_SCANCODE_SPACE, "SPACE", "Space"}, {58, SDL_SCANCODE_CAPSLOCK, "CAPITAL", "Caps Lock"},
    {59, SDL_SCANCODE_F1, "F1", "F1"}, {60, SDL_SCANCODE_F2, "F2", "F2"}, {61, SDL_SCANCODE_F3, "F3", "F3"},
    {62, SDL_SCANCODE_F4, "F4", "F4"}, {63, SDL_SCANCODE_F5, "F5", "F5"}, {64, SDL_SCANCODE_F6, "F6", "F6"},
    {65, SDL_SCANCODE_F7, "F7", "F7"}, {66, SDL_SCANCODE_F8, "F8", "F8"}, {67, SDL_SCANCODE_F9, "F9", "F9"},
    {68, SDL_SCANCODE_F10, "F10", "F10"},
    {69, SDL_SCANCODE_NUMLOCKCLEAR, "NUMLOCK", "Num Lock"}, {70, SDL_SCANCODE_SCROLLLOCK, "SCROLL", "Scroll Lock"},
    {71, SDL_SCANCODE_KP_7, "NUMPAD7", "Num 7"}, {72, SDL_SCANCODE_KP_8, "NUMPAD8", "Num 8"},
    {73, SDL_SCANCODE_KP_9, "NUMPAD9", "Num 9"}, {74, SDL_SCANCODE_KP_MINUS, "SUBTRACT", "Num -"},
    {75, SDL_SCANCODE_KP_4, "NUMPAD4", "Num 4"}, {76, SDL_SCANCODE_KP_5, "NUMPAD5", "Num 5"},
    {77, SDL_SCANCODE_KP_6, "NUMPAD6", "Num 6"}, {78, SDL_SCANCODE_KP_PLUS, "ADD", "Num +"},
    {79, SDL_SCANCODE_KP_1, "NUMPAD1", "Num 1"}, {80, SDL_SCANCODE_KP_2, "NUMPAD2", "Num 2"},
    {81, SDL_SCANCODE_KP_3, "NUMPAD3", "Num 3"}, {82, SDL_SCANCODE_KP_0, "NUMPAD0", "Num 0"},
    {83, SDL_SCANCODE_KP_PERIOD, "DECIMAL", "Num Del"}, {86, SDL_SCANCODE_NONUSBACKSLASH, "OEM_102", "\\"},
    {87, SDL_SCANCODE_F11, "F11", "F11"}, {88, SDL_SCANCODE_F12, "F12", "F12"},
    {100, SDL_SCANCODE_F13, "F13", "F13"}, {101, SDL_SCANCODE_F14, "F14", "F14"},
    {102, SDL_SCANCODE_F15, "F15", "F15"},
    {141, SDL_SCANCODE_KP_EQUALS, "NUMPADEQUALS", "Num ="},
    {156, SDL_SCANCODE_KP_ENTER, "NUMPADENTER", "Num Enter"}, {157, SDL_SCANCODE_RCTRL, "RCONTROL", "Right Ctrl"},
    {181, SDL_SCANCODE_KP_DIVIDE, "DIVIDE", "Num /"}, {183, SDL_SCANCODE_PRINTSCREEN, "SYSRQ", "Prnt Scrn"},
    {184, SDL_SCANCODE_RALT, "RMENU", "Right Alt"}, {197, SDL_SCANCODE_PAUSE, "PAUSE", "Pause"},
    {199, SDL_SCANCODE_HOME, "HOME", "Home"}, {200, SDL_SCANCODE_UP, "UP", "Up"},
    {201, SDL_SCANCODE_PAGEUP, "PRIOR", "Page Up"}, {203, SDL_SCANCODE_LEFT, "LEFT", "Left"},
    {205, SDL_SCANCODE_RIGHT, "RIGHT", "Right"}, {207, SDL_SCANCODE_END, "END", "End"},
    {208, SDL_SCANCODE_DOWN, "DOWN", "Down"}, {209, SDL_SCANCODE_PAGEDOWN, "NEXT", "Page Down"},
    {210, SDL_SCANCODE_INSERT, "INSERT", "Insert"}, {211, SDL_SCANCODE_DELETE, "DELETE", "Delete"},
    {219, SDL_SCANCODE_LGUI, "LWIN", "Left Windows"}, {220, SDL_SCANCODE_RGUI, "RWIN", "Right Windows"},
    {221, SDL_SCANCODE_APPLICATION, "APPS", "Application"}, {222, SDL_SCANCODE_POWER, "POWER", "Power"},
    {223, SDL_SCANCODE_SLEEP, "SLEEP", "Sleep"},
};

// Direct indexes over kKeys, so that lookups need no search. Entries without a row keep their
// initial 0 or null, which marks the key as unknown.
struct Tables {
    uint8_t fromSdl[SDL_NUM_SCANCODES] = {};
    const KeyRow* byCode[256] = {};
    Tables()
    {
        // The loop variable has to be a reference: byCode keeps the address of the row itself, and
        // the address of a copy would dangle after each pass.
        for (const KeyRow& k : kKeys) {
            fromSdl[k.sdl] = k.code;
            byCode[k.code] = &k;
        }
    }
};

// Builds the indexes on the first call. Initialisation of a local static is thread-safe and the
// tables are only read afterwards, so lookups need no lock.
const Tables& T()
{
    static const Tables tables;
    return tables;
}

}  // namespace

// Negative and too large values give 0, the same as unmapped keys. SDL_SCANCODE_RETURN gives 28
// and SDL_SCANCODE_KP_ENTER gives 28 + 128 = 156.
uint32_t ScanCodeFromSdl(int32_t sdlScancode)
{
    return sdlScancode > 0 && sdlScancode < SDL_NUM_SCANCODES ? T().fromSdl[sdlScancode] : 0;
}

// Returns null for gaps and for codes from 256 up, so check before printing. Otherwise the text is
// a string literal, valid for the whole run and not to be freed: 28 gives "Enter".
const char* KeyName(uint32_t scanCode)
{
    const KeyRow* k = scanCode < 256 ? T().byCode[scanCode] : nullptr;
    return k ? k->name : nullptr;
}

// Follows the same null rule as KeyName() but returns the identifier, without any prefix: 28 gives
// "RETURN" and 201 gives "PRIOR".
const char* ScanCodeConstantName(uint32_t scanCode)
{
    const KeyRow* k = scanCode < 256 ? T().byCode[scanCode] : nullptr;
    return k ? k->constant : nullptr;
}

}  // namespace plat::input
