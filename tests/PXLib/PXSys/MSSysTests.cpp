// The PC system layer: the window procedure and its handler chain, the
// system version test, file versions and the weather model's start.

#include "MSSys.h"
#include "PXWeather.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Log shared by the handlers below. Each appends its own word and a space, so one string
// comparison checks which handlers ran, how often and in what order. It is cleared before each
// dispatch.
std::string g_calls;
// Passes the event on and returns whatever the next handler answers, so its own result shows who
// ended the chain.
int32_t Forwarding(const plat::WindowEvent& e)
{
    g_calls += "forward ";
    return PXSys_CallNextWindowHandler(e);
}
// Ends the chain by answering without calling the next handler.
int32_t Answering(const plat::WindowEvent&)
{
    g_calls += "answer ";
    return 7;
}
int32_t Replacement(const plat::WindowEvent&)
{
    g_calls += "replacement ";
    return 9;
}

TEST(MSSysWindow, ChainEndsAtTheDefaultAndAReplacedProcedureTakesOver)
{
    // The handler chain is global, so it is reset here and again at the end to keep these handlers
    // out of other tests.
    PXSys_ResetWindowHandlers();
    const plat::WindowEvent event{};
    PXSys_AddWindowHandler(&Forwarding);
    g_calls.clear();
    EXPECT_EQ(PXSys_WindowProcedure(event), 0);  // the default procedure answered
    EXPECT_EQ(g_calls, "forward ");

    PXSys_AddWindowHandler(&Answering);  // newest first
    g_calls.clear();
    EXPECT_EQ(PXSys_WindowProcedure(event), 7);
    // Forwarding is still registered but stays out of the log, because Answering did not pass the
    // event on.
    EXPECT_EQ(g_calls, "answer ");

    // The setter returns the procedure it displaces; at first that is the function that runs the
    // handler chain.
    EXPECT_EQ(PXSys_SetWindowProcedure(&Replacement), &PXSys_RunWindowHandlers);
    g_calls.clear();
    EXPECT_EQ(PXSys_WindowProcedure(event), 9);
    EXPECT_EQ(g_calls, "replacement ");
    // Null puts the engine procedure back.
    EXPECT_EQ(PXSys_SetWindowProcedure(nullptr), &Replacement);
    g_calls.clear();
    // Replacing the procedure left the chain intact: Answering is still the newest handler and
    // answers 7 again.
    EXPECT_EQ(PXSys_WindowProcedure(event), 7);
    EXPECT_EQ(g_calls, "answer ");
    PXSys_ResetWindowHandlers();
}

TEST(MSSysVersion, AtLeastComparesWithinTheFamily)
{
    auto version = [](plat::OsFamily family, uint32_t major, uint32_t minor, const char* sp) {
        plat::OsVersion v{family, major, minor, {}};
        std::snprintf(v.servicePack, sizeof v.servicePack, "%s", sp);
        return v;
    };
    using F = plat::OsFamily;
    // Win9x rows are judged by major9x and minor9x, NT rows by majorNT, minorNT and sp. NT 5.1
    // with pack 1 fails against 5.1 with pack 2, while 5.2 without a pack passes because its minor
    // number already decides. A system of the Other family fails even when all the required
    // numbers are zero.
    const struct {
        plat::OsVersion v;
        uint32_t major9x, majorNT, minor9x, minorNT, sp;
        bool want;
    } cases[] = {
        {version(F::NT, 5, 0, ""), 9, 5, 0, 0, 0, true},               // 2000 and later
        {version(F::NT, 4, 0, "Service Pack 6"), 9, 5, 0, 0, 0, false},
        {version(F::NT, 5, 1, "Service Pack 1"), 9, 5, 0, 1, 2, false},  // same version, older pack
        {version(F::NT, 5, 1, "Service Pack 2"), 9, 5, 0, 1, 2, true},
        {version(F::NT, 5, 2, ""), 9, 5, 0, 1, 2, true},               // newer minor: pack not asked
        {version(F::Win9x, 4, 10, ""), 4, 5, 10, 0, 0, true},
        {version(F::Win9x, 4, 0, ""), 4, 5, 10, 0, 0, false},
        {version(F::Win9x, 9, 0, ""), 9, 5, 0, 0, 0, true},
        {version(F::Other, 10, 0, ""), 0, 0, 0, 0, 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PXSys_IsVersionAtLeast(c.v, c.major9x, c.majorNT, c.minor9x, c.minorNT, c.sp), c.want)
            << c.v.major << "." << c.v.minor << " " << c.v.servicePack;
    // This system answers as the NT family from 2000 on.
    EXPECT_TRUE(PXSys_IsWindowsVersion(9, 5, 0, 0, 0));
}

TEST(MSSysVersion, FileVersionComesFromTheLibraryName)
{
    const fs::path dir = fs::temp_directory_path() / ("wf-fileversion-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // The content is a single letter, so the version can only come from the file name.
    std::ofstream(dir / "libthing.so.1.2.3") << "x";
    std::ofstream(dir / "plain.txt") << "x";
    fs::create_symlink(dir / "libthing.so.1.2.3", dir / "libthing.so");
    const struct {
        std::string path;
        int32_t result;
        // Each word packs two parts of 16 bits. For 1.2.3 the high word 0x00010002 holds 1 and 2,
        // and the low word 0x00030000 holds 3 and a 0 for the absent fourth part.
        uint32_t high, low;
    } cases[] = {
        {(dir / "libthing.so.1.2.3").string(), 0, 0x00010002u, 0x00030000u},
        {(dir / "libthing.so").string(), 0, 0x00010002u, 0x00030000u},  // through the link
        {(dir / "plain.txt").string(), kPXSys_Fail, 0, 0},
        {(dir / "missing.so.1").string(), kPXSys_Fail, 0, 0},
    };
    for (const auto& c : cases) {
        uint32_t out[2] = {0xDEAD, 0xBEEF};
        EXPECT_EQ(PXSys_GetFileVersion(c.path.c_str(), out), c.result) << c.path;
        // The output words are compared only on success; a failing call is checked by its result
        // alone.
        if (c.result == 0) {
            EXPECT_EQ(out[0], c.high) << c.path;
            EXPECT_EQ(out[1], c.low) << c.path;
        }
    }
    uint32_t out[2];
    // A null path and a null output are each refused, with a code different from the one for a
    // file without a version.
    EXPECT_EQ(PXSys_GetFileVersion(nullptr, out), kPXSys_InvalidArgument);
    EXPECT_EQ(PXSys_GetFileVersion((dir / "libthing.so").c_str(), nullptr), kPXSys_InvalidArgument);
    fs::remove_all(dir);
}

TEST(MSSysWeather, StartSetsBothClimateCurves)
{
    PXWeather_Init();
    const tPXWeather& w = PXWeather_Get();
    EXPECT_EQ(w.firstTableEntry, 70);
    EXPECT_EQ(w.mode, 0);
    // Each curve is checked at its peak, its low and halfway between. Curve 0 runs from -3 at
    // index 1 to 20 at index 7, so index 4 is (20 - 3) / 2 = 8.5. Curve 1 has its low at 4 and its
    // peak at 10; index 1 lies three steps from both once the year wraps, which gives 15.
    const struct {
        int curve, month;
        float want;
    } cases[] = {{0, 7, 20.0f}, {0, 1, -3.0f}, {0, 4, 8.5f}, {1, 10, 20.0f}, {1, 4, 10.0f}, {1, 1, 15.0f}};
    for (const auto& c : cases)
        EXPECT_NEAR(w.curves[c.curve].months[c.month], c.want, 1e-4f) << c.curve << " " << c.month;
    EXPECT_EQ(w.curves[0].peakMonth, 7);
    EXPECT_EQ(w.curves[1].low, 10.0f);
}

}  // namespace
