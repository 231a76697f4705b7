#pragma once
// Platform-neutral system services: the engine clock (stopped while the
// application is inactive), high-resolution ticks, the calendar date, the
// command line, the user's folders, language, locality and aspect mode.

#include <cstdint>

struct tPXDateTime {
    int32_t year;
    int32_t month;   // 1..12
    int32_t day;     // 1..31
    int32_t hour;
    int32_t minute;
    int32_t second;
    int32_t weekday; // 0..6, Sunday 0
};

uint32_t PXSys_GetTime();
uint32_t PXSys_TimeDiff(uint32_t start, uint32_t end);
uint32_t PXSys_GetTicks();
uint32_t PXSys_GetTickFrequency();
void PXSys_PauseClock(int paused);
const tPXDateTime& PXSys_GetDateTime();

// Tests drive the clocks: a source of milliseconds and ticks (null restores
// the system's).
using tPXSysClockFn = uint32_t (*)();
void PXSys_SetClockSource(tPXSysClockFn milliseconds, tPXSysClockFn ticks);
void PXSys_ResetClock();
// A filter every clock read passes through (the remote record and playback
// installs one); null reads the clock as it is.
using tPXSysTimeFilter = uint32_t (*)(uint32_t live);
void PXSys_SetTimeFilter(tPXSysTimeFilter filter);
// The clock without the filter (connection bookkeeping, which is no part of
// a recorded run).
uint32_t PXSys_GetLiveTime();

// The command line, split on first use (at most 32 arguments).
int32_t PXSys_GetArgCount();
// "" for an index outside 0..count-1.
const char* PXSys_GetArg(int32_t index);
// Sets the text that is split (the process entry passes its command line).
void PXSys_SetCommandLine(const char* commandLine);

// The user's data folder (saves) and configuration folder (INI files), each
// "<XDG base>/wrenfield". Returns the length, 0 when no folder is known.
int32_t PXSys_FindUserDataFolder();
const char* PXSys_GetUserDataFolder();
const char* PXSys_GetUserConfigFolder();

constexpr int32_t kPXSysNoLanguage = 0x10000;
int32_t PXSys_GetLanguage();
// Maps a Windows language id to the engine's language number.
int32_t PXSys_LanguageFromId(uint32_t languageId);
const char* PXSys_GetLanguageCode(int32_t language);

void PXSys_SetLocality(int32_t locality);
int32_t PXSys_GetLocality();

int32_t PXSys_SetAspectMode(int32_t mode);
bool PXSys_CanSetAspectMode(int32_t mode, bool testOnly);

const char* PXSys_GetBuildName();
void PXSys_Sleep(uint32_t milliseconds);
