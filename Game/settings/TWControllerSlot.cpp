#include "Game/settings/TWControllerSlot.h"

#include "Game/settings/TWRecordBytes.h"

#include <cstdio>
#include <initializer_list>

void tTWControllerSlot::Write(uint8_t out[kSize]) const
{
    tTWRecordWriter w(out, kSize);
    for (int32_t v : {m_inputPort, m_playerNumber, m_listPosition, m_deviceId, m_controllerType, m_isComputer,
                      m_computerGolfer, m_appearance.m_presetId})
        w.I32(v);
    for (const tTWAppearance::tEntry& e : m_appearance.m_entries) {
        w.I32(e.category);
        w.I32(e.option);
        w.I32(e.variation);
    }
    w.I32(m_appearance.m_reserved);
    w.U8(m_appearance.m_leftHanded);
    w.At(offsetof(tTWControllerSlot, m_name));
    w.Bytes(m_name, kNameSize);
    for (int32_t v : {m_playerIndex, m_motionOptionA, m_motionOptionB, m_team})
        w.I32(v);
}

bool tTWControllerSlot::Read(const uint8_t* in, size_t size)
{
    if (!in || size < kSize)
        return false;
    tTWRecordReader r(in);
    for (int32_t* v : {&m_inputPort, &m_playerNumber, &m_listPosition, &m_deviceId, &m_controllerType, &m_isComputer,
                       &m_computerGolfer, &m_appearance.m_presetId})
        *v = r.I32();
    for (tTWAppearance::tEntry& e : m_appearance.m_entries) {
        e.category = r.I32();
        e.option = r.I32();
        e.variation = r.I32();
    }
    m_appearance.m_reserved = r.I32();
    m_appearance.m_leftHanded = r.U8();
    for (uint8_t& b : m_appearance.m_pad)
        b = 0;
    r.At(offsetof(tTWControllerSlot, m_name));
    r.Bytes(m_name, kNameSize);
    m_name[kNameSize - 1] = '\0';
    for (int32_t* v : {&m_playerIndex, &m_motionOptionA, &m_motionOptionB, &m_team})
        *v = r.I32();
    return true;
}

void tTWControllerSlot::SetName(const char* text)
{
    std::snprintf(m_name, sizeof m_name, "%s", text ? text : "");
}
