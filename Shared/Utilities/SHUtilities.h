#pragma once
// Stateless helpers of the shared course layer: projection between the world
// and the 640 x 480 virtual screen, angles and look rotations, interpolation
// and easing, simple motion laws, 2D segment geometry, distance texts and
// validity guards. World units are centimetres, z up; angles are radians.

#include <cstdint>

#include "pmatrix.h"
#include "pvector.h"

class pxcamera;
class tCGEntity;

// ---- Projection -------------------------------------------------------------
// A null camera means the screen's current camera; a given camera that is not
// the current one is made current first (PXScreen_SetCamera) and stays so.

// Projects into the virtual screen (x, y and a depth term). A point less than
// 1 unit in front of the eye gets the projection of its view-space position
// with z forced to -1 and false; otherwise true when it lies inside the
// screen rectangle, edges included. False, out zero, when there is no camera.
bool SH_ProjectToScreen(pvector* out, const pvector& world, pxcamera* camera);
bool SH_WorldToScreen(const pvector& world, float* outX, float* outY, pxcamera* camera);
// The world point `distance` from the camera along the ray through the
// virtual-screen point (x, y).
void SH_ScreenToWorld(float x, float y, float distance, pvector* out, pxcamera* camera);
// The world size that covers `screenSize` virtual units at `distance`, and
// its inverse.
float SH_ScreenToWorldSize(float screenSize, float distance, pxcamera* camera);
float SH_WorldToScreenSize(float worldSize, float distance, pxcamera* camera);

// ---- Angles and directions --------------------------------------------------

// b - a in [-pi, pi], both first reduced to (-pi, pi].
float SH_AngleDifference(float a, float b);
// A turn about the vertical (z) axis by the angle in radians.
msmatrix SH_TurnAboutZ(float radians);
// The angle between the two, negative when reference . (first x second) < 0.
float SH_SignedAngleBetween(const pvector& first, const pvector& second, const pvector& reference);
// Yaw about z and pitch above the xy plane; returns the length.
float SH_DirectionToAngles(const pvector& direction, float* outYaw, float* outPitch);
// The rotation turning the x axis onto target - eye, twisted so that its z
// axis follows `up` as far as the x axis allows.
void SH_LookRotation(pquat* out, const pvector& target, const pvector& eye, const pvector& up);
void SH_TwistToUp(pquat* rotation, const pvector& up);
// The up vector square to target - eye, rolled about it by `roll`.
void SH_RolledUpVector(pvector* out, const pvector& target, const pvector& eye, float roll);
void SH_LookRotationRolled(pquat* out, const pvector& target, const pvector& eye, float roll);

// ---- Interpolation and easing -----------------------------------------------

float SH_Lerp(float a, float b, float t);
// All four components.
void SH_LerpVector(pvector* out, const pvector& a, const pvector& b, float t);
// a + trunc((b - a) t).
int32_t SH_LerpInt(int32_t a, int32_t b, float t);
// Each channel of two ARGB colours by SH_LerpInt.
uint32_t SH_LerpColour(uint32_t c0, uint32_t c1, float t);
// 3t^2 - 2|t|^3 with the sign of t; not clamped.
float SH_EaseInOut(float t);

// ---- Motion laws ------------------------------------------------------------

// value + rate dt clamped to +-|limit|; magnitudes below 1e-6 become 0.
float SH_ApproachClamped(float value, float limit, float rate, float dt);
// The change to a rate chasing `difference`: the difference clamped to
// +-maxChange while the rate does not move away from it and the difference
// is over half the rate; otherwise a brake (-rate below maxChange, else
// maxChange against the rate).
float SH_ApproachRate(float rate, float maxChange, float difference);
// Brakes when the request opposes the velocity or asks for at most half of
// it, else the request clamped to +-limit.
float SH_BrakeOrAccelerate(float velocity, float limit, float request);
// +-accel while the stopping distance fits in `remaining`, else the
// deceleration against the motion.
float SH_AccelerateTowards(float velocity, float accel, float decel, float remaining);

// ---- 2D geometry on ground points -------------------------------------------

// Segments A-B and C-D; parallel ones never meet. Non-strict takes
// 0 <= w, u < 1, strict 0 < w, u < 1. `out` (optional) gets A + (B - A) w.
bool SH_SegmentIntersect2D(float ax, float ay, float bx, float by, float cx, float cy, float dx, float dy,
                           bool strict, pvector2* out);
// The squared distance from p to the segment a-b.
float SH_DistanceToSegment2D(const pvector2& a, const pvector2& b, const pvector2& p);

// ---- Cameras and vectors ----------------------------------------------------

// The entity owning the current camera component, or null.
tCGEntity* SH_GetCurrentCameraEntity();
// The camera of the entity's camera component, or null.
pxcamera* SH_GetEntityCamera(tCGEntity* entity);
// x, y or z differ; w is ignored.
bool SH_VectorDiffers(const pvector& a, const pvector& b);

// ---- Distance texts ---------------------------------------------------------
// `unit` receives "yd", "ft", "in" (imperial) or "M", "CM" (metric); the
// count is trunc(distance / unit size + 0.5), so -5 cm is -1 "in".

int32_t SH_DistanceToUnits(float distance, const char** unit);
int32_t SH_DistanceToMetricUnits(float distance, const char** unit);

// ---- Validity guards --------------------------------------------------------

// NaN or an infinity.
bool SH_IsFloatInvalid(float x);
// x, y or z invalid.
bool SH_IsVectorInvalid(const pvector& v);
