// A scripted human plays brookmoor, the nine holes the game ships, through
// the game entity's round flow: at each turn it aims at the pin, swings with
// the power for the target and no accuracy error; every shot is listed once
// and counted, a holed putt plays the hole animation (the round's last its
// round animation), and the round ends.

#include "GolferFixture.h"

#include "Core/Ball.h"
#include "Core/Club.h"

#include "Game/Components/TWRoundComponent.h"
#include "Game/Components/TWShotInstance.h"
#include "Game/Golfer/TWGolferStates.h"
#include "Game/Golfer/TWShotTarget.h"
#include "Game/Input/TWInput.h"
#include "Game/Network/TWSessionComponent.h"
#include "Game/Network/TWSessionEntity.h"
#include "Game/Network/TWShotListComponent.h"

#include <string>
#include <vector>

namespace {

class ScriptedRoundTest : public ShippedCourseRoundTest {
protected:
    void SetUp() override
    {
        ShippedCourseRoundTest::SetUp();
        TWInput_CreateAll();
        auto* sessionEntity = Track(new tTWSessionEntity(tCGHash("TWSessionEntity")));
        tTWControllerSlot human;
        human.m_controllerType = 3;
        human.SetName("Ann");
        sessionEntity->GetOrCreateComponent<tTWSessionComponent>()->JoinSlot(0, nullptr, &human, true);
        m_game = Track(new tTWGameEntity(tCGHash("TWGame")));
    }

    tTWGameEntity* m_game = nullptr;
};

}  // namespace

TEST_F(ScriptedRoundTest, AHumanHolesOutEveryHoleAndTheRoundEnds)
{
    tTWGolferListComponent* list = m_game->GetGolferList();
    ASSERT_EQ(list->GetGolferCount(), 1);
    tTWRoundComponent* round = m_game->GetRound();
    ASSERT_NE(round, nullptr);
    const int32_t holes = round->GetHoleCount();
    ASSERT_EQ(holes, 9);
    tTWGolferEntity* golfer = list->GetGolfer(0);
    int turns = 0;
    for (int frame = 0; frame < 60 * 60 * 30 && RunRoundFrame(m_game); ++frame) {
        if (golfer->IsInState(tTWGolferEntityState_TakeShot::GetInstance())) {
            PlayScriptedTurn(golfer);
            ++turns;
            ASSERT_LT(turns, 12 * holes) << "too many strokes";
        }
    }
    EXPECT_STREQ(m_game->GetFlowStateName(), "ExitGame");
    EXPECT_EQ(m_game->GetExitCount(), 1);
    EXPECT_TRUE(round->IsRoundOver());
    // Each shot listed once and counted on the card.
    tTWShotListComponent* shots = m_game->GetShotList();
    EXPECT_EQ(int(shots->GetCount()), turns);
    EXPECT_EQ(shots->GetSentCount(), turns);
    EXPECT_EQ(m_game->GetShotsFinished(), turns);
    int32_t penalties = 0;
    for (size_t i = 0; i < shots->GetCount(); ++i)
        penalties += shots->GetShot(i).HasPenalty() ? 1 : 0;
    EXPECT_EQ(golfer->GetCardComponent()->GetTotalStrokes(false), turns + penalties);
    // Every hole holed once; a holed putt plays the hole animation (on the
    // last hole the round's), a chip-in only its shot reaction.
    std::vector<std::string> expected;
    int32_t holedHoles = 0;
    for (size_t i = 0; i < shots->GetCount(); ++i) {
        const tTWShotInstance& shot = shots->GetShot(i);
        if (!shot.HasFlag(tTWShotInstance::kFlagHoled))
            continue;
        ++holedHoles;
        const tClub* club = ClubDatabase_GetClub(shot.m_clubItemId);
        ASSERT_NE(club, nullptr);
        if (club->IsPutter())
            expected.push_back(shot.m_hole == holes ? "PostRoundAnim" : "PostHoleAnim");
    }
    EXPECT_EQ(holedHoles, holes);
    std::vector<std::string> reactions;
    for (const auto& e : golfer->GetAnimComponent()->GetEvents())
        if (e.name == "PostHoleAnim" || e.name == "PostRoundAnim")
            reactions.push_back(e.name);
    EXPECT_EQ(reactions, expected);
}
