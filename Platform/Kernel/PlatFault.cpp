/*
 * Turns a fatal signal inside a guarded call into a false return with a filled record.
 * RunGuarded() saves a jump point, publishes it in a thread-local pointer and calls the body; the
 * signal handler finds it there, fills the record and jumps back. The handlers are process-wide
 * and installed once, while the frame and the alternate stack belong to each thread. Guarded calls
 * may nest, and the innermost one takes the fault.
 */
#include "Platform/Kernel/PlatFault.h"

#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <ucontext.h>
#include <unistd.h>

namespace plat {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

// Lives on the stack of RunGuarded(), so t_frame may point to it only while that call is running.
struct GuardFrame {
    sigjmp_buf jump;
    FaultRecord* fault;
};

thread_local GuardFrame* t_frame = nullptr;
std::once_flag g_installOnce;

void Handler(int sig, siginfo_t* info, void* context)
{
    GuardFrame* frame = t_frame;
    if (!frame) {
        // Not a guarded thread: let the default action end the process.
        signal(sig, SIG_DFL);
        // The default action is back in place and SA_NODEFER leaves the signal unblocked, so this
        // takes effect at once.
        raise(sig);
        return;
    }
    FaultRecord* f = frame->fault;
    f->signal = sig;
    f->code = ExceptionCodeForSignal(sig, info ? info->si_code : 0);
    f->flags = 0;
#if defined(__x86_64__)
    const ucontext_t* uc = static_cast<const ucontext_t*>(context);
    const greg_t* r = uc->uc_mcontext.gregs;
    f->rip = static_cast<uint64_t>(r[REG_RIP]);
    f->rsp = static_cast<uint64_t>(r[REG_RSP]);
    f->rbp = static_cast<uint64_t>(r[REG_RBP]);
    f->eflags = static_cast<uint64_t>(r[REG_EFL]);
    // One register slot packs four 16-bit selectors, cs lowest and ss highest: 0x002B000000000033
    // gives cs 0x33 and ss 0x2B.
    const uint64_t csgsfs = static_cast<uint64_t>(r[REG_CSGSFS]);
    f->cs = csgsfs & 0xFFFF;
    f->ss = (csgsfs >> 48) & 0xFFFF;
    f->rdi = static_cast<uint64_t>(r[REG_RDI]);
    f->rsi = static_cast<uint64_t>(r[REG_RSI]);
    f->rbx = static_cast<uint64_t>(r[REG_RBX]);
    f->rdx = static_cast<uint64_t>(r[REG_RDX]);
    f->rcx = static_cast<uint64_t>(r[REG_RCX]);
    f->rax = static_cast<uint64_t>(r[REG_RAX]);
    f->address = f->rip;
#else
    (void)context;
    f->address = info ? reinterpret_cast<uint64_t>(info->si_addr) : 0;
#endif
    if (sig == SIGSEGV || sig == SIGBUS) {
        f->parameterCount = 2;
        f->parameters[0] = 0;
        f->parameters[1] = info ? reinterpret_cast<uint64_t>(info->si_addr) : 0;
    } else {
        f->parameterCount = 0;
    }
    // The system's own report of the fault.
    char line[160];
    const int n = std::snprintf(line, sizeof line, "plat: fatal signal %d (exception %08x) at %016llx\n", sig,
                                f->code, static_cast<unsigned long long>(f->address));
    if (n > 0)
        (void)!::write(2, line, static_cast<size_t>(n));
    // Returning instead would run the faulting instruction again.
    siglongjmp(frame->jump, 1);
}

void InstallHandlers()
{
    for (int sig : kSignals) {
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_sigaction = Handler;
        // SA_SIGINFO supplies the fault address and registers, and SA_ONSTACK selects the
        // alternate stack set up by RunGuarded().
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
        sigemptyset(&sa.sa_mask);
        sigaction(sig, &sa, nullptr);
    }
}

}  // namespace

uint32_t ExceptionCodeForSignal(int signal, int siCode)
{
    switch (signal) {
    case SIGSEGV:
        return kExceptionAccessViolation;
    case SIGBUS:
        return kExceptionInPageError;
    case SIGILL:
        return kExceptionIllegalInstruction;
    case SIGFPE:
        // SIGFPE covers integer and floating-point errors, so si_code decides. Codes not listed,
        // including the 0 passed when there is no info, count as an invalid float operation.
        switch (siCode) {
        case FPE_INTDIV:
            return kExceptionIntDivideByZero;
        case FPE_INTOVF:
            return kExceptionIntOverflow;
        case FPE_FLTDIV:
            return kExceptionFltDivideByZero;
        default:
            return kExceptionFltInvalidOperation;
        }
    default:
        return 0;
    }
}

bool RunGuarded(GuardedBody body, void* argument, int* result, FaultRecord* fault)
{
    std::call_once(g_installOnce, InstallHandlers);

    // A stack of its own for the handler, so a stack overflow is caught too.
    // Keep one that is already there (sanitizer runtimes install their own).
    static thread_local char* altStack = nullptr;
    stack_t current;
    if (!altStack && sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
        const size_t size = 64 * 1024;
        altStack = static_cast<char*>(std::malloc(size));
        if (altStack) {
            stack_t ss;
            ss.ss_sp = altStack;
            ss.ss_size = size;
            ss.ss_flags = 0;
            sigaltstack(&ss, nullptr);
        }
    }

    FaultRecord scratch;
    GuardFrame frame;
    // A caller may pass null for the record; the handler then writes to scratch and needs no check
    // of its own.
    frame.fault = fault ? fault : &scratch;
    GuardFrame* const outer = t_frame;
    // Returns 0 when set up and 1 when the handler jumps back. The nonzero second argument saves
    // the signal mask, so the jump restores it.
    if (sigsetjmp(frame.jump, 1) != 0) {
        t_frame = outer;
        return false;
    }
    // Published only after sigsetjmp() has filled the jump buffer, since a fault before that would
    // jump through an unset one.
    t_frame = &frame;
    const int r = body(argument);
    t_frame = outer;
    if (result)
        *result = r;
    return true;
}

}  // namespace plat
