// The crowd in the running game, under an X server (the "display" test):
// "-course brookmoor" opens hole 1 with its crowd groups current. Its
// screenshot shows spectators up the fairway, in the lower half below the
// horizon, that a run with "Crowd" 0 in the user's "Config.ini" does not
// show. What differs between two runs without the crowd (the golfer's idle,
// the cloth), and its surroundings, is left out of the count.

#include "SkipLogos.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct tShot {
    std::string bmp;
    uint32_t width = 0, height = 0;
    const uint8_t* At(uint32_t x, uint32_t y) const
    {
        return reinterpret_cast<const uint8_t*>(bmp.data()) + 54 + (size_t(height - 1 - y) * width + x) * 4;
    }
};

// Runs the game on brookmoor with "Crowd" set to `crowd` in its Config.ini;
// false (with the game's output recorded as a failure) when it does not end
// well or leaves no screenshot.
bool RunGame(int crowd, const std::string& tag, tShot* shot)
{
    const fs::path data = fs::path(WF_TEST_BINARY_DIR) / "data";
    const fs::path run = fs::temp_directory_path() / ("wf-crowd-" + tag + "-" + std::to_string(getpid()));
    fs::create_directories(run / "config" / "wrenfield");
    std::ofstream(run / "config" / "wrenfield" / "Config.ini") << "[Config]\nCrowd = " << crowd << "\n";
    wftest::WriteSkipLogos(run / "config");
    const fs::path bmp = run / "shot.bmp";
    const std::string cmd = "cd '" + data.string() + "' && XDG_RUNTIME_DIR='" + run.string() + "' XDG_CONFIG_HOME='" +
                            (run / "config").string() + "' " + WF_GAME_EXE +
                            " -course brookmoor -frames 120 -frametime 33 -screenshot '" + bmp.string() + "' > '" +
                            (run / "game.log").string() + "' 2>&1";
    const int status = std::system(cmd.c_str());
    std::ifstream log(run / "game.log");
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    std::ifstream in(bmp, std::ios::binary);
    shot->bmp.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove_all(run);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
    if (shot->bmp.size() <= 54)
        return false;
    std::memcpy(&shot->width, shot->bmp.data() + 18, 4);
    std::memcpy(&shot->height, shot->bmp.data() + 22, 4);
    return shot->bmp.size() == 54u + size_t(shot->width) * shot->height * 4u;
}

bool Differs(const tShot& a, const tShot& b, uint32_t x, uint32_t y)
{
    const uint8_t* p = a.At(x, y);
    const uint8_t* q = b.At(x, y);
    int most = 0;
    for (int c = 0; c < 3; ++c)
        most = std::max(most, std::abs(int(p[c]) - int(q[c])));
    return most > 40;
}

struct tDifference {
    int pixels = 0;
    int inBand = 0;  // between the horizon and the lowest quarter
};

// Pixels where `on` differs from both runs without the crowd, away from
// where those two differ: what the crowd drew, not what moves from run to run
// (the golfer's idle, the cloth). A moving part differs in scattered pixels
// over its whole outline, so everything within `kReach` of a differing pixel
// is left out, not just the pixel itself.
constexpr int kReach = 16;

tDifference CrowdOnly(const tShot& on, const tShot& off, const tShot& offAgain, int* noise)
{
    const int w = int(on.width), h = int(on.height);
    std::vector<uint8_t> moving(size_t(w) * h, 0);
    *noise = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!Differs(off, offAgain, uint32_t(x), uint32_t(y)))
                continue;
            ++*noise;
            for (int v = std::max(0, y - kReach); v <= std::min(h - 1, y + kReach); ++v)
                std::fill_n(moving.begin() + size_t(v) * w + std::max(0, x - kReach),
                            std::min(w - 1, x + kReach) - std::max(0, x - kReach) + 1, uint8_t(1));
        }
    tDifference d;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (moving[size_t(y) * w + x])
                continue;
            if (Differs(on, off, uint32_t(x), uint32_t(y)) && Differs(on, offAgain, uint32_t(x), uint32_t(y))) {
                ++d.pixels;
                d.inBand += y > h * 4 / 10 && y < h * 3 / 4;
            }
        }
    return d;
}

TEST(CrowdDisplay, Hole1sSpectatorsShowAndTheCrowdSwitchRemovesThem)
{
    if (!std::getenv("WF_DISPLAY_TEST"))
        GTEST_SKIP() << "needs an X server (runs under xvfb-run as the display test)";
    tShot on, off, offAgain;
    ASSERT_TRUE(RunGame(1, "on", &on));
    ASSERT_TRUE(RunGame(0, "off", &off));
    ASSERT_TRUE(RunGame(0, "off2", &offAgain));
    ASSERT_EQ(on.width, off.width);
    ASSERT_EQ(on.height, off.height);
    int noise = 0;
    const tDifference crowd = CrowdOnly(on, off, offAgain, &noise);
    EXPECT_GT(crowd.pixels, 150) << "no spectators drawn (" << noise << " pixels differ between runs without them)";
    EXPECT_GT(crowd.inBand, crowd.pixels * 8 / 10) << "spectators stand up the fairway, below the horizon";
}

}  // namespace
