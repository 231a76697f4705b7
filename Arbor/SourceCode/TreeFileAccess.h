#pragma once
// Token stream of tree files: little-endian values read from a private copy
// of the file. No read ever passes the end of the data; a read that would
// raises ArbFileError like any other malformed file.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Arbor/SourceCode/ArbMath.h"
#include "Arbor/Include/ArborMemory.h"

namespace arbor {

// The runtime's error values are texts, not standard exceptions: message,
// " [", system text (always empty here), "]".
struct ArbFileError {
    std::string text;
    explicit ArbFileError(const std::string& message) : text(message + " []") {}
};
struct ArbRuntimeError {
    std::string text;
    explicit ArbRuntimeError(const std::string& message) : text(message + " []") {}
};

// The reader's message of the last failed load (diagnostics; the public
// last-error text does not carry it).
const std::string& LastReaderMessage();
void SetLastReaderMessage(const std::string& text);

[[noreturn]] void ThrowFileError(const char* message);
[[noreturn]] void ThrowFileErrorToken(const char* format, int token);

class CTreeFileAccess {
public:
    CTreeFileAccess(const void* data, size_t size);

    int32_t ParseInt();
    float ParseFloat();
    bool ParseBool();
    uint8_t ParseByte();
    Vec3 ParseVector();
    std::string ParseString();
    int32_t ParseLongInt();
    int32_t PeekInt() const;

    int32_t Position() const { return m_pos; }
    size_t Size() const { return m_data.size(); }
    size_t Remaining() const { return m_data.size() - size_t(m_pos); }
    bool AtEnd() const { return size_t(m_pos) >= m_data.size(); }
    // A count that precedes `itemSize`-byte items must fit the bytes left.
    int32_t ParseCount(size_t itemSize, const char* message);

private:
    void Need(size_t n) const;
    ArbVector<uint8_t> m_data;
    int32_t m_pos = 0;
};

}  // namespace arbor
