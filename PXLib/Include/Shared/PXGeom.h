#pragma once
// Points, segments and axis-aligned boxes (w of every vector ignored).

#include "pmatrix.h"
#include "pvector.h"

// True when min < point < max strictly on all three axes.
bool PXGeom_PointInBox(const pvector& point, const pvector& min, const pvector& max);
// 0 inside the box; otherwise the distance from the point to its clamp into
// the box, squared when asked.
float PXGeom_PointBoxDistance(const pvector& point, const pvector& min, const pvector& max, bool squared);
// The parameter of the point of a..b nearest to point, that point in out. A
// segment shorter than 0.01 counts as its start (t = 0).
float PXGeom_ClosestPointOnSegment(const pvector& point, const pvector& a, const pvector& b, pvector* out);
// The distance (squared when asked) from point to a..b, with the nearest
// point and its parameter.
float PXGeom_PointSegmentDistance(const pvector& point, const pvector& a, const pvector& b, pvector* closest,
                                  float* outT, bool squared);
// Replaces the box by the axis-aligned box of the box transformed by matrix.
void PXGeom_TransformBox(pvector* min, pvector* max, const msmatrix& matrix);
