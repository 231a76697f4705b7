#pragma once
// The engine's text encoding (a multi-byte form of 16-bit characters, not
// UTF-8) with its string operations, and localised text tables: compiled
// ".dat" tables and ".txt" record files, looked up by key.

#include <cstddef>
#include <cstdint>
#include <vector>

// --- Engine encoding -------------------------------------------------------

// Decodes the character at *text and advances past it; at the terminator
// (or a character cut short by it) the pointer stays on the terminator.
uint32_t PXChar_Decode(const char** text);
// Writes 1 to 3 bytes; returns the count.
int PXChar_Encode(uint32_t value, char* out);
const char* PXChar_Next(const char* text);
const char* PXChar_Prev(const char* position, const char* start);
int32_t PXString_FromUtf16(char* out, const uint16_t* text, int32_t size);
int32_t PXString_From8Bit(char* out, const char* text, int32_t size);
// Length of a standard UTF-8 sequence, 0 (and code point 0) when invalid.
int PXUtf8_Decode(uint32_t* codePoint, const char* bytes);
int32_t PXString_ToUpper(char* out, const char* text, int32_t size);
int32_t PXString_CopyBounded(char* out, const char* text, int32_t size);
bool PXString_IsPrintable(const char* text);

// --- Compiled tables -------------------------------------------------------

class tPXTextTable {
public:
    tPXTextTable() = default;
    ~tPXTextTable() { Free(); }
    tPXTextTable(const tPXTextTable&) = delete;
    tPXTextTable& operator=(const tPXTextTable&) = delete;

    bool Load(const char* name);
    // Takes a copy of a whole ".dat" image; false when its structure is bad.
    bool LoadFromMemory(const void* data, size_t size);
    void Free();
    const char* Get(int32_t id, int32_t variant) const;
    int32_t Find(const char* key) const;
    const char* GetKey(int32_t position, int32_t* id) const;
    int32_t EntryCount() const { return m_entryCount; }
    int32_t KeyCount() const { return m_keyCount; }
    int32_t VariantCount(int32_t id) const;

private:
    bool Validate();

    int32_t m_headerValue = 0;
    int32_t m_entryCount = 0;
    const uint8_t* m_entries = nullptr;  // just past the 20-byte header
    int32_t m_keyIndexOffset = 0;
    uint16_t m_keyCount = 0;
    uint16_t m_wide = 0;
    uint8_t* m_file = nullptr;
    size_t m_size = 0;
};

class tPXText {
public:
    explicit tPXText(const char* name = nullptr);
    tPXText(int32_t bufferCapacity, int32_t indexCapacity);
    ~tPXText() { Clear(); }
    tPXText(const tPXText&) = delete;
    tPXText& operator=(const tPXText&) = delete;

    bool Reserve(int32_t bytes, int32_t count, bool compiled);
    bool Load(const char* name);
    // The key itself when absent; never null.
    const char* Lookup(const char* key) const;
    const char* GetEntry(int32_t id) const { return m_table.Get(id, 0); }
    int32_t FindKeyId(const char* key) const { return m_table.Find(key); }
    void Clear();
    int32_t Count() const { return m_count; }
    const tPXTextTable& Table() const { return m_table; }

    // Reads ".txt" records (NUL-separated "key:text", '#' comments).
    bool ReadRecords(const char* name);
    // The same over bytes in memory (tools and tests).
    bool ReadRecordsFromMemory(const char* data, size_t size);

private:
    bool BuildFrom(char* buffer, size_t size, int32_t limit);
    void SortKeys();

    int32_t m_count = 0;
    int32_t m_indexCapacity = 0;
    int32_t m_bufferCapacity = 0;
    char* m_buffer = nullptr;
    char** m_index = nullptr;
    tPXTextTable m_table;
};

// The bytes of a ".txt" record file as tPXText reads them: 8-bit text
// converted to the engine encoding unless an empty record (a NUL outside a
// record) marks it as converted already, then a terminating NUL. Returns the
// number of records, the empty marker counted. The text compiler shares it.
int32_t PXText_EncodeRecords(const char* data, size_t size, std::vector<char>* text);

const char* PXText_GetLanguageCode(int32_t language, const char* supported);
const char* PXText_GetLocalityCode();

// Engine message texts ("Orvane/<language>.txt"); never null once started.
const tPXText* PXSys_GetEngineTexts();
// Loads the texts of the configured language in place of any loaded ones;
// the engine start-up calls it, the shutdown frees them.
void PXSys_LoadEngineTexts();
void PXSys_FreeEngineTexts();
