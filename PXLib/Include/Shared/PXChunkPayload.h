#pragma once
// A chunk payload read whole and parsed with a cursor that stops at its end:
// 32- and 16-bit values in the file's byte order, padded strings, raw bytes.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "PXFile.h"
#include "PXStream.h"

class tPXChunkPayload {
public:
    // False when the file holds fewer than size bytes.
    bool Read(tPXFileReader& reader, uint32_t size)
    {
        // Not cleared first: every byte is read over, or the payload is
        // refused.
        if (size > m_capacity) {
            m_bytes.reset(new uint8_t[size]);
            m_capacity = size;
        }
        m_size = size;
        m_at = 0;
        m_unread = 0;
        m_swap = reader.m_swap != 0;
        if (size == 0)
            return true;
        if (reader.File() && PXFile_Read(reader.File(), m_bytes.get(), size) == size)
            return true;
        m_size = 0;
        return false;
    }
    // The first `front` bytes of a chunk of `size`: the rest stays in the
    // file for the caller to read into its own memory (Unread says how
    // much). False as Read.
    bool ReadFront(tPXFileReader& reader, uint32_t front, uint32_t size)
    {
        if (front > size || !Read(reader, front))
            return false;
        m_unread = size - front;
        return true;
    }
    size_t Left() const { return m_size - m_at; }
    size_t Unread() const { return m_unread; }
    size_t Position() const { return m_at; }
    void Seek(size_t at) { m_at = at < m_size ? at : m_size; }
    bool Skip(size_t n)
    {
        if (n > Left())
            return false;
        m_at += n;
        return true;
    }
    bool U32(uint32_t* out) { return Word(out, 4); }
    bool F32(float* out) { return Word(out, 4); }
    bool U16(uint16_t* out) { return Word(out, 2); }
    bool U8(uint8_t* out) { return Word(out, 1); }
    // n 32-bit values at once.
    bool U32s(uint32_t* out, size_t n)
    {
        if (n > Left() / 4)
            return false;
        if (n)
            std::memcpy(out, m_bytes.get() + m_at, n * 4);
        m_at += n * 4;
        if (m_swap)
            for (size_t i = 0; i < n; ++i)
                out[i] = __builtin_bswap32(out[i]);
        return true;
    }
    // n bytes as they stand (never swapped).
    bool Raw(void* out, size_t n)
    {
        if (n > Left())
            return false;
        if (n)
            std::memcpy(out, m_bytes.get() + m_at, n);
        m_at += n;
        return true;
    }
    // Text up to its NUL, at most keep - 1 characters kept, then the padding
    // to a multiple of 4 bytes (past the end of the payload counts as read).
    bool String(char* out, size_t keep)
    {
        if (Left() == 0 || keep == 0)
            return false;
        const uint8_t* start = m_bytes.get() + m_at;
        const void* nul = std::memchr(start, 0, Left());
        if (!nul)
            return false;
        const size_t length = size_t(static_cast<const uint8_t*>(nul) - start);
        const size_t kept = length < keep - 1 ? length : keep - 1;
        std::memcpy(out, start, kept);
        out[kept] = 0;
        const size_t field = (length + 4) & ~size_t(3);
        m_at += field < Left() ? field : Left();
        return true;
    }

private:
    bool Word(void* out, size_t n)
    {
        if (n > Left())
            return false;
        uint8_t b[4];
        std::memcpy(b, m_bytes.get() + m_at, n);
        if (m_swap)
            for (size_t i = 0; i < n / 2; ++i)
                std::swap(b[i], b[n - 1 - i]);
        std::memcpy(out, b, n);
        m_at += n;
        return true;
    }

    std::unique_ptr<uint8_t[]> m_bytes;
    size_t m_capacity = 0;
    size_t m_size = 0;
    size_t m_at = 0;
    size_t m_unread = 0;
    bool m_swap = false;
};
