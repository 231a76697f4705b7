// The golfer list: one golfer per taken session slot, named after the slot,
// with the slot's input (port 0's keyboard and mouse for a human slot
// without one), and a human golfer's three-click swing.

#include "GolferFixture.h"

#include "Game/Golfer/TWSwingEntity.h"
#include "Game/Input/TWInput.h"
#include "Game/Network/TWSessionComponent.h"
#include "Game/Network/TWSessionEntity.h"

namespace {

// An input that counts what it is asked to rumble.
class tCountingInput : public tTWInput {
public:
    tCountingInput() : tTWInput(0) {}
    void Rumble(float strength, int32_t durationMs) override
    {
        // Only records the call and does not pass it on to the base class; the count tells a
        // repeated call from none, which the last strength and duration alone could not.
        ++rumbles;
        lastStrength = strength;
        lastDuration = durationMs;
    }
    int rumbles = 0;
    float lastStrength = 0.0f;
    int32_t lastDuration = 0;
};

}  // namespace

TEST_F(GolferTest, SlotsZeroAndTwoMakeTheFirstAndThirdGolfer)
{
    TWInput_CreateAll();
    auto* sessionEntity = Track(new tTWSessionEntity(tCGHash("TWSessionEntity")));
    tTWSessionComponent* session = sessionEntity->GetOrCreateComponent<tTWSessionComponent>();
    // The list below is built from its holder alone, so this session has to be the one that the
    // static lookup returns before any slot is joined.
    ASSERT_EQ(tTWSessionComponent::Get(), session);
    tTWControllerSlot human;
    human.m_controllerType = 3;  // keyboard
    human.SetName("Ann");
    // Copies the first slot, so the two differ only in the type, port and name set below.
    tTWControllerSlot padless = human;
    padless.m_controllerType = 0;
    padless.m_inputPort = 12;  // no such port
    padless.SetName("Bob");
    // Slot 1 stays empty, so that a golfer's place in the list and its slot index differ: slot 2
    // ends up at place 1.
    ASSERT_TRUE(session->JoinSlot(0, nullptr, &human, true));
    ASSERT_TRUE(session->JoinSlot(2, nullptr, &padless, true));
    auto* holder = Track(new tCGEntity(tCGHash("LIST_HOLDER")));
    auto* list = new tTWGolferListComponent(holder);
    holder->AddComponent(list);
    ASSERT_EQ(list->GetGolferCount(), 2);
    // The golfer's name counts slots from one and the ball's from zero: slot 2 gives TWGolfer03
    // but Bob02_Ball.
    const struct {
        const char* name;
        int32_t index;
        const char* ball;
    } expected[] = {{"TWGolfer01", 0, "Ann00_Ball"}, {"TWGolfer03", 2, "Bob02_Ball"}};
    for (int i = 0; i < 2; ++i) {
        tTWGolferEntity* g = list->GetGolfer(i);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->GetName(), tCGHash(expected[i].name));
        EXPECT_EQ(g->GetGolferIndex(), expected[i].index);
        EXPECT_EQ(g->GetBallEntity()->GetName(), tCGHash(expected[i].ball));
        EXPECT_TRUE(g->IsLocal());
        EXPECT_FALSE(g->IsAI());
        // Both play with port 0's keyboard and mouse, swinging three-click.
        EXPECT_EQ(g->GetInput(), tTWInput::Get(0)) << i;
        ASSERT_NE(g->GetSwingEntity(), nullptr);
        EXPECT_EQ(static_cast<tTWSwingEntity*>(g->GetSwingEntity())->GetMethodId(), tTWSwingEntity::kMethodThreeClick);
    }
    // FindGolferByIndex takes the slot index, GetGolfer the place in the list; a place outside the
    // list gives null.
    EXPECT_EQ(list->FindGolferByIndex(2), list->GetGolfer(1));
    EXPECT_EQ(list->GetGolfer(2), nullptr);
    EXPECT_EQ(list->GetGolfer(-1), nullptr);
    // Removal closes the gap: slot 2's golfer moves from place 1 to place 0 and keeps its index 2.
    list->RemoveGolfer(list->GetGolfer(0));
    EXPECT_EQ(list->GetGolferCount(), 1);
    EXPECT_EQ(list->GetGolfer(0)->GetGolferIndex(), 2);
}

TEST_F(GolferTest, StrikesRumbleAndReplaysNever)
{
    tCountingInput input;
    tTWGolferEntity* human = TeeUpSecondGolfer(&input);
    tTWBallEntity* ball = human->GetBallEntity();
    // The last argument marks a replay; the speed is the same as in the strike below, so only that
    // flag can account for the silence.
    ball->Launch(pvector(8000.0f, 0.0f, 0.0f), pvector(), true);
    EXPECT_EQ(input.rumbles, 0);
    ball->SendEvent(tCGHash("MSG_BALL_RESET"), nullptr);
    ball->Launch(pvector(8000.0f, 0.0f, 0.0f), pvector(), false);
    EXPECT_EQ(input.rumbles, 1);
    EXPECT_FLOAT_EQ(input.lastStrength, 1.0f);
    EXPECT_EQ(input.lastDuration, 1500);
    ball->SendEvent(tCGHash("MSG_BALL_RESET"), nullptr);
    // A strike without any speed still rumbles, but weaker and shorter than the one at 8000. The
    // counter runs on across launches, hence 2.
    ball->Launch(pvector(0.0f, 0.0f, 0.0f), pvector(), false);
    EXPECT_EQ(input.rumbles, 2);
    EXPECT_FLOAT_EQ(input.lastStrength, 0.2f);
    EXPECT_EQ(input.lastDuration, 500);
}
