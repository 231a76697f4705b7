#pragma once
// The text reader: walks a text by whitespace-separated tokens or by lines,
// ';' starting a comment up to the line's end. It reads its own copy of the
// text (one byte longer, NUL-ended), ends each token or line there with a NUL
// and returns pointers into that copy, valid until the next open.
//
// One reader for the process plus one saved state, so a caller can read a
// nested text and return to the outer one. No lock: one thread at a time
// (the callers run on the main thread).

#include <cstddef>
#include <cstdint>

// Loads a file (".txt" added to a name without '.') and reads it from the
// start; the file size, 0 when it cannot be loaded (nothing to read then).
uint64_t PXTextReader_Open(const char* name);
// Saves the current text and its position, then reads a copy of the
// caller's text of that length.
void PXTextReader_OpenMemory(const char* text, size_t length);
// Back to the saved text and position; returns that position.
char* PXTextReader_Restore();
// Back to the start of the current text; returns it. The NULs written by
// earlier reading stay.
char* PXTextReader_Rewind();
// The next token, or null at the end.
char* PXTextReader_NextToken();
// The next non-empty line without its comment, or null at the end. A last
// line without a line break is returned too.
char* PXTextReader_NextLine();
