#pragma once
// Material assets ("MTRL"): colours, shininess, cull mode, alpha test, named
// shader parameters, a sort index and the material's effects ("EFCT"
// chunks, read by the platform material). Materials can also be built from
// code in asset-file form (BeginCreate / AddCreateEffect / EndCreate), so that
// they load exactly as from a file.

#include <cstdint>
#include <vector>

#include "PXAsset.h"

class tPXBitmap;

constexpr uint32_t kPXMaterial_Code = PXAsset_Code("MTRL");
constexpr uint32_t kPXMaterial_EffectCode = PXAsset_Code("EFCT");
constexpr uint32_t kPXMaterial_EffectVersion = 1;
constexpr int kPXMaterial_MaxTextures = 8;
constexpr int kPXMaterial_MaxStreams = 16;
constexpr int kPXMaterial_ParameterSlots = 32;
constexpr int32_t kPXMaterial_StreamEnd = -128;

// Cull modes.
enum : uint32_t { PXMATERIAL_CULL_NONE = 0, PXMATERIAL_CULL_CW = 1, PXMATERIAL_CULL_CCW = 2 };
// Blend modes of an effect's texture layers.
enum : uint32_t {
    PXMATERIAL_BLEND_NONE = 0,
    PXMATERIAL_BLEND_ADDITIVE = 1,
    PXMATERIAL_BLEND_SUBTRACTIVE = 2,
    PXMATERIAL_BLEND_AVERAGED = 3,
    PXMATERIAL_BLEND_BLENDED = 4,
    PXMATERIAL_BLEND_LIGHTMAP = 5,
    PXMATERIAL_BLEND_MODULATEADD = 6,
    PXMATERIAL_BLEND_ALPHASCALE = 7,
};
// Vertex-stream kinds.
enum : int32_t {
    PXMATERIAL_DATA_NONE = 0,
    PXMATERIAL_DATA_POSXYZ = 1,
    PXMATERIAL_DATA_NORMXYZ = 2,
    PXMATERIAL_DATA_RGBA = 3,
    PXMATERIAL_DATA_UV = 4,
    PXMATERIAL_DATA_BUMPMAT = 5,
    PXMATERIAL_DATA_TANXYZFLIP = 6,
};

// One named shader parameter.
struct tPXMaterialParameter {
    uint8_t id = 0;
    uint8_t inUse = 0;
    uint8_t words = 0;
    uint8_t byReference = 0;
    uint16_t key2 = 0;
    uint16_t key3 = 0;
    uint32_t* data = nullptr;
};

// A per-instance record.
struct tPXMaterialInstance {
    tPXAsset* asset = nullptr;
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    uint8_t flag = 0;
    int16_t value = 0;
    float parameters[4] = {};
    uint32_t key = 0;
};

// A {id, value} parameter pair of a run-time effect: the value in 1/256 units.
struct tPXMaterialCreateParameter {
    int32_t id;
    int32_t value;
};

class tPXMaterial : public tPXAssetReferenceable {
public:
    // The effect chunk's shared part.
    class tEffect : public tPXAsset::tChunk {
    public:
        using tChunk::tChunk;
        virtual tPXBitmap* GetTexture(int stage) const;
        // Puts the bitmap at a stage that holds a texture; the previous one,
        // or null when the stage was empty. Reference counts stay as they are.
        virtual tPXBitmap* ReplaceTexture(tPXMaterial* material, int stage, tPXBitmap* bitmap);
        // Replaces every stage holding `old`; how many.
        virtual int ReplaceTextureEverywhere(tPXMaterial* material, tPXBitmap* old, tPXBitmap* replacement);
        // The name of the shader asset the effect draws with, or null.
        virtual const char* GetShaderName() const { return nullptr; }

        tPXBitmap* m_textures[kPXMaterial_MaxTextures] = {};
        uint32_t m_textureCount = 0;
    };

    // Flags word bits.
    enum : uint16_t {
        kDualQuaternionSkinning = 0x01,
        kColourModulation = 0x02,
        kInstances = 0x04,
        kNoDepthTest = 0x08,
        kNoFog = 0x10,
        kNoShadows = 0x20,
        kPerPixelLighting = 0x40,
        kAlphaToCoverage = 0x80,
    };

    explicit tPXMaterial(const char* name);
    ~tPXMaterial() override;

    void FreeData() override;
    bool Load(tPXFileReader& reader, uint32_t size, uint32_t version) override;
    bool PostLoad(bool) override { return true; }
    bool CanReference(tPXAssetReferenceable*, uint32_t) override { return true; }
    bool CopyFrom(tPXAssetReferenceable* source, uint32_t parameter, bool failed) override;

    virtual void SetParameter(uint8_t id, uint16_t key2, const uint32_t* data, bool present, uint8_t words,
                              bool byReference, uint16_t key3);
    virtual void SetParameterEx(uint8_t id, uint16_t key2, const uint32_t* data, bool present, uint8_t words,
                                bool byReference, uint16_t key3)
    {
        SetParameter(id, key2, data, present, words, byReference, key3);
    }
    virtual tEffect* GetEffect(uint32_t index) { return (void)index, nullptr; }
    virtual void ResetSortIndex() { m_sortIndex = -1; }
    virtual void AssignSortIndex(int32_t* counter, int32_t* index, int32_t* flag);
    virtual void CreateShaders() {}
    virtual void ReleaseShaders() {}
    virtual void SetAmbient(uint32_t c) { m_ambient = c; }
    virtual void SetDiffuse(uint32_t c) { m_diffuse = c; }
    virtual void SetSpecular(uint32_t c) { m_specular = c; }
    virtual void SetShininess(float f) { m_shininess = f; }
    virtual void SetSpecularPower(float f) { m_specularPower = f; }
    virtual void SetIndexOfRefraction(float f) { m_indexOfRefraction = f; }
    virtual void SetAlphaTest(uint32_t reference, uint32_t function)
    {
        m_alphaReference = reference;
        m_alphaFunction = function;
    }
    virtual bool SetInstances(bool enable, tPXAsset* const* assets, uint32_t count);

    tPXBitmap* SetTexture(uint32_t effect, int stage, tPXBitmap* bitmap);
    uint16_t GetFlags() const { return m_flags; }
    void SetFlags(uint16_t flags) { m_flags = flags; }
    uint32_t GetAmbient() const { return m_ambient; }
    uint32_t GetDiffuse() const { return m_diffuse; }
    uint32_t GetSpecular() const { return m_specular; }
    float GetShininess() const { return m_shininess; }
    float GetSpecularPower() const { return m_specularPower; }
    float GetIndexOfRefraction() const { return m_indexOfRefraction; }
    int32_t GetSortIndex() const { return m_sortIndex; }
    uint32_t GetCullMode() const { return m_cullMode; }
    uint32_t GetEffectCount() const { return m_effectCount; }
    // The developer menu's panel: the colours, settings and each effect's
    // shader and maps (PXMaterialDebug.h).
    void DebugDump(int32_t x, int32_t y) override;
    // 1 clockwise, 2 counter-clockwise, anything else none.
    void SetCullMode(uint32_t mode)
    {
        m_cullMode = mode == PXMATERIAL_CULL_CW || mode == PXMATERIAL_CULL_CCW ? mode : PXMATERIAL_CULL_NONE;
    }
    bool ReplaceTexture(tPXBitmap* old, tPXBitmap* replacement);
    // The texture transform: when on, layer 0's coordinates are drawn as
    // uv x scale + offset (the generated vertex shader applies it; off, the
    // coordinates stand as the mesh gives them).
    bool GetTextureTransform() const { return m_textureTransform; }
    void SetTextureTransform(bool on) { m_textureTransform = on; }
    void SetLayerTransform(float offsetU, float offsetV, float scaleU, float scaleV)
    {
        m_layerOffset[0] = offsetU;
        m_layerOffset[1] = offsetV;
        m_layerScale[0] = scaleU;
        m_layerScale[1] = scaleV;
    }
    void FreeParameters();
    void SetInstanceParameters(int16_t value, float a, float b, float c, float d, uint32_t key);

    // Run-time definitions.
    static void BeginCreate(tPXMaterial* material, uint32_t effectCount);
    // textureNames: textureCount names; inputs: kinds ended by -128 (or a
    // kind outside 0 to 6); parameters: pairs ended by {0, 0}, or null.
    static void AddCreateEffect(const char* effect, uint32_t textureCount, const char* const* textureNames,
                                const int32_t* inputs, const tPXMaterialCreateParameter* parameters);
    static bool EndCreate(tPXMaterial* material);

    // Shared fields.
    tPXMaterialParameter m_parameters[kPXMaterial_ParameterSlots];
    uint8_t m_textureOverrides[8][12] = {};
    uint32_t m_ambient = 0;
    uint32_t m_diffuse = 0x90909090u;
    uint32_t m_specular = 0xE0E0E0E0u;
    float m_shininess = 1.0f;
    float m_specularPower = 1.0f;
    float m_indexOfRefraction = 1.0f;
    uint32_t m_cullMode = PXMATERIAL_CULL_CW;
    uint32_t m_effectCount = 0;
    int16_t m_sortIndex = -1;
    uint32_t m_alphaReference = 0;
    uint32_t m_alphaFunction = 5;
    uint16_t m_flags = 0;
    uint16_t m_flags2 = 0;    // bit 0: first layer blended; bit 2: blended passes write depth
    uint32_t m_writeMask = 0;  // bit 0: no depth write; bits 1-4: colour channels not written
    uint8_t m_constructing = 1;
    uint8_t m_flag2 = 0;
    std::vector<tPXMaterialInstance> m_instances;
    // Image size over texture size of the bitmap a transform was set up for;
    // layer 0's offset and scale (u, v).
    bool m_textureTransform = false;
    float m_textureRatio[2] = {1.0f, 1.0f};
    float m_layerOffset[2] = {0.0f, 0.0f};
    float m_layerScale[2] = {1.0f, 1.0f};

private:
    void FreeSlot(tPXMaterialParameter& slot);
};

// The bytes of a run-time definition: an asset block with one material
// entry (version 4) and its effect chunks. The buffer starts at 512 bytes per
// effect plus 168 and grows when the names need more.
class tPXMaterialWriter {
public:
    void Begin(const char* materialName, uint32_t effectCount);
    void AddEffect(const char* effect, uint32_t textureCount, const char* const* textureNames, const int32_t* inputs,
                   const tPXMaterialCreateParameter* parameters);
    // The material data in version-4 order; fills in the entry's sizes.
    void End(uint32_t ambient, uint32_t diffuse, uint32_t specular, float shininess, float specularPower,
             uint32_t cullMode, uint32_t effectCount);
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }
    size_t Capacity() const { return m_bytes.capacity(); }

private:
    void U32(uint32_t v);
    void F32(float f);
    void String(const char* s);
    void PatchU32(size_t at, uint32_t v);

    std::vector<uint8_t> m_bytes;
    size_t m_chunkBytesAt = 0;
    size_t m_dataAt = 0;
    uint32_t m_effectIndex = 0;
};

// A packed colour with its bytes 0 and 2 exchanged (file order <-> device order).
uint32_t PXMaterial_SwapRedBlue(uint32_t colour);

// The material at a path, created empty when missing (one reference to the caller).
tPXMaterial* PXMaterial_Get(const char* path);
