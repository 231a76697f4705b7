// The game's shader functions ("MSGame.h"), and the sampler blocks for the
// samplers of the shared code ("MSCore.h", "MSGame.h"). The
// engine reads this text for a sampler that an effect file does not declare
// itself: its texture after "Texture = " and the states of its block. The
// compiler never sees the blocks; "MSCore.h" declares the samplers.
#ifndef MSUSER_H
#define MSUSER_H

#include "MSGame.h"
#include "MSBlendSurface.h"

#if 0
sampler2D sNPRGradient = sampler_state
{
	Texture = <tNPRGradient>;
	MinFilter = Linear;
	MagFilter = Linear;
	MipFilter = None;
	AddressU = Clamp;
	AddressV = Clamp;
};

sampler2D sBunkerDetail = sampler_state
{
	Texture = <tBunkerDetail>;
	MinFilter = Linear;
	MagFilter = Linear;
	MipFilter = Linear;
	AddressU = Wrap;
	AddressV = Wrap;
};

sampler2D sMSNormalMap = sampler_state
{
	Texture = <tMSNormalMap>;
	MinFilter = Linear;
	MagFilter = Linear;
	MipFilter = Linear;
	AddressU = Wrap;
	AddressV = Wrap;
};

sampler2D sMSShadow0 = sampler_state
{
	Texture = <tShadow>;
	MinFilter = SHADOW_SAMPLING;
	MagFilter = SHADOW_SAMPLING;
	MipFilter = None;
	AddressU = Clamp;
	AddressV = Clamp;
};

sampler2D sMSShadow1 = sampler_state
{
	Texture = <tShadow2>;
	MinFilter = SHADOW_SAMPLING;
	MagFilter = SHADOW_SAMPLING;
	MipFilter = None;
	AddressU = Clamp;
	AddressV = Clamp;
};
#endif

#endif
