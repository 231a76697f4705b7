/*
 * Brings symbol lookup and stack walks up for the running process and takes them down again, on
 * top of the plat::sym layer. MSDebug_InitSymbols starts it when the EnableStack setting is not 0:
 * it loads the layer, raises g_symbols, hands over a search path and records the process's modules
 * in a linked list. MSDebug_Shutdown releases the list and the layer. Path buffers and module
 * records come from VRMem and are freed here.
 */
#include "MSDebug.h"

#include "PXDebug.h"
#include "PXDebugPrint.h"
#include "VRMem.h"
#include "Platform/Debug/PlatSymbols.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {
constexpr size_t kWorkBufferSize = 65536;
// Read by lookups and stack walks from any thread.
std::atomic<bool> g_symbols{false};
}  // namespace

// Adds a part whole or not at all; on false the buffer is unchanged. The separator counts only
// when something stands before it, and one byte stays free for the terminator. With capacity 8 and
// "abc" in the buffer, "def" needs 4 of the 5 bytes left and fits, while "defg" needs all 5 and is
// refused.
bool MSDebug_AppendPath(char* buffer, size_t capacity, const char* part)
{
    if (!buffer || capacity == 0 || !part)
        return false;
    const size_t used = strnlen(buffer, capacity);
    const size_t extra = (used ? 1 : 0) + std::strlen(part);
    if (used >= capacity || extra >= capacity - used)
        return false;
    std::snprintf(buffer + used, capacity - used, "%s%s", used ? ";" : "", part);
    return true;
}

// Cuts the path at its last slash or backslash and drops that character: /usr/bin/app gives
// /usr/bin, and /app gives an empty text. A drive colon is kept, so C:app gives C:. A result too
// long for out is shortened.
void MSDebug_ProgramFolder(const char* path, char* out, size_t capacity)
{
    if (!out || capacity == 0)
        return;
    out[0] = '\0';
    if (!path)
        return;
    size_t cut = 0;
    for (size_t i = 0; path[i]; ++i)
        if (path[i] == '/' || path[i] == '\\')
            cut = i;
        else if (path[i] == ':')
            cut = i + 1;
    std::snprintf(out, capacity, "%.*s", int(cut < capacity ? cut : capacity - 1), path);
}

// Joins the current folder, the program's folder and the environment values in that order. A
// source that is missing or does not fit is skipped and the later ones are still tried. Returns
// the length, 0 when there is nothing or no work buffer.
size_t MSDebug_BuildSymbolPath(char* buffer, size_t capacity)
{
    if (!buffer || capacity == 0)
        return 0;
    buffer[0] = '\0';
    auto* work = static_cast<char*>(VRMem_Alloc(kWorkBufferSize, 0, __LINE__, __FILE__));
    if (!work)
        return 0;
    if (getcwd(work, kWorkBufferSize))
        MSDebug_AppendPath(buffer, capacity, work);
    // readlink writes no terminator, so one byte is held back for the one set below.
    const ssize_t n = readlink("/proc/self/exe", work, kWorkBufferSize - 1);
    if (n > 0) {
        work[n] = '\0';
        char folder[4096];
        MSDebug_ProgramFolder(work, folder, sizeof folder);
        MSDebug_AppendPath(buffer, capacity, folder);
    }
    for (const char* name : {"_NT_SYMBOL_PATH", "_NT_ALTERNATE_SYMBOL_PATH", "SYSTEMROOT"})
        if (const char* value = std::getenv(name))
            MSDebug_AppendPath(buffer, capacity, value);
    VRMem_Free(work);
    return std::strlen(buffer);
}

namespace {

tMSDebugModule* g_modules = nullptr;  // main thread: start-up and shutdown

char* MSDebugCopy(const char* text)
{
    const size_t n = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(VRMem_Alloc(uint32_t(n), 0, __LINE__, __FILE__));
    if (copy)
        std::memcpy(copy, text, n);
    return copy;
}

void MSDebugFreeModules()
{
    while (tMSDebugModule* m = g_modules) {
        // The head moves on before its record is freed, as next is read from that record.
        g_modules = m->next;
        VRMem_Free(m->path);
        VRMem_Free(m->name);
        VRMem_Free(m);
    }
}

// Records a module at the head of the list and lists it; one that cannot be
// allocated is left out.
void MSDebugRecordModule(const char* file, uint64_t base, uint64_t size)
{
    const char* slash = std::strrchr(file, '/');
    const char* name = slash ? slash + 1 : file;
    auto* m = static_cast<tMSDebugModule*>(VRMem_Alloc(sizeof(tMSDebugModule), 0, __LINE__, __FILE__));
    if (!m)
        return;
    *m = tMSDebugModule{MSDebugCopy(file), MSDebugCopy(name), base, size, g_modules};
    if (!m->path || !m->name) {
        VRMem_Free(m->path);
        VRMem_Free(m->name);
        VRMem_Free(m);
        return;
    }
    // Linked in only after both copies succeeded, so each record in the list has a path and a
    // name.
    g_modules = m;
    PXDebug_Printf("%08lXh %6lu %-15.15s %s\n", static_cast<unsigned long>(base), static_cast<unsigned long>(size),
                   m->name, m->path);
}

}  // namespace

// Works only for the calling process and only once the layer is loaded; otherwise it returns 0 and
// keeps the list. The old list is dropped first, so calling again does not double the records. The
// result counts modules whose symbols loaded, which can be fewer than the list holds.
int MSDebug_RegisterModules(int32_t processId)
{
    if (processId != int32_t(getpid()) || !plat::sym::IsLoaded())
        return 0;
    MSDebugFreeModules();
    int registered = 0;
    // The callback captures nothing, so the counter travels through the user pointer.
    plat::sym::ListModules(
        [](const char* file, uint64_t base, uint64_t size, uint64_t bias, void* user) {
            MSDebugRecordModule(file, base, size);
            const char* slash = std::strrchr(file, '/');
            const char* name = slash ? slash + 1 : file;
            if (plat::sym::LoadModule(file, bias)) {
                ++*static_cast<int*>(user);
                PXDebug_Printf("Symbols loaded: \"%s\"\n", name);
            }
            else
                PXDebug_Printf("Error %lu loading symbols for \"%s\"\n", static_cast<unsigned long>(errno), name);
        },
        &registered);
    return registered;
}

// The list stays valid until the next MSDebug_RegisterModules or MSDebug_Shutdown frees it.
const tMSDebugModule* MSDebug_GetModules()
{
    return g_modules;
}

// Returns 0 when the setting is off, the load result when loading fails, and otherwise the number
// of modules with symbols. The settings must be installed before this call, or the default of 0
// leaves symbols off.
int MSDebug_InitSymbols()
{
    if (PXDebug_GetSettingInt("EnableStack", 0) == 0)
        return 0;
    const plat::sym::LoadResult loaded = plat::sym::Load();
    if (loaded == plat::sym::kMissingEntryPoint)
        std::printf("GetProcAddress(): some required function not found.\n");
    if (loaded != plat::sym::kLoaded)
        return loaded;
    g_symbols = true;
    return MSDebug_LoadSymbolPath();
}

// Without memory for the path only the initialisation is skipped; the modules are still
// registered.
int MSDebug_LoadSymbolPath()
{
    // The search path, bounded by its own buffer.
    if (auto* path = static_cast<char*>(VRMem_Alloc(kWorkBufferSize, 0, __LINE__, __FILE__))) {
        MSDebug_BuildSymbolPath(path, kWorkBufferSize);
        plat::sym::Initialize(path);  // a failure leaves the lookups empty
        VRMem_Free(path);
    }
    return MSDebug_RegisterModules(int32_t(getpid()));
}

// The module list is freed in any case. The exchange lets just one call take the layer down, and
// as the flag falls before the cleanup, a stack walk begun afterwards returns 0.
void MSDebug_Shutdown()
{
    MSDebugFreeModules();
    if (!g_symbols.exchange(false))
        return;
    plat::sym::Cleanup();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    plat::sym::Unload();
}

bool MSDebug_HasSymbols()
{
    return g_symbols;
}

bool MSDebug_GetSymbol(const void* address, tMSDebugSymbol* out)
{
    plat::sym::SymbolInfo info;
    if (!out || !plat::sym::FromAddress(address, &info))
        return false;
    // Both arrays are copied whole, so their sizes must agree with the layer's. On a failed
    // lookup, out keeps its old content.
    static_assert(sizeof out->name == sizeof info.name && sizeof out->file == sizeof info.file);
    std::memcpy(out->name, info.name, sizeof out->name);
    std::memcpy(out->file, info.file, sizeof out->file);
    out->displacement = info.displacement;
    out->line = info.line;
    return true;
}

int MSDebug_WalkStack(void** frames, int capacity)
{
    return g_symbols ? plat::sym::WalkStack(frames, capacity) : 0;
}

void MSDebug_Break()
{
    // The signal is raised only under a debugger, because by default SIGTRAP ends the process.
    if (plat::sym::DebuggerAttached()) {
        std::raise(SIGTRAP);
        return;
    }
    // No allocation here: the heap checker may hold the heap's lock.
    static const char kLine[] = "MSDebug_Break: no debugger attached, going on\n";
    [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, kLine, sizeof kLine - 1);
}
