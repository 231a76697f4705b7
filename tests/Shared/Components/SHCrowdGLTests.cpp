// A crowd group with its content on brookmoor, on the headless GL device:
// its members draw where the camera projects them, a hidden model slot takes
// its members off screen, and the members' clothes take their colours from
// the colour lookup, member by member.
#include "Shared/Components/SHBrookmoorScreenTest.h"

#include "CoreGame/Code/Components/CGComponentRender.h"
#include "Shared/Components/SHCrowdComponent.h"
#include "Shared/Entities/SHWindEntity.h"

#include "PX2D.h"
#include "PXAnimList.h"
#include "PXSkeleton.h"
#include "PXMaterial.h"
#include "PXScreen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// The back buffer is cleared to this grey, whose three channels are all 64, so a torso pixel that
// shows bare background has no spread and can't pass as coloured cloth.
constexpr uint32_t kCrowdClear = 0xFF404040u;
constexpr int kCrowdW = 640, kCrowdH = 480;

class SHCrowdGL : public tBrookmoorScreenTest {
protected:
    void SetUp() override
    {
        tBrookmoorScreenTest::SetUp();
        // Without a host no crowd is built, so the pointers stay null and TearDown has to make the
        // same check before it uses them.
        if (!host)
            return;
        // The test compares frames pixel by pixel, and scenery moved by wind between them would
        // count as a difference.
        SHWind_SetVelocity(pvector());
        // As the engine starts: skeletons (the spectators' 16 bones) and animations.
        PXSkeleton_Startup();
        PXAnim_Init();
        m_world = new tCGEntity(tCGHash("CROWD_GL_WORLD"));
        m_crowd = new tSHCrowdComponent(m_world);
        m_world->AddComponent(m_crowd);
        // The groups' render items go on the course's render component, not on an entity of this
        // fixture, so they don't go away with m_world.
        m_crowd->SetRenderComponent(m_course->GetComponent<tCGComponentRender>());
    }
    void TearDown() override
    {
        if (host) {
            // The groups must give back their items while the course's render component still
            // exists, hence before the crowd is detached and the base class tears down.
            m_crowd->ReleaseAllGroups();
            m_crowd->SetRenderComponent(nullptr);
            m_world->Kill();
            CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
        }
        tBrookmoorScreenTest::TearDown();
    }

    float GroundZ(float x, float y) const
    {
        tCollisionResult hit;
        // The search starts from a height of 100,000; where it finds no ground the height is 0.
        return Ground().FindGround(pvector(x, y, 100000.0f), &hit) ? hit.point.z : 0.0f;
    }
    // The eye at `at` looking along +y (x to the right, z up).
    void Place(const pvector& at)
    {
        // Rows are the eye's axes in the world: its x stays x, its y becomes world z and its z
        // becomes world -y, with the position in the last row.
        m_eye->GetOrCreateComponent<tCGComponentPosition>()->SetWorldTransform(
            msmatrix{{{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {at.x, at.y, at.z, 1}}});
    }
    std::vector<uint32_t> Frame()
    {
        // Each call moves time on by 1/30 s, so animation may go on between two captured frames.
        const tCGTimeStep step{1.0f / 30.0f, 1.0f / 30.0f};
        SH_UpdateFrame(&step, 0);
        m_crowd->Update(step.dt);
        PX2D_Clear(kCrowdClear, 13);
        SH_RenderFrame();
        PX2D_Flush();
        return bitmap_test::BackBuffer(kCrowdW, kCrowdH);
    }
    static bool Project(const pvector& p, int* x, int* y)
    {
        pvector s;
        float inv = 0.0f;
        // The projection takes a non-const pointer, so it gets a copy of the point.
        pvector q = p;
        PXScreen_WorldToScreen(&q, &s, &inv);
        const tPX2DRect screen = PX2D_GetScreenRect();
        *x = int(s.x - screen.x0);
        *y = int(s.y - screen.y0);
        // A point counts only with a negative `inv` and inside the back buffer; x and y are
        // written even when the result is false.
        return inv < 0.0f && *x >= 0 && *y >= 0 && *x < kCrowdW && *y < kCrowdH;
    }
    static int Channel(uint32_t c, int shift) { return int((c >> shift) & 0xFFu); }
    static bool Differs(uint32_t a, uint32_t b)
    {
        // Alpha is ignored, and a channel must be more than 12 apart: 64 against 76 is the same,
        // 64 against 77 differs.
        for (int shift : {0, 8, 16})
            if (std::abs(Channel(a, shift) - Channel(b, shift)) > 12)
                return true;
        return false;
    }

    tCGEntity* m_world = nullptr;
    tSHCrowdComponent* m_crowd = nullptr;
};

TEST_F(SHCrowdGL, AGroupOfFortyDrawsWhereItsMembersStandInTheirOwnColours)
{
    ASSERT_NE(m_crowd->GetSourceModel(0), nullptr) << "the spectators did not load";
    pvector pin;
    ASSERT_TRUE(m_course->GetPinPosition(&pin, 1));
    // One row of forty, 60 cm apart, across the view.
    const pvector centre = pin + pvector(0.0f, 3000.0f, 0.0f);
    std::vector<pvector> members;
    for (int k = 0; k < 40; ++k) {
        // Offsets run from -1170 for member 0 to +1170 for member 39, so the row is centred on the
        // view.
        const float x = centre.x - 1170.0f + 60.0f * float(k);
        members.emplace_back(x, centre.y, GroundZ(x, centre.y));
    }
    tSHCrowdComponent::tGroup* group = m_crowd->AddGroup(40, members.data(), 1);
    ASSERT_NE(group, nullptr);
    ASSERT_NE(group->GetMaterial(), nullptr);
    m_crowd->SetHole(1);
    Place(pvector(centre.x, centre.y - 2500.0f, members[0].z + 150.0f));

    // The torso of every member, and which slot draws it.
    const std::vector<uint32_t> with = Frame();
    struct tSpot {
        int x = 0, y = 0, slot = 0;
    };
    std::vector<tSpot> spots;
    for (int k = 0; k < 40; ++k) {
        tSpot s;
        // Members are dealt to the slots in turn: forty make six slots, and slot 0 holds members
        // 0, 6, 12 and so on to 36.
        s.slot = k % group->GetModelCount();
        ASSERT_TRUE(Project(members[size_t(k)] + pvector(0.0f, 0.0f, 125.0f), &s.x, &s.y)) << k;
        spots.push_back(s);
    }
    // Hole 2 has no group here, so this frame is the same view without the crowd.
    m_crowd->SetHole(2);
    const std::vector<uint32_t> without = Frame();
    m_crowd->SetHole(1);
    group->GetSlot(0).visible = false;
    const std::vector<uint32_t> hidden = Frame();
    ASSERT_EQ(with.size(), size_t(kCrowdW * kCrowdH));
    ASSERT_EQ(without.size(), with.size());
    ASSERT_EQ(hidden.size(), with.size());

    int drawn = 0, gone = 0, kept = 0, coloured = 0;
    std::vector<uint32_t> torsos;
    for (int k = 0; k < 40; ++k) {
        const tSpot& s = spots[size_t(k)];
        const size_t at = size_t(s.y) * kCrowdW + size_t(s.x);
        drawn += Differs(with[at], without[at]) ? 1 : 0;
        // A member of the hidden slot must match the empty frame, and one of another slot must
        // still match the full frame.
        if (s.slot == 0)
            gone += Differs(hidden[at], without[at]) ? 0 : 1;
        else
            kept += Differs(hidden[at], with[at]) ? 0 : 1;
        const int r = Channel(with[at], 16), g = Channel(with[at], 8), b = Channel(with[at], 0);
        const int spread = std::max({r, g, b}) - std::min({r, g, b});
        // Coloured means a spread above a quarter of the brightest channel: 200, 160, 140 passes
        // (240 > 200), while 200, 180, 160 doesn't (160).
        coloured += spread * 4 > std::max({r, g, b, 1}) ? 1 : 0;
        torsos.push_back(with[at] & 0xFFFFFFu);
    }
    EXPECT_GE(drawn, 38) << "members drawn at their torsos";
    EXPECT_EQ(gone, 7) << "the hidden slot's seven members";
    // Forty less the seven hidden leaves 33, so two may change between the frames.
    EXPECT_GE(kept, 31) << "the other slots' members stay";
    // std::unique drops only neighbouring duplicates, so the colours are sorted first.
    std::sort(torsos.begin(), torsos.end());
    const auto distinct = std::unique(torsos.begin(), torsos.end()) - torsos.begin();
    EXPECT_GE(coloured, 25) << "clothes in colour, not the grey cloth";
    EXPECT_GE(distinct, 20) << "the colours differ member by member";
}

}  // namespace
