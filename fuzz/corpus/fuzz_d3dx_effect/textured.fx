float4 IncTint(float4 c) { return c; }
#include "Inc.h"
float4 v = float4(1, 0, 0, 1);
float4 a[COUNT];
float4x4 m;
texture t;
sampler2D s = sampler_state { Texture = <t>; MinFilter = Linear; AddressU = Wrap; };
float4 VS(float4 p : POSITION) : POSITION { return mul(p, m); }
float4 PS() : COLOR0 { return IncTint(v) + a[2] + tex2D(s, float2(0, 0)); }
technique T { pass P0 { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); CullMode = None; AlphaFunc = Greater; AlphaRef = 128; } }
