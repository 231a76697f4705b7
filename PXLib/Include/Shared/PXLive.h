#pragma once
// The online service as the engine reaches it: the service object, the local
// player objects and leaderboards. This platform has no service (PCLive.h):
// every answer is fixed and every session is local.

#include <cstdint>

// A player's profile, reference-counted; the last release closes and deletes it.
class tPXGamerProfile {
public:
    void AddRef() { ++m_refs; }
    void Release();

protected:
    virtual ~tPXGamerProfile() = default;
    virtual void Close() {}

private:
    int32_t m_refs = 1;
};

// A local player of the service.
class tPXGamer {
public:
    static constexpr int32_t kOnline = 1;  // the sign-in kind of the online service

    tPXGamer() = default;
    tPXGamer(const tPXGamer&) = delete;
    tPXGamer& operator=(const tPXGamer&) = delete;
    // Releases the profile.
    virtual ~tPXGamer();

    virtual int32_t GetPresence() const { return 0; }
    virtual void Refresh() {}
    virtual const char* GetName() const { return ""; }
    virtual int32_t GetId() const { return 0; }
    virtual bool CheckFlag(int32_t flag) const { return flag != 0; }
    virtual void SignIn();
    virtual void SignOut();
    virtual void ShowSignIn() {}
    virtual void ShowMessage(int32_t, int32_t) {}
    virtual bool IsLocal() const { return true; }
    // Every kind but the online one is signed in: online sign-in is refused.
    virtual bool IsSignedIn(int32_t kind) const { return kind != kOnline; }
    virtual void SetContext(int32_t value, int32_t) { context = value; }
    virtual bool HasFriend(int32_t) const { return false; }
    virtual void ClearInvites() {}
    virtual void ShowFriends(int32_t) {}
    virtual void ShowPlayer(int32_t) {}
    virtual void ShowGamerCard(int32_t) {}
    virtual bool IsMuted(int32_t) const { return false; }
    virtual bool IsTalking(int32_t) const { return false; }
    virtual void ResetVoice() {}
    virtual bool HasVoice() const { return false; }
    virtual void UpdateVoice() {}
    // The lobby hands over its states (2, 3, 5); the service would publish them.
    virtual void SetOnlineState(int32_t) {}
    virtual int32_t GetOnlineState() const { return 0; }
    virtual void SetPresence(int32_t, int32_t) {}
    virtual void SetRichPresence(int32_t) {}
    virtual bool CanPlayOnline() const { return false; }
    virtual bool CanCommunicate() const { return false; }
    virtual bool CanViewProfiles() const { return false; }
    virtual bool CanUseContent() const { return false; }
    virtual bool CanShareContent() const { return false; }
    virtual bool IsGuest() const { return false; }
    // Releases the profile and forgets it.
    virtual void ReleaseProfile();

    int32_t signedIn = 0;
    tPXGamerProfile* profile = nullptr;  // none on this platform
    int32_t context = 0;                 // the value of SetContext
    uint8_t bytes[2] = {0, 0};
    int32_t signInTime = 0;  // ms, engine clock
    int32_t signedInAgain = 0;
};

// The service object: four local player slots.
class tPXLive {
public:
    static constexpr int32_t kGamerCount = 4;

    tPXLive() = default;
    tPXLive(const tPXLive&) = delete;
    tPXLive& operator=(const tPXLive&) = delete;
    virtual ~tPXLive() = default;

    // The game passes (1, 1) when the active player is not signed in online.
    virtual void SetGamerState(int32_t, int32_t) {}
    virtual void Start() {}
    virtual void Stop() {}
    virtual void SetActiveGamer(int32_t) {}
    virtual int32_t CreateSession(const int32_t (&values)[10]) = 0;
    virtual int32_t FindSessions(const int32_t (&values)[6]) = 0;
    virtual int32_t JoinSession(int32_t value) = 0;
    virtual void Update() {}
    // Read by the online lobby.
    virtual bool IsConnected() const = 0;
    virtual int32_t GetSessionCount() const = 0;

    // Slot i for i from 0 to 3, else null.
    tPXGamer* GetGamer(int32_t index) const;

protected:
    tPXGamer* m_gamers[kGamerCount] = {};
    void* m_current = nullptr;  // no online object on this platform
    uint8_t m_flags[2] = {0, 0};
};

// A leaderboard of the service; none is ever made on this platform.
class tPXLeaderboard {
public:
    tPXLeaderboard(int32_t board, int32_t columns) : m_board(board), m_columns(columns) {}
    tPXLeaderboard(const tPXLeaderboard&) = delete;
    tPXLeaderboard& operator=(const tPXLeaderboard&) = delete;
    virtual ~tPXLeaderboard() = default;
    virtual int32_t Write(int32_t player, const int64_t* values) = 0;
    virtual int32_t Read(int32_t firstRank, int32_t rowCount) = 0;
    virtual bool IsDone() const = 0;

protected:
    int32_t m_board;
    int32_t m_columns;
};

// Null: this platform makes no leaderboard.
tPXLeaderboard* PXLeaderboard_Create(int32_t board, int32_t columns);
// Called once by the engine start-up; nothing to start here.
void PXLive_StartHook();
// How many times the start hook ran.
int32_t PXLive_GetStartCount();
