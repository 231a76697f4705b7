// The course ground of a grass, dirt or path surface: the surface's own
// texture, blended over the course toward grass, dirt, sand and rock by the
// course's blend map, shaded by a tiled detail texture and the course's paint
// map, lit and fogged. An effect that defines BLEND_STRIPES (straight mowing
// bands) or BLEND_CHEQUER (a chequer of them) before including this file
// multiplies the mown pattern in from the globally bound stripe texture.
//
// The including effect declares tTexture0-7 with samplers sTexture0-7 (and
// tGrassStriped / tGrassChequered with their samplers).
// Textures: 0 the surface, 1-4 blend grass, dirt, sand, rock, 5 the detail,
// 6 the course blend map, 7 the course paint map. Input: one UV stream.
// Reached through "MSUser.h"; only effects that define BLEND_SURFACE before
// including "MShader.h" get this code. They name the techniques.
#if defined(BLEND_SURFACE) && !defined(MSBLENDSURFACE_H)
#define MSBLENDSURFACE_H

// The course maps cover the whole course grid: 16 tiles of 128 m from
// (-1000 m, -1000 m).
#define BLEND_COURSE_ORIGIN -100000.0
#define BLEND_COURSE_SIZE 204800.0
// Mowing bands: a light and a dark band every 20 m.
#define BLEND_STRIPE_PERIOD 2000.0
#define BLEND_DETAIL_REPEAT 4.0

#ifdef WF_VERTEX_SHADER
VSOutput VSMain(VSInput In)
{
	VSOutput Out = (VSOutput)0;
	MSTransform(In, Out);
	MSVertexLighting(In, Out, 1);
	MSFog(In, Out);
	MSShadowTransform(In, Out);
#ifdef MS_MATERIALCOLOUR
	Out.MS_MATERIALCOLOUR = MSMaterialColourFn(In);
#endif
	return Out;
}
#endif

#ifdef WF_PIXEL_SHADER
MSPixelOutput PSMain(PSInput In)
{
	MSPixelOutput Out;
	MSProcessPixel(In);
	float2 vUV = MSUV0(In);
#ifdef MS_WORLDPOS
	float2 vWorld = In.MS_WORLDPOS.xy;
#else
	float2 vWorld = vUV * 400.0;
#endif
	float2 vCourse = (vWorld - BLEND_COURSE_ORIGIN) / BLEND_COURSE_SIZE;
	float4 vBlend = saturate(tex2D(sTexture6, vCourse));
	float4 vDiffuse = tex2D(sTexture0, vUV);
	float fRest = saturate(1.0 - (vBlend.r + vBlend.g + vBlend.b + vBlend.a));
	vDiffuse.rgb = vDiffuse.rgb * fRest + tex2D(sTexture1, vUV).rgb * vBlend.r + tex2D(sTexture2, vUV).rgb * vBlend.g +
	               tex2D(sTexture3, vUV).rgb * vBlend.b + tex2D(sTexture4, vUV).rgb * vBlend.a;
	vDiffuse.rgb *= tex2D(sTexture5, vUV * BLEND_DETAIL_REPEAT).rgb * 2.0;
	vDiffuse.rgb *= tex2D(sTexture7, vCourse).rgb * 2.0;
#if defined(BLEND_STRIPES)
	vDiffuse.rgb *= tex2D(sGrassStriped, vWorld / BLEND_STRIPE_PERIOD).rgb * 1.15;
#elif defined(BLEND_CHEQUER)
	vDiffuse.rgb *= tex2D(sGrassChequered, vWorld / BLEND_STRIPE_PERIOD).rgb * 1.15;
#endif
	vDiffuse.a = 1.0;
#ifdef MS_MATERIALCOLOUR
	vDiffuse *= In.MS_MATERIALCOLOUR;
#endif
	Out.vColor = MSPixelLighting(In, vDiffuse, 1, MSShadow(In));
	Out.vColor = MSFinalColor(In, Out.vColor);
	return Out;
}
#endif

#endif
