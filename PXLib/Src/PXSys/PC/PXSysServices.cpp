/*
 * Gives callers a pausable clock, the local date, command line arguments, user folders, the
 * language and a few settings. Clock reads take a replaceable source and subtract the time spent
 * paused, which PXSys_PauseClock() adds up. Arguments are split on first request and point into
 * one shared buffer, so setting a new command line changes the text behind earlier pointers. The
 * user folders stay empty until PXSys_FindUserDataFolder() has succeeded. The pause state and the
 * time filter are atomic; the other state is plain.
 */
#include "PXSysServices.h"

#include "PXDebug.h"
#include "Platform/Kernel/PlatClock.h"
#include "Platform/Kernel/PlatSystem.h"
#include "Platform/Kernel/PlatThread.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {

uint32_t SystemMilliseconds()
{
    return plat::TimeGetTime();
}
// Keeps the low 32 bits of the counter; unsigned differences stay right across one wrap.
uint32_t SystemTicks()
{
    return uint32_t(plat::PerformanceCounter());
}

tPXSysClockFn g_msSource = &SystemMilliseconds;
tPXSysClockFn g_tickSource = &SystemTicks;

// Clock state: changed on the main thread (activation), read anywhere.
std::atomic<uint32_t> g_paused{0};
std::atomic<uint32_t> g_pausedTicks{0};
std::atomic<uint32_t> g_pausedMs{0};
std::atomic<uint32_t> g_ticksAtPause{0};
std::atomic<uint32_t> g_msAtPause{0};

tPXDateTime g_date{};

constexpr int kMaxArgs = 32;
char g_commandLine[1024] = {};
bool g_commandLineSet = false;
char* g_args[kMaxArgs] = {};
// -1 means not split yet, while 0 is a finished split without arguments.
int32_t g_argCount = -1;

char g_userDataFolder[260] = {};
char g_userConfigFolder[260] = {};

int32_t g_locality = -1;
int32_t g_aspectMode = 0;

// Splits g_commandLine in place: the byte that ends an argument becomes NUL and g_args points into
// the buffer. A quote only counts at the start of an argument, so -p "a b" gives -p and a b.
// Arguments beyond kMaxArgs are dropped.
void SplitCommandLine()
{
    g_argCount = 0;
    if (!g_commandLineSet) {
        // The process's own command line, arguments separated by NULs.
        if (FILE* f = std::fopen("/proc/self/cmdline", "rb")) {
            char raw[1024];
            const size_t n = std::fread(raw, 1, sizeof raw - 1, f);
            std::fclose(f);
            std::string text;
            for (size_t i = 0, start = 0; i < n; ++i) {
                if (raw[i] != '\0')
                    continue;
                std::string arg(raw + start, raw + i);
                // Arguments with blanks get quotes, so that the split below puts them together
                // again.
                const bool quote = arg.find_first_of(" \t") != std::string::npos;
                if (!text.empty())
                    text += ' ';
                text += quote ? "\"" + arg + "\"" : arg;
                start = i + 1;
            }
            std::snprintf(g_commandLine, sizeof g_commandLine, "%s", text.c_str());
        }
    }
    char* p = g_commandLine;
    while (*p && uint8_t(*p) <= ' ')
        ++p;
    while (*p && g_argCount < kMaxArgs) {
        char* arg;
        if (*p == '"') {
            arg = ++p;
            while (*p && *p != '"')
                ++p;
        } else {
            arg = p;
            while (*p && uint8_t(*p) > ' ')
                ++p;
        }
        g_args[g_argCount++] = arg;
        if (!*p)
            break;
        *p++ = '\0';
        while (*p && uint8_t(*p) <= ' ')
            ++p;
    }
}

}  // namespace

namespace {
std::atomic<tPXSysTimeFilter> g_timeFilter{nullptr};
}  // namespace

void PXSys_SetTimeFilter(tPXSysTimeFilter filter)
{
    g_timeFilter.store(filter);
}

// Stands still during a pause. Paused at 1000 and resumed at 1500, g_pausedMs is 500 and a source
// at 1600 reads as 1100.
uint32_t PXSys_GetLiveTime()
{
    return g_paused.load() ? g_msAtPause.load() : g_msSource() - g_pausedMs.load();
}

// The filter shapes only this result; PXSys_GetLiveTime() stays unfiltered.
uint32_t PXSys_GetTime()
{
    const uint32_t live = PXSys_GetLiveTime();
    const tPXSysTimeFilter filter = g_timeFilter.load();
    return filter ? filter(live) : live;
}

// Right across a wrap of the clock too: from 0xFFFFFFF0 to 0x10 is 32.
uint32_t PXSys_TimeDiff(uint32_t start, uint32_t end)
{
    return end - start;
}

uint32_t PXSys_GetTicks()
{
    if (g_paused.load())
        return g_ticksAtPause.load();
    return g_tickSource() - g_pausedTicks.load();
}

// A replaced tick source is taken to run at 1000 ticks per second.
uint32_t PXSys_GetTickFrequency()
{
    return g_tickSource == &SystemTicks ? uint32_t(plat::PerformanceFrequency()) : 1000;
}

void PXSys_PauseClock(int paused)
{
    if (paused) {
        // A second pause must not overwrite the saved times, or the first part of the pause would
        // count as running time.
        if (g_paused.load())
            return;
        // Both times are stored before the flag, so a reader that sees the pause finds them filled
        // in.
        g_ticksAtPause = g_tickSource();
        g_msAtPause = g_msSource();
        g_paused = 1;
    } else {
        if (!g_paused.load())
            return;
        // The totals grow before the flag clears; the other way round a reader could see the clock
        // jump ahead by the length of the pause.
        g_pausedTicks += g_tickSource() - g_ticksAtPause.load();
        g_pausedMs += g_msSource() - g_msAtPause.load();
        g_paused = 0;
    }
}

// Null selects the system source. The pause totals are kept although they were measured with the
// former source; PXSys_ResetClock() clears them.
void PXSys_SetClockSource(tPXSysClockFn milliseconds, tPXSysClockFn ticks)
{
    g_msSource = milliseconds ? milliseconds : &SystemMilliseconds;
    g_tickSource = ticks ? ticks : &SystemTicks;
}

void PXSys_ResetClock()
{
    g_paused = 0;
    g_pausedTicks = 0;
    g_pausedMs = 0;
    g_ticksAtPause = 0;
    g_msAtPause = 0;
}

// Returns the shared g_date, refilled by each call; if the conversion fails, the earlier values
// stay.
const tPXDateTime& PXSys_GetDateTime()
{
    const std::time_t now = std::time(nullptr);
    std::tm local;
    if (localtime_r(&now, &local)) {
        g_date.year = local.tm_year + 1900;
        g_date.month = local.tm_mon + 1;
        g_date.day = local.tm_mday;
        g_date.hour = local.tm_hour;
        g_date.minute = local.tm_min;
        g_date.second = local.tm_sec;
        g_date.weekday = local.tm_wday;
    }
    return g_date;
}

void PXSys_SetCommandLine(const char* commandLine)
{
    // Longer command lines are cut to the copy's size.
    std::snprintf(g_commandLine, sizeof g_commandLine, "%s", commandLine ? commandLine : "");
    g_commandLineSet = true;
    // Makes the next PXSys_GetArgCount() split the new text.
    g_argCount = -1;
}

int32_t PXSys_GetArgCount()
{
    if (g_argCount < 0)
        SplitCommandLine();
    return g_argCount;
}

const char* PXSys_GetArg(int32_t index)
{
    if (index < 0 || index >= PXSys_GetArgCount())
        return "";
    return g_args[index];
}

// Returns the length of the data path, or 0 on failure, which leaves both stored folders as they
// were.
int32_t PXSys_FindUserDataFolder()
{
    std::string data = plat::UserDataFolder();
    std::string config = plat::UserConfigFolder();
    if (data.empty()) {
        // No home: the install folder, when configured.
        const char* install = PXDebug_GetSettingString("InstallDir", nullptr);
        if (!install || install[0] != '/')
            return 0;
        data = std::string(install) + "/wrenfield";
        config = data;
    }
    // Both lengths are checked before either copy, so no path is cut and the two change together.
    if (data.size() >= sizeof g_userDataFolder || config.size() >= sizeof g_userConfigFolder)
        return 0;
    std::snprintf(g_userDataFolder, sizeof g_userDataFolder, "%s", data.c_str());
    std::snprintf(g_userConfigFolder, sizeof g_userConfigFolder, "%s", config.c_str());
    return int32_t(data.size());
}

const char* PXSys_GetUserDataFolder()
{
    return g_userDataFolder;
}

const char* PXSys_GetUserConfigFolder()
{
    return g_userConfigFolder;
}

// The low 10 bits hold the primary language and the region above them is ignored: 0x0407 and
// 0x0C07 both reduce to 0x07 and give 1.
int32_t PXSys_LanguageFromId(uint32_t languageId)
{
    const uint32_t primary = languageId & 0x3FF;
    switch (primary) {
    case 0x07: return 1;
    case 0x0C: return 2;
    case 0x0A: return 3;
    case 0x10: return 4;
    case 0x11: return 5;
    case 0x06: return 6;
    case 0x1D: return 7;
    case 0x13: return 8;
    case 0x14: return 9;
    case 0x16: return 10;
    default: break;
    }
    if (primary == 0)
        return kPXSysNoLanguage;
    // These ids count as no language; the remaining ones fall back to 0, whose code is "en".
    const bool none = primary == 0x17 || primary == 0x28 || primary == 0x2E || (primary >= 0x30 && primary <= 0x35) ||
                      (primary >= 0x3A && primary <= 0x3D) || primary == 0x40 || primary == 0x42 ||
                      (primary >= 0x50 && primary <= 0x56) || (primary >= 0x5A && primary <= 0x5F) ||
                      primary > 0x61;
    return none ? kPXSysNoLanguage : 0;
}

// A configured value is returned without a range check; PXSys_GetLanguageCode() answers "en" for
// numbers it does not know.
int32_t PXSys_GetLanguage()
{
    const int32_t configured = PXDebug_GetSettingInt("Language", kPXSysNoLanguage);
    if (configured != kPXSysNoLanguage)
        return configured;
    // An undeterminable language (id 0) is "no language", not English.
    return PXSys_LanguageFromId(plat::UserDefaultLanguageId());
}

const char* PXSys_GetLanguageCode(int32_t language)
{
    static const char* const kCodes[] = {"en", "de", "fr", "es", "it", "ja", "da", "sv", "nl", "no", "pt"};
    if (language < 0 || language > 10)
        return "en";
    return kCodes[language];
}

void PXSys_SetLocality(int32_t locality)
{
    g_locality = locality;
}

int32_t PXSys_GetLocality()
{
    return g_locality;
}

// Returns the mode in force, so an out-of-range value such as -1 just reads it.
int32_t PXSys_SetAspectMode(int32_t mode)
{
    if (mode >= 0 && mode <= 2)
        g_aspectMode = mode;
    return g_aspectMode;
}

// Also sets the mode, unless testOnly is true.
bool PXSys_CanSetAspectMode(int32_t mode, bool testOnly)
{
    if (mode < 0 || mode > 2)
        return false;
    if (!testOnly)
        g_aspectMode = mode;
    return true;
}

const char* PXSys_GetBuildName()
{
    return "Release PC version";
}

void PXSys_Sleep(uint32_t milliseconds)
{
    plat::Sleep(milliseconds);
}
