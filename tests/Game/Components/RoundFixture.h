#pragma once
// Golfers and a golfer list for the round and shot-list tests: each golfer
// has a card, a current shot, a ball the test places (on the green or not,
// its distance to the pin, holed), and records the holes queued for it.

#include "Game/GameFixture.h"

#include "Game/Components/TWGolferCardComponent.h"
#include "Game/Components/TWRoundGolfer.h"
#include "Game/Components/TWShotInstance.h"

#include <cstdio>
#include <vector>

class RoundTestGolfer : public tCGEntity, public tTWRoundGolfer {
public:
    RoundTestGolfer(int32_t index, bool local, bool human)
        : tCGEntity(tCGHash(Name(index))), m_index(index), m_local(local), m_human(human)
    {
        m_card = new tTWGolferCardComponent(this);
        AddComponent(m_card);
    }
    static const char* Name(int32_t index)
    {
        static char name[32];
        std::snprintf(name, sizeof name, "TWGolfer%02d", index + 1);
        return name;
    }
    int32_t GetGolferIndex() const override { return m_index; }
    bool IsLocal() const override { return m_local; }
    bool IsHuman() const override { return m_human; }
    tTWGolferCardComponent* GetCard() override { return m_card; }
    tTWShotInstance* GetCurrentShot() override { return &m_shot; }
    bool HasSessionSlot() const override { return m_slot; }
    int32_t GetSideChoice() const override { return m_side; }
    bool IsBallInHole() override { return m_inHole; }
    bool IsBallOnGreen() override { return m_onGreen; }
    float GetDistanceToPin() override { return m_distance; }
    pvector GetBallDisplayPosition() override { return m_ball; }
    void MoveBallTo(const pvector& p) override { m_ball = p; }
    void QueueHole(int32_t hole, tTWRoundGolfer* partner, bool first) override
    {
        m_queued.push_back({hole, partner, first});
    }

    // One stroke to the given distance (0 holes it), as the game flow
    // records it.
    void Play(float distance, bool onGreen, bool penalty = false)
    {
        m_distance = distance;
        m_onGreen = onGreen || distance == 0.0f;
        m_inHole = distance == 0.0f;
        m_shot.SetPenalty(penalty);
    }

    struct Queued {
        int32_t hole;
        tTWRoundGolfer* partner;
        bool first;
    };
    int32_t m_index;
    bool m_local, m_human;
    bool m_slot = true;
    int32_t m_side = 0;
    tTWGolferCardComponent* m_card = nullptr;
    tTWShotInstance m_shot;
    bool m_inHole = false, m_onGreen = false;
    float m_distance = 40000.0f;
    pvector m_ball;
    std::vector<Queued> m_queued;
};

class RoundTestRoster : public tTWRoundRoster {
public:
    int32_t GetGolferCount() override { return int32_t(m_golfers.size()); }
    tTWRoundGolfer* GetGolfer(int32_t i) override
    {
        return i >= 0 && i < GetGolferCount() ? m_golfers[size_t(i)] : nullptr;
    }
    bool IsOnlineGameOver() override { return m_gameOver; }
    int32_t GetRemovalCount() override { return m_removals; }
    std::vector<RoundTestGolfer*> m_golfers;
    bool m_gameOver = false;
    int32_t m_removals = 0;
};
