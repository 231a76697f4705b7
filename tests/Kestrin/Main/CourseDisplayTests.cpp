// The game asked for a course on its command line, under an X server (the
// "display" test): "-course brookmoor" shows hole 1 from its first tee. The
// frame's top quarter is daylight sky, bluer high up, and where the tee
// camera puts hole 1's first aim point (on the fairway) and a point of rough
// 30 m to its side, the pixels differ plainly; along the fairway the mowing
// bands (a light and a dark one every 20 m along x) show. Exit code 0.

#include "Core/CollisionData.h"
#include "Core/CourseInfo.h"
#include "Core/Surface.h"

#include "PXFileSystems.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct tCourseShot {
    std::string bmp;
    uint32_t width = 0, height = 0;
    const uint8_t* At(int x, int y) const
    {
        return reinterpret_cast<const uint8_t*>(bmp.data()) + 54 + (size_t(height - 1 - y) * width + x) * 4;
    }
};

// Where the game's tee camera (180 cm above the tee, looking at the aim
// point 120 cm above the tee's height, 40 degrees high, the frame's shape)
// draws a world point, in pixels.
bool CourseDisplayProject(const pvector& eye, const pvector& target, const pvector& p, float aspect, float width,
                          float height, float* x, float* y)
{
    pvector f = target - eye;
    f.Normalize();
    pvector r = f.Cross(pvector(0, 0, 1));
    r.Normalize();
    const pvector u = r.Cross(f);
    const pvector d = p - eye;
    const float z = d.Dot(f);
    if (z <= 1.0f)
        return false;
    const float cot = 1.0f / std::tan(0.6981317f * 0.5f);
    *x = (d.Dot(r) / z * cot / aspect + 1.0f) * 0.5f * width;
    *y = (1.0f - d.Dot(u) / z * cot) * 0.5f * height;
    return *x >= 0 && *y >= 0 && *x < width && *y < height;
}

TEST(CourseDisplay, TheCourseOptionShowsHole1FromItsFirstTee)
{
    if (!std::getenv("WF_DISPLAY_TEST"))
        GTEST_SKIP() << "needs an X server (runs under xvfb-run as the display test)";
    const fs::path data = fs::path(WF_TEST_BINARY_DIR) / "data";
    const fs::path shot = fs::temp_directory_path() / ("wf-course-shot-" + std::to_string(getpid()) + ".bmp");
    const fs::path run = fs::temp_directory_path() / ("wf-course-run-" + std::to_string(getpid()));
    fs::create_directories(run);
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    const std::string cmd = "cd '" + data.string() + "' && " + WF_GAME_EXE +
                            " -course brookmoor -frames 120 -screenshot '" + shot.string() + "' > /dev/null 2>&1";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    tCourseShot frame;
    {
        std::ifstream in(shot, std::ios::binary);
        ASSERT_TRUE(in.good());
        frame.bmp.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    fs::remove(shot);
    fs::remove_all(run);
    ASSERT_GT(frame.bmp.size(), 54u);
    std::memcpy(&frame.width, frame.bmp.data() + 18, 4);
    std::memcpy(&frame.height, frame.bmp.data() + 22, 4);
    ASSERT_EQ(frame.bmp.size(), 54u + size_t(frame.width) * frame.height * 4u);

    // No ground in the top quarter: every pixel there is daylight sky, blue
    // its strongest channel, and the sky is bluer high up than toward the
    // horizon (the air scatters blue first, the longer way more of every
    // colour). The bitmap's bytes are blue, green, red.
    size_t ground = 0;
    for (uint32_t y = 0; y < frame.height / 4; ++y)
        for (uint32_t x = 0; x < frame.width; ++x) {
            const uint8_t* p = frame.At(int(x), int(y));
            ground += !(p[0] >= p[1] && p[0] >= p[2] && p[0] >= 64);
        }
    EXPECT_EQ(ground, 0u);
    const auto blueness = [&frame](uint32_t y) {
        double sum = 0.0;
        for (uint32_t x = 0; x < frame.width; ++x) {
            const uint8_t* p = frame.At(int(x), int(y));
            sum += double(p[0]) / (double(p[0]) + p[1] + p[2] + 1.0);
        }
        return sum / frame.width;
    };
    EXPECT_GT(blueness(0), blueness(frame.height / 4) + 0.01);

    // The course as the game loaded it.
    tPCNativeFileSystem files(data.c_str());
    Surface_Clear();
    ASSERT_TRUE(Surface_Load("Data/Surfaces_dry.xml"));
    tCourseInfo info;
    ASSERT_TRUE(info.Load("Courses/brookmoor/brookmoor_info.xml"));
    tCollisionData mesh;
    ASSERT_TRUE(mesh.Load("Courses/brookmoor/brookmoor_collision.col"));
    const tCourseInfo::tHole* hole = info.FindHole(1);
    ASSERT_NE(hole, nullptr);
    const pvector tee = hole->GetTee(0);
    const pvector eye = tee + pvector(0, 0, 180);
    pvector target = hole->GetShot(0);
    target.z = tee.z + 120.0f;
    pvector fairway = hole->GetShot(0);
    pvector side = fairway - tee;
    side.z = 0.0f;
    side.Normalize();
    pvector rough = fairway + pvector(-side.y, side.x, 0.0f) * 3000.0f;
    tCollisionResult g;
    // Fairway points 50 to 90 m ahead, by the phase of their band.
    std::vector<pvector> lightBand, darkBand;
    for (float x = tee.x + 5000.0f; x < tee.x + 9000.0f; x += 50.0f) {
        pvector p(x, tee.y, 0.0f);
        if (!mesh.FindGround(p + pvector(0, 0, 5000), &g) || !Surface_HasFlags(g.surface, kSurfaceFairway))
            continue;
        p.z = g.point.z;
        const float phase = x / 2000.0f - std::floor(x / 2000.0f);
        if (phase > 0.1f && phase < 0.4f)
            lightBand.push_back(p);
        else if (phase > 0.6f && phase < 0.9f)
            darkBand.push_back(p);
    }
    ASSERT_GT(lightBand.size(), 10u);
    ASSERT_GT(darkBand.size(), 10u);
    ASSERT_TRUE(mesh.FindGround(fairway + pvector(0, 0, 5000), &g));
    fairway.z = g.point.z;
    EXPECT_TRUE(Surface_HasFlags(g.surface, kSurfaceFairway));
    ASSERT_TRUE(mesh.FindGround(rough + pvector(0, 0, 5000), &g));
    rough.z = g.point.z;
    EXPECT_TRUE(Surface_HasFlags(g.surface, kSurfaceRough));
    Surface_Clear();

    const float w = float(frame.width), h = float(frame.height), aspect = w / h;
    float fx, fy, rx, ry;
    ASSERT_TRUE(CourseDisplayProject(eye, target, fairway, aspect, w, h, &fx, &fy));
    ASSERT_TRUE(CourseDisplayProject(eye, target, rough, aspect, w, h, &rx, &ry));
    const uint8_t* a = frame.At(int(fx), int(fy));
    const uint8_t* b = frame.At(int(rx), int(ry));
    int most = 0;
    for (int c = 0; c < 3; ++c)
        most = std::max(most, std::abs(int(a[c]) - int(b[c])));
    EXPECT_GE(most, 24) << "fairway at " << fx << "," << fy << " and rough at " << rx << "," << ry;

    const auto brightness = [&](const std::vector<pvector>& points) {
        double sum = 0.0;
        int n = 0;
        for (const pvector& p : points) {
            float px, py;
            if (!CourseDisplayProject(eye, target, p, aspect, w, h, &px, &py))
                continue;
            const uint8_t* c = frame.At(int(px), int(py));
            sum += 0.299 * c[2] + 0.587 * c[1] + 0.114 * c[0];
            ++n;
        }
        EXPECT_GT(n, 10);
        return n ? sum / n : 0.0;
    };
    const double light = brightness(lightBand), dark = brightness(darkBand);
    EXPECT_GT(light, dark * 1.1) << "the fairway's mowing bands: " << light << " and " << dark;
}

}  // namespace
