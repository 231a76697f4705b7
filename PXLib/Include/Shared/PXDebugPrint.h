#pragma once
// The engine's debug print, on its own so that the heap and the other
// lowest modules can report through it without the debug start-up (symbols,
// streams) that itself allocates from the heap. This build writes nothing,
// from any thread.

void PXDebug_Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
