// The crowd without its content: how members fill model slots, the
// transition table's reader, sampling counts, excitement and reaction
// states, holes and their render items, turning to the focus and clearing
// the line of play.

#include "Shared/Components/SHCrowdComponent.h"

#include "CoreGame/Code/CGEntity.h"
#include "CoreGame/Code/Components/CGComponentRender.h"
#include "Shared/Components/SHComponentRender.h"

#include "PXCSVFile.h"
#include "PXTrig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

class CrowdTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        owner = new tCGEntity(tCGHash("CROWD_TEST"));
        crowd = new tSHCrowdComponent(owner, false);
        owner->AddComponent(crowd);
        render = new tSHComponentRender(owner);
        owner->AddComponent(render);
        crowd->SetRenderComponent(render);
    }
    void TearDown() override
    {
        // The groups' items live on the render component: they go first.
        crowd->ReleaseAllGroups();
        crowd->SetRenderComponent(nullptr);
        owner->Kill();
        CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
    }

    // A row of n members `spacing` apart along x from `start`.
    static std::vector<pvector> Row(int n, pvector start = pvector(0, 0, 0), float spacing = 100.0f)
    {
        std::vector<pvector> p;
        for (int i = 0; i < n; ++i)
            p.push_back(start + pvector(spacing * float(i), 0, 0));
        return p;
    }
    tSHCrowdComponent::tGroup* Add(int n, int hole, pvector start = pvector(0, 0, 0), float spacing = 100.0f)
    {
        const std::vector<pvector> p = Row(n, start, spacing);
        return crowd->AddGroup(n, p.data(), hole);
    }
    int32_t ItemCount() const { return int32_t(render->GetItems().size()); }

    tCGEntity* owner = nullptr;
    tSHCrowdComponent* crowd = nullptr;
    tSHComponentRender* render = nullptr;
};

// Members go to slot k mod M as instance k div M, M = min((n + 5) / 6, 6);
// past 32 instances a slot they are dropped.
TEST_F(CrowdTest, MembersFillTheModelSlotsInTurn)
{
    const struct {
        int members;
        std::vector<int> instances;
    } cases[] = {{1, {1}}, {7, {4, 3}}, {40, {7, 7, 7, 7, 6, 6}}, {200, {32, 32, 32, 32, 32, 32}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.members);
        tSHCrowdComponent::tGroup* g = Add(c.members, 2);
        ASSERT_NE(g, nullptr);
        ASSERT_EQ(g->GetModelCount(), int32_t(c.instances.size()));
        int total = 0;
        for (size_t r = 0; r < c.instances.size(); ++r) {
            EXPECT_EQ(g->GetSlot(int32_t(r)).instanceCount, c.instances[r]) << "slot " << r;
            total += c.instances[r];
        }
        EXPECT_EQ(g->GetMemberCount(), total);
        // Member k stands in its slot's place k div M.
        const tSHCrowdComponent::tSlot& last = g->GetSlot((c.members - 1) % g->GetModelCount());
        if ((c.members - 1) / g->GetModelCount() < 32) {
            EXPECT_FLOAT_EQ(last.positions[size_t((c.members - 1) / g->GetModelCount())].x,
                            100.0f * float(c.members - 1));
        }
    }
    // A group of 200 keeps 192; its centre is the mean of the kept members.
    const tSHCrowdComponent::tGroup* big = crowd->GetGroups(2).back();
    EXPECT_EQ(big->GetMemberCount(), 192);
    EXPECT_NEAR(big->GetCentre().x, 100.0f * 191.0f / 2.0f, 0.5f);
}

TEST_F(CrowdTest, BadGroupsAndADisabledCrowdAddNothing)
{
    const std::vector<pvector> p = Row(5);
    EXPECT_EQ(crowd->AddGroup(0, p.data(), 1), nullptr);
    EXPECT_EQ(crowd->AddGroup(-3, p.data(), 1), nullptr);
    EXPECT_EQ(crowd->AddGroup(5, nullptr, 1), nullptr);
    EXPECT_EQ(crowd->AddGroup(5, p.data(), 0), nullptr);
    EXPECT_EQ(crowd->AddGroup(5, p.data(), 19), nullptr);
    crowd->SetEnabled(false);
    EXPECT_EQ(crowd->AddGroup(5, p.data(), 1), nullptr);
    crowd->SetEnabled(true);
    EXPECT_NE(crowd->AddGroup(5, p.data(), 1), nullptr);
    EXPECT_EQ(crowd->GetGroups(1).size(), 1u);
}

// Shade bytes are 0, 84 or 169, hues 0-255; the colour coordinate of member
// k is (k + 0.5) / n.
TEST_F(CrowdTest, ColourTableAndColourCoordinates)
{
    tSHCrowdComponent::tGroup* g = Add(40, 3);
    ASSERT_EQ(g->GetColourTable().size(), 160u);
    bool shades[3] = {};
    for (uint32_t c : g->GetColourTable()) {
        const uint32_t shade = c >> 8;
        ASSERT_TRUE(shade == 0 || shade == 84 || shade == 169) << shade;
        shades[shade == 0 ? 0 : shade == 84 ? 1 : 2] = true;
    }
    EXPECT_TRUE(shades[0] && shades[1] && shades[2]);
    EXPECT_FLOAT_EQ(g->GetSlot(1).colourCoords[2], (13.0f + 0.5f) / 40.0f);  // member 13 = slot 1, place 2
}

std::vector<tSHCrowdComponent::tTransitionTable::value_type> Read(const std::string& text, bool* started = nullptr)
{
    tCSVFile csv;
    EXPECT_TRUE(csv.OpenMemory(text.data(), uint32_t(text.size())));
    tSHCrowdComponent::tTransitionTable table;
    const bool s = tSHCrowdComponent::ReadTransitions(csv, &table);
    if (started)
        *started = s;
    return table;
}

// Rows before "START" are notes; a numbered row opens an animation with its
// first transition; rows with an empty first cell add to it; "END" ends.
TEST(CrowdTransitions, StartNumberedAndContinuationRowsAndEnd)
{
    const std::string text = "1,,,,,,9,9,9\n"  // before START: ignored
                             "START\n"
                             "1,idle,,,,,1,8,1\n"
                             ",,,,,,2,2,3\n"
                             "3,cheer,,,,,2,5,4\n"
                             ",,,,,,1,1,7\n"
                             "END\n"
                             "2,clap,,,,,1,1,1\n";
    bool started = false;
    const auto table = Read(text, &started);
    EXPECT_TRUE(started);
    ASSERT_EQ(table.size(), 3u);
    ASSERT_EQ(table[0].size(), 2u);
    EXPECT_EQ(table[0][0].target, 0);
    EXPECT_EQ(table[0][0].weight, 8);
    EXPECT_EQ(table[0][0].mask, 1);
    EXPECT_EQ(table[0][1].target, 1);
    EXPECT_EQ(table[0][1].mask, 3);
    EXPECT_TRUE(table[1].empty()) << "the row after END is not read";
    ASSERT_EQ(table[2].size(), 2u);
    EXPECT_EQ(table[2][0].target, 1);
    EXPECT_EQ(table[2][1].weight, 1);
}

// Bad rows are skipped (the reader goes on), zero weights and unknown
// targets dropped, and a table without "END" stops at the file's end.
TEST(CrowdTransitions, BadRowsAreSkippedAndAMissingEndStopsAtTheEnd)
{
    const struct {
        const char* rows;
        size_t animations;
        size_t firstCount;
    } cases[] = {
        {"START\n1,,,,,,x,2,1\n,,,,,,2,2,1\n", 1, 1},        // bad target cell, then a good row
        {"START\n1,,,,,,1,two,1\n,,,,,,1,3,1\nEND\n", 1, 1},  // bad weight
        {"START\n1,,,,,,1,2,\n", 0, 0},                      // no mask: nothing kept
        {"START\n1,,,,,,1,0,1\n,,,,,,0,3,1\n,,,,,,2,-1,1\n", 0, 0},  // zero weight, target 0, negative weight
        {"START\n,,,,,,1,2,1\n", 0, 0},                      // a continuation before any animation
        {"START\nx1,,,,,,1,2,1\n,,,,,,1,2,1\n", 0, 0},       // a bad number: its rows belong nowhere
        {"1,,,,,,1,2,1\n", 0, 0},                            // no START at all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows);
        const auto table = Read(c.rows);
        size_t kept = 0;
        for (const auto& list : table)
            kept += list.empty() ? 0 : 1;
        EXPECT_EQ(kept, c.animations);
        if (c.animations) {
            EXPECT_EQ(table[0].size(), c.firstCount);
        }
    }
}

TEST(CrowdSampling, FramesAtTheSampleRate)
{
    EXPECT_EQ(tSHCrowdComponent::SampledFrameCount(61, 60.0f), 30);
    EXPECT_EQ(tSHCrowdComponent::SampledFrameCount(31, 30.0f), 31);
    EXPECT_EQ(tSHCrowdComponent::SampledFrameCount(10, 15.0f), 20);
    EXPECT_EQ(tSHCrowdComponent::SampledFrameCount(61, 0.0f), 0);
    EXPECT_EQ(tSHCrowdComponent::SampledFrameCount(61, -30.0f), 0);
}

// States: excitement 0 is always calm (1); at 100 the crowd is excited (4)
// or pleased (2), calm only when the draw lands exactly on the split.
TEST(CrowdStates, ExcitementChoosesTheReaction)
{
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(tSHCrowdComponent::ChooseState(0.0f), 1);
    int counts[5] = {};
    for (int i = 0; i < 1000; ++i) {
        const int32_t s = tSHCrowdComponent::ChooseState(100.0f);
        ASSERT_TRUE(s == 1 || s == 2 || s == 4) << s;
        ++counts[s];
    }
    EXPECT_GT(counts[4], 200);
    EXPECT_GT(counts[2], 200);
    EXPECT_LT(counts[1], 100);
}

// An excitement of 3 asked by the game is 0 after the next update, and every
// slot is calm.
TEST_F(CrowdTest, ALowExcitementFallsToZeroAndEverySlotIsCalm)
{
    crowd->AddAnimation({2, std::vector<msmatrix>(2 * tSHCrowdComponent::kNodes, *PXMatrix_GetIdentity())});
    Add(40, 1);
    Add(7, 1);
    crowd->SetHole(1);
    for (tSHCrowdComponent::tGroup* g : crowd->GetGroups(1))
        for (int32_t r = 0; r < g->GetModelCount(); ++r)
            g->GetSlot(r).state = 4;
    crowd->SetRequestedExcitement(3);
    crowd->Update(1.0f / 60.0f);
    EXPECT_EQ(crowd->GetExcitement(), 0.0f);
    for (tSHCrowdComponent::tGroup* g : crowd->GetGroups(1))
        for (int32_t r = 0; r < g->GetModelCount(); ++r)
            EXPECT_EQ(g->GetSlot(r).state, 1);
    // A level of 50 is taken over and then decays by 1 % a frame.
    crowd->SetRequestedExcitement(50);
    crowd->Update(1.0f / 60.0f);
    EXPECT_FLOAT_EQ(crowd->GetExcitement(), 50.0f);
    crowd->Update(1.0f / 60.0f);
    EXPECT_FLOAT_EQ(crowd->GetExcitement(), 49.5f);
}

// Animation time runs at 30 frames a second and wraps into the next
// animation the transitions allow for the slot's state.
TEST_F(CrowdTest, TimeWrapsIntoAnAllowedAnimation)
{
    for (int32_t frames : {4, 6, 8})
        crowd->AddAnimation({frames, std::vector<msmatrix>(size_t(frames) * 16, *PXMatrix_GetIdentity())});
    // From 0: to 1 when calm, to 2 when excited.
    crowd->SetTransitions({{{1, 5, 1}, {2, 5, 4}}});
    Add(6, 1);
    crowd->SetHole(1);
    crowd->Update(3.0f / 30.0f);
    tSHCrowdComponent::tSlot& slot = crowd->GetGroups(1)[0]->GetSlot(0);
    EXPECT_EQ(slot.animation, 0);
    EXPECT_NEAR(slot.time, 3.0f, 1e-4f);
    crowd->Update(2.0f / 30.0f);
    EXPECT_EQ(slot.animation, 1);
    EXPECT_NEAR(slot.time, 1.0f, 1e-4f);
}

// Every member turns to face the focus: its matrix's forward (the model's
// -y after the quarter turn) points at the focus.
TEST_F(CrowdTest, MembersTurnToFaceTheFocus)
{
    crowd->AddAnimation({1, std::vector<msmatrix>(16, *PXMatrix_GetIdentity())});
    Add(12, 1, pvector(-600, 300, 0));
    crowd->SetHole(1);
    for (const pvector& focus : {pvector(0, 2000, 0), pvector(-3000, -500, 0), pvector(5000, 300, 0)}) {
        SCOPED_TRACE(focus.x);
        crowd->SetFocus(focus);
        crowd->Update(1.0f / 60.0f);
        const tSHCrowdComponent::tGroup* g = crowd->GetGroups(1)[0];
        for (int32_t r = 0; r < g->GetModelCount(); ++r) {
            const tSHCrowdComponent::tSlot& s = g->GetSlot(r);
            for (int32_t i = 0; i < s.instanceCount; ++i) {
                const msmatrix& m = s.transforms[size_t(i)];
                const pvector to = focus - s.positions[size_t(i)];
                const float len = std::sqrt(to.x * to.x + to.y * to.y);
                // The turn is the heading to the focus plus a quarter turn.
                const float angle = std::atan2(m.m[0][1], m.m[0][0]);
                const float want = std::atan2(to.y / len, to.x / len) + 3.14159265f / 2.0f;
                float diff = std::remainder(angle - want, 2.0f * 3.14159265f);
                EXPECT_NEAR(diff, 0.0f, 0.01f);
                EXPECT_FLOAT_EQ(m.m[3][0], s.positions[size_t(i)].x);
                EXPECT_NEAR(m.m[2][2], 1.0f, 0.051f);
            }
        }
    }
}

// SetHole of the current hole changes nothing and calls nothing; a new hole
// swaps the render items and reports the new hole's members.
TEST_F(CrowdTest, SetHoleSwapsItemsAndReportsOnce)
{
    static int calls = 0;
    static int32_t reported = 0;
    calls = 0;
    crowd->SetHoleChangedCallback([](const pvector*, int32_t count) {
        ++calls;
        reported = count;
    });
    Add(7, 1);
    Add(40, 1);
    Add(12, 2);
    const int32_t before = ItemCount();
    crowd->SetHole(1);
    EXPECT_EQ(ItemCount(), before + 2);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(reported, 47);
    crowd->SetHole(1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(ItemCount(), before + 2);
    crowd->SetHole(2);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(reported, 12);
    EXPECT_EQ(ItemCount(), before + 1);
    EXPECT_EQ(crowd->GetGroups(1)[0]->GetRenderItem(), nullptr);
    EXPECT_NE(crowd->GetGroups(2)[0]->GetRenderItem(), nullptr);
    // A group added to the current hole draws at once.
    Add(6, 2);
    EXPECT_EQ(ItemCount(), before + 2);
    // With no hole current (a new round) nothing draws; the hole comes back
    // whole, with its callback.
    crowd->ResetCurrentHole();
    EXPECT_EQ(ItemCount(), before);
    EXPECT_EQ(crowd->GetCurrentHole(), -1);
    crowd->SetHole(2);
    EXPECT_EQ(ItemCount(), before + 2);
    EXPECT_EQ(calls, 3);
    // Releasing takes the items away with the groups.
    crowd->ReleaseAllGroups();
    EXPECT_EQ(ItemCount(), before);
    EXPECT_TRUE(crowd->GetGroups(2).empty());
}

// On the current hole only groups within 10,000 of the segment keep items.
TEST_F(CrowdTest, SetHoleAndCullDropsFarGroups)
{
    tSHCrowdComponent::tGroup* near = Add(6, 4, pvector(5000, 9000, 0));   // 9,000 from the segment
    tSHCrowdComponent::tGroup* far = Add(6, 4, pvector(5000, 11000, 0));   // 11,000
    tSHCrowdComponent::tGroup* beyond = Add(6, 4, pvector(30000, 0, 0));  // past B: 10,250 from B (centre x 30,250)
    crowd->SetHoleAndCull(4, pvector(0, 0, 0), pvector(20000, 0, 0));  // a new hole: every group
    EXPECT_NE(near->GetRenderItem(), nullptr);
    EXPECT_NE(far->GetRenderItem(), nullptr);
    EXPECT_NE(beyond->GetRenderItem(), nullptr);
    crowd->SetHoleAndCull(4, pvector(0, 0, 0), pvector(20000, 0, 0));
    EXPECT_NE(near->GetRenderItem(), nullptr);
    EXPECT_EQ(far->GetRenderItem(), nullptr);
    EXPECT_EQ(beyond->GetRenderItem(), nullptr);
    crowd->SetHoleAndCull(4, pvector(0, 20000, 0), pvector(40000, 20000, 0));
    EXPECT_EQ(near->GetRenderItem(), nullptr);
    EXPECT_NE(far->GetRenderItem(), nullptr);
    EXPECT_EQ(crowd->GetCurrentHole(), 4);
}

// A member within 400 of the focus hides its slot; so does one standing in
// the line of play ahead (within the clearance), or one close behind.
TEST_F(CrowdTest, ClearingTheLineOfPlayHidesSlots)
{
    // Members 1,000 apart along x: even ones in slot 0, odd ones in slot 1.
    tSHCrowdComponent::tGroup* g = Add(12, 1, pvector(0, 0, 0), 1000.0f);
    ASSERT_EQ(g->GetModelCount(), 2);
    crowd->SetHole(1);
    const pvector aim(0, 1, 0);
    const struct {
        pvector focus;
        float clearance;
        bool slot0, slot1;
    } cases[] = {
        {pvector(0, -300, 0), 5000, false, true},     // member 0 within 400, ahead
        {pvector(300, 0, 0), 5000, false, true},      // member 0 within 400, beside the line
        {pvector(1000, 300, 0), 5000, true, false},   // member 1 close behind the focus
        {pvector(2000, -1500, 0), 5000, false, true}, // member 2 ahead in the line of play
        {pvector(2000, -1500, 0), 1000, true, true},  // ... but past the clearance
        {pvector(0, -5000, 0), 9000, true, true},     // everyone 2,000 or more away
    };
    for (const auto& c : cases) {
        crowd->SetFocus(c.focus);
        crowd->SetClearance(c.clearance);
        crowd->ClearLineOfPlay(aim);
        EXPECT_EQ(g->GetSlot(0).visible, c.slot0) << c.focus.x << "," << c.focus.y << " / " << c.clearance;
        EXPECT_EQ(g->GetSlot(1).visible, c.slot1) << c.focus.x << "," << c.focus.y << " / " << c.clearance;
    }
}

}  // namespace
