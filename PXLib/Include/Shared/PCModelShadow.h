#pragma once
// What a model's shadow occupies: the shadow plane the shadows fall on, the
// shadow-caster box of a light set, and the eight-point volume swept from a
// model along the light direction down to the plane (tPCModel's
// GetShadowVolumeFromBox / GetShadowVolumeFromSphere, PCModelShadow.cpp).
//
// Main thread only.

#include "MS3DCull.h"
#include "pvector.h"

// The global plane the shadows fall on: normal (0, 0, 1) and offset 0 at start.
void PXModel_GetShadowPlane(pvector* normal, float* offset);
void PXModel_SetShadowPlane(const pvector& normal, float offset);

// The lights' shadow-caster box: grown by every caster's points, ignored in
// shadow mode 3 (whose cascades cover the view instead).
struct tPXLightSet {
    tPXBox casterBox;
    bool hasCasters = false;

    void ExtendCasterBounds(const pvector& point, float radius);
    void ResetCasterBounds() { hasCasters = false; }
};

// A model's shadow volume: p0-p3 the cap at the model, p4-p7 the same
// corners swept to the plane; w = 0. Each call fills its own.
struct tPCShadowVolume {
    pvector points[8];
};
