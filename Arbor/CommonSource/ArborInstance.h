#pragma once
// One placed copy of a tree model in one cull view: which tree it shows,
// where it stands, how it is turned and scaled, and the level-of-detail
// state the cull engine writes each frame and the draw passes read. Records
// live by value in the forest's instance pool and are copied bytewise.

#include <cstdint>

#include "Platform/D3DX/D3DXMath.h"

class CArborWrapper;

class CArborInstance {
public:
    CArborInstance();
    // Clears the tree; frees nothing (the leaf centre tables belong to the
    // tree component, which calls ReleaseLeafPositions).
    ~CArborInstance();

    // Stores the base of the trunk; with a tree set, also the height of the
    // middle of its box at the scale in force (so the scale is set first).
    void SetPosition(const float* position);
    // Negative angles are brought into [0, 2 pi); the trig follows the angle.
    void SetRotation(float angle);
    // World matrix = S x R x T (row vectors), R left out at angle 0.
    void UpdateTransform();
    // Level of detail from the cull engine: 0 or less draws the billboard only.
    void SetLod(float lod);
    // World-space centres of the tree's leaf cards for every leaf level;
    // mesh leaves are skipped. With `reuse` the tables are overwritten in place.
    void ComputeLeafPositions(CArborWrapper* tree, bool reuse);
    void ReleaseLeafPositions();

    int GetBranchLevel() const { return m_acActiveLevels[0]; }
    float GetBranchAlpha() const { return m_afAlphaTestValues[0]; }
    int GetFrondLevel() const { return m_acActiveLevels[1]; }
    float GetFrondAlpha() const { return m_afAlphaTestValues[1]; }
    int GetLeafLevel(int slot) const { return m_acActiveLevels[2 + (slot & 1)]; }
    float GetLeafAlpha(int slot) const { return m_afAlphaTestValues[2 + (slot & 1)]; }
    bool GetBillboardActive() const { return m_bBillboardActive != 0; }
    float GetBillboardFade() const { return m_fBillboardFade; }
    const float* GetRotationTrig() const { return m_afRotationTrig; }
    float GetWindMatrixOffset() const { return m_fWindMatrixOffset; }
    float GetRotation() const { return m_fRotation; }
    float GetScale() const { return m_fScale; }
    const float* GetPosition() const { return m_afPosition; }
    float GetBoxCentreHeight() const { return m_fBoxCentreHeight; }
    float GetLod() const { return m_fLod; }
    bool IsCulled() const { return m_bCulled != 0; }
    void SetCulled(bool culled) { m_bCulled = culled ? 1 : 0; }
    const D3DXMATRIX& GetWorldMatrix() const { return m_mWorld; }
    float* const* GetLeafCentres() const { return m_ppLeafCentres; }
    CArborWrapper* GetTree() const { return m_pTree; }
    void SetTree(CArborWrapper* tree) { m_pTree = tree; }
    CArborWrapper* GetSlotOwner() const { return m_pSlotOwner; }
    void SetSlotOwner(CArborWrapper* owner) { m_pSlotOwner = owner; }
    void* GetCollisionInstance() const { return m_pCollisionInstance; }
    void SetCollisionInstance(void* instance) { m_pCollisionInstance = instance; }
    void SetScale(float scale) { m_fScale = scale; }
    void SetWindMatrixOffset(float fraction) { m_fWindMatrixOffset = float(int(fraction * 10.0f)); }

    // Written by the tree component.
    float m_afPickColour[4] = {};
    float m_fExtraValue = 0.0f;
    uint8_t m_uiView = 0;
    uint8_t m_uiGeometryMask = 0;
    CArborInstance* m_apViewCopies[5] = {};

private:
    float** m_ppLeafCentres = nullptr;
    D3DXMATRIX m_mWorld = {};
    CArborWrapper* m_pSlotOwner = nullptr;
    void* m_pCollisionInstance = nullptr;
    CArborWrapper* m_pTree = nullptr;
    float m_afPosition[3] = {0.0f, 0.0f, 0.0f};
    float m_fBoxCentreHeight = 0.0f;
    float m_fRotation = 0.0f;
    float m_afRotationTrig[4] = {0.0f, 1.0f, 0.0f, 0.0f};
    float m_fScale = 1.0f;
    float m_fWindMatrixOffset = 0.0f;
    float m_fLod = 1.0f;
    float m_afAlphaTestValues[4] = {84.0f, 84.0f, 84.0f, 84.0f};
    int8_t m_acActiveLevels[4] = {0, 0, 0, 0};
    uint8_t m_bBillboardActive = 0;
    uint8_t m_bCulled = 0;
    float m_fBillboardFade = 0.0f;
};
