// The course entity on a small test course written to a temporary folder:
// its description (tees, pins, aim points, light records of three groups),
// its hole data (water, the boundary, a type-2 area, greens and fairways of
// two holes) and a collision mesh built in the test (flat ground of the
// surfaces it needs, and slopes). Queries, weather, the pin's cup mask, the
// water boxes and the load on another thread.

#include "Shared/Course/SHCourseTestSupport.h"

#include "Core/CollisionData.h"
#include "Core/Surface.h"
#include "CoreGame/Code/CGEntity.h"
#include "Shared/Components/SHCourseCollisionComponent.h"
#include "Shared/Components/SHCourseInfoComponent.h"
#include "Shared/Components/SHCourseSettingsComponent.h"
#include "Shared/Entities/SHCourseEntity.h"

#include "PXFileSystems.h"
#include "PXRandom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Hole 1 has several tees and pins and one shot point, hole 2 a single pin, and holes 3 to 18 are
// absent, which gives the tests their fallback cases. Three lights share a group spelt in two
// letter cases, so choosing by weather has to ignore case.
const char* const kEntityTestInfo = R"(<?xml version="1.0" ?>
<Course name="etest" version="1">
  <Light name="Noon" group="Clear" clouds="fair" />
  <Light name="Grey1" group="Cloudy" clouds="grey" />
  <Light name="Grey2" group="cloudy" clouds="grey" />
  <Light name="Grey3" group="Cloudy" clouds="grey" />
  <Light name="Dull" group="Overcast" clouds="dull" />
  <Holes>
    <Hole number="1" par="4">
      <Tee x="-5000" y="0" z="0" />
      <Tee x="-5500" y="0" z="0" />
      <Pin x="4000" y="0" z="0" />
      <Pin x="4100" y="100" z="0" />
      <Pin x="4200" y="200" z="0" />
      <Shot x="0" y="1000" z="0" />
      <Cameras count="0" />
    </Hole>
    <Hole number="2" par="3">
      <Tee x="6000" y="6000" z="0" />
      <Pin x="9000" y="9000" z="0" />
      <Cameras count="0" />
    </Hole>
  </Holes>
</Course>
)";

// Each test starts with its own folder, surface table and hole file. The course reads its files
// while it is constructed, so a test that changes m_file must call WriteHoles before Make, or the
// change has no effect.
class SHCourseEntityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_data = std::make_unique<tPCNativeFileSystem>((std::string(WF_TEST_BINARY_DIR) + "/data").c_str());
        // The process id keeps test processes that run at the same time out of each other's
        // folders.
        m_dir = fs::temp_directory_path() / ("wf-course-" + std::to_string(getpid()));
        fs::create_directories(m_dir / "Courses" / "etest");
        m_files = std::make_unique<tPCNativeFileSystem>(m_dir.c_str());
        // The surface table is global, so it is emptied before loading. The ids below are looked
        // up after the load because they come from that table.
        Surface_Clear();
        ASSERT_TRUE(Surface_Load("Data/Surfaces_dry.xml"));
        m_water = Id("water");
        m_green = Id("green");
        m_fairway = Id("fairway");
        m_rough = Id("rough");
        m_sand = Id("sand");
        // The stream is a temporary and closes at the end of this statement, so the description is
        // complete on disk before a course reads it.
        std::ofstream(m_dir / "Courses" / "etest" / "etest_info.xml") << kEntityTestInfo;

        // Water (0..2000, -3000..-1000) at level 40; a boundary of
        // +-20000; a type-2 area; hole 1's green and fairway; hole 2's
        // green and fairway; a second water area left without a box.
        m_file.splines.push_back(CourseTestRectangle(0, -3000, 2000, -1000, m_water, 0, 0, 40.0f));
        // The order of these records matters: the first type 1 becomes the boundary, and tests
        // reach it as splines[1] and the water as splines[0]. New areas belong at the end.
        m_file.splines.push_back(CourseTestRectangle(-20000, -20000, 20000, 20000, m_rough, 0, 1));
        m_file.splines.push_back(CourseTestRectangle(-20000, -20000, 20000, 20000, m_rough, 0, 1));  // 2nd boundary
        m_file.splines.push_back(CourseTestRectangle(10000, -6000, 12000, -4000, m_rough, 0, 2));
        m_file.splines.push_back(CourseTestRectangle(3000, -1000, 5000, 1000, m_green, 1 << 1));
        m_file.splines.push_back(CourseTestRectangle(-4000, -1000, 3000, 1000, m_fairway, 1 << 1));
        m_file.splines.push_back(CourseTestRectangle(8000, 8000, 10000, 10000, m_green, 1 << 2));
        m_file.splines.push_back(CourseTestRectangle(5000, 2000, 9000, 5000, m_fairway, 1 << 2));
        WriteHoles();
    }
    // Entities go first, while the file systems and surfaces they were built with still exist. A
    // test may already have killed a course that is still listed here, so dead entities must not
    // be deleted before this loop has run.
    void TearDown() override
    {
        for (tCGEntity* e : m_entities)
            e->Kill();
        CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
        m_files.reset();
        m_data.reset();
        Surface_Clear();
        fs::remove_all(m_dir);
    }
    // Gives -1 for a name the table lacks, the same value the members start with.
    static int32_t Id(const char* name)
    {
        const tSurface* s = Surface_FindLoadedByName(name);
        return s ? s->id : -1;
    }
    // Opening the stream empties the old file, so a second call replaces the hole data from SetUp.
    void WriteHoles()
    {
        const std::vector<uint8_t> bytes = SHHoleFile_Write(m_file, false);
        std::ofstream(m_dir / "Courses" / "etest" / "etest_holes.dat", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // Builds a settings owner, then a course from it, and puts both in m_entities so that TearDown
    // ends them. The pin counts from 0, unlike holes, which count from 1.
    tSHCourseEntity* Make(int pin = 0, int weather = 0)
    {
        auto* owner = new tCGEntity(tCGHash("ETEST_SETTINGS"));
        m_entities.push_back(owner);
        auto* settings = new tSHCourseSettingsComponent(owner);
        owner->AddComponent(settings);
        settings->SetCourseName("etest");
        settings->SetEnvironmentName("etest");
        // Pin and weather are set before the course is constructed, because the light record and
        // the cup mask are expected to be right as soon as Make returns.
        settings->m_pinIndex = pin;
        settings->m_weather = weather;
        auto* course = new tSHCourseEntity(tCGHash("COURSE_ENTITY"), settings);
        m_entities.push_back(course);
        // The ground goes in after construction, in place of whatever mesh the course has by then.
        BuildGround(course);
        return course;
    }
    // Flat ground: rough over +-20 m... plus the surfaces the tests stand
    // on, each a square of 2 m around its point; then the slopes.
    void BuildGround(tSHCourseEntity* course)
    {
        tCollisionData& mesh = course->GetCollision()->GetCollisionData();
        mesh.Release();
        // Ten quads need 40 vertices and 20 triangles, so there is room for six more before these
        // sizes must grow.
        mesh.AllocVertices(64);
        mesh.AllocTriangles(32);
        uint32_t v = 0;
        // Adds a rectangle that rises along x from height 0 at x0. At 31 degrees, a quad 1000 cm
        // long ends about 601 cm up; at 30 degrees, about 577 cm.
        const auto quad = [&](float x0, float y0, float x1, float y1, float slopeDegrees, int32_t surface) {
            const float t = std::tan(slopeDegrees * 3.14159265f / 180.0f);
            const auto z = [&](float x) { return (x - x0) * t; };
            // The corners run counter-clockwise seen from above, and both triangles keep that
            // direction, so they face up. They share the diagonal from the first corner to the
            // third.
            mesh.AddVertex(pvector(x0, y0, z(x0)));
            mesh.AddVertex(pvector(x1, y0, z(x1)));
            mesh.AddVertex(pvector(x1, y1, z(x1)));
            mesh.AddVertex(pvector(x0, y1, z(x0)));
            mesh.AddTriangle(v, v + 1, v + 2, uint8_t(surface));
            mesh.AddTriangle(v, v + 2, v + 3, uint8_t(surface));
            // The next quad's indices start after these four vertices.
            v += 4;
        };
        quad(900, -2100, 1100, -1900, 0, m_water);       // in the water area
        quad(3900, -100, 4100, 100, 0, m_green);         // hole 1's green
        quad(8900, 8900, 9100, 9100, 0, m_green);        // hole 2's green
        quad(-100, -100, 100, 100, 0, m_fairway);        // hole 1's fairway
        quad(6900, 3400, 7100, 3600, 0, m_fairway);      // hole 2's fairway
        quad(-30000, -30000, -29000, -29000, 0, m_rough);  // outside the boundary
        // The four slopes lie on either side of the limit for rough, 30 and 31 degrees, with sand
        // and fairway at the steeper angle to show that the surface matters too. Gaps between them
        // keep each query on one quad.
        quad(-10000, 0, -9000, 1000, 31, m_sand);
        quad(-8000, 0, -7000, 1000, 31, m_rough);
        quad(-6000, 0, -5000, 1000, 30, m_rough);
        quad(-12000, 0, -11000, 1000, 31, m_fairway);
        // The tree is built once all triangles are in; a quad added after this call would not be
        // part of it.
        mesh.BuildTree();
    }

    fs::path m_dir;
    std::unique_ptr<tPCNativeFileSystem> m_data, m_files;
    // The hole data as it will be written. Changing it does nothing to the file until WriteHoles
    // runs.
    tSHHoleFile m_file;
    // Every entity a test creates has to be listed here, since TearDown kills just these.
    std::vector<tCGEntity*> m_entities;
    int32_t m_water = -1, m_green = -1, m_fairway = -1, m_rough = -1, m_sand = -1;
};

TEST_F(SHCourseEntityTest, PositionsComeFromTheDescriptionAndMissingHolesGiveTheOrigin)
{
    tSHCourseEntity* course = Make(1);
    ASSERT_EQ(tSHCourseEntity::Find(), course);
    pvector p;
    // The arguments are hole, then tee; the tee counts from 0, so this is hole 1's second tee.
    ASSERT_TRUE(course->GetTeePosition(&p, 1, 1));
    EXPECT_EQ(p.x, -5500.0f);
    ASSERT_TRUE(course->GetPinPosition(&p, 1));
    EXPECT_EQ(p.x, 4100.0f);  // pin position 1
    // Pin index 1 does not exist on this hole, and the call still succeeds with the pin there is.
    ASSERT_TRUE(course->GetPinPosition(&p, 2));
    EXPECT_EQ(p.x, 9000.0f);  // hole 2 has one pin only
    ASSERT_TRUE(course->GetShotPosition(&p, 1, 0));
    EXPECT_EQ(p.y, 1000.0f);
    // The shot point is at (0, 1000), straight along y from the origin, which makes the angle a
    // quarter turn from the x axis.
    EXPECT_NEAR(course->GetAngleToShotPoint(pvector(0, 0, 0), 1, 0), 3.14159265f / 2, 1e-5f);
    for (int hole : {0, 19, -3})
        EXPECT_EQ(course->GetAngleToShotPoint(pvector(0, 0, 0), hole, 0), 0.0f) << hole;
    // A hole the description lacks: the origin.
    p = pvector(5, 5, 5);
    EXPECT_FALSE(course->GetTeePosition(&p, 7, 0));
    EXPECT_EQ(p.LengthSq(), 0.0f);
    // Filled with fives again so that the zero below must have been written by the call.
    p = pvector(5, 5, 5);
    EXPECT_FALSE(course->GetPinPosition(&p, 7));
    EXPECT_EQ(p.LengthSq(), 0.0f);
    EXPECT_EQ(course->GetAngleToShotPoint(pvector(1, 1, 0), 7, 0), 0.0f);
    // The hole data has holes 1-18 only.
    EXPECT_EQ(course->GetHole(0), nullptr);
    EXPECT_EQ(course->GetHole(19), nullptr);
    ASSERT_NE(course->GetHole(18), nullptr);
    // Just the green and the fairway carry hole 1's bit; water, boundaries and the type-2 area
    // have an empty mask. Hole 18 exists in the hole data although the description lacks it, so it
    // gives an empty hole and not null.
    EXPECT_EQ(course->GetHole(1)->GetSplineCount(), 2);
    EXPECT_EQ(course->GetHole(18)->GetSplineCount(), 0);
}

TEST_F(SHCourseEntityTest, WeatherPicksARecordOfItsGroupAndPinsOpenTheirCup)
{
    // The record is picked at random among the group's three, so several seeds are tried. The
    // check is on the group and not the name, as any of the three is a right answer.
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u}) {
        PXRandom_SetSeed(seed);
        tSHCourseEntity* course = Make(2, 1);
        const tCourseInfo::tLight* light = course->GetInfo()->GetCourseInfo().GetCurrentLight();
        EXPECT_EQ(strncasecmp(light->group, "Cloudy", 64), 0) << light->name;
        // Pin 2: the cup plugs of pin 2 are out of play.
        EXPECT_EQ(CollisionData_GetIgnoreFlags(), 64);
        // The pin index belongs to the whole course: hole 5 is not in the description and still
        // reports 2.
        EXPECT_EQ(course->GetHolePin(5), 2);
        course->Kill();
    }
    // Weathers outside 0-2 are "Clear"; a weather whose group no record has
    // keeps the first.
    for (int weather : {-1, 3, 200}) {
        tSHCourseEntity* course = Make(0, weather);
        EXPECT_STREQ(course->GetInfo()->GetCourseInfo().GetCurrentLight()->group, "Clear") << weather;
        course->Kill();
    }
    EXPECT_STREQ(tSHCourseEntity::WeatherName(2), "Overcast");
    EXPECT_STREQ(tSHCourseEntity::WeatherName(9), "Clear");
    // With no light records at all, there is nothing to select and the call says so.
    tCourseInfo info;
    EXPECT_FALSE(info.SelectLight("Cloudy"));
}

TEST_F(SHCourseEntityTest, ZonesBoundariesAndTheCeiling)
{
    // splines[1] is the first type-1 record and so the boundary. The file is written again because
    // the course takes its ceiling from there.
    m_file.splines[1].ceiling = 2500.0f;
    WriteHoles();
    tSHCourseEntity* course = Make();
    // Zone 3 is water, 2 a type-2 area, 1 outside the boundary and 0 in play. The first two rows
    // use the same point: water is recognised by the ground surface, so skipping that check turns
    // 3 into 0.
    const struct {
        pvector p;
        bool skip;
        int zone;
    } cases[] = {
        {{1000, -2000, 0}, false, 3},   // on water ground
        {{1000, -2000, 0}, true, 0},    // its x-y zone, surface ignored
        {{-29500, -29500, 0}, false, 1},  // outside the boundary
        {{11000, -5000, 0}, false, 2},  // in the type-2 area
        {{0, 0, 0}, false, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(course->GetPointZone(c.p, c.skip), c.zone) << c.p.x << "," << c.p.y;
    EXPECT_EQ(course->GetBoundaryCeiling(), 2500.0f);
    EXPECT_EQ(course->GetHoleData().GetAreaCount(), 1);  // the 2nd boundary is no area

    // 100 cm inside the water's east side (running north): pushed 150 cm
    // outside it, at z 0.
    pvector out;
    EXPECT_FALSE(course->CheckBoundaries(pvector(1900, -2000, 77), &out));
    EXPECT_NEAR(out.x, 2150.0f, 0.5f);
    EXPECT_NEAR(out.y, -2000.0f, 0.5f);
    EXPECT_EQ(out.z, 0.0f);
    // A point in play comes back unchanged, height included, while a pushed one loses its height:
    // 77 stays here and became 0 above.
    EXPECT_TRUE(course->CheckBoundaries(pvector(0, 0, 77), &out));
    EXPECT_EQ(out.z, 77.0f);
}

TEST_F(SHCourseEntityTest, SlopesGreensAndFairways)
{
    tSHCourseEntity* course = Make();
    // Rough is playable at 30 degrees and not at 31, while sand and fairway still pass at 31. The
    // last x, -70000, has no ground under it and counts as playable.
    const struct {
        float x;
        bool playable;
    } slopes[] = {{-9500, true}, {-7500, false}, {-5500, true}, {-11500, true}, {-20000 - 50000, true}};
    for (const auto& s : slopes)
        EXPECT_EQ(course->IsSlopePlayable(pvector(s.x, 500, 2000)), s.playable) << s.x;

    const pvector green1(4000, 0, 100), green2(9000, 9000, 100), fairway1(0, 0, 100), fairway2(7000, 3500, 100);
    // The answer is false just when the point stands on green ground outside the given hole's
    // green. Other ground, or none, gives true, so a true result does not prove that the point is
    // on a green.
    EXPECT_TRUE(course->IsOnOwnGreen(green1, 1));
    EXPECT_FALSE(course->IsOnOwnGreen(green1, 2));
    EXPECT_FALSE(course->IsOnOwnGreen(green2, 1));
    EXPECT_TRUE(course->IsOnOwnGreen(fairway1, 2));  // not green ground
    EXPECT_TRUE(course->IsOnOwnGreen(pvector(-50000, 0, 100), 2));  // no ground
    // With a surface flag given, the same rule applies to fairways: hole 2's fairway is refused
    // for hole 1 and accepted for hole 2.
    EXPECT_TRUE(course->IsOnOwnGreen(fairway1, 1, kSurfaceFairway));
    EXPECT_FALSE(course->IsOnOwnGreen(fairway2, 1, kSurfaceFairway));
    EXPECT_TRUE(course->IsOnOwnGreen(fairway2, 2, kSurfaceFairway));

    // The point drops from 500 to the flat ground and the surface id is returned. Where there is
    // no ground, the result is -1 and the height stays as it was.
    pvector p(0, 0, 500);
    EXPECT_EQ(course->SnapToGround(&p), m_fairway);
    EXPECT_NEAR(p.z, 0.0f, 1e-3f);
    p = pvector(-50000, 0, 500);
    EXPECT_EQ(course->SnapToGround(&p), -1);
    EXPECT_EQ(p.z, 500.0f);
}

TEST_F(SHCourseEntityTest, WaterBoxesGiveTheNearestLevel)
{
    tSHSplineRecord second = CourseTestRectangle(-3000, 5000, -1000, 7000, m_water, 0, 0, -25.0f);
    m_file.splines.push_back(second);
    tSHSplineRecord murky = CourseTestRectangle(15000, 15000, 16000, 16000, Id("water"), 0, 0, 99.0f);
    m_file.splines.push_back(murky);
    WriteHoles();
    tSHCourseEntity* course = Make();
    // One box for the water from SetUp and one for each of the two added here, in file order.
    ASSERT_EQ(course->GetWaterBoxes().size(), 3u);
    const tSHCourseEntity::tWaterBox& box = course->GetWaterBoxes()[0];
    // Corner 0 has the low x and high y of the rectangle, corner 2 the high x and low y. The water
    // level is found in the corner's z.
    EXPECT_EQ(box.corners[0].x, 0.0f);
    EXPECT_EQ(box.corners[0].y, -1000.0f);
    EXPECT_EQ(box.corners[2].x, 2000.0f);
    EXPECT_EQ(box.corners[2].y, -3000.0f);
    EXPECT_EQ(box.corners[6].z, 40.0f);
    // This point is 1000 cm from the first box and more than 5000 from the second, so it gets 40.
    // The next is 1000 cm from the second box, and the last lies inside the third.
    EXPECT_EQ(course->GetNearestWaterLevel(pvector(1000, 0, 0)), 40.0f);
    EXPECT_EQ(course->GetNearestWaterLevel(pvector(-2000, 4000, 0)), -25.0f);
    EXPECT_EQ(course->GetNearestWaterLevel(pvector(15500, 15500, 0)), 99.0f);
}

TEST_F(SHCourseEntityTest, WithoutHoleDataEveryPointIsInPlay)
{
    // Removed before Make, so the course is constructed without the file and has to fall back to
    // its defaults.
    fs::remove(m_dir / "Courses" / "etest" / "etest_holes.dat");
    tSHCourseEntity* course = Make();
    pvector out;
    EXPECT_TRUE(course->CheckBoundaries(pvector(1000, -2000, 0), &out));
    EXPECT_EQ(course->GetPointZone(pvector(-29500, -29500, 0), false), 0);
    // The ground here is still hole 2's green, and with hole data the same query for hole 1 is
    // false. With no areas to compare against, it becomes true.
    EXPECT_TRUE(course->IsOnOwnGreen(pvector(9000, 9000, 100), 1));
    EXPECT_EQ(course->GetNearestWaterLevel(pvector()), 0.0f);
    EXPECT_EQ(course->GetBoundaryCeiling(), 0.0f);
}

// The course loads on another thread, as the loading task builds it, and
// is then asked from this one.
TEST_F(SHCourseEntityTest, LoadsOnTheLoadingThread)
{
    // Repeats the settings part of Make by hand, because Make would construct the course on this
    // thread.
    auto* owner = new tCGEntity(tCGHash("ETEST_SETTINGS"));
    m_entities.push_back(owner);
    auto* settings = new tSHCourseSettingsComponent(owner);
    owner->AddComponent(settings);
    settings->SetCourseName("etest");
    settings->SetEnvironmentName("etest");
    tSHCourseEntity* course = nullptr;
    std::thread loader([&] { course = new tSHCourseEntity(tCGHash("COURSE_ENTITY"), settings); });
    // The join has to come before course is used: it guarantees that the pointer and everything
    // the constructor wrote are visible here.
    loader.join();
    m_entities.push_back(course);
    ASSERT_EQ(tSHCourseEntity::Find(), course);
    EXPECT_EQ(course->GetHoleData().GetSplineCount(), int32_t(m_file.splines.size()));
    // No test ground is built for this course, so the surface check is skipped and the zone rests
    // on the hole data alone.
    EXPECT_EQ(course->GetPointZone(pvector(11000, -5000, 0), true), 2);
}

}  // namespace
