/*
 * Turns code addresses into function names, files and lines through elfutils' libdwfl, which is
 * opened at run time. Load fills the table of entry points, Initialize then opens a session,
 * LoadModule adds modules to it and FromAddress looks addresses up in it. Cleanup ends the
 * session; Unload does so too and closes the library. These calls share the globals below under
 * one lock, while ListModules, WalkStack and DebuggerAttached use neither the lock nor the
 * library.
 */
#include "Platform/Debug/PlatSymbols.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elfutils/libdwfl.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <algorithm>
#include <string>
#include <vector>

namespace plat::sym {
namespace {

const char* const kLibrary = "libdw.so.1";

// The entry points, resolved from the library by name.
struct EntryPoints {
    // decltype takes only the type of each function, so naming them here creates no link-time need
    // for the library.
    decltype(&dwfl_begin) begin = nullptr;
    decltype(&dwfl_end) end = nullptr;
    decltype(&dwfl_report_begin_add) reportBeginAdd = nullptr;
    decltype(&dwfl_report_elf) reportElf = nullptr;
    decltype(&dwfl_report_end) reportEnd = nullptr;
    decltype(&dwfl_addrmodule) addrModule = nullptr;
    decltype(&dwfl_module_addrinfo) moduleAddrInfo = nullptr;
    decltype(&dwfl_standard_find_debuginfo) findDebugInfo = nullptr;
    // Optional: file and line.
    decltype(&dwfl_module_getsrc) moduleGetSrc = nullptr;
    decltype(&dwfl_lineinfo) lineInfo = nullptr;
};

// Guards the globals below. It is not recursive, so code that already holds it must use
// CleanupLocked, not Cleanup.
std::mutex g_lock;
void* g_library = nullptr;
EntryPoints g_api;
Dwfl* g_session = nullptr;
// The session keeps a pointer to this, so it must outlive the session; hence a global.
Dwfl_Callbacks g_callbacks{};
std::string g_debugPath;  // the search path in the library's ':' form
// libdwfl wants the address of a char pointer. This one points into g_debugPath's buffer, so that
// string may change only while no session is open.
char* g_debugPathSlot = nullptr;
std::string g_testLibrary;
std::string g_testExtra;

template <class T>
bool Resolve(void* library, const char* name, T* out)
{
    *out = reinterpret_cast<T>(dlsym(library, name));
    return *out != nullptr;
}

void Copy(char* out, size_t capacity, const char* text)
{
    std::snprintf(out, capacity, "%s", text ? text : "");
}

// A C++ name demangled into out; other names as they are.
void CopyName(char* out, size_t capacity, const char* name)
{
    int status = -1;
    // Only names starting with _Z are demangled, because the demangler also accepts bare type
    // codes: a C function called "i" would come out as "int". For the others status stays -1 and
    // the name is copied unchanged.
    char* plain = (name && name[0] == '_' && name[1] == 'Z') ? abi::__cxa_demangle(name, nullptr, nullptr, &status)
                                                            : nullptr;
    Copy(out, capacity, status == 0 && plain ? plain : name);
    std::free(plain);
}

}  // namespace

LoadResult Load()
{
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_library)
        return kLoaded;
    void* library = dlopen(g_testLibrary.empty() ? kLibrary : g_testLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return kNoLibrary;
    // Filled locally first, so a failed load leaves g_api as it was.
    EntryPoints api;
    bool all = Resolve(library, "dwfl_begin", &api.begin) && Resolve(library, "dwfl_end", &api.end) &&
               Resolve(library, "dwfl_report_begin_add", &api.reportBeginAdd) &&
               Resolve(library, "dwfl_report_elf", &api.reportElf) &&
               Resolve(library, "dwfl_report_end", &api.reportEnd) &&
               Resolve(library, "dwfl_addrmodule", &api.addrModule) &&
               Resolve(library, "dwfl_module_addrinfo", &api.moduleAddrInfo) &&
               Resolve(library, "dwfl_standard_find_debuginfo", &api.findDebugInfo);
    if (all && !g_testExtra.empty())
        all = dlsym(library, g_testExtra.c_str()) != nullptr;
    if (!all) {
        dlclose(library);
        return kMissingEntryPoint;
    }
    // Both or neither: FromAddress tests only moduleGetSrc before calling the two, and HasLineInfo
    // tests only lineInfo.
    if (!Resolve(library, "dwfl_module_getsrc", &api.moduleGetSrc) || !Resolve(library, "dwfl_lineinfo", &api.lineInfo))
        api.moduleGetSrc = nullptr, api.lineInfo = nullptr;
    g_api = api;
    g_library = library;
    return kLoaded;
}

bool IsLoaded()
{
    std::lock_guard<std::mutex> hold(g_lock);
    return g_library != nullptr;
}

bool HasLineInfo()
{
    std::lock_guard<std::mutex> hold(g_lock);
    return g_library && g_api.lineInfo;
}

namespace {
// The caller holds g_lock. The session ends before the path is cleared, since its callbacks point
// at that path.
void CleanupLocked()
{
    if (g_session)
        g_api.end(g_session);
    g_session = nullptr;
    g_debugPath.clear();
    g_debugPathSlot = nullptr;
}
}  // namespace

void Unload()
{
    std::lock_guard<std::mutex> hold(g_lock);
    if (!g_library)
        return;
    // Ending the session calls into the library, so it has to come before dlclose.
    CleanupLocked();
    dlclose(g_library);
    g_library = nullptr;
    g_api = EntryPoints();
}

bool Initialize(const char* searchPath)
{
    std::lock_guard<std::mutex> hold(g_lock);
    if (!g_library)
        return false;
    // A repeated call starts afresh: the modules added to the former session are gone and must be
    // added again.
    CleanupLocked();
    g_debugPath = searchPath ? searchPath : "";
    for (char& c : g_debugPath)
        if (c == ';')
            c = ':';
    // Taken after the assignment, which may move the string's buffer.
    g_debugPathSlot = g_debugPath.data();
    g_callbacks = Dwfl_Callbacks{};
    g_callbacks.find_debuginfo = g_api.findDebugInfo;
    g_callbacks.debuginfo_path = &g_debugPathSlot;
    g_session = g_api.begin(&g_callbacks);
    return g_session != nullptr;
}

void Cleanup()
{
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_library)
        CleanupLocked();
}

bool LoadModule(const char* file, uint64_t bias)
{
    std::lock_guard<std::mutex> hold(g_lock);
    if (!g_session || !file || !*file)
        return false;
    // The "add" form keeps the modules reported earlier; the plain begin call would drop them.
    g_api.reportBeginAdd(g_session);
    // With -1 the library opens the file itself. The final true makes bias an offset added to the
    // file's own segment addresses, the value ListModules passes as its fourth argument.
    Dwfl_Module* module = g_api.reportElf(g_session, file, file, -1, bias, true);
    g_api.reportEnd(g_session, nullptr, nullptr);
    return module != nullptr;
}

int ListModules(ModuleFn callback, void* user)
{
    struct Module {
        std::string file;
        uint64_t base;
        uint64_t size;
        uint64_t bias;
    };
    std::vector<Module> modules;
    // The snapshot is taken under the dynamic linker's lock; the callback
    // runs after it.
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* list = static_cast<std::vector<Module>*>(data);
            std::string file = info->dlpi_name ? info->dlpi_name : "";
            // The main program comes first and has an empty name, so its path is read from /proc.
            // readlink adds no terminator, hence the explicit length.
            if (file.empty() && list->empty()) {
                char path[4096];
                const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
                if (n > 0)
                    file.assign(path, size_t(n));
            }
            // The span covers all loadable segments. With segments at 0x1000 (size 0x500) and
            // 0x3000 (size 0x200) loaded at 0x70000, low is 0x1000 and high 0x3200, giving base
            // 0x71000, size 0x2200 and bias 0x70000.
            uint64_t low = UINT64_MAX, high = 0;
            bool code = false;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const auto& ph = info->dlpi_phdr[i];
                if (ph.p_type != PT_LOAD)
                    continue;
                low = std::min<uint64_t>(low, ph.p_vaddr);
                high = std::max<uint64_t>(high, uint64_t(ph.p_vaddr) + ph.p_memsz);
                code |= (ph.p_flags & PF_X) != 0;
            }
            // Modules with no file behind them (the kernel's vdso) or no code
            // are left out.
            if (code && !file.empty() && access(file.c_str(), R_OK) == 0)
                list->push_back({file, info->dlpi_addr + low, high - low, info->dlpi_addr});
            return 0;
        },
        &modules);
    // g_lock is not held here, so the callback may call LoadModule. The file pointer is valid only
    // during the call. A null callback just yields the count.
    if (callback)
        for (const Module& m : modules)
            callback(m.file.c_str(), m.base, m.size, m.bias, user);
    return int(modules.size());
}

bool FromAddress(const void* address, SymbolInfo* out)
{
    if (!out)
        return false;
    *out = SymbolInfo{};
    std::lock_guard<std::mutex> hold(g_lock);
    if (!g_session)
        return false;
    const auto at = Dwarf_Addr(reinterpret_cast<uintptr_t>(address));
    Dwfl_Module* module = g_api.addrModule(g_session, at);
    if (!module)
        return false;
    GElf_Off offset = 0;
    GElf_Sym symbol{};
    const char* name = g_api.moduleAddrInfo(module, at, &offset, &symbol, nullptr, nullptr, nullptr);
    if (name) {
        CopyName(out->name, sizeof out->name, name);
        out->displacement = offset;
    } else {
        // Not in the module's tables: the dynamic linker may still know it.
        Dl_info info{};
        if (!dladdr(address, &info) || !info.dli_sname)
            return false;
        CopyName(out->name, sizeof out->name, info.dli_sname);
        out->displacement = uint64_t(reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(info.dli_saddr));
    }
    // Source position is a bonus: without it the file and line keep their defaults and the lookup
    // still succeeds on the name.
    if (g_api.moduleGetSrc) {
        int line = 0;
        if (Dwfl_Line* l = g_api.moduleGetSrc(module, at)) {
            const char* file = g_api.lineInfo(l, nullptr, &line, nullptr, nullptr, nullptr);
            if (file && line > 0) {
                Copy(out->file, sizeof out->file, file);
                out->line = uint32_t(line);
            }
        }
    }
    return true;
}

int WalkStack(void** frames, int capacity)
{
    return frames && capacity > 0 ? backtrace(frames, capacity) : 0;
}

bool DebuggerAttached()
{
    const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[4096];
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0)
        return false;
    // The read left one byte spare for this terminator, which strstr needs.
    text[n] = 0;
    const char* tracer = std::strstr(text, "TracerPid:");
    // The label is 10 characters long and strtol skips the blank after it: "TracerPid: 1234" gives
    // 1234, so true; 0 means no tracer.
    return tracer && std::strtol(tracer + 10, nullptr, 10) != 0;
}

// Takes effect at the next Load that opens a library; while one is loaded, Unload must come first.
// An extra name that the library lacks makes Load return kMissingEntryPoint.
void SetLibraryForTest(const char* library, const char* extraEntryPoint)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_testLibrary = library ? library : "";
    g_testExtra = extraEntryPoint ? extraEntryPoint : "";
}

}  // namespace plat::sym
