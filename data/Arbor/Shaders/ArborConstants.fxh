// Constants of the tree effect, set by the forest each frame, tree and
// instance. Array sizes come from the forest's macros.

float4x4 g_mModelViewProj;
float3 g_vTreePos;
float4 g_vTreeRotationTrig;  // sin a, cos a, -sin a, 0
float g_fTreeScale = 1.0;
float4x4 g_amWindMatrices[NUM_WIND_MATRICES];
float g_fWindMatrixOffset = 0.0;
float3 g_vLightDir = float3(-0.707, 0.0, 0.707);
float3 g_vLightDiffuse = float3(1.0, 1.0, 1.0);
float3 g_vMaterialAmbient = float3(0.5, 0.5, 0.5);
float3 g_vMaterialDiffuse = float3(1.0, 1.0, 1.0);
float g_fAmbientScale = 1.0;
float g_fDiffuseScale = 1.0;
float2 g_vCameraAngles;
float4 g_vCameraAzimuthTrig;
float2 g_vSelfShadowMotion;
float4 g_vPickColor = float4(0.0, 0.0, 0.0, 0.0);
float4 g_vOutlineColor = float4(0.0, 0.0, 0.0, 1.0);
float g_fAlphaTestValue = 0.33;
float4 g_vFogColor = float4(1.0, 1.0, 1.0, 1.0);
float3 g_vFogParams = float3(300.0, 2000.0, 1700.0);
float3 g_vDoFFocal;
float4 g_avLeafAngles[MAX_NUM_LEAF_ANGLES];
float2 g_vLeafAngleScalars = float2(1.0, 1.0);
float g_fLeafLightingAdjust = 1.0;
float4 g_v360TexCoords[NUM_360_IMAGES];
float g_fBillboardLightAdjust = 0.5;
float g_fSpecialAzimuth;
float4x4 g_amBBNormals;
float4x4 g_amBBBinormals;
float4x4 g_amBBTangents;
float4 g_vOverlayColor = float4(1.0, 1.0, 1.0, 1.0);
#ifdef USE_ATMOS
float3 g_vSunDirection;
float3 g_vBetaRPlusBetaM;
float4 g_vHG;
float3 g_vBetaDashR;
float3 g_vBetaDashM;
float3 g_vOneOverBetaRPlusBetaM;
float3 g_vMultipliers;
float4 g_vSunColorAndIntensity;
float3 g_vCameraPos;
float4 g_vFex = float4(1.0, 1.0, 1.0, 1.0);
float4 g_vLin = float4(0.0, 0.0, 0.0, 0.0);
#endif

texture g_tBranchDiffuseMap;
texture g_tBranchNormalMap;
texture g_tBranchDetailMap;
texture g_tCompositeLeafMap;
texture g_tSelfShadowMap;
texture g_tBillboardDiffuseMap;
texture g_tBillboardNormalMap;

sampler sBranchDiffuse = sampler_state { Texture = (g_tBranchDiffuseMap); MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; AddressU = Wrap; AddressV = Wrap; };
sampler sBranchDetail = sampler_state { Texture = (g_tBranchDetailMap); MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; AddressU = Wrap; AddressV = Wrap; };
sampler sCompositeLeaf = sampler_state { Texture = (g_tCompositeLeafMap); MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; AddressU = Clamp; AddressV = Clamp; };
sampler sSelfShadow = sampler_state { Texture = (g_tSelfShadowMap); MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; AddressU = Wrap; AddressV = Wrap; };
sampler sBillboard = sampler_state { Texture = (g_tBillboardDiffuseMap); MinFilter = Linear; MagFilter = Linear; MipFilter = None; AddressU = Clamp; AddressV = Clamp; };
sampler sBillboardNormal = sampler_state { Texture = (g_tBillboardNormalMap); MinFilter = Linear; MagFilter = Linear; MipFilter = None; AddressU = Clamp; AddressV = Clamp; };
