/*
 * Builds, copies and combines 4x4 matrices for row vectors: rows 0 to 2 hold the images of the
 * axes and row 3 the translation. RotationBlock is the common core of the rotation builders, and
 * the four tables pick a version of it by a mask of zero angles. Some functions write the whole
 * matrix while others leave elements as they were, so callers of the latter must fill the rest
 * themselves. Inverse and multiply go to D3DX through pointer casts.
 */
#include "pmatrix.h"

#include "PXTrig.h"
#include "Platform/D3DX/D3DXMath.h"

#include <cstring>

// AsD3DX reinterprets pointers, so both types must agree in size as well as in element order.
static_assert(sizeof(D3DXMATRIX) == sizeof(msmatrix));

namespace {

const D3DXMATRIX* AsD3DX(const msmatrix* m) { return reinterpret_cast<const D3DXMATRIX*>(m); }
D3DXMATRIX* AsD3DX(msmatrix* m) { return reinterpret_cast<D3DXMATRIX*>(m); }

constexpr msmatrix kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// The 3x3 rotation block; an axis whose mask bit says "zero" takes sine 0,
// cosine 1, so the compiler drops its products.
template <int Mask>
void RotationBlock(msmatrix* out, int ax, int ay, int az, float sx = 1, float sy = 1, float sz = 1)
{
    // A set bit drops an axis: 4 for x, 2 for y, 1 for z. Mask 5 turns about y alone, whatever ax
    // and az hold.
    const bool hasX = !(Mask & 4), hasY = !(Mask & 2), hasZ = !(Mask & 1);
    const float snx = hasX ? PXTrig_Sin(ax) : 0.0f, csx = hasX ? PXTrig_Cos(ax) : 1.0f;
    const float sny = hasY ? PXTrig_Sin(ay) : 0.0f, csy = hasY ? PXTrig_Cos(ay) : 1.0f;
    const float snz = hasZ ? PXTrig_Sin(az) : 0.0f, csz = hasZ ? PXTrig_Cos(az) : 1.0f;
    // Each scale multiplies a whole row, so a vector is scaled along its own axes before it is
    // rotated. Row 3 and column 3 are not written.
    out->m[0][0] = csy * csz * sx;
    out->m[0][1] = csy * snz * sx;
    out->m[0][2] = -sny * sx;
    out->m[1][0] = (snx * sny * csz - csx * snz) * sy;
    out->m[1][1] = (snx * sny * snz + csx * csz) * sy;
    out->m[1][2] = snx * csy * sy;
    out->m[2][0] = (csx * sny * csz + snx * snz) * sz;
    out->m[2][1] = (csx * sny * snz - snx * csz) * sz;
    out->m[2][2] = csx * csy * sz;
}

template <int Mask>
void RotScaleTrans(msmatrix* out, int ax, int ay, int az, float sx, float sy, float sz, float x, float y, float z)
{
    RotationBlock<Mask>(out, ax, ay, az, sx, sy, sz);
    out->m[3][0] = x;
    out->m[3][1] = y;
    out->m[3][2] = z;
}

template <int Mask>
void RotTrans(msmatrix* out, int ax, int ay, int az, float x, float y, float z)
{
    RotationBlock<Mask>(out, ax, ay, az);
    out->m[3][0] = x;
    out->m[3][1] = y;
    out->m[3][2] = z;
}

template <int Mask>
void RotScale(msmatrix* out, int ax, int ay, int az, float sx, float sy, float sz)
{
    RotationBlock<Mask>(out, ax, ay, az, sx, sy, sz);
}

template <int Mask>
void Rot(msmatrix* out, int ax, int ay, int az)
{
    RotationBlock<Mask>(out, ax, ay, az);
}

}  // namespace

// The position in each table is the mask itself, so the entries must stay in order: index 6 drops
// x and y and turns about z only.
const tPXMatrixRSTFunc PXMatrix_RotScaleTransTable[8] = {
    RotScaleTrans<0>, RotScaleTrans<1>, RotScaleTrans<2>, RotScaleTrans<3>,
    RotScaleTrans<4>, RotScaleTrans<5>, RotScaleTrans<6>, RotScaleTrans<7>};
const tPXMatrixRTFunc PXMatrix_RotTransTable[8] = {RotTrans<0>, RotTrans<1>, RotTrans<2>, RotTrans<3>,
                                                    RotTrans<4>, RotTrans<5>, RotTrans<6>, RotTrans<7>};
const tPXMatrixRSFunc PXMatrix_RotScaleTable[8] = {RotScale<0>, RotScale<1>, RotScale<2>, RotScale<3>,
                                                    RotScale<4>, RotScale<5>, RotScale<6>, RotScale<7>};
const tPXMatrixRFunc PXMatrix_RotTable[8] = {Rot<0>, Rot<1>, Rot<2>, Rot<3>, Rot<4>, Rot<5>, Rot<6>, Rot<7>};

msmatrix& msmatrix::SetScale(float sx, float sy, float sz)
{
    m[0][0] = sx; m[0][1] = 0;  m[0][2] = 0;
    m[1][0] = 0;  m[1][1] = sy; m[1][2] = 0;
    m[2][0] = 0;  m[2][1] = 0;  m[2][2] = sz;
    return *this;
}

// Column 3 keeps its old values, unlike in PXMatrix_Translation, which starts from the identity.
msmatrix& msmatrix::SetTranslationOnly(float x, float y, float z)
{
    SetScale(1, 1, 1);
    m[3][0] = x;
    m[3][1] = y;
    m[3][2] = z;
    return *this;
}

msmatrix& msmatrix::SetScaleTranslation(float sx, float sy, float sz, float x, float y, float z)
{
    SetScale(sx, sy, sz);
    m[3][0] = x;
    m[3][1] = y;
    m[3][2] = z;
    return *this;
}

const msmatrix* PXMatrix_GetIdentity() { return &kIdentity; }

msmatrix* PXMatrix_Copy(msmatrix* out, const msmatrix* m)
{
    std::memmove(out, m, sizeof(msmatrix));
    return out;
}

msmatrix* PXMatrix_Copy3x4(msmatrix* out, const msmatrix* m)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            out->m[r][c] = m->m[r][c];
    return out;
}

msmatrix* PXMatrix_Copy3x4Affine(msmatrix* out, const msmatrix* m)
{
    PXMatrix_Copy3x4(out, m);
    out->m[3][3] = 1.0f;
    return out;
}

msmatrix* PXMatrix_Inverse(msmatrix* out, const msmatrix* m)
{
    D3DXMatrixInverse(AsD3DX(out), nullptr, AsD3DX(m));
    return out;
}

// The result is gathered in t so that out may be m; writing in place would overwrite elements
// still to be read.
msmatrix* PXMatrix_Transpose(msmatrix* out, const msmatrix* m)
{
    msmatrix t;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            t.m[r][c] = m->m[c][r];
    *out = t;
    return out;
}

// Only the 3x3 block is turned over; translation and column 3 are copied. For a pure rotation the
// block becomes its inverse.
msmatrix* PXMatrix_TransposeRotation(msmatrix* out, const msmatrix* m)
{
    msmatrix t = *m;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            t.m[r][c] = m->m[c][r];
    *out = t;
    return out;
}

// The operands are swapped for D3DX, so out is b times a: a row vector goes through b first and
// then a.
msmatrix* PXMatrix_Multiply(msmatrix* out, const msmatrix* a, const msmatrix* b)
{
    D3DXMatrixMultiply(AsD3DX(out), AsD3DX(b), AsD3DX(a));
    return out;
}

msmatrix* PXMatrix_Scaling(msmatrix* out, float sx, float sy, float sz)
{
    *out = kIdentity;
    out->m[0][0] = sx;
    out->m[1][1] = sy;
    out->m[2][2] = sz;
    return out;
}

msmatrix* PXMatrix_Translation(msmatrix* out, float x, float y, float z)
{
    *out = kIdentity;
    out->m[3][0] = x;
    out->m[3][1] = y;
    out->m[3][2] = z;
    return out;
}

msmatrix* PXMatrix_RotationXYZ(msmatrix* out, int ax, int ay, int az)
{
    *out = kIdentity;
    RotationBlock<0>(out, ax, ay, az);
    return out;
}

msmatrix* PXMatrix_RotationTranslation(msmatrix* out, int ax, int ay, int az, float x, float y, float z)
{
    PXMatrix_RotationXYZ(out, ax, ay, az);
    out->m[3][0] = x;
    out->m[3][1] = y;
    out->m[3][2] = z;
    return out;
}

msmatrix* PXMatrix_ScaleRotationTranslation(msmatrix* out, int ax, int ay, int az, float sx, float sy, float sz,
                                            float x, float y, float z)
{
    *out = kIdentity;
    RotScaleTrans<0>(out, ax, ay, az, sx, sy, sz, x, y, z);
    return out;
}

int PXMatrix_ToEulerAngles(int* outX, int* outY, int* outZ, const msmatrix* m)
{
    // In an unscaled rotation this is the absolute cosine of the y angle, since csz and snz
    // squared add up to 1.
    const float c = PXMath_SafeSqrt(m->m[0][0] * m->m[0][0] + m->m[0][1] * m->m[0][1]);
    *outY = PXTrig_Atan2(-m->m[0][2], c);
    // Near a y angle of a quarter turn the x and z turns share one axis and cannot be told apart,
    // so z is set to 0 and x takes the whole turn.
    if (c > 1.9073486e-6f) {
        *outX = PXTrig_Atan2(m->m[1][2], m->m[2][2]);
        *outZ = PXTrig_Atan2(m->m[0][1], m->m[0][0]);
    } else {
        *outX = PXTrig_Atan2(-m->m[2][1], m->m[1][1]);
        *outZ = 0;
    }
    return 1;
}

// Row 3 is added, so this is for positions. The input is read before the output is written, so out
// may be v.
const msmatrix* PXMath_Vec3Transform(pvector* out, const pvector* v, const msmatrix* m)
{
    const float x = v->x, y = v->y, z = v->z;
    float r[4];
    for (int i = 0; i < 4; ++i)
        r[i] = x * m->m[0][i] + y * m->m[1][i] + z * m->m[2][i] + m->m[3][i];
    out->SetXYZW(r[0], r[1], r[2], r[3]);
    return m;
}

// Leaves out the translation, as fits directions, and does not write a fourth component.
void PXMath_Vec3TransformNormal(pvector* out, const pvector* v, const msmatrix* m)
{
    const float x = v->x, y = v->y, z = v->z;
    float r[3];
    for (int i = 0; i < 3; ++i)
        r[i] = x * m->m[0][i] + y * m->m[1][i] + z * m->m[2][i];
    out->x = r[0];
    out->y = r[1];
    out->z = r[2];
}
