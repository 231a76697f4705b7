/*
 * Converts the session messages' records to and from fixed-size byte images, and checks the values
 * of received ones. Each Write and its Read must name the same fields in the same order, since the
 * image carries no field tags. Reads refuse null or short input before decoding; decoding does not
 * judge the values, which is the separate job of TWNet_IsRecordSane.
 */
#include "Game/Network/TWNetMessages.h"

#include "Game/settings/TWGameSettings.h"
#include "Game/settings/TWRecordBytes.h"

namespace {
template <size_t kSize, size_t N>
void WriteInts(uint8_t* out, const int32_t (&values)[N])
{
    tTWRecordWriter<kSize>(out).I32s(values).End();
}

template <size_t kSize, size_t N>
bool ReadInts(const uint8_t* in, size_t size, int32_t (&values)[N])
{
    // Input longer than kSize is accepted, and the extra bytes are ignored.
    if (!in || size < kSize)
        return false;
    tTWRecordReader<kSize>(in).I32s(values).End();
    return true;
}
} // namespace

void tTWMessagePlayerSettings::Write(uint8_t out[kSize]) const
{
    // The image is two records back to back: 4 bytes of player id, then the slot's own image in
    // the remaining 172 of the 176 bytes.
    tTWRecordWriter<4>(out).I32(m_playerId).End();
    m_slot.Write(out + 4);
}

bool tTWMessagePlayerSettings::Read(const uint8_t* in, size_t size)
{
    if (!in || size < kSize)
        return false;
    tTWRecordReader<4>(in).I32(m_playerId).End();
    return m_slot.Read(in + 4, size - 4);
}

void tTWMessagePlayerAllocation::Write(uint8_t out[kSize]) const { WriteInts<kSize>(out, m_values); }
bool tTWMessagePlayerAllocation::Read(const uint8_t* in, size_t size) { return ReadInts<kSize>(in, size, m_values); }

void tTWMessagePlayerAllocationRequest::Write(uint8_t out[kSize]) const { WriteInts<kSize>(out, m_values); }
bool tTWMessagePlayerAllocationRequest::Read(const uint8_t* in, size_t size)
{
    return ReadInts<kSize>(in, size, m_values);
}

void tTWMessagePlayerQuitting::Write(uint8_t out[kSize]) const
{
    // Four bytes of player and one of flag make 5; the padding fills the image up to 8.
    tTWRecordWriter<kSize>(out).I32(m_player).U8(m_flag).PadTo<kSize>().End();
}

bool tTWMessagePlayerQuitting::Read(const uint8_t* in, size_t size)
{
    if (!in || size < kSize)
        return false;
    tTWRecordReader<kSize>(in).I32(m_player).U8(m_flag).PadTo<kSize>().End();
    return true;
}

void tTWMessagePlayerKickRequest::Write(uint8_t out[kSize]) const
{
    tTWRecordWriter<kSize>(out).I32(m_value).End();
}

bool tTWMessagePlayerKickRequest::Read(const uint8_t* in, size_t size)
{
    if (!in || size < kSize)
        return false;
    tTWRecordReader<kSize>(in).I32(m_value).End();
    return true;
}

bool TWNet_IsRecordSane(tCGHash id, const void* payload)
{
    if (!payload)
        return false;
    constexpr tCGHash kRules("MSG_NETWORK_GAME_SETTINGS");
    constexpr tCGHash kPlayer("MSG_NETWORK_PLAYER_SETTINGS");
    if (id == kRules) {
        // The cast relies on the caller pairing id and payload correctly, as nothing here can
        // verify the payload's type.
        const auto& s = *static_cast<const tTWGameSettings*>(payload);
        return s.m_courseId >= 1 && s.m_courseId <= 12 && s.m_holes >= 0 && s.m_holes <= 7 &&
               s.m_numPlayers <= 4 && s.m_matchFormat >= 0 && s.m_matchFormat <= 3 && s.m_unused60 >= 0 &&
               s.m_unused60 <= 15;
    }
    if (id == kPlayer) {
        const tTWControllerSlot& p = static_cast<const tTWMessagePlayerSettings*>(payload)->m_slot;
        const auto inRange = [](int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; };
        // A zero byte must occur somewhere inside the name array; otherwise code treating the name
        // as a C string would read past its end.
        bool terminated = false;
        for (char c : p.m_name)
            terminated = terminated || c == '\0';
        return terminated && inRange(p.m_inputPort, -1, 7) && inRange(p.m_team, 0, 1) &&
               inRange(p.m_motionOptionA, 0, 2) && inRange(p.m_motionOptionB, 0, 2);
    }
    return true;
}
