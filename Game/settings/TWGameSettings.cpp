/*
 * Holds the defaults of the rules record, turns its holes code and seed into a playing order, and
 * converts the record to and from its byte image. The hole list is not stored: it is rebuilt from
 * code and seed, so equal inputs to the same generator give equal lists. Building one reseeds the
 * shared engine generator, which affects later draws elsewhere.
 */
#include "Game/settings/TWGameSettings.h"

#include "Game/settings/TWRecordBytes.h"

#include "PXRandom.h"

#include <cstring>

// Sets less than ResetRules does: tee position, skill level and course id stay 0 here.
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
    // Runs for the fixed ranges too, so the generator's earlier state is lost whatever the code.
    PXRandom_SetSeed(seed);
    int count = 0;
    auto range = [&](int first, int last, int step) {
        for (int h = first; h <= last; h += step)
            out[count++] = h;
    };
    // Draws n different holes. The first leftCount entries of left are the holes not yet drawn, in
    // ascending order: a first pick of 4 gives hole 5, then hole 6 moves into slot 4 and the next
    // pick is among 17.
    auto draw = [&](int n) {
        int32_t left[kMaxHoles];
        int leftCount = kMaxHoles;
        for (int i = 0; i < kMaxHoles; ++i)
            left[i] = i + 1;
        for (int k = 0; k < n; ++k) {
            const int pick = int(PXRandom_Int(uint32_t(leftCount)));
            out[count++] = left[pick];
            // The ranges overlap, hence memmove; picking the last entry moves zero bytes.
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

namespace {

// The record's layout, for the writer and the reader alike.
template <typename IO, typename R>
auto Fields(IO io, R& r)
{
    return io
        .I32(r.m_gameMode)
        .I32(r.m_matchFormat)
        .I32(r.m_challengeKind)
        .I32(r.m_statsGroup)
        .I32(r.m_unused16)
        .I32(r.m_sessionKind)
        .I32(r.m_holes)
        .I32(r.m_unused28)
        .I32(r.m_teePosition)
        .I32(r.m_windStrength)
        .I32(r.m_weather)
        .I32(r.m_skillLevel)
        .I32(r.m_holePosition)
        .U8(r.m_mulligans)
        .U8(r.m_courseOption2)
        .U8(r.m_numPlayers)
        .template PadTo<56>()
        .U32(r.m_seed)
        .I32(r.m_unused60)
        .I32(r.m_courseId)
        .U8(r.m_units)
        .U8(r.m_matchUp)
        .template PadTo<72>()
        .I32(r.m_unused72);
}

}  // namespace

void tTWGameSettings::Write(uint8_t out[kSize]) const
{
    Fields(tTWRecordWriter<kSize>(out), *this).End();
}

bool tTWGameSettings::Read(const uint8_t* in, size_t size)
{
    if (!in || size < kSize)
        return false;
    Fields(tTWRecordReader<kSize>(in), *this).End();
    // The reader passes over bytes 55, 70 and 71, so they are zeroed by hand.
    m_pad55 = 0;
    m_pad70[0] = m_pad70[1] = 0;
    return true;
}
