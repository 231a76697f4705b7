/*
 * Checks callback lists, threads, mutexes and events. The list tests register small callbacks that
 * append to one shared log, which is cleared before each fire, and compare it with the expected
 * order. That log has no lock, so the concurrent test counts with an atomic instead. Thread tests
 * pass a record or counter to the new thread and read it only after WaitAndFree.
 */
#include "PXCallBack.h"
#include "PXThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<std::string> g_threadCalls;

// Returns the number the argument points to, or 0 for null, so the caller of Fire decides whether
// the list goes on to older entries.
int32_t Record(void* argument, void* userData)
{
    g_threadCalls.push_back(static_cast<const char*>(userData));
    return argument ? *static_cast<int32_t*>(argument) : 0;
}

int32_t ReturnFive(void*, void* userData)
{
    g_threadCalls.push_back(static_cast<const char*>(userData));
    return 5;
}

TEST(PXCallBack, FiresNewestFirstAndStopsAtNonZero)
{
    tPXCallBackList list;
    g_threadCalls.clear();
    ASSERT_TRUE(PXCallBack_Add(list, &Record, const_cast<char*>("A")));
    ASSERT_TRUE(PXCallBack_Add(list, &ReturnFive, const_cast<char*>("B")));
    EXPECT_EQ(PXCallBack_Fire(list, nullptr), 5);
    // "A" is absent because the 5 from the newer callback ended the fire, and Fire handed that
    // value back.
    EXPECT_EQ(g_threadCalls, (std::vector<std::string>{"B"}));

    PXCallBack_Remove(list, &ReturnFive, const_cast<char*>("B"));
    g_threadCalls.clear();
    EXPECT_EQ(PXCallBack_Fire(list, nullptr), 0);
    EXPECT_EQ(g_threadCalls, (std::vector<std::string>{"A"}));
}

TEST(PXCallBack, RemoveTakesOnlyTheNewerOfTwoEqualPairs)
{
    tPXCallBackList list;
    // One shared pointer makes both registered pairs identical.
    static const char* tag = "X";
    // The value is 0, so Record never stops the fire. The single call counted below therefore
    // proves that one entry is left, not that the fire ended early.
    int32_t one = 0;
    PXCallBack_Add(list, &Record, const_cast<char*>(tag));
    PXCallBack_Add(list, &Record, const_cast<char*>(tag));
    EXPECT_EQ(list.Count(), 2);
    PXCallBack_Remove(list, &Record, const_cast<char*>(tag));
    EXPECT_EQ(list.Count(), 1);
    PXCallBack_Remove(list, &ReturnFive, const_cast<char*>(tag));  // no match: nothing happens
    EXPECT_EQ(list.Count(), 1);
    g_threadCalls.clear();
    PXCallBack_Fire(list, &one);
    EXPECT_EQ(g_threadCalls.size(), 1u);
}

// Callbacks that change the list while it fires.
struct Mutator {
    tPXCallBackList* list;
    // Null means that Mutate removes nothing.
    tPXCallBackFn removeFn;
    void* removeData;
    bool addNew;
};

int32_t Plain(void*, void* userData)
{
    g_threadCalls.push_back(static_cast<const char*>(userData));
    return 0;
}

// Takes its instructions from the fire's argument, not from its user data. Its registered pair is
// therefore Mutate with null, which is what the "self" case removes.
int32_t Mutate(void* argument, void*)
{
    auto* m = static_cast<Mutator*>(argument);
    g_threadCalls.push_back("M");
    if (m->removeFn)
        PXCallBack_Remove(*m->list, m->removeFn, m->removeData);
    if (m->addNew)
        PXCallBack_Add(*m->list, &Plain, const_cast<char*>("new"));
    return 0;
}

TEST(PXCallBack, CallbacksMayRemoveThemselvesOrNeighboursAndAddDuringAFire)
{
    // "M" is newer than "A" and runs first. Removing "A" from within "M" keeps it from being
    // called even in the fire under way. An entry added during a fire goes to the front, which
    // that fire has already passed, so "new" is first called in the second one.
    struct Case {
        const char* name;
        bool removeSelf, removeNext, addNew;
        std::vector<std::string> firstFire, secondFire;
    } cases[] = {
        {"self", true, false, false, {"M", "A"}, {"A"}},
        {"neighbour", false, true, false, {"M"}, {"M"}},
        {"add", false, false, true, {"M", "A"}, {"new", "M", "A"}},
    };
    for (const Case& c : cases) {
        tPXCallBackList list;
        Mutator m{&list, nullptr, nullptr, c.addNew};
        PXCallBack_Add(list, &Plain, const_cast<char*>("A"));  // oldest: called last
        PXCallBack_Add(list, &Mutate, nullptr);
        if (c.removeSelf) {
            m.removeFn = &Mutate;
            m.removeData = nullptr;
        }
        if (c.removeNext) {
            m.removeFn = &Plain;
            m.removeData = const_cast<char*>("A");
        }
        g_threadCalls.clear();
        PXCallBack_Fire(list, &m);
        EXPECT_EQ(g_threadCalls, c.firstFire) << c.name;
        // The second fire must only show the resulting list, so Mutate is told to change nothing
        // more.
        m.removeFn = nullptr;
        m.addNew = false;
        g_threadCalls.clear();
        PXCallBack_Fire(list, &m);
        EXPECT_EQ(g_threadCalls, c.secondFire) << c.name;
    }
}

TEST(PXCallBack, ConcurrentAddRemoveAndFireAreSafe)
{
    tPXCallBackList list;
    std::atomic<bool> stop{false};
    std::atomic<int> fired{0};
    // Returns 0 so that each fire visits the whole list while the other thread changes it.
    auto count = [](void* argument, void*) -> int32_t {
        static_cast<std::atomic<int>*>(argument)->fetch_add(1);
        return 0;
    };
    std::thread churn([&] {
        for (int i = 0; i < 2000; ++i) {
            // The user data is only a tag and is never dereferenced. Adding tag i % 7 and removing
            // (i + 3) % 7 mixes hits and misses: step 0 adds 0 and looks for 3, which is not
            // there, and step 4 removes that 0.
            PXCallBack_Add(list, count, reinterpret_cast<void*>(uintptr_t(i % 7)));
            PXCallBack_Remove(list, count, reinterpret_cast<void*>(uintptr_t((i + 3) % 7)));
        }
        stop = true;
    });
    while (!stop)
        PXCallBack_Fire(list, &fired);
    churn.join();
    // Some removals found nothing, so entries are left over for Clear to drop.
    PXCallBack_Clear(list);
    EXPECT_EQ(list.Count(), 0);
}

// onMainThread starts as true, so a false result must have been written by the thread.
struct tSeen {
    std::string name;
    bool onMainThread = true;
};

uint32_t ReadName(void* arg)
{
    auto* seen = static_cast<tSeen*>(arg);
    seen->name = PXThread_GetName();
    seen->onMainThread = PXThread_IsMainThread();
    return 0;
}

TEST(PXThread, NamesAreKeptToSixtyThreeCharacters)
{
    // The main thread has to be recorded before IsMainThread can tell other threads from it.
    PXThread_RecordMainThread();
    EXPECT_TRUE(PXThread_IsMainThread());

    // Everything the thread saw is read after the join.
    tSeen seen;
    // A null name leaves the thread called "Unnamed".
    tPXThread* t = PXThread_Create(&ReadName, &seen, 0, nullptr, 0);
    ASSERT_NE(t, nullptr);
    t->WaitAndFree();
    EXPECT_EQ(seen.name, "Unnamed");
    EXPECT_FALSE(seen.onMainThread);

    const std::string longName(100, 'n');
    // Sets onMainThread back to true, so the second check cannot pass on the first thread's
    // result.
    seen = tSeen{};
    tPXThread* u = PXThread_Create(&ReadName, &seen, 65536, longName.c_str(), 3);
    ASSERT_NE(u, nullptr);
    u->WaitAndFree();
    EXPECT_EQ(seen.name, std::string(63, 'n'));
    EXPECT_FALSE(seen.onMainThread);
}

// The store comes first because nothing after TerminateSelf runs; that is also why there is no
// return.
uint32_t TerminatesEarly(void* arg)
{
    static_cast<std::atomic<int>*>(arg)->store(1);
    PXThread_TerminateSelf();
}

TEST(PXThread, TerminateSelfEndsTheThreadWithCodeZero)
{
    std::atomic<int> reached{0};
    tPXThread* t = PXThread_Create(&TerminatesEarly, &reached, 0, "early", 0);
    ASSERT_NE(t, nullptr);
    // The wait must also end for a thread that left through TerminateSelf.
    t->WaitAndFree();
    EXPECT_EQ(reached.load(), 1);
}

TEST(PXMutexEvent, TryLockFromAnotherThreadFailsAtOnceAndEventsStaySet)
{
    tPXMutex m("m");
    ASSERT_TRUE(m.Lock(1));
    EXPECT_TRUE(m.Lock(0));  // recursive for the owner
    bool other = true;
    // The mutex is recursive for its owner, so only another thread can see it as taken. The flag
    // starts as true, so the failure must come from Lock.
    std::thread t([&] { other = m.Lock(0); });
    t.join();
    EXPECT_FALSE(other);
    // Two locks by the owner need two unlocks.
    m.Unlock();
    m.Unlock();

    tPXEvent e("e");
    EXPECT_FALSE(e.IsSignalled());
    EXPECT_EQ(e.Set(), 1);
    // Returns at once because the event is already set, and leaves it set for the timed wait that
    // follows.
    e.Wait();
    EXPECT_TRUE(e.Wait(0u));  // manual reset: still set
    e.Reset();
    // After Reset nobody sets the event again, so the timed wait runs out and reports false.
    EXPECT_FALSE(e.Wait(5u));
    EXPECT_EQ(e.Close(), 1);
    EXPECT_EQ(e.Set(), 0);  // no handle: nothing
}

}  // namespace
