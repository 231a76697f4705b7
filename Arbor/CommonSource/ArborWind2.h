#pragma once
// The forest's wind driver: turns a wind strength and direction into the
// per-frame wind matrices the tree effect bends branches with and two sets of
// leaf angles (rocking and rustling), with random gusts and strength and
// direction eased towards their targets under a rate limit. Tuned by the
// environment's "ArborWind.ini".

#include <cstddef>

#include "Arbor/Include/ArborMemory.h"

// A 4 x 4 row-major matrix (element (r, c) is m[4r + c]). Its default is
// not the identity: m22 is 1.1.
class CWindTransform {
public:
    CWindTransform();
    // Rotation by `degrees` about the (unnormalised) axis (x, y, z).
    void SetRotation(float degrees, float x, float y, float z);
    // The 3 x 3 product p x q; translation dropped, row 3 = (0, 0, 0, 1).
    static CWindTransform Multiply3x3(const CWindTransform& p, const CWindTransform& q);
    float m[16];
};

class CArborWind2 {
public:
    // What the tree effect's arrays hold inside the vertex registers.
    static constexpr int kMaxWindMatrices = 16;
    static constexpr int kMaxLeafAngles = 64;

    struct SOscillator {
        float m_fLowAngle = 10.0f, m_fHighAngle = 4.0f;
        float m_fLowSpeed = 0.01f, m_fHighSpeed = 0.3f;
        float m_fPhase = 0.0f;
        arbor::ArbVector<float> m_afOutputs;
        void Step(float dt, float factor);
    };
    struct SFollower {
        float m_fTarget = 0.0f, m_fCurrent = 0.0f, m_fLastDelta = 0.0f, m_fLastStep = 0.0f;
        void Step(float dt, float response, float limit);
    };

    CArborWind2();

    // Counts below 1 become 1, counts past the effect's arrays are capped
    // with a warning; outputs are reset.
    void SetQuantities(int windMatrices, int leafAngles);
    void SetWindStrengthAndDirection(float strength, float x, float y, float z);
    void Advance(float time, bool computeWindMatrices);

    float GetFinalStrength() const { return m_cStrength.m_fCurrent; }
    unsigned GetNumWindMatrices() const { return unsigned(m_aMatrices.size()); }
    const CWindTransform* GetWindMatrix(unsigned index) const;
    int GetNumLeafAngles() const { return m_nLeafAngles; }
    bool GetRockAngles(arbor::ArbVector<float>& angles) const;
    bool GetRustleAngles(arbor::ArbVector<float>& angles) const;

    // Reads the wind parameter file; true when ten entries were parsed.
    bool Load(const char* path);
    // The parser over a text in memory (up to `size` bytes or the first zero).
    bool LoadFromText(const char* text, size_t size);

    // Read by tests.
    enum { kBranchOscillationX, kBranchOscillationY, kLeafRocking, kLeafRustling };
    const SOscillator& GetOscillator(int which) const { return m_acOscillators[which]; }
    const SFollower& GetStrengthFollower() const { return m_cStrength; }
    const SFollower& GetDirectionFollower(int axis) const { return m_acDirection[axis]; }
    float GetBendAngle() const { return m_fBendAngle; }
    float GetBaseStrength() const { return m_fBaseStrength; }
    float GetCurrentGust() const { return m_fCurrentGust; }
    float GetMaxBendAngle() const { return m_fMaxBendAngle; }
    float GetResponse() const { return m_fResponse; }
    float GetResponseLimit() const { return m_fResponseLimit; }
    const float* GetGustValues() const { return &m_fGustStrength; }
    float GetBranchExponent() const { return m_fBranchExponent; }
    float GetLeafExponent() const { return m_fLeafExponent; }

private:
    void ApplyEntry(int key, const double* values);
    bool CopyOutputs(int which, arbor::ArbVector<float>& angles) const;

    SOscillator m_acOscillators[4];
    float m_fMaxBendAngle = 0.0f;
    float m_fResponse = 1.0f, m_fResponseLimit = 0.0f;
    float m_fGustStrength = 0.0f, m_fGustFrequency = 0.0f, m_fGustDuration = 0.0f;
    float m_fBranchExponent = 1.0f, m_fLeafExponent = 1.0f;
    float m_fLastTime = 0.0f, m_fBaseStrength = 0.0f, m_fCurrentGust = 0.0f, m_fGustEndTime = 0.0f;
    SFollower m_cStrength;
    SFollower m_acDirection[3];
    float m_fBendAngle = 0.0f;
    arbor::ArbVector<CWindTransform> m_aMatrices;
    int m_nLeafAngles = 1;
};
