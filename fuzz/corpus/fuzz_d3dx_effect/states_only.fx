
float4 v;
#if FEATURE
technique T { pass A { ZEnable = false; FogStart = 0.5; } pass B { SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha; } }
#endif
