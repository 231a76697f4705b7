#include "Kestrin/Code/Main/KSWinMain.h"

#include "PXSys.h"
#include "PXThread.h"
#include "Platform/Kernel/PlatInstance.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Each test that runs the entry point does so in a child process of its own:
// the single-instance guard is held for the life of a process.
class WinMainTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        m_dir = std::filesystem::temp_directory_path() /
                ("wf-main-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_dir);
        setenv("XDG_RUNTIME_DIR", m_dir.c_str(), 1);
        // The entry point runs the game: with a display it would open a
        // window and play until someone closed it. These runs are headless.
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }
    std::filesystem::path m_dir;
};

std::string g_order;
bool g_mainEnded = false;
void ExitA() { g_order += g_mainEnded ? "A" : "a"; }
void ExitB() { g_order += g_mainEnded ? "B" : "b"; }
void ExitC()
{
    g_order += g_mainEnded ? "C" : "c";
    std::fprintf(stderr, "exit order %s\n", g_order.c_str());
}

int32_t BodyThatEnds(const char*, tPXInstance)
{
    g_mainEnded = true;
    return 3;
}

TEST_F(WinMainTest, ExitCallbacksRunInRegistrationOrderAfterTheMainThread)
{
    EXPECT_EXIT(
        {
            PXSys_AddExitCallback(&ExitA);
            PXSys_AddExitCallback(&ExitB);
            PXSys_AddExitCallback(&ExitC);
            PXSys_SetMainBody(&BodyThatEnds);
            std::exit(WinMain(nullptr, nullptr, "", 1));
        },
        ::testing::ExitedWithCode(3), "exit order ABC");
}

int32_t CheckCopies(const char* commandLine, tPXInstance instance)
{
    PXSys_RunMain(commandLine, instance);
    const bool isMain = PXThread_IsMainThread();
    std::fprintf(stderr, "copy=[%zu] main=%d dir=%d\n", std::strlen(PXSys_GetCommandLineCopy()), isMain ? 1 : 0,
                 PXSys_GetStartDirectory()[0] == '/' ? 1 : 0);
    return 0;
}

TEST_F(WinMainTest, CommandLineIsCopiedOnlyBelow512Characters)
{
    const std::string shortLine(511, 'x');
    const std::string longLine(512, 'x');
    PXSys_SetMainBody(&CheckCopies);
    EXPECT_EXIT(std::exit(WinMain(nullptr, nullptr, shortLine.c_str(), 1)), ::testing::ExitedWithCode(0),
                "copy=\\[511\\] main=1 dir=1");
    EXPECT_EXIT(std::exit(WinMain(nullptr, nullptr, longLine.c_str(), 1)), ::testing::ExitedWithCode(0),
                "copy=\\[0\\] main=1 dir=1");
    PXSys_SetMainBody(nullptr);
}

struct StderrSink : tPXSysOutput {
    void Write(int level, const char* text) override { std::fprintf(stderr, "sink%d %s", level, text); }
};

int32_t BodyThatFaults(const char*, tPXInstance)
{
    volatile uintptr_t bad = 8;
    return *reinterpret_cast<volatile int*>(bad);
}

TEST_F(WinMainTest, FaultInTheMainBodyReturnsMinusOneAfterThreeErrLines)
{
    EXPECT_EXIT(
        {
            static StderrSink sink;
            PXSys_AddOutput(&sink);
            PXSys_AddExitCallback(&ExitC);
            PXSys_SetMainBody(&BodyThatFaults);
            const int code = WinMain(nullptr, nullptr, "", 1);
            std::exit(code == -1 && PXSys_ExceptionRecorded() ? 9 : 1);
        },
        ::testing::ExitedWithCode(9),
        "sink3 ERR: Unhandled Exception c0000005, Flags=00000000, Address=[0-9a-f]+\n"
        "sink3 ERR: Ebp=[0-9a-f]+, Eip=[0-9a-f]+, SegCs=[0-9a-f]+, EFlags=[0-9a-f]+, Esp=[0-9a-f]+, SegSs=[0-9a-f]+\n"
        "sink3 ERR: Edi=[0-9a-f]+, Esi=[0-9a-f]+, Ebx=[0-9a-f]+, Edx=[0-9a-f]+, Ecx=[0-9a-f]+, Eax=[0-9a-f]+\n"
        "exit order");
}

int32_t BodyThatThrows(const char*, tPXInstance)
{
    throw std::runtime_error("boom");
}

TEST_F(WinMainTest, ExceptionEscapingTheMainBodyEndsItWithMinusOne)
{
    EXPECT_EXIT(
        {
            PXSys_SetMainBody(&BodyThatThrows);
            std::exit(WinMain(nullptr, nullptr, "", 1) == -1 ? 4 : 1);
        },
        ::testing::ExitedWithCode(4), "boom");
}

const std::filesystem::path kDataFolder = std::filesystem::path(WF_TEST_BINARY_DIR) / "data";

// Runs the real executable from a folder (its data folder unless told) and
// collects its exit status and its output.
int RunGame(const std::string& args, std::string* err, const std::filesystem::path& folder = kDataFolder)
{
    // A few frames at most, so a machine with a display never waits on a window.
    const std::string cmd = "cd '" + folder.string() + "' && " + std::string(WF_GAME_EXE) + " -frames 2 " + args +
                            " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return -1000;
    std::array<char, 512> buf{};
    while (fgets(buf.data(), buf.size(), p))
        *err += buf.data();
    const int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1000;
}

TEST_F(WinMainTest, SecondInstanceIsRefusedAndTheFirstIsUntouched)
{
    // The first instance: a process of its own holding the program's guard
    // until told to let go.
    int toChild[2], fromChild[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(fromChild), 0);
    const pid_t first = fork();
    ASSERT_GE(first, 0);
    if (first == 0) {
        plat::InstanceGuard guard;
        const char state = guard.Acquire("WrenfieldApp") == plat::InstanceResult::Acquired ? 'y' : 'n';
        (void)!write(fromChild[1], &state, 1);
        char c;
        (void)!read(toChild[0], &c, 1);
        const char still = guard.Held() ? 'y' : 'n';
        (void)!write(fromChild[1], &still, 1);
        _exit(0);
    }
    char state = 0;
    ASSERT_EQ(read(fromChild[0], &state, 1), 1);
    ASSERT_EQ(state, 'y');

    // Refused is a failure: the exit code says so, not only the message.
    std::string out;
    EXPECT_EQ(RunGame("", &out), 1);
    EXPECT_NE(out.find("Error: An instance of this program is already running."), std::string::npos) << out;

    (void)!write(toChild[1], "x", 1);
    char still = 0;
    ASSERT_EQ(read(fromChild[0], &still, 1), 1);
    EXPECT_EQ(still, 'y');
    int status = 0;
    waitpid(first, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // With the first gone, the game starts and ends normally.
    out.clear();
    EXPECT_EQ(RunGame("", &out), 0) << out;
    EXPECT_EQ(out.find("already running"), std::string::npos) << out;
    for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]})
        close(fd);
}

TEST_F(WinMainTest, StartOutsideTheDataFolderNamesTheMissingFileAndFails)
{
    // Started from another folder, or with a key table it cannot read (a
    // folder where the file should be), the game says so and ends.
    const std::filesystem::path elsewhere = m_dir / "elsewhere";
    const std::filesystem::path broken = m_dir / "broken";
    std::filesystem::create_directories(elsewhere);
    std::filesystem::create_directories(broken / "px.reg");
    for (const std::filesystem::path& folder : {elsewhere, broken}) {
        std::string out;
        EXPECT_EQ(RunGame("", &out, folder), 1) << folder << "\n" << out;
        EXPECT_NE(out.find("Error: Cannot read \"px.reg\" in " + folder.string()), std::string::npos) << out;
    }
}

}  // namespace
