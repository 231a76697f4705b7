// The golfer card over the eighteen-hole test course and the demo course.

#include "Game/GameFixture.h"

#include "Game/Components/TWGolferCardComponent.h"
#include "Game/settings/TWGameSettings.h"

#include <algorithm>
#include <vector>

namespace {

// Indexed by hole number minus one. The strokes add up to 76, with 4 of them on hole 18.
const int32_t kStrokes[18] = {5, 4, 3, 6, 4, 5, 2, 5, 4, 4, 4, 5, 4, 3, 3, 6, 5, 4};

// Drives the card with the same calls for each hole: start it, add strokes, mark it finished,
// record it. Leaving out the last two on the final hole gives the tests an unfinished hole to look
// at.
class GolferCardTest : public GameDataTest {
protected:
    tTWGolferCardComponent* MakeCard()
    {
        tCGEntity* golfer = Track(new tCGEntity(tCGHash("TWGolfer00")));
        tTWGolferCardComponent* card = new tTWGolferCardComponent(golfer);
        golfer->AddComponent(card);
        return card;
    }
    // Plays the holes in the given order; the last one stays unholed with
    // its strokes on the card.
    static void Play(tTWGolferCardComponent* card, const std::vector<int32_t>& order)
    {
        for (size_t i = 0; i < order.size(); ++i) {
            const int32_t h = order[i];
            card->StartHole(h);
            const bool last = i + 1 == order.size();
            for (int s = 0; s < kStrokes[h - 1]; ++s)
                card->AddStroke();
            if (last)
                return;
            card->SetHoleFinished(true);
            card->RecordHole(h);
        }
    }
};

TEST_F(GolferCardTest, TeeChoiceFollowsTheRulesTeePosition)
{
    // Positions 0 to 2 map to choices 2 to 0, and a value outside that range, such as 7, gives the
    // middle choice 1.
    for (auto [position, choice] : {std::pair{0, 2}, std::pair{1, 1}, std::pair{2, 0}, std::pair{7, 1}}) {
        tTWSettingsEntity::GetGameSettings().m_teePosition = position;
        EXPECT_EQ(MakeCard()->GetTeeChoice(), choice) << position;
    }
    // The settings are shared between tests, so the position goes back to 0.
    tTWSettingsEntity::GetGameSettings().m_teePosition = 0;
}

TEST_F(GolferCardTest, RoundOfEighteenWithAPickUpOnTheLast)
{
    LoadCourse("links18");
    tTWGolferCardComponent* card = MakeCard();
    std::vector<int32_t> order;
    for (int h = 1; h <= 18; ++h)
        order.push_back(h);
    Play(card, order);
    int32_t strokes = 0, par = 0;
    // Passing true includes the hole in play: 76 strokes against a par of 72 gives 4.
    EXPECT_EQ(card->GetScoreToPar(&strokes, &par, true), 4);
    EXPECT_EQ(strokes, 76);
    EXPECT_EQ(par, 72);
    // Four strokes have been taken and the hole is not finished, so the next one is number 5.
    EXPECT_EQ(card->GetStrokeNumber(), 5);
    EXPECT_EQ(card->GetStrokesOnHole(18), 4);
    // Passing false counts recorded holes only, which leaves out the 4 strokes on hole 18: 76 less
    // 4 is 72.
    EXPECT_EQ(card->GetTotalStrokes(false), 72);
    // Recording a hole that was never finished adds one stroke, so hole 18 becomes 5 and the round
    // 77, five over par.
    card->RecordHole(18);
    EXPECT_EQ(card->GetScoreToPar(&strokes, &par, true), 5);
    EXPECT_EQ(strokes, 77);
    EXPECT_EQ(par, 72);
    EXPECT_EQ(card->GetStrokesOnHole(18), 5) << "hole 18 has its own entry";
    EXPECT_TRUE(card->IsHoleRecorded(18));
    ASSERT_EQ(card->GetRecordedCount(), 18);
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(card->GetRecordedHole(i), i + 1);

    // The same strokes over drawn holes give the same totals.
    tTWGolferCardComponent* drawn = MakeCard();
    int32_t first[18];
    const int n = tTWGameSettings::BuildHoleList(3, 4242, first);
    std::vector<int32_t> shuffled(first, first + n);
    // Fills the draw up to all eighteen holes without repeats. Hole 18 is held back and goes last
    // unless the draw already contains it.
    for (int h = 1; h <= 18; ++h)
        if (std::find(shuffled.begin(), shuffled.end(), h) == shuffled.end() && h != 18)
            shuffled.push_back(h);
    if (std::find(shuffled.begin(), shuffled.end(), 18) == shuffled.end())
        shuffled.push_back(18);
    ASSERT_EQ(shuffled.size(), 18u);
    Play(drawn, shuffled);
    drawn->RecordHole(shuffled.back());
    EXPECT_EQ(drawn->GetScoreToPar(&strokes, &par, true), 5);
    EXPECT_EQ(strokes, 77);
    EXPECT_EQ(par, 72);
    // The card keeps the order of play, not the order of hole numbers.
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(drawn->GetRecordedHole(i), shuffled[size_t(i)]);
}

// Par falls back to 4 with no course loaded and for hole 0, which no course has.
TEST_F(GolferCardTest, ParsFromTheCourseElseFour)
{
    EXPECT_EQ(tTWGolferCardComponent::GetHolePar(1), 4) << "no course";
    LoadCourse("brookmoor");
    for (auto [hole, par] : {std::pair{1, 4}, std::pair{2, 3}, std::pair{3, 4}, std::pair{4, 4}, std::pair{0, 4}})
        EXPECT_EQ(tTWGolferCardComponent::GetHolePar(hole), par) << hole;
}

TEST_F(GolferCardTest, StrokeNumberAndHolesOutsideTheCard)
{
    tTWGolferCardComponent* card = MakeCard();
    card->StartHole(5);
    EXPECT_EQ(card->GetStrokeNumber(), 1);
    card->AddStroke();
    card->AddStroke();
    card->SetHoleFinished(true);
    // Once the hole is finished the number stays at the 2 strokes taken and no longer points to a
    // next one.
    EXPECT_EQ(card->GetStrokeNumber(), 2);
    for (int32_t bad : {0, 19, -3}) {
        card->StartHole(bad);
        card->RecordHole(bad);
        EXPECT_FALSE(card->IsHoleRecorded(bad));
        EXPECT_EQ(card->GetStrokesOnHole(bad), 0);
    }
    // Holes outside 1 to 18 are ignored altogether, so hole 5 and its 2 strokes are still current.
    EXPECT_EQ(card->GetCurrentHole(), 5);
    EXPECT_EQ(card->GetHoleStrokes(), 2);
    EXPECT_EQ(card->GetRecordedCount(), 0);
    // Play-offs record beyond 18 holes: the order stops, the totals go on.
    for (int i = 0; i < 20; ++i) {
        card->StartHole(1 + i % 18);
        card->AddStroke();
        card->SetHoleFinished(true);
        card->RecordHole(1 + i % 18);
    }
    EXPECT_EQ(card->GetRecordedCount(), 18);
    // Twenty holes of one stroke each. The 2 strokes on hole 5 were never recorded and do not
    // count.
    EXPECT_EQ(card->GetTotalStrokes(false), 20);
    // With no course each hole has par 4, so 20 holes give 80, including holes 1 and 2 played a
    // second time.
    EXPECT_EQ(card->GetTotalPar(false), 80);
}

}  // namespace
