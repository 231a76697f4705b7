/*
 * Holds the state the debug code shares: the file and assert streams, and the two functions
 * through which settings are read. PXDebug_SetSettings has to run before PXDebug_Startup, or
 * start-up sees only the defaults, which open no log and leave symbols off. PXDebug_Shutdown
 * deletes the streams and then shuts the symbols down.
 */
#include "PXDebug.h"

#include "MSDebug.h"

#include <atomic>
#include <new>
#include <strings.h>

namespace {
tPXDebugStream* g_fileStream = nullptr;
tPXDebugStream* g_assertStream = nullptr;
bool g_debugFlag = false;
std::atomic<const char* (*)(const char*, const char*)> g_getString{nullptr};
std::atomic<int32_t (*)(const char*, int32_t)> g_getInt{nullptr};
} // namespace

void PXDebug_SetSettings(const tPXDebugSettings& settings)
{
    g_getString.store(settings.getString, std::memory_order_release);
    g_getInt.store(settings.getInt, std::memory_order_release);
}

const char* PXDebug_GetSettingString(const char* name, const char* defaultValue)
{
    // Loaded once, so the test and the call use the same pointer even if another thread changes it
    // in between.
    const auto get = g_getString.load(std::memory_order_acquire);
    return get ? get(name, defaultValue) : defaultValue;
}

int32_t PXDebug_GetSettingInt(const char* name, int32_t defaultValue)
{
    const auto get = g_getInt.load(std::memory_order_acquire);
    return get ? get(name, defaultValue) : defaultValue;
}

int PXDebug_Startup()
{
    PXDebug_GetSettingString("warninglevel", "normal");  // selects nothing in this build
    const char* log = PXDebug_GetSettingString("debuglog", "none");

    g_fileStream = new (std::nothrow) tDebugFileStream;
    g_assertStream = new (std::nothrow) tDebugAssertStream;
    PXDebug_OpenLog(log);
    return MSDebug_InitSymbols();
}

void PXDebug_OpenLog(const char* value)
{
    // Only the first four characters count, in any case: "None" and "nonesuch" both open nothing.
    if (g_fileStream && value && strncasecmp(value, "none", 4) != 0)
        g_fileStream->Open(value);
}

void PXDebug_Shutdown()
{
    delete g_fileStream;
    g_fileStream = nullptr;
    delete g_assertStream;
    g_assertStream = nullptr;
    MSDebug_Shutdown();
}

tPXDebugStream* PXDebug_GetTTyStream()
{
    static tDebugTTyStream stream;
    return &stream;
}

tPXDebugStream* PXDebug_GetFileStream() { return g_fileStream; }
tPXDebugStream* PXDebug_GetAssertStream() { return g_assertStream; }
// The stream replaced is not deleted here, while the one installed is deleted at shutdown and so
// must come from new.
void PXDebug_SetFileStream(tPXDebugStream* stream) { g_fileStream = stream; }
void PXDebug_SetAssertStream(tPXDebugStream* stream) { g_assertStream = stream; }
bool PXDebug_IsFlagSet() { return g_debugFlag; }
