// The engine encoding of 16-bit characters and string operations over it.

#include "PXText.h"

#include <cstring>

// Reads one character of 1 to 4 bytes and moves *text behind it, but never past the terminating
// NUL. A character cut short by the NUL yields the bits read so far.
uint32_t PXChar_Decode(const char** text)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(*text);
    const uint32_t b0 = p[0];
    if (b0 < 0x80) {
        if (b0)
            ++*text;
        return b0;
    }
    const uint32_t b1 = p[1];
    if (b1 == 0) {
        // Cut short by the terminator: stay on it.
        *text += 1;
        return b0 & 0x7F;
    }
    // The second byte adds bits 7 to 12; the mask drops its marker bits. 0xE9 0x41 gives 0x69 |
    // 0x80 = 0xE9.
    uint32_t value = (b0 & 0x7F) | ((b1 << 7) & 0x1FFF);
    if (b1 < 0x80) {
        *text += 2;
        return value;
    }
    const uint32_t b2 = p[2];
    if (b2 == 0) {
        *text += 2;
        return value;
    }
    value |= (b2 & 0x7F) << 13;
    // With bit 7 set in the second byte, a clear bit 6 ends the character after three bytes.
    if (b1 < 0xC0) {
        *text += 3;
        return value;
    }
    const uint32_t b3 = p[3];
    if (b3 == 0) {
        *text += 3;
        return value;
    }
    value |= (b3 & 0x7F) << 20;
    *text += 4;
    return value;
}

// Writes 1 to 3 bytes without a terminator and returns how many. Code 8192 becomes 0x80 0x80 0x81;
// of all codes only 0 produces a zero byte.
int PXChar_Encode(uint32_t c, char* out)
{
    c &= 0xFFFF;
    if (c < 128) {
        out[0] = char(c);
        return 1;
    }
    if (c < 8192) {
        out[0] = char(0x80 | (c & 0x7F));
        // Adding 0x40 keeps this byte non-zero and below 0x80, which tells PXChar_Decode() that
        // the character ends here.
        out[1] = char(0x40 + ((c >> 7) & 0x3F));
        return 2;
    }
    out[0] = char(0x80 | (c & 0x7F));
    out[1] = char(0x80 | ((c >> 7) & 0x3F));
    out[2] = char(0x80 | ((c >> 13) & 7));
    return 3;
}

const char* PXChar_Next(const char* text)
{
    while (uint8_t(*text) & 0x80)
        ++text;
    if (*text)
        ++text;
    return text;
}

const char* PXChar_Prev(const char* position, const char* start)
{
    if (position <= start)
        return start;
    --position;
    while (position > start && (uint8_t(position[-1]) & 0x80))
        --position;
    return position;
}

// Returns the bytes written with the terminator; a null text gives an empty string and 1.
int32_t PXString_FromUtf16(char* out, const uint16_t* text, int32_t size)
{
    if (!out || size <= 0)
        return 0;
    int32_t n = 0;
    // Asks for 4 free bytes besides the terminator, so no character is cut; a size below 5 yields
    // an empty string.
    while (text && *text && size - n - 1 >= 4)
        n += PXChar_Encode(*text++, out + n);
    out[n] = 0;
    return n + 1;
}

int32_t PXString_From8Bit(char* out, const char* text, int32_t size)
{
    if (!out || size <= 0)
        return 0;
    int32_t n = 0;
    while (text && *text && size - n - 1 >= 4) {
        const uint8_t a = uint8_t(*text++);
        if (a < 0x80) {
            out[n++] = char(a);
        } else {
            out[n++] = char(0x80 | (a & 0x7F));
            // Marker 0x40 plus bit 7 of the character, which is always set on this branch.
            out[n++] = 0x41;
        }
    }
    out[n] = 0;
    return n + 1;
}

// Returns the bytes used, or 0 with *codePoint set to 0 on a bad lead or continuation byte.
int PXUtf8_Decode(uint32_t* codePoint, const char* bytes)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes);
    int length;
    uint32_t value;
    if (p[0] < 0x80) {
        *codePoint = p[0];
        return 1;
    } else if ((p[0] & 0xE0) == 0xC0) {
        length = 2;
        value = p[0] & 0x1F;
    } else if ((p[0] & 0xF0) == 0xE0) {
        length = 3;
        value = p[0] & 0x0F;
    } else if ((p[0] & 0xF8) == 0xF0) {
        length = 4;
        value = p[0] & 0x07;
    } else {
        *codePoint = 0;
        return 0;
    }
    // Continuation bytes are checked, so a terminator is never stepped over.
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) {
            *codePoint = 0;
            return 0;
        }
        // Each continuation byte adds 6 bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        value = (value << 6) | (p[i] & 0x3F);
    }
    *codePoint = value;
    return length;
}

static uint32_t UpperOf(uint32_t c)
{
    if ((c >= 97 && c <= 122) || (c >= 224 && c <= 246) || (c >= 248 && c <= 254))
        return c - 32;
    if (c == 255)
        return 376;
    if (c >= 256 && c <= 383) {
        if (c >= 312 && c <= 329)
            return (c & 1) ? c : c - 1;
        return c & ~1u;
    }
    return c;
}

// Returns the size the whole result needs with its terminator, even if out is null or too small,
// so a caller can measure first. The output is cut between characters.
int32_t PXString_ToUpper(char* out, const char* text, int32_t size)
{
    int32_t needed = 0;
    bool writing = out && size > 0;
    const char* p = text ? text : "";
    while (*p) {
        char bytes[4];
        const int n = PXChar_Encode(UpperOf(PXChar_Decode(&p)), bytes);
        if (writing && needed + n < size)
            std::memcpy(out + needed, bytes, size_t(n));
        else
            writing = false;
        needed += n;
    }
    if (out && size > 0) {
        // Terminate behind what was written.
        int32_t written = 0;
        const char* q = text ? text : "";
        while (*q) {
            char bytes[4];
            const int n = PXChar_Encode(UpperOf(PXChar_Decode(&q)), bytes);
            if (written + n >= size)
                break;
            written += n;
        }
        out[written] = 0;
    }
    return needed + 1;
}

// Returns the length without the terminator, whether the text was cut or not.
int32_t PXString_CopyBounded(char* out, const char* text, int32_t size)
{
    if (!out || size <= 0)
        return 0;
    if (!text)
        text = "";
    int32_t i = 0;
    for (; i < size; ++i) {
        out[i] = text[i];
        if (!text[i])
            return i;
    }
    int32_t end = size - 1;
    out[end] = 0;
    // Drops high bytes at the cut so that no half character remains: with size 4, a b 0xE9 0x41
    // becomes a b.
    while (end > 0 && (uint8_t(out[end - 1]) & 0x80))
        out[--end] = 0;
    return end;
}

// Tab and line feed pass; a null text fails and an empty one passes.
bool PXString_IsPrintable(const char* text)
{
    if (!text)
        return false;
    while (*text) {
        const uint32_t c = PXChar_Decode(&text);
        if (c < 32 && c != 9 && c != 10)
            return false;
    }
    return true;
}
