// The PC system layer: the window-message handler chain, the product guard,
// system versions, memory figures, the engine texts and the StickyKeys guard.
#include "MSSys.h"

#include "MSSysCPUDetect.h"
#include "PXCallBack.h"
#include "PXSys.h"
#include "PXSysServices.h"
#include "Platform/Kernel/PlatInstance.h"
#include "Platform/Kernel/PlatSystem.h"

#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

plat::InstanceGuard* g_productGuard = nullptr;
float g_cpuSpeed = 0.0f;

// Handlers, newest first; the cursor walks the chain during one message.
std::vector<tPXSysWindowHandler> g_handlers;
size_t g_nextHandler = 0;
tPXSysWindowHandler g_procedure = &PXSys_RunWindowHandlers;

// The StickyKeys guard.
struct tStickyKeysGuard {
    // Meaningful only while changed is 1.
    uint32_t savedFlags = 0;
    uint8_t changed = 0;
    uint8_t reenable = 0;
    bool installed = false;
} g_stickyKeys;

// The page-file fields repeat the virtual memory figures. On failure *out is left untouched.
bool SystemMemoryStatus(tPXMemoryStatus* out)
{
    plat::MemoryStatus s{};
    if (!plat::GetMemoryStatus(&s))
        return false;
    out->memoryLoad = s.memoryLoad;
    out->totalPhysical = s.totalPhysical;
    out->availablePhysical = s.availablePhysical;
    out->totalPageFile = s.totalVirtual;
    out->availablePageFile = s.availableVirtual;
    out->totalVirtual = s.totalVirtual;
    out->availableVirtual = s.availableVirtual;
    return true;
}

tPXMemoryStatusFn g_memorySource = &SystemMemoryStatus;

int32_t DefaultWindowProcedure(const plat::WindowEvent&)
{
    return 0;
}

}  // namespace

void PXSys_DetectCPUSpeed()
{
    if (!MSSysCPUDetect_GetSpeed(0, &g_cpuSpeed))
        g_cpuSpeed = 0.0f;
}

// Returns 0 when the guard is acquired or this process already holds it, whatever name is passed
// the second time, and 1 otherwise. The "Global\" prefix needs both the global argument and a
// system that passes the version test, such as NT 5.0.
int32_t PXSys_CreateProductMutex(const char* name, int32_t global)
{
    char full[300];
    const bool sessionWide = global && PXSys_IsWindowsVersion(9, 5, 0, 0, 0);
    std::snprintf(full, sizeof full, "%s%s", sessionWide ? "Global\\" : "", name ? name : "Default");
    if (!g_productGuard)
        g_productGuard = new plat::InstanceGuard;
    if (g_productGuard->Held())
        return 0;
    return g_productGuard->Acquire(full) == plat::InstanceResult::Acquired ? 0 : 1;
}

void PXSys_ReleaseProductMutex()
{
    if (g_productGuard)
        g_productGuard->Release();
}

bool PXSys_HoldsProductMutex()
{
    return g_productGuard && g_productGuard->Held();
}

// The first differing number decides, so NT 5.2 without a service pack passes a test for 5.1 with
// pack 3, while 5.1 with pack 2 fails it. Text that does not read "Service Pack n" counts as pack
// 0. The 9x branch ignores service packs, and an unknown family fails.
bool PXSys_IsVersionAtLeast(const plat::OsVersion& v, uint32_t major9x, uint32_t majorNT, uint32_t minor9x,
                            uint32_t minorNT, uint32_t servicePackNT)
{
    switch (v.family) {
    case plat::OsFamily::Win9x:
        return v.major > major9x || (v.major == major9x && v.minor >= minor9x);
    case plat::OsFamily::NT: {
        if (v.major != majorNT)
            return v.major > majorNT;
        if (v.minor != minorNT)
            return v.minor > minorNT;
        int servicePack = 0;
        if (std::sscanf(v.servicePack, "Service Pack %d", &servicePack) != 1)
            servicePack = 0;
        return servicePack >= 0 && uint32_t(servicePack) >= servicePackNT;
    }
    default:
        return false;
    }
}

bool PXSys_IsWindowsVersion(uint32_t major9x, uint32_t majorNT, uint32_t minor9x, uint32_t minorNT,
                            uint32_t servicePackNT)
{
    plat::OsVersion version{};
    return plat::GetOsVersion(&version) &&
           PXSys_IsVersionAtLeast(version, major9x, majorNT, minor9x, minorNT, servicePackNT);
}

// Reads the version from the library's file name, not its contents. Links are resolved first, so a
// plain libx.so that points to libx.so.1.2.3 yields 0x00010002 and 0x00030000. Missing parts count
// as 0; a name with no number after ".so." fails with both words cleared.
int32_t PXSys_GetFileVersion(const char* path, uint32_t out[2])
{
    if (!path || !path[0] || !out)
        return kPXSys_InvalidArgument;
    out[0] = out[1] = 0;
    char real[PATH_MAX];
    if (!realpath(path, real))
        return kPXSys_Fail;
    const char* base = std::strrchr(real, '/');
    base = base ? base + 1 : real;
    const char* at = std::strstr(base, ".so.");
    if (!at)
        return kPXSys_Fail;
    at += 4;
    uint32_t parts[4] = {0, 0, 0, 0};
    int count = 0;
    while (count < 4 && *at >= '0' && *at <= '9') {
        char* end = nullptr;
        const unsigned long n = std::strtoul(at, &end, 10);
        // The cap keeps each part within its 16-bit half; a larger number would spill into its
        // neighbour.
        parts[count++] = uint32_t(std::min<unsigned long>(n, 0xFFFF));
        at = end;
        if (*at != '.')
            break;
        ++at;
    }
    if (count == 0)
        return kPXSys_Fail;
    out[0] = parts[0] << 16 | parts[1];
    out[1] = parts[2] << 16 | parts[3];
    return 0;
}

int32_t PXSys_GetDirectXVersion(uint32_t* version, char* text, int32_t textSize)
{
    // The device layer implements the 9.0c interface.
    const uint32_t major = 9, minor = 0, letter = 'c' - 'a' + 1;
    // Packs one byte per part, with 'a' as 1, so 9.0c becomes 0x90003.
    if (version)
        *version = (major * 256 + minor) * 256 + letter;
    if (text && textSize > 0)
        std::snprintf(text, size_t(textSize), "%u.%u%c", major, minor, char('a' + letter - 1));
    return 0;
}

bool PXSys_IsDirectX9()
{
    uint32_t version = 0;
    return PXSys_GetDirectXVersion(&version, nullptr, 0) == 0 && version >= 0x90000;
}

void PXSys_AddWindowHandler(tPXSysWindowHandler handler)
{
    if (handler)
        g_handlers.insert(g_handlers.begin(), handler);
}

// Takes out one entry per call, the newest if the handler was added twice.
void PXSys_RemoveWindowHandler(tPXSysWindowHandler handler)
{
    for (size_t i = 0; i < g_handlers.size(); ++i) {
        if (g_handlers[i] == handler) {
            g_handlers.erase(g_handlers.begin() + std::ptrdiff_t(i));
            // Keeps the cursor on the same successor. If A of A, B, C removes itself while
            // running, the cursor drops from 1 to 0, where B now stands; otherwise B would be
            // skipped.
            if (g_nextHandler > i)
                --g_nextHandler;
            return;
        }
    }
}

// A handler calls this to pass the message on; if it does not, older handlers never see it. The
// cursor moves before the call, so the called handler can pass the message on in turn. Past the
// end the default result is 0.
int32_t PXSys_CallNextWindowHandler(const plat::WindowEvent& event)
{
    if (g_nextHandler >= g_handlers.size())
        return DefaultWindowProcedure(event);
    return g_handlers[g_nextHandler++](event);
}

int32_t PXSys_WindowProcedure(const plat::WindowEvent& event)
{
    return g_procedure(event);
}

// Returns the old procedure so that the caller can put it back; null selects the handler chain
// again.
tPXSysWindowHandler PXSys_SetWindowProcedure(tPXSysWindowHandler procedure)
{
    const tPXSysWindowHandler previous = g_procedure;
    g_procedure = procedure ? procedure : &PXSys_RunWindowHandlers;
    return previous;
}

int32_t PXSys_RunWindowHandlers(const plat::WindowEvent& event)
{
    if (g_handlers.empty())
        return DefaultWindowProcedure(event);
    // A message sent from inside a handler gets a walk of its own.
    const size_t saved = g_nextHandler;
    // Handler 0 is called directly below, so the first pass-on must reach index 1.
    g_nextHandler = 1;
    const int32_t result = g_handlers[0](event);
    g_nextHandler = saved;
    return result;
}

void PXSys_ResetWindowHandlers()
{
    g_handlers.clear();
    g_nextHandler = 0;
}

void PXSys_SetMenu(const char*)
{
}

void PXSys_BringToFront()
{
    // SDL raises a newly shown window by itself.
}

bool PXSys_GetMemoryStatus(tPXMemoryStatus* out)
{
    return out && g_memorySource(out);
}

void PXSys_SetMemoryStatusSource(tPXMemoryStatusFn source)
{
    g_memorySource = source ? source : &SystemMemoryStatus;
}

// Saturates instead of wrapping: 8 GB reports 0xFFFFFFFF, where a plain cast would give 0. A
// failed query also gives 0.
uint32_t PXSys_GetTotalPhysicalMemory()
{
    tPXMemoryStatus s{};
    if (!PXSys_GetMemoryStatus(&s))
        return 0;
    return s.totalPhysical > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(s.totalPhysical);
}

uint32_t PXSys_GetProcessMemory()
{
    unsigned long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%lu %lu", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    // The second statm field counts resident pages, so 1000 pages of 4096 bytes make 4096000. If
    // the file can't be read the result is 0.
    const uint64_t bytes = uint64_t(resident) * uint64_t(sysconf(_SC_PAGESIZE));
    return bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(bytes);
}

float PXSys_GetCPUSpeed()
{
    return g_cpuSpeed;
}

namespace {

void DisableStickyKeys()
{
    // A second pass would save the zero flags set by the first and lose the user's own.
    if (g_stickyKeys.changed)
        return;
    uint32_t flags = 0;
    if (!plat::GetStickyKeys(&flags))
        return;
    g_stickyKeys.savedFlags = flags;
    if (plat::SetStickyKeys(0))
        g_stickyKeys.changed = 1;
}

}  // namespace

// If the platform refuses the change, changed stays 1 and a later call tries again.
void PXSys_RestoreStickyKeys()
{
    if (g_stickyKeys.changed && plat::SetStickyKeys(g_stickyKeys.savedFlags))
        g_stickyKeys.changed = 0;
}

int32_t PXSys_OnActivateKeys(void* argument, void*)
{
    const bool active = argument && *static_cast<int32_t*>(argument) != 0;
    if (!active) {
        // Has to be noted before the restore, which clears changed on success. A null argument
        // counts as deactivation.
        g_stickyKeys.reenable = g_stickyKeys.changed;
        PXSys_RestoreStickyKeys();
    } else if (g_stickyKeys.reenable) {
        DisableStickyKeys();
    }
    return 0;
}

// Only registers the callbacks, once however often it is called; the setting itself is not touched
// here.
void PXSys_InstallStickyKeysGuard()
{
    if (g_stickyKeys.installed)
        return;
    g_stickyKeys.installed = true;
    PXCallBack_Add(PXCallBack_ActivateList, &PXSys_OnActivateKeys, nullptr);
    PXSys_AddExitCallback(&PXSys_RestoreStickyKeys);
}

bool PXSys_StickyKeysChanged()
{
    return g_stickyKeys.changed != 0;
}
