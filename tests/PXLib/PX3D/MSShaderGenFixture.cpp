/*
 * Feeds the shader generator with fixed inputs: HLSL texts for the include manager, an effect that
 * calls the generated macros, and builders for technique, mesh and material records.
 * InstallGenIncludes must run before anything resolves an include of MSCore.h, MSConstants.h or
 * MSUser.h. It does not register MShader.h, which kGenEffect includes, so a test has to provide
 * that text from the generator. The builders share no state and return by value, so a test can
 * alter one result without touching another.
 */
#include "MSShaderGenFixture.h"

#include "MSInclude.h"

namespace wftest {

// A float4x4 takes four registers, so the 24 bones fill c160 to c255, the end of the 256 float
// constants of vs_2_0; a 25th bone would not fit. Likewise mMSViewProj takes c57 to c60 and
// vMSAmbient follows at c61, so a wider declaration would run into its neighbour. The two guards
// let each stage see just its own constants.
const char* const kGenConstants = R"(// Test constants.
#ifdef WF_VERTEX_SHADER
float4x4 mMSWorld : register(c0);
float4 vMSFog : register(c48);
float4x4 mMSViewProj : register(c57);
float4 vMSAmbient : register(c61);
float4 vMSColorMod : register(c62);
float4 vMSLightDir[2] : register(c65);
float4 vMSLightCol[2] : register(c67);
float4x4 mMSShadow[2] : register(c96);
float4x4 mMSBones[24] : register(c160);
#endif
#ifdef WF_PIXEL_SHADER
float4 vMSShadowParams : register(c8);
float4 vMSPLightCol[2] : register(c11);
float fBlend[7] : register(c24);
#endif
)";

// The shadow samplers use point filtering because the core compares the fetched depth with the
// pixel's own; a blended depth would belong to neither surface. The include guard keeps a second
// include in one compile from redefining the samplers.
const char* const kGenUser = R"(#ifndef MSUSER_H
#define MSUSER_H
texture tShadow;
texture tShadow2;
texture tNormalMap;
sampler2D SamplerShadow0 : register(s6) = sampler_state
{
    Texture = <tShadow>;
    MinFilter = Point;
    MagFilter = Point;
    AddressU = Clamp;
};
sampler2D SamplerShadow1 : register(s7) = sampler_state
{
    Texture = <tShadow2>;
    MinFilter = Point;
};
sampler2D SamplerNormalMap : register(s5) = sampler_state
{
    Texture = <tNormalMap>;
    MipFilter = Linear;
};
#endif
)";

// Uses VSOutput and PSInput without declaring them, so their declarations must come before this
// text. Macros such as MS_WORLDPOS act both as feature switch and as the name of the struct
// member. MSPlace must run before fog, which reads Out.vPosition.w, and before the shadow
// transforms, which read Out.MS_WORLDPOS and so need that macro defined whenever MS_SHADOW0 is.
// Each MSAutoUV function calls the one before it: MSAutoUV3Fn writes sets 0, 1 and 2. Fog falls
// with depth: with vMSFog.y 100, vMSFog.z 0.02 and w 75, fFog is 0.5.
const char* const kGenCore = R"(// Test shader core.
#include "MSConstants.h"
#include "MSUser.h"

struct VSInput
{
    float4 vPosition : POSITION;
    float4 vWeights : BLENDWEIGHT;
    float4 vIndices : BLENDINDICES;
    float3 vNormal : NORMAL;
    float4 vColor0 : COLOR0;
    float4 vColor1 : COLOR1;
    float4 vTangent : TANGENT;
    float4 vTexCoord0 : TEXCOORD0;
    float4 vTexCoord1 : TEXCOORD1;
    float4 vTexCoord2 : TEXCOORD2;
    float4 vTexCoord3 : TEXCOORD3;
    float4 vTexCoord4 : TEXCOORD4;
    float4 vTexCoord5 : TEXCOORD5;
    float4 vTexCoord6 : TEXCOORD6;
    float4 vTexCoord7 : TEXCOORD7;
};

#ifdef WF_VERTEX_SHADER
static float4x4 mMSVWorld;
static float4 vMSVColorMod;

float4 MSWorldMul3(float4 v, float4x4 m) { return float4(mul(float4(v.xyz, 1.0), m).xyz, 1.0); }

float4 MSPlace(float4 vWorld, inout VSOutput Out)
{
    Out.vPosition = mul(vWorld, mMSViewProj);
#ifdef MS_WORLDPOS
    Out.MS_WORLDPOS = float4(vWorld.xyz, Out.vPosition.w);
#endif
    return vWorld;
}

float4x4 MSSkinMatrix(VSInput In)
{
    float4x4 m = mMSBones[(int)In.vIndices.x] * In.vWeights.x;
#if MS_NUMBONESPERVERT > 1
    m += mMSBones[(int)In.vIndices.y] * In.vWeights.y;
#endif
#if MS_NUMBONESPERVERT > 2
    m += mMSBones[(int)In.vIndices.z] * In.vWeights.z;
#endif
#if MS_NUMBONESPERVERT > 3
    m += mMSBones[(int)In.vIndices.w] * In.vWeights.w;
#endif
    return m;
}

float3 MSOutNormal(float3 vNormal, inout VSOutput Out)
{
#ifdef MS_PERPIXELLIGHTING
    Out.MS_NORMAL = float4(vNormal, 0.0);
#endif
    return vNormal;
}

void MSOutTangent(VSInput In, float4x4 m, inout VSOutput Out)
{
#ifdef MS_TANGENT
    Out.MS_TANGENT = float4(mul(In.vTangent.xyz, (float3x3)m), In.vTangent.w);
#endif
}

float4 MSTransformFn(VSInput In, inout VSOutput Out) { return MSPlace(mul(In.vPosition, mMSVWorld), Out); }

float4 MSTransformWithNormalFn(VSInput In, inout VSOutput Out, out float3 vNormal)
{
    vNormal = MSOutNormal(normalize(mul(In.vNormal, (float3x3)mMSVWorld)), Out);
    return MSTransformFn(In, Out);
}

float4 MSTransformWithBumpFn(VSInput In, inout VSOutput Out, out float3 vNormal)
{
    MSOutTangent(In, mMSVWorld, Out);
    return MSTransformWithNormalFn(In, Out, vNormal);
}

float4 MSTransformSkinFn(VSInput In, inout VSOutput Out) { return MSPlace(mul(In.vPosition, MSSkinMatrix(In)), Out); }

float4 MSTransformSkinWithNormalFn(VSInput In, inout VSOutput Out, out float3 vNormal)
{
    float4x4 m = MSSkinMatrix(In);
    vNormal = MSOutNormal(normalize(mul(In.vNormal, (float3x3)m)), Out);
    return MSPlace(mul(In.vPosition, m), Out);
}

float4 MSTransformSkinWithBumpFn(VSInput In, inout VSOutput Out, out float3 vNormal)
{
    MSOutTangent(In, MSSkinMatrix(In), Out);
    return MSTransformSkinWithNormalFn(In, Out, vNormal);
}

#ifdef MS_AUTOUV0
void MSAutoUV1Fn(VSInput In, inout VSOutput Out) { Out.MS_AUTOUV0 = MS_INPUTUV0; }
#endif
#ifdef MS_AUTOUV1
void MSAutoUV2Fn(VSInput In, inout VSOutput Out) { MSAutoUV1Fn(In, Out); Out.MS_AUTOUV1 = MS_INPUTUV1; }
#endif
#ifdef MS_AUTOUV2
void MSAutoUV3Fn(VSInput In, inout VSOutput Out) { MSAutoUV2Fn(In, Out); Out.MS_AUTOUV2 = MS_INPUTUV2; }
#endif
#ifdef MS_AUTOUV3
void MSAutoUV4Fn(VSInput In, inout VSOutput Out) { MSAutoUV3Fn(In, Out); Out.MS_AUTOUV3 = MS_INPUTUV3; }
#endif
#ifdef MS_AUTOUV4
void MSAutoUV5Fn(VSInput In, inout VSOutput Out) { MSAutoUV4Fn(In, Out); Out.MS_AUTOUV4 = MS_INPUTUV4; }
#endif
#ifdef MS_AUTOUV5
void MSAutoUV6Fn(VSInput In, inout VSOutput Out) { MSAutoUV5Fn(In, Out); Out.MS_AUTOUV5 = MS_INPUTUV5; }
#endif
#ifdef MS_AUTOUV6
void MSAutoUV7Fn(VSInput In, inout VSOutput Out) { MSAutoUV6Fn(In, Out); Out.MS_AUTOUV6 = MS_INPUTUV6; }
#endif

#ifdef MS_FOG
void MSFogFn(VSInput In, inout VSOutput Out) { Out.fFog = saturate((vMSFog.y - Out.vPosition.w) * vMSFog.z); }
#endif

#ifdef MS_NUMLIGHTS
void MSVertexLightingFn(VSInput In, inout VSOutput Out, float3 vNormal, float fAdd)
{
#ifdef MS_LIGHTCOLOR
    float4 c = vMSAmbient + saturate(dot(vNormal, -vMSLightDir[0].xyz)) * vMSLightCol[0];
#ifdef MS_COLORSTREAM
    c *= In.vColor0;
#endif
#ifdef MS_COLORMOD
    c *= vMSVColorMod;
#endif
    Out.MS_LIGHTCOLOR = c + fAdd;
#endif
#ifdef MS_LIGHT
    Out.MS_LIGHT[0] = -vMSLightDir[0];
#if MS_NUMLIGHTS > 1
    Out.MS_LIGHT[1] = -vMSLightDir[1];
#endif
#endif
}
#endif

#ifdef MS_SHADOW0
void MSShadowTransform1Fn(VSInput In, inout VSOutput Out)
{
    Out.MS_SHADOW0 = mul(float4(Out.MS_WORLDPOS.xyz, 1.0), mMSShadow[0]);
}
#endif
#ifdef MS_SHADOW1
void MSShadowTransform2Fn(VSInput In, inout VSOutput Out)
{
    MSShadowTransform1Fn(In, Out);
    Out.MS_SHADOW1 = mul(float4(Out.MS_WORLDPOS.xyz, 1.0), mMSShadow[1]);
}
#endif
#endif

#ifdef WF_PIXEL_SHADER
float3 MSProcessPixelFn(PSInput In, out float4 vParams)
{
    vParams = float4(0.0, 1.0, 0.0, 0.0);
    float3 n = float3(0.0, 0.0, 1.0);
#ifdef MS_NORMAL
    n = normalize(In.MS_NORMAL.xyz);
#endif
#ifdef MS_NORMALMAPPING
    float3 b = tex2D(SamplerNormalMap, In.MS_NORMALMAPTEXC).xyz * 2.0 - 1.0;
    n = normalize(n + b.x * In.MS_TANGENT.xyz);
#endif
    return n;
}

#ifdef MS_SHADOW0
float MSShadow1Fn(PSInput In)
{
    return tex2Dproj(SamplerShadow0, In.MS_SHADOW0).r < In.MS_SHADOW0.z / In.MS_SHADOW0.w ? vMSShadowParams.x : 1.0;
}
#endif
#ifdef MS_SHADOW1
float MSShadow2Fn(PSInput In)
{
    float s = tex2Dproj(SamplerShadow1, In.MS_SHADOW1).r < In.MS_SHADOW1.z / In.MS_SHADOW1.w ? vMSShadowParams.y : 1.0;
    return min(MSShadow1Fn(In), s);
}
#endif

#if defined(MS_PERPIXELLIGHTING) && defined(MS_LIGHT)
void MSPixelLightingFn(PSInput In, inout float4 Diffuse, float fAdd, float fShadow, float3 vNormal, float4 vParams)
{
    float3 l = saturate(dot(vNormal, normalize(In.MS_LIGHT[0].xyz))) * vMSPLightCol[0].rgb;
#if MS_NUMLIGHTS > 1
    l += saturate(dot(vNormal, normalize(In.MS_LIGHT[1].xyz))) * vMSPLightCol[1].rgb;
#endif
    Diffuse.rgb *= l * fShadow * vParams.y + fAdd;
}
#endif

void MSPixelLightingVertexFn(PSInput In, inout float4 Diffuse, float fAdd, float fShadow)
{
#ifdef MS_LIGHTCOLOR
    Diffuse *= In.MS_LIGHTCOLOR;
#endif
    Diffuse.rgb = Diffuse.rgb * fShadow + fAdd;
}
#endif
)";

// VSMain fills the statics mMSVWorld and vMSVColorMod first, since the core's transform and
// lighting read them instead of the constants. The transform comes next because fog and shadows
// use its results. Zeroing Out gives a value to members that a disabled feature leaves unwritten.
// In PSMain the uv falls back to the texture centre when no automatic set exists, so the seven
// blends still compile, and lighting comes after them because it scales the blended colour.
const char* const kGenEffect = R"(// Test effect: every macro of the generated header.
#include "MShader.h"

texture tDiffuse;
sampler2D SamplerDiffuse : register(s0) = sampler_state
{
    Texture = <tDiffuse>;
    MinFilter = Linear;
};

#ifdef WF_VERTEX_SHADER
VSOutput VSMain(VSInput In)
{
    VSOutput Out = (VSOutput)0;
    mMSVWorld = mMSWorld;
    vMSVColorMod = vMSColorMod;
    MSTransform(In, Out);
    MSFog(In, Out);
    MSVertexLighting(In, Out, 0.0);
    MSShadowTransform(In, Out);
    return Out;
}
#endif

#ifdef WF_PIXEL_SHADER
float4 PSMain(PSInput In) : COLOR0
{
    MSProcessPixel(In);
#ifdef MS_AUTOUV0
    float2 uv = In.MS_AUTOUV0;
#else
    float2 uv = float2(0.5, 0.5);
#endif
    float4 t = tex2D(SamplerDiffuse, uv);
    float4 c = float4(1.0, 1.0, 1.0, 1.0);
    c = MSBlend0(c, t);
    c = MSBlend1(c, t);
    c = MSBlend2(c, t);
    c = MSBlend3(c, t);
    c = MSBlend4(c, t);
    c = MSBlend5(c, t);
    c = MSBlend6(c, t);
    float fShadow = MSShadow(In);
    MSPixelLighting(In, c, 0.0, fShadow);
#ifdef MS_COPYRGB
    c.rgb *= In.MS_COPYRGB.rgb;
#endif
    return c;
}
#endif

technique Generated < string MSInterface = "AUTOUV"; >
{
    pass P0
    {
        VertexShader = compile vs_2_0 VSMain();
        PixelShader = compile ps_2_0 PSMain();
    }
}
)";

void InstallGenIncludes()
{
    tIncludeManager& inc = MSInclude_Get();
    const std::pair<const char*, const char*> texts[] = {
        {"MSCore.h", kGenCore}, {"MSConstants.h", kGenConstants}, {"MSUser.h", kGenUser}};
    for (const auto& [name, text] : texts) {
        // Empty and Append take no name and work on the entry just registered, so Register must
        // come first. Without Empty, a second install would append another copy of the text.
        inc.Register(name);
        inc.Empty();
        inc.Append(text);
    }
}

tMShaderTechnique MakeTechnique(uint32_t msInterface, const char* vs, const char* ps, uint32_t colour,
                                uint32_t texCoord)
{
    tMShaderTechnique t;
    t.name = "Generated";
    t.msInterface = msInterface;
    t.colour = colour;
    t.texCoord = texCoord;
    tMShaderPass p;
    // A null profile becomes an empty string while the entry name stays set, so a pass lacking one
    // stage is recognised by its profile, not by its entry.
    p.vsProfile = vs ? vs : "";
    p.vsEntry = "VSMain";
    p.psProfile = ps ? ps : "";
    p.psEntry = "PSMain";
    t.passes.push_back(p);
    return t;
}

// Stream ids restart at 0 for each kind: MakeMesh(1, 0, 3, 0) gives position 0, normal 0 and uv 0,
// 1 and 2. Counts must not be negative, as the loops would add nothing but the casts below would
// wrap to huge values.
tMShaderMesh MakeMesh(int normals, int colours, int uvs, int tangents)
{
    tMShaderMesh m;
    m.streams.push_back({MSSTREAM_POSXYZ, 0});
    for (int i = 0; i < normals; ++i)
        m.streams.push_back({MSSTREAM_NORMXYZ, i});
    for (int i = 0; i < colours; ++i)
        m.streams.push_back({MSSTREAM_RGBA, i});
    for (int i = 0; i < uvs; ++i)
        m.streams.push_back({MSSTREAM_UV, i});
    for (int i = 0; i < tangents; ++i)
        m.streams.push_back({MSSTREAM_TANXYZFLIP, i});
    // These totals must agree with the uv and colour streams pushed above, as they describe the
    // same mesh a second time.
    m.ownTexCoords = uint32_t(uvs);
    m.ownColours = uint32_t(colours);
    return m;
}

// Holds the empty word, each of six flags alone, then one mix of three. The size is repeated in
// the header's declaration, so a new entry has to change both.
const uint32_t kTableMsWords[8] = {0,
                                   kMSInterface_PPL,
                                   kMSInterface_PSIZE,
                                   kMSInterface_NOLIGHTING,
                                   kMSInterface_NOFOG,
                                   kMSInterface_AUTORGB,
                                   kMSInterface_AUTOUV,
                                   kMSInterface_AUTOUV | kMSInterface_AUTORGB | kMSInterface_PPL};
// Material flags are tried one at a time after the empty word; no entry combines two.
const uint32_t kTableMaterialWords[5] = {0, kMShaderMat_ColourMod, kMShaderMat_NoFog, kMShaderMat_NoShadows,
                                         kMShaderMat_PerPixelLighting};

// A streams value outside 0 to 3 gets the last layout, the one with three uv sets. Zero bones
// gives an unskinned mesh with maxWeights 0.
tMShaderMesh MakeTableMesh(int streams, int bones, int instance)
{
    tMShaderMesh mesh = streams == 0   ? MakeMesh(0, 0, 0, 0)
                        : streams == 1 ? MakeMesh(1, 0, 1, 0)
                        : streams == 2 ? MakeMesh(1, 1, 1, 0)
                        : streams == 3 ? MakeMesh(1, 1, 1, 1)
                                       : MakeMesh(1, 0, 3, 0);
    mesh.skinned = bones > 0;
    mesh.maxWeights = uint32_t(bones);
    // Zero counts as a real code, so only a negative value means no instance data. The code is
    // narrowed to a byte, so it must not exceed 255, and MSINSTANCE_END closes the list.
    if (instance >= 0) {
        mesh.flags |= kMShaderMesh_InstanceData;
        mesh.instanceCodes = {uint8_t(instance), MSINSTANCE_END};
    }
    return mesh;
}

// The four fixed streams take slots 0 to 3 and uv sets follow from slot 4. The loop stops at 15 so
// that the end marker still has a slot: two uv sets put it in slot 6, while twelve are cut to
// eleven with the marker in slot 15.
tMShaderMaterialEffect MakeMaterial(int uvs)
{
    tMShaderMaterialEffect e;
    int n = 0;
    e.streams[n++] = {MSSTREAM_POSXYZ, 0};
    e.streams[n++] = {MSSTREAM_NORMXYZ, 0};
    e.streams[n++] = {MSSTREAM_RGBA, 0};
    e.streams[n++] = {MSSTREAM_TANXYZFLIP, 0};
    for (int i = 0; i < uvs && n < 15; ++i)
        e.streams[n++] = {MSSTREAM_UV, i};
    e.streams[n] = {MSSTREAM_END, 0};
    return e;
}

}  // namespace wftest
