// The debug module: which "debuglog" values open the file stream, the
// streams' open states, and a print that stays silent from any thread.

#include "PXConfig.h"
#include "PXDebug.h"
#include "PXLib/PXDebug/KeyTable.h"
#include "PXFile.h"
#include "PXFileSystems.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Drives the debug module through its replaceable file stream, its assert stream and its terminal
// stream. The spy stands in for the file stream and records the names it is asked to open, so the
// log rule is tested without touching a file. The other tests use the module's own streams, and
// startup and shutdown must come in pairs around the file and assert streams.
class tSpyStream : public tPXDebugStream {
public:
    void Write(const char*) override {}
    void Open(const char* name) override { opened.push_back(name); }
    void Close() override {}
    bool IsOpen() const override { return false; }
    std::vector<std::string> opened;
};

} // namespace

TEST(PXDebug, OnlyALogNotStartingWithNoneOpensTheFileStream)
{
    tPXDebugStream* saved = PXDebug_GetFileStream();
    tSpyStream spy;
    PXDebug_SetFileStream(&spy);
    // Only the first four letters count, in either case: "nonesuch.txt" is refused, while
    // "non.log" below differs at its fourth character and opens.
    for (const char* value : {"none", "NONE", "NoNe", "NONE.log", "nonesuch.txt"})
        PXDebug_OpenLog(value);
    EXPECT_TRUE(spy.opened.empty());
    PXDebug_OpenLog("logs/debug.txt");
    PXDebug_OpenLog("non.log");
    ASSERT_EQ(spy.opened.size(), 2u);
    EXPECT_EQ(spy.opened[0], "logs/debug.txt");
    EXPECT_EQ(spy.opened[1], "non.log");
    // The spy lives on this test's stack, so the module must let go of it before the test returns.
    PXDebug_SetFileStream(saved);
}

TEST(PXDebug, InitMakesAClosedFileStreamAndAnOpenAssertStream)
{
    const struct {
        const char* keys;
    } cases[] = {{""}, {"\"debuglog\"=\"none\"\r\n"}, {"\"debuglog\"=\"NONE.log\"\r\n"}, {"\"debuglog\"=\"game.log\"\r\n"}};
    for (const auto& c : cases) {
        SetKeys(c.keys);
        EXPECT_EQ(PXDebug_Startup(), 0) << c.keys;  // no module symbols wanted
        ASSERT_NE(PXDebug_GetFileStream(), nullptr);
        ASSERT_NE(PXDebug_GetAssertStream(), nullptr);
        // Even "game.log" leaves the stream closed, so naming a log does not make IsOpen true.
        EXPECT_FALSE(PXDebug_GetFileStream()->IsOpen()) << c.keys;
        EXPECT_TRUE(PXDebug_GetAssertStream()->IsOpen());
        PXDebug_Shutdown();
        EXPECT_EQ(PXDebug_GetFileStream(), nullptr);
        EXPECT_EQ(PXDebug_GetAssertStream(), nullptr);
    }
    // No file of that name appears: the file stream writes nothing.
    EXPECT_NE(access("game.log", F_OK), 0);
    // Takes the last case's keys away again, so later tests do not start with them.
    PXConfig_SetTable(nullptr, 0);
    EXPECT_FALSE(PXDebug_IsFlagSet());
}

TEST(PXDebug, TerminalStreamIsOneObjectThatCloseAndOpenToggle)
{
    tPXDebugStream* tty = PXDebug_GetTTyStream();
    EXPECT_EQ(PXDebug_GetTTyStream(), tty);
    EXPECT_TRUE(tty->IsOpen());
    tty->Close();
    EXPECT_FALSE(tty->IsOpen());
    tty->Open("ignored");
    EXPECT_TRUE(tty->IsOpen());
}

TEST(PXDebug, PrintfPrintsNothingFromAnyThread)
{
    // Text still buffered from before would otherwise be flushed into the capture and fail the
    // empty comparison.
    std::fflush(stdout);
    std::fflush(stderr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([t] {
            for (int i = 0; i < 1000; ++i)
                PXDebug_Printf("worker %d line %d %s\n", t, i, "text");
        });
    // Runs while the workers may still be printing, so the main thread's call can overlap theirs.
    PXDebug_Printf("main %s %d\n", "thread", 1);
    for (std::thread& w : workers)
        w.join();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}
