/*
 * Turns wind settings into leaf rocking angles and picks matrices from one table shared by the
 * CWindEngine objects. A constructor allocates four matrices if no table exists yet, and the
 * destructor that brings the live count to zero frees them. SetFromWindInfo derives the speed and
 * amplitude that RockAngle combines with the shared clock; until then the amplitude is zero.
 */
#include "Arbor/SourceCode/WindEngine.h"

#include "Arbor/Include/ArborMemory.h"
#include "Arbor/SourceCode/TreeEngine.h"

namespace arbor {

namespace {
stMatrix4* g_matrices = nullptr;
int g_count = 0;
int g_liveEngines = 0;
float g_time = 0.0f;
const stMatrix4 kIdentity;
}  // namespace

const float kLeafAngleOffsets[30] = {6,  -10, 16, -8, 2,  -18, -14, 0,  -4, 10, -6, 8,  4,  -2, 14,
                                     -12, 14, -16, 4, -18, 13, 9,   17, -9, 3,  -7, -15, 7, -5, 15};

void CWindMatrices::Resize(int n)
{
    if (n < 0) n = 0;
    if (n > 0xFFFF) n = 0xFFFF;
    TreeDeleteArray(g_matrices, "CWindMatrices::Resize, m_pMatrices");
    // The count is zero while the table is replaced and rises after the allocation returns, so it
    // does not count matrices that are not there yet.
    g_count = 0;
    g_matrices = TreeNewArray<stMatrix4>(size_t(n), "CWindMatrices::Resize, m_pMatrices");
    g_count = n;
}
int CWindMatrices::Count() { return g_count; }
const stMatrix4* CWindMatrices::Matrices() { return g_matrices; }
const float* CWindMatrices::Matrix(int i)
{
    if (!g_matrices || g_count <= 0) return kIdentity.m;
    return g_matrices[((i % g_count) + g_count) % g_count].m;
}
void CWindMatrices::Release()
{
    g_count = 0;
    TreeDeleteArray(g_matrices, "~CWindMatrices, m_pMatrices");
}

CWindEngine::CWindEngine()
{
    if (!g_matrices) CWindMatrices::Resize(4);
    ++g_liveEngines;
}

CWindEngine::~CWindEngine()
{
    if (--g_liveEngines == 0) CWindMatrices::Release();
}

void CWindEngine::SetFromWindInfo(const SArbWindInfo& info)
{
    angleFactor = info.factors.x;
    speedFactor = info.factors.y;
    oscillationSpeed = 8.0f * info.strength * speedFactor;
    rockingAmplitude = 180.0f * info.strength * angleFactor;
    strength = info.strength;
}

void CWindEngine::SetLocalMatrixRange(int start, int span)
{
    localStart = start;
    localSpan = span;
}

float CWindEngine::RockAngle(float x) const
{
    if (leafRocking) {
        float s = std::sin(phaseOffset + x + oscillationSpeed * g_time);
        float A = rockingAmplitude;
        // Maps the sine from -1..1 onto -A..A. Strength 0.25 with an angle factor of 1 gives A =
        // 45.
        return -A + (A - (-A)) * ((s + 1.0f) * 0.5f);
    }
    float s = std::sin(x);
    float lo = -0.15f * angleFactor, hi = 0.15f * angleFactor;
    return lo + (hi - lo) * ((s + 1.0f) * 0.5f);
}

void CWindEngine::RotateLeafCard(float azimuth, float pitch, int c, float x, Mat3& M) const
{
    // Card 0 takes offset 6 for azimuth and, from the far end of the table, 15 for pitch.
    int i = ((c % 30) + 30) % 30;
    M = RotZ(azimuth + kLeafAngleOffsets[i]) * M;
    M = RotY(pitch + kLeafAngleOffsets[29 - i]) * M;
    M = RotX(RockAngle(x)) * M;
}

void CWindEngine::RockLeafMesh(float x, Mat3& M) const { M = RotX(RockAngle(x)) * M; }

uint8_t CWindEngine::MatrixIndex(int selector) const
{
    int span = localSpan & 0xFF;
    if (span < 1) span = 1;
    // Start 2, span 4 and selector 7 give 2 + 3 = 5, which a table of four wraps to 1.
    int v = localStart + int(uint8_t(selector)) % span;
    int count = g_count > 0 ? g_count : 1;
    return uint8_t((v % count) & 0xFF);
}

float CWindEngine::Time() { return g_time; }
void CWindEngine::SetTime(float t) { g_time = t; }

}  // namespace arbor
