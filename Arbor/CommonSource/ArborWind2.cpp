/*
 * Simulates wind over time and turns it into branch matrices and leaf angles. Settings come in as
 * text, matched by key name and applied one entry at a time. Advance then runs a fixed chain:
 * gust, eased strength and direction, oscillators, and finally the matrices, each stage using the
 * one before. The output arrays are sized by SetQuantities, and the matrix loop relies on the
 * branch oscillators having one output per matrix. Set the target wind before Advance, and read
 * results after it.
 */
#include "Arbor/CommonSource/ArborWind2.h"

#include "Arbor/CommonSource/ArbReport.h"
#include "Arbor/SourceCode/ArbRandom.h"
#include "PXLib/Include/Shared/PXFile.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr float kArbWindDegrees = 57.29578f;

struct SArbWindKey {
    const char* name;
    // How many numbers must follow the key in the text; the parser reads exactly this many.
    int values;
};
// File order of the values; the oscillators' are La Ls Ha Hs.
constexpr SArbWindKey kArbWindKeys[10] = {
    {"NumWindMatricesAndLeafAngles", 2}, {"WindResponseAndLimit", 2},
    {"MaxBendAngle", 1},                 {"BranchExponent", 1},
    {"LeafExponent", 1},                 {"GustStrengthFreqDuration", 3},
    {"BranchOscillationX_LaLsHaHs", 4},  {"BranchOscillationY_LaLsHaHs", 4},
    {"LeafRocking_LaLsHaHs", 4},         {"LeafRustling_LaLsHaHs", 4},
};

float ArbWindRandom() { return float(arbor::ArbCrtRand::rand()) / float(arbor::ArbCrtRand::kMax); }

// A count read as a real number, truncated towards zero; non-finite or huge
// values become a count past every cap, so the cap and its warning apply.
int ArbWindCount(double value)
{
    // NaN fails every ordered comparison, so it needs its own test; converting it or a huge value
    // to int would be undefined.
    if (std::isnan(value) || value > 1.0e6)
        return 1000000;
    if (value < -1.0)
        return -1;
    // The fraction is dropped: 2.9 gives 2, and -0.5 gives 0, which SetQuantities then raises to
    // 1.
    return int(value);
}

// Whitespace-separated tokens of a text that ends at `end` or its first zero.
class CArbWindTokens {
public:
    CArbWindTokens(const char* text, size_t size) : m_p(text), m_end(text + size)
    {
        // Stopping at the first zero byte lets the text be either zero-terminated or exactly
        // `size` bytes long.
        const void* zero = std::memchr(text, 0, size);
        if (zero)
            m_end = static_cast<const char*>(zero);
    }
    bool Next(std::string& token)
    {
        // The cast matters: std::isspace is undefined for negative values, which a plain char
        // above 127 may have.
        while (m_p < m_end && std::isspace(static_cast<unsigned char>(*m_p)))
            ++m_p;
        const char* start = m_p;
        while (m_p < m_end && !std::isspace(static_cast<unsigned char>(*m_p)))
            ++m_p;
        token.assign(start, m_p);
        return m_p > start;
    }
    // The whole token must be a number.
    bool Number(double& value)
    {
        // strtod needs a terminated string, which the source text may not be, so the token is
        // copied out first.
        std::string token;
        if (!Next(token))
            return false;
        char* stop = nullptr;
        value = std::strtod(token.c_str(), &stop);
        // Trailing characters fail the token: "1.5" passes, "1.5x" does not.
        return stop == token.c_str() + token.size();
    }

private:
    const char* m_p;
    const char* m_end;
};

}  // namespace

CWindTransform::CWindTransform() : m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.1f, 0, 0, 0, 0, 1} {}

void CWindTransform::SetRotation(float degrees, float x, float y, float z)
{
    // The axis must have unit length for a pure rotation. Points are row vectors: 90 degrees about
    // z makes row 0 (0, 1, 0), so x turns onto y.
    const float a = degrees / kArbWindDegrees;
    const float c = std::cos(a), s = std::sin(a), t = 1.0f - c;
    const float rows[16] = {
        c + t * x * x,     t * x * y + s * z, t * x * z - s * y, 0.0f,
        t * x * y - s * z, c + t * y * y,     t * y * z + s * x, 0.0f,
        t * x * z + s * y, t * y * z - s * x, c + t * z * z,     0.0f,
        0.0f,              0.0f,              0.0f,              1.0f,
    };
    std::memcpy(m, rows, sizeof(m));
}

CWindTransform CWindTransform::Multiply3x3(const CWindTransform& p, const CWindTransform& q)
{
    // `out` starts with the 1.1 of the default matrix, but all sixteen elements are written below,
    // so none of it survives.
    CWindTransform out;
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 3; ++k) {
            float sum = 0.0f;
            for (int j = 0; j < 3; ++j)
                sum += p.m[4 * r + j] * q.m[4 * j + k];
            out.m[4 * r + k] = sum;
        }
        out.m[4 * r + 3] = 0.0f;
    }
    out.m[12] = out.m[13] = out.m[14] = 0.0f;
    out.m[15] = 1.0f;
    return out;
}

void CArborWind2::SOscillator::Step(float dt, float factor)
{
    // Factor 0 gives the low pair, 1 the high pair. With the default 10 and 4 degrees, a factor of
    // 0.5 swings 7 degrees.
    const float amplitude = m_fLowAngle + (m_fHighAngle - m_fLowAngle) * factor;
    const float speed = m_fLowSpeed + (m_fHighSpeed - m_fLowSpeed) * factor;
    // Phase is accumulated instead of computed as speed times time, so a change of speed alters
    // the pace without a jump in the angle.
    m_fPhase += speed * dt;
    // Neighbouring outputs run one radian apart, which keeps matrices and leaves from moving in
    // step.
    for (size_t i = 0; i < m_afOutputs.size(); ++i)
        m_afOutputs[i] = std::sin(float(i) + m_fPhase) * amplitude;
}

void CArborWind2::SFollower::Step(float dt, float response, float limit)
{
    // A long frame counts as 0.03 at most, so a stall cannot throw the value far in one step.
    const float d = std::min(dt, 0.03f);
    float delta = (m_fTarget - m_fCurrent) * (d * response);
    // A limit of zero means plain easing, with no history kept.
    if (limit == 0.0f) {
        m_fCurrent += delta;
        return;
    }
    // Just a growing step is limited; slowing down passes through. Both step lengths must be above
    // zero because they are divisors, so the first step is unlimited.
    if (std::fabs(m_fLastDelta) < std::fabs(delta) && d > 0.0f && m_fLastStep > 0.0f) {
        // The limit applies to the change of rate. If the last step was 0.02 over 0.02 (rate 1)
        // and the new one asks for 0.04 over 0.02 (rate 2), a limit of 0.5 yields 0.02 + 0.02 *
        // 0.5 = 0.03.
        const float change = std::clamp(delta / d - m_fLastDelta / m_fLastStep, -limit, limit);
        delta = m_fLastDelta + d * change;
    }
    m_fLastDelta = delta;
    m_fLastStep = d;
    m_fCurrent += delta;
}

CArborWind2::CArborWind2() { SetQuantities(1, 1); }

void CArborWind2::SetQuantities(int windMatrices, int leafAngles)
{
    windMatrices = std::max(windMatrices, 1);
    leafAngles = std::max(leafAngles, 1);
    if (windMatrices > kMaxWindMatrices) {
        ArbWarning("%d wind matrices asked, the tree effect holds %d", windMatrices, kMaxWindMatrices);
        windMatrices = kMaxWindMatrices;
    }
    if (leafAngles > kMaxLeafAngles) {
        ArbWarning("%d leaf angles asked, the tree effect holds %d", leafAngles, kMaxLeafAngles);
        leafAngles = kMaxLeafAngles;
    }
    // New matrices hold the default until Advance computes them; oscillator phases are kept.
    m_aMatrices.assign(size_t(windMatrices), CWindTransform());
    m_acOscillators[kBranchOscillationX].m_afOutputs.assign(size_t(windMatrices), 0.0f);
    m_acOscillators[kBranchOscillationY].m_afOutputs.assign(size_t(windMatrices), 0.0f);
    m_acOscillators[kLeafRocking].m_afOutputs.assign(size_t(leafAngles), 0.0f);
    m_acOscillators[kLeafRustling].m_afOutputs.assign(size_t(leafAngles), 0.0f);
    m_nLeafAngles = leafAngles;
}

void CArborWind2::SetWindStrengthAndDirection(float strength, float x, float y, float z)
{
    m_fBaseStrength = std::clamp(strength, 0.0f, 1.0f);
    const float squared = x * x + y * y + z * z;
    // A zero direction stays zero, so the bend eases out instead of dividing by zero.
    if (squared != 0.0f) {
        const float length = std::sqrt(squared);
        x /= length;
        y /= length;
        z /= length;
    }
    m_acDirection[0].m_fTarget = x;
    m_acDirection[1].m_fTarget = y;
    m_acDirection[2].m_fTarget = z;
}

void CArborWind2::Advance(float time, bool computeWindMatrices)
{
    // `time` is an absolute clock, and the first call measures from zero.
    const float dt = time - m_fLastTime;
    m_fLastTime = time;

    if (time > m_fGustEndTime) {
        m_fCurrentGust = 0.0f;
        // Scaling by dt keeps the gust rate about the same at different frame rates: a frequency
        // of 0.1 and a dt of 0.02 give a chance of 0.002.
        if (ArbWindRandom() < m_fGustFrequency * dt) {
            const float strength = ArbWindRandom();
            const float duration = ArbWindRandom();
            m_fCurrentGust = (strength + 0.25f) * m_fGustStrength;
            // With a random value of 0.5 and a duration setting of 10, the gust lasts 1.5 * 5 =
            // 7.5.
            m_fGustEndTime = time + (duration + 1.0f) * (m_fGustDuration * 0.5f);
        }
    }

    m_cStrength.m_fTarget = std::clamp(m_fBaseStrength + m_fCurrentGust, 0.0f, 1.0f);
    m_cStrength.Step(dt, m_fResponse, m_fResponseLimit);
    // Easing can overshoot, and a negative base would make the powers below NaN for fractional
    // exponents.
    m_cStrength.m_fCurrent = std::clamp(m_cStrength.m_fCurrent, 0.0f, 1.0f);
    for (SFollower& axis : m_acDirection)
        axis.Step(dt, m_fResponse, m_fResponseLimit);

    const float strength = m_cStrength.m_fCurrent;
    const float branchFactor = std::pow(strength, m_fBranchExponent);
    const float leafFactor = std::pow(strength, m_fLeafExponent);
    const float x = m_acDirection[0].m_fCurrent, y = m_acDirection[1].m_fCurrent, z = m_acDirection[2].m_fCurrent;
    const float squared = x * x + y * y + z * z;
    // Direction is eased per axis, so its length shrinks while the wind turns round and the bend
    // shrinks with it.
    m_fBendAngle = (squared != 0.0f ? std::sqrt(squared) : 0.0f) * m_fMaxBendAngle * branchFactor;

    m_acOscillators[kBranchOscillationX].Step(dt, branchFactor);
    m_acOscillators[kBranchOscillationY].Step(dt, branchFactor);
    m_acOscillators[kLeafRocking].Step(dt, leafFactor);
    m_acOscillators[kLeafRustling].Step(dt, leafFactor);

    // The leaf angles are already updated here; the matrices keep their previous values.
    if (!computeWindMatrices)
        return;
    // The angle is measured from +y, so sa and ca are the wind's x and y. The first axis is level
    // and square to the wind, tipping up-vectors downwind; the second lies along the wind and
    // rocks them sideways.
    const float a = std::atan2(x, y);
    const float ca = std::cos(a), sa = std::sin(a);
    const arbor::ArbVector<float>& bend = m_acOscillators[kBranchOscillationY].m_afOutputs;
    const arbor::ArbVector<float>& sway = m_acOscillators[kBranchOscillationX].m_afOutputs;
    for (size_t i = 0; i < m_aMatrices.size(); ++i) {
        CWindTransform across, along;
        across.SetRotation(bend[i] + m_fBendAngle, -ca, sa, 0.0f);
        along.SetRotation(sway[i], -sa, -ca, 0.0f);
        m_aMatrices[i] = CWindTransform::Multiply3x3(across, along);
    }
}

const CWindTransform* CArborWind2::GetWindMatrix(unsigned index) const
{
    return index < m_aMatrices.size() ? &m_aMatrices[index] : nullptr;
}

bool CArborWind2::CopyOutputs(int which, arbor::ArbVector<float>& angles) const
{
    // The caller sizes `angles` beforehand; on a mismatch it is left untouched.
    const arbor::ArbVector<float>& outputs = m_acOscillators[which].m_afOutputs;
    if (angles.size() != outputs.size())
        return false;
    std::copy(outputs.begin(), outputs.end(), angles.begin());
    return true;
}

bool CArborWind2::GetRockAngles(arbor::ArbVector<float>& angles) const { return CopyOutputs(kLeafRocking, angles); }
bool CArborWind2::GetRustleAngles(arbor::ArbVector<float>& angles) const { return CopyOutputs(kLeafRustling, angles); }

bool CArborWind2::Load(const char* path)
{
    void* data = nullptr;
    const uint64_t bytes = PXFile_Load(path ? path : "", arbor::kTreeHeapFlags, &data, 4);
    if (!data)
        return false;
    const bool loaded = bytes > 0 && LoadFromText(static_cast<const char*>(data), size_t(bytes));
    PXFile_Free(data);
    return loaded;
}

bool CArborWind2::LoadFromText(const char* text, size_t size)
{
    if (!text)
        return false;
    CArbWindTokens tokens(text, size);
    std::string key;
    // Entries may come in any order, and a repeated key overrides the earlier one. Each is applied
    // at once, so a failure part-way leaves the earlier ones in force.
    for (int entry = 0; entry < 10; ++entry) {
        if (!tokens.Next(key))
            return false;
        int known = -1;
        for (int k = 0; k < 10; ++k)
            if (key == kArbWindKeys[k].name)
                known = k;
        if (known < 0)
            continue;
        double values[4] = {};
        for (int v = 0; v < kArbWindKeys[known].values; ++v) {
            if (!tokens.Number(values[v]))
                return false;
            // Only the counts may be out of range; they are capped.
            if (known != 0 && !std::isfinite(float(values[v])))
                return false;
        }
        ApplyEntry(known, values);
    }
    return true;
}

void CArborWind2::ApplyEntry(int key, const double* v)
{
    // Case numbers are positions in kArbWindKeys, so reordering that table means changing them
    // too.
    switch (key) {
    case 0:
        SetQuantities(ArbWindCount(v[0]), ArbWindCount(v[1]));
        break;
    case 1:
        m_fResponse = float(v[0]);
        m_fResponseLimit = float(v[1]);
        break;
    case 2:
        m_fMaxBendAngle = float(v[0]);
        break;
    case 3:
        m_fBranchExponent = float(v[0]);
        break;
    case 4:
        m_fLeafExponent = float(v[0]);
        break;
    case 5:
        m_fGustStrength = float(v[0]);
        m_fGustFrequency = float(v[1]);
        m_fGustDuration = float(v[2]);
        break;
    default: {
        // Keys 6 to 9 map to oscillators 0 to 3, in the order of the enum.
        SOscillator& o = m_acOscillators[key - 6];
        o.m_fLowAngle = float(v[0]);
        o.m_fLowSpeed = float(v[1]);
        o.m_fHighAngle = float(v[2]);
        o.m_fHighSpeed = float(v[3]);
        break;
    }
    }
}
