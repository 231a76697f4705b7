// Clubs: the club file and its lookups, the club impact, the demo bag's
// full-power carries, the calibration and its stored results, the shaped
// launches and the searches that must end.

#include "Core/Ball.h"
#include "Core/BehaviourGroup.h"
#include "Core/Club.h"
#include "Core/ClubDatabase.h"
#include "Core/ShotLaunch.h"
#include "Core/Surface.h"

#include "PXFileSystems.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The demo tests mount this folder as it stands, while ClubFolder copies its drag and surface
// tables into a scratch folder, so tests that write files leave the built data alone.
const std::string kBuiltData = std::string(WF_TEST_BINARY_DIR) + "/data";

// A scratch data folder holding the built surface and drag tables and, when
// given, a club file; mounted as the engine's file system.
class ClubFolder {
public:
    explicit ClubFolder(const char* clubs)
    {
        // The process id keeps test processes running side by side apart, and the serial separates
        // folders made within one process, such as those created in a loop over cases.
        m_dir = fs::temp_directory_path() /
                ("wf_clubs_" + std::to_string(::getpid()) + "_" + std::to_string(s_serial++));
        fs::create_directories(m_dir / "Data");
        // Without an error code argument copy_file throws, so a missing built table stops the test
        // here rather than showing up later as a strange carry.
        fs::copy_file(kBuiltData + "/Data/Drag.dat", m_dir / "Data/Drag.dat");
        fs::copy_file(kBuiltData + "/Data/Surfaces_dry.xml", m_dir / "Data/Surfaces_dry.xml");
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the file system is mounted and the text is read.
        if (clubs)
            std::ofstream(m_dir / "Data/clubs.xml") << clubs;
        m_fs = std::make_unique<tPCNativeFileSystem>(m_dir.c_str());
    }
    ~ClubFolder()
    {
        // The file system goes before the folder it was opened on. The error code form of
        // remove_all then keeps a failed deletion from throwing out of the destructor.
        m_fs.reset();
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    // Gives the real path on disk, for a test that rewrites a file with standard streams instead
    // of going through the mounted file system.
    fs::path Path(const char* name) const { return m_dir / name; }

private:
    // Shared by the folders of this process and raised once per construction; it is a plain int,
    // so folders are to be made from one thread.
    static inline int s_serial = 0;
    fs::path m_dir;
    std::unique_ptr<tPCNativeFileSystem> m_fs;
};

class ClubTest : public ::testing::Test {
protected:
    // The club, surface and ball tables are global. They are emptied before the test as well as
    // after it, so the result does not depend on which test ran earlier in the same process.
    void SetUp() override
    {
        ClubDatabase_Clear();
        Surface_Clear();
        Ball_ResetTables();
    }
    void TearDown() override
    {
        ClubDatabase_Clear();
        Ball_ResetTables();
        Surface_Clear();
    }
};

// The behaviour groups shared by the club files below. Attributes come both as a range, "80-120",
// and as a single number, "12.7"; the round trip test reads the single number back from the low
// end.
constexpr const char* kGroups = R"(
  <BehaviourGroup name="Irons">
    <Behaviour surface="Fairway" powerbarspeed="1" powerbarzones="10" hookslice="90-110" loft="100" spin="100" distance="100"/>
    <Behaviour surface="Rough" powerbarspeed="1.2" powerbarzones="8" hookslice="80-120" loft="95" spin="60-80" distance="12.7"/>
  </BehaviourGroup>)";

// The groups are put behind the clubs on purpose: a club then names a group that has not been read
// yet, and the loader has to resolve the name afterwards.
std::string ClubFile(const std::string& clubs) { return "<ClubDB>" + clubs + std::string(kGroups) + "</ClubDB>"; }

// The launch elevation of a velocity, in degrees.
float Elevation(const pvector& v) { return std::atan2(v.z, std::sqrt(v.x * v.x + v.y * v.y)) * 57.29578f; }

// Loads a hand-written club file, checks the fields and lookups, then saves, clears and loads the
// written file to see that the same values come back.
TEST_F(ClubTest, ClubFileFieldsAndLookups)
{
    // The club comes before the group it names; a later duplicate item id
    // wins; a club without a known group is dropped; stray perc values are
    // ignored.
    const std::string text = ClubFile(R"(
  <Club name="7 Iron" asset="clubs/iron_7" itemid="7" type="iRoN" clubno="7" distance="150" defaultoffset="10"
        behaviourgroup="Irons" mass="260">
    <Calculated maxvelocity="5000"><Power perc="100" headspeed="3900"/><Power perc="121" headspeed="1"/>
      <Power perc="-1" headspeed="2"/></Calculated>
  </Club>
  <Club name="Big" asset="a" itemid="9" type="driver" behaviourgroup="Irons"/>
  <Club name="Hy" asset="a" itemid="8" type="Hybrid" behaviourgroup="Irons"/>
  <Club name="Later" asset="a" itemid="9" type="DRIVER" behaviourgroup="Irons"/>
  <Club name="Lost" asset="a" itemid="10" behaviourgroup="Nowhere"/>
  <Club name="NoGroup" asset="a" itemid="11"/>)");
    ClubFolder folder(text.c_str());
    // The folder on disk is spelled "Data", so the lower-case path also checks that the file
    // system finds a file whatever its case.
    ASSERT_TRUE(ClubDatabase_LoadFile("data/clubs.xml"));
    // Six clubs are listed. Items 10 and 11 have no usable group and the two entries for item 9
    // count once, which leaves 7, 8 and 9.
    EXPECT_EQ(ClubDatabase_GetClubCount(), 3);
    const tClub* iron = ClubDatabase_GetClub(7);
    ASSERT_NE(iron, nullptr);
    EXPECT_EQ(iron->GetType(), kClubIron);
    EXPECT_STREQ(iron->GetLabel(), "7 Iron(7 Iron)");
    EXPECT_STREQ(iron->GetLocalisation(), "missing_7 Iron");
    EXPECT_FLOAT_EQ(iron->GetDefaultOffset(), -0.5f);
    // The file gives yards and the club answers in centimetres: 150 * 91.44 = 13716.
    EXPECT_FLOAT_EQ(iron->GetDistanceCm(), 13716.0f);
    EXPECT_FLOAT_EQ(iron->GetMass(), 260.0f);
    // Friction and lie are absent from the text, so these two values are what a club has when its
    // file says nothing.
    EXPECT_FLOAT_EQ(iron->GetFriction(), 1.0f);
    EXPECT_FLOAT_EQ(iron->GetLie(), 80.0f);
    EXPECT_FLOAT_EQ(iron->GetHeadSpeedTable()[100], 3900.0f);
    // No entry was given for 0 percent, so it stays 0. The table runs from 0 to 120, which is why
    // the 121 and -1 entries above must not be written into it.
    EXPECT_FLOAT_EQ(iron->GetHeadSpeedTable()[0], 0.0f);
    ASSERT_NE(iron->GetBehaviourGroup(), nullptr);
    EXPECT_STREQ(iron->GetBehaviourGroup()->GetName(), "Irons");
    EXPECT_STREQ(ClubDatabase_GetClub(9)->GetName(), "Later");
    EXPECT_EQ(ClubDatabase_GetClub(9)->GetType(), kClubDriver);
    // A hybrid is not a type of its own: it loads as an iron.
    EXPECT_EQ(ClubDatabase_GetClub(8)->GetType(), kClubIron);
    EXPECT_EQ(ClubDatabase_GetClub(10), nullptr);
    EXPECT_EQ(ClubDatabase_GetClub(11), nullptr);
    EXPECT_EQ(ClubDatabase_GetClub(12345), nullptr);
    // A lookup of a missing group changes nothing the writer walks.
    EXPECT_EQ(ClubDatabase_FindBehaviourGroup("Nowhere"), nullptr);
    EXPECT_EQ(ClubDatabase_FindBehaviourGroup(nullptr), nullptr);
    // Called without a name, the save goes to data/clubs_new.xml, which is loaded next; the source
    // file is not overwritten.
    EXPECT_TRUE(ClubDatabase_Save());

    // The written file keeps every field, the head speeds and the groups.
    ClubDatabase_Clear();
    ASSERT_TRUE(ClubDatabase_LoadFile("data/clubs_new.xml"));
    EXPECT_EQ(ClubDatabase_GetClubCount(), 3);
    const tClub* again = ClubDatabase_GetClub(7);
    ASSERT_NE(again, nullptr);
    // The placeholder has to survive the round trip as it is, without gaining a second "missing_"
    // in front.
    EXPECT_STREQ(again->GetLocalisation(), "missing_7 Iron");
    // The source text said 10 and the club holds -0.5, so the writer must put out a value that
    // loads back as -0.5.
    EXPECT_FLOAT_EQ(again->GetDefaultOffset(), -0.5f);
    EXPECT_FLOAT_EQ(again->GetMass(), 260.0f);
    EXPECT_FLOAT_EQ(again->GetHeadSpeedTable()[100], 3900.0f);
    const tBehaviour* rough = again->GetBehaviourGroup()->GetBehaviourOfKind(1);
    ASSERT_NE(rough, nullptr);
    EXPECT_FLOAT_EQ(rough->powerbarspeed, 1.2f);
    EXPECT_FLOAT_EQ(rough->distance.low, 12.7f);
}

// A failed start must leave a state that can still be queried: lookups give null, searches give 0
// and a launch is refused, with no crash on the way.
TEST_F(ClubTest, MissingOrMalformedClubFileLeavesLookupsSafe)
{
    struct Case {
        const char* name;
        const char* text;  // null: no club file at all
    } cases[] = {{"missing", nullptr}, {"not XML", "<ClubDB><Club name="}, {"no root", "<Clubs/>"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built inside the loop so that its file system is unmounted and its folder deleted before
        // the next case mounts another.
        ClubFolder folder(c.text);
        EXPECT_FALSE(ClubDatabase_Init());
        EXPECT_EQ(ClubDatabase_GetClubCount(), 0);
        EXPECT_EQ(ClubDatabase_GetClub(1001), nullptr);
        // The surface and aerodynamic tables are started all the same.
        EXPECT_TRUE(Ball_HasDragTables());
        EXPECT_GT(Surface_FindLoadedByName("green")->properties.roll_deceleration, 0.0f);
        EXPECT_EQ(ClubDatabase_FindLaunchSpeedForCarry(nullptr, 10000.0f, -1, -1), 0.0f);
        tShotLaunch launch;
        launch.clubItemId = 1001;
        launch.power = 100;
        EXPECT_FALSE(ClubDatabase_LaunchShapedShot(&launch));
        // A refused launch leaves the velocity at its initial zero, so a caller that ignores the
        // result does not send the ball off with leftover numbers.
        EXPECT_EQ(launch.ballVelocity.LengthSq(), 0.0f);
        EXPECT_EQ(ClubDatabase_Calibrate(true), 0);
        // Without this the drag tables of this pass would still be there in the next one, and its
        // check that Init loads them would prove nothing.
        Ball_ResetTables();
    }
}

// Checks the impact against results that can be worked out by hand or bounded closely, reusing one
// launch while club type, loft and path change.
TEST_F(ClubTest, ImpactClosedForms)
{
    tBall ball;
    tClub club;
    // A square hit with no loft: no spin, 1.6 times the clubhead speed.
    club.SetType(kClubIron);
    tShotLaunch launch;
    launch.clubheadSpeed = 4000.0f;
    // The frame comes before the impact, and is computed again after each change of loft or path
    // angle; otherwise the impact would work with the old directions.
    club.ComputeLaunchFrame(&launch);
    club.ComputeImpact(&ball, &launch);
    EXPECT_NEAR(launch.ballVelocity.x, 6400.0f, 0.5f);
    EXPECT_NEAR(launch.ballSpin.Length(), 0.0f, 1e-3f);

    // A 10.5 degree driver at 45 m/s: realistic backspin about -y.
    club.SetType(kClubDriver);
    club.SetLoft(10.5f, 8, 13);
    club.ComputeLaunchFrame(&launch);
    launch.clubheadSpeed = 4500.0f;
    club.ComputeLaunchFrame(&launch);
    club.ComputeImpact(&ball, &launch);
    // 9.549297 is 60 / (2 pi) and turns rad/s into rpm. The accepted band, 2550 to 2850 rpm, is
    // about 267 to 298 rad/s, with backspin as a negative y component.
    EXPECT_NEAR(-launch.ballSpin.y * 9.549297f, 2700.0f, 150.0f);
    EXPECT_GT(Elevation(launch.ballVelocity), 5.0f);
    EXPECT_LT(Elevation(launch.ballVelocity), 10.5f);

    // The path turns the launch; the face alone does not move the path.
    launch.pathAngle = 0.1f;
    club.ComputeLaunchFrame(&launch);
    club.ComputeImpact(&ball, &launch);
    // The launch still carries the driver's 4500 cm/s, so the path angle is the one new input; a
    // positive one sends the ball towards +y.
    EXPECT_GT(launch.ballVelocity.y, 0.0f);

    // A putter rolls off with backspin equal to its rolling rate, whatever
    // the face friction.
    club.SetType(kClubPutter);
    club.SetLoft(3.0f, 3, 3);
    // A fresh launch drops the path angle and the results left by the driver.
    launch = tShotLaunch();
    launch.clubheadSpeed = 300.0f;
    launch.powerFactor = 0.3f;
    club.ComputeLaunchFrame(&launch);
    club.ComputeImpact(&ball, &launch);
    // A ball of radius 2.055 cm rolling at v cm/s turns at v / 2.055 rad/s: 411 cm/s gives 200
    // rad/s. The minus sign makes it backspin.
    EXPECT_NEAR(launch.ballSpin.y, -launch.ballVelocity.Length() / 2.055f, 1e-2f);
}

// Fills the table with 40 cm/s per percent, so that a right answer is simply 40 times the clamped
// percentage.
TEST_F(ClubTest, HeadSpeedTableLookups)
{
    tClub club;
    for (int i = 0; i < kClubHeadSpeeds; ++i)
        club.m_headSpeeds[i] = 40.0f * float(i);
    // 50.25 lies between 2000 at 50 and 2040 at 51, giving 2000 + 0.25 * 40 = 2010. Values above
    // 120 take the last entry; negative ones and NaN give 0 and must not reach the table as an
    // index.
    struct Case {
        float percent, speed;
    } cases[] = {{150, 4800}, {120, 4800}, {100, 4000}, {50.25f, 2010}, {0, 0}, {-20, 0}, {NAN, 0}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(club.HeadSpeedForPercent(c.percent), c.speed) << c.percent;
    // No distance: no swing, and no division by it.
    tShotLaunch launch;
    EXPECT_EQ(club.FindSwingSpeed(1000.0f, &launch, true), 0.0f);
    club.SetDistance(100.0f);
    // 100 yards are 9144 cm, so half of that asks for 50 percent and the table answers 2000. The
    // speed is both returned and stored in the launch, where the simulation picks it up.
    EXPECT_FLOAT_EQ(club.FindSwingSpeed(9144.0f * 0.5f, &launch, false), 2000.0f);
    EXPECT_FLOAT_EQ(launch.clubheadSpeed, 2000.0f);
}

// Runs against the built club file instead of a scratch one, so these tests check the shipped
// numbers along with the code.
class DemoClubTest : public ClubTest {
protected:
    void SetUp() override
    {
        ClubTest::SetUp();
        // Held by pointer so that a test can unmount the built data early and mount a scratch
        // folder in its place.
        m_fs = std::make_unique<tPCNativeFileSystem>(kBuiltData.c_str());
        ASSERT_TRUE(ClubDatabase_Init());
    }
    void TearDown() override
    {
        // TearDown also runs when the assertion in SetUp has failed or a test has already released
        // the file system; resetting an empty pointer does nothing.
        m_fs.reset();
        ClubTest::TearDown();
    }
    std::unique_ptr<tPCNativeFileSystem> m_fs;
};

TEST_F(DemoClubTest, BagCarriesFallFromDriverToLobWedge)
{
    // The golf bag's clubs from the driver down, then the putter and the
    // bonus driver. Full power swings each club slower than the one before
    // and carries it shorter.
    const int32_t bag[] = {1001, 1002, 1003, 1013, 1014, 1015, 1016, 1017, 1018, 1019, 1020, 1022, 1023};
    tBall ball;
    // Larger than any real carry or speed, so the first club passes the two comparisons.
    float previous = 1e9f, previousSpeed = 1e9f;
    for (int32_t id : bag) {
        const tClub* club = ClubDatabase_GetClub(id);
        ASSERT_NE(club, nullptr) << id;
        tShotLaunch launch;
        launch.clubheadSpeed = club->HeadSpeedForPercent(100.0f);
        // The launch goes in with just the clubhead speed; SimulateShot fills in the ball's
        // velocity and spin, which the checks below read.
        const float carry = club->SimulateShot(&ball, &launch);
        EXPECT_LT(carry, previous) << club->GetName();
        EXPECT_LT(launch.clubheadSpeed, previousSpeed) << club->GetName();
        // The simulated carry must lie within 2 percent of the stated distance: for a 150 yard
        // club that is 13716 cm, give or take 274 cm.
        EXPECT_NEAR(carry, club->GetDistanceCm(), club->GetDistanceCm() * 0.02f) << club->GetName();
        // Launch monitors never see more than about 50 degrees or 12,000 rpm.
        EXPECT_LT(Elevation(launch.ballVelocity), 50.0f) << club->GetName();
        EXPECT_LT(launch.ballSpin.Length() * 9.549297f, 12000.0f) << club->GetName();
        previous = carry;
        previousSpeed = launch.clubheadSpeed;
    }

    // Full-power straight shots where a tour player's launch figures lie.
    struct Band {
        int32_t id;
        float headLow, headHigh;      // m/s
        float launchLow, launchHigh;  // degrees
        float spinLow, spinHigh;      // rpm
        float carryLow, carryHigh;    // yards
    } bands[] = {
        {1001, 48, 54, 10, 11.5f, 2500, 2900, 260, 280},  // driver
        {1017, 34, 42, 15, 20, 6500, 7600, 160, 180},     // 7 iron
        {1020, 29, 39, 23, 28, 8500, 9800, 125, 145},     // pitching wedge
    };
    for (const Band& b : bands) {
        const tClub* club = ClubDatabase_GetClub(b.id);
        SCOPED_TRACE(club->GetName());
        tShotLaunch launch;
        launch.clubheadSpeed = club->HeadSpeedForPercent(100.0f);
        const float carry = club->SimulateShot(&ball, &launch) / kYardCm;
        const float head = launch.clubheadSpeed / 100.0f, rpm = launch.ballSpin.Length() * 9.549297f;
        EXPECT_TRUE(head > b.headLow && head < b.headHigh) << head;
        EXPECT_TRUE(Elevation(launch.ballVelocity) > b.launchLow && Elevation(launch.ballVelocity) < b.launchHigh)
            << Elevation(launch.ballVelocity);
        EXPECT_TRUE(rpm > b.spinLow && rpm < b.spinHigh) << rpm;
        EXPECT_TRUE(carry > b.carryLow && carry < b.carryHigh) << carry;
    }
    EXPECT_LT(ClubDatabase_GetClub(1023)->GetDistance(), 100.0f);
    ASSERT_NE(ClubDatabase_GetClub(1000), nullptr);
    EXPECT_EQ(ClubDatabase_GetClub(1000)->GetType(), kClubPutter);
    ASSERT_NE(ClubDatabase_GetClub(1025), nullptr);
    EXPECT_EQ(ClubDatabase_GetClub(1025)->GetType(), kClubDriver);
    // The stored file needs no calibration at start-up.
    EXPECT_EQ(ClubDatabase_Calibrate(false), 0);
}

TEST_F(DemoClubTest, RefinedSwingSpeedMeetsTheDistance)
{
    // One driver, one iron and the putter, so the search is tried on flights as well as on a roll.
    // The tolerance is in centimetres.
    struct Case {
        int32_t id;
        float percent, tolerance;
    } cases[] = {{1001, 80.0f, 50.0f}, {1017, 55.0f, 25.0f}, {1000, 40.0f, 1.0f}};
    tBall ball;
    for (const Case& c : cases) {
        const tClub* club = ClubDatabase_GetClub(c.id);
        tShotLaunch launch;
        launch.powerFactor = 0.9f;  // the table alone no longer answers
        const float want = club->GetDistanceCm() * c.percent / 100.0f;
        // The return value can be dropped because the speed found is also left in the launch, and
        // the simulation below swings with it.
        club->FindSwingSpeed(want, &launch, true);
        EXPECT_NEAR(club->SimulateShot(&ball, &launch), want, c.tolerance) << club->GetName();
    }
}

TEST_F(DemoClubTest, CalibrateStoreReloadKeepsTheNumbers)
{
    // Calibrating from nothing ends within 5 cm of the club's distance.
    tClub* driver = ClubDatabase_GetClub(1001);
    // A top velocity of 0 marks this one club as not calibrated, so Calibrate(false) works on it
    // alone and returns 1.
    driver->m_maxvelocity = 0.0f;
    EXPECT_EQ(ClubDatabase_Calibrate(false), 1);
    {
        tBall ball;
        // Flies the calibrated launch independently of the search: spin goes from rpm to rad/s and
        // loft from degrees to radians, and the shot runs along x, so x at landing is the carry.
        ball.SetLaunchFromAngles(0, driver->m_maxvelocity, driver->GetSpin() * 0.10471976f,
                                 driver->GetLoft() * 0.017453292f);
        ball.FlyUntilLanding();
        EXPECT_NEAR(ball.GetPosition()->x, driver->GetDistanceCm(), 5.0f);
    }
    // With true, clubs that already have stored values are calibrated again too, hence the full
    // count.
    EXPECT_EQ(ClubDatabase_Calibrate(true), ClubDatabase_GetClubCount());

    struct Snapshot {
        float maxvelocity, hookAxis, hookDir, sliceAxis, sliceDist, speed60;
    };
    auto take = [](const tClub* c) {
        return Snapshot{c->m_maxvelocity,       c->m_hook.spinaxis,    c->m_hook.velocitydirection,
                        c->m_slice.spinaxis,    c->m_slice.distance,   c->GetHeadSpeedTable()[60]};
    };
    // Values are copied and keyed by item id, so the comparison does not lean on club pointers or
    // on the list order from before the reload.
    std::vector<std::pair<int32_t, Snapshot>> before;
    for (int i = 0; i < ClubDatabase_GetClubCount(); ++i)
        before.emplace_back(ClubDatabase_GetClubAt(i)->GetItemId(), take(ClubDatabase_GetClubAt(i)));

    // The built data is unmounted first so that the save below lands in the scratch folder and not
    // among the built files.
    m_fs.reset();
    ClubFolder folder(nullptr);
    ASSERT_TRUE(ClubDatabase_Save("data/clubs.xml"));
    ASSERT_TRUE(ClubDatabase_Init());
    EXPECT_EQ(ClubDatabase_Calibrate(false), 0) << "stored values are used as they are";
    for (const auto& [id, s] : before) {
        const tClub* c = ClubDatabase_GetClub(id);
        ASSERT_NE(c, nullptr);
        const Snapshot r = take(c);
        // Compared exactly, not within a tolerance: the written text has to carry enough digits to
        // read back as the same float, or numbers would drift with every save.
        EXPECT_EQ(r.maxvelocity, s.maxvelocity) << id;
        EXPECT_EQ(r.hookAxis, s.hookAxis) << id;
        EXPECT_EQ(r.hookDir, s.hookDir) << id;
        EXPECT_EQ(r.sliceAxis, s.sliceAxis) << id;
        EXPECT_EQ(r.sliceDist, s.sliceDist) << id;
        EXPECT_EQ(r.speed60, s.speed60) << id;
    }
}

TEST_F(DemoClubTest, ShapedLaunches)
{
    const tClub* iron = ClubDatabase_GetClub(1017);
    tShotLaunch launch;
    launch.clubItemId = 1017;
    launch.power = 100.0f;
    ASSERT_TRUE(ClubDatabase_LaunchShapedShot(&launch));
    // All shares 0: the straight full-power launch at the club's loft.
    EXPECT_NEAR(launch.ballVelocity.Length(), iron->m_maxvelocity, 1.0f);
    EXPECT_NEAR(Elevation(launch.ballVelocity), iron->GetLoft(), 1e-3f);
    EXPECT_NEAR(launch.ballVelocity.y, 0.0f, 1e-3f);
    // The club states spin in rpm and the launch holds rad/s: 7000 rpm would be about 733 rad/s of
    // backspin, negative in y.
    EXPECT_NEAR(-launch.ballSpin.y, iron->GetSpin() * 0.10471976f, 1.0f);

    // A loft share of -100 lowers the launch by loft - loftmin; +100 raises
    // it to loftmax.
    launch.loftShare = -100.0f;
    ClubDatabase_LaunchShapedShot(&launch);
    EXPECT_NEAR(Elevation(launch.ballVelocity), iron->GetLoftMin(), 1e-2f);
    // The same launch is used again, so each call must replace the previous velocity and spin
    // instead of adding to them.
    launch.loftShare = 100.0f;
    ClubDatabase_LaunchShapedShot(&launch);
    EXPECT_NEAR(Elevation(launch.ballVelocity), iron->GetLoftMax(), 1e-2f);
    // Back to the plain loft, because the slice preset is checked on its own.
    launch.loftShare = 0.0f;

    // The full slice starts left along its preset and comes back to the line.
    launch.directionShare = -100.0f;
    launch.spinAxisShare = 100.0f;
    ClubDatabase_LaunchShapedShot(&launch);
    EXPECT_NEAR(std::atan2(launch.ballVelocity.y, launch.ballVelocity.x) * 57.29578f,
                iron->m_slice.velocitydirection, 1e-3f);
    tBall ball;
    ball.SetPosition(pvector(0, 0, 0));
    ball.Launch(launch.ballVelocity, launch.ballSpin);
    ball.FlyUntilLanding();
    // This needs the tilted spin to do its work: a 160 yard shot started 2.5 degrees off line
    // would land about 640 cm wide without it.
    EXPECT_NEAR(ball.GetPosition()->y, 0.0f, 30.0f);
    EXPECT_NEAR(ball.GetPosition()->LengthXY() / 91.44f, iron->m_slice.distance, 1.0f);

    // Extra spin adds (spinmax - spin) at full power.
    launch = tShotLaunch();
    launch.clubItemId = 1017;
    launch.power = 100.0f;
    launch.extraSpinShare = 100.0f;
    ClubDatabase_LaunchShapedShot(&launch);
    // With the full share the sum is spin + (spinmax - spin), which is spinmax: 7000 plus 1000
    // would give 8000 rpm.
    EXPECT_NEAR(launch.ballSpin.Length() * 9.549297f, iron->GetSpinMax(), 2.0f);
}

TEST_F(ClubTest, PresetSearchesEndAndFillWhatTheyShould)
{
    ClubFolder folder(nullptr);
    // The result is ignored: without a club file it is false, but the surface and drag tables
    // needed by the calibration flights are loaded.
    ClubDatabase_Init();
    // Slice and hook are the wanted start directions in degrees. Equal values let one search serve
    // both shapes; different ones need a search each.
    struct Case {
        const char* name;
        float loft, slice, hook;
    } cases[] = {
        {"shared search", 34.0f, 2.5f, 2.5f},
        {"two searches", 34.0f, 3.0f, 1.0f},
        // Starting right, the tilt cannot bring the ball back: the pass limit
        // ends the search.
        {"unreachable hook", 34.0f, 2.5f, -4.0f},
        {"no loft", 0.0f, 2.5f, 2.5f},
    };
    int32_t id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tClub* club = new tClub;
        // The ids must differ, because a club with a known item id replaces the earlier one.
        club->SetItemId(id++);
        club->SetDistance(160.0f);
        club->SetLoft(c.loft, c.loft - 3, c.loft + 3);
        club->SetSpin(7000.0f, 8000.0f);
        club->SetDesiredShapes(c.slice, c.hook);
        // 42 is a marker: the case without loft must leave it alone, while a finished search has
        // to replace it with a distance near 160 yards.
        club->m_hook.distance = club->m_slice.distance = 42.0f;
        // The club is handed to the database here and not deleted by the test, though the pointer
        // is still used to read the results.
        ClubDatabase_AddClub(club);
        ClubDatabase_Calibrate(false);
        if (c.loft <= 0.0f) {
            EXPECT_EQ(club->m_hook.spinaxis, 0.0f);
            EXPECT_EQ(club->m_slice.velocitydirection, 0.0f);
            EXPECT_EQ(club->m_slice.distance, 42.0f);
            continue;
        }
        EXPECT_GT(club->m_slice.spinaxis, 0.0f);
        EXPECT_LE(club->m_slice.spinaxis, 60.0f);
        EXPECT_NEAR(club->m_slice.velocitydirection, c.slice, 0.5f);
        EXPECT_NEAR(club->m_slice.distance, 160.0f, 8.0f);
        // Both values come from the same literals, so comparing floats for equality is exact. A
        // shared search gives bit-identical presets, hence EXPECT_EQ below.
        if (c.slice == c.hook) {
            EXPECT_EQ(club->m_hook.spinaxis, club->m_slice.spinaxis);
            EXPECT_EQ(club->m_hook.velocitydirection, club->m_slice.velocitydirection);
        } else {
            EXPECT_NE(club->m_hook.spinaxis, club->m_slice.spinaxis);
            // When the hook cannot be reached, no particular direction is expected, just a usable
            // number and a search that returned.
            EXPECT_TRUE(std::isfinite(club->m_hook.velocitydirection));
        }
    }
}

// A roll ends when deceleration has used up its speed. With no green, or a green without stimp,
// there is none to read, and the simulation must still come to an end.
TEST_F(ClubTest, PutterRollEndsWithoutGreenOrDeceleration)
{
    tClub putter;
    putter.SetType(kClubPutter);
    putter.SetDistance(25.0f);
    struct Case {
        const char* name;
        const char* surfaces;
    } cases[] = {{"no surfaces", nullptr},
                 {"green without stimp",
                  R"(<Surfaces count="1"><Surface id="0" name="green" types="8000"><Properties stimp="0"/></Surface></Surfaces>)"},
                 {"no green", R"(<Surfaces count="1"><Surface id="0" name="tee" types="10000"/></Surfaces>)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the green of the previous case, so that "no surfaces" and "no green" really start
        // without one.
        Surface_Clear();
        if (c.surfaces) {
            // The folder lives just for the loading. The tables stay in memory after it is
            // deleted, and the roll uses those.
            ClubFolder folder(nullptr);
            std::ofstream(folder.Path("Data/Surfaces_dry.xml"), std::ios::trunc) << c.surfaces;
            ASSERT_TRUE(Surface_Load("Data/Surfaces_dry.xml"));
            // Comes after the load, since it works out the deceleration from the stimp values just
            // read; here that is a stimp of 0.
            Ball_DeriveRollDecelerations();
        }
        tBall ball;
        tShotLaunch launch;
        launch.clubheadSpeed = 300.0f;
        const float x = putter.SimulateShot(&ball, &launch);
        EXPECT_TRUE(std::isfinite(x));
        EXPECT_GT(x, 0.0f);
        // The carry search of a flat launch rolls on the same green.
        tClub flat;
        flat.SetDistance(10.0f);
        flat.m_maxvelocity = 300.0f;
        // 914.4 cm are the 10 yards set above. The club has no loft set, so the search has to cope
        // with a ball that stays on the ground.
        EXPECT_TRUE(std::isfinite(ClubDatabase_FindLaunchSpeedForCarry(&flat, 914.4f, -1, -1)));
    }
}

}  // namespace
