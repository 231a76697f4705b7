// The game's shader functions: what the game's hook fragments call from the
// generated stage macros (crowd instancing, characters lit through a
// gradient, atmosphere terms, soft shadows, bunker detail, water edges and
// luminance in alpha). Each stands behind the defines or registers of the
// keys that call it, so every other shader compiles as before.
#ifndef MSGAME_H
#define MSGAME_H

// A character lit through the gradient: a skinned mesh with a tangent.
#if defined(MS_NUMBONESPERVERT) && defined(MS_NORMALMAPPING)
#define MSGAME_NPR
#endif

#ifdef WF_VERTEX_SHADER

// The water height of the water-edge models (user constant 11).
#define MSGAME_WATERHEIGHT vMSVUser[11].x

#ifdef INSTANCE_POS
// A crowd member: the vertex goes through the 16-node palette of its model's
// current animation frame (model space), then through the member's instance
// matrix (four texture coordinates) to the world.
float4 CrowdTransformSkinFn(VSInput In, inout VSOutput Out)
{
	float3 vSkinned = MSSkin(In, float4(In.vPosition.xyz, 1.0));
	mMSVWorld = INSTANCE_POS;
	return MSFinishTransform(mul(float4(vSkinned, 1.0), mMSVWorld), Out);
}
#endif

#ifdef INSTANCE_NORM
float4 CrowdTransformSkinWithNormalFn(VSInput In, inout VSOutput Out, out float3 vNormal)
{
	vNormal = normalize(mul(MSSkin(In, float4(In.vNormal, 0.0)), INSTANCE_NORM));
#if defined(MS_NORMAL) && defined(MS_PERPIXELLIGHTING)
	Out.MS_NORMAL = float4(vNormal, 0.0);
#endif
	return CrowdTransformSkinFn(In, Out);
}
#endif

float4 TransformSkinWithBumpFn(VSInput In, inout VSOutput Out, out float3 vNormal)
{
	return MSTransformSkinWithBumpFn(In, Out, vNormal);
}

// Characters are lit per pixel: the vertex hands on the light vectors and
// the material colour.
void NPRVertexLightingFn(VSInput In, inout VSOutput Out, int nAddLights)
{
	float3 vWorld = vMSVWorldPosition.xyz;
#ifdef MS_LIGHT
	for (int i = 0; i < MS_NUMLIGHTS; i++)
		Out.MS_LIGHT[i] = float4(MSLightVector(i, vWorld), 0.0);
#endif
#ifdef MS_LIGHTCOLOR
	Out.MS_LIGHTCOLOR = MSMaterialColourFn(In);
#endif
}

#ifdef Lin
// In-scatter and extinction: none yet (clear air).
void HoffmanAtmosphereVertexFn(VSInput In, inout VSOutput Out)
{
	Out.Lin = float4(0.0, 0.0, 0.0, 0.0);
	Out.Fex = float4(1.0, 1.0, 1.0, 1.0);
}
#endif

// The height above the water rides in the world position's w.
void WaterEdgeSetFn(VSInput In, inout VSOutput Out)
{
#ifdef MS_WORLDPOS
	Out.MS_WORLDPOS.w = vMSVWorldPosition.z - MSGAME_WATERHEIGHT;
#endif
}

#endif  // WF_VERTEX_SHADER

#ifdef WF_PIXEL_SHADER

#ifdef MSGAME_NPR
sampler2D sNPRGradient : register(s9);
#endif
#ifdef BUNKER_DETAIL
sampler2D sBunkerDetail : register(s10);
#endif

float3 ProcessPixelFn(PSInput In, out float4 vParams)
{
	return MSProcessPixelFn(In, vParams);
}

// The first light's term, half-Lambert, looks up the gradient's colour.
float4 NPRPixelLightingFn(PSInput In, float4 vDiffuse, float fShadow, float3 vNormal, float4 vParams)
{
	float fTerm = saturate(dot(vNormal, -vMSPLights[0].xyz) * 0.5 + 0.5) * fShadow;
#ifdef MSGAME_NPR
	float3 vRamp = tex2D(sNPRGradient, float2(fTerm, 0.5)).rgb;
#else
	float3 vRamp = float3(fTerm, fTerm, fTerm);
#endif
	float4 vColor = vDiffuse;
	vColor.rgb *= saturate(vMSPAmbient.rgb + vRamp * vMSPLights[2].rgb);
	return vColor;
}

float4 PixelLightingFn(PSInput In, float4 vDiffuse, int nAddLights, float fShadow, float3 vNormal, float4 vParams)
{
	return MSPixelLightingFn(In, vDiffuse, nAddLights, fShadow, vNormal, vParams);
}

float4 PixelLightingVertexFn(PSInput In, float4 vDiffuse, int nAddLights, float fShadow)
{
	return MSPixelLightingVertexFn(In, vDiffuse, nAddLights, fShadow);
}

// Sand: the detail texture, tiled over the world, darkens and lightens
// the lit colour around mid grey.
float4 BunkerDetailFn(PSInput In, float4 vDiffuse, float fShadow)
{
	float4 vColor = MSPixelLightingVertexFn(In, vDiffuse, 1, fShadow);
#if defined(BUNKER_DETAIL) && defined(MS_WORLDPOS)
	float3 vDetail = tex2D(sBunkerDetail, In.MS_WORLDPOS.xy * (1.0 / 64.0)).rgb;
	vColor.rgb = saturate(vColor.rgb * vDetail * 2.0);
#endif
	return vColor;
}

float SoftShadow2Fn(PSInput In)
{
	return MSShadow2Fn(In);
}

// Below the water the edge models are cut away.
void WaterEdgeClipFn(PSInput In)
{
#ifdef MS_WORLDPOS
	clip(In.MS_WORLDPOS.w);
#endif
}

// The luminance the bloom reads from the alpha channel.
float MSLuminanceCalcFn(PSInput In, float3 vColor)
{
	return dot(vColor, float3(0.299, 0.587, 0.114));
}

#endif  // WF_PIXEL_SHADER

#endif
