// The game asked for a course on its command line, under an X server (the
// "display" test): "-course brookmoor" opens a round on hole 1. The frame's
// top quarter is daylight sky, bluer high up; fairway and rough differ
// plainly, up the fairway the mowing bands show, and hole 1's flag stands
// on its green. Exit code 0. After the fly-by, the first tee keeps fixed
// pixels of its sky, fairway, trees and HUD, and grass blades stand at the
// foot of the frame: a run with "Grass" 0 in the user's "Config.ini" draws
// those pixels otherwise.

#include "SkipLogos.h"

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


// Runs the game under the display test's X server on "-course brookmoor"
// with `options`, reading back the frame it wrote at the end. The user's
// "Config.ini" is the game's own, with "Grass" set to `grass` when given.
void RunCourseShot(const std::string& options, tCourseShot* frame, const char* grass = nullptr)
{
    const fs::path data = fs::path(WF_TEST_BINARY_DIR) / "data";
    const fs::path shot = fs::temp_directory_path() / ("wf-course-shot-" + std::to_string(getpid()) + ".bmp");
    const fs::path run = fs::temp_directory_path() / ("wf-course-run-" + std::to_string(getpid()));
    fs::create_directories(run / "config" / "wrenfield");
    {
        std::ifstream in(data / "Config.ini");
        std::ofstream out(run / "config" / "wrenfield" / "Config.ini");
        std::string line;
        while (std::getline(in, line))
            out << (grass && line.rfind("Grass =", 0) == 0 ? std::string("Grass = ") + grass : line) << '\n';
    }
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (run / "config").c_str(), 1);
    wftest::WriteSkipLogos(run / "config");
    const std::string cmd = "cd '" + data.string() + "' && " + WF_GAME_EXE + " -course brookmoor " + options +
                            " -screenshot '" + shot.string() + "' > '" + (run / "game.log").string() + "' 2>&1";
    const int status = std::system(cmd.c_str());
    const auto gameLog = [&run] {
        std::ifstream in(run / "game.log");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    ASSERT_TRUE(WIFEXITED(status)) << gameLog();
    EXPECT_EQ(WEXITSTATUS(status), 0) << gameLog();
    {
        std::ifstream in(shot, std::ios::binary);
        ASSERT_TRUE(in.good());
        frame->bmp.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    fs::remove(shot);
    fs::remove_all(run);
    ASSERT_GT(frame->bmp.size(), 54u);
    std::memcpy(&frame->width, frame->bmp.data() + 18, 4);
    std::memcpy(&frame->height, frame->bmp.data() + 22, 4);
    ASSERT_EQ(frame->bmp.size(), 54u + size_t(frame->width) * frame->height * 4u);
}

class CourseDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("WF_DISPLAY_TEST"))
            GTEST_SKIP() << "needs an X server (runs under xvfb-run as the display test)";
    }
};

TEST_F(CourseDisplay, TheCourseOptionShowsHole1FromItsFirstTee)
{
    tCourseShot frame;
    RunCourseShot("-frames 120 -frametime 33", &frame);
    if (HasFatalFailure())
        return;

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

    // The round opens on hole 1 with its fly-by; 120 frames of 33 ms see
    // its first four seconds on any machine (with the clock's frame times a
    // slow build saw the fly-by end on the green). The fairway runs up the middle of the lower half, rough
    // on both sides of it.
    const auto luminance = [&frame](int x, int y) {
        const uint8_t* c = frame.At(x, y);
        return 0.299 * c[2] + 0.587 * c[1] + 0.114 * c[0];
    };
    const int w = int(frame.width), h = int(frame.height);
    // A dark mowing band may look much like the rough: some row of the
    // fairway's middle stands apart from the rough beside it.
    int most = 0;
    for (int y = h * 6 / 10; y < h * 9 / 10; ++y) {
        const uint8_t* fairway = frame.At(w / 2, y);
        const uint8_t* rough = frame.At(w / 20, y);
        for (int c = 0; c < 3; ++c)
            most = std::max(most, std::abs(int(fairway[c]) - int(rough[c])));
    }
    EXPECT_GE(most, 24) << "fairway and rough look alike";

    // Mowing bands: up the middle of the fairway the ground turns light and
    // dark and light again, each band a run of rows of one shade (read below
    // the hole's caption, which the opening of the hole shows mid-screen).
    std::vector<double> rows;
    for (int y = h * 7 / 10; y < h * 96 / 100; ++y) {
        double sum = 0.0;
        for (int x = w / 2 - 4; x <= w / 2 + 4; ++x)
            sum += luminance(x, y);
        rows.push_back(sum / 9.0);
    }
    const auto [low, high] = std::minmax_element(rows.begin(), rows.end());
    EXPECT_GT(*high, *low * 1.1) << "the fairway's mowing bands: " << *high << " and " << *low;
    const double middle = (*high + *low) / 2.0;
    int changes = 0;
    bool light = rows.front() > middle;
    for (double v : rows)
        if ((v > middle) != light) {
            light = !light;
            ++changes;
        }
    EXPECT_GE(changes, 2) << "light and dark bands alternate up the fairway";

    // Hole 1's flag stands in its cup: somewhere below the horizon an
    // upright run of at least six pixels of the pole's colours (red or
    // white) stands with grass three pixels to its left and right; bunkers
    // and trees are wider or darker.
    const auto grass = [&frame](int x, int y) {
        const uint8_t* p = frame.At(x, y);
        return p[1] > p[2] + 10 && p[1] > p[0] + 10;
    };
    const auto poleColour = [&frame](int x, int y) {
        const uint8_t* p = frame.At(x, y);
        return (p[2] > 150 && p[1] < 90 && p[0] < 90) || (p[2] > 200 && p[1] > 200 && p[0] > 200);
    };
    int poles = 0;
    for (int x = 3; x + 3 < w; ++x) {
        int run = 0;
        for (int y = h / 3; y < h; ++y) {
            run = poleColour(x, y) && grass(x - 3, y) && grass(x + 3, y) ? run + 1 : 0;
            poles += run == 6;
        }
    }
    EXPECT_GE(poles, 1) << "no flag pole on the screen";
}

// The round's first tee once the fly-by is over (100 ms frames: it ends
// within 80), the golfer addressing the ball: a few fixed pixels of the
// frame keep their colours, so work on the draw path that changes what is
// drawn shows here. Each pixel's colour was read from the game as it drew
// them; a channel may move by a few levels (rounding of the rasteriser).
TEST_F(CourseDisplay, TheFirstTeeKeepsItsSkyGroundTreesAndHUD)
{
    tCourseShot frame;
    RunCourseShot("-frames 130 -frametime 100", &frame);
    if (HasFatalFailure())
        return;
    ASSERT_EQ(frame.width, 1024u);
    ASSERT_EQ(frame.height, 768u);
    struct tPixel {
        const char* what;
        int x, y;
        uint8_t r, g, b;
    };
    const tPixel pixels[] = {
        {"sky over the HUD, middle", 512, 8, 147, 183, 205},
        {"sky over the HUD, left", 100, 8, 150, 186, 208},
        {"sky over the HUD, right", 900, 8, 146, 181, 201},
        {"fairway, lower left", 100, 700, 107, 197, 78},
        {"fairway, lower right", 1000, 580, 114, 211, 83},
        {"conifer's trunk under the hole panel", 166, 110, 25, 27, 34},
        {"ground beside the conifer", 120, 106, 31, 57, 42},
        {"palm's trunk under the player panel", 360, 100, 26, 28, 35},
        {"power bar", 760, 218, 120, 220, 120},
        {"swing meter's marker", 213, 620, 255, 200, 0},
        {"swing meter's foot", 213, 665, 80, 200, 255},
        {"swing meter's track", 600, 610, 40, 40, 48},
    };
    constexpr int kTolerance = 6;
    for (const tPixel& p : pixels) {
        const uint8_t* c = frame.At(p.x, p.y);  // blue, green, red
        EXPECT_TRUE(std::abs(int(c[2]) - p.r) <= kTolerance && std::abs(int(c[1]) - p.g) <= kTolerance &&
                    std::abs(int(c[0]) - p.b) <= kTolerance)
            << p.what << " at " << p.x << "," << p.y << ": " << int(c[2]) << " " << int(c[1]) << " " << int(c[0])
            << ", was " << int(p.r) << " " << int(p.g) << " " << int(p.b);
    }
    // The conifer's crown sways with the wind, so no one pixel keeps its
    // colour: most of a patch in it shows its needles, green over red.
    int needles = 0;
    for (int y = 71; y <= 79; y += 2)
        for (int x = 159; x <= 167; x += 2) {
            const uint8_t* c = frame.At(x, y);
            needles += c[1] > c[2] + 8;
        }
    EXPECT_GE(needles, 13) << "of 25 points in the conifer's crown";

    // The same frame without the grass blades: the foot of the frame, the
    // ground just ahead of the camera, loses them.
    tCourseShot bare;
    RunCourseShot("-frames 130 -frametime 100", &bare, "0");
    if (HasFatalFailure())
        return;
    ASSERT_EQ(bare.bmp.size(), frame.bmp.size());
    int blades = 0, footPixels = 0;
    for (int y = 768 * 9 / 10; y < 768; ++y)
        for (int x = 0; x < 1024; ++x, ++footPixels) {
            const uint8_t* p = frame.At(x, y);
            const uint8_t* q = bare.At(x, y);
            int most = 0;
            for (int c = 0; c < 3; ++c)
                most = std::max(most, std::abs(int(p[c]) - int(q[c])));
            blades += most > 24;
        }
    EXPECT_GT(blades, footPixels / 20) << "grass blades at the foot of the frame";
}

}  // namespace
