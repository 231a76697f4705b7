// The device settings dialog in the running game under an X server (the
// "display" test game_devicedialog_display, a key-driven run of
// GameKeyRun.h) with the developer menu switched on in the key table: F2
// typed into the window opens the dialog, which draws over the frame (read
// back from a shot taken inside its loop); Escape closes it and the game's
// frames go on; F2 again and Return (OK) re-create the device with the
// dialog's settings, and the frames go on.

#include "GameKeyRun.h"

#include "PXScreen.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

enum tDeviceDialogStep { kDdStart, kDdOpen, kDdShot, kDdClosed, kDdFrames, kDdOpenAgain, kDdClosedAgain, kDdFramesAgain };
int g_ddStep = kDdStart;
int g_ddWaited = 0;
uint32_t g_ddFramesAtClose = 0;
std::string g_ddShot;

// Pixels of the dialog's face (0xD4D0C8) along the middle row of a 32-bit
// bottom-up .bmp, and whether the corner shows something else (the frame).
bool DdReadShot(const std::string& path, int* face, bool* cornerOther)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 54)
        return false;
    auto u32 = [&](size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24; };
    const size_t offset = u32(10), w = u32(18), h = u32(22);
    if (w < 16 || h < 16 || offset + w * h * 4 > b.size())
        return false;
    auto rgb = [&](size_t x, size_t y) {
        const unsigned char* p = &b[offset + ((h - 1 - y) * w + x) * 4];
        return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    };
    *face = 0;
    for (size_t x = 0; x < w; ++x)
        *face += rgb(x, h / 2) == 0xD4D0C8u;
    *cornerOther = rgb(2, 2) != 0xD4D0C8u;
    return true;
}

int32_t DeviceDialogFrame(void*, void*)
{
    if (!keyrun::FrameReady(g_ddStep, 3000))
        return 0;
    const bool open = PXScreen_GetRunningDialog() != nullptr;
    char line[160];
    switch (g_ddStep) {
    case kDdStart:
        if (!keyrun::Window() || keyrun::g_frames < 60)
            break;
        keyrun::Key("F2", 5);
        g_ddStep = kDdOpen;
        break;
    case kDdOpen:
        if (!open) {
            if (++g_ddWaited > 300)
                keyrun::Finish(" F2 opened no dialog");
            break;
        }
        keyrun::g_report += "dialog open;";
        g_ddShot = (fs::path(std::getenv("XDG_RUNTIME_DIR")) / "device-dialog.bmp").string();
        PXScreen_RequestScreenshot(g_ddShot.c_str());
        g_ddStep = kDdShot;
        break;
    case kDdShot: {
        if (!PXScreen_ScreenshotDone())
            break;
        int face = 0;
        bool cornerOther = false;
        const bool read = DdReadShot(g_ddShot, &face, &cornerOther);
        std::remove(g_ddShot.c_str());
        std::snprintf(line, sizeof line, " shot=%s dialog=%s frame around=%s;", read ? "read" : "missing",
                      face > 50 ? "drawn" : "missing", cornerOther ? "yes" : "no");
        keyrun::g_report += line;
        keyrun::Key("Escape", 5);
        g_ddStep = kDdClosed;
        break;
    }
    case kDdClosed:
        if (open)
            break;
        keyrun::g_report += " closed;";
        g_ddFramesAtClose = PXScreen_GetFrameCount();
        g_ddStep = kDdFrames;
        break;
    case kDdFrames:
        if (PXScreen_GetFrameCount() < g_ddFramesAtClose + 30)
            break;
        keyrun::g_report += " frames go on;";
        keyrun::Key("F2", 5);
        g_ddStep = kDdOpenAgain;
        break;
    case kDdOpenAgain:
        if (!open)
            break;
        keyrun::Key("Return", 5);
        g_ddStep = kDdClosedAgain;
        break;
    case kDdClosedAgain:
        if (open)
            break;
        keyrun::g_report += " OK closed it;";
        g_ddFramesAtClose = PXScreen_GetFrameCount();
        g_ddStep = kDdFramesAgain;
        break;
    case kDdFramesAgain:
        if (PXScreen_GetFrameCount() >= g_ddFramesAtClose + 30)
            keyrun::Finish(" frames go on on the re-created device");
        break;
    default: break;
    }
    return 0;
}

// The game's data with the developer menu switched on: every entry of the
// built data folder linked, the key table copied with "MENUSON" added.
fs::path DdDataWithMenus(const fs::path& run)
{
    const fs::path data = fs::path(WF_TEST_BINARY_DIR) / "data";
    const fs::path game = run / "game";
    fs::create_directories(game);
    for (const fs::directory_entry& e : fs::directory_iterator(data))
        if (e.path().filename() != "px.reg")
            fs::create_directory_symlink(e.path(), game / e.path().filename());
    std::ifstream in(data / "px.reg", std::ios::binary);
    std::string keys((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(game / "px.reg", std::ios::binary) << keys << "\r\n\"MENUSON\"=dword:00000001\r\n";
    return game;
}

} // namespace

TEST(GameDeviceDialogDisplay, F2OpensTheDeviceDialogOverTheGameAndEscapeClosesIt)
{
    if (!keyrun::CanRun())
        GTEST_SKIP() << "needs an X server and xdotool (runs under xvfb as the display test)";
    const fs::path run = keyrun::RunFolder("devicedialog");
    const fs::path game = DdDataWithMenus(run);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(keyrun::RunGame("devicedialog", game, &DeviceDialogFrame), ::testing::ExitedWithCode(0),
                "devicedialog run: dialog open; shot=read dialog=drawn frame around=yes; closed; frames go on; OK closed it; "
                "frames go on on the re-created device");
    fs::remove_all(run);
}
