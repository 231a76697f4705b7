/*
 * Three pointers into one block do the work: writes advance the end, reads advance the read
 * position towards it, and both refuse a count that does not fit before touching anything.
 */
#include "Game/Network/TWNetBuffer.h"

#include <cstring>
#include <new>

tTWNetBuffer::tTWNetBuffer(uint32_t capacity)
{
    m_start = new (std::nothrow) uint8_t[capacity ? capacity : 1];
    // A failed allocation leaves all pointers null and the capacity 0, so any non-empty write is
    // refused.
    m_read = m_end = m_start;
    m_capacity = m_start ? capacity : 0;
    m_ownsStorage = m_start ? 1 : 0;
}

tTWNetBuffer::tTWNetBuffer(uint8_t* data, uint32_t capacity, uint32_t size)
    : m_start(data), m_read(data), m_end(data + (size < capacity ? size : capacity)), m_capacity(capacity)
{
}

void tTWNetBuffer::Release()
{
    if (m_ownsStorage)
        delete[] m_start;
    m_start = m_read = m_end = nullptr;
    m_capacity = 0;
    m_ownsStorage = 0;
}

bool tTWNetBuffer::WriteBytes(const void* source, uint32_t count)
{
    if (count > FreeSpace())
        return false;
    // A zero count skips memcpy, which must not be given null pointers even for no bytes.
    if (count)
        std::memcpy(m_end, source, count);
    m_end += count;
    return true;
}

bool tTWNetBuffer::ReadBytes(void* destination, uint32_t count)
{
    if (count > Remaining())
        return false;
    if (count)
        std::memcpy(destination, m_read, count);
    m_read += count;
    return true;
}
