#pragma once
// The golfer's own menus: the golfer menu (leaderboards and the restart of
// the career), the leaderboards of a career stage's tournament and the
// profile's statistics.

#include "Game/Network/TWLeaderboardComponent.h"

#include <cstdint>

class tMLBaseControl;
class tMLDS;
class tMLScreen;

bool GolferMenus_CreateDataSources();
void GolferMenus_Bind();

class tScreenGolferMenu {
public:
    static void Init();
    static void BindScreen();
    static void OnGainFocus(tMLScreen* screen);
    static void OpenLeaderboards();
    static void RestartCareer();
    // The restart question's answer: 2 ("answer_yes") restarts.
    static void OnRestartAnswer(int32_t answer);
    static tMLDS* GetDS();
};

class tScreenLeaderboard {
public:
    class tLeaderboardDS;
    static constexpr int32_t kRows = 11;

    struct tRow {
        tTWLeaderboardEntry entry;
        uint8_t valid = 0;
        uint8_t own = 0;
        tTWGamer* player = nullptr;
    };

    static void Init();
    static void BindScreen();
    static void SetTournament(int32_t stageId);
    static void OnGainFocus(tMLScreen* screen);
    static void OnLoseFocus();
    // The gamer card of a table row's player, shown to the menu slot's player.
    static void ShowGamerCard(int32_t slot, int32_t row);
    static void ToggleView();
    static void ToggleTopTen();
    static void ChangeTournament(int32_t step);
    static void RefreshTexts();
    static void RequestRows();
    static bool RowCallback(int32_t requestId, int32_t row, tTWGamer* player, const tTWLeaderboardEntry* entry);
    static bool WindowCallback(int32_t requestId, int32_t row, tTWGamer* player, const tTWLeaderboardEntry* entry);
    // The reading player (tests set one without a screen).
    static void SetReadingPlayer(tTWGamer* player);
    // The two selectors, each 0 or 1 (tests).
    static void SetSelectors(int32_t view, int32_t topTen);

    static tMLDS* GetDS();
    static int32_t GetStageId();
    static int32_t GetRowCount();
    static const tRow& GetRow(int32_t i);
    static int32_t GetMainRequest();
    static int32_t GetOwnRequest();
    // The sample entry the table shows in row r (ranks 1 to 11).
    static const tTWLeaderboardEntry& GetSampleEntry(int32_t r);
};

class tScreenStatistics {
public:
    class tStatisticsDS;
    static constexpr int32_t kMaxRows = 19;

    static void Init();
    static void BindScreen();
    static void FillRows();
    static int32_t GetRowCount();
    static tMLDS* GetDS();
};
