#pragma once
// The platform model: every "MDL\0" asset the game creates is one. On top of
// the shared model it keeps the chunk types this platform reads (vertex
// data, meshes, wedge tables), the render flags, colour and alpha, the
// lights chosen for it, the morph state, its shadow model and the device
// resources that a lost device invalidates.
//
// The chunk classes live in their own headers: PCModelData.h (vertex data
// and wedge tables) and PCModelMesh.h (meshes and their device buffers).
// Drawing (cull test, submission, sort-bin items, lights, world matrices)
// is in PCModelRender.cpp.

#include <cstdint>

#include "MS3DDevice.h"
#include "MSD3DResource.h"
#include "PXModel.h"
#include "Platform/D3D9/D3D9Types.h"

struct tPXActiveLight;
struct tPXLightSet;
struct tPCShadowVolume;

class tPCModel : public tPXModel, public MSD3DResource {
public:
    class tData;     // 'DATA' "Vertex Data" (PCModelData.h)
    class tPCWedge;  // 'WDGE' "PCWedge" (PCModelData.h)
    class tMesh;     // 'MESH' "Mesh" (PCModelMesh.h)

    // The registered model type: the shared chunk types, then vertex data,
    // mesh and wedge, in that order.
    class tType : public tPXModel::tType {
    public:
        tType();
        tPXAsset* Create(const char* name) override;
    };

    // Render flags.
    enum : uint32_t {
        kRenderSkinned = 0x01,
        kRenderLit = 0x02,
        kRenderNoDepthTest = 0x04,
        kRenderNoDepthWrite = 0x08,
        kRenderShadow = 0x10,
        kRenderSkip = 0x40,
        kRenderNoFog = 0x80,
        kRenderNoColourWrite = 0x100,
    };

    // Model flags read by the platform model (beside the shared ones).
    enum : uint32_t {
        kSeparateShadow = 0x01,
        kBillboard = 0x80,
        kAlwaysReceivesShadows = 0x1000,
        kCastsShadows = 0x2000,
        kTinted = 0x4000,
    };

    // Copy flags of a copy with its own morph state, and of one without a
    // shadow model.
    enum : uint32_t { kCopyOwnMorph = 0x02 | 0x04, kCopyNoShadow = 0x80 };

    // At most this many vertex-data chunks carry morph data in one model.
    static constexpr int32_t kMaxMorphData = 32;
    // Lights chosen for one model.
    static constexpr int32_t kMaxLights = 2;
    // Floats of the light-constant block: two device light records.
    static constexpr int32_t kLightConstantFloats = 52;
    // Bytes of one instance record in the instance buffer.
    static constexpr uint32_t kInstanceRecordSize = 64;
    // The shadow depth a shadow model gets when drawn by PrepareDraw.
    static constexpr float kShadowModelDepth = -200.0f;

    // One morph record per model, shared by copies made without their own.
    struct tMorph {
        int32_t targetCount = 0;
        int32_t dataCount = 0;
        float* applied = nullptr;  // weights per LOD, or (A, B, fraction) per LOD
        float* weights = nullptr;  // weight mode only
        int16_t frameA = 0;
        int16_t frameB = 0;
        float fraction = 0.0f;
    };

    explicit tPCModel(const char* name);
    ~tPCModel() override;

    // The asset.
    tPXAsset::tType* GetType() override { return Type(); }
    static tType* Type();
    void FreeData() override;
    uint32_t GetObjectSize() override;
    bool Load(tPXFileReader& reader, uint32_t size, uint32_t version) override;
    bool PostLoad(bool failed) override;
    void SetReady() override;
    // The copy, then what a finished copy needs: ready on the main thread
    // (queued otherwise), its own morph state with copy flags 0x02 or 0x04,
    // its shadow model.
    bool CopyFrom(tPXAssetReferenceable* source, uint32_t parameter, bool failed) override;

    // The device resource: restore and invalidate the meshes and the
    // instance buffer.
    bool OnDeviceReset(int32_t reason) override;
    bool OnDeviceLost(int32_t reason) override;
    void RestoreDeviceObjects();
    void InvalidateDeviceObjects();

    // Morph state. The record is made by the vertex-animation loader; the
    // operations below do nothing without one.
    bool CreateMorphRecord();
    const tMorph* GetMorph() const { return m_morph; }
    // 0 no morph data, 1 weights, 2 vertex frames.
    int32_t GetMorphMode() const { return m_morphMode; }
    int32_t GetMorphTargetCount() const { return m_morph ? m_morph->targetCount : 0; }
    void SetMorphWeights(const float* weights);
    float* GetMorphWeights() const { return m_morph ? m_morph->weights : nullptr; }
    void SetVertexFrames(int16_t frameA, int16_t frameB, float fraction);
    void BuildMorphTable();
    void ApplyMorphWeights(int32_t lod);
    void ApplyVertexFrames(int32_t lod);
    // The shared submission's calls for the level it chose.
    void AfterSubmitKindOne(int32_t level) override;
    void AfterSubmitKindTwo(int32_t level) override;

    // Morph-data registrations of the vertex-data chunks: false when the
    // chunk is registered already (add), absent (remove) or the table is
    // full.
    bool AddMorphData(tData* data);
    bool RemoveMorphData(tData* data);
    bool HasMorphData(const tData* data) const;
    int32_t GetMorphDataCount() const { return m_morphDataCount; }
    tData* GetMorphData(int32_t index) const
    {
        return index >= 0 && index < m_morphDataCount ? m_morphData[index] : nullptr;
    }

    // Render flags and their setters.
    uint32_t GetRenderFlags() const { return m_renderFlags; }
    void AddRenderFlags(uint32_t flags) { m_renderFlags |= flags; }
    void ClearRenderFlags(uint32_t flags) { m_renderFlags &= ~flags; }
    bool IsShadow() const { return (m_renderFlags & kRenderShadow) != 0; }
    void MakeShadow(tPCModel* owner);
    void DisableDepthTest() { m_renderFlags |= kRenderNoDepthTest; }
    void DisableDepthWrite() { m_renderFlags |= kRenderNoDepthWrite; }
    void DisableColourWrite() { m_renderFlags |= kRenderNoColourWrite; }
    void EnableModelLighting() override { m_renderFlags |= kRenderLit; }
    // The developer menu's panel: the model turning under the debug lights,
    // then its statistics (PCModelDebug.cpp).
    void DebugDump(int32_t x, int32_t y) override;
    // The model page's "Display Model": the viewer (PCModelDebug.cpp).
    void DebugMenu(void* menu) override;
    void SetFogDisabled(bool on)
    {
        if (on)
            m_renderFlags |= kRenderNoFog;
        else
            m_renderFlags &= ~kRenderNoFog;
    }

    // Colour and alpha.
    void SetAlpha(uint8_t alpha);
    uint8_t GetAlpha() const { return m_alpha; }
    float GetAlphaFactor() const { return m_alphaFactor; }
    void SetColour(const float* rgba);
    const float* GetColourFloats() const { return m_colourRGBA; }
    void SetVisible(bool visible) { m_visible = visible ? 1 : 0; }
    bool IsVisible() const { return m_visible != 0; }
    void SetUserValue(float value) { m_userValue = value; }
    float GetUserValue() const { return m_userValue; }
    void SetLightMask(uint32_t mask) { m_lightMask = mask; }
    uint32_t GetLightMask() const { return m_lightMask; }
    // The id the picking draw shows the model by (-1: not pickable, unless
    // its instance records carry picking colours).
    void SetPickingId(int32_t id) { m_pickingId = id; }
    int32_t GetPickingId() const { return m_pickingId; }

    // Drawing (PCModelRender.cpp).
    int32_t Cull(int32_t parentState, const pxcamera* camera) override;
    int32_t Render(const pxcamera* camera, int32_t cullState) override;
    void Render(void* userData, int32_t bucket) override;
    virtual bool PrepareDraw(const msmatrix* transform, int32_t lod);
    int32_t GetLightIndex() const;
    int32_t GetLightCount() const { return m_lightCount; }
    tPXActiveLight* GetLight(int32_t i) const { return i >= 0 && i < m_lightCount ? m_lights[i] : nullptr; }
    const float* GetLightConstants() const { return m_lightConstants; }
    bool IsIdentity() const { return m_identity != 0; }
    // The matrices the meshes draw with: skinned, inverse bind x node.
    const msmatrix* GetWorldMatrices() const { return m_world; }
    int32_t GetWorldMatrixCount() const { return m_worldCount; }
    const pvector& GetWorldCentre() const { return m_worldCentre; }
    float GetViewDepth() const { return m_viewDepth; }
    int32_t GetCullResult() const { return m_cullResult; }
    int32_t GetShadowCullResult() const { return m_shadowCullResult; }
    bool MeshesDirty() const { return m_meshesDirty != 0; }
    void SetMeshesDirty() { m_meshesDirty = 1; }
    float GetShadowDepth() const { return m_shadowDepth; }
    tPCModel* GetShadowOwner() const { return m_shadowOwner; }
    tMS3DVertexBuffer* GetInstanceBuffer() { return m_instanceBufferMade ? &m_instanceBuffer : nullptr; }
    uint16_t GetInstanceCapacity() const { return m_instanceCapacity; }

    // Shadow space (PCModelShadow.cpp). The light set whose caster box the
    // model's shadow extends (none: nothing is extended).
    void SetLightSet(tPXLightSet* set) { m_lightSet = set; }
    tPXLightSet* GetLightSet() const { return m_lightSet; }
    // Extends the light set's caster box by the model's points under the
    // first of `nodes` and copies the node matrices into the model's own.
    void UpdateShadowCasterBounds(const msmatrix* nodes);
    // The volume swept from the bounds along `light` to the shadow plane;
    // false (and `out` untouched) when the plane distance is the largest
    // float. The box form reads the bounds box as it is (refitted in world
    // space for skinned models), the sphere form moves the sphere by `matrix`.
    bool GetShadowVolumeFromBox(const msmatrix& matrix, const pvector& light, tPCShadowVolume* out);
    bool GetShadowVolumeFromSphere(const msmatrix& matrix, const pvector& light, tPCShadowVolume* out);

protected:
    uint32_t m_renderFlags = 0;

private:
    // Morph state of a loaded model or an own copy.
    void BuildMorphState();
    void AllocateMorphArrays();
    void FreeMorphArrays();
    void FreeMorph();
    // Shadow model of a loaded model or a copy, unless shadow mode 3.
    void MakeShadowFor(tPXModel* source);
    bool CreateInstanceBuffer();
    void ReleaseInstanceBuffer();
    void UploadInstances();
    bool SweepShadowVolume(const pvector& centre, float radius, const pvector& light, tPCShadowVolume* out);
    int32_t CullShadowVolume();
    // Drawing helpers (PCModelRender.cpp).
    void UpdateIdentity();
    void RebuildSkinnedBox();
    void BuildWorldMatrices();
    void FaceCamera(const pxcamera& camera);
    void SelectLights(uint32_t mask);
    void DrawLightItem();
    bool EnsureWorldMatrices();
    template <class F>
    void ForEachMesh(F&& f);

    int32_t m_lightCount = 0;
    tPXActiveLight* m_lights[kMaxLights] = {};
    float m_lightConstants[kLightConstantFloats] = {};
    uint8_t m_identity = 0;
    float m_shadowDepth = 0.0f;
    pvector m_worldCentre;
    float m_viewDepth = 0.0f;
    float m_colourRGBA[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_alphaFactor = 1.0f;
    int32_t m_pickingId = -1;
    tMS3DVertexBuffer m_instanceBuffer;
    bool m_instanceBufferMade = false;
    uint16_t m_instanceCapacity = 0;
    int32_t m_cullResult = 0;
    int32_t m_shadowCullResult = 0;
    uint32_t m_meshesDirty = 0;
    tMorph* m_morph = nullptr;
    bool m_ownsMorph = false;
    float m_userValue = 0.0f;
    tPCModel* m_shadowOwner = nullptr;
    uint8_t m_visible = 1;
    uint8_t m_alpha = 255;
    uint32_t m_lightMask = 0xFFFFFFu;
    uint32_t m_copyFlags = 0;
    bool m_isCopy = false;
    msmatrix* m_world = nullptr;
    int32_t m_worldCount = 0;
    int32_t m_morphMode = 0;
    int32_t m_morphDataCount = 0;
    tData* m_morphData[kMaxMorphData] = {};
    tPXLightSet* m_lightSet = nullptr;
};

// Registers the platform model type with the asset pool (once).
void PCModel_RegisterType();
// Gives the meshes their pass kinds and render passes (done when the type is
// made).
void PCModel_InstallPassHooks();
// The models' calls around sort-bin flushes. Begin flushes the 2D batch.
// End flushes it, sets the 2D viewport (and with it the device's viewport
// and camera) again, and puts "//Orvane/Default" back on texture stage 0 of
// the alpha shadow-buffer material. Installed when the type is made.
void ModelFlushBegin();
void ModelFlushEnd();
void PCModel_InstallFlushHooks();

// Render state that models read (main thread). The model render pass: 0
// normal, 1 depth, 2 and 3 shadow maps, 6 grass; an argument of 8 only reads
// it, any other sets it. Returns the pass.
int32_t PXModel_RenderPass(int32_t pass);
// Pass kinds (bit i = kind i) set up for meshes built afterwards.
void PXModel_SetPassMask(uint32_t mask);
uint32_t PXModel_GetPassMask();
bool PXModel_TestPassKind(int32_t kind);
bool PXModel_TestPassBits(uint32_t bits);
// The render layer's table of pass materials, one entry per pass kind: the
// material the meshes built afterwards draw that kind with (entries 6 and 7
// for kinds 6 and 7; the game's shader set-up fills entry 6 with the grass
// material). An entry holds one reference; setting null empties it. Null for
// an empty entry or a pass outside 0 to 7.
tPXMaterial* PXModel_GetPassMaterial(int32_t pass);
void PXModel_SetPassMaterial(int32_t pass, tPXMaterial* material);
// Render-layer switches the models follow: shadows (on at start), models
// with their own shadow model shadowing themselves, every model receiving
// shadows, and captures (only models casting shadows are submitted).
void PCModel_SetShadowsOn(bool on);
bool PCModel_GetShadowsOn();
void PCModel_SetSelfShadowing(bool on);
bool PCModel_GetSelfShadowing();
void PCModel_SetShadowReceiving(bool on);
bool PCModel_GetShadowReceiving();
void PCModel_SetCapture(bool on);
bool PCModel_GetCapture();
// Picking: every mesh draws with the picking material in its model's picking
// colour (red and green from bits 16-23 and 8-15 of the picking id).
void PCModel_SetPicking(bool on);
bool PCModel_GetPicking();
// Dual-quaternion skinning (off at start): skinned meshes whose material
// has the dual-quaternion flag get their bones as dual quaternions.
void PCModel_SetDualQuaternion(bool on);
bool PCModel_GetDualQuaternion();
// Vertex shader registers a mesh draw writes: the model colour, the
// depth-bias view x projection (4 registers) and the shadow matrices of the
// first and second cascade (4 registers each).
enum : uint32_t {
    kPCModel_ColourRegister = 49,
    kPCModel_DepthBiasRegister = 57,
    kPCModel_ShadowRegister0 = 73,
    kPCModel_ShadowRegister1 = 77,
};
// The camera's projection with its near distance moved by bias x 0.004
// (the far distance kept): meshes with a depth bias draw with it.
void PCModel_DepthBiasProjection(const pxcamera& camera, int32_t bias, msmatrix* out);
// A material whose first layer blends draws in the transparent bin.
bool PCModel_IsTransparent(const tPXMaterial* material);
