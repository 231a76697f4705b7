#pragma once
// Kernel stand-in: the structured-exception frame of a thread. A fatal signal
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL) raised inside RunGuarded() on the guarded
// thread is recorded with the Windows exception code it corresponds to, its
// address and the registers, and the guarded body is abandoned. Faults on
// other threads keep the default action (the process ends).

#include <cstdint>

namespace plat {

// Windows exception codes the engine prints.
constexpr uint32_t kExceptionAccessViolation = 0xC0000005u;
constexpr uint32_t kExceptionInPageError = 0xC0000006u;
constexpr uint32_t kExceptionIllegalInstruction = 0xC000001Du;
constexpr uint32_t kExceptionFltDivideByZero = 0xC000008Eu;
constexpr uint32_t kExceptionFltInvalidOperation = 0xC0000090u;
constexpr uint32_t kExceptionIntDivideByZero = 0xC0000094u;
constexpr uint32_t kExceptionIntOverflow = 0xC0000095u;

struct FaultRecord {
    uint32_t code = 0;       // Windows exception code
    uint32_t flags = 0;      // exception flags (0: continuable)
    uint64_t address = 0;    // instruction address
    uint32_t parameterCount = 0;
    uint64_t parameters[15] = {};  // [0] 0 read / 1 write / 8 execute, [1] data address
    int signal = 0;
    // Register context (x86-64 names; the low halves are what 32-bit code saw).
    uint64_t rbp = 0, rip = 0, cs = 0, eflags = 0, rsp = 0, ss = 0;
    uint64_t rdi = 0, rsi = 0, rbx = 0, rdx = 0, rcx = 0, rax = 0;
};

using GuardedBody = int (*)(void* argument);

// Runs body(argument). Returns true and its result in *result when it
// finished; returns false with *fault filled when a fatal signal ended it.
bool RunGuarded(GuardedBody body, void* argument, int* result, FaultRecord* fault);

// Maps a signal and its si_code to the Windows exception code.
uint32_t ExceptionCodeForSignal(int signal, int siCode);

}  // namespace plat
