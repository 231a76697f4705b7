// Evaluate on the demo course and the rating rules.

#include "Game/GameFixture.h"
#include "Shared/Course/SHCourseTestSupport.h"

#include "Core/Club.h"
#include "Game/Components/TWShotInstance.h"
#include "Shared/Components/SHCourseCollisionComponent.h"

#include <cmath>

namespace {

// Checks where a ball is played from after a shot and how well the shot is rated. The Evaluate
// tests build a shot on a loaded course, run Evaluate once, and read back its flags, m_playOn and
// rating. The rating test needs no course: it hands distances, par, stroke, club and surfaces
// straight to Rate and passes the result to BandOf. Lengths are in centimetres, and this constant
// converts from yards.
constexpr float kShotYd = 91.44f;
using F = tTWShotInstance;

class EvaluateTest : public GameDataTest {
protected:
    // A drive on hole 2 of brookmoor from its tee, to rest at `rest`.
    tTWShotInstance Shot(const pvector& rest, int16_t hole = 2)
    {
        // A course must be loaded before this helper runs, because the tee and both lies are read
        // from it.
        tSHCourseEntity* course = tSHCourseEntity::Find();
        tTWShotInstance s;
        pvector tee;
        EXPECT_TRUE(course->GetTeePosition(&tee, hole, 0));
        s.m_start = tee;
        // SnapToGround moves the point onto the ground and returns the surface there, so position
        // and lie always belong together.
        s.m_startLie = course->SnapToGround(&s.m_start);
        s.m_rest = rest;
        s.m_restLie = course->SnapToGround(&s.m_rest);
        s.m_hole = hole;
        s.m_golfer = 0;
        s.m_stroke = 1;
        s.m_clubItemId = 1001;
        return s;
    }
    pvector Pin(int hole)
    {
        pvector pin;
        EXPECT_TRUE(tSHCourseEntity::Find()->GetPinPosition(&pin, hole));
        return pin;
    }
    static void ExpectFlags(const tTWShotInstance& s, uint16_t set, uint16_t clear)
    {
        // Every bit in `set` must be present and no bit in `clear`; bits named in neither mask go
        // unchecked.
        EXPECT_EQ(s.m_flags & set, set) << std::hex << s.m_flags;
        EXPECT_EQ(s.m_flags & clear, 0) << std::hex << s.m_flags;
    }
    static void ExpectAt(const pvector& a, const pvector& b)
    {
        // Only x and y are compared, so a difference in ground height does not fail the test.
        EXPECT_NEAR(a.x, b.x, 1e-3f);
        EXPECT_NEAR(a.y, b.y, 1e-3f);
    }
};

TEST_F(EvaluateTest, RestInWaterGoesBackWithAPenalty)
{
    LoadCourse("brookmoor");
    tTWShotInstance s = Shot(pvector(17500.0f, -4500.0f, 0.0f));
    ASSERT_EQ(s.m_restLie, SurfaceId("water"));
    s.Evaluate();
    // The shot starts from the tee position, but m_teed was not set, so kFlagTeed has to stay
    // clear.
    ExpectFlags(s, F::kFlagWater | F::kFlagMoved | F::kFlagPenalty | F::kFlagDropped | F::kFlagEvaluated,
                F::kFlagHoled | F::kFlagTeed);
    ExpectAt(s.m_playOn, s.m_start);
    EXPECT_EQ(s.m_rating, 0) << "water takes 100";
    EXPECT_EQ(s.m_ratingBand, 4);
}

TEST_F(EvaluateTest, CupsOwnAndOthersAndTheTeePeg)
{
    LoadCourse("brookmoor");
    // The ball rests in hole 1's cup while the shot belongs to hole 2, so it is penalised and not
    // holed.
    tTWShotInstance other = Shot(Pin(1));
    ASSERT_EQ(other.m_restLie, SurfaceId("cup"));
    other.Evaluate();
    ExpectFlags(other, F::kFlagPenalty | F::kFlagMoved | F::kFlagDropped, F::kFlagHoled | F::kFlagWater);
    ExpectAt(other.m_playOn, other.m_start);

    tTWShotInstance own = Shot(Pin(2));
    own.m_teed = 1;
    own.Evaluate();
    ExpectFlags(own, F::kFlagHoled | F::kFlagTeed | F::kFlagEvaluated, F::kFlagPenalty | F::kFlagMoved | F::kFlagDropped);
    // A holed ball stays at the pin; it is neither moved nor dropped.
    ExpectAt(own.m_playOn, Pin(2));
}

TEST_F(EvaluateTest, BoundaryMissWithAPlayableAdjustedPoint)
{
    tSHCourseEntity* course = LoadCourse("brookmoor");
    // A water area whose east side runs 100 cm east of a rest on hole 2's
    // fairway: the rest is pushed out 150 cm beyond that side.
    const pvector rest(14800.0f, -6000.0f, 0.0f);
    tSHHoleFile file;
    // The east side is at x 14900 and the rest at 14800, so the adjusted point is 14900 + 150 =
    // 15050.
    file.splines.push_back(CourseTestRectangle(14000, -7000, 14900, -5000, SurfaceId("water")));
    course->GetHoleData().Set(file);
    pvector adjusted;
    ASSERT_FALSE(course->CheckBoundaries(rest, &adjusted));
    EXPECT_NEAR(adjusted.x, 15050.0f, 1.0f);
    // SnapToGround writes to its argument, so a copy keeps `adjusted` unchanged for the later
    // comparison.
    pvector ground = adjusted;
    ASSERT_TRUE(Surface_HasFlags(course->SnapToGround(&ground), kSurfaceFairway));
    tTWShotInstance s = Shot(rest);
    s.Evaluate();
    // The ball is moved and dropped without a penalty, because the adjusted point is on a fairway
    // that hole 2 may use.
    ExpectFlags(s, F::kFlagMoved | F::kFlagDropped | F::kFlagEvaluated, F::kFlagPenalty | F::kFlagHoled);
    ExpectAt(s.m_playOn, adjusted);

    // A rest pushed onto another hole's fairway costs the stroke.
    file.splines.push_back(CourseTestRectangle(14950, -6500, 15500, -5500, SurfaceId("fairway"), 1 << 1));
    course->GetHoleData().Set(file);
    tTWShotInstance t = Shot(rest);
    t.Evaluate();
    ExpectFlags(t, F::kFlagMoved | F::kFlagDropped | F::kFlagPenalty, F::kFlagHoled);
    // With the adjusted point refused, the ball goes back to where the shot began.
    ExpectAt(t.m_playOn, t.m_start);
    // A type-2 area makes the rest itself unplayable.
    file.splines.clear();
    file.splines.push_back(CourseTestRectangle(14000, -7000, 16000, -5000, SurfaceId("rough"), 0, 2));
    course->GetHoleData().Set(file);
    tTWShotInstance u = Shot(rest);
    u.Evaluate();
    // The area's surface is rough, so the penalty comes without the water flag.
    ExpectFlags(u, F::kFlagMoved | F::kFlagDropped | F::kFlagPenalty, F::kFlagWater);
}

TEST_F(EvaluateTest, WithoutCourseOrClubTheBallPlaysOnFromItsRest)
{
    // No course is loaded yet, so Evaluate has no ground or boundary to test against.
    tTWShotInstance s;
    s.m_start = pvector(1.0f, 2.0f, 3.0f);
    s.m_rest = pvector(500.0f, 600.0f, 0.0f);
    s.m_hole = 1;
    s.m_clubItemId = 1001;
    s.Evaluate();
    ExpectAt(s.m_playOn, s.m_rest);
    EXPECT_EQ(s.m_ratingBand, F::kUnrated);
    EXPECT_FALSE(s.HasFlag(F::kFlagPenalty | F::kFlagMoved));

    LoadCourse("brookmoor");
    tTWShotInstance t = Shot(pvector(17500.0f, -4500.0f, 0.0f));
    t.m_clubItemId = 4242;
    t.Evaluate();
    // This is the same water rest as in the first test, but with an unknown club the ball is left
    // there and the shot stays unrated.
    ExpectAt(t.m_playOn, t.m_rest);
    EXPECT_EQ(t.m_ratingBand, F::kUnrated);
}

struct tRatingCase {
    const char* what;
    F::tRatingInput in;
    int16_t rating, band;
};

TEST(ShotRatingTest, RatingsAndBands)
{
    const uint32_t tee = kSurfaceTee, fairway = kSurfaceFairway, rough = kSurfaceRough, green = kSurfaceGreen;
    const uint32_t fringe = kSurfaceFringe, sand = kSurfaceSand;
    const float d7 = 172.0f * kShotYd;
    // The iron shot starts 150 yards from the pin and finishes 20 yards to its side, so it
    // travelled hypot(150, 20), about 151.3 yards, with a club of 172.
    const float e7 = 20.0f * kShotYd, l7 = std::hypot(150.0f, 20.0f) * kShotYd;
    // Each row gives the length played, the club's distance, the distance to the pin before and
    // after, par, stroke number, club type and the surfaces left and reached, then the expected
    // rating and band. With all else equal, the 7-iron from the fairway rates 45 on the fringe, 25
    // in the rough and 5 in sand.
    const tRatingCase cases[] = {
        {"drive to the fairway", {250 * kShotYd, 270 * kShotYd, 500 * kShotYd, 250 * kShotYd, 5, 1, kClubDriver, tee, fairway}, 90, 0},
        {"7-iron into the rough", {l7, d7, 150 * kShotYd, e7, 4, 2, kClubIron, fairway, rough}, 25, 3},
        // The same shot (65.97 before the lies) from and to fringe and sand;
        // a fringe is marked on a green or fairway surface and counts first.
        {"7-iron onto the green's fringe", {l7, d7, 150 * kShotYd, e7, 4, 2, kClubIron, fairway, green | fringe}, 45, 2},
        {"7-iron into sand", {l7, d7, 150 * kShotYd, e7, 4, 2, kClubIron, fairway, sand}, 5, 4},
        {"7-iron from sand to the fairway", {l7, d7, 150 * kShotYd, e7, 4, 2, kClubIron, sand, fairway}, 70, 1},
        {"7-iron from the fringe into sand", {l7, d7, 150 * kShotYd, e7, 4, 2, kClubIron, fairway | fringe, sand}, 15, 4},
        {"putt holed for birdie", {600, 25 * kShotYd, 600, 0, 4, 3, kClubPutter, green, kSurfaceCup}, 70, 1},
        {"putt holed for par", {600, 25 * kShotYd, 600, 0, 4, 4, kClubPutter, green, kSurfaceCup}, 50, 2},
        {"putt holed for eagle", {600, 25 * kShotYd, 600, 0, 4, 2, kClubPutter, green, kSurfaceCup}, 90, 0},
        {"putt holed for bogey", {600, 25 * kShotYd, 600, 0, 4, 5, kClubPutter, green, kSurfaceCup}, 30, 3},
        {"long putt left close", {600, 25 * kShotYd, 600, 40, 4, 3, kClubPutter, green, green}, 70, 1},
        // Nothing non-finite becomes an integer: a shot from the pin, a club
        // of no distance, a putt from the cup.
        {"from the pin, still there", {0, 270 * kShotYd, 0, 0, 4, 2, kClubDriver, green, green}, 100, 0},
        {"from the pin, moved away", {300, 270 * kShotYd, 0, 300, 4, 2, kClubIron, fairway, fairway}, 0, 4},
        {"club of no distance", {1000, 0, 2000, 1000, 4, 1, kClubIron, tee, fairway}, 100, 0},
        {"putt from the cup", {0, 25 * kShotYd, 0, 0, 4, 1, kClubPutter, green, green}, 50, 2},
        {"not a number", {NAN, 25 * kShotYd, 100, 0, 4, 1, kClubIron, tee, fairway}, 0, 4},
    };
    for (const tRatingCase& c : cases) {
        const int16_t r = F::Rate(c.in);
        EXPECT_EQ(r, c.rating) << c.what;
        // The band is taken from the rating Rate returned, so a wrong rating can fail both checks.
        EXPECT_EQ(F::BandOf(r), c.band) << c.what;
    }
}

}  // namespace
