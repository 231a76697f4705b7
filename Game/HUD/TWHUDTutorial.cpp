// Training's lessons: the list, the lesson movie with its subtitles, and the
// points of each attempt.

#include "Game/HUD/TWHUD.h"
#include "Game/HUD/TWHUDPanels.h"

#include "Game/DB/TWDBText.h"
#include "Game/Flow/TWGameFlow.h"
#include "Game/Flow/TWGameStates.h"
#include "Game/FrontEnd/TWFrontEnd.h"
#include "Game/Golfer/TWBallEntity.h"
#include "Game/Golfer/TWGolfer.h"
#include "Game/Golfer/TWGolferCourse.h"
#include "Game/Golfer/TWShotTarget.h"
#include "Game/settings/TWGameSettings.h"
#include "Game/Entities/TWSettingsEntity.h"

#include "MenuLib/MLControl.h"
#include "MenuLib/MLMenu.h"
#include "MenuLib/MLScreen.h"
#include "PCBitmap.h"
#include "PXDebug.h"
#include "PXFMV.h"
#include "PXFile.h"
#include "PXLib/Include/Shared/PXRandom.h"

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

namespace {

// Carries a training lesson from menu to practice. Choosing a row stores the lesson in g_tutorial
// and moves the game to its movie state; TWHUDTutorial_UpdateVideo then opens the stream, copies
// its frames to a bitmap and advances the subtitles until it returns false.
// TWHUDTutorial_SetUpPractice places ball and target at named course points, stepping through
// numbered positions from one attempt to the next. Menu values travel through one data source,
// which TWHUDTutorial_CreateDataSource must make first: until then the setters do nothing and no
// subtitle is produced.
constexpr const char* kTutorialScreen = "//menulib/Main/hud_tutorial";
constexpr const char* kTutorialPauseScreen = "//menulib/Main/hud_pause";

// One instance serves the whole HUD, so the movie, its subtitles and the practice attempts all
// follow the same current lesson.
struct tTutorialState {
    tTWHUDTutorialComponent::tSeriesSelect* ds = nullptr;
    // Zero-based lesson number; -1 means none is chosen.
    int32_t current = -1;
    // The lesson's subtitles: the file, a cursor into it and the movie's time.
    std::vector<char> subtitles;  // the file and four zero bytes
    // Byte offset into subtitles. It only moves forward during a movie, so it has to return to 0
    // whenever the text or the time starts over.
    size_t cursor = 0;
    int32_t elapsedMs = 0;
    // Owned here: released when the movie ends or fails, or by TWHUDTutorial_StopVideo. Null means
    // no movie is open.
    tPCFMVStream* stream = nullptr;
    // Start attempts since the last reset, counted even when no stream could be made.
    // TWHUDTutorial_UpdateVideo uses it to tell a movie that has just ended from a fresh entry.
    int32_t plays = 0;
    // Number of the current practice position. 0 means before the first attempt, since
    // TWHUDTutorial_SetUpPractice adds one before using it.
    int32_t sequence = 0;
    bool trainingShot = false;
};
tTutorialState g_tutorial;

void TutorialSetInt(uint32_t id, int32_t value)
{
    if (g_tutorial.ds)
        g_tutorial.ds->Vars().SetInt(id, value);
}

void TutorialSetString(uint32_t id, const char* text)
{
    if (g_tutorial.ds)
        g_tutorial.ds->Vars().SetString(id, text);
}

bool TutorialScreenOpen(const char* path)
{
    tMLScreen* screen = MenuLib_FindScreen(path);
    return screen && ScreenController_IsScreenOpen(screen);
}

void TutorialRefresh(uint32_t flags)
{
    if (tMLScreen* screen = MenuLib_FindScreen(kTutorialScreen))
        screen->AddRefreshFlags(flags);
}

// Turns eleven characters, two digits each for hours, minutes, seconds and hundredths with any
// separator between, into milliseconds: "00:01:02:50" gives 60000 + 2000 + 500 = 62500. Digits are
// not checked here, so TutorialTimeDigits has to pass first.
int32_t TutorialTime(const char* t)
{
    const auto d = [t](int i) { return int32_t(t[i] - '0'); };
    return d(0) * 36000000 + d(1) * 3600000 + d(3) * 600000 + d(4) * 60000 + d(6) * 10000 + d(7) * 1000 +
           d(9) * 100 + d(10) * 10;
}

// Tests the eight digit positions only; the separators at 2, 5 and 8 may be any character. The
// caller must guarantee eleven readable characters.
bool TutorialTimeDigits(const char* t)
{
    for (int i : {0, 1, 3, 4, 6, 7, 9, 10})
        if (t[i] < '0' || t[i] > '9')
            return false;
    return true;
}

// Clearing alone would keep the vector's capacity, hence the shrink request. The cursor goes back
// with the text because it would otherwise point into bytes that are gone.
void TutorialFreeSubtitles()
{
    g_tutorial.subtitles.clear();
    g_tutorial.subtitles.shrink_to_fit();
    g_tutorial.cursor = 0;
}

// Copies the text, so the caller may free its buffer straight afterwards. The four zero bytes
// added here are subtracted again in TWHUDTutorial_AdvanceSubtitles; change both together.
void TutorialTakeSubtitles(const char* text, size_t size)
{
    g_tutorial.subtitles.assign(text, text + size);
    g_tutorial.subtitles.resize(size + 4, 0);
    g_tutorial.cursor = 0;
}

// The lesson's subtitle file, read whole; none when it cannot be read.
void TutorialReloadSubtitles()
{
    g_tutorial.elapsedMs = 0;
    TutorialFreeSubtitles();
    // An index outside the lessons yields an empty name, which leaves the lesson without
    // subtitles.
    const char* name = tTWHUDTutorialComponent::GetLessonName(g_tutorial.current);
    if (!name[0])
        return;
    char path[128];
    // Lesson 0 gives "Subtitles/engb/tuta/tuta.txt": the name serves as both folder and file. The
    // folder index is fixed at 0 here.
    std::snprintf(path, sizeof path, "%s/%s/%s.txt", tTWHUDTutorialComponent::GetSubtitleFolder(0), name, name);
    void* buffer = nullptr;
    const uint64_t size = PXFile_Load(path, 1, &buffer, 4);
    if (size > 0 && buffer)
        TutorialTakeSubtitles(static_cast<const char*>(buffer), size_t(size));
    if (buffer)
        PXFile_Free(buffer);
}

// The lesson point of the kind ('S' start, 'F' target) for the sequence
// number: one of hole 1's points named "T<lesson><kind>0<n>", followed by
// nothing or "_", at random. False when there is none.
bool TutorialPickPoint(int32_t lesson, char kind, int32_t sequence, pvector* out)
{
    if (lesson < 0 || lesson >= tTWHUDTutorialComponent::kLessons)
        return false;
    char prefix[32];
    // Lesson 0, kind 'S' and sequence 2 give "TAS02". The match below compares five characters,
    // which is the whole prefix for a one-digit sequence.
    std::snprintf(prefix, sizeof prefix, "T%c%c0%d", 'A' + lesson, kind, int(sequence));
    constexpr int32_t kMax = 64;
    const char* names[kMax];
    pvector points[kMax];
    const int32_t count = TWGolferCourse_GetNamedPositions(1, names, points, kMax);
    // Holds indices of the matches, so one can be drawn evenly. "TAS02" and "TAS02_b" both count
    // for the same position, while "TAS02b" does not because its sixth character is neither the
    // end nor "_".
    int32_t matching[kMax];
    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i)
        if (names[i] && strncasecmp(names[i], prefix, 5) == 0 && (names[i][5] == 0 || names[i][5] == '_'))
            matching[n++] = i;
    if (n == 0)
        return false;
    *out = points[matching[PXRandom_Int(uint32_t(n))]];
    return true;
}

constexpr const char* kVideoTexture = "//Orvane/TutorialVideo";
constexpr const char* kBlackTexture = "//Orvane/TutorialVideoBlack";

// The lesson's picture and the black shown before its first frame: made once
// at the first movie's size and kept. They are looked up by name each time,
// so an asset pool emptied in between only means they are made again.
tPXBitmap* TutorialVideoTexture(const tPCFMVStream* stream)
{
    static uint8_t black[16 * 16 * 4] = {};
    if (!tPXBitmap::Find(kBlackTexture))
        MSBitmap_Create(kBlackTexture, 16, 16, PXBITMAP_MOVIE, 2, black, 0, 0);
    if (tPXBitmap* video = tPXBitmap::Find(kVideoTexture))
        return video;
    if (!stream || stream->GetWidth() <= 0 || stream->GetHeight() <= 0)
        return nullptr;
    return MSBitmap_Create(kVideoTexture, stream->GetWidth(), stream->GetHeight(), PXBITMAP_MOVIE, 2, nullptr, 0, 0);
}

// The lesson's movie, once per entry into the movie state.
bool TutorialStartMovie()
{
    // A second call after the movie has ended stops here, and that false is what tells the caller
    // of TWHUDTutorial_UpdateVideo that the movie is over.
    if (g_tutorial.plays > 0)
        return false;
    char name[64];
    std::snprintf(name, sizeof name, "Tutorial/%s", tTWHUDTutorialComponent::GetLessonName(g_tutorial.current));
    g_tutorial.stream = PXFMV_CreateStream(name, tPCFMVStream::kPlayOnce, 1, 0);
    // Made before the first frame arrives, so that the black bitmap already exists when
    // TWHUDTutorial_UpdateVideo shows it. If the stream has no size yet, the picture is left for a
    // later call.
    if (g_tutorial.stream)
        TutorialVideoTexture(g_tutorial.stream);
    ++g_tutorial.plays;
    return g_tutorial.stream != nullptr;
}

// The row index is the lesson number; without a control, lesson 0 is taken. Only kind 0 acts.
void TutorialSelectAction(tMLBaseControl* control, tMLBaseControl*, int32_t kind, int32_t, void*)
{
    if (kind != 0)
        return;
    TWHUDTutorial_Select(control ? control->GetRowIndex() : 0);
}

// Changes the game state only; the stream is left for TWHUDTutorial_StopVideo or the next video
// update to release.
void TutorialSkipAction(tMLBaseControl*, tMLBaseControl*, int32_t kind, int32_t, void*)
{
    if (kind != 0)
        return;
    if (tTWGameEntity* game = tTWGameEntity::Get())
        game->TransitionTo(tTWGameEntityState_Train::GetInstance());
}

// Forgetting the lesson means the next TWHUDTutorial_Select sends no reset message, as that is
// sent only when a lesson was already chosen.
void TutorialBackAction(tMLBaseControl*, tMLBaseControl*, int32_t kind, int32_t, void*)
{
    if (kind != 0)
        return;
    if (tTWGameEntity* game = tTWGameEntity::Get())
        game->TransitionTo(tTWGameEntityState_StartTraning::GetInstance());
    g_tutorial.current = -1;
    TutorialSetInt(tTWHUDTutorialComponent::kContinueVis, 0);
}

void* TutorialNothingEvent(tMLScreen*, int32_t, void*, void*, void*)
{
    return nullptr;
}

// The bind call hands back a reference that nothing here keeps, so it is dropped at once. A path
// that yields no function is passed over.
void TutorialBind(const char* path, tMLActionFunc::tUserFn fn)
{
    if (tMLActionFunc* f = MenuLib_BindAction(path, fn))
        f->DropRef();
}

}  // namespace

// ---- The panel and its list ----

tTWHUDTutorialComponent::~tTWHUDTutorialComponent()
{
    g_tutorial.current = -1;
    TutorialFreeSubtitles();
}

int32_t tTWHUDTutorialComponent::tSeriesSelect::GetRowCount(int32_t)
{
    return kLessons;
}

// The rows share one set of variables, overwritten on each call, so the values hold only for the
// row filled last. The limit of 6 matches the titles and descriptions loaded by
// TWHUDTutorial_CreateDataSource.
void tTWHUDTutorialComponent::tSeriesSelect::FillRow(int32_t row, tMLBaseControl*)
{
    if (row < 0 || row >= 6)
        return;
    Vars().SetString(kName, titles[row]);
    Vars().SetString(kDescription, descriptions[row]);
    Vars().SetInt(kCurrent, row == g_tutorial.current);
    Vars().SetInt(kLineIndex, row);
}

const char* tTWHUDTutorialComponent::GetLessonName(int32_t index)
{
    static const char* const kNames[kLessons] = {"tuta", "tutb", "tutc", "tutd"};
    return index >= 0 && index < kLessons ? kNames[index] : "";
}

// An unknown language falls back to the first folder, so a usable path part always comes back.
const char* tTWHUDTutorialComponent::GetSubtitleFolder(int32_t language)
{
    static const char* const kFolders[] = {"Subtitles/engb", "Subtitles/de", "Subtitles/fre", "Subtitles/spa",
                                           "Subtitles/ita"};
    return language >= 0 && language < 5 ? kFolders[language] : kFolders[0];
}

// Reads one line: start time, one separator, end time, one separator, then text from offset 24.
// "00:00:01:00 00:00:02:50 Hello" gives 1000, 2500 and "Hello". On false the outputs are
// untouched; on true, next points at the line's end, and the following call skips the line break.
bool tTWHUDTutorialComponent::ParseSubtitleLine(const char* at, const char* end, int32_t* startMs, int32_t* endMs,
                                                const char** text, size_t* textLength, const char** next)
{
    while (at < end && (*at == '\n' || *at == '\r'))
        ++at;
    // Checked before any digit is read, since the two times and their separators take 24
    // characters. The 25th may be a line break, which makes an empty subtitle.
    if (at >= end || *at == 0 || end - at < 25)
        return false;
    if (!TutorialTimeDigits(at) || !TutorialTimeDigits(at + 12))
        return false;
    const char* t = at + 24;
    const char* e = t;
    while (e < end && *e && *e != '\n' && *e != '\r')
        ++e;
    // A text of 255 characters or more is refused like a malformed line, so reading stops there
    // and the cursor stays.
    if (e - t >= 255)
        return false;
    *startMs = TutorialTime(at);
    *endMs = TutorialTime(at + 12);
    *text = t;
    *textLength = size_t(e - t);
    *next = e;
    return true;
}

// ---- Start-up ----

void TWHUDTutorial_CreateDataSource()
{
    // The source and its variables are made once, but the texts and starting values below are set
    // on every call, so calling again looks the texts up afresh.
    if (!g_tutorial.ds) {
        static const tPXVars::tDesc kVars[] = {
            {tPXVars::kStringRef, "TutorialName", tTWHUDTutorialComponent::kName, 1, 0},
            {tPXVars::kStringRef, "TutorialDescription", tTWHUDTutorialComponent::kDescription, 1, 0},
            {tPXVars::kStringRef, "TutorialVideoBitmap", tTWHUDTutorialComponent::kVideoBitmap, 1, 0},
            {tPXVars::kInt, "TutorialVideoVis", tTWHUDTutorialComponent::kVideoVis, 1, 0},
            {tPXVars::kStringRef, "TutorialVideoSubtitles", tTWHUDTutorialComponent::kSubtitles, 1, 0},
            {tPXVars::kInt, "TutorialVideoSubtitlesVis", tTWHUDTutorialComponent::kSubtitlesVis, 1, 0},
            {tPXVars::kInt, "TutorialListVis", tTWHUDTutorialComponent::kListVis, 1, 0},
            {tPXVars::kInt, "TutorialContinueVis", tTWHUDTutorialComponent::kContinueVis, 1, 0},
            {tPXVars::kInt, "TutorialCurrent", tTWHUDTutorialComponent::kCurrent, 1, 0},
            {tPXVars::kInt, "TutorialLineIndex", tTWHUDTutorialComponent::kLineIndex, 1, 0},
            {0, nullptr, 0, 0, 0},
        };
        g_tutorial.ds = new tTWHUDTutorialComponent::tSeriesSelect("//MenuLib/Main/hud_tutorial/Datastores", true);
        g_tutorial.ds->Vars().InitFromTableEx(kVars);
    }
    // Keys count from 1 and the arrays from 0: titles[0] comes from "tutorial1_title".
    for (int i = 0; i < 6; ++i) {
        char key[32];
        std::snprintf(key, sizeof key, "tutorial%d_title", i + 1);
        TWText_CopyField(g_tutorial.ds->titles[i], sizeof g_tutorial.ds->titles[i], TWText_Lookup(key));
        std::snprintf(key, sizeof key, "tutorial%d_desc", i + 1);
        TWText_CopyField(g_tutorial.ds->descriptions[i], sizeof g_tutorial.ds->descriptions[i], TWText_Lookup(key));
    }
    TutorialSetString(tTWHUDTutorialComponent::kVideoBitmap, "");
    TutorialSetString(tTWHUDTutorialComponent::kSubtitles, "");
    TutorialSetInt(tTWHUDTutorialComponent::kVideoVis, 0);
    TutorialSetInt(tTWHUDTutorialComponent::kListVis, 0);
    TutorialSetInt(tTWHUDTutorialComponent::kContinueVis, 1);
    TutorialSetInt(tTWHUDTutorialComponent::kSubtitlesVis, 1);
}

void TWHUDTutorial_BindFunctions()
{
    if (tMLScreen* screen = MenuLib_FindScreen(kTutorialScreen)) {
        screen->SetEventHandler(kMLEventOpenScreen, &TutorialNothingEvent);
        screen->SetEventHandler(kMLEventCloseScreen, &TutorialNothingEvent);
    }
    TutorialBind("//menulib/main/tutorial/SelectTutorial", &TutorialSelectAction);
    TutorialBind("//menulib/main/tutorial/SkipVideo", &TutorialSkipAction);
    TutorialBind("//menulib/main/tutorial/BackToPauseMenu", &TutorialBackAction);
}

tMLDS* TWHUDTutorial_GetDataSource()
{
    return g_tutorial.ds;
}

// ---- The lesson ----

int32_t TWHUDTutorial_GetCurrent()
{
    return g_tutorial.current;
}

// Works for a first choice and for a change of lesson alike. A number outside the lessons is
// stored as -1, yet the screens and the game state still change.
void TWHUDTutorial_Select(int32_t lesson)
{
    g_tutorial.trainingShot = false;
    tTWGameEntity* game = tTWGameEntity::Get();
    // Sent before current is overwritten, and only when a lesson was already chosen, so a first
    // selection resets nothing.
    if (g_tutorial.current != -1 && game)
        game->SendEvent(tCGHash("MSG_RESET_TRANING"), nullptr);
    g_tutorial.current = lesson >= 0 && lesson < tTWHUDTutorialComponent::kLessons ? lesson : -1;
    // When the choice came from the pause menu, that screen is left before the tutorial screen is
    // queued.
    if (TutorialScreenOpen(kTutorialPauseScreen)) {
        MLHistory_Back(false, 1, false);
        FrontEnd_LeaveMenuMode();
    }
    if (tMLScreen* screen = MenuLib_FindScreen(kTutorialScreen); screen && !ScreenController_IsScreenOpen(screen))
        MenuLib_QueueGoTo(screen, 0, 1);
    if (game)
        tTWGameEntity::SetState(game, tTWGameEntityState_WhachMovie::GetInstance());
}

// Call once per frame while the movie state lasts, and stop at the first false. With no stream
// open, a call resets plays and starts the movie; when the stream ends, plays is still 1, so the
// restart is refused and false comes back. One more call after that would play the lesson again.
bool TWHUDTutorial_UpdateVideo(float frameMs)
{
    tPCFMVStream* stream = g_tutorial.stream;
    if (stream && !stream->IsFinished() && stream->GetState() != tPCFMVStream::kStateFailed) {
        // Still opening counts as running, but subtitle time stands still, so the subtitles do not
        // get ahead of the picture.
        if (stream->GetState() != tPCFMVStream::kStateOpen)
            return true;
        // The frame goes into the lesson's picture; none decoded yet shows
        // black.
        const void* frame = stream->GetFrame();
        tPXBitmap* video = frame ? TutorialVideoTexture(stream) : nullptr;
        if (video)
            stream->CopyFrame(frame, video);
        TutorialSetString(tTWHUDTutorialComponent::kVideoBitmap, video ? kVideoTexture : kBlackTexture);
        TutorialRefresh(5);
        TWHUDTutorial_AdvanceSubtitles(frameMs);
        TutorialRefresh(10);
        return true;
    }
    if (stream) {
        PXFMV_ReleaseStream(stream);
        g_tutorial.stream = nullptr;
    } else {
        g_tutorial.plays = 0;
    }
    // Runs at the end of a movie as well as before a start, so time and cursor are at zero
    // whichever way this point is reached.
    TutorialReloadSubtitles();
    return TutorialStartMovie();
}

// Can be called with no movie open. The plays count is left alone: the next
// TWHUDTutorial_UpdateVideo finds no stream and clears it, so the lesson can start again.
void TWHUDTutorial_StopVideo()
{
    if (g_tutorial.stream) {
        PXFMV_ReleaseStream(g_tutorial.stream);
        g_tutorial.stream = nullptr;
    }
    TutorialSetString(tTWHUDTutorialComponent::kVideoBitmap, "");
    TutorialSetString(tTWHUDTutorialComponent::kSubtitles, "");
}

// Takes subtitles from memory instead of the lesson's file. Null or empty text leaves none, and
// TWHUDTutorial_AdvanceSubtitles then returns an empty string.
void TWHUDTutorial_LoadSubtitles(const char* text, size_t size)
{
    TutorialFreeSubtitles();
    g_tutorial.elapsedMs = 0;
    if (text && size > 0)
        TutorialTakeSubtitles(text, size);
}

// Adds the frame's time and returns the text due now, empty between two lines. The result lies in
// the data source's own buffer and is overwritten by the next call. Without subtitles or a data
// source, neither the time nor the menu variable changes.
const char* TWHUDTutorial_AdvanceSubtitles(float frameMs)
{
    char* out = g_tutorial.ds ? g_tutorial.ds->subtitle : nullptr;
    if (g_tutorial.subtitles.empty() || !out)
        return "";
    g_tutorial.elapsedMs = int32_t(float(g_tutorial.elapsedMs) + frameMs);
    const char* base = g_tutorial.subtitles.data();
    // Leaves out the four zero bytes of padding. The empty check above keeps this subtraction
    // within the buffer.
    const char* end = base + g_tutorial.subtitles.size() - 4;
    out[0] = 0;
    // Lines must be in time order, because one that has not begun ends the search. Several expired
    // lines can be passed in a single call, so a long frame does not leave an old subtitle
    // showing.
    for (;;) {
        const char* at = base + g_tutorial.cursor;
        int32_t start = 0, stop = 0;
        const char* text = nullptr;
        size_t length = 0;
        const char* next = nullptr;
        if (!tTWHUDTutorialComponent::ParseSubtitleLine(at, end, &start, &stop, &text, &length, &next))
            break;
        PXDebug_Printf("%d (%d/%d)  %.*s\n ", int(g_tutorial.elapsedMs), int(start), int(stop), int(length), text);
        if (g_tutorial.elapsedMs < start)
            break;
        // The end time is exclusive: a line from 1000 to 2500 shows at 2499, and at 2500 the
        // cursor moves past it.
        if (g_tutorial.elapsedMs < stop) {
            const size_t n = length < 511 ? length : 511;
            std::memcpy(out, text, n);
            out[n] = 0;
            break;
        }
        g_tutorial.cursor = size_t(next - base);
    }
    TutorialSetString(tTWHUDTutorialComponent::kSubtitles, out);
    return out;
}

void TWHUDTutorial_SetContinueVisible(bool visible)
{
    TutorialSetInt(tTWHUDTutorialComponent::kContinueVis, visible ? 1 : 0);
}

void TWHUDTutorial_SetTrainingShotActive(bool active)
{
    g_tutorial.trainingShot = active;
}

bool TWHUDTutorial_IsTrainingShotActive()
{
    return g_tutorial.trainingShot;
}

// Zero makes the next TWHUDTutorial_SetUpPractice begin at position 1.
void TWHUDTutorial_ResetPracticeSequence()
{
    g_tutorial.sequence = 0;
}

int32_t TWHUDTutorial_GetPracticeSequence()
{
    return g_tutorial.sequence;
}

// Moves to the next numbered position and starts over at 1 when that number has no start point:
// with starts 1 to 3, a fourth attempt uses 1 again. With no lesson chosen, lesson 0's points are
// used.
void TWHUDTutorial_SetUpPractice()
{
    const int32_t lesson = g_tutorial.current == -1 ? 0 : g_tutorial.current;
    ++g_tutorial.sequence;
    pvector start;
    if (!TutorialPickPoint(lesson, 'S', g_tutorial.sequence, &start)) {
        g_tutorial.sequence = 1;
        if (!TutorialPickPoint(lesson, 'S', g_tutorial.sequence, &start))
            return;  // no lesson points: the ball and target stay where they are
    }
    pvector target;
    // Uses the number after any return to 1, so start and target belong to the same position. A
    // missing target does not stop the attempt; the shot target is then simply not set here.
    const bool hasTarget = TutorialPickPoint(lesson, 'F', g_tutorial.sequence, &target);
    tTWGameEntity* game = tTWGameEntity::Get();
    tTWGolferEntity* golfer = game ? tTWGameEntity::GetCurrentGolfer(game) : nullptr;
    if (!golfer)
        return;
    if (tTWBallEntity* ball = golfer->GetBallEntity())
        ball->PlaceBall(start, false);
    golfer->ArrangeCrowd(start);
    golfer->PrepareShot(true);
    if (hasTarget)
        if (tTWShotTargetEntity* aim = golfer->GetShotTargetEntity())
            aim->SetTargetPosition(target);
}

// In training the lesson list shows only while the pause menu has focus and no dialog covers it,
// and the continue item keeps the value from TWHUDTutorial_SetContinueVisible. In other modes the
// list is hidden and continue is forced back on, undoing what a lesson may have hidden.
void TWHUDTutorial_UpdatePauseItems(bool pauseFocused, bool dialogOpen)
{
    if (tTWSettingsEntity::GetGameSettings().m_gameMode == tTWGameSettings::kModeTraining) {
        TutorialSetInt(tTWHUDTutorialComponent::kVideoVis, 1);
        TutorialSetInt(tTWHUDTutorialComponent::kListVis, pauseFocused && !dialogOpen ? 1 : 0);
    } else {
        TutorialSetInt(tTWHUDTutorialComponent::kListVis, 0);
        TutorialSetInt(tTWHUDTutorialComponent::kContinueVis, 1);
    }
}
