#pragma once
// tTWLiveLeaderboardComponent: leaderboard requests carried out through the
// online service, one at a time, oldest first. Nothing on this platform
// creates it; it needs a session handle from "MSG_LIVE_SESSION_CONNECTED".

#include "Game/Live/TWLiveBoard.h"
#include "Game/Network/TWLeaderboardComponent.h"

#include <list>

class tTWLiveLeaderboardComponent : public tTWLeaderboardComponent {
public:
    static tCGHash GetTypeName() { return tCGHash("tTWLiveLeaderboardComponent"); }

    explicit tTWLiveLeaderboardComponent(tCGEntity* owner) : tTWLeaderboardComponent(owner) {}
    ~tTWLiveLeaderboardComponent() override;

    bool IsFamily(tCGHash id) const override { return id == GetTypeName() || tTWLeaderboardComponent::IsFamily(id); }
    void GetFamilyId(tCGHash& out) const override { out = GetTypeName(); }
    // Session connected, disconnected, or the service lost; always false.
    bool HandleEvent(tCGHash id, void* data) override;

    int32_t WriteEntry(tTWSessionSlot* slot, int32_t boardId, const tTWLeaderboardEntry& entry) override;
    int32_t ReadRows(tTWGamer* player, int32_t boardId, int32_t view, tTWLeaderboardRowFn callback, int32_t rowCount,
                     int32_t firstRank) override;
    int32_t GetRequestState(int32_t requestId) override;
    void CancelRequest(int32_t requestId) override;
    void CancelAll() override;
    int32_t GetPendingCount() override { return int32_t(m_queue.size()); }
    // Advances the oldest request by one step.
    void Update(float seconds) override;

    // The ten columns of an entry as they are written: column 0 is e9 (64
    // bits), 1-4 e1-e4, 5 their sum, 6-9 e5-e8.
    static void MakeColumns(const tTWLeaderboardEntry& entry, tTWLiveBoardColumn (&columns)[tTWLiveBoard::kColumns]);

private:
    struct tRequest {
        int32_t id = 0;
        int32_t kind = 0;  // 0 write, 1 read
        int32_t state = kQueued;
        int32_t boardId = 0;
        int32_t playerId = 0;
        uint8_t cancelled = 0;
        tTWLeaderboardEntry entry;
        int32_t view = 0;
        tTWLeaderboardRowFn callback = nullptr;
        int32_t rowCount = 0;
        int32_t firstRank = 0;
    };

    int32_t Queue(const tRequest& request);
    // True when the request is over and leaves the queue.
    bool StepWrite(tRequest& request);
    bool StepRead(tRequest& request);
    void DropObjects();

    tTWLiveSession* m_session = nullptr;
    tTWLiveBoard* m_board = nullptr;
    tTWLiveBoardOperation* m_operation = nullptr;
    std::list<tRequest> m_queue;
    int32_t m_lastId = -1;
};
