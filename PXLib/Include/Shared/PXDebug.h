#pragma once
// The engine's debug print and its three output streams (terminal, file,
// assert). Trace texts of the whole game pass through here; this build
// writes nothing, from any thread. The module still keeps the streams, their
// open state and the start-up keys "warninglevel" and "debuglog".

#include <cstdint>

#include "PXDebugPrint.h"

class tPXDebugStream {
public:
    virtual void Write(const char* text) = 0;
    virtual void Open(const char* name) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    virtual ~tPXDebugStream() = default;
};

// Open from the start; Open (whatever the name) and Close toggle it.
class tDebugSwitchedStream : public tPXDebugStream {
public:
    void Write(const char*) override {}
    void Open(const char*) override { m_open = true; }
    void Close() override { m_open = false; }
    bool IsOpen() const override { return m_open; }

private:
    bool m_open = true;
};

class tDebugTTyStream : public tDebugSwitchedStream {};
class tDebugAssertStream : public tDebugSwitchedStream {};

// Never opens: a named log is accepted and nothing is written to it.
class tDebugFileStream : public tPXDebugStream {
public:
    void Write(const char*) override {}
    void Open(const char*) override {}
    void Close() override {}
    bool IsOpen() const override { return false; }
};

// Where the debug start-ups and the system services read their keys
// ("warninglevel", "debuglog", "EnableStack"; "InstallDir", "Language"): the
// configuration installs its lookups whenever it takes a table. Until then
// every key reads as its default.
struct tPXDebugSettings {
    const char* (*getString)(const char* name, const char* defaultValue) = nullptr;
    int32_t (*getInt)(const char* name, int32_t defaultValue) = nullptr;
};
void PXDebug_SetSettings(const tPXDebugSettings& settings);
const char* PXDebug_GetSettingString(const char* name, const char* defaultValue);
int32_t PXDebug_GetSettingInt(const char* name, int32_t defaultValue);

// Engine start-up: reads the keys, makes the file stream (closed) and the
// assert stream (open), opens the file stream with the whole "debuglog"
// value unless it begins with "none" in any case, then runs the platform
// debug start-up and returns its result.
int PXDebug_Startup();
// Opens the current file stream with the whole "debuglog" value unless it
// begins with "none" in any case.
void PXDebug_OpenLog(const char* value);
// Deletes the file and assert streams, then the platform debug shutdown.
void PXDebug_Shutdown();
// One terminal stream, made on first use.
tPXDebugStream* PXDebug_GetTTyStream();
// Null before start-up.
tPXDebugStream* PXDebug_GetFileStream();
tPXDebugStream* PXDebug_GetAssertStream();
// Replace the pointer; the old stream is not deleted.
void PXDebug_SetFileStream(tPXDebugStream* stream);
void PXDebug_SetAssertStream(tPXDebugStream* stream);
// Nothing sets the debug flag in this build.
bool PXDebug_IsFlagSet();
