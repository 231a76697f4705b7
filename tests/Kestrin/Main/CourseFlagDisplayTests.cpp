// The game asked for a course on its command line, under an X server (the
// "display" test): hole 1's flag stands in its cup, a thin upright line of
// the pole's colour with the green on both sides of it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct tFlagShot {
    std::string bmp;
    uint32_t width = 0, height = 0;
    const uint8_t* At(int x, int y) const
    {
        return reinterpret_cast<const uint8_t*>(bmp.data()) + 54 + (size_t(height - 1 - y) * width + x) * 4;
    }
    bool Grass(int x, int y) const
    {
        const uint8_t* p = At(x, y);  // blue, green, red
        return p[1] > p[2] + 10 && p[1] > p[0] + 10;
    }
    bool Pole(int x, int y) const
    {
        const uint8_t* p = At(x, y);
        const bool red = p[2] > 150 && p[1] < 90 && p[0] < 90;
        const bool white = p[2] > 200 && p[1] > 200 && p[0] > 200;
        return red || white;
    }
};

TEST(CourseDisplay, Hole1sFlagStandsOnItsGreen)
{
    if (!std::getenv("WF_DISPLAY_TEST"))
        GTEST_SKIP() << "needs an X server (runs under xvfb-run as the display test)";
    const fs::path data = fs::path(WF_TEST_BINARY_DIR) / "data";
    const fs::path shot = fs::temp_directory_path() / ("wf-flag-shot-" + std::to_string(getpid()) + ".bmp");
    const fs::path run = fs::temp_directory_path() / ("wf-flag-run-" + std::to_string(getpid()));
    fs::create_directories(run);
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    const std::string cmd = "cd '" + data.string() + "' && " + WF_GAME_EXE +
                            " -course brookmoor -frames 120 -frametime 33 -screenshot '" + shot.string() + "' > '" +
                            (run / "game.log").string() + "' 2>&1";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    tFlagShot frame;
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

    // The fly-by looks up hole 1 toward its green: somewhere below the
    // horizon an upright run of at least six pixels of the pole's colours
    // stands with grass three pixels to its left and right, where the
    // ground alone shows none (bunkers and trees are wider or darker).
    const int w = int(frame.width), h = int(frame.height);
    int poles = 0;
    for (int x = 3; x + 3 < w; ++x) {
        int run = 0;
        for (int y = h / 3; y < h; ++y) {
            const bool upright = frame.Pole(x, y) && frame.Grass(x - 3, y) && frame.Grass(x + 3, y);
            run = upright ? run + 1 : 0;
            if (run == 6)
                ++poles;
        }
    }
    EXPECT_GE(poles, 1) << "no flag pole on the screen";
}

}  // namespace
