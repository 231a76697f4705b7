#include "Game/Network/TWNetMessages.h"

#include "Game/settings/TWRecordBytes.h"

namespace {
template <size_t N>
void WriteInts(uint8_t* out, size_t size, const int32_t (&values)[N])
{
    tTWRecordWriter w(out, size);
    for (int32_t v : values)
        w.I32(v);
}

template <size_t N>
bool ReadInts(const uint8_t* in, size_t size, size_t need, int32_t (&values)[N])
{
    if (!in || size < need)
        return false;
    tTWRecordReader r(in);
    for (int32_t& v : values)
        v = r.I32();
    return true;
}
} // namespace

void tTWMessagePlayerSettings::Write(uint8_t out[kSize]) const
{
    tTWRecordWriter w(out, 4);
    w.I32(m_playerId);
    m_slot.Write(out + 4);
}

bool tTWMessagePlayerSettings::Read(const uint8_t* in, size_t size)
{
    if (!in || size < kSize)
        return false;
    tTWRecordReader r(in);
    m_playerId = r.I32();
    return m_slot.Read(in + 4, size - 4);
}

void tTWMessagePlayerAllocation::Write(uint8_t out[kSize]) const { WriteInts(out, kSize, m_values); }
bool tTWMessagePlayerAllocation::Read(const uint8_t* in, size_t size) { return ReadInts(in, size, kSize, m_values); }

void tTWMessagePlayerAllocationRequest::Write(uint8_t out[kSize]) const { WriteInts(out, kSize, m_values); }
bool tTWMessagePlayerAllocationRequest::Read(const uint8_t* in, size_t size)
{
    return ReadInts(in, size, kSize, m_values);
}

void tTWMessagePlayerQuitting::Write(uint8_t out[kSize]) const
{
    tTWRecordWriter w(out, kSize);
    w.I32(m_player);
    w.U8(m_flag);
}

bool tTWMessagePlayerQuitting::Read(const uint8_t* in, size_t size)
{
    if (!in || size < kSize)
        return false;
    tTWRecordReader r(in);
    m_player = r.I32();
    m_flag = r.U8();
    return true;
}

void tTWMessagePlayerKickRequest::Write(uint8_t out[kSize]) const
{
    tTWRecordWriter w(out, kSize);
    w.I32(m_value);
}

bool tTWMessagePlayerKickRequest::Read(const uint8_t* in, size_t size)
{
    if (!in || size < kSize)
        return false;
    m_value = tTWRecordReader(in).I32();
    return true;
}
