// A table of launches and what they give, kept bit for bit: free flights,
// rolls, the carry search and shots over the demo course. The drag tables
// are made here from a fixed formula, so a refit of the demo data leaves
// the record alone; a change to the flight or contact code that moves any
// result by one bit shows here.

#include "CoreFixture.h"

#include "Core/BallLanes.h"
#include "Core/Club.h"
#include "Core/ClubDatabase.h"
#include "Core/CourseInfo.h"
#include "Core/ShotLaunch.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace {

uint32_t Bits(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

struct tHash {
    uint64_t h = 1469598103934665603ull;
    void Add(float f)
    {
        const uint32_t b = Bits(f);
        for (int i = 0; i < 4; ++i) {
            h ^= (b >> (8 * i)) & 0xffu;
            h *= 1099511628211ull;
        }
    }
    void Add(const pvector& v)
    {
        Add(v.x);
        Add(v.y);
        Add(v.z);
    }
};

class FlightRecordTest : public CoreDataTest {
protected:
    void SetUp() override
    {
        CoreDataTest::SetUp();
        // Drag falling with airspeed, lift rising with spin; every value a
        // plain function of its row and column.
        std::vector<uint8_t> bytes(kDragFileBytes, 0);
        for (int t = 0; t < 2; ++t)
            for (int r = 0; r < kDragRows; ++r)
                for (int j = 0; j < kDragColumns; ++j) {
                    const float v = t == 0 ? 0.2f + 0.3f / (1.0f + float(r) * 0.1f) + 0.01f * float(j)
                                           : 0.02f * float(j) / (1.0f + float(j) * 0.05f) + 0.001f * float(r);
                    const uint32_t b = Bits(v);
                    const size_t at = (size_t(t) * kDragRows * kDragColumns + size_t(r) * kDragColumns + size_t(j)) * 4;
                    for (int i = 0; i < 4; ++i)
                        bytes[at + size_t(i)] = uint8_t(b >> (8 * i));
                }
        ASSERT_TRUE(Ball_LoadDragData(bytes.data(), bytes.size()));
        ASSERT_TRUE(m_mesh.Load("Courses/brookmoor/brookmoor_collision.col"));
        ASSERT_TRUE(m_info.Load("Courses/brookmoor/brookmoor_info.xml"));
        CollisionData_SetIgnoreFlags(16);
    }
    tCollisionData m_mesh;
    tCourseInfo m_info;
};

struct tRecord {
    const char* what;
    uint64_t hash;
};

// Compares, and prints the whole table when anything differs so that a
// deliberate change can take the new figures.
void Check(const std::vector<tRecord>& expected, const std::vector<uint64_t>& got)
{
    ASSERT_EQ(expected.size(), got.size());
    bool same = true;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i], expected[i].hash) << expected[i].what;
        same = same && got[i] == expected[i].hash;
    }
    if (!same)
        for (size_t i = 0; i < got.size(); ++i)
            std::printf("        {\"%s\", 0x%016" PRIx64 "ull},\n", expected[i].what, got[i]);
}

TEST_F(FlightRecordTest, LaunchesGiveTheRecordedResults)
{
    std::vector<uint64_t> got;
    // Free flights to launch height: heading, cm/s, backspin rad/s, elevation.
    const float flights[][4] = {{0.0f, 7466.0f, 281.3f, 0.190241f}, {0.7f, 5364.0f, 743.0f, 0.284489f},
                                {-1.2f, 4560.0f, 974.0f, 0.422370f}, {2.0f, 2000.0f, 0.0f, 0.9f},
                                {0.0f, 9000.0f, 150.0f, 0.05f}};
    for (const auto& f : flights) {
        tBall ball;
        ball.SetLaunchFromAngles(f[0], f[1], f[2], f[3]);
        ball.FlyUntilLanding();
        tHash h;
        h.Add(*ball.GetPosition());
        h.Add(ball.GetVelocity());
        h.Add(ball.GetSpin());
        got.push_back(h.h);
    }
    // Rolls on the flat green.
    for (float speed : {182.88f, 400.0f, 1200.0f}) {
        tBall ball;
        ball.SetPosition(pvector(0, 0, 0));
        ball.SetVelocity(pvector(speed, 0, 0));
        ball.SetSpin(pvector(0, speed * 0.2f, 0));
        ball.RollOnFlatGreen();
        tHash h;
        h.Add(*ball.GetPosition());
        h.Add(ball.GetSpin());
        got.push_back(h.h);
    }
    // The carry search.
    {
        tClub club;
        club.SetDistance(230.0f);
        club.SetLoft(12.0f, 9.0f, 15.0f);
        club.SetSpin(2700.0f, 3500.0f);
        club.m_maxvelocity = 7000.0f;
        tHash h;
        for (float carry : {21031.2f, 15000.0f, 6000.0f, 914.4f}) {
            h.Add(ClubDatabase_FindLaunchSpeedForCarry(&club, carry, -1.0f, -1.0f));
            h.Add(ClubDatabase_FindLaunchSpeedForCarry(&club, carry, 6000.0f, 30.0f));
        }
        got.push_back(h.h);
    }
    // Shots over the demo course, every sample of every frame.
    struct Shot {
        int hole;
        float speed, spin, deg, turn;
    } shots[] = {{1, 7466.0f, 281.3f, 10.9f, 0.0f},  {2, 5364.0f, 743.0f, 16.3f, 0.05f},
                 {3, 7466.0f, 281.3f, 10.9f, -0.3f}, {1, 3000.0f, 900.0f, 35.0f, 0.4f},
                 {2, 800.0f, 100.0f, 2.0f, 0.0f}};
    for (const Shot& s : shots) {
        const tCourseInfo::tHole* hole = m_info.FindHole(s.hole);
        ASSERT_NE(hole, nullptr);
        const pvector tee = hole->GetTee(0);
        tBall ball;
        ball.SetCollisionWorld(&m_mesh);
        ball.SetHolePosition(hole->GetPin(0));
        ball.SetLaunchFromAngles(hole->AngleToPin(tee, 0) + s.turn, s.speed, s.spin, s.deg * 0.017453292f);
        const pvector v = ball.GetVelocity(), w = ball.GetSpin();
        ball.SetPosition(tee + pvector(0, 0, 5.055f));
        ball.Launch(v, w);
        for (int f = 0; f < 6000 && ball.GetFlightState() != tBall::kAtRest; ++f)
            ball.Update();
        EXPECT_EQ(ball.GetFlightState(), tBall::kAtRest) << "hole " << s.hole;
        const tBallHistory& history = *ball.GetHistory();
        tHash h;
        for (int i = 0; i < history.GetSampleCount(); ++i) {
            h.Add(history.GetSamplePosition(i));
            h.Add(history.GetSampleVelocity(i));
        }
        for (int i = 0; i < history.GetBounceCount(); ++i) {
            h.Add(float(history.GetBounceSurface(i)));
            h.Add(history.GetBounceStrength(i));
        }
        got.push_back(h.h);
    }
    // Ground queries along a line across the course.
    {
        tHash h;
        for (int i = 0; i < 400; ++i) {
            const pvector p(-30000.0f + 150.0f * float(i), -15000.0f + 75.0f * float(i), 0.0f);
            h.Add(m_mesh.GetGroundHeight(p));
            tCollisionResult r;
            if (m_mesh.IntersectSegment(p + pvector(0, 0, 5000.0f), p + pvector(300.0f, 200.0f, -5000.0f), &r)) {
                h.Add(r.point);
                h.Add(float(r.surface));
            }
            h.Add(m_mesh.HitsSegment(p + pvector(0, 0, 500.0f), p + pvector(500.0f, 0, -500.0f)) ? 1.0f : 0.0f);
        }
        got.push_back(h.h);
    }
    const std::vector<tRecord> expected = {
        {"flight driver", 0xa1aa158ea52664ddull},
        {"flight 7-iron", 0x8f7fecf4947949b0ull},
        {"flight wedge", 0x86486c27cccaaeecull},
        {"flight no spin", 0xa9b5955f6bc07b40ull},
        {"flight low", 0xb50c4e5627f2036bull},
        {"roll stimp", 0x081206f0ae0ea888ull},
        {"roll 400", 0x233fc220718b9515ull},
        {"roll 1200", 0xa5b4ee0235b43fe7ull},
        {"carry search", 0x8f84de007eded3feull},
        {"drive hole 1", 0x0a11be6c7055ec8eull},
        {"iron hole 2", 0x8de45f820780128dull},
        {"drive hole 3", 0x136d40b6d863f29full},
        {"lob hole 1", 0xfe74676ea562c355ull},
        {"chip hole 2", 0x9bfc814a70f1f90eull},
        {"ground queries", 0x39d7953d72ad7cefull},
    };
    Check(expected, got);
}

// The carry search as a plain bisection that flies every pass, 50 at most;
// *passes tells how many it flew, *velocity and *spin its last launch.
float BisectCarry(const tClub& club, float x, float spin, float loft, int* passes, pvector* velocity = nullptr,
                  pvector* spinOut = nullptr)
{
    const float reference = club.m_maxvelocity;
    float v = reference * (x / club.GetDistanceCm());
    float step = v;
    const float L = (loft > 0.0f ? loft : club.GetLoft()) * 0.017453292f;
    tBall ball;
    bool passed = false;
    *passes = 0;
    for (int i = 0; i < 50; ++i) {
        ++*passes;
        const float S = spin > 0.0f ? spin : club.GetSpin() * (v / reference);
        ball.SetLaunchFromAngles(0.0f, v, S * 0.10471976f, L);
        if (velocity)
            *velocity = ball.GetVelocity(), *spinOut = ball.GetSpin();
        ball.FlyUntilLanding();
        const float e = ball.GetPosition()->x - x;
        if (std::fabs(e) < 5.0f)
            break;
        Club_SearchStep(e, step, v, passed);
    }
    return v;
}

// Carries that fall between two landing steps run the search to its pass
// limit; however early it ends, its answer is the one of all the passes.
TEST_F(FlightRecordTest, CarrySearchAnswersAsTheFullBisection)
{
    tClub club;
    club.SetDistance(230.0f);
    club.SetLoft(12.0f, 9.0f, 15.0f);
    club.SetSpin(2700.0f, 3500.0f);
    club.m_maxvelocity = 7000.0f;
    int exhausted = 0;
    for (int i = 1; i <= 60; ++i) {
        const float carry = club.GetDistanceCm() * float(i) / 50.0f;
        for (const float spinLoft : {-1.0f, 1.0f}) {
            const float spin = spinLoft > 0.0f ? 6000.0f : -1.0f, loft = spinLoft > 0.0f ? 30.0f : -1.0f;
            int passes = 0;
            const float want = BisectCarry(club, carry, spin, loft, &passes);
            exhausted += passes == 50;
            EXPECT_EQ(Bits(ClubDatabase_FindLaunchSpeedForCarry(&club, carry, spin, loft)), Bits(want))
                << carry << " cm, spin " << spin;
        }
    }
    EXPECT_GT(exhausted, 10) << "the table should hold carries the search cannot reach within 5 cm";

    // The launch a straight shaped shot takes is the search's last one.
    tClub* listed = new tClub(club);
    listed->SetItemId(4242);
    ClubDatabase_AddClub(listed);
    for (int power = 10; power <= 120; power += 5) {
        tShotLaunch shot;
        shot.clubItemId = 4242;
        shot.power = float(power);
        ASSERT_TRUE(ClubDatabase_LaunchShapedShot(&shot));
        int passes = 0;
        pvector velocity, spin;
        BisectCarry(club, club.GetDistanceCm() * shot.power / 100.0f, -1.0f, -1.0f, &passes, &velocity, &spin);
        EXPECT_EQ(shot.ballVelocity.x, velocity.x) << power;
        EXPECT_EQ(shot.ballVelocity.z, velocity.z) << power;
        EXPECT_EQ(shot.ballSpin.y, spin.y) << power;
    }
    ClubDatabase_Clear();
}

// Flights flown side by side land where each lands flown alone, to the bit:
// full lanes and a part, drives to lobs, a heading, sidespin and a flight
// the ten-second limit ends.
TEST_F(FlightRecordTest, SideBySideFlightsLandAsFlownAlone)
{
    struct tLaunch {
        float heading, speed, spin, elevation;
    };
    std::vector<tLaunch> launches;
    for (int i = 0; i < 40; ++i)
        launches.push_back({0.1f * float(i % 3), 2000.0f + 250.0f * float(i), 150.0f + 30.0f * float(i),
                            (4.0f + 1.5f * float(i)) * 0.017453292f});
    launches[3] = {0.0f, 9000.0f, 2.0f, 1.5f};
    for (const size_t count : {size_t(tBall::kFlightLanes), size_t(5)}) {
        for (const bool wide : {true, false}) {
            const bool allowed = BallLanes_AllowWide(wide);
            for (size_t first = 0; first + count <= launches.size(); first += count) {
                pvector velocity[tBall::kFlightLanes], spin[tBall::kFlightLanes];
                pvector want[tBall::kFlightLanes], wantVelocity[tBall::kFlightLanes];
                for (size_t i = 0; i < count; ++i) {
                    const tLaunch& l = launches[first + i];
                    tBall ball;
                    ball.SetLaunchFromAngles(l.heading, l.speed, l.spin, l.elevation);
                    velocity[i] = ball.GetVelocity();
                    spin[i] = ball.GetSpin();
                    spin[i].x += 3.0f * float(i % 2);
                    ball.SetSpin(spin[i]);
                    ball.FlyUntilLanding();
                    want[i] = *ball.GetPosition();
                    wantVelocity[i] = ball.GetVelocity();
                }
                tBall lanes;
                pvector got[tBall::kFlightLanes], gotVelocity[tBall::kFlightLanes];
                ASSERT_TRUE(lanes.FlyLanesUntilLanding(velocity, spin, int(count), got, gotVelocity));
                for (size_t i = 0; i < count; ++i) {
                    const pvector a[] = {got[i], gotVelocity[i]}, b[] = {want[i], wantVelocity[i]};
                    for (int k = 0; k < 2; ++k) {
                        EXPECT_EQ(Bits(a[k].x), Bits(b[k].x)) << "launch " << first + i << (wide ? " wide" : "");
                        EXPECT_EQ(Bits(a[k].y), Bits(b[k].y)) << "launch " << first + i << (wide ? " wide" : "");
                        EXPECT_EQ(Bits(a[k].z), Bits(b[k].z)) << "launch " << first + i << (wide ? " wide" : "");
                    }
                }
            }
            BallLanes_AllowWide(allowed);
        }
    }

    // A launch without spin is left to the one-ball flight.
    pvector v(3000.0f, 0.0f, 1000.0f), w, p, pv;
    tBall ball;
    EXPECT_FALSE(ball.FlyLanesUntilLanding(&v, &w, 1, &p, &pv));
}

}  // namespace
