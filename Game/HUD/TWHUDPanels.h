#pragma once
// The HUD entity's panels. Each writes its data source and refreshes its
// screen; the screens' controls show the values.

#include "Game/HUD/TWHUDComponent.h"
#include "MenuLib/MLDataSource.h"
#include "pvector.h"

class tTWGolferEntity;
class tTWRoundComponent;
class tCGRenderItem;
class tMLBaseControl;

// Panel ids of the power bar, four-character codes.
namespace twhud_power {
constexpr uint32_t kWeightRight = 'WTRT', kWeightLeft = 'WTLF', kMeter = 'MTVL', kPower = 'PWVL',
                   kImpact = 'IMVL', kImpactZone = 'IMZN', kLeftError = 'LFZN', kRightError = 'RTZN',
                   kLabel0 = 'VAL0', kBeforeShot = 'PBVS', kVisible = 'PAVS', kColour = 'PBCO',
                   kNonLocal = 'INLS';
}

// The panels' data sources stay for the next HUD and refer to some texts
// inside their panels: a panel going lets go of those (they read "").
class tPXVars;
tPXVars* TWHUD_GetPanelVars(const char* panel);  // "power", "general", ...
void TWHUD_LetGoOfTexts(tPXVars* vars, const void* panel, size_t size);

class tTWHUDPowerBarComponent : public tTWHUDPanel<tTWHUDPowerBarComponent> {
public:
    static tCGHash GetTypeName() { return tCGHash("tTWHUDPowerBarComponent"); }
    tTWHUDPowerBarComponent(const char* path, tCGEntity* owner) : tTWHUDPanel(path, owner) {}
    ~tTWHUDPowerBarComponent() { TWHUD_LetGoOfTexts(TWHUD_GetPanelVars("power"), this, sizeof *this); }

    void SetWeightLeft(float value);
    void SetWeightRight(float value);
    void SetMeterValue(float value);
    void SetPowerValue(float value);
    void SetImpactValue(float value);
    void SetImpactZoneSize(float value);
    // Stored times 48 / 10, the bar's scale.
    void SetLeftErrorSize(float value);
    void SetRightErrorSize(float value);
    // "0", "25", "50", "75", "100" whatever the argument.
    void SetScaleLabels(float unused);
    void SetVisible(bool shown);
    // Shows the bar while the HUD wants it or the ball flies, for the
    // local human golfer's own live shot; a bar switched off lingers ten
    // updates while the swing view lasts.
    void UpdateVisibility();

private:
    char m_labels[5][32] = {};
};

// White with the alpha of `colour`.
uint32_t PowerBar_MarkerColour(uint32_t colour);

// The swept marker: a fill of 0-100 sweeps a box from the middle of its left
// edge (the mirror: its right edge) round the top edge, down the far edge and
// back along the bottom, as up to three triangles. Writes their vertices
// (three each) and returns how many.
struct tPX2DVertex;
int32_t PowerBar_SweepTriangles(float fill, bool mirrored, float x0, float y0, float w, float h, uint32_t colour,
                                tPX2DVertex out[9]);
// The marker controls' render functions ("//MenuLib/PowerBar_RenderSegment"
// and "//MenuLib/PowerBar_IRenderSegment"): the fill from the control's
// "<name>_start" and "<name>_end" sliders.
void PowerBar_BindRenderFunctions();

class tTWHUDStanceComponent : public tTWHUDPanel<tTWHUDStanceComponent> {
public:
    static tCGHash GetTypeName() { return tCGHash("tTWHUDStanceComponent"); }
    tTWHUDStanceComponent(const char* path, tCGEntity* owner);
    // -1..1 shown as 0..100.
    void SetBallOffset(float value);
    void SetStanceOffset(float value);
    float GetBallOffset() const { return m_ballOffset; }
    float GetStanceOffset() const { return m_stanceOffset; }
    void SetVisible(bool shown);

private:
    float m_ballOffset = 0.0f;
    float m_stanceOffset = 0.0f;
};

class tTWHUDTargetComponent : public tTWHUDPanel<tTWHUDTargetComponent> {
public:
    static tCGHash GetTypeName() { return tCGHash("tTWHUDTargetComponent"); }
    tTWHUDTargetComponent(const char* path, tCGEntity* owner);
    ~tTWHUDTargetComponent() { TWHUD_LetGoOfTexts(TWHUD_GetPanelVars("target"), this, sizeof *this); }
    void UpdateForGolfer(tTWGolferEntity* golfer);
    // Centimetres, shown in yards, feet or inches.
    void SetDistance(float cm);
    // Centimetres, positive when the target is higher.
    void SetElevation(float cm);
    void SetRecommendedPower(float percent);
    // The current golfer's shot-target marker.
    void SetVisible(bool shown);

private:
    char m_distanceUnit[32] = {};
    char m_elevationUnit[32] = {};
};

class tTWHUDGeneralComponent : public tTWHUDPanel<tTWHUDGeneralComponent> {
public:
    static tCGHash GetTypeName() { return tCGHash("tTWHUDGeneralComponent"); }
    tTWHUDGeneralComponent(const char* path, tCGEntity* owner);
    ~tTWHUDGeneralComponent() { TWHUD_LetGoOfTexts(TWHUD_GetPanelVars("general"), this, sizeof *this); }

    void UpdateForGolfer(tTWGolferEntity* golfer);
    void UpdateGolferList();
    void UpdateWind();
    void UpdateGameType();
    void UpdateHitPower();
    void SetVisible(bool shown);
    void SetSkipVisible(bool shown);
    void ClearWaitingFor(const char* unused = nullptr);
    void ClearViewInvite();
    static void UpdateClubArrows();
    static void SetHudScreenVisible(bool shown);
    static void SetLeftHanded(bool left);
    static void SetGolferListEnable(bool enable);
    static void SetGolferListVisible(int32_t flag);
    static int32_t IsGolferListVisible();
    static void SetPaused(bool paused);
    static bool IsMotionThirdPerson() { return false; }
    // "IsMotionThirdPerson" for the screen.
    static void SetMotionThirdPerson(bool on);
    // "HoleNumber" and "HolePar" of the round's hole and the golfer list.
    void UpdateHoleAndNames();
    // The current golfer's name, score and shot number.
    void UpdateCurrentPlayer();

    // Club icon of a club item id (0-13).
    static int32_t ClubIcon(int32_t itemId);
    // Text of a score to par: "E", "+1", "-2".
    static void FormatStrokeScore(int32_t toPar, char* out, size_t size);
    // Text of a match standing: "E", "-" behind, the score-up text ahead.
    static void FormatMatchScore(int32_t standing, char* out, size_t size);
    // Wind speed in the player's units (rounded) and its unit's text key.
    static int32_t WindSpeed(float cmPerSecond, bool metric, const char** unitKey);

private:
    char m_clubName[128] = {};
    char m_clubUnit[32] = {};
    char m_names[4][64] = {};
    char m_sideNames[2][256] = {};
    char m_scores[4][32] = {};
    char m_playerScore[16] = {};
    char m_playerName[32] = {};
    char m_waiting[256] = {};
    char m_totalScore[32] = {};
    uint8_t m_skip = 0;
};

// Refreshes the general panel's screen (the HUD entity's mask changes).
void TWHUDGeneral_Refresh();
// Hides the control at `path` at once, when there is one.
void TWHUDGeneral_HideControl(const char* path);

class tTWHUDBallLieComponent : public tTWHUDPanel<tTWHUDBallLieComponent> {
public:
    static tCGHash GetTypeName() { return tCGHash("tTWHUDBallLieComponent"); }
    tTWHUDBallLieComponent(const char* path, tCGEntity* owner);
    ~tTWHUDBallLieComponent() { TWHUD_LetGoOfTexts(TWHUD_GetPanelVars("balllie"), this, sizeof *this); }
    void UpdateLie();
    void SetVisible(bool shown);
    static void UpdateVisibility();
    int32_t GetIconIndex() const { return m_icon; }
    // The lie icon for a surface's flags (the teed ball 0); -1 keeps the
    // last one.
    static int32_t LieIcon(bool teed, uint32_t flags, float placedLie);
    // "90%" or "75% - 85%".
    static void FormatPenalty(float low, float high, char* out, size_t size);

private:
    int32_t m_icon = 0;
    char m_surface[128] = "material name";
    char m_penalty[128] = "100%";
};

class tTWHUDBallFlyComponent : public tTWHUDPanel<tTWHUDBallFlyComponent> {
public:
    static tCGHash GetTypeName() { return tCGHash("tTWHUDBallFlyComponent"); }
    tTWHUDBallFlyComponent(const char* path, tCGEntity* owner) : tTWHUDPanel(path, owner) {}
    // Every frame while the HUD screen is open: distance from the strike,
    // the flying flag, the feedback flag and the power bar.
    void Update();
    void PublishFlyFeedback();
    void SetFlying(uint8_t flying) { m_flying = flying; }
    bool IsFlying() const { return m_flying != 0; }

private:
    float m_restTimer = 0.0f;
    uint8_t m_flying = 0;
};

// A distance in centimetres as the player reads it: metres or centimetres
// with the metric setting, else yards, feet or inches; `distance` becomes
// the whole number. A null distance gives the unit of 50000 cm.
void TWHUD_FormatDistance(float* distance, char* unit, size_t unitSize);

class tTWHUDClubShaperComponent : public tTWHUDPanel<tTWHUDClubShaperComponent> {
public:
    static tCGHash GetTypeName() { return tCGHash("tTWHUDClubShaperComponent"); }
    tTWHUDClubShaperComponent(const char* path, tCGEntity* owner);
    void Publish();
};

// The club shaper's values, -1..1, shown only by Publish.
void TWHUDClubShaper_SetHead(float value);
void TWHUDClubShaper_SetPole(float value);
float TWHUDClubShaper_GetHead();
float TWHUDClubShaper_GetPole();

// The skill challenge's score: the two golfers, the current hole's results,
// the totals and a row per hole so far, the better result ticked. Hidden in
// a match-up. While live it follows every frame; switched off it refreshes
// once more and then keeps its texts.
class tTWHUDChallengeScoreComponent : public tTWHUDPanel<tTWHUDChallengeScoreComponent> {
public:
    static tCGHash GetTypeName() { return tCGHash("tTWHUDChallengeScoreComponent"); }
    tTWHUDChallengeScoreComponent(const char* path, tCGEntity* owner) : tTWHUDPanel(path, owner) {}
    static constexpr int32_t kRows = 9;
    class tChallengeScoreDS;

    // "//MenuLib/Main/hud_challenge/ds" and ".../rows_ds" (start-up).
    static void CreateDataStores();
    static tPXVars* GetVars();
    static tMLDS* GetRows();
    void SetShown(bool shown);
    bool IsShown() const { return m_shown != 0; }
    void SetLive(bool live);
    // Every frame (the HUD entity's poll).
    void Update();

private:
    char m_hole[8] = {};
    char m_score1[32] = {};
    char m_score2[32] = {};
    char m_total1[64] = {};
    char m_total2[64] = {};
    uint8_t m_live = 1;
    int32_t m_countdown = 0;
};

// The end of a challenge: won or lost, and a message when the challenge was
// marked complete anyway or a tournament was unlocked; quit and rematch.
class tTWHUDChallengeEndComponent : public tTWHUDPanel<tTWHUDChallengeEndComponent> {
public:
    static tCGHash GetTypeName() { return tCGHash("tTWHUDChallengeEndComponent"); }
    tTWHUDChallengeEndComponent(const char* path, tCGEntity* owner) : tTWHUDPanel(path, owner) {}
    // "//MenuLib/Main/hud_challenge_end/ds" (start-up).
    static void CreateDataStore();
    static void BindActions();
    static tPXVars* GetVars();
    // The overall-result state shows it on enter and hides it on exit; the
    // pause menu is allowed only while it is hidden.
    void SetShown(bool shown);
    void Update();
    // "MSG_BUTTON_THROUGH" and "MSG_BUTTON_OPTION_2" to the game entity.
    static void Quit();
    static void Rematch();
};

// The scorecard between holes: a row per golfer, eighteen hole cells, the
// nines' sums and the score against par, rebuilt from the golfers' cards
// each time its screen opens.
class tTWHUDScorecardComponent : public tTWHUDPanel<tTWHUDScorecardComponent> {
public:
    static tCGHash GetTypeName() { return tCGHash("tTWHUDScorecardComponent"); }
    tTWHUDScorecardComponent(const char* path, tCGEntity* owner) : tTWHUDPanel(path, owner) {}

    static constexpr int kRows = 4;
    static constexpr int kHoles = 18;
    struct tRow {
        char name1[64];
        char name2[64];
        char cells[kHoles][32];
        int32_t colours[kHoles];
        int32_t frontParCounted, backParCounted, frontStrokes, backStrokes, frontScore, totalScore;
        char frontText[16];
        char totalText[16];
    };
    // The card's data source ("//MenuLib/Main/hud_Scorecard/Datastores").
    class tSeriesSelect;

    static void CreateDataStore();
    // The screen's open and close events and its continue action.
    static void BindScreen();
    static void BindActions();
    // Rebuilds the card from the golfers' cards (the screen's open event).
    static void Open();
    static void FillSides(tTWRoundComponent* round);
    static void Close();
    // Sends "MSG_BUTTON_THROUGH" to the game entity.
    static void ButtonThrough();
    static const char* GetScoreText(int32_t row);

    // The card's rows (tests and the row seam).
    static void ResetCard();
    // A hole's cell: "-" without strokes, else the strokes coloured by
    // strokes - par; counted into the nines' sums when `counted`. Holes
    // outside 1-18 and rows past 4 are ignored.
    static void SetStrokeCell(int32_t row, int32_t hole, int32_t strokes, int32_t par, bool counted);
    // A match-play cell: the row's standing after the hole; behind shows
    // nothing (colour 3), all square "E" (0), up the score-up text (1). The
    // nines' last holes give the row's front and back standings.
    static void SetMatchCell(int32_t row, int32_t hole, int32_t standing);
    // Match play sums the standings instead of strokes against par.
    static void SetMatchPlay(bool match);
    static void SumRow(int32_t row);
    static void SetRowCount(int32_t rows);
    static const tRow* GetRow(int32_t row);
    // Writes row `row` into the variables of `vars` (the table's data row;
    // nothing outside the card's rows or without a round).
    static void FillRowInto(int32_t row, tPXVars& vars);
    // The values every row shares (pars, the nines shown), for the header.
    static void FillCommonInto(tPXVars& vars);
    // Writes the header's values and asks the screen to read the table again.
    static void Publish();
    // The card's data source's variables (null before CreateDataStore).
    static tPXVars* GetVars();
};

// Panels made by the entity that show nothing yet.
#define TWHUD_QUIET_PANEL(Name)                                                                                   \
    class Name : public tTWHUDPanel<Name> {                                                                        \
    public:                                                                                                        \
        static tCGHash GetTypeName() { return tCGHash(#Name); }                                                    \
        Name(const char* path, tCGEntity* owner) : tTWHUDPanel(path, owner) {}                                     \
    };
// The tournament leaderboard between holes (and from the pause menu): the
// shown day's field in standings order, then those cut on earlier days,
// twelve rows a page, the player's own row marked.
class tTWHUDTournamentResultsComponent : public tTWHUDPanel<tTWHUDTournamentResultsComponent> {
public:
    static tCGHash GetTypeName() { return tCGHash("tTWHUDTournamentResultsComponent"); }
    tTWHUDTournamentResultsComponent(const char* path, tCGEntity* owner) : tTWHUDPanel(path, owner) {}
    // "<tournament> - <day>" (day index 0-3, or the play-off); an empty
    // second part for any other day.
    static void FormatHeading(char* out, size_t size, const char* tournament, int32_t day, bool playOff);

    static constexpr int32_t kMaxEntries = 48;
    static constexpr int32_t kRowsPerPage = 12;
    struct tEntry {
        int32_t id;
        int32_t position;
        const char* name;
        int32_t hole;
        uint8_t player;
        char days[4][10];
        char total[19];
    };
    class tResultsDS;

    // "//MenuLib/Main/hud_leaderboards/ds" and ".../rows_ds" (start-up).
    static void CreateDataStores();
    static void BindScreen();
    // The entries from the current tournament record.
    static void Build();
    // The screen's opening: the entries, the player's page and the header.
    static void Open();
    static void UpdateHeader();
    // The header again and the rows read anew.
    static void Refresh();
    static void PageLeft();
    static void PageRight();
    static void FindMe();
    static int32_t GetPage();
    static int32_t GetPageCount();
    static int32_t GetPlayerPage();
    static int32_t GetEntryCount();
    static const tEntry* GetEntry(int32_t i);
    static tPXVars* GetHeaderVars();
    // The rows' data source (the table's [rows]).
    static tMLDS* GetRows();
    // The day shown: the pause menu shows the record's current day, else
    // the latest day played; `playOff` when that is the play-off.
    static int32_t GetShownDay(bool* playOff);

private:
    char m_heading[128] = {};
};

// The tournament's end: won or the finishing place (or knocked out), and
// the objective with whether it is met.
class tTWHUDTournamentResultsComponent2 : public tTWHUDPanel<tTWHUDTournamentResultsComponent2> {
public:
    static tCGHash GetTypeName() { return tCGHash("tTWHUDTournamentResultsComponent2"); }
    tTWHUDTournamentResultsComponent2(const char* path, tCGEntity* owner) : tTWHUDPanel(path, owner) {}
    // "//MenuLib/Main/hud_leaderboards2/ds" (start-up).
    static void CreateDataStore();
    static void BindScreen();
    // Publishes the last result of the current record.
    static void Fill();
    static tPXVars* GetVars();
};

// The HUD's extras and its overlay state ("//Menulib/Main/hud_addons/
// Datastores"): whether the pause menu shows and offers a mulligan, the
// information message, the current player's controller and swing kind, the
// flag and the distance to the hole, the club in use and the power scale.
// Its three overlay flags (pause menu, a full-screen panel, the confirm
// dialog) are read by the other panels.
class tTWHUDAddonsComponent : public tTWHUDPanel<tTWHUDAddonsComponent> {
public:
    enum : uint32_t {
        kPauseMenuVisible = 1,
        kPauseMulliganVisible = 2,
        kInfoMessageVisible = 3,
        kInfoMessageText = 4,
        kInfoMessageState = 5,
        kMoveController = 6,
        kIsMouse = 7,
        kIsPad = 8,
        kIsVelstra = 9,
        kFlagInHole = 10,
        kChippingClub = 11,
        kDistanceToHole = 12,
        kDistanceToHoleVis = 13,
        kPutterInUse = 14,
        kUnitName = 15,
        kTopDownView = 16,
        kDriverTee = 17,
        kCurrentScale = 18,
    };
    static tCGHash GetTypeName() { return tCGHash("tTWHUDAddonsComponent"); }
    tTWHUDAddonsComponent(const char* path, tCGEntity* owner);

    // The data source and its start values (start-up; again does nothing).
    static void InitDatastore();
    static tPXVars* GetVars();

    // The pause menu's open and close: the main panels go while it is open.
    static void SetPauseMenuOpen(bool open);
    // The scorecard, a leaderboard, the tournament end or the controls.
    static void SetFullScreenPanelOpen(bool open);
    // The in-round controls screen covers the HUD as a full-screen panel does.
    static void SetControlsMenuOpen(bool open);
    static void SetDialogOpen(bool open);
    // The game's training start and movie hide the main panels (not while
    // the pause menu decides them).
    static void SetPanelsHidden(bool hidden);
    // Shown only with nothing over the HUD.
    static void SetInfoMessageVisible(bool visible);
    static void SetMulliganAvailable(bool available);
    // The pause menu offers a mulligan only to a human golfer whose ball has
    // been struck on this hole and placed again since.
    static void UpdateMulliganVisible();
    static void UpdateControllerKind();
    static void UpdateSwingMethod();
    static void UpdateChippingClub();
    static void SetDriverTee(bool driverTee);
    static void SetCurrentScale(int32_t scale);
    static void UpdateUnitName();
    // Every frame: flag in the hole, the distance in the player's units and
    // whether it shows, the putter.
    static void UpdateDistanceToHole();

    static bool IsPauseMenuOpen();
};

// Practice's ball placement ("//Menulib/Main/hud_practise/Datastores"): the
// ground under the ball, whether the spot may be played from, and the
// marker over the ball and the bar while the placement runs. The marker
// trails the ball by one update.
class tTWHUDPractise : public tTWHUDPanel<tTWHUDPractise> {
public:
    enum : uint32_t { kTerrainType = 1, kMarkerVisibility = 2, kBarVisibility = 3, kMarkerInbound = 4 };
    static tCGHash GetTypeName() { return tCGHash("tTWHUDPractise"); }
    tTWHUDPractise(const char* path, tCGEntity* owner);

    static tPXVars* GetVars();
    // Ground and legality of the spot the ball was at last update, then the
    // visibility; only the visibility while paused or not placing.
    void Update();
    void PublishVisibility();
    // Stands the marker's bottom centre on the world point (nothing without
    // the marker control or for a point behind the camera).
    void PlaceMarker(const pvector& world);

private:
    tMLBaseControl* m_marker = nullptr;
};

void TWHUDPractise_InitDatastore();
// Placement on hides the main panels; off shows them again.
void TWHUDPractise_SetPlacement(bool on);
bool TWHUDPractise_IsPlacing();
// Every frame of the placement: the panel's update and its marker.
void TWHUDPractise_PerFrame();
// The marker drag's move, taken (and cleared) by the ball's mover.
void TWHUDPractise_SetMarkerMove(float x, float y);
void TWHUDPractise_TakeMarkerMove(float* x, float* y);


// Training's lessons: the list of four in the pause menu, the lesson's movie
// with its subtitles in "//menulib/main/hud_tutorial", and the ball and
// target of each attempt from hole 1's numbered lesson points. The lesson
// state outlives the panel.
class tTWHUDTutorialComponent : public tTWHUDPanel<tTWHUDTutorialComponent> {
public:
    static tCGHash GetTypeName() { return tCGHash("tTWHUDTutorialComponent"); }
    tTWHUDTutorialComponent(const char* path, tCGEntity* owner) : tTWHUDPanel(path, owner) {}
    ~tTWHUDTutorialComponent() override;

    static constexpr int32_t kLessons = 4;
    enum : uint32_t {
        kName = 1,
        kDescription = 2,
        kVideoBitmap = 3,
        kVideoVis = 4,
        kSubtitles = 5,
        kSubtitlesVis = 6,
        kListVis = 7,
        kContinueVis = 8,
        kCurrent = 9,
        kLineIndex = 10,
    };
    // The lesson list at "//MenuLib/Main/hud_tutorial/Datastores".
    class tSeriesSelect : public tMLDS {
    public:
        using tMLDS::tMLDS;
        int32_t GetRowCount(int32_t parentRow) override;
        void FillRow(int32_t row, tMLBaseControl* rowControl) override;
        char titles[6][64] = {};
        char descriptions[6][512] = {};
        char subtitle[512] = {};
    };
    // "tuta" .. "tutd"; empty for any other index.
    static const char* GetLessonName(int32_t index);
    // The subtitles' folder of a text language ("Subtitles/engb" for one
    // not offered).
    static const char* GetSubtitleFolder(int32_t language);
    // One subtitle line at `at` ("HH:MM:SS:CC HH:MM:SS:CC text"): its times
    // in milliseconds, its text and the start of what follows. False when
    // only line ends remain, fewer than 25 bytes are left, a time holds a
    // character that is not a digit, or the text reaches 255 characters.
    static bool ParseSubtitleLine(const char* at, const char* end, int32_t* startMs, int32_t* endMs,
                                  const char** text, size_t* textLength, const char** next);
};
#undef TWHUD_QUIET_PANEL

// The titles that open a hole and a shot: the hole caption (4 s) and then
// the course caption (8 s) during the fly-by, the player caption (8 s)
// while the golfer steps up. The screen shows them by three flags.
class tTWHUDIntroComponent : public tTWHUDPanel<tTWHUDIntroComponent> {
public:
    static tCGHash GetTypeName() { return tCGHash("tTWHUDIntroComponent"); }
    tTWHUDIntroComponent(const char* path, tCGEntity* owner) : tTWHUDPanel(path, owner) {}

    // "//Menulib/Main/hud_intro/Datastores" (start-up).
    static void CreateDataStore();
    static tPXVars* GetVars();

    void FillTexts();
    void StartIntro();
    void UpdateIntro(float dt);
    void EndIntro();
    void StartPlayerIntro();
    void UpdatePlayerIntro(float dt);
    void EndPlayerIntro();
    void PublishVisibility();

    const char* GetHeading() const { return m_heading; }
    const char* GetEventName() const { return m_eventName; }
    const char* GetWeather() const { return m_weather; }
    const char* GetWind() const { return m_wind; }
    int32_t GetFlagDistance() const { return m_flagDistance; }
    bool IsCourseShown() const { return m_courseShown != 0; }
    bool IsHoleShown() const { return m_holeShown != 0; }
    bool IsPlayerShown() const { return m_playerShown != 0; }

    // Whole yards from tee to pin (centimetres in, truncated).
    static int32_t FlagDistanceYards(float cm) { return int32_t(cm / 91.44f); }

private:
    char m_heading[128] = {};
    char m_eventName[128] = {};
    char m_weather[128] = {};
    char m_wind[128] = {};
    int32_t m_flagDistance = 0;
    int32_t m_courseShown = 0;
    int32_t m_holeShown = 0;
    int32_t m_playerShown = 0;
    float m_courseTime = 0.0f;
    float m_holeTime = 0.0f;
    float m_playerTime = 0.0f;
};

// The yes/no (and cancel) question over play, on "//MenuLib/Main/hud_dialog":
// the texts of the keys given, and the callback of the answer chosen.
class tTWHUDConfirmDialog : public tTWHUDPanel<tTWHUDConfirmDialog> {
public:
    using tCallback = void (*)();
    static tCGHash GetTypeName() { return tCGHash("tTWHUDConfirmDialog"); }
    tTWHUDConfirmDialog(const char* path, tCGEntity* owner);
    ~tTWHUDConfirmDialog() override;

    // "//Menulib/Main/hud_dialog/Datastores" (start-up).
    static void InitDataSource();
    static tPXVars* GetVars();
    // The screen's events and the answers' actions (start-up); nothing
    // without the screen.
    static void BindFunctions();
    // Asks: the keys' texts (a missing key shows itself), the callbacks;
    // the cancel button shows only with a cancel callback.
    static void Show(const char* messageKey, const char* yesKey, tCallback yes, const char* noKey, tCallback no,
                     const char* cancelKey, tCallback cancel);
    // An answer: pausing allowed again, the answer's callback (when there is
    // one), the dialog hidden.
    static void Answer(int32_t which);
    // Leaves the dialog's screen when it is the current one.
    static void Close();
    // From a question to its answer.
    static bool IsAsking();
};

// The multiplayer shot timer's display on the HUD screen: shown or not,
// the whole seconds left, the warning colour for the last ten.
class tTWHUDMPTimer {
public:
    virtual ~tTWHUDMPTimer() = default;
    static void Init();
    static void Update(bool visible, int32_t seconds);
};

// The panels' data sources, made once at start-up (before the HUD entity);
// safe to call again. Each panel's is found by its path.
void TWHUD_InitDataSources();

// Whether the pause menu is open (the addons panel's flag).
bool TWHUD_IsPauseMenuOpen();
void TWHUD_SetPauseMenuOpen(bool open);
// The power bar's pre-shot flag and the ball-lie panel's shown flag (the
// practice placement flag is TWHUDPractise_IsPlacing).
bool TWHUDPowerBar_IsPreShot();
bool TWHUDBallLie_IsShown();
