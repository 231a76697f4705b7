#pragma once
// Built-in GLSL for fixed-function draws, generated from the state that
// shapes the code (FixedKey) and cached by the device per key: transform,
// indexed and plain vertex blending over world matrices 0 to 15,
// 8 lights (directional, point, spot) with material sources, normalisation
// and specular, texture coordinate generation and transforms, user clip
// planes, and the 8-stage texture cascade with every argument kind, the
// RESULTARG/TEMP register, specular add, alpha test and fog. Values that do
// not change the code (matrices, colours, light parameters) come from the
// WFFixedFunction uniform block (FixedFunctionBlock). Varyings sit at the
// shader contract's locations (COLOR0/1 0/1, TEXCOORD0..7 2..9, FOG 10), so
// either built-in stage links with a compiled one.

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "Platform/D3D9/D3D9Types.h"
#include "Platform/Shader/PlatShaderCode.h"

namespace plat::d3d::gl {

constexpr uint32_t kFixedStages = 8;
constexpr uint32_t kFixedLights = 8;
constexpr uint32_t kFixedClipPlanes = 6;
constexpr uint32_t kFixedBlendMatrices = 16;  // D3DTS_WORLDMATRIX(0..15)

// Everything that changes the generated code. Plain bytes: compared and
// hashed as memory.
struct FixedKey {
    // Vertex stage.
    uint8_t pretransformed = 0;
    uint8_t colour0 = 0, colour1 = 0, normal = 0;  // present in the vertex
    uint8_t lighting = 0, normalize = 0, specular = 0, localViewer = 0;
    uint8_t lightType[kFixedLights] = {};  // 0 off, else D3DLIGHT_*
    uint8_t diffuseSource = 0, ambientSource = 0, specularSource = 0, emissiveSource = 0;  // D3DMCS_*, resolved
    uint8_t clipPlanes = 0;                                                                  // mask
    // Vertex blending: matrices blended per vertex (0 off, else 1 to 4), the
    // weights the vertex carries (1 to 4 components, 0 none), and how matrix
    // indices are read (0 not indexed, 1 plain bytes or values, 2 a D3DCOLOR).
    uint8_t blendMatrices = 0, blendWeightSize = 0, blendIndices = 0;
    uint8_t texCoordSize[kFixedStages] = {};  // components of each vertex coordinate set, 0 absent
    struct Coord {
        uint8_t set = 0, generate = 0;  // TEXCOORDINDEX low bits, and its mode >> 16
        uint8_t count = 0, projected = 0;  // TEXTURETRANSFORMFLAGS
    } coord[kFixedStages] = {};
    // Pixel stage.
    uint8_t vertexShader = 0;  // a compiled vertex stage feeds this one
    uint8_t specularAdd = 0;
    uint8_t pointSprite = 0;  // points with POINTSPRITEENABLE: coordinates run across the sprite
    struct Stage {
        uint8_t colorOp = 0, alphaOp = 0;
        uint8_t colorArg[3] = {}, alphaArg[3] = {};  // ARG0, ARG1, ARG2
        uint8_t result = 0;                          // 1 when RESULTARG is TEMP
        uint8_t texture = 0;                         // 0 none, 1 2D, 2 cube
    } stage[kFixedStages] = {};
};
static_assert(std::has_unique_object_representations_v<FixedKey>);

struct FixedLight {
    float diffuse[4], specular[4], ambient[4];
    float position[4];   // view space
    float direction[4];  // view space, normalised
    float attenuation[4];  // range, a0, a1, a2
    float spot[4];         // falloff, cos(theta / 2), cos(phi / 2)
};

// The built-in vertex stage's uniform block at binding 3 (std140).
struct FixedFunctionBlock {
    Matrix worldViewProj, worldView, world, normalMatrix;
    float viewport[4];
    float ambient[4];
    float materialDiffuse[4], materialAmbient[4], materialSpecular[4], materialEmissive[4];
    float materialPower[4];
    FixedLight lights[kFixedLights];
    Matrix textureMatrix[kFixedStages];
    // Vertex blending only (filled when a draw blends): the view and
    // view-projection matrices, and for each world matrix 0 to 15 the matrix
    // itself and the normal matrix of it times the view.
    Matrix view, viewProj;
    Matrix blendWorld[kFixedBlendMatrices];
    Matrix blendNormal[kFixedBlendMatrices];
};
static_assert(sizeof(FixedFunctionBlock) == 4 * 64 + 7 * 16 + 8 * 112 + 8 * 64 + 2 * 64 + 2 * 16 * 64);

// The built-in pixel stage's uniform block at binding 5 (std140). Kept apart
// from the vertex block: the GL driver copies the blocks a pixel stage reads
// for each draw that changes any of them, so per-object matrices stay out.
struct FixedPixelBlock {
    float textureFactor[4];
    float stageConstant[kFixedStages][4];
};
static_assert(sizeof(FixedPixelBlock) == 9 * 16);

// The uniform block at binding 4 (std140), read by built-in and translated
// vertex stages alike: the half-pixel move of clip-space positions (x 1 /
// viewport width, y -1 / viewport height), the user clip planes (world
// space for the built-in stage, clip space behind a compiled one) and the
// point size: pointSize (D3DRS_POINTSIZE, the smallest and the largest size,
// 1 when POINTSCALEENABLE scales it by distance) and pointScale (POINTSCALE_A,
// _B, _C, viewport height). Only the built-in stage scales; a compiled stage's
// PSIZE output replaces the size, and every size is clamped.
struct VertexFixedBlock {
    float pixelOffset[4];
    float clipPlane[kFixedClipPlanes][4];
    float pointSize[4];
    float pointScale[4];
};
static_assert(sizeof(VertexFixedBlock) == 16 + 6 * 16 + 2 * 16);

// True when the cascade of `key` uses only ops the generator draws.
bool FixedStagesDrawable(const FixedKey& key);
// The texture ops the generator draws, as TextureOpCaps bits (1 << (op - 1)).
uint32_t FixedTextureOpCaps();

// The vertex stage for `key` writing exactly `outputs` (what the pixel stage
// reads; locations it has nothing for get (0, 0, 0, 1)).
std::string FixedVertexShader(const FixedKey& key, const std::vector<plat::ShaderVarying>& outputs);
// The pixel stage for `key` reading those of `inputs` it uses; the others
// keep D3D's defaults (white diffuse, black specular, zero coordinates).
std::string FixedPixelShader(const FixedKey& key, const std::vector<plat::ShaderVarying>& inputs);
// The varyings the two built-in stages pass to each other.
const std::vector<plat::ShaderVarying>& FixedVaryings();

} // namespace plat::d3d::gl
