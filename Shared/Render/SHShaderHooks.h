#pragma once
// The game's part in shader generation: a hook object that classifies each
// material as its shaders are generated (the feature word kept in the
// shader key) and writes the game's code into the generated stages: crowd
// instancing, skinned characters with gradient lighting, atmosphere terms,
// soft shadows, luminance in alpha for bloom, alpha clipping, premultiplied
// water, bunker detail and water-edge fading. The functions the fragments
// call live in the game's shader header under "MShader/".

#include "MSShaderGen.h"

#include <cstdint>
#include <string>

// Feature word bits.
enum : uint32_t {
    kSHShader_Skinned = 0x001,
    kSHShader_Atmosphere = 0x002,
    kSHShader_Transparent = 0x008,
    kSHShader_SoftShadows = 0x010,
    kSHShader_Luminance = 0x020,
    kSHShader_AlphaClip = 0x040,
    kSHShader_Crowd = 0x080,
    kSHShader_CrowdShadow = 0x100,
    kSHShader_NewWater = 0x200,
    kSHShader_BunkerDetail = 0x400,
    kSHShader_WaterEdge = 0x800,
};

class tSHShaderOverload : public tMShader::tMSOverload {
public:
    uint32_t Setup(const tMShaderMesh* mesh, tMShaderMaterialEffect* material, bool skinned, tMShader::tKey* key,
                   tMShader::tDefineList* defines, std::string* source) override;
    bool PreMSTransform(const tMShader::tKey& key, std::string* text) override;
    bool PreMSFog(const tMShader::tKey& key, std::string* text) override;
    bool PreMSVertexLighting(const tMShader::tKey& key, std::string* text) override;
    void PostMSVertexLighting(const tMShader::tKey& key, std::string* text) override;
    bool PreMSShadowTransform(const tMShader::tKey& key, std::string* text) override;
    void PostMSShadowTransform(const tMShader::tKey& key, std::string* text) override;
    bool PreMSProcessPixel(const tMShader::tKey& key, std::string* text) override;
    bool PreMSShadow(const tMShader::tKey& key, std::string* text) override;
    bool PreMSPixelLighting(const tMShader::tKey& key, std::string* text) override;
    void PostMSPixelLighting(const tMShader::tKey& key, std::string* text) override;
};

// Once at start-up: the lighting gradients, the hook object, the global
// texture bindings and the grass template material (pass material 6).
void SH_InitShaders();
// 1 takes the hooks out of the generator; any other value puts them back.
void SH_EnableShaderHooks(uint8_t disable);
// The installed hook object (tests).
tSHShaderOverload* SH_GetShaderOverload();
