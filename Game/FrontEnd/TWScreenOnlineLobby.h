#pragma once
// The online lobby ("//MenuLib/Main/onlineLobby_menu"): one screen with ten
// modes through which a player hosts a game with its rules, searches with a
// filter, picks a game from a list, joins one or quick-matches, and waits in
// a lobby of four player slots until the host starts. Every network step
// goes through the session component; where the session finds nothing the
// lobby keeps searching. Its data sources: the lobby's own, the rules, the
// search filter, the host's options and the games list.

#include "MenuLib/MLDataSource.h"

#include <cstdint>

class tMLScreen;
struct tTWGameSettings;

class tScreenOnlineLobbyMenu {
public:
    enum : int32_t {
        kModeHostSetup = 0,
        kModeHosting,
        kModeHostLobby,
        kModeSearchFilter,
        kModeSearching,
        kModeSearchResults,
        kModeJoining,
        kModeGuestLobby,
        kModeQuickMatch,
        kModeInvitation,
        kModeCount
    };
    enum : int32_t { kEditIdle = 0, kEditGolfer, kEditRules, kEditDone, kEditMotion };
    static constexpr int32_t kHostNames = 25;
    static constexpr int32_t kPageRows = 8;

    // A labelled value stepping through a fixed set of choices; writes its
    // label, value text, check flag, enable flag and limit state into its
    // data source's variables.
    struct tSettingItem {
        tMLDS* owner = nullptr;
        uint32_t labelId = 0;
        int32_t enableId = -1;  // -1 writes nothing
        uint32_t valueId = 0;
        int32_t checkId = -1;   // -1 writes nothing
        uint32_t limitId = 0;
        int32_t value = 0;
        int32_t count = 0;      // 0: no upper bound
        int32_t check = 0;
        int32_t enable = 1;
        const char* labelKey = nullptr;
        const char* const* valueKeys = nullptr;
        const char* anyKey = nullptr;  // shown for -1, which it makes valid
        const char* (*valueText)(int32_t value) = nullptr;

        bool IsValid(int32_t v) const;
        void Set(int32_t v);
        void Step(int32_t n) { Set(value + n); }
        void Write() const;
        // -1 at the first choice, 1 at the last, 0 between.
        int32_t Limit() const;
    };

    // Rules and filter: seven items over the same settings fields.
    class tRulesBaseDS : public tMLDS {
    public:
        static constexpr int32_t kItems = 7;
        tRulesBaseDS(const char* path, uint32_t label, int32_t enable, uint32_t value, int32_t check, uint32_t limit,
                     const char* anyKey);
        void Highlight(int32_t row);
        void StepCurrent(int32_t n);
        void Store(tTWGameSettings& settings) const;
        tSettingItem& Item(int32_t i) { return m_items[i]; }
        int32_t GetHighlighted() const { return m_highlighted; }

    protected:
        tSettingItem m_items[kItems];
        int32_t m_highlighted = 0;
    };
    class tGameRulesDS : public tRulesBaseDS {
    public:
        tGameRulesDS();
        void FillRow(int32_t row, tMLBaseControl* rowControl) override;
        int32_t GetRowCount(int32_t parentRow) override;
        void SetEditing(bool on);
        void LoadRules(const tTWGameSettings& settings);

    private:
        bool m_editing = false;
    };
    class tGameFilterDS : public tRulesBaseDS {
    public:
        tGameFilterDS();
        void FillRow(int32_t row, tMLBaseControl* rowControl) override;
        int32_t GetRowCount(int32_t) override { return kItems; }
        // Every item back to any.
        void Reset() override;
        int32_t AnyMask() const;
    };
    class tGameOptionDS : public tMLDS {
    public:
        tGameOptionDS();
        void FillRow(int32_t row, tMLBaseControl* rowControl) override;
        int32_t GetRowCount(int32_t) override { return 1; }
        void Highlight(int32_t) {}
        void StepCurrent(int32_t n) { m_item.Step(n); }
        void WriteFirst() { m_item.Write(); }
        bool IsPrivate() const { return m_item.value == 1; }
        tSettingItem& Item() { return m_item; }

    private:
        tSettingItem m_item;
    };
    class tGamesListDS : public tMLDS {
    public:
        tGamesListDS();
        void FillRow(int32_t row, tMLBaseControl* rowControl) override;
        int32_t GetRowCount(int32_t) override;
        void Select(int32_t row);
        int32_t GetSelected() const { return m_selected; }

    private:
        int32_t m_selected = 0;
    };
    class tOnlineLobbyDS : public tMLDS {
    public:
        tOnlineLobbyDS();
        void FillRow(int32_t row, tMLBaseControl* rowControl) override;
        int32_t GetRowCount(int32_t) override { return 4; }
    };

    static bool CreateDataSources();
    static void RegisterScreen();

    static void GoToLobby(int32_t kind);
    static void SetLobbyMode(int32_t mode);
    // Every signed-in local player may play online; DisableOnlineMenus is the
    // negation. False without the lobby's data source.
    static bool UpdateOnlineAvailability();
    static void OnInvitationAccepted(void* invitation);

    static void OnOpen(tMLScreen* screen);
    static void OnGainFocus(tMLScreen* screen);
    static void OnLoseFocus(tMLScreen* screen);
    static void OnFrame(float seconds);
    static void OnDrawFrame();

    static void CreateGame();
    static void SelectGame();
    static void RefreshGameList();
    static void GoBack();
    static void DonePress(int32_t menuPlayer);
    static void ChangeTeams();
    static void StepGamePage(int32_t d);
    static bool CanStart();
    static void UpdateSlotRow(int32_t row);
    static void StartOnlineGame();
    // The menu player's seat steps its golfer through the presets (the
    // player's own look below the first).
    static void StepLobbyGolfer(int32_t menuPlayer, int32_t d);
    // The lobby pad steps on to the next connected pad that way.
    static void StepLobbyController(int32_t d);

    // The placeholder host names the games list shows.
    static const char* GetHostName(int32_t i);

    static int32_t GetMode();
    static int32_t GetEditState();
    static int32_t GetPageOffset();
    static int32_t GetTeamMask();
    static tOnlineLobbyDS* GetDS();
    static tGameRulesDS* GetRulesDS();
    static tGameFilterDS* GetFilterDS();
    static tGameOptionDS* GetOptionDS();
    static tGamesListDS* GetGamesListDS();
    // Back to the state of program start (tests).
    static void ResetForTests();
};
