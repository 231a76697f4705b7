#pragma once
// The compiled-shader blob shared by the shader compiler and the device:
// what CreateVertexShader/CreatePixelShader accept, and its translation to
// GLSL for the OpenGL back end. docs/ARCHITECTURE.md ("Shader code
// contract") pins every binding and location the translation produces.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

enum class ShaderStage : uint32_t { Vertex = 0, Pixel = 1 };

// A compiled shader: the blob handed to CreateVertexShader/CreatePixelShader.
// Layout (little-endian uint32 words): [0] magic 0x57535056 ('WSPV'),
// [1] stage in the low byte and the profile's major shader model (0 when
// unknown) in the next, [2] SPIR-V word count N, then N SPIR-V words.
constexpr uint32_t kShaderCodeMagic = 0x57535056u;
constexpr size_t kShaderCodeHeaderWords = 3;

// Float register files the device keeps for each stage; the translated
// uniform blocks are sized and bound for them.
constexpr uint32_t kVertexFloatRegisters = 256;
constexpr uint32_t kPixelFloatRegisters = 224;
constexpr uint32_t kVertexConstantBinding = 0;
constexpr uint32_t kPixelConstantBinding = 1;
constexpr uint32_t kFixedFunctionBinding = 2;
// Every translated vertex shader ends with the device's vertex tail, fed by
// the WFVertexFixed block at this binding: { vec4 pixelOffset; vec4
// clipPlane[6]; }. It writes gl_ClipDistance[i] = dot(clipPlane[i],
// position) (planes in clip space, as behind any vertex shader; the device
// leaves planes not enabled at zero) and then
// moves the position by pixelOffset.xy * w, so pixel centres sit on whole
// numbers as the original device places them (half a pixel right and down).
// The block goes on with { vec4 pointSize; vec4 pointScale; }: the tail
// writes gl_PointSize = the shader's PSIZE output (or pointSize.x when it
// has none) clamped to [pointSize.y, pointSize.z].
constexpr uint32_t kVertexFixedBinding = 4;
// The varying location of PSIZE.
constexpr int kPointSizeLocation = 11;
constexpr uint32_t kVertexClipPlanes = 6;
// Int and bool constants declared with register(iN) / register(bN) sit in the
// stage's float block behind the float registers: iN at register F + N (an
// int4), bN at F + 16 + N (0 or 1 in .x), F being the stage's float register
// count. The device writes Set*ShaderConstantI/B there.
constexpr uint32_t kIntRegisterCount = 16;
constexpr uint32_t kBoolRegisterCount = 16;
constexpr uint32_t FloatRegisterCount(ShaderStage stage)
{
    return stage == ShaderStage::Vertex ? kVertexFloatRegisters : kPixelFloatRegisters;
}
constexpr uint32_t IntRegisterSlot(ShaderStage stage, uint32_t n) { return FloatRegisterCount(stage) + n; }
constexpr uint32_t BoolRegisterSlot(ShaderStage stage, uint32_t n) { return FloatRegisterCount(stage) + kIntRegisterCount + n; }
// Register slots of the whole block: floats, then ints, then bools.
constexpr uint32_t BlockRegisterCount(ShaderStage stage) { return BoolRegisterSlot(stage, kBoolRegisterCount); }
// Texture units of the samplers: pixel sampler sN at unit N, vertex sampler
// sN (D3DVERTEXTEXTURESAMPLER0 + N) at unit kVertexSamplerUnitBase + N, the
// units the device binds those samplers to.
constexpr uint32_t kVertexSamplerUnitBase = 17;
constexpr uint32_t kVertexSamplerCount = 4;

// Checks the header and that the SPIR-V words fit in `bytes`.
bool ParseShaderCode(const void* code, size_t bytes, ShaderStage* stage, const uint32_t** spirv, size_t* words);

// The blob's byte size read from its header (0 when the header is not a
// shader-code header). The device is handed only the pointer.
size_t ShaderCodeSize(const void* code);

// Wraps SPIR-V words into a blob.
std::vector<uint32_t> MakeShaderCode(ShaderStage stage, const uint32_t* spirv, size_t words, uint32_t model = 0);
// The major shader model of a blob (3 for vs_3_0/ps_3_0), 0 when unknown.
uint32_t ShaderCodeModel(const void* code);

struct GlslOptions {
    bool alphaTest = false;
    bool fog = false;
    // Pixel stage: the fog factor is the vertex shader's FOG output (location
    // 10), not one computed from the depth.
    bool vertexFog = false;
    // Pixel stage drawing point sprites: the TEXCOORD inputs read the
    // coordinates across the sprite, (0, 0) at its top left, (1, 1) at its
    // bottom right.
    bool pointSprite = false;
};

// Turns the SPIR-V of a blob into GLSL 4.50 core for that stage.
bool TranslateToGlsl(const void* code, size_t bytes, const GlslOptions& options, std::string* glsl, std::string* error);

// A varying as the contract places it: location and float component count.
struct ShaderVarying {
    uint32_t location = 0;
    uint32_t components = 4;
};
// The varyings a vertex shader writes or a pixel shader reads, ordered by
// location, so the device can give its built-in other stage matching ones.
bool ShaderVaryings(const void* code, size_t bytes, std::vector<ShaderVarying>* varyings, std::string* error);

// Varying and attribute locations by D3D semantic ("TEXCOORD3", "COLOR",
// "SV_Position"...); -1 when the semantic has no location in the contract.
int VertexInputLocation(const char* semantic);
int VaryingLocation(const char* semantic);

}  // namespace plat
