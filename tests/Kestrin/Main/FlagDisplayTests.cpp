// Hole 1's flag in the running game, under an X server (the "display"
// test): "-course brookmoor" with 100 ms frames ends its opening fly-by
// just short of the green, looking at the pin. The game's own frame loop
// runs in a child of the test process; at the end of every frame the
// child reads back where the pole and a point downwind of its top fall on
// the screen (the world camera of that frame, the round's wind). In the
// frame the game wrote last, the pole's pixels differ from the green beside
// them, and the cloth's red lies on the downwind side of the pole.

#include "CoreGame/Code/CGStartup.h"
#include "CoreGame/Code/Components/CGComponentCamera.h"
#include "Game/Entities/TWSettingsEntity.h"
#include "Game/settings/TWGameSettings.h"
#include "Kestrin/Code/Main/KSWinMain.h"
#include "PX2D.h"
#include "PXCallBack.h"
#include "PXCamera.h"
#include "PXScreen.h"
#include "Shared/Components/SHFlagComponent.h"
#include "Shared/Entities/SHCourseEntity.h"
#include "Shared/Entities/SHWindEntity.h"
#include "SkipLogos.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A round seed whose wind crosses the fly-by's view (the check needs the
// cloth to blow sideways on the screen, not toward the eye).
constexpr uint32_t kFlagRoundSeed = 7;

struct tFlagView {
    bool known = false;
    float foot[2] = {}, top[2] = {}, downwind[2] = {};
    int32_t screen[2] = {};
    pvector wind;
};

tFlagView g_flagView;

bool FlagProject(const pvector& point, float out[2])
{
    pvector s;
    float inverseDepth = 0.0f;
    if (!PXScreen_WorldToScreen(&point, &s, &inverseDepth) || !std::isfinite(s.x) || !std::isfinite(s.y))
        return false;
    const tPX2DRect screen = PX2D_GetScreenRect();
    out[0] = s.x - screen.x0;
    out[1] = s.y - screen.y0;
    return true;
}

// The end of every frame: the round's seed, and, in each frame with the
// course, where hole 1's flag lies on the screen (the last record is of the
// last screenshot).
int32_t FlagFrame(void*, void*)
{
    // Until the round has drawn its wind, its seed is ours (loading a
    // profile at start-up draws a new one).
    if (SHWind_GetVelocity().LengthSq() == 0.0f)
        tTWSettingsEntity::GetGameSettings().m_seed = kFlagRoundSeed;
    tSHCourseEntity* course = tSHCourseEntity::Find();
    pvector pin;
    // The frames that end the game (after the last one drawn) keep the
    // record.
    if (!course || !course->GetPinPosition(&pin, 1) || !tCGComponentCamera::ApplyCurrentCamera(nullptr))
        return 0;
    tFlagView view;
    view.screen[0] = PXScreen_GetWidth();
    view.screen[1] = PXScreen_GetHeight();
    view.wind = SHWind_GetVelocity();
    pvector across(view.wind.x, view.wind.y, 0.0f);
    const float speed = across.Length();
    if (speed > 0.0f)
        across = across * (tSHFlagComponent::kClothWidth / speed);
    const pvector edge = pin + pvector(0.0f, 0.0f, tSHFlagComponent::kClothRise);
    view.known = FlagProject(pin, view.foot) && FlagProject(edge, view.top) && FlagProject(edge + across, view.downwind);
    g_flagView = view;
    return 0;
}

struct tFlagShot {
    std::string bmp;
    int width = 0, height = 0;
    // Blue, green, red of pixel (x, y), y down.
    const uint8_t* At(int x, int y) const
    {
        return reinterpret_cast<const uint8_t*>(bmp.data()) + 54 + (size_t(height - 1 - y) * size_t(width) + size_t(x)) * 4;
    }
    bool Inside(float x, float y) const { return x >= 0 && y >= 0 && x < float(width) && y < float(height); }
};

bool ReadFlagShot(const fs::path& path, tFlagShot* shot)
{
    std::ifstream in(path, std::ios::binary);
    shot->bmp.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (shot->bmp.size() <= 54)
        return false;
    std::memcpy(&shot->width, shot->bmp.data() + 18, 4);
    std::memcpy(&shot->height, shot->bmp.data() + 22, 4);
    return shot->width > 0 && shot->height > 0 &&
           shot->bmp.size() == 54u + size_t(shot->width) * size_t(shot->height) * 4u;
}

// Runs the game in this (child) process and reports what the frame shows
// on one line: "flag run: code=0 shot=1 view=1 ... stands, ...: downwind"
// when all is well.
[[noreturn]] void RunFlagGame(const fs::path& data)
{
    const fs::path run = fs::temp_directory_path() / ("wf-flag-" + std::to_string(getpid()));
    fs::create_directories(run / "config");
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (run / "config").c_str(), 1);
    wftest::WriteSkipLogos(run / "config");
    const fs::path shotPath = run / "shot.bmp";
    const std::string commandLine = "-course brookmoor -frames 75 -frametime 100 -screenshot " + shotPath.string();
    if (chdir(data.c_str()) != 0)
        std::_Exit(10);
    PXCallBack_Add(PXCallBack_FrameList, &FlagFrame, nullptr);
    CGFramework_AddStartupSteps();
    CGStartup_Run();
    const int code = WinMain(nullptr, nullptr, commandLine.c_str(), 1);
    tFlagShot shot;
    const bool read = ReadFlagShot(shotPath, &shot);
    fs::remove_all(run);
    tFlagView v = g_flagView;
    // Screen points to the frame's pixels.
    for (float* point : {v.foot, v.top, v.downwind})
        if (v.screen[0] > 0 && v.screen[1] > 0) {
            point[0] *= float(shot.width) / float(v.screen[0]);
            point[1] *= float(shot.height) / float(v.screen[1]);
        }
    std::fprintf(stderr, "flag run: code=%d shot=%d view=%d screen=%dx%d wind=%.0f,%.0f foot=%.0f,%.0f top=%.0f,%.0f downwind=%.0f,%.0f",
                 code, read ? 1 : 0, v.known ? 1 : 0, int(v.screen[0]), int(v.screen[1]), v.wind.x, v.wind.y, v.foot[0], v.foot[1], v.top[0], v.top[1],
                 v.downwind[0], v.downwind[1]);
    if (!read || !v.known || !shot.Inside(v.foot[0], v.foot[1]) || !shot.Inside(v.top[0], v.top[1])) {
        std::fprintf(stderr, " no flag on the screen\n");
        std::_Exit(0);
    }

    // Along the pole (its middle 80 %), pixels against those 6 px to its
    // side.
    float ax = v.top[0] - v.foot[0], ay = v.top[1] - v.foot[1];
    const float poleLength = std::hypot(ax, ay);
    ax /= poleLength, ay /= poleLength;
    int samples = 0, differing = 0;
    for (float t = 0.1f; t <= 0.9f; t += 0.05f) {
        const int x = int(std::lround(v.foot[0] + (v.top[0] - v.foot[0]) * t));
        const int y = int(std::lround(v.foot[1] + (v.top[1] - v.foot[1]) * t));
        const int sx = x + int(std::lround(-ay * 6.0f)), sy = y + int(std::lround(ax * 6.0f));
        if (!shot.Inside(float(x), float(y)) || !shot.Inside(float(sx), float(sy)))
            continue;
        // The nearest pixel across the pole's width that differs most.
        int most = 0;
        for (int dx = -1; dx <= 1; ++dx) {
            if (!shot.Inside(float(x + dx), float(y)))
                continue;
            const uint8_t* p = shot.At(x + dx, y);
            const uint8_t* q = shot.At(sx, sy);
            for (int c = 0; c < 3; ++c)
                most = std::max(most, std::abs(int(p[c]) - int(q[c])));
        }
        ++samples;
        differing += most > 40;
    }

    // The cloth's red near the pole's top, off the pole itself, on each
    // side of the line through the pole across the wind's direction on the
    // screen.
    float dx = v.downwind[0] - v.top[0], dy = v.downwind[1] - v.top[1];
    const float reach = std::hypot(dx, dy);
    int downwind = 0, upwind = 0;
    if (reach >= 3.0f) {
        dx /= reach, dy /= reach;
        const float radius = 3.0f * reach + 8.0f;
        for (int y = int(v.top[1] - radius); y <= int(v.top[1] + radius); ++y)
            for (int x = int(v.top[0] - radius); x <= int(v.top[0] + radius); ++x) {
                if (!shot.Inside(float(x), float(y)))
                    continue;
                const float rx = float(x) - v.top[0], ry = float(y) - v.top[1];
                if (rx * rx + ry * ry > radius * radius)
                    continue;
                const uint8_t* p = shot.At(x, y);
                if (!(p[2] > 120 && p[2] > 2 * p[1] && p[2] > 2 * p[0]))
                    continue;
                const float fx = float(x) - v.foot[0], fy = float(y) - v.foot[1];
                if (std::fabs(fx * ay - fy * ax) < 3.0f)
                    continue;  // the pole's own red bands
                (rx * dx + ry * dy > 0.0f ? downwind : upwind) += 1;
            }
    }
    // Most of the pole stands out, and the cloth shows (a dozen pixels at
    // least) with four fifths of it downwind.
    const bool pole = samples >= 10 && differing * 10 >= samples * 7;
    const bool cloth = downwind >= 12 && downwind >= 4 * upwind;
    std::fprintf(stderr, " reach=%.1f pole %d/%d differ: %s, red downwind %d upwind %d: %s\n", reach, differing,
                 samples, pole ? "stands" : "missing", downwind, upwind, cloth ? "downwind" : "not downwind");
    std::_Exit(0);
}

TEST(FlagDisplay, Hole1sPoleStandsOnItsGreenAndItsClothFliesDownwind)
{
    if (!std::getenv("WF_DISPLAY_TEST") || !std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X server (runs under xvfb-run as the display test)";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path data = fs::path(WF_TEST_BINARY_DIR) / "data";
    EXPECT_EXIT(RunFlagGame(data), ::testing::ExitedWithCode(0),
                "flag run: code=0 shot=1 view=1 .* stands, .*: downwind");
}

}  // namespace
