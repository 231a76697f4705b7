#pragma once
// The course wind: one horizontal velocity in centimetres per second. The
// round chooses a kind (a speed range) and a base heading; each shot draws a
// gust within 15 degrees of that heading and within the kind's speeds. The
// state is module-wide and belongs to the main thread (it draws from the
// engine's generator). tSHWindEntity carries nothing but a render component.

#include "CoreGame/Code/CGEntity.h"
#include "pvector.h"

#include <cstdint>

// Kind 0 calm, 1 5-12 mph, 2 13-20 mph, 3 21-28 mph; any other kind keeps
// the range. Draws a base heading, then a gust.
void SHWind_SetKind(int32_t kind);
void SHWind_NewGust();
// A fresh gust, not stored: heading first, then speed.
pvector SHWind_MakeVelocity();

// The round's wind as a worker thread may take it: the kind's speeds and
// the base heading. SHWind_GustOf makes the gust that draws of
// PXRandom_Float(0.5235988) for the turn and PXRandom_Float(1) for the speed
// give, so a generator of one's own gusts as the round does.
struct tSHWindRange {
    float minSpeed = 0.0f;
    float maxSpeed = 0.0f;
    float baseHeading = 0.0f;
};
tSHWindRange SHWind_GetRange();
pvector SHWind_GustOf(const tSHWindRange& range, float turnDraw, float speedDraw);
void SHWind_SetVelocity(const pvector& velocity);
const pvector& SHWind_GetVelocity();
// The velocity's direction; a calm stays zero.
void SHWind_GetDirection(pvector* out);
void SHWind_Update();
// The current range and base heading (radians).
float SHWind_GetMinSpeed();
float SHWind_GetMaxSpeed();
float SHWind_GetBaseHeading();

class tSHWindEntity : public tCGEntity {
public:
    explicit tSHWindEntity(tCGHash name);
};
