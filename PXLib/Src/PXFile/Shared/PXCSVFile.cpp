/*
 * Reads comma-separated text one row at a time. Load and OpenMemory turn the bytes into 16-bit
 * text with a leading mark, and Open attaches that text and allocates the row and cell tables.
 * ReadRow copies a line into the row buffer and records each cell as an offset and a length;
 * NextRow repeats it until a row is worth returning. The cell getters read that buffer, so what
 * they return belongs to the current row and changes with the next one.
 */
#include "PXCSVFile.h"

#include "PXFile.h"
#include "PXText.h"

#include <cstdio>
#include <cstring>
#include <new>

bool tCSVFile::Load(const char* fileName)
{
    Clear();
    void* data = nullptr;
    const uint64_t size = PXFile_Load(fileName, 0x80000000u, &data, 0);
    if (!data || size == 0) {
        PXFile_Free(data);
        return false;
    }
    // The text is widened (or copied) into a buffer the reader owns.
    const bool ok = OpenMemory(data, uint32_t(size));
    PXFile_Free(data);
    return ok;
}

bool tCSVFile::OpenMemory(const void* buffer, uint32_t size)
{
    Clear();
    if (!buffer)
        return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    // An odd trailing byte of a UTF-16 text is ignored.
    if (size >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
        const uint32_t even = size & ~1u;
        uint16_t* text = new (std::nothrow) uint16_t[even / 2];
        if (!text)
            return false;
        // Units are put together byte by byte from the order the mark announces, so the host's own
        // byte order does not matter.
        const bool big = bytes[0] == 0xFE;
        for (uint32_t i = 0; i < even / 2; ++i)
            text[i] = big ? uint16_t((bytes[2 * i] << 8) | bytes[2 * i + 1])
                          : uint16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        return Open(text, even, true);
    }
    uint16_t* text = new (std::nothrow) uint16_t[size + 1];
    if (!text)
        return false;
    // Text without a mark gets one, because Rewind skips the first unit in every case. Each byte
    // becomes one unit: the 3 bytes of "a,b" give 4 units, 8 bytes.
    text[0] = 0xFEFF;
    for (uint32_t i = 0; i < size; ++i)
        text[i + 1] = bytes[i];
    return Open(text, size * 2 + 2, true);
}

// With owned set the reader takes the text, which must come from new[], and frees it even when
// this call fails. Otherwise the text must outlive the reader's use of it. Earlier buffers are not
// freed here, so Clear comes first.
bool tCSVFile::Open(uint16_t* text, uint32_t bytes, bool owned)
{
    m_row = new (std::nothrow) uint16_t[kRowChars];
    m_cellTable = new (std::nothrow) tCell[kCells];
    if (!m_row || !m_cellTable) {
        delete[] m_row;
        delete[] m_cellTable;
        m_row = nullptr;
        m_cellTable = nullptr;
        if (owned)
            delete[] text;
        return false;
    }
    std::memset(m_cellTable, 0, sizeof(tCell) * kCells);
    m_text = text;
    m_size = bytes;
    m_owned = owned;
    Rewind();
    return true;
}

void tCSVFile::Rewind()
{
    // Positions count bytes, so 2 is the unit after the mark.
    m_position = 2;
    m_rows = 0;
    m_cellCount = 0;
    m_nonEmpty = 0;
}

bool tCSVFile::ReadRow()
{
    const uint32_t chars = m_size / 2;
    uint32_t at = m_position / 2;
    if (!m_text || at >= chars)
        return false;
    m_cellCount = 0;
    m_nonEmpty = 0;
    uint32_t n = 0;
    while (at < chars) {
        const uint16_t c = m_text[at];
        if (c == '\n') {
            ++at;
            break;
        }
        if (c == '\r' && at + 1 < chars) {
            ++at;
            if (m_text[at] == '\n')
                ++at;
            break;
        }
        // An overlong row is cut, but the rest of it is still consumed, so the next read starts at
        // the next line.
        if (n < kRowChars - 1)
            m_row[n++] = c;
        ++at;
    }
    m_row[n] = 0;
    m_position = at * 2;
    ++m_rows;

    uint32_t i = 0;
    // With kStripQuotes, the row a,"b,c", gives three cells as offset and length: 0 and 1, then 3
    // and 3 after the quotes go, then 8 and 0 for the empty cell behind the last comma.
    while (m_row[i] && m_cellCount < kCells) {
        while (m_row[i] == ' ' || m_row[i] == '\t')
            ++i;
        const uint32_t start = i;
        if (m_row[i] == '"') {
            ++i;
            // A quoted cell ends at a comma that follows a quote. The test against start + 1 keeps
            // the opening quote from counting as the closing one when the text itself begins with
            // a comma.
            while (m_row[i] && m_row[i] != '\n' && !(m_row[i] == ',' && i > start + 1 && m_row[i - 1] == '"'))
                ++i;
        } else {
            while (m_row[i] && m_row[i] != '\n' && m_row[i] != ',')
                ++i;
        }
        uint32_t first = start;
        uint32_t length = i - start;
        // Counted before the quotes are stripped, so a cell holding only "" still makes the row
        // non-empty.
        if (length >= 1)
            ++m_nonEmpty;
        if ((m_options & kStripQuotes) && length >= 2 && m_row[first] == '"' && m_row[first + length - 1] == '"') {
            ++first;
            length -= 2;
        }
        m_cellTable[m_cellCount++] = tCell{uint16_t(first), uint16_t(length)};
        if (m_row[i] == ',') {
            ++i;
            if (!m_row[i] && m_cellCount < kCells)
                m_cellTable[m_cellCount++] = tCell{uint16_t(i), 0};
        } else if (m_row[i] == '\n') {
            break;
        }
    }
    return true;
}

// Passes over rows without a filled cell and, with kSkipHashRows, rows whose first cell starts
// with '#'. Skipped rows still count in m_rows.
bool tCSVFile::NextRow()
{
    while (ReadRow()) {
        if (m_nonEmpty == 0)
            continue;
        if ((m_options & kSkipHashRows) && m_cellCount > 0 && m_cellTable[0].length > 0 &&
            m_row[m_cellTable[0].first] == '#')
            continue;
        return true;
    }
    return false;
}

bool tCSVFile::GetCell(uint32_t index, char* out, uint32_t size) const
{
    if (index >= m_cellCount || !out || size == 0)
        return false;
    const tCell& c = m_cellTable[index];
    uint32_t n = 0;
    for (uint32_t i = 0; i < c.length; ++i) {
        // The engine's text encoding; a character that does not fit whole
        // ends the cut.
        char encoded[3];
        const uint32_t length = uint32_t(PXChar_Encode(m_row[c.first + i], encoded));
        // The 1 is for the terminator. A cut still returns true: "abcd" into 4 bytes gives "abc".
        if (n + length + 1 > size)
            break;
        std::memcpy(out + n, encoded, length);
        n += length;
    }
    out[n] = '\0';
    return true;
}

bool tCSVFile::HasCell(uint32_t index) const
{
    return index < m_cellCount && m_cellTable[index].length > 0;
}

uint32_t tCSVFile::CellLength(uint32_t index) const
{
    return index < m_cellCount ? m_cellTable[index].length : 0;
}

// Reads a leading number and ignores what follows, so "12abc" gives 12. When there is none, out
// keeps its value.
bool tCSVFile::GetInt(uint32_t index, int32_t* out) const
{
    char text[64];
    int v = 0;
    if (!GetCell(index, text, sizeof text) || std::sscanf(text, "%d", &v) != 1)
        return false;
    *out = v;
    return true;
}

bool tCSVFile::GetFloat(uint32_t index, float* out) const
{
    char text[64];
    float v = 0;
    if (!GetCell(index, text, sizeof text) || std::sscanf(text, "%f", &v) != 1)
        return false;
    *out = v;
    return true;
}

void tCSVFile::Clear()
{
    delete[] m_cellTable;
    delete[] m_row;
    // Text passed in with owned unset stays the caller's. The pointers are nulled below, so
    // calling Clear again does no harm; m_options is left as it was set.
    if (m_owned)
        delete[] m_text;
    m_cellTable = nullptr;
    m_row = nullptr;
    m_text = nullptr;
    m_owned = false;
    m_size = 0;
    m_position = 0;
    m_rows = 0;
    m_cellCount = 0;
    m_nonEmpty = 0;
}
