#pragma once
// The platform half of the engine's debug support: module symbols, wanted
// when the key "EnableStack" is non-zero, and the debugger break.

#include <cstddef>
#include <cstdint>

// 0 when symbols are not wanted ("EnableStack" 0). Otherwise the set-up's
// result: the number of modules registered, or a negative code when the
// symbol handler could not be loaded (symbols then stay off).
int MSDebug_InitSymbols();
// Frees everything the set-up made; nothing when symbols are off.
void MSDebug_Shutdown();
// True between a successful set-up and the shutdown.
bool MSDebug_HasSymbols();

// Builds the symbol search path into buffer (capacity bytes, at least 1):
// the current folder; the program file's folder; the values of
// "_NT_SYMBOL_PATH", "_NT_ALTERNATE_SYMBOL_PATH" and "SYSTEMROOT" when set;
// joined with ";". A part that does not fit is left out. Returns the length.
size_t MSDebug_BuildSymbolPath(char* buffer, size_t capacity);
// Starts the symbol handler's session over that path and registers the
// process's modules; returns MSDebug_RegisterModules' result.
int MSDebug_LoadSymbolPath();
// Appends ";" and part (no ";" on an empty buffer) when all of it fits; false
// and the buffer unchanged when not.
bool MSDebug_AppendPath(char* buffer, size_t capacity, const char* part);
// A program path cut before its last "/", "\" or ":" (a ":" is kept): its folder.
void MSDebug_ProgramFolder(const char* path, char* out, size_t capacity);
// Registers every module of the process with the symbol handler; the count
// registered (0 for another process or with no handler). A module that
// cannot be registered is reported and skipped.
int MSDebug_RegisterModules(int32_t processId);

// One module seen by the registration: its file, base name, and the address
// range its segments were loaded at. Each is listed in the debug output as
// "%08lXh %6lu %-15.15s %s" (base, size, name, path).
struct tMSDebugModule {
    char* path;
    char* name;
    uint64_t base;
    uint64_t size;
    tMSDebugModule* next;
};
// The modules of the last registration, newest first (the program last);
// null when symbols are off. Kept until MSDebug_Shutdown.
const tMSDebugModule* MSDebug_GetModules();

struct tMSDebugSymbol {
    char name[1024];
    uint64_t displacement;
    char file[512];  // empty without line information
    uint32_t line;
};
// The symbol holding the address; false when symbols are off or none holds it.
bool MSDebug_GetSymbol(const void* address, tMSDebugSymbol* out);
// The calling thread's return addresses, innermost first; 0 when symbols are off.
int MSDebug_WalkStack(void** frames, int capacity);

// Under a debugger, a breakpoint trap. Otherwise one line on the standard
// error output, and it returns: the heap checker and the image loaders call
// it on bad data, which must not end the game.
void MSDebug_Break();
