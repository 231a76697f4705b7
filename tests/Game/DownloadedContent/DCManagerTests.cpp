// The downloaded-content manager: its worker thread's life, a check without
// a request, and a check over a test content interface whose one package
// holds a wad archive and a text file.

#include "Game/DownloadedContent/DCManager.h"
#include "Game/Input/TWInput.h"

#include "PXFile.h"
#include "PXFileSystems.h"
#include "PXSysServices.h"
#include "PXThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace {

class DCTestContent : public tDCContent {
public:
    class tTestPackage : public tPackage {
    public:
        const char* GetName() const override { return "extra"; }
        bool Open() override { return opens; }
        void Close() override { ++closes; }
        int32_t GetFileCount() const override { return int32_t(names.size()); }
        const char* GetFileName(int32_t i) const override { return names[size_t(i)].c_str(); }
        const char* GetFilePath(int32_t i) const override { return paths[size_t(i)].c_str(); }

        bool opens = true;
        int closes = 0;
        std::vector<std::string> names, paths;
    };
    bool Enumerate(tPXGamer*) override
    {
        ++enumerations;
        return true;
    }
    int32_t GetPackageCount() const override { return 1; }
    tPackage* GetPackage(int32_t) override { return &package; }
    void Clear() override { ++clears; }

    tTestPackage package;
    int enumerations = 0;
    int clears = 0;
};

bool DCManagerTest_WaitDone(tDCManager* m)
{
    const uint32_t start = PXSys_GetTime();
    while (!m->IsCheckDone() && PXSys_TimeDiff(start, PXSys_GetTime()) < 5000)
        PXThread_Sleep(1);
    return m->IsCheckDone();
}

bool DCManagerTest_WaitReady(tDCManager* m)
{
    const uint32_t start = PXSys_GetTime();
    while (!m->IsReady() && PXSys_TimeDiff(start, PXSys_GetTime()) < 5000)
        PXThread_Sleep(1);
    return m->IsReady();
}

class DCManagerTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        tDCManager::Destroy();
        tDCManager::SetContentInterface(nullptr);
    }
};

}  // namespace

TEST_F(DCManagerTest, TheThreadRunsWithTheServiceAndEndsAtShutdown)
{
    tDCManager* m = tDCManager::Get();
    EXPECT_EQ(tDCManager::Get(), m);
    ASSERT_TRUE(m->IsServiceAvailable());
    ASSERT_TRUE(m->HasThread());
    // No request: the check counts as done.
    EXPECT_TRUE(m->IsCheckDone());
    // Nothing mounted: unmounting changes nothing.
    m->UnmountAll();
    EXPECT_EQ(m->GetMountedWad(0), nullptr);
    // Without a content interface a check finds nothing.
    ASSERT_TRUE(DCManagerTest_WaitReady(m));
    ASSERT_TRUE(m->StartCheck());
    ASSERT_TRUE(DCManagerTest_WaitDone(m));
    EXPECT_EQ(m->GetMountedWad(0), nullptr);
    EXPECT_FALSE(m->HasPackageProblem());
    // Shutdown joins the worker, whether it waits or was just made.
    tDCManager::Destroy();
    tDCManager::Get();
    tDCManager::Destroy();
}

TEST_F(DCManagerTest, ACheckMountsThePackagesWadUntilUnmounted)
{
    DCTestContent content;
    // The package's files lie in a folder of the engine's file systems.
    tPCNativeFileSystem folder((std::string(WF_TEST_SOURCE_DIR) + "/fuzz/corpus/fuzz_wad").c_str());
    content.package.names = {"readme.txt", "extra.wad"};
    content.package.paths = {"readme.txt", "small.wad"};
    tDCManager::SetContentInterface(&content);
    // The check asks for the packages of the menu player's pad.
    TWInput_SetMenuPad(0, 1);
    tDCManager* m = tDCManager::Get();
    EXPECT_FALSE(PXFile_Exists("one.bin"));
    ASSERT_TRUE(DCManagerTest_WaitReady(m));
    ASSERT_TRUE(m->StartCheck());
    ASSERT_TRUE(DCManagerTest_WaitDone(m));
    EXPECT_EQ(content.enumerations, 1);
    ASSERT_NE(m->GetMountedWad(0), nullptr);
    EXPECT_TRUE(PXFile_Exists("one.bin"));
    EXPECT_EQ(content.package.closes, 0);
    const int clears = content.clears;
    m->UnmountAll();
    EXPECT_EQ(m->GetMountedWad(0), nullptr);
    EXPECT_FALSE(PXFile_Exists("one.bin"));
    EXPECT_EQ(content.clears, clears + 1);
    // A package without a wad is closed again; one that does not open is a
    // problem.
    content.package.names = {"readme.txt"};
    ASSERT_TRUE(DCManagerTest_WaitReady(m));
    ASSERT_TRUE(m->StartCheck());
    ASSERT_TRUE(DCManagerTest_WaitDone(m));
    EXPECT_EQ(m->GetMountedWad(0), nullptr);
    EXPECT_EQ(content.package.closes, 1);
    content.package.opens = false;
    ASSERT_TRUE(DCManagerTest_WaitReady(m));
    ASSERT_TRUE(m->StartCheck());
    ASSERT_TRUE(DCManagerTest_WaitDone(m));
    EXPECT_TRUE(m->HasPackageProblem());
    // The manager goes before the content and the folder it used.
    tDCManager::Destroy();
    tDCManager::SetContentInterface(nullptr);
}

TEST_F(DCManagerTest, AShutdownThatStopsWaitingLeavesTheManagerToItsWorker)
{
    // A content service that holds the check inside its enumeration until
    // told to go on.
    struct tHeldContent : public DCTestContent {
        bool Enumerate(tPXGamer* player) override
        {
            entered.store(1);
            while (!release.load())
                PXThread_Sleep(1);
            return DCTestContent::Enumerate(player);
        }
        void Clear() override { heldClears.fetch_add(1); }
        std::atomic<int> entered{0}, release{0}, heldClears{0};
    } content;
    content.package.names = {"readme.txt"};
    content.package.paths = {"readme.txt"};
    tDCManager::SetContentInterface(&content);
    tDCManager* m = tDCManager::Get();
    ASSERT_TRUE(DCManagerTest_WaitReady(m));
    ASSERT_TRUE(m->StartCheck());
    const uint32_t start = PXSys_GetTime();
    while (!content.entered.load() && PXSys_TimeDiff(start, PXSys_GetTime()) < 5000)
        PXThread_Sleep(1);
    ASSERT_TRUE(content.entered.load());
    const int clearsInCheck = content.heldClears.load();
    // The shutdown gives up on the worker; a new manager can be made at once.
    tDCManager::Destroy(20);
    EXPECT_NE(tDCManager::Get(), nullptr);
    tDCManager::Destroy();
    // The worker comes out of its check, ends, and frees the old manager,
    // whose last act is to forget the listed packages.
    content.release.store(1);
    const uint32_t released = PXSys_GetTime();
    while (content.heldClears.load() < clearsInCheck + 2 && PXSys_TimeDiff(released, PXSys_GetTime()) < 5000)
        PXThread_Sleep(1);
    EXPECT_EQ(content.heldClears.load(), clearsInCheck + 2);
    // Its thread is joined once it has ended.
    while (!tDCManager::ReapOrphanedWorkers() && PXSys_TimeDiff(released, PXSys_GetTime()) < 5000)
        PXThread_Sleep(1);
    EXPECT_TRUE(tDCManager::ReapOrphanedWorkers());
}
