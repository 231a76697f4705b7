#pragma once
// The shader generator. Passes of "ms" effect files carry no compiled
// shaders: for each pass, material effect and kind of mesh the generator
// works out a key (which vertex inputs exist, which features the technique
// and the device allow, how the vertex outputs are packed into colour and
// texture-coordinate registers), writes the include text "MShader.h" of
// defines and macros for that key, compiles the effect file's entry points
// and keeps the result in a cache shared by every material, found again by
// the key. Game code takes part through a hook object (tMShader::tMSOverload).
//
// Generation may run on any thread (the loader's as well); the compile lock
// "MShader Compiler" serialises it. Device shaders are only ever made on the
// render thread: at generation time when that is the generating thread,
// otherwise at the object's first use there (tMShaderObject::Prepare).
//
// The mesh context, material effect and effect-file view below are the
// generator's own inputs; the model, material and effect-file layers fill
// them in.

#include "MS3DState.h"
#include "MSD3DResource.h"
#include "MSInterface.h"
#include "Platform/D3D9/D3D9Interfaces.h"
#include "Platform/Shader/PlatShaderCompiler.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

class tPXMutex;

// Vertex stream kinds of material effects and meshes; lists end with -128.
enum : int32_t {
    MSSTREAM_NONE = 0,
    MSSTREAM_POSXYZ = 1,
    MSSTREAM_NORMXYZ = 2,
    MSSTREAM_RGBA = 3,
    MSSTREAM_UV = 4,
    MSSTREAM_BUMPMAT = 5,
    MSSTREAM_TANXYZFLIP = 6,
    MSSTREAM_END = -128,
};

struct tMShaderStream {
    int32_t kind = MSSTREAM_END;
    int32_t id = 0;
};

// Model flags the generator reads from the mesh context.
constexpr uint32_t kMShaderMesh_NoShadowsPS2 = 0x0001;
constexpr uint32_t kMShaderMesh_InstanceData = 0x0040;
constexpr uint32_t kMShaderMesh_RequestShadows = 0x1000;
constexpr uint32_t kMShaderMesh_ColourMod = 0x4000;

// Instance stream codes of a mesh's per-instance data; lists end with 128.
enum : uint8_t {
    MSINSTANCE_WORLDPOS = 0,
    MSINSTANCE_WORLDMATRIX = 1,
    MSINSTANCE_UVOFFSET = 2,
    MSINSTANCE_UVSCALE = 3,
    MSINSTANCE_COLOURMOD = 4,
    MSINSTANCE_PICKID = 5,
    MSINSTANCE_END = 128,
};

// The mesh as the model renderer describes it to the generator.
struct tMShaderMesh {
    std::vector<tMShaderStream> streams;  // position, normal, colour, uv, tangent
    bool skinned = false;
    uint32_t maxWeights = 0;  // bone weights per vertex when skinned
    // The render layer sends the bones of this skinned mesh as dual
    // quaternions when its material asks for them.
    bool dualQuaternion = false;
    uint32_t flags = 0;       // kMShaderMesh_*
    std::vector<uint8_t> instanceCodes;
    uint32_t ownTexCoords = 0;  // instance data follows these texture-coordinate inputs
    uint32_t ownColours = 0;    // and these colour inputs
    // Written back for every generated pass: whether it is a fixed-function
    // pass (the last pass generated leaves its value).
    uint8_t fixedFunction = 0;
    // The model the mesh belongs to, for the game's hook: whether there is
    // one, its name and the names of its asset group and of every group
    // above it, nearest first (asset names, lower case).
    bool hasModel = false;
    std::string modelName;
    std::vector<std::string> groupNames;
};

// Material flags word bits the generator reads.
constexpr uint32_t kMShaderMat_DualQuaternion = 1u << 0;
constexpr uint32_t kMShaderMat_ColourMod = 1u << 1;
constexpr uint32_t kMShaderMat_NoFog = 1u << 4;
constexpr uint32_t kMShaderMat_NoShadows = 1u << 5;
constexpr uint32_t kMShaderMat_PerPixelLighting = 1u << 6;
// Second flags byte: blended passes write depth.
constexpr uint32_t kMShaderMat_BlendWritesDepth = 1u << 2;

// Layer blend modes: 0 none, 1 additive, 2 subtractive, 3 averaged, 4 by
// value, 5 lightmap, 6 modulate add, 7 alpha scales what lies below.
struct tMShaderLayer {
    int32_t mode = 0;
    float value = 0.0f;
};

// One material effect as the generator reads it.
struct tMShaderMaterialEffect {
    uint32_t materialFlags = 0;  // kMShaderMat_* of the flags word
    uint32_t materialFlags2 = 0; // the second flags byte
    bool picking = false;        // the picking material
    bool texTransform = false;   // layer 0's coordinates go through the material's texture transform
    tMShaderLayer layers[8];
    tMShaderStream streams[16];
    // fBlend of the shared code: a layer blended by value sets its entry.
    float blendParams[7] = {};
    // For the game's hook: the material's and its effect's asset names and
    // the transparency word (not 0 for a blended material).
    std::string materialName;
    std::string effectName;
    uint16_t transparency = 0;
    // Set by the hook: the material is to draw without its alpha test.
    bool alphaTestOff = false;
};

// A texture fix-up of a pass: the sampler register it binds (vertex
// samplers from 257), the texture variable and the sampler's state lines.
struct tMShaderFixUp {
    uint32_t target = 0;
    std::string texture;
    std::vector<std::pair<std::string, std::string>> states;
};
using tMShaderFixUpList = std::vector<tMShaderFixUp>;

struct tMShaderPass {
    std::string vsProfile, vsEntry;  // empty profile: no vertex shader
    std::string psProfile, psEntry;  // empty profile: no pixel shader
    tMShaderFixUpList fixUps;        // the pass's own, from the effect file
};

struct tMShaderTechnique {
    tMShaderTechnique();
    uint32_t id;  // identity in keys, unique for the program's run
    std::string name;
    uint32_t msInterface = 0;  // kMSInterface_*
    uint32_t colour = 0;       // "COLOR"
    uint32_t texCoord = 0;     // "TEXCOORD"
    uint32_t normalMapTexC = 0;  // "NORMALMAPTEXC": 4 characters, first in the high byte
    bool valid = true;
    std::vector<tMShaderPass> passes;
};

// An effect file: its whole text and techniques, shared by its instances.
struct tMShaderEffectFile {
    std::string name;
    std::string text;
    std::vector<tMShaderTechnique> techniques;
};

// A sampler variable of an effect instance.
struct tMShaderSampler {
    std::string name;
    std::string texture;
    std::vector<std::pair<std::string, std::string>> states;
};

// One material's instance of an effect file.
struct tMShaderEffectInstance {
    const tMShaderEffectFile* file = nullptr;
    std::vector<tMShaderSampler> samplers;
    // Texture variables and the bitmap each holds (a path, empty for none).
    std::vector<std::pair<std::string, std::string>> textures;

    tMShaderSampler* FindSampler(std::string_view name);
    std::pair<std::string, std::string>* FindTexture(std::string_view name);
};

class tMShaderObject;

class tMShader {
public:
    static constexpr int kSectionCount = 14;
    static constexpr int kMaxTextureBindings = 32;

    // What a generation works out for one pass. Compared as a whole.
    struct tKey {
        uint32_t technique = 0;  // the technique's id
        uint8_t techniqueIndex = 0, passIndex = 0;
        // Instance data and where it begins.
        bool instPos = false, instMatrix = false, instUVOffset = false, instUVScale = false, instColourMod = false,
             instPickId = false;
        uint8_t instTexReg = 0, instColourReg = 0;
        // Features.
        bool fixedFunction = false;  // only the technique and indexes count then
        bool pointSize = false, colourStream = false, lighting = false, perPixel = false, skin = false, fog = false,
             colourMod = false, edgeModel = false;
        bool dualQuaternion = false;  // skinned by a dual-quaternion palette
        bool texTransform = false;    // layer 0's automatic coordinates are scaled and offset (c94)
        uint8_t vsMajor = 0, psMajor = 0, psMinor = 0;
        uint8_t numColour = 0, numTexCoord = 0;
        // Output registers; kNone when not given.
        static constexpr uint8_t kNone = 0xFF;
        uint8_t copyRGB = kNone, lightColour = kNone, autoUV = kNone, autoSlots = 0, worldPos = kNone,
                normal = kNone, tangent = kNone, shadow0 = kNone, shadow1 = kNone, light = kNone,
                userTexCoord = kNone, userCount = 0;
        uint8_t bones = 0;
        uint8_t blend[7] = {};
        uint8_t texSource[7] = {};
        uint8_t texSlot[7] = {};  // kNone for a texture without a slot
        uint8_t normalMapReg = kNone;
        char normalMapComp[2] = {};
        uint32_t hookFeatures = 0;

        bool operator==(const tKey&) const = default;
        size_t Hash() const;
    };
    struct tKeyHash {
        size_t operator()(const tKey& k) const { return k.Hash(); }
    };

    using tDefineList = std::vector<std::string>;

    // The game's hook object; the base answers "no change".
    class tMSOverload {
    public:
        virtual ~tMSOverload() = default;
        // Returns the feature word stored in the key; may change the key,
        // add defines, give source text (the ".mso" form) and ask for the
        // material's alpha test to be switched off.
        virtual uint32_t Setup(const tMShaderMesh* mesh, tMShaderMaterialEffect* material, bool skinned,
                               tKey* key, tDefineList* defines, std::string* source);
        virtual bool PreMSTransform(const tKey& key, std::string* text);
        virtual void PostMSTransform(const tKey& key, std::string* text);
        virtual bool PreMSFog(const tKey& key, std::string* text);
        virtual void PostMSFog(const tKey& key, std::string* text);
        virtual bool PreMSVertexLighting(const tKey& key, std::string* text);
        virtual void PostMSVertexLighting(const tKey& key, std::string* text);
        virtual bool PreMSShadowTransform(const tKey& key, std::string* text);
        virtual void PostMSShadowTransform(const tKey& key, std::string* text);
        virtual bool PreMSProcessPixel(const tKey& key, std::string* text);
        virtual void PostMSProcessPixel(const tKey& key, std::string* text);
        virtual bool PreMSShadow(const tKey& key, std::string* text);
        virtual void PostMSShadow(const tKey& key, std::string* text);
        virtual bool PreMSPixelLighting(const tKey& key, std::string* text);
        virtual void PostMSPixelLighting(const tKey& key, std::string* text);
    };

    // The generator's section store: text and keep flag per hook section.
    struct tSections {
        std::string text[kSectionCount];
        bool keep[kSectionCount];
        void Reset();
    };

    // The generator, made on first use: registers the shared include texts
    // and creates the compile lock.
    static tMShader* GetCompiler();
    // Ends the generator and its cache (tests and shutdown).
    static void Destroy();
    // A device going away: the generator, when it makes shaders on it, drops
    // them and forgets it (no device shaders until a device is set again).
    static void ForgetDevice(plat::d3d::Device* device);

    void SetHook(tMSOverload* hook) { m_hook = hook; }
    tMSOverload* GetHook();

    // The device shaders are made on; the calling thread becomes the render thread.
    void SetDevice(plat::d3d::Device* device);
    plat::d3d::Device* GetDevice() const { return m_device; }
    bool IsRenderThread() const;

    // Settings from the screen and light layers.
    void SetFog(bool on) { m_fog = on; }
    void SetShadowMode(int mode) { m_shadowMode = mode; }
    void SetShadowMapCount(int count) { m_shadowMaps = count; }
    int GetShadowMapCount() const { return m_shadowMaps; }

    bool AddTextureBinding(const char* variable, const char* bitmap);
    void RemoveTextureBinding(const char* variable);
    // The bitmap bound to the variable; empty when none is.
    std::string GetTextureBinding(const char* variable) const;

    // Vertex-shader float constants from register 104 + `reg`: as many
    // registers as `bytes` fills (the last one zero-padded). Render thread
    // only; false elsewhere or past the register file.
    bool SetUserConstants(uint32_t reg, const void* data, uint32_t bytes);

    static void AddDefine(tDefineList* defines, std::string_view text);
    static void AddUserTexCoords(tKey* key, int n);

    // One shader object per pass of the first technique that gets all of
    // them, with its fix-up lists; null when no technique succeeds.
    tMShaderObject** GenerateShaders(tMShaderMesh* mesh, tMShaderMaterialEffect* material,
                                     tMShaderEffectInstance* instance, tMShaderFixUpList** fixUps, int* passCount);
    static void ReleaseShaders(tMShaderObject** shaders, tMShaderFixUpList* fixUps, int count);

    // The "MShader.h" text a generation for `key` writes (user texture
    // coordinates taken out of the count, shader model 3), its first "{"
    // replaced by "(".
    std::string GetPreludeText(const tMShaderMesh* mesh, const tMShaderMaterialEffect* material, const tKey& key);

    // The text of "MShader/<name>.mso".
    static std::string LoadSource(const char* name);

    // The key of one shader pass (before the hook's Setup).
    tKey BuildKey(const tMShaderMesh* mesh, tMShaderMaterialEffect* material, const tMShaderTechnique& technique,
                  int techniqueIndex, int passIndex) const;
    // Writes the prelude for `key` (with the source text's sections already read).
    std::string WritePrelude(const tKey& key, const tDefineList& defines, const tSections& sections);
    // Reads source text: options into the key, then Define words and sections.
    static void ReadSourceOptions(std::string_view source, tKey* key);
    static void ReadSourceCode(std::string_view source, const tKey& key, tDefineList* defines, tSections* sections);

    // Cache figures.
    int LiveObjects() const;
    // The messages of the latest failed compile (also sent to the debug output).
    std::string LastErrors() const;
    uint64_t Compiles() const { return m_compiles; }

    tMShader(const tMShader&) = delete;
    tMShader& operator=(const tMShader&) = delete;
    ~tMShader();

private:
    friend class tMShaderObject;
    tMShader();
    tMShaderObject* FindOrMake(const tKey& key, const tMShaderEffectFile& file, const tMShaderPass& pass,
                               const tDefineList& defines, const std::string& source);
    void BuildFixUps(tMShaderObject* object, const tMShaderPass& pass, tMShaderEffectInstance* instance,
                     tMShaderFixUpList* out);
    void BindShadowSamplers(const tKey& key, tMShaderEffectInstance* instance);
    void ReportErrors(const std::string& source, const std::string& entry, const std::string& errors);
    static void DropRefs(tMShaderObject* const* shaders, int count);

    class tDeviceLink;
    std::unique_ptr<tDeviceLink> m_deviceLink;
    tMSOverload* m_hook = nullptr;
    std::vector<std::pair<std::string, std::string>> m_bindings;
    int m_shadowMaps = 2;
    int m_shadowMode = 0;
    bool m_fog = false;
    plat::d3d::Device* m_device = nullptr;
    std::thread::id m_renderThread;
    std::unique_ptr<tPXMutex> m_compileLock;  // "MShader Compiler"
    mutable std::mutex m_cacheLock;
    std::unordered_map<tKey, tMShaderObject*, tKeyHash> m_cache;
    tMShaderObject* m_head = nullptr;  // the cache list, newest first
    int m_live = 0;
    std::atomic<uint64_t> m_compiles{0};
    std::string m_lastErrors;
};

// A compiled pass: vertex and pixel code (either may be missing), their
// constant tables, and the device shaders once made.
class tMShaderObject {
public:
    // Makes the device shaders on the render thread when they are not made
    // yet; false when the device refuses them (or it is not the render thread).
    bool Prepare();
    // Drops the device shaders (device loss); the next Prepare remakes them.
    void Invalidate();
    // Applies each fix-up through `apply`, then the blend states of the
    // effect's layer `passIndex`.
    static void ApplyPass(tMS3DStateMachine* machine, const tMShaderFixUpList* fixUps,
                          const tMShaderMaterialEffect& material, int passIndex,
                          const std::function<void(const tMShaderFixUp&)>& apply = {});
    // The blend states of a layer's blend mode (0: blending off); the
    // material's second flags choose whether blended layers write depth.
    static void ApplyBlendStates(tMS3DStateMachine* machine, uint32_t materialFlags2, int32_t mode);

    const tMShader::tKey& Key() const { return m_key; }
    bool HasVertexCode() const { return m_vertex != nullptr; }
    bool HasPixelCode() const { return m_pixel != nullptr; }
    bool IsFixedFunction() const { return !m_vertex; }
    const plat::CompiledShader* VertexCode() const { return m_vertex.get(); }
    const plat::CompiledShader* PixelCode() const { return m_pixel.get(); }
    plat::d3d::VertexShader* DeviceVertexShader() const { return m_vs; }
    plat::d3d::PixelShader* DevicePixelShader() const { return m_ps; }
    bool Created() const { return m_created.load(std::memory_order_acquire); }
    int RefCount() const;

private:
    friend class tMShader;
    explicit tMShaderObject(const tMShader::tKey& key) : m_key(key) {}
    ~tMShaderObject();
    bool PrepareLocked();
    void InvalidateLocked();

    tMShader::tKey m_key;
    std::shared_ptr<const plat::CompiledShader> m_vertex, m_pixel;
    plat::d3d::VertexShader* m_vs = nullptr;
    plat::d3d::PixelShader* m_ps = nullptr;
    std::atomic<bool> m_created{false};  // set under the cache lock, read without it
    bool m_refused = false;
    int m_refs = 1;
    tMShaderObject* m_next = nullptr;
};
