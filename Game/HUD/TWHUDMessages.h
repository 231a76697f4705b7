#pragma once
// The HUD's captions over play: the result of a hole, a putt's chance, green
// in regulation, drive and pin distances, out of bounds and water. One
// message at a time, faded in and out by three timing layers, spoken once
// through the commentator and drawn with the font engine every frame.

#include <cstdint>

namespace twhud_msg {
enum : int32_t {
    kNone = -1,
    kError = 0,
    kYourShot = 1,
    kGreenInRegulation = 3,
    kOutOfBounds = 5,
    kWaterHazard = 6,
    kDoubleEagle = 7,
    kEagle = 8,
    kBirdie = 9,
    kPar = 10,
    kBogey = 11,
    kDoubleBogey = 12,
    kHoleInOne = 13,
    kHoledOut = 14,
    kForBirdie = 20,
    kEagleChance = 21,
    kForDoubleEagle = 22,
    kParPutt = 23,
    kDriveDistance = 24,
    kPinDistance = 25,
    kTutorialHoledOut = 40,
    kNullCategory = 42,
    kCount = 43,
};
}

// The text key of a message id; null outside 0..42.
const char* TWHUDMessages_GetKey(int32_t id);
// The key's text from the front-end table; "NOT FOUND" for an unknown id.
const char* TWHUDMessages_GetText(int32_t id);
// The commentator cue of a message id, null when it has none.
const char* TWHUDMessages_GetCue(int32_t id);
// The hole-result message for a score against par (-3..+2), else none;
// strokes 0 before the holing stroke is a hole in one.
int32_t TWHUDMessages_HoleResult(int32_t strokes, int32_t toPar);
// The putt-chance message for the score a holed putt would make.
int32_t TWHUDMessages_PuttChance(int32_t toPar);

// The HUD entity's fonts: made at its construction, freed at its end.
void TWHUDMessages_CreateFonts();
void TWHUDMessages_DestroyFonts();

void TWHUDMessages_Show(int32_t id, const char* text);
void TWHUDMessages_ShowById(int32_t id);
void TWHUDMessages_ClearCurrent();
// The once-per-shot flags (a new shot) and with them the per-golfer flags
// (a new hole).
void TWHUDMessages_ResetOnceFlags();
void TWHUDMessages_ResetForHole();
// The golfer's pre-shot caption: a putt's chance, once per shot.
void TWHUDMessages_ShowShotIntro();
// The message of a ball come to rest, once per shot.
void TWHUDMessages_OnBallAtRest();
// Every frame (the HUD entity's poll): the fade layers, the hold, the cue.
void TWHUDMessages_Update();
// Every frame (the game's frame loop): the current message's text.
void TWHUDMessages_Draw();
// A font size for the screen's height: whole below 1080 lines two thirds,
// below 720 two thirds again (at least 1).
int32_t TWHUDMessages_GetFontSize(int32_t size);
int32_t TWHUDMessages_FontSizeFor(int32_t size, int32_t screenHeight);

// What a ball at rest shows, from the facts the game gathers.
struct tTWHUDRestFacts {
    int32_t gameMode = 0;
    bool plainChallenge = false;
    int32_t challenge = 0;  // the selected challenge of a plain challenge
    bool water = false;
    bool penalty = false;
    bool inCup = false;
    bool onGreen = false;  // inside one of the hole's green areas
    int32_t strokes = 0;   // on the card, the stroke just played not counted
    int32_t par = 4;
    bool girShown = false;
    int32_t clubType = -1;
};
// The message id (none -1); *girShown is set when green in regulation shows.
int32_t TWHUDMessages_ChooseRestMessage(const tTWHUDRestFacts& facts, bool* girShown);

// The current message: id (-1 none), text, and whether a layer still fades.
int32_t TWHUDMessages_GetCurrent();
const char* TWHUDMessages_GetCurrentText();
// The cues played so far and the last one (tests and debug views).
uint32_t TWHUDMessages_GetCuePlays();
const char* TWHUDMessages_GetLastCue();
// The vertical shift of the last draw, in virtual units.
float TWHUDMessages_GetLastShift();
