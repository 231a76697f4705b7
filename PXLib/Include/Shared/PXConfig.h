#pragma once
// The configuration key table: a flat, read-only table of named values read
// once at start-up from a registry-export text ("px.reg"), looked up by name
// without regard to case.

#include <cstdint>

struct tPXConfigEntry {
    const char* name;
    const uint8_t* text;  // string (NUL-ended) or binary data; null for integers
    int32_t number;       // integer; string length + 1; binary byte count
};

constexpr int32_t kPXConfigMaxEntries = 256;

// Loads "px.reg" from the working directory, else "PX.reg" through the
// engine file systems; records the base path. False when neither could be
// read: the table is then empty and every lookup gives its default.
bool PXConfig_Load();
// Parses a registry-export text (a file name or a memory-file name) into a
// new table (free with PXConfig_FreeTable); null and count 0 on failure.
// Lines beyond kPXConfigMaxEntries are ignored.
tPXConfigEntry* PXConfig_ParseRegText(int32_t* count, const char* fileName);
void PXConfig_FreeTable(tPXConfigEntry* table);
// Replaces the loaded table (tests); null empties it.
void PXConfig_SetTable(tPXConfigEntry* table, int32_t count);

// A key without text (an integer or absent) gives the default.
const char* PXConfig_GetString(const char* name, const char* defaultValue);
int32_t PXConfig_GetInt(const char* name, int32_t defaultValue);
const tPXConfigEntry* PXConfig_Find(const char* name);

bool PXConfig_SetString(const char* name, const char* text);
bool PXConfig_DeleteValue(const char* name);
bool PXConfig_BeginWrite();
bool PXConfig_EndWrite();
void PXConfig_SetBasePath(const char* path);
const char* PXConfig_GetBasePath();
const char* PXConfig_SplitPath(const char* name);
void PXConfig_ClearBasePath();
