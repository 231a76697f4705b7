#pragma once
// Debug stand-in: the symbol handler. Its library (libdw, the DWARF reader)
// is opened only when asked for, and its entry points are resolved then.
// Names come from the ELF symbol tables (dladdr for what they miss), file and
// line from DWARF, the stack walk from the C library's backtrace. A module is
// known once it is loaded into the handler; the loaded-module snapshot comes
// from the dynamic linker. Calls are serialised; lookups may come from any
// thread.

#include <cstddef>
#include <cstdint>

namespace plat::sym {

enum LoadResult : int {
    kLoaded = 0,
    kNoLibrary = -1,          // the library could not be opened
    kMissingEntryPoint = -2,  // a required entry point is missing; not loaded
};

// Opens the library and resolves its entry points. The line entry points are
// optional: without them names resolve, files and lines do not.
LoadResult Load();
bool IsLoaded();
bool HasLineInfo();
// Closes the library (after Cleanup).
void Unload();

// Starts a session. `searchPath` lists folders, ';'-separated, where separate
// debug files are looked for. Modules are not loaded automatically.
bool Initialize(const char* searchPath);
// Ends the session and forgets every module.
void Cleanup();
// Loads a module: its file and its load bias. False when it cannot be read.
bool LoadModule(const char* file, uint64_t bias);

// The modules mapped into this process with code in them: callback(file,
// base, size, bias, user) for each, the program first, where base and size
// span the module's loaded segments; returns how many were listed.
using ModuleFn = void (*)(const char* file, uint64_t base, uint64_t size, uint64_t bias, void* user);
int ListModules(ModuleFn callback, void* user);

struct SymbolInfo {
    char name[1024];        // demangled when it is a C++ name
    uint64_t displacement;  // from the symbol's start
    char file[512];         // empty without line information
    uint32_t line;
};
// False when no loaded module holds a symbol for the address.
bool FromAddress(const void* address, SymbolInfo* out);

// The return addresses of the calling thread, innermost first.
int WalkStack(void** frames, int capacity);

// True when a tracer (a debugger) is attached to the process. Reads procfs
// with no allocation.
bool DebuggerAttached();

// Tests: the library to open and one more entry point to require (null for
// the usual ones).
void SetLibraryForTest(const char* library, const char* extraEntryPoint);

}  // namespace plat::sym
