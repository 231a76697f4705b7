// The HUD's captions over play: one current message, its three fade layers,
// its commentator cue and its text drawn with the font engine.

#include "Game/HUD/TWHUDMessages.h"

#include "Core/Ball.h"
#include "Core/Club.h"
#include "Core/Surface.h"
#include "Game/Components/TWGolfBagComponent.h"
#include "Game/Components/TWGolferCardComponent.h"
#include "Game/Components/TWRoundComponent.h"
#include "Game/Components/TWShotInstance.h"
#include "Game/DB/TWDBText.h"
#include "Game/Entities/TWSettingsEntity.h"
#include "Game/Flow/TWGameFlow.h"
#include "Game/Flow/TWWorldEntity.h"
#include "Game/Golfer/TWBallEntity.h"
#include "Game/Golfer/TWGolfer.h"
#include "Game/Golfer/TWShotComponent.h"
#include "Game/HUD/TWHUDPanels.h"
#include "Game/Sound/TWCommentator.h"
#include "Game/settings/TWGameSettings.h"
#include "MenuLib/MLStyle.h"
#include "PX2D.h"
#include "PXFont.h"
#include "PXScreen.h"
#include "PXText.h"
#include "Shared/Entities/SHCourseEntity.h"
#include "Shared/Utilities/SHUtilities.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Runs one HUD caption at a time, from choosing it to drawing it. ShowShotIntro and OnBallAtRest
// pick a message id from the score, the lie and the game mode, and Show stores its text and starts
// the timing layers. Update moves the message through its show, hold and hide stages and triggers
// the commentator cue once, while Draw renders the stored text. These steps share g_hudMessages,
// whose once flags have to be reset between shots and holes, and the fonts have to be created
// before anything is drawn.
const char* const kHUDMessageKeys[twhud_msg::kCount] = {
    "ingame_error",
    "ingame_hudmessage_your_shot",
    "ingame_hudmessage_golfer_shot_n",
    "ingame_hudmessage_green_in_regulation",
    "ingame_hudmessage_timeout",
    "ingame_hudmessage_out_of_bounds",
    "ingame_hudmessage_water_hazard",
    "ingame_hudmessage_double_eagle",
    "ingame_hudmessage_nice_eagle",
    "ingame_hudmessage_nice_birdie",
    "ingame_hudmessage_par",
    "ingame_hudmessage_bogey",
    "ingame_hudmessage_double_bogey",
    "ingame_hudmessage_hole_in_one",
    "ingame_hudmessage_holed_out",
    "ingame_hudmessage_shot_limit_exceeded",
    "ingame_hudmessage_hurry_up",
    "ingame_hudmessage_great_round",
    "ingame_hudmessage_not_a_bad_round",
    "ingame_hudmessage_better_luck_next_time",
    "ingame_hudmessage_for_birdie",
    "ingame_hudmessage_eagle_chance",
    "ingame_hudmessage_for_double_eagle",
    "ingame_hudmessage_par_putt",
    "ingame_hudmessage_drive_distance",
    "ingame_hudmessage_pin_distance",
    "ingame_hudmessage_retakeshot",
    "ingame_hudmessage_pleasewait",
    "ingame_hudmessage_dropshot",
    "ingame_NTP_award",
    "ingame_NTP_current_total",
    "ingame_NTP_final_total",
    "ingame_hudmessage_player_left_game",
    "ingame_hudmessage_player_disconnected_1",
    "ingame_hudmessage_player_disconnected_2",
    "ingame_hudmessage_player_disconnected_3",
    "ingame_hudmessage_player_disconnected_4",
    "ingame_hudmessage_player_disconnected_5",
    "ingame_hudmessage_timer_warning_your_shot",
    "ingame_hudmessage_timer_warning_hurry_up",
    "tutorial_holed_out",
    "FE_NUM_EVENTS",
    "NULL_CAT",
};

struct tHUDMessageCue {
    int32_t id;
    const char* cue;
};
// Searched by id, so the order of rows is free. An id without a row, such as 24, is shown
// silently.
const tHUDMessageCue kHUDMessageCues[] = {
    {1041, "UI_HUD_WELCOME#"},        {1, "UI_HUD_YOURSHOT#"},          {3, "UI_HUD_GREENINREG#"},
    {5, "UI_HUD_OUTOFBOUNDS#"},       {6, "UI_HUD_WATERHAZARD#"},       {28, "UI_HUD_UNPLAYABLELIE#"},
    {7, "UI_HUD_DOUBLEEAGLE#"},       {8, "UI_HUD_EAGLE#"},             {9, "UI_HUD_BIRDIE#"},
    {10, "UI_HUD_PAR#"},              {11, "UI_HUD_BOGEY#"},            {12, "UI_HUD_DOUBLEBOGEY#"},
    {13, "UI_HUD_HOLEINONE#"},        {14, "UI_HUD_HOLEDOUT"},          {15, "UI_HUD_SHOTLIMITEXCEEDED#"},
    {16, "UI_HUD_HURRYUP#"},          {17, "UI_HUD_GREATROUND#"},       {18, "UI_HUD_NOTABADROUND#"},
    {19, "UI_HUD_BETTERLUCKNT#"},     {20, "UI_HUD_FORBIRDIE#"},        {21, "UI_HUD_EAGLECHANCE#"},
    {22, "UI_HUD_DEAGLECHANCE"},      {23, "UI_HUD_PARCHANCE"},
};

// Score against par -3..+3 to the hole result and the putt's chance.
const int32_t kHUDHoleResult[7] = {7, 8, 9, 10, 11, 12, twhud_msg::kNullCategory};
// Indexed by score plus 3, counting the putt about to be played: -1 reads entry 2, which is 20,
// the birdie caption. Over par there is no caption.
const int32_t kHUDPuttChance[7] = {22, 21, 20, 23, twhud_msg::kNullCategory, twhud_msg::kNullCategory,
                                   twhud_msg::kNullCategory};

// Both values are in seconds; a layer ends at start plus duration.
struct tHUDLayerKey {
    float start, duration;
};
// Layers 0 and 1 finish at 0.5 seconds and layer 2 at 0.3, so the show stage lasts as long as the
// first two.
const tHUDLayerKey kHUDShowKeys[3] = {{0.2f, 0.3f}, {0.2f, 0.3f}, {0.0f, 0.3f}};
// Here layer 2 is the last to finish, at 0.7 seconds, and it sets the length of the hide stage.
const tHUDLayerKey kHUDHideKeys[3] = {{0.0f, 0.3f}, {0.0f, 0.3f}, {0.2f, 0.5f}};

struct tHUDLayer {
    tHUDLayerKey key{0.0f, 0.0f};
    float elapsed = 0.0f;
    bool active = false;
    // The comparison is strict, so a layer that lands exactly on its end takes one more step.
    bool Finished() const { return elapsed > key.start + key.duration; }
    // The start delay counts as progress: with the key 0.2 and 0.3, an elapsed 0.25 gives 0.5. A
    // key of zero length counts as complete, which avoids dividing by zero.
    float Progress() const { return key.start + key.duration > 0.0f ? elapsed / (key.start + key.duration) : 1.0f; }
};

// A negative current means no message. The text is held here, so callers may build theirs in a
// local buffer. shotCaptionShown and restChosen last until ResetOnceFlags, while the two arrays
// hold one flag per golfer slot until ResetForHole.
struct tHUDMessageState {
    int32_t current = -1;
    char text[64] = {};
    float hold = 0.0f;
    bool cuePlayed = false;
    tHUDLayer layers[3];
    tPXFont* fonts[3] = {};
    bool shotCaptionShown = false;
    bool restChosen = false;
    bool puttChanceShown[4] = {};
    bool girShown[4] = {};
    uint32_t cuePlays = 0;
    const char* lastCue = "";
    float lastShift = 0.0f;
};
tHUDMessageState g_hudMessages;

void HUDMessagesStartLayers(const tHUDLayerKey keys[3])
{
    // All three layers restart together, because Update waits until none of them is active before
    // it moves to the next stage.
    for (int i = 0; i < 3; ++i) {
        g_hudMessages.layers[i].key = keys[i];
        g_hudMessages.layers[i].elapsed = 0.0f;
        g_hudMessages.layers[i].active = true;
    }
}

void HUDMessagesPlayCueOnce()
{
    tHUDMessageState& s = g_hudMessages;
    if (s.cuePlayed || s.current < 0)
        return;
    if (const char* cue = TWHUDMessages_GetCue(s.current)) {
        // Counted and remembered even when there is no commentator to speak the cue.
        ++s.cuePlays;
        s.lastCue = cue;
        if (tTWCommentatorComponent* c = tTWCommentatorComponent::Get()) {
            // Clearing has to come first, or it would remove the cue just queued.
            c->ClearQueue(false);
            c->QueueCue(cue);
        }
    }
    // Set for messages without a cue as well, so the table isn't searched again on later frames.
    s.cuePlayed = true;
}

tTWGolferEntity* HUDMessagesGolfer()
{
    tTWGameEntity* game = tTWGameEntity::Get();
    return game ? tTWGameEntity::GetCurrentGolfer(game) : nullptr;
}

int32_t HUDMessagesSlot(const tTWGolferEntity* golfer)
{
    const int32_t index = golfer ? golfer->GetGolferIndex() : 0;
    // Keeps the index inside the four-entry flag arrays. A missing golfer uses slot 0, and an
    // index above 3 shares slot 3.
    return index < 0 ? 0 : index > 3 ? 3 : index;
}

// The card's strokes (the stroke under way not yet counted) and the hole's par.
void HUDMessagesHoleScore(const tTWGolferEntity* golfer, int32_t* strokes, int32_t* par)
{
    const tTWGolferCardComponent* card = golfer ? golfer->GetCardComponent() : nullptr;
    *strokes = card ? card->GetHoleStrokes() : 0;
    *par = card ? card->GetCurrentHolePar() : tTWGolferCardComponent::kDefaultPar;
}

bool HUDMessagesPlainChallenge(const tTWGameSettings& settings)
{
    // Challenge kind 3 is left out, so it gets the same score captions as ordinary play.
    return settings.m_gameMode == tTWGameSettings::kModeChallenge && settings.m_challengeKind != 3;
}

// "<n> <unit>" put into the message's text as its one "%s".
void HUDMessagesShowDistance(int32_t id, float cm)
{
    const char* unit = nullptr;
    // The converter returns the number and hands back a unit key, which still has to go through
    // the text lookup.
    const int32_t number = SH_DistanceToUnits(cm, &unit);
    char distance[64];
    std::snprintf(distance, sizeof distance, "%d %s", number, TWText_Lookup(unit ? unit : ""));
    char text[64];
    // If the message's text can't take the distance, the distance is shown on its own.
    if (!TWText_FormatString(text, sizeof text, TWHUDMessages_GetText(id), distance))
        TWText_CopyField(text, sizeof text, distance);
    TWHUDMessages_Show(id, text);
}

bool HUDMessagesInGreenArea(const pvector& ball)
{
    const tSHCourseEntity* course = tSHCourseEntity::Find();
    tTWGameEntity* game = tTWGameEntity::Get();
    tTWRoundComponent* round = game ? game->GetRound() : nullptr;
    if (!course || !round)
        return false;
    const tSHHoleData::tHole* hole = course->GetHoleData().GetHole(round->GetCurrentHole());
    if (!hole)
        return false;
    // Tests the ball's x and y against the hole's green outlines, so height plays no part and the
    // surface recorded as the ball's lie isn't consulted.
    for (const tSHSpline* area : hole->splines)
        if (area && area->kind != 0 && Surface_HasFlags(area->surface, kSurfaceGreen) && area->Contains(ball.x, ball.y))
            return true;
    return false;
}

}  // namespace

const char* TWHUDMessages_GetKey(int32_t id)
{
    return id >= 0 && id < twhud_msg::kCount ? kHUDMessageKeys[id] : nullptr;
}

const char* TWHUDMessages_GetText(int32_t id)
{
    // An id outside the table gives a null key, and a failed lookup may give a null text; both end
    // as "NOT FOUND", so callers always get a string.
    const char* key = TWHUDMessages_GetKey(id);
    const char* text = key ? TWText_Lookup(key) : nullptr;
    return text ? text : "NOT FOUND";
}

const char* TWHUDMessages_GetCue(int32_t id)
{
    for (const tHUDMessageCue& c : kHUDMessageCues)
        if (c.id == id)
            return c.cue;
    return nullptr;
}

int32_t TWHUDMessages_HoleResult(int32_t strokes, int32_t toPar)
{
    // The strokes leave out the one just played, so 0 means the first shot went in. This is tested
    // before the score and holds whatever the par.
    if (strokes == 0)
        return twhud_msg::kHoleInOne;
    // On a par 4 with 2 strokes on the card, toPar is 2 - 4 + 1 = -1, which reads entry 2 and
    // gives 9, the birdie caption. Three over par or worse gives no message.
    const int32_t id = toPar >= -3 && toPar <= 3 ? kHUDHoleResult[toPar + 3] : twhud_msg::kNullCategory;
    return id == twhud_msg::kNullCategory ? twhud_msg::kNone : id;
}

int32_t TWHUDMessages_PuttChance(int32_t toPar)
{
    // The same range test guards the table, and the null category is turned into kNone so callers
    // can test for a negative id.
    const int32_t id = toPar >= -3 && toPar <= 3 ? kHUDPuttChance[toPar + 3] : twhud_msg::kNullCategory;
    return id == twhud_msg::kNullCategory ? twhud_msg::kNone : id;
}

void TWHUDMessages_CreateFonts()
{
    // The first slot stands for all three, since they are filled and cleared together with the
    // same font.
    if (g_hudMessages.fonts[0])
        return;
    tPXFont* font = MLStyle_GetFont(2, 1);
    for (tPXFont*& f : g_hudMessages.fonts)
        f = font;
}

void TWHUDMessages_DestroyFonts()
{
    // The fonts belong to the menus' font table; the messages only let go.
    for (tPXFont*& f : g_hudMessages.fonts)
        f = nullptr;
}

void TWHUDMessages_Show(int32_t id, const char* text)
{
    tHUDMessageState& s = g_hudMessages;
    // A text that doesn't fit the 64-byte field is cut. The copy also lets ShowShotIntro and
    // HUDMessagesShowDistance pass local buffers.
    TWText_CopyField(s.text, sizeof s.text, text ? text : "NOT FOUND");
    s.current = id;
    // Showing the same id again therefore plays its cue again. The new message replaces a running
    // one at once, without waiting for its hide stage.
    s.cuePlayed = false;
    HUDMessagesStartLayers(kHUDShowKeys);
    // One second, counted down by Update only after the show layers have finished.
    s.hold = 1.0f;
}

void TWHUDMessages_ShowById(int32_t id)
{
    TWHUDMessages_Show(id, TWHUDMessages_GetText(id));
}

void TWHUDMessages_ClearCurrent()
{
    // Only the id and the cue flag are reset. The text stays in its buffer, so GetCurrentText can
    // still return the last caption after the message has gone.
    g_hudMessages.current = -1;
    g_hudMessages.cuePlayed = false;
}

void TWHUDMessages_ResetOnceFlags()
{
    // Meant to be called between shots: until then ShowShotIntro and OnBallAtRest return at once.
    g_hudMessages.shotCaptionShown = false;
    g_hudMessages.restChosen = false;
}

void TWHUDMessages_ResetForHole()
{
    // Covers all four golfer slots, so each golfer can get the putt and green captions again on
    // the next hole.
    for (int i = 0; i < 4; ++i) {
        g_hudMessages.puttChanceShown[i] = false;
        g_hudMessages.girShown[i] = false;
    }
    TWHUDMessages_ResetOnceFlags();
}

void TWHUDMessages_ShowShotIntro()
{
    tHUDMessageState& s = g_hudMessages;
    if (s.shotCaptionShown)
        return;
    // Set before the checks below, so a shot that starts off the green uses up its turn too and
    // later calls don't look again.
    s.shotCaptionShown = true;
    tTWGolferEntity* golfer = HUDMessagesGolfer();
    tTWBallEntity* ball = golfer ? golfer->GetBallEntity() : nullptr;
    if (!golfer || !ball || !Surface_HasFlags(ball->GetBall().GetLie(), kSurfaceGreen))
        return;
    const tTWGameSettings& settings = tTWSettingsEntity::GetGameSettings();
    const int32_t slot = HUDMessagesSlot(golfer);
    int32_t id = twhud_msg::kNone;
    if (!HUDMessagesPlainChallenge(settings) && settings.m_gameMode != tTWGameSettings::kModePractice &&
        !s.puttChanceShown[slot]) {
        int32_t strokes = 0, par = 0;
        HUDMessagesHoleScore(golfer, &strokes, &par);
        // The added 1 is the putt about to be played. With 3 strokes on a par 4 the result is 0,
        // which picks the par putt caption.
        id = TWHUDMessages_PuttChance(strokes - par + 1);
    }
    // Marked even when no caption was found, so only a golfer's first shot from the green on a
    // hole can bring one up.
    s.puttChanceShown[slot] = true;
    if (id < 0)
        return;
    char name[64] = {};
    // In other modes and session kinds the name stays empty, and the caption starts with a blank
    // line.
    if (settings.m_gameMode == tTWGameSettings::kModeChallenge || settings.m_sessionKind == 1 ||
        settings.m_sessionKind == 2)
        PXString_ToUpper(name, golfer->GetDisplayName(), int32_t(sizeof name));
    char caption[64];
    std::snprintf(caption, sizeof caption, "%s\n", name);
    // The name and line break come first and the message goes into the space left. A long name is
    // cut to 63 characters, so at least one byte remains for the terminator.
    const size_t used = std::strlen(caption);
    TWText_CopyField(caption + used, sizeof caption - used, TWHUDMessages_GetText(id));
    TWHUDMessages_Show(id, caption);
}

int32_t TWHUDMessages_ChooseRestMessage(const tTWHUDRestFacts& f, bool* girShown)
{
    // The order sets the priority: water hides a penalty, and either one hides where the ball
    // ended up.
    if (f.water)
        return twhud_msg::kWaterHazard;
    if (f.penalty)
        return twhud_msg::kOutOfBounds;
    // The card doesn't count the stroke just played yet, so it is added here.
    const int32_t toPar = f.strokes - f.par + 1;
    if (f.plainChallenge) {
        // Of the plain challenges only kind 0 names the score; the others just report the ball as
        // holed.
        if (f.inCup)
            return f.challenge == 0 ? TWHUDMessages_HoleResult(f.strokes, toPar) : twhud_msg::kHoledOut;
        return f.challenge == 1 || f.challenge == 2 ? twhud_msg::kPinDistance : twhud_msg::kDriveDistance;
    }
    if (f.inCup)
        return f.gameMode == tTWGameSettings::kModeTraining ? twhud_msg::kTutorialHoledOut
                                                            : TWHUDMessages_HoleResult(f.strokes, toPar);
    if (f.onGreen) {
        // Needs at least two strokes left for par. On a par 4, reaching the green with the second
        // shot gives 1 - 4 + 1 = -2 and passes, while the third gives -1 and shows the pin
        // distance instead. The flag goes back through girShown, because this function doesn't
        // touch the shared state.
        if (f.gameMode != tTWGameSettings::kModeTraining && toPar < -1 && !f.girShown) {
            *girShown = true;
            return twhud_msg::kGreenInRegulation;
        }
        return twhud_msg::kPinDistance;
    }
    // Off the green, club type 9 reports the drive distance and other clubs show nothing.
    return f.clubType == 9 ? twhud_msg::kDriveDistance : twhud_msg::kNone;
}

void TWHUDMessages_OnBallAtRest()
{
    tHUDMessageState& s = g_hudMessages;
    if (s.restChosen)
        return;
    // Set before the checks, so the choice is made once however often the resting ball is
    // reported.
    s.restChosen = true;
    tTWGolferEntity* golfer = HUDMessagesGolfer();
    tTWBallEntity* ball = golfer ? golfer->GetBallEntity() : nullptr;
    if (!golfer || !ball || !golfer->GetShotComponent())
        return;
    const tTWShotInstance shot = golfer->GetShotComponent()->GetShotInstance();
    const tTWGameSettings& settings = tTWSettingsEntity::GetGameSettings();
    const pvector position = ball->GetPosition();
    const int32_t slot = HUDMessagesSlot(golfer);
    tTWHUDRestFacts f;
    f.gameMode = settings.m_gameMode;
    f.plainChallenge = HUDMessagesPlainChallenge(settings);
    f.challenge = settings.m_challengeKind;
    f.water = shot.HasFlag(tTWShotInstance::kFlagWater);
    f.penalty = shot.HasPenalty();
    f.inCup = Surface_IsCup(ball->GetBall().GetLie());
    // A holed ball also lies within the green's outline, so the cup is ruled out first to keep the
    // two facts apart.
    f.onGreen = !f.inCup && HUDMessagesInGreenArea(position);
    HUDMessagesHoleScore(golfer, &f.strokes, &f.par);
    f.girShown = s.girShown[slot];
    const tTWGolfBagComponent* bag = golfer->GetGolfBagComponent();
    const tClub* club = bag ? bag->GetCurrentClub() : nullptr;
    // Without a bag or club the type is -1, which doesn't match the drive test.
    f.clubType = club ? club->GetType() : -1;
    bool gir = false;
    const int32_t id = TWHUDMessages_ChooseRestMessage(f, &gir);
    // Stored per golfer, so one player's green in regulation doesn't use up another's.
    if (gir)
        s.girShown[slot] = true;
    // The drive is measured over the ground from the shot's start, without height, and the pin
    // distance comes from the golfer. kNone is negative and leaves any earlier message as it was.
    if (id == twhud_msg::kDriveDistance)
        HUDMessagesShowDistance(id, shot.m_start.DistanceXY(position));
    else if (id == twhud_msg::kPinDistance)
        HUDMessagesShowDistance(id, golfer->GetDistanceToPin());
    else if (id >= 0)
        TWHUDMessages_ShowById(id);
}

void TWHUDMessages_Update()
{
    tHUDMessageState& s = g_hudMessages;
    const float rate = PXScreen_GetRefreshRate();
    // A refresh rate of 0.2 or less counts as unknown and falls back to 60 frames a second, which
    // also avoids dividing by zero.
    const float step = rate > 0.2f ? 1.0f / rate : 1.0f / 60.0f;
    // While the world fades no time passes, so the message waits and then goes on from the same
    // point.
    if (s.current < 0 || TWWorldEntity_IsFading())
        return;
    bool anyActive = false;
    for (tHUDLayer& layer : s.layers) {
        if (!layer.active)
            continue;
        // Tested before the step is added, so a layer is switched off on the call after it runs
        // out.
        if (layer.Finished()) {
            layer.active = false;
            continue;
        }
        layer.elapsed += step;
        anyActive = true;
    }
    if (anyActive) {
        // In the show stage layer 0 ends at 0.5 seconds, so the cue comes once 0.25 seconds have
        // passed. The hide stage passes here too, but the cue is already marked as played.
        if (s.layers[0].Progress() > 0.5f)
            HUDMessagesPlayCueOnce();
        return;
    }
    // A backstop for a cue not yet played when the layers are done; otherwise it does nothing.
    HUDMessagesPlayCueOnce();
    if (s.hold > 0.001f) {
        // The hold ends at (about) nothing left: a hold that lands on 0
        // exactly, as whole refresh periods of a second do, fades out too.
        s.hold -= step;
        if (s.hold <= 0.001f) {
            s.hold = 0.0f;
            // The same three layers now time the hide stage. Once they finish, hold is 0 and the
            // branch below clears the message, a little over 0.5 + 1 + 0.7 seconds after it was
            // shown.
            HUDMessagesStartLayers(kHUDHideKeys);
        }
    } else {
        TWHUDMessages_ClearCurrent();
    }
}

int32_t TWHUDMessages_GetFontSize(int32_t size)
{
    return TWHUDMessages_FontSizeFor(size, PXScreen_GetHeight());
}

int32_t TWHUDMessages_FontSizeFor(int32_t size, int32_t height)
{
    // From 1080 lines up the size is returned untouched, even if it is 0; the lower limit of 1
    // applies to the reduced sizes.
    if (height >= 1080)
        return size;
    int32_t s = size * 2 / 3;
    if (s < 1)
        s = 1;
    if (height >= 720)
        return s;
    // The second reduction works on the already rounded value. A size of 17 gives 34 / 3 = 11 at
    // 720 lines, and 22 / 3 = 7 below that.
    s = s * 2 / 3;
    return s < 1 ? 1 : s;
}

void TWHUDMessages_Draw()
{
    tHUDMessageState& s = g_hudMessages;
    // Opening the pause menu drops the message for good; it doesn't return when the menu closes.
    if (TWHUD_IsPauseMenuOpen())
        TWHUDMessages_ClearCurrent();
    if (s.current < 0 || !s.fonts[0] || !s.fonts[1] || !s.fonts[2])
        return;
    float originX = 0.0f, originY = 0.0f;
    // Read here and put back after the text is drawn, so that later 2D drawing starts from the
    // same origin. An exit added between the two has to restore it as well.
    PX2D_GetOrigin(&originX, &originY);
    float shift = 0.0f;
    // Relies on the putt captions having consecutive ids, from kForBirdie to kParPutt.
    if (s.current >= twhud_msg::kForBirdie && s.current <= twhud_msg::kParPutt) {
        pvector pin;
        float x = 0.0f, y = 0.0f;
        tTWGolferEntity* golfer = HUDMessagesGolfer();
        if (golfer && golfer->GetPinPosition(&pin)) {
            SH_WorldToScreen(pin, &x, &y, nullptr);
            // Moves the caption away from the pin, by an amount scaled to the screen: at 720 lines
            // the factor is 1.5, so the shift is -75 when the pin's y is over 240 and 75
            // otherwise. If there is no pin position, the shift stays 0.
            shift = float(PXScreen_GetHeight()) / 480.0f * (y > 240.0f ? -50.0f : 50.0f);
        }
    }
    s.lastShift = shift;
    tPXTextStyle style;
    style.font = s.fonts[0];
    style.colour = 0x7FFFFFFFu;
    style.backgroundColour = 0x7F000000u;
    style.shadowColour = 0xFFFFFFFFu;
    style.flags = 0x42;
    // A size is half the line's height in virtual units.
    const float lineHeight = PXFont_GetLineHeight(&style, false);
    // At size 17 a line height of 34 gives a scale of 1. The value 14 stands in for a height of
    // zero or less and keeps the division valid.
    const float scale = 2.0f * float(TWHUDMessages_GetFontSize(17)) / (lineHeight > 0.0f ? lineHeight : 14.0f);
    style.scaleX = scale;
    style.scaleY = scale;
    style.advanceFactor = 1.0f;
    style.heightFactor = 1.0f;
    PXFont_RenderText(&style, 640.0f * 7.0f / 8.0f, 320.0f, 140.0f + shift, s.text, true, nullptr, 0);
    PX2D_SetOrigin(originX, originY);
}

int32_t TWHUDMessages_GetCurrent()
{
    return g_hudMessages.current;
}

const char* TWHUDMessages_GetCurrentText()
{
    return g_hudMessages.text;
}

uint32_t TWHUDMessages_GetCuePlays()
{
    return g_hudMessages.cuePlays;
}

const char* TWHUDMessages_GetLastCue()
{
    return g_hudMessages.lastCue;
}

float TWHUDMessages_GetLastShift()
{
    // Holds the value from the last caption drawn, since Draw returns before updating it when
    // there is no message.
    return g_hudMessages.lastShift;
}
