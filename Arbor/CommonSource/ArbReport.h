#pragma once
// Reporting of the forest layer: warnings on stderr, error boxes through the
// platform message box (stderr as well; only stderr without a display).
// None of them stops the program.

#include <string>

enum class EArbReport { Warning, Error, InternalError };

// Formats at most 4096 bytes.
std::string ArbFormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "Arbor WARNING: <text>\n" on stderr.
void ArbWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A box captioned "Arbor ERROR".
void ArbError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A box captioned "Arbor INTERNAL ERROR".
void ArbInternalError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Test hook: while set, every report goes to it instead (null removes it).
using ArbReportHook = void (*)(EArbReport kind, const char* text);
ArbReportHook ArbSetReportHook(ArbReportHook hook);
