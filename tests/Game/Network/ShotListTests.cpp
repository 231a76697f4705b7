// The shot list with a session and a golfer list: a local shot listed and
// sent once, received shots by who played them, the lookups the round uses,
// and the shot message read from the wire into the list.

#include "Game/Components/RoundFixture.h"

#include "Game/Network/TWCommsComponent.h"
#include "Game/Network/TWNetMessage.h"
#include "Game/Network/TWSessionEntity.h"
#include "Game/Network/TWShotListComponent.h"

#include <cstring>

namespace {

class ShotListTest : public GameDataTest {
protected:
    void SetUp() override
    {
        GameDataTest::SetUp();
        Track(new tTWSessionEntity(tCGHash("TWSessionEntity")));
        m_localHuman = Golfer(0, true, true);
        m_localComputer = Golfer(1, true, false);
        m_remoteHuman = Golfer(2, false, true);
        m_game = Track(new tCGEntity(tCGHash("GAME_ENTITY")));
        m_shots = new tTWShotListComponent(m_game, &m_roster);
        m_game->AddComponent(m_shots);
    }
    RoundTestGolfer* Golfer(int32_t index, bool local, bool human)
    {
        auto* g = Track(new RoundTestGolfer(index, local, human));
        m_roster.m_golfers.push_back(g);
        return g;
    }
    static tTWShotInstance Shot(int16_t golfer, int16_t hole, uint16_t flags = 0)
    {
        tTWShotInstance s;
        s.m_golfer = golfer;
        s.m_hole = hole;
        s.m_stroke = 1;
        s.m_clubItemId = 1001;
        s.m_flags = flags;
        return s;
    }

    RoundTestRoster m_roster;
    RoundTestGolfer* m_localHuman = nullptr;
    RoundTestGolfer* m_localComputer = nullptr;
    RoundTestGolfer* m_remoteHuman = nullptr;
    tCGEntity* m_game = nullptr;
    tTWShotListComponent* m_shots = nullptr;
};

TEST_F(ShotListTest, LocalShotIsListedAndSentOnceAndItsEchoDropped)
{
    tTWShotInstance& shot = m_localHuman->m_shot;
    shot = Shot(0, 3);
    m_shots->AddLocalShot(shot);
    m_shots->AddLocalShot(shot);
    EXPECT_TRUE(shot.HasFlag(tTWShotInstance::kFlagListed));
    EXPECT_TRUE(shot.HasFlag(tTWShotInstance::kFlagSent));
    EXPECT_EQ(m_shots->GetSentCount(), 1);
    // The message came straight back to the game entity: this machine's own
    // human's record is not listed again.
    ASSERT_EQ(m_shots->GetCount(), 1u);
    EXPECT_TRUE(m_shots->GetShot(0).HasFlag(tTWShotInstance::kFlagLocalCopy));
    EXPECT_EQ(m_shots->FindReceivedShot(0, 3), nullptr);
    EXPECT_EQ(m_shots->FindReceivedShot(0, -1), nullptr);
}

TEST_F(ShotListTest, ReceivedShotsAreListedByWhoPlayedThem)
{
    m_shots->AddReceivedShot(Shot(0, 3));                                    // local human: dropped
    m_shots->AddReceivedShot(Shot(1, 3, tTWShotInstance::kFlagLocalCopy));  // local computer
    m_shots->AddReceivedShot(Shot(2, 3, tTWShotInstance::kFlagSent));       // remote human
    m_shots->AddReceivedShot(Shot(3, 3));                                    // nobody
    tTWShotInstance bad = Shot(2, 3);
    bad.m_hole = 40;
    m_shots->AddReceivedShot(bad);
    ASSERT_EQ(m_shots->GetCount(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const tTWShotInstance& s = m_shots->GetShot(i);
        EXPECT_TRUE(s.HasFlag(tTWShotInstance::kFlagListed));
        EXPECT_TRUE(s.HasFlag(tTWShotInstance::kFlagReceived));
        EXPECT_FALSE(s.HasFlag(tTWShotInstance::kFlagLocalCopy));
        EXPECT_FALSE(s.HasFlag(tTWShotInstance::kFlagSent));
    }
    EXPECT_EQ(m_shots->FindReceivedShot(1, 3), &m_shots->GetShot(0));
    EXPECT_EQ(m_shots->FindReceivedShot(2, -1), &m_shots->GetShot(1));
    EXPECT_EQ(m_shots->FindReceivedShot(2, 4), nullptr);
    EXPECT_EQ(m_shots->CountReceivedShots(3), 2);
    m_remoteHuman->m_card->SetHoleFinished(true);
    EXPECT_EQ(m_shots->CountReceivedShots(3), 1);

    // A remote human without a session slot is not listed.
    m_remoteHuman->m_slot = false;
    m_shots->AddReceivedShot(Shot(2, 5));
    EXPECT_EQ(m_shots->GetCount(), 2u);

    m_shots->RemoveShotsOf(1);
    EXPECT_EQ(m_shots->GetCount(), 1u);
    EXPECT_EQ(m_shots->FindReceivedShot(1, 3), nullptr);
    m_shots->Clear();
    EXPECT_EQ(m_shots->GetCount(), 0u);
}

TEST_F(ShotListTest, ComputerShotsNeedOnlyTheGolfer)
{
    // Without a session (a game on one machine) the worker's shots still
    // reach the list; a remote human's cannot.
    for (tCGEntity* e : m_entities)
        if (e->GetName() == tCGHash("TWSessionEntity"))
            e->Kill();
    ASSERT_EQ(tTWCommsComponent::Get(), nullptr);
    m_shots->AddReceivedShot(Shot(1, 7, tTWShotInstance::kFlagHoled));
    m_shots->AddReceivedShot(Shot(2, 7));
    ASSERT_EQ(m_shots->GetCount(), 1u);
    EXPECT_TRUE(m_shots->HasHoledShot(1, 7));
    EXPECT_FALSE(m_shots->HasHoledShot(1, 6));
    // Nothing is sent without a session.
    m_shots->AddLocalShot(m_localHuman->m_shot);
    EXPECT_EQ(m_shots->GetSentCount(), 0);
    EXPECT_EQ(m_shots->GetCount(), 2u);
}

TEST_F(ShotListTest, WireImageOfTheMessageReachesTheList)
{
    tTWNetMessage* message = tTWCommsComponent::Get()->FindMessage(tCGHash("MSG_NETWORK_SHOT_INSTANCE"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->GetPayloadSize(), tTWShotInstance::kSize);
    tTWShotInstance sent = Shot(2, 9);
    sent.m_rest = pvector(1.0f, 2.0f, 3.0f);
    uint8_t image[tTWShotInstance::kSize];
    sent.Write(image);
    tTWNetBuffer view(image, uint32_t(sizeof image), uint32_t(sizeof image));
    ASSERT_EQ(message->Read(view), tTWShotInstance::kSize);
    EXPECT_TRUE(TWComms_DeliverLocally(message, message->GetPayload()));
    ASSERT_EQ(m_shots->GetCount(), 1u);
    EXPECT_EQ(m_shots->GetShot(0).m_rest.y, 2.0f);
    EXPECT_EQ(m_shots->GetShot(0).m_golfer, 2);
}

}  // namespace
