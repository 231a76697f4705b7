#pragma once
// The engine's debug print. Trace texts of the heap, mounts and loader pass
// through here; this build writes nothing.

void PXDebug_Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
