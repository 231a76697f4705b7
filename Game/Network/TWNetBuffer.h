#pragma once
// tTWNetBuffer: the bytes of one network message. An owning buffer holds a
// message being written for sending; a view lies over received bytes so a
// message can be read out of them without a copy.

#include <cstdint>

struct tTWNetBuffer {
    // A new block of `capacity` bytes, empty; capacity 0 when it cannot be had.
    explicit tTWNetBuffer(uint32_t capacity);
    // Over `size` bytes already at data, room for `capacity`; the size is
    // kept within the capacity.
    tTWNetBuffer(uint8_t* data, uint32_t capacity, uint32_t size);
    ~tTWNetBuffer() { Release(); }
    tTWNetBuffer(const tTWNetBuffer&) = delete;
    tTWNetBuffer& operator=(const tTWNetBuffer&) = delete;

    // Frees owned storage; a view keeps its bytes. Empty afterwards.
    void Release();

    // Appends count bytes; false, nothing written, without room for them.
    bool WriteBytes(const void* source, uint32_t count);
    // Takes count bytes from the read position; false, nothing taken, when
    // fewer remain.
    bool ReadBytes(void* destination, uint32_t count);

    uint32_t Remaining() const { return uint32_t(m_end - m_read); }
    uint32_t FreeSpace() const { return m_capacity - uint32_t(m_end - m_start); }

    uint8_t* m_start = nullptr;
    uint8_t* m_read = nullptr;
    uint8_t* m_end = nullptr;
    uint32_t m_capacity = 0;
    uint8_t m_ownsStorage = 0;
};
