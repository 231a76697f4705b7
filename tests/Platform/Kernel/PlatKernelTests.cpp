/*
 * Drives the plat kernel wrappers against the running system: locks, events, threads, the
 * single-instance guard, fault capture and clocks. Work on other threads reports through captured
 * variables or an argument pointer, and the test joins before it reads them. Where a second
 * process is needed the test forks, and the child answers through its exit status. Short sleeps
 * give another thread time to act, and time limits are loose enough for a busy machine.
 */
#include "Platform/Kernel/PlatClock.h"
#include "Platform/Kernel/PlatFault.h"
#include "Platform/Kernel/PlatInstance.h"
#include "Platform/Kernel/PlatSync.h"
#include "Platform/Kernel/PlatThread.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

TEST(PlatMutex, RecursiveForOwnerAndExclusiveForOthers)
{
    // Lock and TryLock leave the owner holding it twice, so two Unlock calls must come before
    // another thread can get in.
    plat::Mutex m("test");
    m.Lock();
    EXPECT_TRUE(m.TryLock());  // the owner may take it again
    std::atomic<int> otherGot{-1};
    std::thread other([&] {
        otherGot = m.TryLock() ? 1 : 0;
        if (otherGot == 1)
            m.Unlock();
    });
    other.join();
    EXPECT_EQ(otherGot.load(), 0);
    m.Unlock();
    m.Unlock();
    std::thread again([&] {
        // The wait is bounded so that a mutex still held shows up as a failure and not as a hang.
        otherGot = m.LockFor(1000) ? 1 : 0;
        m.Unlock();
    });
    again.join();
    EXPECT_EQ(otherGot.load(), 1);
}

TEST(PlatEvent, ManualResetStaysSetAutoResetClears)
{
    // The first argument selects manual reset and the second the starting state, hence the failed
    // first wait here and the successful one on the automatic event.
    plat::Event manual(true, false);
    EXPECT_FALSE(manual.Wait(0));
    manual.Set();
    EXPECT_TRUE(manual.Wait(0));
    EXPECT_TRUE(manual.Wait(0));
    manual.Reset();
    EXPECT_FALSE(manual.Wait(10));

    plat::Event automatic(false, true);
    EXPECT_TRUE(automatic.Wait(0));
    EXPECT_FALSE(automatic.Wait(0));

    // A waiter on another thread is woken.
    plat::Event wake(true, false);
    std::thread setter([&] {
        plat::Sleep(20);
        wake.Set();
    });
    // Either order of Set and Wait passes, because a manual-reset event stays set for a waiter
    // that comes late.
    EXPECT_TRUE(wake.Wait(plat::kInfinite));
    setter.join();
}

uint32_t NameProbe(void* arg)
{
    auto* out = static_cast<std::string*>(arg);
    // The path is built from the running thread's own id, so this must execute on the thread whose
    // name is being checked.
    std::ifstream comm("/proc/self/task/" + std::to_string(plat::CurrentThreadId()) + "/comm");
    std::getline(comm, *out);
    return 7;
}

TEST(PlatThread, NamedThreadsShowInProcAndReturnExitCode)
{
    std::string seen;
    plat::Thread* t = plat::Thread::Create(&NameProbe, &seen, "Background loading");
    ASSERT_NE(t, nullptr);
    EXPECT_NE(t->Id(), 0u);
    t->Join();
    EXPECT_EQ(seen, "Background load");  // the system keeps 15 characters
    EXPECT_EQ(t->ExitCode(), 7u);
    delete t;
}

uint32_t Counter(void* arg)
{
    auto* n = static_cast<std::atomic<int>*>(arg);
    // The count comes after the park point, so a thread held there leaves it at 0.
    plat::ParkPoint();
    n->fetch_add(1);
    return 0;
}

// Each thread, and a forked child's thread, gets its own kernel id, however
// often it asks.
TEST(PlatThread, CurrentThreadIdIsTheCallersOwnInThreadsAndForkedChildren)
{
    const uint32_t main = plat::CurrentThreadId();
    EXPECT_EQ(main, uint32_t(::gettid()));
    EXPECT_EQ(plat::CurrentThreadId(), main);
    // The starting values differ, so the comparison below can't pass unless the thread filled in
    // both.
    uint32_t other = 0, kernel = 1;
    std::thread([&] {
        other = plat::CurrentThreadId();
        kernel = uint32_t(::gettid());
    }).join();
    EXPECT_EQ(other, kernel);
    EXPECT_NE(other, main);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(plat::CurrentThreadId() == uint32_t(::gettid()) ? 0 : 1);
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child kept its parent's thread id";
}

TEST(PlatThread, StartedSuspendedWaitsUntilResumedAndPriorityLevels)
{
    std::atomic<int> n{0};
    plat::Thread* t = plat::Thread::Create(&Counter, &n, "parked", true);
    ASSERT_NE(t, nullptr);
    plat::Sleep(30);
    EXPECT_EQ(n.load(), 0);
    EXPECT_TRUE(t->IsSuspended());
    t->SetPriority(plat::kPriorityLowest);
    EXPECT_EQ(t->GetPriority(), plat::kPriorityLowest);
    t->SetPriority(9);  // out of range: ignored
    EXPECT_EQ(t->GetPriority(), plat::kPriorityLowest);
    t->Suspend(false);
    t->Join();
    EXPECT_EQ(n.load(), 1);
    delete t;
}

TEST(PlatInstance, SecondProcessSeesAlreadyExists)
{
    const auto dir = std::filesystem::temp_directory_path() / ("wf-inst-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // Set before the first Acquire so that the lock lands in this process's own directory, which
    // is removed at the end.
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);

    plat::InstanceGuard first;
    ASSERT_EQ(first.Acquire("Global\\Test/../Name"), plat::InstanceResult::Acquired);
    // The search starts past the directory's length, so it looks only at what was made from the
    // name.
    EXPECT_EQ(plat::InstanceGuard::LockPath("Global\\Test/../Name").find("/..", dir.string().size()),
              std::string::npos);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child competes while the parent still holds the first guard. Leaving through _exit skips
    // the destructors of the objects copied by fork.
    if (child == 0) {
        plat::InstanceGuard second;
        const auto r = second.Acquire("Global\\Test/../Name");
        _exit(r == plat::InstanceResult::AlreadyExists ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    first.Release();
    plat::InstanceGuard third;
    EXPECT_EQ(third.Acquire("Global\\Test/../Name"), plat::InstanceResult::Acquired);
    third.Release();
    std::filesystem::remove_all(dir);
}

int Faulting(void*)
{
    // Volatile keeps the store in the program; page zero is normally unmapped, so address 16
    // faults and 5 is not returned.
    volatile uintptr_t bad = 16;
    *reinterpret_cast<volatile int*>(bad) = 1;
    return 5;
}

int Fine(void* arg)
{
    return *static_cast<int*>(arg) * 2;
}

TEST(PlatFault, GuardedBodyRecordsAccessViolation)
{
    plat::FaultRecord fault;
    int result = 0;
    EXPECT_FALSE(plat::RunGuarded(&Faulting, nullptr, &result, &fault));
    EXPECT_EQ(fault.code, plat::kExceptionAccessViolation);
    // Parameter 1 is the data address that was touched, while the record's address is that of the
    // faulting instruction.
    EXPECT_EQ(fault.parameters[1], 16u);
    EXPECT_NE(fault.rip, 0u);
    EXPECT_EQ(fault.address, fault.rip);

    // The frame is usable again after a fault.
    int arg = 21;
    EXPECT_TRUE(plat::RunGuarded(&Fine, &arg, &result, &fault));
    EXPECT_EQ(result, 42);
}

TEST(PlatFault, SignalCodesMapToExceptionCodes)
{
    struct Case {
        int sig, code;
        uint32_t expected;
    } cases[] = {
        {SIGSEGV, 0, plat::kExceptionAccessViolation},  {SIGBUS, 0, plat::kExceptionInPageError},
        {SIGILL, 0, plat::kExceptionIllegalInstruction}, {SIGFPE, FPE_INTDIV, plat::kExceptionIntDivideByZero},
        {SIGFPE, FPE_FLTDIV, plat::kExceptionFltDivideByZero}, {SIGFPE, FPE_FLTINV, plat::kExceptionFltInvalidOperation},
    };
    // SIGFPE alone is ambiguous, so its signal code picks the exception; the other signals are
    // tried with code 0.
    for (const auto& c : cases)
        EXPECT_EQ(plat::ExceptionCodeForSignal(c.sig, c.code), c.expected) << c.sig << "/" << c.code;
}

TEST(PlatClock, MillisecondClockAndCounterAdvance)
{
    const uint32_t t0 = plat::TimeGetTime();
    const uint64_t c0 = plat::PerformanceCounter();
    plat::Sleep(20);
    // Unsigned subtraction survives a wrap: from 0xFFFFFFF0 to 0x10 gives 32.
    const uint32_t elapsed = plat::TimeGetTime() - t0;  // wraps like the system clock
    // One millisecond less than the sleep allows for the clock's rounding.
    EXPECT_GE(elapsed, 19u);
    EXPECT_LT(elapsed, 5000u);
    EXPECT_GE((plat::PerformanceCounter() - c0) * 1000 / plat::PerformanceFrequency(), 19u);
}

}  // namespace
