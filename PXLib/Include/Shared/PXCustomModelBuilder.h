#pragma once
// The custom model builder: one model composed of several part models (the
// pieces of a golfer's look), with texture layers (tinted, alpha-blended or
// colour-replaced overlays) baked into new materials for the parts' meshes.
// The owner adds layers and parts, bakes, builds, then clears. All builders
// share the process-wide mutex "CustomModelMutex"; the game uses them on the
// main thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class tPXAsset;
class tPXAssetGroup;
class tPXBitmap;
class tPXMaterial;
class tPXModel;
class tPXMutex;

// The caller's record of a layer's parameters.
struct tPXCustomLayerParams {
    float uOffset = 0.0f;
    float vOffset = 0.0f;
    float uScale = 1.0f;
    float vScale = 1.0f;
    uint8_t colourCount = 0;
    const uint32_t* colours = nullptr;  // colourCount ARGB words
    float alphaFactor = 1.0f;
    uint32_t colour = 0xFFFFFFFFu;  // ARGB
    int32_t effectIndex = 0;        // the layer's position in its group
    uint32_t value = 0;
};

class tPXCustomModelBuilder {
public:
    // Part flags.
    enum : uint32_t {
        kPartPlacement = 0x1 | 0x2,
        kPartScratchCopy = 0x4,
        kPartNoModel = 0x8,
        kPartReleaseModel = 0x10,
        kPartResult = 0x20,
    };
    // Layer flags.
    enum : uint32_t {
        kLayerOverlay = 0x1,
        kLayerDiffuse = 0x2,
        kLayerScale = 0x4,
        kLayerOffset = 0x8,
        kLayerReplace = 0x10,
        kLayerAlpha = 0x40,
        kLayerColour = 0x80,
        kLayerBaked = 0x100,
        kLayerRefused = 0x200,
        kLayerCreateMaterial = 0x400,
        kLayerNeedsParams = kLayerScale | kLayerOffset | kLayerReplace | kLayerAlpha | kLayerColour | kLayerBaked,
    };
    static constexpr int32_t kMaxMeshes = 256;
    static constexpr int32_t kMaxMorphChannels = 256;
    static constexpr int32_t kMaxNameLength = 25;
    static constexpr int32_t kPlacementBytes = 28;
    static constexpr int32_t kLUTEntries = 256;

    struct tLayer {
        int32_t id = 0;
        uint32_t flags = 0;
        char material[32] = {};
        tPXBitmap* texture = nullptr;  // one reference
        int32_t group = 0;
        tPXCustomLayerParams params;
        std::vector<uint32_t> colours;  // own copy, flag 0x10
        tPXBitmap* lut = nullptr;       // one reference, flag 0x10
    };
    struct tPart {
        int32_t id = 0;
        uint32_t flags = 0;
        tPXModel* model = nullptr;  // one reference
        tPXModel* built = nullptr;
        uint8_t placement[kPlacementBytes] = {};
        std::vector<int32_t> morphSettings;  // indices into the settings, filled by Bake
    };
    struct tMorphSetting {
        int32_t id = 0;
        uint32_t value = 0;
        int32_t part = 0;
        int32_t channel = 0;
        float weight = 0.0f;
    };
    struct tGroup {
        int32_t id = 0;
        int32_t firstLayer = 0;
        int32_t layerCount = 0;
        std::vector<int32_t> layers;  // filled by Bake, in list order
        tPXBitmap* target = nullptr;  // diffuse render target
        tPXMaterial* scratch = nullptr;
        tPXMaterial* source = nullptr;  // one reference
        bool scratchCopiesSource = false;  // the scratch holds the source's effects, not overlays
        char name[32] = {};
    };

    tPXCustomModelBuilder();
    virtual ~tPXCustomModelBuilder();
    tPXCustomModelBuilder(const tPXCustomModelBuilder&) = delete;
    tPXCustomModelBuilder& operator=(const tPXCustomModelBuilder&) = delete;

    bool Init(const char* scratchGroup);
    int32_t AddLayer(const char* material, tPXBitmap* texture, uint32_t flags, const tPXCustomLayerParams* params);
    int32_t AddPart(tPXModel* model, uint32_t flags, const void* placement);
    int32_t AddMorphSetting(int32_t part, int32_t channel, float weight, uint32_t value);
    bool SetMorphWeight(int32_t setting, float weight);
    // Swaps a part's model (null only for a part that may have none) and,
    // for a part with a placement, its placement when one is given. The
    // builder's reference on the old model goes to *oldModel, or is dropped.
    bool ReplacePart(int32_t part, tPXModel* model, const void* placement, tPXModel** oldModel);
    // Updates a layer's material (only for a layer alone in its group),
    // texture and parameters (its effect index stays). The builder's
    // reference on the old texture goes to *oldTexture, or is dropped.
    bool ReplaceLayer(int32_t layer, const char* material, tPXBitmap* texture, const tPXCustomLayerParams* params,
                      tPXBitmap** oldTexture);
    // The baked render target of a material's group captured into a texture
    // named `name` in the group at `groupPath` (one reference for the
    // caller); null unless baked, while another holds the mutex, or when a
    // layer of the group has no flags.
    tPXBitmap* GetLayerTexture(const char* material, const char* groupPath, const char* name);
    bool Bake();
    // The new model (one reference for the caller) in the group at the path,
    // named "<name>_vNNNN"; null while changed, without parts or while
    // another holds the mutex.
    tPXModel* BuildModel(const char* groupPath, const char* name);
    void Clear();

    // A name for an asset the builder makes (see the .cpp); writes into out
    // (at least 32 bytes) and returns it.
    const char* MakeName(tPXAsset* asset, uint32_t typeCode, const char* suffix, bool fresh, char* out,
                         size_t outSize) const;

    bool IsChanged() const { return m_changed; }
    int32_t GetMeshTotal() const { return m_meshTotal; }
    int32_t GetChannelTotal() const { return m_channelTotal; }
    const tLayer* GetLayer(int32_t id) const;
    const tGroup* GetGroup(int32_t id) const;
    const tPart* GetPart(int32_t id) const;
    const char* GetScratchName() const { return m_scratchName; }

    // The rendering steps of a platform.
    virtual bool AddLayerEffect(const tLayer& layer, const char* const* textureNames, tPXMaterial* material) = 0;
    virtual bool SetLayerParams(const tLayer& layer, tPXMaterial* material) = 0;
    virtual bool RenderToTarget(tPXMaterial* material, tPXBitmap* target) = 0;
    virtual tPXBitmap* CaptureTexture(const char* name, tPXBitmap* target) = 0;
    virtual bool MakeLUT(tLayer& layer, const char* name) = 0;
    // A render target of that size (A8R8G8B8), or null.
    virtual tPXBitmap* MakeTarget(const char* name, int32_t width, int32_t height) = 0;

protected:
    tPXModel* Build(const char* name);
    tPXMaterial* GetBakedMaterial(const char* materialName);

private:
    tGroup* FindGroup(const char* materialName);
    bool BakeOverlay(tGroup& group, int32_t count);
    bool BakeDiffuse(tGroup& group, int32_t count);
    bool BuildLayerEffects(tGroup& group, uint32_t pass, int32_t count, tPXMaterial* material);
    void CopyMaterial(tPXMaterial* destination, tPXMaterial* source, tPXMaterial* textures, int32_t count,
                      int32_t first);
    bool MakeLayerLUT(tGroup& group, tLayer& layer, int32_t position);
    tPXAssetGroup* ScratchGroup() const;

    char m_scratchName[256] = {};
    bool m_changed = true;
    std::vector<tPart> m_parts;
    std::vector<tLayer> m_layers;
    std::vector<tMorphSetting> m_settings;
    std::vector<tGroup> m_groups;
    int32_t m_meshTotal = 0;
    int32_t m_channelTotal = 0;
};

// The builder of this platform, drawing its layers on the render device.
class tPCCustomModelBuilder : public tPXCustomModelBuilder {
public:
    bool AddLayerEffect(const tLayer& layer, const char* const* textureNames, tPXMaterial* material) override;
    bool SetLayerParams(const tLayer& layer, tPXMaterial* material) override;
    bool RenderToTarget(tPXMaterial* material, tPXBitmap* target) override;
    tPXBitmap* CaptureTexture(const char* name, tPXBitmap* target) override;
    bool MakeLUT(tLayer& layer, const char* name) override;
    tPXBitmap* MakeTarget(const char* name, int32_t width, int32_t height) override;
};

// A new platform builder, or null.
tPXCustomModelBuilder* PXCustomModelBuilder_Create();
// Releases a built model and the scratch models of its group ("_baked" or
// "_scratch" in the name, but not "_shadow_"); with deleteGroup the group
// goes once it holds nothing.
bool PXCustomModel_Release(tPXModel* model, bool deleteGroup);
// The "CustomModelMutex" every builder shares.
tPXMutex& PXCustomModel_GetMutex();
// The 256-entry lookup of a colour list: entry 0 0x00FFFFFF, entry 255
// 0xFFFFFFFF, entry i colours[i x count / 256]. False for an empty list.
bool PXCustomModel_FillLUT(const uint32_t* colours, int32_t count, uint32_t out[256]);
