// The background loading manager: request order, single loads, the ready
// gate, and both threads changing the asset tree at once.

#include "AssetTestSupport.h"
#include "LoadingManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

using namespace asset_test;

namespace {

// The two lists grow together in Record, so the same index in both belongs to one callback. They
// have no lock: the tests read them on the main thread and count on the callbacks coming there
// too.
struct tLoadingCalls {
    std::vector<std::string> order;
    std::vector<int32_t> status;
};

void Record(int32_t status, tLMFile* file, void* user)
{
    auto* c = static_cast<tLoadingCalls*>(user);
    c->order.push_back(file->Name());
    c->status.push_back(status);
}

std::atomic<int> g_loads{0};
// Stands in for the plain load so that tests can count how often a file is really read. The 1 or
// -1 it returns is the status the callback later gets.
int32_t CountingLoad(tLMLoadRecord* record)
{
    ++g_loads;
    return PXAssetPool_LoadFile(record->name, record->assets, 0) ? 1 : -1;
}

class Loading : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The type is registered and the main thread recorded before Start, so both are in place
        // when the loader thread begins to work.
        TestType();
        PXThread_RecordMainThread();
        PXAssetPool_SetPreload(1);
        m_manager = tLoadingManager::Create();
        m_manager->Start(true);
    }
    void TearDown() override
    {
        tLoadingManager::Destroy();
        for (int i = 0; i < 3; ++i)
            PXAsset_DeferredReleasePass(nullptr, nullptr);
        PXAssetPool_SetPreload(0);
    }
    // Plays the main loop until the manager has nothing left to do, for at most 5000 rounds of
    // about a millisecond, so a stuck load cannot hang this call. The ready queue is flushed
    // before Update so that assets made ready in a round can count in that same round.
    void Pump()
    {
        for (int i = 0; i < 5000 && (m_manager->IsBusy() || !Done()); ++i) {
            PXAsset_FlushReadyQueue();
            m_manager->Update();
            PXThread_Sleep(1);
        }
        // One more turn picks up work that finished between the last Update and the check that
        // ended the loop.
        PXAsset_FlushReadyQueue();
        m_manager->Update();
    }
    virtual bool Done() { return true; }
    tLoadingManager* m_manager = nullptr;
    tTempData m_data;
};

// Builds one block of `count` assets: FileOf("a", 3, 1) gives a0, a1 and a2 with the values 1, 2
// and 3, each with one chunk holding the words 1 and 2.
std::vector<uint8_t> FileOf(const std::string& prefix, int count, uint32_t value)
{
    ast::FileBuilder f;
    f.BeginBlock();
    for (int i = 0; i < count; ++i)
        AddTestEntry(f, prefix + std::to_string(i), value + uint32_t(i), {{0, {1, 2}}});
    f.EndBlock();
    return f.Bytes();
}

TEST_F(Loading, CallbacksComeOnTheMainThreadInRequestOrder)
{
    m_data.Write("a.ast", FileOf("a", 3, 1));
    m_data.Write("b.ast", FileOf("b", 3, 1));
    tPXAssetGroup* group = PXAssetPool_CreateGroup("//loadorder", false);
    tLoadingCalls calls;
    // The counter outlives a single test, so it is set back before the first request.
    g_loads = 0;
    tLMFile* a1 = m_manager->Request("a", group, nullptr, CountingLoad, nullptr, Record, &calls);
    tLMFile* b = m_manager->Request("b", group, nullptr, CountingLoad, nullptr, Record, &calls);
    // Names are matched without regard to case, so this request joins the file of the first one
    // and adds a second reference to it.
    tLMFile* a2 = m_manager->Request("A", group, nullptr, CountingLoad, nullptr, Record, &calls);
    tLMFile* missing = m_manager->RequestFile("nothere", group, nullptr, Record, &calls);
    EXPECT_EQ(a1, a2);
    // A name of 200 characters is refused with null and brings no callback, which is why four
    // calls are awaited below and not five.
    EXPECT_EQ(m_manager->Request(std::string(200, 'n').c_str(), group, nullptr, nullptr, nullptr, Record, &calls),
              nullptr);
    while (calls.order.size() < 4)
        Pump();
    EXPECT_EQ(g_loads, 2);  // one load for both requests of "a"
    // Callbacks are ordered by file, not by request: the third request belongs to the first file,
    // so both calls for "a" come before the one for "b".
    EXPECT_EQ(calls.order, (std::vector<std::string>{"a", "a", "b", "nothere"}));
    EXPECT_EQ(calls.status, (std::vector<int32_t>{1, 1, 1, -1}));
    EXPECT_TRUE(tLMFile::IsReady(a1));
    EXPECT_EQ(a1->Assets().Used(), 3);

    // Released and requested again: no new load, the callback still comes.
    tLMFile::Release(a1);
    tLMFile::Release(a2);
    // Both references to "a" are gone, yet the manager keeps the loaded file for later requests.
    // The files "b" and "nothere" are still held here and do not count as kept.
    EXPECT_EQ(m_manager->CountKept(), 1);
    tLMFile* again = m_manager->Request("a", group, nullptr, CountingLoad, nullptr, Record, &calls);
    Pump();
    EXPECT_EQ(g_loads, 2);
    EXPECT_EQ(calls.order.size(), 5u);
    // Marked before the last release, the file is dropped instead of kept, so the count falls to
    // 0.
    tLMFile::SetDiscardWhenDone(again);
    tLMFile::Release(again);
    EXPECT_EQ(m_manager->CountKept(), 0);
    tLMFile::Release(b);
    tLMFile::Release(missing);
}

TEST_F(Loading, PostedCallsRunOnTheMainThread)
{
    struct tArg {
        tLoadingManager* m;
        std::atomic<bool> ranOnMain{false};
    } arg{m_manager};
    tLoadingCalls calls;
    // Without captures the lambda converts to the plain function pointer that Request takes; its
    // data travels through the record's argument instead.
    auto task = [](tLMLoadRecord* r) -> int32_t {
        auto* a = static_cast<tArg*>(r->argument);
        a->m->CallOnMainThread([](void* p) { static_cast<tArg*>(p)->ranOnMain = PXThread_IsMainThread(); }, a);
        return 1;
    };
    tLMFile* f = m_manager->Request("posted", nullptr, nullptr, task, &arg, Record, &calls);
    while (calls.order.empty())
        Pump();
    // The call was posted while the task ran, so it has to be done by the time the file's own
    // callback has arrived.
    EXPECT_TRUE(arg.ranOnMain);
    tLMFile::Release(f);
}

// Waits up to two seconds for a condition, pumping the main thread.
bool WaitFor(tLoadingManager* m, const std::function<bool()>& done)
{
    for (int i = 0; i < 2000; ++i) {
        if (done())
            return true;
        m->Update();
        PXThread_Sleep(1);
    }
    // Looks once more, so a condition met by the last Update or during the last sleep still
    // counts.
    return done();
}

// How many of `samples` looks at the loader thread, 10 ms apart, find it
// runnable rather than asleep (read from /proc: a loader starved of processor
// time still shows as runnable while it spins).
int LoaderRunnableSamples(int samples)
{
    std::string stat;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        // Linux cuts thread names to 15 characters, so only the start of the name is compared.
        if (name.rfind("Background", 0) == 0)
            stat = (task.path() / "stat").string();
    }
    if (stat.empty())
        return -1;
    int runnable = 0;
    for (int i = 0; i < samples; ++i) {
        std::ifstream in(stat);
        std::string line;
        std::getline(in, line);
        // The state letter follows the thread name, which stands in parentheses and may hold some
        // itself, so the last one is searched for. In "41 (a) b) R 1" it is the one after b, and
        // two characters on stands R.
        const size_t close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'R')
            ++runnable;
        PXThread_Sleep(10);
    }
    return runnable;
}

TEST_F(Loading, LoaderSleepsAgainAfterATaskRequestsAnother)
{
    tLoadingCalls calls;
    auto inner = [](tLMLoadRecord*) -> int32_t { return 1; };
    struct tArg {
        tLoadingManager* m;
        int32_t (*inner)(tLMLoadRecord*);
        tLMFile* file = nullptr;
    } arg{m_manager, inner};
    auto outer = [](tLMLoadRecord* r) -> int32_t {
        auto* a = static_cast<tArg*>(r->argument);
        // This request is made on the loader thread itself, which cannot wait for itself to become
        // free, so the inner task runs inside the call and its status is 1 on return.
        a->file = a->m->Request("inner", nullptr, nullptr, a->inner, nullptr, nullptr, nullptr);
        return a->file && a->file->Status() == 1 ? 1 : -1;  // loaded during the request
    };
    tLMFile* f = m_manager->Request("outer", nullptr, nullptr, outer, &arg, Record, &calls);
    // Waits for idleness as well as the callback, because the samples below would otherwise catch
    // the loader still finishing its work.
    ASSERT_TRUE(WaitFor(m_manager, [&] { return !calls.order.empty() && m_manager->IsLoaderIdle(); }));
    EXPECT_EQ(calls.status, std::vector<int32_t>{1});
    // Idle, the loader waits for work instead of running round its loop.
    EXPECT_LE(LoaderRunnableSamples(30), 2);
    tLMFile::Release(arg.file);
    tLMFile::Release(f);
}

// The main thread holds the loader: in mode 0 at every file access that is
// not in memory, in mode 1 only between asset-file blocks and between tasks.
TEST_F(Loading, PauseHoldsTheLoaderAtTheGates)
{
    m_data.Write("gate.bin", std::vector<uint8_t>(64, 7));
    static const uint8_t memory[16] = {1, 2, 3};
    char memoryName[32];
    PXFile_MemoryName(memory, sizeof memory, memoryName);
    enum { kOpen, kRead, kSkip, kSize, kExists, kLoad, kLoadMemory, kReadMemory };
    struct tTask {
        int op;
        const char* name;
        std::atomic<int> stage{0};  // 1 waiting for go, 2 go, 3 past the access
    };
    auto task = [](tLMLoadRecord* r) -> int32_t {
        auto* t = static_cast<tTask*>(r->argument);
        // Reads and skips get their file opened before the stop at stage 1, when no pause is set
        // yet, so the pause meets the read or skip and not the open.
        tPXFile* f = (t->op == kRead || t->op == kSkip || t->op == kReadMemory) ? PXFile_Open(t->name) : nullptr;
        t->stage = 1;
        while (t->stage.load() == 1)
            PXThread_Sleep(1);
        uint8_t buffer[8];
        void* data = nullptr;
        switch (t->op) {
        case kOpen: f = PXFile_Open(t->name); break;
        case kRead:
        case kReadMemory: PXFile_Read(f, buffer, sizeof buffer); break;
        case kSkip: PXFile_Skip(f, 4); break;
        case kSize: PXFile_GetSizeByName(t->name); break;
        case kExists: PXFile_Exists(t->name); break;
        case kLoad:
        case kLoadMemory: PXFile_Load(t->name, 1, &data, 0); break;
        }
        // Reached only once the access has returned, so a stage that stays at 2 means the loader
        // is held inside it.
        t->stage = 3;
        PXFile_Free(data);
        PXFile_Close(f);
        return 1;
    };
    struct {
        int op;
        const char* name;
        int32_t mode;
        bool held;
    } cases[] = {
        {kOpen, "gate.bin", 0, true},        {kRead, "gate.bin", 0, true},    {kSkip, "gate.bin", 0, true},
        {kSize, "gate.bin", 0, true},        {kExists, "gate.bin", 0, true},  {kLoad, "gate.bin", 0, true},
        {kLoadMemory, memoryName, 0, false}, {kReadMemory, memoryName, 0, false}, {kRead, "gate.bin", 1, false},
    };
    int serial = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "op " << c.op << " mode " << c.mode);
        tTask t;
        t.op = c.op;
        t.name = c.name;
        tLoadingCalls calls;
        // A fresh name per case is needed: a file that is already loaded and kept would answer the
        // request without running the task again.
        tLMFile* f = m_manager->Request(("gate" + std::to_string(serial++)).c_str(), nullptr, nullptr, task, &t,
                                        Record, &calls);
        ASSERT_TRUE(WaitFor(m_manager, [&] { return t.stage.load() == 1; }));
        // The pause is set before the go signal; the other way round the loader could be past the
        // access before the pause took hold.
        m_manager->Pause(true, c.mode);
        t.stage = 2;
        if (c.held) {
            EXPECT_TRUE(WaitFor(m_manager, [&] { return m_manager->IsLoaderIdle(); }));
            // Thirty more milliseconds give a loader that was only briefly idle the time to slip
            // through and fail the next check.
            PXThread_Sleep(30);
            EXPECT_EQ(t.stage.load(), 2);
        } else {
            EXPECT_TRUE(WaitFor(m_manager, [&] { return t.stage.load() == 3; }));
        }
        m_manager->Pause(false, 0);
        // The task and the callback use `t` and `calls`, which end with this pass of the loop, so
        // the callback must have come before the pass is over.
        EXPECT_TRUE(WaitFor(m_manager, [&] { return !calls.order.empty(); }));
        EXPECT_EQ(t.stage.load(), 3);
        tLMFile::Release(f);
    }
    PXFile_ForgetMemory(memoryName);

    // Mode 1: the loader finishes the block it is reading, then stops.
    ast::FileBuilder two;
    // Two blocks of three entries each, blk0_0 to blk0_2 and blk1_0 to blk1_2, so the file has one
    // gap between blocks where the loader can stop.
    for (int b = 0; b < 2; ++b) {
        two.BeginBlock();
        for (int i = 0; i < 3; ++i)
            AddTestEntry(two, "blk" + std::to_string(b) + "_" + std::to_string(i), 1, {});
        two.EndBlock();
    }
    m_data.Write("two.ast", two.Bytes());
    tTask t;
    t.name = "two";
    auto load = [](tLMLoadRecord* r) -> int32_t {
        auto* t = static_cast<tTask*>(r->argument);
        t->stage = 1;
        while (t->stage.load() == 1)
            PXThread_Sleep(1);
        const bool ok = PXAssetPool_LoadFile(t->name, r->assets, 0);
        t->stage = 3;
        return ok ? 1 : -1;
    };
    tLoadingCalls calls;
    tLMFile* f = m_manager->Request("twoblocks", PXAssetPool_CreateGroup("//pausegroup", false), nullptr, load, &t,
                                    Record, &calls);
    ASSERT_TRUE(WaitFor(m_manager, [&] { return t.stage.load() == 1; }));
    m_manager->Pause(true, 1);
    t.stage = 2;
    EXPECT_TRUE(WaitFor(m_manager, [&] { return m_manager->IsLoaderIdle(); }));
    PXThread_Sleep(30);
    // Stage 2 shows that PXAssetPool_LoadFile has not returned: the loader stands between the
    // blocks, not behind the whole file.
    EXPECT_EQ(t.stage.load(), 2);
    EXPECT_EQ(f->Assets().Used(), 3);  // the first block, read whole
    m_manager->Pause(false, 0);
    EXPECT_TRUE(WaitFor(m_manager, [&] { return !calls.order.empty(); }));
    EXPECT_EQ(calls.status, std::vector<int32_t>{1});
    EXPECT_EQ(f->Assets().Used(), 6);
    tLMFile::SetDiscardWhenDone(f);
    tLMFile::Release(f);
}

// Without a loader thread a request loads during the call, the callback
// follows at the next Update, and no gate ever holds the caller.
TEST_F(Loading, UnthreadedLoadsOnTheCallersThread)
{
    // SetUp has started a threaded manager, so it is replaced here; TearDown then destroys the new
    // one.
    tLoadingManager::Destroy();
    m_manager = tLoadingManager::Create();
    m_manager->Start(false);
    EXPECT_FALSE(m_manager->IsThreaded());
    m_data.Write("u.ast", FileOf("u", 2, 5));
    // Paused on purpose before the request. With a single thread a gate that held the caller would
    // never open again, as the call that ends the pause comes later on that same thread.
    m_manager->Pause(true, 0);
    g_loads = 0;
    tLoadingCalls calls;
    tLMFile* f = m_manager->Request("u", PXAssetPool_CreateGroup("//unthreaded", false), nullptr, CountingLoad,
                                    nullptr, Record, &calls);
    EXPECT_EQ(g_loads, 1);
    EXPECT_EQ(f->Status(), 1);
    EXPECT_TRUE(calls.order.empty());
    bool ran = false;
    m_manager->CallOnMainThread([](void* p) { *static_cast<bool*>(p) = true; }, &ran);
    // The caller is the main thread already, so the posted function runs during the call and needs
    // no Update.
    EXPECT_TRUE(ran);
    m_manager->Pause(false, 0);
    PXAsset_FlushReadyQueue();
    m_manager->Update();
    EXPECT_EQ(calls.order, std::vector<std::string>{"u"});
    tLMFile::SetDiscardWhenDone(f);
    tLMFile::Release(f);
}

// Both threads load, look up and release assets of shared and separate
// groups at once; run under the thread sanitizer.
TEST_F(Loading, BothThreadsChangeTheTreeSafely)
{
    constexpr int kFiles = 12;
    // All twelve files hold the same names, shared0 to shared19, so the loads keep meeting assets
    // that are already in the group.
    for (int i = 0; i < kFiles; ++i)
        m_data.Write("t" + std::to_string(i) + ".ast", FileOf("shared", 20, uint32_t(i)));
    tPXAssetGroup* shared = PXAssetPool_CreateGroup("//threads/shared", false);
    std::vector<tLMFile*> files;
    tLoadingCalls calls;
    for (int i = 0; i < kFiles; ++i)
        files.push_back(m_manager->Request(("t" + std::to_string(i)).c_str(), shared, nullptr, CountingLoad, nullptr,
                                           Record, &calls));
    // Meanwhile the main thread makes and drops assets in the same group and
    // in implicit groups beside it.
    for (int round = 0; round < 200; ++round) {
        PXAssetPool_SetCurrentGroup(shared);
        // Only seven names take turns, so a later round can ask for an asset whose deferred
        // release is still under way.
        tPXAsset* mine = PXAssetPool_GetAsset(("main" + std::to_string(round % 7)).c_str(), kTest, true);
        // Looked up without creating, so the result is null until the loader has made the asset;
        // hence the check before its release.
        tPXAsset* theirs = PXAssetPool_GetAsset("shared3", kTest, false);
        // The path leads out of the shared group into "//threads/side", which no one creates by
        // hand, and the new name in each round makes a new asset there.
        tPXAsset* deep = PXAssetPool_GetAsset(("../side/s" + std::to_string(round)).c_str(), kTest, true);
        PXAssetPool_SetCurrentGroup(PXAssetPool_GetRoot());
        if (theirs)
            theirs->Release();
        mine->ReleaseDeferred();
        deep->Release();
        PXAsset_DeferredReleasePass(nullptr, nullptr);
        PXAsset_FlushReadyQueue();
        m_manager->Update();
    }
    while (calls.order.size() < size_t(kFiles))
        Pump();
    for (int32_t s : calls.status)
        EXPECT_EQ(s, 1);
    for (tLMFile* f : files) {
        tLMFile::SetDiscardWhenDone(f);
        tLMFile::Release(f);
    }
    for (int i = 0; i < 3; ++i)
        PXAsset_DeferredReleasePass(nullptr, nullptr);
    // The implicit group has to vanish with its last asset, even though groups beside it were
    // changing on the other thread.
    EXPECT_EQ(PXAssetPool_FindGroup("//threads/side"), nullptr);
}

}  // namespace
