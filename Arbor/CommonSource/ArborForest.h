#pragma once
// The forest of one course: the tree models, every placed instance, five
// view slots with a cull engine each, the wind driver, light and fog, the
// four geometry buffers all trees share and the combined 360-degree
// billboard table.

#include <cstdint>
#include <string>

#include "Arbor/CommonSource/ArbEffect.h"
#include "Arbor/CommonSource/ArbGeometryBuffer.h"
#include "Arbor/CommonSource/ArbTexture.h"
#include "Arbor/CommonSource/ArborCullEngine.h"
#include "Arbor/CommonSource/ArborInstance.h"
#include "Arbor/CommonSource/ArborWind2.h"
#include "Arbor/CommonSource/ArborWrapper.h"
#include "Arbor/Include/ArborMemory.h"

class CArborForest {
public:
    static constexpr int kViews = 5;

    CArborForest();
    virtual ~CArborForest();
    CArborForest(const CArborForest&) = delete;
    CArborForest& operator=(const CArborForest&) = delete;

    // The forest owns the wrapper; forest indices follow the order of adding.
    void AddTree(CArborWrapper* tree);
    const arbor::ArbVector<CArborWrapper*>& GetTrees() const { return m_aTrees; }
    arbor::ArbVector<CArborInstance>& GetInstances() { return m_aInstances; }

    // Views 0..4; others are refused and keep the current one.
    bool SetViewIndex(int view);
    int GetViewIndex() const { return m_nViewIndex; }
    void SetProjection(float aspect, float fieldOfView, float nearDistance, float farDistance);
    void SetLodDistances(float start, float end);
    void SetLodPosition(const float* point);
    void SetLight(const float* direction, const float* colour, float diffuseScale);
    void SetFog(float start, float end, const float* colour);
    void SetWindDirection(float x, float y, float z);
    void SetWindStrength(float strength);
    void ApplyWind();
    void SetAlphaTestEnabled(bool on) { m_bAlphaTestEnabled = on; }
    // The member and its process-wide copy.
    void SetSunShadowMode(bool on);
    // The member alone (the tree component's submission).
    void SetSunShadowMember(bool on) { m_bSunShadowMode = on; }
    bool GetSunShadowMember() const { return m_bSunShadowMode; }
    static bool GetSunShadowMode();

    void LoadArborWind(const char* path);
    // Sorts the instances by tree, fills and finishes the shared buffers,
    // prepares each tree's billboard data and frees the trees' transient data.
    bool InitGraphics(const char* folder);
    void Build360TexCoords();
    // Composite leaf, billboard diffuse, billboard normal and self-shadow
    // images: the first tree naming an existing file in `folder` wins.
    enum { kCompositeLeaf, kCompositeBillboard, kCompositeBillboardNormal, kCompositeSelfShadow, kCompositeKinds };
    void CollectCompositeMapNames(const char* folder, std::string* paths);
    void LoadCompositeTextures(const char* folder);
    // The tree effect: macros from the wind counts and the 360 table, then
    // the thirteen techniques and every constant by name. False (with the
    // error box) when the effect does not compile; nothing is set up
    // without trees.
    bool SetupEffect();
    static arbor::ArbVector<std::string> EffectMacros(int windMatrices, int leafAngles, size_t tableFloats, size_t trees,
                                                      bool atmosphere, bool* support360);
    // 1 - (dot + 1) / 2 of the horizontal light and camera directions.
    static float BillboardLightAdjust(const float* light, const float* camera);
    // Renders the current view's visible trees: mask 0x01 branches, 0x02
    // leaves, 0x04 fronds, 0x08 billboards; pass 0 normal, 1 shadow (other
    // passes are refused).
    bool Draw(int mask, int pass);
    bool SetSelfShadow(bool on);
    // Scattering per point (extinction, in-scattering, 4 floats each) from
    // the course lighting; without it the table keeps what it held.
    using AtmosphereSource = bool (*)(const float* point, float* extinction, float* inscattering, void* user);
    void SetAtmosphereSource(AtmosphereSource source, void* user)
    {
        m_pAtmosphereSource = source;
        m_pAtmosphereUser = user;
    }
    const arbor::ArbVector<float>& GetAtmosphereTable() const { return m_afAtmosphere; }
    void SetTextureMipBias(float bias) { m_fMipBias = bias; }
    void UploadWindMatrices();
    void UploadLeafAngles(const CArbEffectConstant& constant);
    void SetAtmosphereEnabled(bool on) { m_bAtmosphereEnabled = on; }
    void SetEffectFileName(const char* name) { m_effectFileName = name ? name : ""; }
    const CArbTechnique& GetTechnique(int index) const { return m_acTechniques[index]; }
    const CArbEffectConstant& GetConstant(int index) const { return m_acConstants[index]; }
    bool Supports360Billboards() const { return m_b360Supported; }
    static const char* const kTechniqueNames[13];
    static const char* const kConstantNames[];
    static const int kConstantCount;

    const CArbTexture& GetCompositeTexture(int kind) const { return m_acComposites[kind]; }
    const CArbTexture& GetWhiteTexture() const { return m_cWhite; }
    const CArbTexture& GetNoDetailTexture() const { return m_cNoDetail; }

    // Matrices are 16 floats, row-major, row vectors.
    void UpdateView(const float* position, const float* projection, const float* view, const float* cullProjection,
                    const float* cullView, bool force, const float* focus);
    void AdvanceWind(float time);

    CArborCullEngine& GetCullEngine(int view) { return m_acCullEngines[view]; }
    CArborWind2& GetWind() { return m_cWind; }
    const arbor::ArbVector<float>& Get360Table() const { return m_a360Table; }
    const arbor::ArbVector<const CWindTransform*>& GetWindMatrices() const { return m_apWindMatrices; }
    const arbor::ArbVector<float>& GetRockAngles() const { return m_afRockAngles; }
    const arbor::ArbVector<float>& GetRustleAngles() const { return m_afRustleAngles; }
    float GetSelfShadowPhase() const { return m_fSelfShadowPhase; }
    const float* GetSelfShadowMotion() const { return m_afSelfShadowMotion; }
    CArbTightlyPackedBuffer& GetBranchBuffer() { return m_cBranchBuffer; }
    CArbTightlyPackedBuffer& GetFrondBuffer() { return m_cFrondBuffer; }
    CArbTightlyPackedBuffer& GetLeafCardBuffer() { return m_cLeafCardBuffer; }
    CArbTightlyPackedBuffer& GetLeafMeshBuffer() { return m_cLeafMeshBuffer; }
    const float* GetLightDirection() const { return m_afLightDirection; }
    const float* GetFogColour() const { return m_afFogColour; }

private:
    SArbWindCounts WindCounts() const;
    int VisibleCount(int tree);
    bool SkipTree(int tree, bool has, int& k);
    static bool BeginKind(const CArbTechnique& technique, CArbTightlyPackedBuffer& buffer, bool indexed);
    void FillAtmosphere();
    void SetMaterial(const CArborWrapper& tree, const float* material, int shaderParam);
    void SetInstance(const CArborInstance& instance, int k, bool atmosphere);
    void DrawStrips(int kind, int pass, CArbTightlyPackedBuffer& buffer);
    void DrawStripsFixed(int kind, CArbTightlyPackedBuffer& buffer);
    template <class PerTree, class PerInstance>
    void WalkStrips(bool branches, bool frondMask, PerTree perTree, PerInstance perInstance);
    void SetFixedFunctionMaterial(const float* material);
    void DrawLeaves(bool cards, int pass);
    void DrawLeafCardsFixed();
    void DrawLeafMeshesFixed();
    void SetFixedFunctionFog();
    void SetBillboardLighting(int set);
    void DrawBillboardSet(int set, int pass);
    void SendAlpha(float alpha, float& last, int pass);
    void TakeWindOutputs();
    void SetupKind(CArbTightlyPackedBuffer& buffer, void (CArborWrapper::*setup)(CArbImmediateModeBuffer&, const SArbWindCounts&),
                   void (CArborRT::*release)(), bool (CArborWrapper::*has)() const, int indexKind);

    arbor::ArbVector<CArborWrapper*> m_aTrees;
    arbor::ArbVector<CArborInstance> m_aInstances;
    bool m_bSunShadowMode = false;
    bool m_bAtmosphereEnabled = false;
    float m_afWindDirection[3] = {0.0f, 0.0f, 0.0f};
    float m_fWindStrength = 0.0f;
    float m_aafViews[kViews][16] = {};
    float m_aafProjections[kViews][16] = {};
    float m_afLightDirection[3] = {-0.707f, 0.0f, 0.707f};
    float m_afLightColour[3] = {1.0f, 1.0f, 1.0f};
    float m_fDiffuseScale = 1.0f;
    CArbTightlyPackedBuffer m_cBranchBuffer, m_cFrondBuffer, m_cLeafCardBuffer, m_cLeafMeshBuffer;
    CArbTexture m_acComposites[kCompositeKinds];
    CArbTexture m_cWhite, m_cNoDetail;
    arbor::ArbVector<float> m_a360Table;
    float m_fFogStart = 300.0f, m_fFogEnd = 2000.0f;
    float m_afFogColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    bool m_bAlphaTestEnabled = true;
    CArborCullEngine m_acCullEngines[kViews];
    CArborWind2 m_cWind;
    int m_nViewIndex = 4;
    arbor::ArbVector<const CWindTransform*> m_apWindMatrices;
    arbor::ArbVector<float> m_afRockAngles, m_afRustleAngles;
    float m_fLastWindTime = 0.0f;
    float m_fSelfShadowPhase = 0.0f;
    float m_afSelfShadowMotion[2] = {0.0f, 0.0f};
    arbor::ArbVector<float> m_afLeafAngleUpload;
    std::string m_effectFileName = "Arbor\\Shaders\\Arbor.fx";
    CArbEffect m_cEffect;
    CArbTechnique m_acTechniques[13];
    CArbEffectConstant m_acConstants[55];
    bool m_b360Supported = false;
    arbor::ArbVector<float> m_afAtmosphere = arbor::ArbVector<float>(1000 * 8, 0.0f);
    AtmosphereSource m_pAtmosphereSource = nullptr;
    void* m_pAtmosphereUser = nullptr;
    bool m_bSelfShadowBound = false;
    float m_fMipBias = 0.0f;
    // Read by UpdateView; nothing sets it.
    uint8_t m_bForceUpdate = 0;
};
