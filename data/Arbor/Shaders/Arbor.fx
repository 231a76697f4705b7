// The tree effect: branches, fronds, leaf cards, leaf meshes and the
// 360-degree billboards of the forest, with their light-space depth for the
// sun's shadow maps. Vertex layouts are those the forest's buffers are
// built in; wind matrices are picked by the packed index of each vertex.
#include "ArborConstants.fxh"

struct VSOut
{
	float4 vPosition : POSITION;
	float4 vColour : COLOR0;
	float2 vTexCoord : TEXCOORD0;
	float2 vDepth : TEXCOORD1;
	float fFog : TEXCOORD2;
	float2 vShadow : TEXCOORD3;
};

// The wind matrix of a packed value (integer part: index, fraction: weight)
// blended with no wind by the weight.
float3 WindBend(float3 p, float fPacked)
{
	float fIndex = floor(fPacked);
	float fWeight = fPacked - fIndex;
	int nMatrix = (int)fmod(fIndex + g_fWindMatrixOffset, NUM_WIND_MATRICES);
	float3 vBent = mul(float4(p, 1.0), g_amWindMatrices[nMatrix]).xyz;
	return lerp(p, vBent, fWeight);
}

float3 ToWorld(float3 p)
{
	float3 vScaled = p * g_fTreeScale;
	float3 vTurned = float3(vScaled.x * g_vTreeRotationTrig.y + vScaled.y * g_vTreeRotationTrig.z,
	                        vScaled.x * g_vTreeRotationTrig.x + vScaled.y * g_vTreeRotationTrig.y, vScaled.z);
	return vTurned + g_vTreePos;
}

float Lighting(float3 vNormal)
{
	return saturate(dot(normalize(vNormal), -g_vLightDir)) * g_fDiffuseScale;
}

VSOut Finish(float3 vWorld, float fLight, float2 vTexCoord)
{
	VSOut Out = (VSOut)0;
	Out.vPosition = mul(g_mModelViewProj, float4(vWorld, 1.0));
	float3 vColour = g_vMaterialAmbient * g_fAmbientScale + g_vMaterialDiffuse * g_vLightDiffuse * fLight;
#ifdef USE_ATMOS
	vColour = vColour * g_vFex.rgb + g_vLin.rgb;
#endif
	Out.vColour = float4(vColour, 1.0);
	Out.vTexCoord = vTexCoord;
	Out.vDepth = Out.vPosition.zw;
	Out.fFog = saturate((g_vFogParams.y - Out.vPosition.w) / g_vFogParams.z);
	return Out;
}

VSOut BranchVS(float4 vPosition : POSITION, float4 vNormal : TEXCOORD0, float4 vTexCoord : TEXCOORD1)
{
	float3 p = WindBend(vPosition.xyz, vTexCoord.z);
	VSOut Out = Finish(ToWorld(p), Lighting(vNormal.xyz), vTexCoord.xy);
	// The self-shadow map's coordinates ride in the spare w of position and
	// normal; the map drifts with the wind.
	Out.vShadow = float2(vPosition.w, vNormal.w) + g_vSelfShadowMotion;
	return Out;
}

VSOut LeafCardVS(float4 vPosition : POSITION, float3 vNormal : NORMAL, float4 vTexCoord : TEXCOORD0,
                 float4 vCard : TEXCOORD1, float4 vAngles : TEXCOORD2)
{
	// Corner k of the card, faced to the camera by its azimuth and pitch and
	// turned by the card's leaf angles.
	float fCorner = vPosition.w;
	float2 vOffset = float2((fCorner == 1.0 || fCorner == 2.0) ? -0.5 : 0.5, (fCorner >= 2.0) ? -0.5 : 0.5);
	vOffset = (vOffset - vCard.zw) * vCard.xy;
	float4 vLeaf = g_avLeafAngles[(int)vAngles.z];
	float fRock = vLeaf.x * g_vLeafAngleScalars.x + vAngles.x;
	float2 vTurned = float2(vOffset.x * cos(fRock) - vOffset.y * sin(fRock), vOffset.x * sin(fRock) + vOffset.y * cos(fRock));
	float fAzimuth = g_vCameraAngles.x;
	float3 vRight = float3(-sin(fAzimuth), cos(fAzimuth), 0.0);
	float3 vUp = float3(0.0, 0.0, 1.0);
	float3 p = WindBend(vPosition.xyz, vTexCoord.z) + (vRight * vTurned.x + vUp * vTurned.y) / max(g_fTreeScale, 0.0001);
	return Finish(ToWorld(p), Lighting(vNormal) * vAngles.w * g_fLeafLightingAdjust, vTexCoord.xy);
}

VSOut LeafMeshVS(float4 vPosition : POSITION, float3 vNormal : NORMAL, float4 vTexCoord : TEXCOORD0,
                 float3 vRowX : TEXCOORD1, float3 vRowZ : TEXCOORD2, float4 vCentre : TEXCOORD3)
{
	// The mesh point oriented by the leaf's x and z rows, y as their cross product.
	float3 vRowY = cross(vRowZ, vRowX);
	float3 p = float3(dot(vPosition.xyz, vRowX), dot(vPosition.xyz, vRowY), dot(vPosition.xyz, vRowZ));
	p = WindBend(vCentre.xyz, vCentre.w) + WindBend(p, vPosition.w);
	return Finish(ToWorld(p), Lighting(vNormal) * vTexCoord.w, vTexCoord.xy);
}

VSOut BillboardVS(float4 vPosition : POSITION, float4 vSize : TEXCOORD0, float4 vImage : TEXCOORD1)
{
	// Corner k of the instance's image facing the camera; the image chosen by
	// the azimuth relative to the instance's angle.
	float fCorner = vPosition.w;
	float fSide = (fCorner == 1.0 || fCorner == 2.0) ? -0.5 : 0.5;
	float fUp = (fCorner >= 2.0) ? 0.0 : 1.0;
	float3 vRight = float3(-sin(g_fSpecialAzimuth), cos(g_fSpecialAzimuth), 0.0);
	float3 vWorld = vPosition.xyz + (vRight * fSide * vSize.x + float3(0.0, 0.0, fUp * vSize.y)) * vImage.x;
	float fImages = max(vImage.z, 1.0);
	float fRelative = frac((g_fSpecialAzimuth - vSize.z) / 6.2831853);
	int nImage = (int)(vImage.y + min(floor(fRelative * fImages), fImages - 1.0));
	float4 vRect = g_v360TexCoords[nImage];
	// The image's corner 0 (its top right) lies at vRect.xy, corner 2 (bottom
	// left) at vRect.xy - vRect.zw.
	float2 vTexCoord = vRect.xy - float2(0.5 - fSide, 1.0 - fUp) * vRect.zw;
#ifdef BILLBOARD_NORMAL_MAPPING
	// The sun's share is added per pixel from the image's normals.
	VSOut Out = Finish(vWorld, 0.0, vTexCoord);
#else
	VSOut Out = Finish(vWorld, g_fBillboardLightAdjust, vTexCoord);
#endif
	Out.vColour.a = vSize.w;
	return Out;
}

float4 Fogged(float4 vColour, float fFog)
{
	clip(vColour.a - g_fAlphaTestValue);
	return float4(lerp(g_vFogColor.rgb, vColour.rgb, fFog), vColour.a);
}

// The shade the self-shadow map lays on branches and fronds (the forest binds
// a white map for trees without it).
float4 SelfShadow(VSOut In)
{
#ifdef SELF_SHADOW_LAYER
	return float4(tex2D(sSelfShadow, In.vShadow).rgb, 1.0);
#else
	return float4(1.0, 1.0, 1.0, 1.0);
#endif
}

float4 BranchPS(VSOut In) : COLOR0
{
	return Fogged(tex2D(sBranchDiffuse, In.vTexCoord) * In.vColour * SelfShadow(In), In.fFog);
}

float4 LeafPS(VSOut In) : COLOR0
{
	return Fogged(tex2D(sCompositeLeaf, In.vTexCoord) * In.vColour, In.fFog);
}

float4 FrondPS(VSOut In) : COLOR0
{
	return Fogged(tex2D(sCompositeLeaf, In.vTexCoord) * In.vColour * SelfShadow(In), In.fFog);
}

float4 BillboardPS(VSOut In) : COLOR0
{
	float4 vColour = In.vColour;
#ifdef BILLBOARD_NORMAL_MAPPING
	// The image's normal along the eye's right, up and toward the eye,
	// turned into the world by the rows the forest sets for the image set:
	// the runtime's sides point to the eye's left and its normals along the
	// line of sight, away from the eye.
	float3 vImage = tex2D(sBillboardNormal, In.vTexCoord).rgb * 2.0 - 1.0;
	float3 vNormal = -vImage.x * g_amBBTangents[0].xyz + vImage.y * g_amBBBinormals[0].xyz - vImage.z * g_amBBNormals[0].xyz;
	float3 vSun = g_vMaterialDiffuse * g_vLightDiffuse * saturate(dot(normalize(vNormal), -g_vLightDir));
#ifdef USE_ATMOS
	vSun = vSun * g_vFex.rgb;
#endif
	vColour.rgb += vSun;
#endif
	return Fogged(tex2D(sBillboard, In.vTexCoord) * vColour, In.fFog);
}

// Light-space depth for the sun's R32F shadow maps, cut out like the colour.
float4 BranchShadowPS(VSOut In) : COLOR0
{
	clip(tex2D(sBranchDiffuse, In.vTexCoord).a - g_fAlphaTestValue);
	return float4(In.vDepth.x / In.vDepth.y, 0.0, 0.0, 1.0);
}

float4 LeafShadowPS(VSOut In) : COLOR0
{
	clip(tex2D(sCompositeLeaf, In.vTexCoord).a - g_fAlphaTestValue);
	return float4(In.vDepth.x / In.vDepth.y, 0.0, 0.0, 1.0);
}

float4 BillboardShadowPS(VSOut In) : COLOR0
{
	clip(tex2D(sBillboard, In.vTexCoord).a * In.vColour.a - g_fAlphaTestValue);
	return float4(In.vDepth.x / In.vDepth.y, 0.0, 0.0, 1.0);
}

technique Branches { pass P0 { VertexShader = compile vs_2_0 BranchVS(); PixelShader = compile ps_2_0 BranchPS(); } }
technique ShadowBranches { pass P0 { VertexShader = compile vs_2_0 BranchVS(); PixelShader = compile ps_2_0 BranchShadowPS(); } }
technique Fronds { pass P0 { VertexShader = compile vs_2_0 BranchVS(); PixelShader = compile ps_2_0 FrondPS(); } }
technique ShadowFronds { pass P0 { VertexShader = compile vs_2_0 BranchVS(); PixelShader = compile ps_2_0 LeafShadowPS(); } }
technique LeafCards { pass P0 { VertexShader = compile vs_2_0 LeafCardVS(); PixelShader = compile ps_2_0 LeafPS(); } }
technique ShadowLeafCards { pass P0 { VertexShader = compile vs_2_0 LeafCardVS(); PixelShader = compile ps_2_0 LeafShadowPS(); } }
technique LeafMeshes { pass P0 { VertexShader = compile vs_2_0 LeafMeshVS(); PixelShader = compile ps_2_0 LeafPS(); } }
technique ShadowLeafMeshes { pass P0 { VertexShader = compile vs_2_0 LeafMeshVS(); PixelShader = compile ps_2_0 LeafShadowPS(); } }
technique Billboards1 { pass P0 { VertexShader = compile vs_2_0 BillboardVS(); PixelShader = compile ps_2_0 BillboardPS(); } }
technique ShadowBillboards1 { pass P0 { VertexShader = compile vs_2_0 BillboardVS(); PixelShader = compile ps_2_0 BillboardShadowPS(); } }
#ifdef SUPPORT_360_BILLBOARDS
technique Billboards2 { pass P0 { VertexShader = compile vs_2_0 BillboardVS(); PixelShader = compile ps_2_0 BillboardPS(); } }
technique ShadowBillboards2 { pass P0 { VertexShader = compile vs_2_0 BillboardVS(); PixelShader = compile ps_2_0 BillboardShadowPS(); } }
#endif
technique Overlay { pass P0 { VertexShader = compile vs_2_0 BranchVS(); PixelShader = compile ps_2_0 BranchPS(); } }
