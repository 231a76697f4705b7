#pragma once
// System layer services shared by the shell and the engine: platform output
// sinks and the process's exit callbacks.

#include <cstdarg>
#include <cstdint>

// An output sink. Linked by the engine; the owner keeps it alive while added.
struct tPXSysOutput {
    tPXSysOutput* next = nullptr;
    virtual ~tPXSysOutput() = default;
    virtual void Write(int level, const char* text) = 0;
};

// Formats with printf rules (a format from code, never from data) and passes
// the text at level 3 to every sink; nothing when there is no sink.
void PXSys_Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
void PXSys_PrintLevel(int level, const char* format, va_list args) __attribute__((format(printf, 2, 0)));
// Adds a sink as the second element (the head when the list is empty).
void PXSys_AddOutput(tPXSysOutput* sink);
void PXSys_RemoveOutput(tPXSysOutput* sink);

using tPXSysExitCallback = void (*)();
// Appends a callback to the exit list; run in registration order by the
// process entry after the main thread has ended.
void PXSys_AddExitCallback(tPXSysExitCallback callback);
void PXSys_RunExitCallbacks();
