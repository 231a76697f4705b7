/*
 * Drives the save worker through its request calls and checks what lands in the save folder under
 * a temporary root. Requests mostly go through Call, which expects the post to be accepted and
 * then waits for the result, so one request is finished before the next is posted. A started
 * worker is parked, so a test has to resume it before its first Call. Two tests stop the worker
 * and fork; the child makes the storage calls directly, so that a short write or a kill strikes in
 * the middle of a save. The parent then compares the file with the bytes it held before.
 */
#include "PXDLList.h"
#include "PXSavedG.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The process id keeps the roots of test processes running side by side apart. Tests in one
// process share the path, so the folder is removed both before and after each of them. Starting
// the worker is left to the test, because the answer to the start and the parked state are
// themselves checked.
class SaveStorage : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_root = fs::temp_directory_path() / ("wf_saves_" + std::to_string(::getpid()));
        fs::remove_all(m_root);
    }
    void TearDown() override
    {
        // Stopped before the folder goes, so that no request is still working in it. A test may
        // have stopped the worker already, so stopping twice must do no harm.
        PXSaveWorker_Stop();
        fs::remove_all(m_root);
    }

    // Posts through the worker and waits for the result.
    uintptr_t Call(int32_t posted)
    {
        // 0 means the request was taken; a post made while another is pending answers 1. The check
        // does not return early, so the wait below runs either way.
        EXPECT_EQ(posted, 0);
        uintptr_t result = 0;
        EXPECT_EQ(PXSaveWorker_GetResult(false, &result), 1);
        return result;
    }

    tPXSaveStorage* Storage() { return reinterpret_cast<tPXSaveStorage*>(Call(PXSaveWorker_GetStorage(nullptr))); }

    void WriteSave(const char* name, const std::string& body, const char* description = nullptr)
    {
        // Storage() is an argument, so its own request is posted and collected before the open is
        // posted. Mode 2 opens for writing, mode 1 for reading.
        tPXSaveFile* f = reinterpret_cast<tPXSaveFile*>(Call(PXSaveWorker_OpenSave(Storage(), name, 2)));
        // An ASSERT in a helper leaves only the helper: the calling test runs on and meets the
        // failure at its next check.
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(Call(PXSaveWorker_WriteSave(f, body.data(), uint32_t(body.size()))), body.size());
        if (description)
            Call(PXSaveWorker_SetDescription(f, description));
        Call(PXSaveWorker_CloseSave(f));
        // Read after the close, so that a failure in the last step of the save shows as well.
        EXPECT_EQ(PXSaveWorker_GetLastError(), 0u);
    }

    // In a forked child: the save worker started afresh and "Slot" opened for
    // writing through the raw storage calls (the child exits with 10 when
    // the worker does not start).
    void* ChildOpenSlot(uint32_t* error)
    {
        // The worker started here is never resumed; the child makes its storage calls directly
        // instead of posting them. _exit ends the child without running the exit handlers and
        // stream flushes it inherited from the test process.
        if (!PXSaveWorker_Start(m_root.c_str()))
            _exit(10);
        tPXSaveStorage* storage = reinterpret_cast<tPXSaveStorage*>(
            PXSaveStorage_Perform(kPXSaveGetStorage, nullptr, nullptr, 0, error));
        return reinterpret_cast<void*>(PXSaveStorage_Perform(kPXSaveOpen, storage, "Slot", 2, error));
    }

    std::string ReadFile(const char* fileName)
    {
        // A file that cannot be opened reads as an empty string, so a missing save shows up in the
        // caller's size or content check.
        std::ifstream in(m_root / "SaveData" / fileName, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // The names of a listed save list, sorted; the list is freed.
    static std::vector<std::string> Names(tPXDLList* first)
    {
        std::vector<std::string> names;
        for (tPXDLList* n = first; n; n = n->Next())
            names.push_back(static_cast<const char*>(n->GetData()));
        // The names are copied into strings first, because deleting the list ends the nodes they
        // were read from. Sorting keeps the tests independent of the order in which the saves are
        // listed.
        tPXPrevNext::DeleteAll(first);
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path m_root;
};

TEST_F(SaveStorage, RequestsAndResults)
{
    ASSERT_TRUE(PXSaveWorker_Start(m_root.c_str()));
    EXPECT_FALSE(PXSaveWorker_Start(m_root.c_str()));
    PXSaveWorker_Resume();
    tPXSaveStorage* storage = Storage();
    ASSERT_NE(storage, nullptr);
    EXPECT_STREQ(storage->name, "SaveData");

    WriteSave("Player|1", std::string(36, 'p'), std::string(100, 'd').c_str());
    // The file is a 64-byte description field followed by the body: 64 + 36 = 100. The save size
    // asked for below counts the body alone, 36. The '|' of the name becomes '_' on disk, and the
    // lookup by the original name still finds the file.
    EXPECT_EQ(ReadFile("Player_1.SAV").size(), 100u);
    EXPECT_EQ(Call(PXSaveWorker_GetSaveSize(storage, "Player|1")), 36u);
    WriteSave("B", "bee");
    EXPECT_EQ(Call(PXSaveWorker_GetSaveSize(storage, "none")), 0u);
    // A size of 0 alone does not tell a missing save from an empty one; the last error does.
    EXPECT_EQ(PXSaveWorker_GetLastError(), uint32_t(kPXSaveErrorMissing));

    // The description is cut to 63 characters and stays ended.
    tPXSaveFile* f = reinterpret_cast<tPXSaveFile*>(Call(PXSaveWorker_OpenSave(storage, "Player|1", 1)));
    ASSERT_NE(f, nullptr);
    const char* d = reinterpret_cast<const char*>(Call(PXSaveWorker_GetDescription(f)));
    EXPECT_EQ(std::string(d), std::string(63, 'd'));
    char body[64] = {};
    // 64 bytes are asked for and 36 come back: a read stops at the end of the body and answers
    // what it got.
    EXPECT_EQ(Call(PXSaveWorker_ReadSave(f, body, sizeof body)), 36u);
    Call(PXSaveWorker_CloseSave(f));

    EXPECT_EQ(Names(reinterpret_cast<tPXDLList*>(Call(PXSaveWorker_ListSaves(storage, nullptr)))),
              (std::vector<std::string>{"B", "Player_1"}));

    // Names cannot leave the save folder.
    WriteSave("../../escape", "x");
    EXPECT_FALSE(fs::exists(m_root / "escape.SAV"));
    // Each of the six characters of "../../" turns into an underscore, so the name stays a plain
    // file name.
    EXPECT_TRUE(fs::exists(m_root / "SaveData" / "______escape.SAV"));
    PXSaveWorker_DeleteSave(storage, "B");
    EXPECT_FALSE(fs::exists(m_root / "SaveData" / "B.SAV"));
}

// A save that goes back to patch its start once the rest is written.
TEST_F(SaveStorage, ASaveThatRewritesItsStartIsKept)
{
    ASSERT_TRUE(PXSaveWorker_Start(m_root.c_str()));
    PXSaveWorker_Resume();
    tPXSaveFile* f = reinterpret_cast<tPXSaveFile*>(Call(PXSaveWorker_OpenSave(Storage(), "Patched", 2)));
    ASSERT_NE(f, nullptr);
    const std::string body(100, 'b');
    EXPECT_EQ(Call(PXSaveWorker_WriteSave(f, body.data(), uint32_t(body.size()))), body.size());
    EXPECT_EQ(Call(PXSaveWorker_Post(kPXSaveSeek, f, nullptr, 0)), 0u);
    EXPECT_EQ(Call(PXSaveWorker_WriteSave(f, "HEAD", 4)), 4u);
    // Seek and skip answer the new position, counted from the start of the body and not of the
    // file: 4 bytes of "HEAD" and a skip of 10 give 14.
    EXPECT_EQ(Call(PXSaveWorker_Post(kPXSaveSkip, f, nullptr, 10)), 14u);
    EXPECT_EQ(Call(PXSaveWorker_WriteSave(f, "mid", 3)), 3u);
    Call(PXSaveWorker_SetDescription(f, "patched"));
    Call(PXSaveWorker_CloseSave(f));
    EXPECT_EQ(PXSaveWorker_GetLastError(), 0u);
    std::string expected = body;
    expected.replace(0, 4, "HEAD");
    expected.replace(14, 3, "mid");
    const std::string file = ReadFile("Patched.SAV");
    // Overwriting in the middle must not cut or lengthen the body: 64 + 100 = 164. The comparison
    // of c_str() below ends at the first zero byte, so it sees the description only.
    ASSERT_EQ(file.size(), 164u);
    EXPECT_STREQ(file.c_str(), "patched");
    EXPECT_EQ(file.substr(64), expected);
}

// Each list belongs to its caller: later lists and counts leave it alone.
TEST_F(SaveStorage, ListedNamesOutliveLaterRequests)
{
    ASSERT_TRUE(PXSaveWorker_Start(m_root.c_str()));
    PXSaveWorker_Resume();
    WriteSave("A", "a");
    WriteSave("B", "b");
    tPXSaveStorage* storage = Storage();
    tPXDLList* first = reinterpret_cast<tPXDLList*>(Call(PXSaveWorker_ListSaves(storage, nullptr)));
    ASSERT_NE(first, nullptr);
    WriteSave("Cee", "c");
    EXPECT_EQ(Call(PXSaveWorker_Post(kPXSaveCount, storage, nullptr, 0)), 3u);
    // The filter ignores case: "c" finds "Cee". The first list is still held here and must go on
    // showing two names although the folder now has three.
    EXPECT_EQ(Names(reinterpret_cast<tPXDLList*>(Call(PXSaveWorker_ListSaves(storage, "c")))),
              std::vector<std::string>{"Cee"});
    EXPECT_EQ(Names(first), (std::vector<std::string>{"A", "B"}));
    // No match gives a null list together with the missing error.
    EXPECT_EQ(Call(PXSaveWorker_ListSaves(storage, "none")), 0u);
    EXPECT_EQ(PXSaveWorker_GetLastError(), uint32_t(kPXSaveErrorMissing));
}

TEST_F(SaveStorage, OneRequestAtATimeAndASuspendedWorkerWaits)
{
    ASSERT_TRUE(PXSaveWorker_Start(m_root.c_str()));
    // Created parked: a request waits until the worker is resumed.
    EXPECT_EQ(PXSaveWorker_GetStorage(nullptr), 0);
    EXPECT_EQ(PXSaveWorker_GetFreeSpace(nullptr), 1);  // busy: refused, pending one kept
    EXPECT_EQ(PXSaveWorker_IsBusy(), uint32_t(kPXSaveGetStorage));
    // Long enough for a worker that wrongly runs to finish the request; the poll after it would
    // then answer 1.
    usleep(60000);
    uintptr_t result = 0;
    // With true the call polls and answers 0 while the request is pending; with false it waits.
    EXPECT_EQ(PXSaveWorker_GetResult(true, &result), 0);
    PXSaveWorker_Resume();
    EXPECT_EQ(PXSaveWorker_GetResult(false, &result), 1);
    EXPECT_NE(result, 0u);
    // With nothing pending the answer is 1 as well, so 1 does not prove that there is a fresh
    // result; the result itself has been reset to 0.
    EXPECT_EQ(PXSaveWorker_GetResult(true, &result), 1);
    EXPECT_EQ(result, 0u);  // handed over once
    PXSaveWorker_Suspend();
    EXPECT_EQ(PXSaveWorker_GetStorage(nullptr), 0);
    usleep(60000);
    EXPECT_EQ(PXSaveWorker_IsIdle(), 0);
    PXSaveWorker_Resume();
    EXPECT_EQ(PXSaveWorker_GetResult(false, &result), 1);
    EXPECT_EQ(PXSaveWorker_IsIdle(), 1);
}

TEST_F(SaveStorage, AShortWriteKeepsThePreviousSave)
{
    ASSERT_TRUE(PXSaveWorker_Start(m_root.c_str()));
    PXSaveWorker_Resume();
    WriteSave("Slot", "old save");
    // Stopped before the fork, because a forked child has only the thread that called fork and
    // could not use the parent's worker.
    PXSaveWorker_Stop();
    const std::string before = ReadFile("Slot.SAV");

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The file may not grow past 1000 bytes: the write comes up short.
        struct rlimit limit = {1000, 1000};
        setrlimit(RLIMIT_FSIZE, &limit);
        // Passing the file size limit raises SIGXFSZ, which by default ends the process. With the
        // signal ignored the write fails or comes up short instead, and the storage code gets to
        // handle it.
        signal(SIGXFSZ, SIG_IGN);
        uint32_t error = 0;
        void* f = ChildOpenSlot(&error);
        if (!f)
            _exit(11);
        const std::string big(100000, 'n');
        const uintptr_t written = PXSaveStorage_Perform(kPXSaveWrite, f, big.data(), big.size(), &error);
        PXSaveStorage_Perform(kPXSaveClose, f, nullptr, 0, &error);
        // The exit code tells the parent which step failed: 10 the start, 11 the open, 12 the
        // write or its error. The error is looked at after the close, which must still leave it as
        // incomplete.
        _exit(written < big.size() && error == kPXSaveErrorIncomplete ? 0 : 12);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadFile("Slot.SAV"), before);
    EXPECT_FALSE(fs::exists(m_root / "SaveData" / "Slot.SAV.tmp"));
}

TEST_F(SaveStorage, AProcessKilledMidSaveLeavesThePreviousFile)
{
    ASSERT_TRUE(PXSaveWorker_Start(m_root.c_str()));
    PXSaveWorker_Resume();
    WriteSave("Slot", "previous save", "previous");
    PXSaveWorker_Stop();
    const std::string before = ReadFile("Slot.SAV");

    // The pipe tells the parent that half the save has been written, so the kill cannot come
    // before the write.
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipeFds[0]);
        uint32_t error = 0;
        void* f = ChildOpenSlot(&error);
        const std::string half(50000, 'h');
        PXSaveStorage_Perform(kPXSaveWrite, f, half.data(), half.size(), &error);
        const char ready = 'r';
        (void)!write(pipeFds[1], &ready, 1);
        for (;;)
            pause();
    }
    // With the parent's write end closed, a child that dies early makes the read below return 0
    // instead of blocking for ever.
    close(pipeFds[1]);
    char ready = 0;
    ASSERT_EQ(read(pipeFds[0], &ready, 1), 1);
    close(pipeFds[0]);
    // SIGKILL cannot be caught, so no close or clean-up runs in the child. The waitpid below makes
    // sure it is gone before the folder is looked at.
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(ReadFile("Slot.SAV"), before);

    // The next start clears the unfinished temporary file; the old save reads.
    ASSERT_TRUE(PXSaveWorker_Start(m_root.c_str()));
    EXPECT_FALSE(fs::exists(m_root / "SaveData" / "Slot.SAV.tmp"));
    PXSaveWorker_Resume();
    tPXSaveFile* f = reinterpret_cast<tPXSaveFile*>(Call(PXSaveWorker_OpenSave(Storage(), "Slot", 1)));
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(Call(PXSaveWorker_GetDescription(f))), "previous");
    Call(PXSaveWorker_CloseSave(f));
}

}  // namespace
