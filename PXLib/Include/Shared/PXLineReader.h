#pragma once
// Reads a text buffer in place, line by line: empty lines are skipped, each
// line is cut at its first ';' (the rest is a comment) and at its end, where
// a NUL is written.

#include <cstddef>

// Makes the buffer the current input; the previous one is remembered and
// comes back with PXLineReader_Restore.
void PXLineReader_SetBuffer(char* start, size_t size);
void PXLineReader_Restore();
// The next line, or null at the end of the buffer.
char* PXLineReader_NextLine();
