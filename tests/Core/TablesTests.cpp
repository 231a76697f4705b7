// Surface table, flight history, behaviour groups and the course description.

#include "CoreFixture.h"

#include "Core/BallHistory.h"
#include "Core/BehaviourGroup.h"
#include "Core/CoreXml.h"
#include "Core/CourseInfo.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

// Writes text to name in the tests' output folder and gives the folder.
std::string WriteOutFile(const char* name, const std::string& text)
{
    const std::string folder = std::string(WF_TEST_BINARY_DIR) + "/core_test_out";
    std::filesystem::create_directories(folder);
    // The stream is a temporary, so the file is written out and closed at the end of this
    // statement and the caller can read it at once.
    std::ofstream(folder + "/" + name) << text;
    return folder;
}

TEST_F(CoreDataTest, SurfaceTableIdsAndFlags)
{
    EXPECT_EQ(Surface_GetCount(), 14);
    EXPECT_TRUE(Surface_HasFlags(SurfaceId("green"), kSurfaceGreen));
    // Asking for flags 0 is a question about the record itself: it is answered with true for a
    // usable surface and with false for an id that has none.
    EXPECT_FALSE(Surface_HasFlags(-1, 0));
    EXPECT_EQ(Surface_Get(-1), nullptr);
    EXPECT_EQ(Surface_Get(256), nullptr);
    EXPECT_FALSE(Surface_HasFlags(50, 0)) << "between the loaded count and 99";
    // A record exists for id 50 although no surface was loaded into it, so a pointer that is not
    // null does not make a surface usable. HasFlags tells the two apart.
    EXPECT_NE(Surface_Get(50), nullptr);
    EXPECT_TRUE(Surface_HasFlags(103, 0));
    EXPECT_FALSE(Surface_HasFlags(103, kSurfaceFlagstick));
    EXPECT_STREQ(Surface_Get(105)->name, "lod_material");
    // The expected value is 33445.096 / 609.6 = 54.864.
    EXPECT_NEAR(Surface_Get(SurfaceId("green"))->properties.roll_deceleration, 33445.096f / 609.6f, 1e-3f);
    EXPECT_TRUE(Surface_IsCup(SurfaceId("cup_edge")));
}

TEST_F(CoreDataTest, FindByNameNeverAddsUnasked)
{
    EXPECT_EQ(Surface_FindByName("nonesuch", false), nullptr);
    // Asked twice, because a first miss that added the name would only show in the second answer.
    EXPECT_EQ(Surface_FindByName("nonesuch", false), nullptr);
    tSurface* added = Surface_FindByName("Material_A", true);
    ASSERT_NE(added, nullptr);
    // Names added on request get ids from 64 up and are found again whatever their case. They can
    // be looked up but do not count as valid surfaces.
    EXPECT_EQ(added->id, 64);
    EXPECT_EQ(Surface_FindByName("material_a", true), added);
    EXPECT_FALSE(Surface_IsValid(64));
    // Added records stop below the reserved ids.
    for (int i = 1; i < kSurfaceMaxAdded; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "extra_%d", i);
        ASSERT_NE(Surface_FindByName(name, true), nullptr) << i;
    }
    EXPECT_EQ(Surface_FindByName("one_too_many", true), nullptr);
    EXPECT_EQ(Surface_Get(100)->name[0], '\0');
}

TEST_F(CoreDataTest, SurfaceTextAndSaveRoundTrip)
{
    const std::string folder = WriteOutFile("s.xml",
        "<Surfaces><Surface name=\"averyveryveryveryverylongsurfacename_x\" types=\"8000\">"
        "<Grass length=\"0.25\"/><Geometry terrain_detail=\"2\" spline_detail=\"4\" smooth_group=\"3\" "
        "normals=\"TRUE\"/></Surface></Surfaces>");
    tPCNativeFileSystem out(folder.c_str());
    // The table is emptied first, so that record 0 can only come from the small file above.
    Surface_Clear();
    ASSERT_TRUE(Surface_Load("s.xml"));
    const tSurface* s = Surface_Get(0);
    EXPECT_EQ(s->id, 0) << "a Surface without id";
    EXPECT_EQ(std::strlen(s->name), 31u);
    EXPECT_EQ(s->id_name[0], '\0') << "missing text reads empty";
    // Grass lengths are a hundred times larger in memory than in the file: 0.25 is read as 25 and
    // saved again as 0.2500. The flag written as TRUE is saved as 1.
    EXPECT_EQ(s->grass.lie_grass_length, 25.0f);
    EXPECT_EQ(s->geometry.normals, 1);
    ASSERT_TRUE(Surface_Save("saved.xml"));
    TiXmlDocument doc;
    ASSERT_TRUE(XmlUtil_LoadDocument("saved.xml", &doc));
    const TiXmlElement* e = doc.FirstChildElement("Surfaces")->FirstChildElement("Surface");
    EXPECT_STREQ(e->FirstChildElement("Grass")->Attribute("length"), "0.2500");
    EXPECT_STREQ(e->FirstChildElement("Geometry")->Attribute("normals"), "1");
    EXPECT_STREQ(e->Attribute("types"), "8000");
}

TEST(BallHistory, RecordingAndQueries)
{
    tBallHistory h;
    EXPECT_TRUE(h.IsReplayFinished());
    EXPECT_EQ(h.GetLastSampleSurface(), -1);
    EXPECT_EQ(h.GetBounceSample(0), -1);
    EXPECT_EQ(h.GetBounceSurface(0), -1);
    const float heights[] = {0, 10, 15, 12, 5};
    for (float z : heights) {
        // The surface is set before the sample it belongs to: AddSample stores whatever was set
        // last.
        h.SetSampleSurface(-1);
        h.AddSample(pvector(z * 2, 0, z));
    }
    // The highest sample is number 2, counted from 0, and the apex time is three sample times, 50
    // ms.
    EXPECT_NEAR(h.GetApexTime(), 3 * 1000.0f / 60.0f, 1e-3f);
    // 25 ms is 1.5 sample times, half way between the heights 10 and 15, hence 12.5. A time past
    // the end gives the last sample.
    EXPECT_NEAR(h.GetPositionAtTime(25.0f).z, 12.5f, 1e-4f);
    EXPECT_EQ(h.GetPositionAtTime(1e6f).z, 5.0f);
    EXPECT_EQ(h.GetSamplePosition(4800).z, 0.0f) << "out of range answers sample 0";
    // Contacts are capped; the surface of the sample is always written.
    for (int i = 0; i < 120; ++i) {
        h.AddBounce(i % 2 ? 3 : 4, 0.5f);
        h.AddSample(pvector(0, 0, 1));
    }
    EXPECT_EQ(h.GetContactCount(), 100);
    EXPECT_EQ(h.GetBounceCount(), 100);
    // The last turn, i 119, is odd and gives surface 3, although contacts were no longer stored by
    // then.
    EXPECT_EQ(h.GetSampleSurface(h.GetSampleCount() - 1), 3);
    h.StartReplay(0);
    // Five samples came before the contacts, so contact i belongs to sample 5 + i. Seven sample
    // times in, contacts 0, 1 and 2 have been passed and only the last is reported. One more
    // advance, even of 0, clears the report.
    h.AdvanceReplay(1000.0f / 60.0f * 7);
    h.AdvanceReplay(0);
    EXPECT_EQ(h.GetPassedContact(), 2) << "the last contact passed";
    h.AdvanceReplay(0);
    EXPECT_EQ(h.GetPassedContact(), -1);
    // Full history: nothing more is stored.
    while (h.GetSampleCount() < tBallHistory::kMaxSamples)
        h.AddSample(pvector());
    // The count returned equals the maximum, which is no valid sample index and so tells the
    // caller that nothing was stored.
    EXPECT_EQ(h.AddSample(pvector()), tBallHistory::kMaxSamples);
    h.Reset();
    EXPECT_FALSE(h.HasSamples());
    EXPECT_EQ(h.GetContactCount(), 0);
}

TEST(BehaviourGroups, RangesAndLookups)
{
    struct Case {
        const char* text;
        float low, high;
        const char* formatted;
    } cases[] = {{"80-120", 80, 120, "80-120"}, {"95", 95, 95, "95"}, {"12.7", 12.7f, 12.7f, "12.7"},
                 {"-5", -5, -5, "-5"}, {"-10-5", -10, 5, "-10-5"}, {"abc", 0, 0, "0"}};
    for (const Case& c : cases) {
        tRange r;
        r.Parse(c.text);
        EXPECT_FLOAT_EQ(r.low, c.low) << c.text;
        EXPECT_FLOAT_EQ(r.high, c.high) << c.text;
        EXPECT_EQ(r.Format(), c.formatted) << c.text;
    }
    TiXmlDocument doc;
    doc.Parse("<BehaviourGroup name=\"irons\"><Behaviour surface=\"rough\" powerbarspeed=\"1.5\" loft=\"90-110\"/>"
              "<Behaviour surface=\"Sand\" powerbarzones=\"3\"/></BehaviourGroup>");
    tBehaviourGroup group;
    group.Load(doc.FirstChildElement());
    EXPECT_EQ(group.GetCount(), 2);
    tSurface water;
    water.flags = kSurfaceWater;
    EXPECT_EQ(group.GetBehaviour(&water), nullptr);
    EXPECT_EQ(group.GetCount(), 2) << "a lookup never adds an entry";
    tSurface rough;
    // The entry is found by the surface's flags, and a further flag, here fairway, does not
    // prevent it. The zones read 0 as the rough entry gives none; the Sand entry would give 3.
    rough.flags = kSurfaceRough | kSurfaceFairway;
    ASSERT_NE(group.GetBehaviour(&rough), nullptr);
    EXPECT_EQ(group.GetBehaviour(&rough)->powerbarzones, 0);
    EXPECT_FLOAT_EQ(group.GetBehaviour(&rough)->loft.high, 110.0f);
    TiXmlElement root("ClubDB");
    group.Save(&root);
    EXPECT_STREQ(root.FirstChildElement()->FirstChildElement()->Attribute("powerbarspeed"), "1.5");
}

TEST(CourseDescription, LimitsAndPrefixes)
{
    // Tees, pins and shots are recognised by how their element names begin, so PinA and ShotFront
    // count. Tee3 at the origin still takes a place, which leaves none for Tee4. The hole carries
    // no number and is found as hole 0.
    const std::string folder = WriteOutFile("c_info.xml",
        "<Course name=\"t\" version=\"3\"><Holes><Hole par=\"4\">"
        "<Tee x=\"1\" y=\"2\" z=\"3\"/><Tee2 x=\"4\" y=\"5\" z=\"6\"/><PinA x=\"7\" y=\"8\" z=\"9\"/>"
        "<ShotFront x=\"1\" y=\"1\" z=\"1\"/><Tee3 x=\"0\" y=\"0\" z=\"0\"/><Tee4 x=\"9\" y=\"9\" z=\"9\"/>"
        "<Position name=\"abcdefghijklmnopqrst\" x=\"1\" y=\"1\" z=\"1\"/>"
        "<Cameras count=\"2\"><Camera loc_x=\"1\" dir_x=\"1\" fixed=\"1\"/><Camera loc_x=\"2\" dir_y=\"1\"/></Cameras>"
        "</Hole></Holes></Course>");
    tPCNativeFileSystem out(folder.c_str());
    tCourseInfo info;
    ASSERT_TRUE(info.Load("c_info.xml"));
    EXPECT_EQ(info.GetVersion(), 3);
    const tCourseInfo::tHole* hole = info.FindHole(0);
    ASSERT_NE(hole, nullptr);
    EXPECT_EQ(hole->teeCount, 3) << "a fourth tee has no room";
    EXPECT_EQ(hole->pinCount, 1);
    EXPECT_EQ(hole->shotCount, 1);
    // Position names are cut to 15 characters.
    EXPECT_STREQ(hole->GetPosition(0)->name, "abcdefghijklmno");
    ASSERT_EQ(hole->cameraCount, 2) << "a count unlike the posts keeps none (see CourseInfoPosts)";
    EXPECT_TRUE(hole->cameras[0].fixed);
    EXPECT_FALSE(hole->cameras[1].fixed);
    // An index past the stored tees is answered with x 0 and not with the first tee, whose x is 1.
    EXPECT_EQ(hole->GetTee(7).x, 0.0f);
    EXPECT_FALSE(info.Load("missing_info.xml"));
}

}  // namespace
