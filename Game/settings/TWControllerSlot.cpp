/*
 * Converts a controller slot to and from a fixed little-endian image through one shared field
 * list, so both directions keep the same offsets, and cuts name text to its field.
 */
#include "Game/settings/TWControllerSlot.h"

#include "Game/settings/TWRecordBytes.h"

#include <cstdio>

namespace {

// The record's layout, for the writer and the reader alike.
template <typename IO, typename R>
auto SlotFields(IO io, R& r)
{
    // The left-handed flag is the single byte at 120, so PadTo covers 121 to 123 before the name
    // at 124.
    return io.I32(r.m_inputPort)
        .I32(r.m_playerNumber)
        .I32(r.m_listPosition)
        .I32(r.m_deviceId)
        .I32(r.m_controllerType)
        .I32(r.m_isComputer)
        .I32(r.m_computerGolfer)
        .I32(r.m_appearance.m_presetId)
        .Each(r.m_appearance.m_entries, [](auto at, auto& e) { return at.I32(e.category).I32(e.option).I32(e.variation); })
        .I32(r.m_appearance.m_reserved)
        .U8(r.m_appearance.m_leftHanded)
        .template PadTo<offsetof(tTWControllerSlot, m_name)>()
        .Bytes(r.m_name)
        .I32(r.m_playerIndex)
        .I32(r.m_motionOptionA)
        .I32(r.m_motionOptionB)
        .I32(r.m_team);
}

}  // namespace

void tTWControllerSlot::Write(uint8_t out[kSize]) const
{
    SlotFields(tTWRecordWriter<kSize>(out), *this).End();
}

bool tTWControllerSlot::Read(const uint8_t* in, size_t size)
{
    if (!in || size < kSize)
        return false;
    SlotFields(tTWRecordReader<kSize>(in), *this).End();
    // The reader skips padding without storing it, so stale bytes are cleared here.
    for (uint8_t& b : m_appearance.m_pad)
        b = 0;
    // An image may fill all 32 name bytes, leaving no terminator of its own.
    m_name[kNameSize - 1] = '\0';
    return true;
}

void tTWControllerSlot::SetName(const char* text)
{
    std::snprintf(m_name, sizeof m_name, "%s", text ? text : "");
}
