#pragma once
// Right-handed rotations about the frame axes (a positive angle about z
// turns x towards y), shared by the club's impact model and the database's
// launch shaping so both turn vectors the same way.

#include "PXMath.h"
#include "pvector.h"

inline void CoreRotate_X(pvector* v, float a)
{
    const float c = PXMath_Cos(a), s = PXMath_Sin(a);
    v->Set(v->x, v->y * c - v->z * s, v->y * s + v->z * c);
}

inline void CoreRotate_Y(pvector* v, float a)
{
    const float c = PXMath_Cos(a), s = PXMath_Sin(a);
    v->Set(v->x * c + v->z * s, v->y, -v->x * s + v->z * c);
}

inline void CoreRotate_Z(pvector* v, float a)
{
    const float c = PXMath_Cos(a), s = PXMath_Sin(a);
    v->Set(v->x * c - v->y * s, v->x * s + v->y * c, v->z);
}
