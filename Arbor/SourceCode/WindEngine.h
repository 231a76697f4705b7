#pragma once
// Shared wind matrices, per-tree wind state and leaf card rotations.

#include <cstdint>

#include "Arbor/SourceCode/ArbMath.h"

namespace arbor {

struct SArbWindInfo;

class CWindMatrices {
public:
    static void Resize(int n);
    static int Count();
    static const stMatrix4* Matrices();
    // Matrix i, taken modulo the current count so a shrunken table is never
    // read past its end.
    static const float* Matrix(int i);
    static void Release();
};

extern const float kLeafAngleOffsets[30];
inline float LeafAngleOffset(int c) { return kLeafAngleOffsets[((c % 30) + 30) % 30]; }

class CWindEngine {
public:
    CWindEngine();
    ~CWindEngine();
    CWindEngine(const CWindEngine&) = delete;
    CWindEngine& operator=(const CWindEngine&) = delete;

    void SetFromWindInfo(const SArbWindInfo& info);
    void SetLocalMatrixRange(int start, int span);
    float RockAngle(float phase) const;
    void RotateLeafCard(float azimuth, float pitch, int card, float phase, Mat3& M) const;
    void RockLeafMesh(float phase, Mat3& M) const;
    // start + (selector as a byte) mod span, kept within the shared table.
    uint8_t MatrixIndex(int selector) const;

    static float Time();
    static void SetTime(float t);

    float phaseOffset = 0.0f;
    float strength = 0.25f;
    int branchMethod = 2;
    int frondMethod = 2;
    int leafMethod = 2;
    bool leafRocking = true;
    float angleFactor = 1.0f;
    float speedFactor = 1.0f;
    float oscillationSpeed = 0.0f;
    float rockingAmplitude = 0.0f;
    int localStart = 0;
    int localSpan = 4;
    float rockAngleScale = 1.0f;
    float rustleAngleScale = 1.0f;
};

}  // namespace arbor
