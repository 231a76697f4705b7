#pragma once
// Comma-separated tables read row by row. Text is held as 16-bit characters:
// UTF-16 with a byte-order mark as it is (or swapped), anything else widened
// byte by byte.

#include <cstdint>

class tCSVFile {
public:
    enum : uint32_t {
        kStripQuotes = 1u << 0,
        kSkipHashRows = 1u << 2,
        kCallerText = 1u << 31,
    };
    static constexpr uint32_t kRowChars = 2048;
    static constexpr uint32_t kCells = 64;

    explicit tCSVFile(uint32_t options = 0) : m_options(options & ~kCallerText) {}
    ~tCSVFile() { Clear(); }
    tCSVFile(const tCSVFile&) = delete;
    tCSVFile& operator=(const tCSVFile&) = delete;

    bool Load(const char* fileName);
    bool OpenMemory(const void* buffer, uint32_t size);
    void Rewind();
    bool NextRow();
    bool GetCell(uint32_t index, char* out, uint32_t size) const;
    bool HasCell(uint32_t index) const;
    uint32_t CellLength(uint32_t index) const;
    bool GetInt(uint32_t index, int32_t* out) const;
    bool GetFloat(uint32_t index, float* out) const;
    void Clear();

    uint32_t CellCount() const { return m_cellCount; }
    uint32_t NonEmptyCells() const { return m_nonEmpty; }
    uint32_t RowCount() const { return m_rows; }

private:
    struct tCell {
        uint16_t first;
        uint16_t length;
    };
    bool Open(uint16_t* text, uint32_t bytes, bool owned);
    bool ReadRow();

    uint32_t m_options;
    uint16_t* m_text = nullptr;
    uint32_t m_size = 0;       // bytes
    uint32_t m_position = 0;   // bytes
    uint32_t m_rows = 0;
    uint32_t m_cellCount = 0;
    uint32_t m_nonEmpty = 0;
    uint16_t* m_row = nullptr;
    tCell* m_cellTable = nullptr;
    bool m_owned = false;
};
