#pragma once
// Root motion of animations (from their "c_loc" root), bone base names, the
// time to an animation's cue frames, and small angle and mixing helpers.
// Angles are in radians; none of these keep state.

#include <cstddef>

#include "PXAnimList.h"
#include "pvector.h"

// (x, y, z, yaw) of the root motion at x: from the "c_loc" root when the
// animation has one, else from `fallback` (zero without either).
void PXAnim_RootMotionSample(pvector* out, const tPXAnim* anim, const tPXAnimTrack& fallback, float x, int mirror);
void PXAnim_RootMotionAt(pvector* out, const tPXAnim* anim, float x, int mirror);
// The motion from position a to position b (zero when a = b).
void PXAnim_RootMotionDelta(const tPXAnim* anim, float a, float b, pvector* out, int mirror);
// The motion over the frame that ends at x (or starts at x below 1).
void PXAnim_RootMotionStep(const tPXAnim* anim, float x, pvector* out, int mirror);

// The name without a final "_lod?", "_bone?" or "_pelvis", into out (at most
// size - 1 characters).
void PXAnim_BoneBaseName(char* out, size_t size, const char* name);
// Milliseconds until the first or second cue frame, 99999997952 for never.
float PXAnim_TimeToCue1(const tPXAnim* anim, float rate, float position);
float PXAnim_TimeToCue2(const tPXAnim* anim, float rate, float position);

void PXAnim_Rotate2D(pvector* v, float angle);
// The signed difference from a to b, the short way round.
float PXAnim_AngleDiff(float a, float b);
float PXAnim_LerpAngle(float a, float b, float t);
void PXAnim_LerpVector(pvector* v, const pvector& w, float t);
float PXAnim_SmoothStep(float x);
