#include "Game/settings/TWGameSettings.h"

#include "Game/settings/TWRecordBytes.h"

#include "PXRandom.h"

#include <cstring>
#include <initializer_list>

tTWGameSettings::tTWGameSettings()
{
    m_statsGroup = 1;
    m_windStrength = 1;
    m_numPlayers = 1;
}

void tTWGameSettings::ResetRules()
{
    // A new profile starts from the course-settings screen's defaults.
    ResetCourseOptions();
    m_matchFormat = 0;
    m_seed = PXRandom_GetSeed();
    m_unused60 = 10;
    m_unused72 = 7;
}

void tTWGameSettings::ResetCourseOptions()
{
    m_holes = 0;
    m_teePosition = 1;
    m_windStrength = 1;
    m_weather = 0;
    m_skillLevel = 2;
    m_holePosition = 0;
    m_mulligans = 0;
    m_courseOption2 = 0;
    m_courseId = 1;
}

int tTWGameSettings::BuildHoleList(int32_t out[kMaxHoles]) const
{
    return BuildHoleList(m_holes, m_seed, out);
}

int tTWGameSettings::BuildHoleList(int32_t holesCode, uint32_t seed, int32_t out[kMaxHoles])
{
    PXRandom_SetSeed(seed);
    int count = 0;
    auto range = [&](int first, int last, int step) {
        for (int h = first; h <= last; h += step)
            out[count++] = h;
    };
    auto draw = [&](int n) {
        int32_t left[kMaxHoles];
        int leftCount = kMaxHoles;
        for (int i = 0; i < kMaxHoles; ++i)
            left[i] = i + 1;
        for (int k = 0; k < n; ++k) {
            const int pick = int(PXRandom_Int(uint32_t(leftCount)));
            out[count++] = left[pick];
            std::memmove(left + pick, left + pick + 1, sizeof(int32_t) * size_t(leftCount - pick - 1));
            --leftCount;
        }
    };
    switch (holesCode) {
    case 1: range(1, 9, 1); break;
    case 2: range(10, 18, 1); break;
    case 3: draw(9); break;
    case 4: range(1, 17, 2); break;
    case 5: range(2, 18, 2); break;
    case 6: draw(3); break;
    case 7: draw(6); break;
    // Code 0 and any code the record should not hold: the full round.
    default: range(1, 18, 1); break;
    }
    return count;
}

void tTWGameSettings::Write(uint8_t out[kSize]) const
{
    tTWRecordWriter w(out, kSize);
    for (int32_t v : {m_gameMode, m_matchFormat, m_challengeKind, m_statsGroup, m_unused16, m_sessionKind, m_holes,
                      m_unused28, m_teePosition, m_windStrength, m_weather, m_skillLevel, m_holePosition})
        w.I32(v);
    w.U8(m_mulligans);
    w.U8(m_courseOption2);
    w.U8(m_numPlayers);
    w.U8(0);
    w.U32(m_seed);
    w.I32(m_unused60);
    w.I32(m_courseId);
    w.U8(m_units);
    w.U8(m_matchUp);
    w.At(72);
    w.I32(m_unused72);
}

bool tTWGameSettings::Read(const uint8_t* in, size_t size)
{
    if (!in || size < kSize)
        return false;
    tTWRecordReader r(in);
    for (int32_t* v : {&m_gameMode, &m_matchFormat, &m_challengeKind, &m_statsGroup, &m_unused16, &m_sessionKind,
                       &m_holes, &m_unused28, &m_teePosition, &m_windStrength, &m_weather, &m_skillLevel,
                       &m_holePosition})
        *v = r.I32();
    m_mulligans = r.U8();
    m_courseOption2 = r.U8();
    m_numPlayers = r.U8();
    m_pad55 = 0;
    r.U8();
    m_seed = r.U32();
    m_unused60 = r.I32();
    m_courseId = r.I32();
    m_units = r.U8();
    m_matchUp = r.U8();
    m_pad70[0] = m_pad70[1] = 0;
    r.At(72);
    m_unused72 = r.I32();
    return true;
}
