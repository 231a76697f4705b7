/*
 * Checks the system services: the pausable clock, command line splitting, language lookup, user
 * folders, aspect mode and processor data. Most of these keep process-wide state, so the tests set
 * it first and then query it. The clock test takes its fake source out again at the end, and the
 * folder test restores the environment through a destructor.
 */
#include "MSSysCPUDetect.h"
#include "PXSysServices.h"
#include "Platform/Kernel/PlatSystem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Time stands still until a test changes this value, which makes the clock results exact.
uint32_t g_fakeMs = 0;
uint32_t FakeMs()
{
    return g_fakeMs;
}

TEST(PXSys, PausedClockFallsBehind)
{
    PXSys_SetClockSource(&FakeMs, &FakeMs);
    // Resetting after the source is set makes the fake value 0 the clock's starting point.
    PXSys_ResetClock();
    g_fakeMs = 1000;
    EXPECT_EQ(PXSys_GetTime(), 1000u);
    PXSys_PauseClock(1);
    g_fakeMs = 6000;
    EXPECT_EQ(PXSys_GetTime(), 1000u);
    PXSys_PauseClock(1);  // twice: no change
    PXSys_PauseClock(0);
    // Pauses do not nest: one resume ends both. The 5000 ms between 1000 and 6000 are withheld
    // from then on, so a source time of 7000 reads as 2000.
    EXPECT_EQ(PXSys_GetTime(), 1000u);
    g_fakeMs = 7000;
    EXPECT_EQ(PXSys_GetTime(), 2000u);
    PXSys_PauseClock(0);  // not paused: no change
    EXPECT_EQ(PXSys_GetTime(), 2000u);
    // The difference survives 32-bit wraparound: 0x10 up to the wrap and 0x10 after it make 0x20.
    EXPECT_EQ(PXSys_TimeDiff(0xFFFFFFF0u, 0x10u), 0x20u);
    PXSys_SetClockSource(nullptr, nullptr);
    PXSys_ResetClock();
}

TEST(PXSys, CommandLineSplit)
{
    PXSys_SetCommandLine("C:\\game.exe \"two words\" x");
    ASSERT_EQ(PXSys_GetArgCount(), 3);
    EXPECT_STREQ(PXSys_GetArg(1), "two words");
    EXPECT_STREQ(PXSys_GetArg(2), "x");
    // An index outside the list, on either side, yields an empty string and not null.
    EXPECT_STREQ(PXSys_GetArg(3), "");
    EXPECT_STREQ(PXSys_GetArg(-1), "");
    PXSys_SetCommandLine(std::string(3000, 'a').c_str());
    EXPECT_EQ(PXSys_GetArgCount(), 1);
    PXSys_SetCommandLine("");
    EXPECT_EQ(PXSys_GetArgCount(), 0);
}

TEST(PXSys, LanguagesFromLocales)
{
    // 0x10000 and 0 are distinct answers: cy_GB, C and an empty locale give the first, while cs_CZ
    // gives 0 just as en_GB does.
    struct Case {
        const char* locale;
        int32_t language;
    } cases[] = {{"de_DE.UTF-8", 1}, {"fr_CA", 2}, {"ja_JP", 5}, {"pt_BR", 10}, {"nb_NO", 9},
                 {"cy_GB", 0x10000}, {"cs_CZ", 0}, {"en_GB", 0}, {"C", 0x10000}, {"", 0x10000}};
    for (const Case& c : cases)
        EXPECT_EQ(PXSys_LanguageFromId(plat::LanguageIdFromLocale(c.locale)), c.language) << c.locale;
    EXPECT_STREQ(PXSys_GetLanguageCode(3), "es");
}

TEST(PXSys, UserFoldersFollowXdg)
{
    // The process's own environment and user folders come back afterwards.
    struct tSavedUserEnvironment {
        // The optional keeps an unset variable apart from one set to an empty string. Values are
        // copied because setenv may invalidate what getenv returned.
        std::vector<std::pair<std::string, std::optional<std::string>>> vars;
        tSavedUserEnvironment()
        {
            for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "HOME"}) {
                const char* v = std::getenv(name);
                vars.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
            }
        }
        // Runs even when an ASSERT leaves the test early.
        ~tSavedUserEnvironment()
        {
            for (const auto& [name, value] : vars) {
                if (value)
                    setenv(name.c_str(), value->c_str(), 1);
                else
                    unsetenv(name.c_str());
            }
            // The lookup is repeated so that the stored folders follow the restored variables.
            PXSys_FindUserDataFolder();
        }
    } saved;
    setenv("XDG_DATA_HOME", "/tmp/wfdata", 1);
    // The trailing slash must not appear twice in the joined path.
    setenv("XDG_CONFIG_HOME", "/tmp/wfconfig/", 1);
    ASSERT_GT(PXSys_FindUserDataFolder(), 0);
    EXPECT_STREQ(PXSys_GetUserDataFolder(), "/tmp/wfdata/wrenfield");
    EXPECT_STREQ(PXSys_GetUserConfigFolder(), "/tmp/wfconfig/wrenfield");
    // XDG paths must be absolute, so a relative value is ignored and the folder falls back to
    // .local/share under HOME.
    setenv("XDG_DATA_HOME", "relative", 1);
    setenv("HOME", "/home/golfer", 1);
    ASSERT_GT(PXSys_FindUserDataFolder(), 0);
    EXPECT_STREQ(PXSys_GetUserDataFolder(), "/home/golfer/.local/share/wrenfield");
}

TEST(PXSys, AspectModeAndProcessor)
{
    EXPECT_EQ(PXSys_SetAspectMode(1), 1);
    // -1 asks for the current mode without changing it.
    EXPECT_EQ(PXSys_SetAspectMode(-1), 1);
    EXPECT_FALSE(PXSys_CanSetAspectMode(3, false));
    EXPECT_TRUE(PXSys_CanSetAspectMode(0, true));
    // CanSetAspectMode only answers a question; the mode is still 1.
    EXPECT_EQ(PXSys_SetAspectMode(-1), 1);
    PXSys_SetAspectMode(0);
    // The result is exactly 2400, not the plain mean of 2399.67.
    EXPECT_EQ(MSSysCPUDetect_SpeedFromSamples(2398, 2400, 2401), 2400.0f);
    float mhz = 0;
    ASSERT_TRUE(MSSysCPUDetect_GetSpeed(0, &mhz));
    EXPECT_GT(mhz, 100.0f);
    // Valid indices end at the count minus one, so the count itself must fail.
    EXPECT_FALSE(MSSysCPUDetect_GetSpeed(MSSysCPUDetect_GetCount(), &mhz));
    plat::MemoryStatus m{};
    ASSERT_TRUE(plat::GetMemoryStatus(&m));
    EXPECT_GT(m.totalPhysical, 0u);
}

}  // namespace
