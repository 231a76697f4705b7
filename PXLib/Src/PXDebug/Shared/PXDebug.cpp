#include "PXDebug.h"

#include "MSDebug.h"
#include "PXConfig.h"

#include <new>
#include <strings.h>

namespace {
tPXDebugStream* g_fileStream = nullptr;
tPXDebugStream* g_assertStream = nullptr;
bool g_debugFlag = false;
} // namespace

void PXDebug_Printf(const char*, ...) {}

int PXDebug_Startup()
{
    PXConfig_GetString("warninglevel", "normal");  // selects nothing in this build
    const char* log = PXConfig_GetString("debuglog", "none");

    g_fileStream = new (std::nothrow) tDebugFileStream;
    g_assertStream = new (std::nothrow) tDebugAssertStream;
    PXDebug_OpenLog(log);
    return MSDebug_InitSymbols();
}

void PXDebug_OpenLog(const char* value)
{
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
void PXDebug_SetFileStream(tPXDebugStream* stream) { g_fileStream = stream; }
void PXDebug_SetAssertStream(tPXDebugStream* stream) { g_assertStream = stream; }
bool PXDebug_IsFlagSet() { return g_debugFlag; }
