#include "pmatrix.h"

namespace {
constexpr uint32_t kHasPivot = 1;
constexpr uint32_t kHas2D = 2;

float Lerp(float a, float b, float t) { return a + (b - a) * t; }
}  // namespace

void tPXTransform::Reset()
{
    scale[0] = scale[1] = scale[2] = 1.0f;
    scale[3] = 0.0f;
    position[0] = position[1] = position[2] = position[3] = 0.0f;
    rotation = pquat(0, 0, 0, 1);
    pivot = pquat(0, 0, 0, 1);
    value = 0;
    flags &= ~7u;
}

void tPXTransform::Interpolate(const tPXTransform& a, const tPXTransform& b, float t)
{
    if (t >= 1.0f) {
        *this = b;
        return;
    }
    if (t <= 0.0f) {
        *this = a;
        value = (t >= 0.5f) ? b.value : a.value;
        return;
    }
    tPXTransform r;
    for (int i = 0; i < 3; ++i) {
        r.position[i] = Lerp(a.position[i], b.position[i], t);
        r.scale[i] = Lerp(a.scale[i], b.scale[i], t);
    }
    r.position[3] = r.scale[3] = 0.0f;
    PXQuat_Slerp(&a.rotation, &b.rotation, t, &r.rotation);
    r.flags = 0;
    r.value2D[0] = r.value2D[1] = 0.0f;
    const bool a2 = a.flags & kHas2D, b2 = b.flags & kHas2D;
    if (a2 && b2) {
        r.value2D[0] = Lerp(a.value2D[0], b.value2D[0], t);
        r.value2D[1] = Lerp(a.value2D[1], b.value2D[1], t);
        r.flags |= kHas2D;
    } else if (b2 && t >= 0.5f) {
        r.value2D[0] = b.value2D[0];
        r.value2D[1] = b.value2D[1];
        r.flags |= kHas2D;
    } else if (a2 && t <= 0.5f) {
        r.value2D[0] = a.value2D[0];
        r.value2D[1] = a.value2D[1];
        r.flags |= kHas2D;
    }
    if ((a.flags | b.flags) & kHasPivot) {
        PXQuat_Slerp(&a.pivot, &b.pivot, t, &r.pivot);
        r.flags |= kHasPivot;
    } else {
        r.pivot = pquat(0, 0, 0, 1);
    }
    r.value = (t >= 0.5f) ? b.value : a.value;
    *this = r;
}

void tPXTransform::Combine(const tPXTransform& other)
{
    PXQuat_Multiply(&rotation, &other.rotation, &rotation);
    for (int i = 0; i < 3; ++i) {
        position[i] += other.position[i];
        scale[i] *= other.scale[i];
    }
    if ((flags | other.flags) & kHasPivot) {
        PXQuat_Multiply(&pivot, &other.pivot, &pivot);
        flags |= kHasPivot;
    }
    if ((flags & kHas2D) && (other.flags & kHas2D)) {
        value2D[0] += other.value2D[0];
        value2D[1] += other.value2D[1];
    }
}

void tPXTransform::Difference(const tPXTransform& other)
{
    pquat conj;
    PXQuat_Conjugate(&other.rotation, &conj);
    PXQuat_Multiply(&conj, &rotation, &rotation);
    for (int i = 0; i < 3; ++i) {
        position[i] -= other.position[i];
        scale[i] /= other.scale[i];
    }
    if ((flags | other.flags) & kHasPivot) {
        PXQuat_Conjugate(&other.pivot, &conj);
        PXQuat_Multiply(&conj, &pivot, &pivot);
        flags |= kHasPivot;
    }
    if ((flags & kHas2D) && (other.flags & kHas2D)) {
        value2D[0] -= other.value2D[0];
        value2D[1] -= other.value2D[1];
    }
}

void tPXTransform::BlendCombine(const tPXTransform& base, const tPXTransform& other, float t)
{
    tPXTransform target = base;
    target.Combine(other);
    Interpolate(base, target, t);
}

void tPXTransform::BlendDifference(const tPXTransform& base, const tPXTransform& other, float t)
{
    tPXTransform target = base;
    target.Difference(other);
    Interpolate(base, target, t);
}

void tPXTransform::SetFromMatrix(const msmatrix& m)
{
    position[0] = m.m[3][0];
    position[1] = m.m[3][1];
    position[2] = m.m[3][2];
    position[3] = 0.0f;
    PXQuat_FromMatrix(&m, &rotation);
}

void tPXTransform::BuildMatrix(msmatrix& out) const
{
    msmatrix r, s, t;
    PXQuat_ToMatrix(&rotation, &r);
    PXMatrix_Translation(&t, position[0], position[1], position[2]);
    PXMatrix_Scaling(&s, scale[0], scale[1], scale[2]);
    if (flags & kHasPivot) {
        // Row-vector order P⁻¹ · S · P · R · T: the scale acts along the
        // pivot's axes. PXMatrix_Multiply(out, a, b) is b·a.
        msmatrix p, pinv, acc;
        PXQuat_ToMatrix(&pivot, &p);
        PXMatrix_TransposeRotation(&pinv, &p);
        PXMatrix_Multiply(&acc, &s, &pinv);
        PXMatrix_Multiply(&acc, &p, &acc);
        PXMatrix_Multiply(&acc, &r, &acc);
        PXMatrix_Multiply(&out, &t, &acc);
        return;
    }
    if (scale[0] == 1.0f && scale[1] == 1.0f && scale[2] == 1.0f) {
        out = r;
        out.m[3][0] = position[0];
        out.m[3][1] = position[1];
        out.m[3][2] = position[2];
        return;
    }
    msmatrix acc;
    PXMatrix_Multiply(&acc, &r, &s);
    PXMatrix_Multiply(&out, &t, &acc);
}

void tPXNodeTransform::Reset()
{
    translation[0] = translation[1] = translation[2] = 0.0f;
    scale[0] = scale[1] = scale[2] = 1.0f;
    rotation = pquat(0, 0, 0, 1);
    angles[0] = angles[1] = angles[2] = 0;
    zeroMask = 7;
    PXMatrix_Copy(&matrix, PXMatrix_GetIdentity());
    flags = kMatrixValid | kAnglesValid | kTranslationValid | kScaleValid | kQuatValid | kUnitScale |
            kZeroTranslation | kZeroRotation;
}

void tPXNodeTransform::SetScale(float sx, float sy, float sz)
{
    scale[0] = sx;
    scale[1] = sy;
    scale[2] = sz;
    flags = (flags & ~(kMatrixValid | kUnitScale | kDirty)) | kScaleValid;
}

void tPXNodeTransform::SetUnitScale()
{
    const bool wasUnit = scale[0] == 1.0f && scale[1] == 1.0f && scale[2] == 1.0f;
    if ((flags & kMatrixValid) && !wasUnit)
        flags &= ~(kMatrixValid | kDirty);
    scale[0] = scale[1] = scale[2] = 1.0f;
    flags |= kScaleValid | kUnitScale;
}

void tPXNodeTransform::SetTranslation(float x, float y, float z)
{
    translation[0] = x;
    translation[1] = y;
    translation[2] = z;
    flags = (flags & ~(kMatrixValid | kZeroTranslation | kDirty)) | kTranslationValid;
}

void tPXNodeTransform::SetZeroTranslation()
{
    const bool wasZero = translation[0] == 0.0f && translation[1] == 0.0f && translation[2] == 0.0f;
    if ((flags & kMatrixValid) && !wasZero)
        flags &= ~(kMatrixValid | kDirty);
    translation[0] = translation[1] = translation[2] = 0.0f;
    flags |= kTranslationValid | kZeroTranslation;
}

void tPXNodeTransform::SetAngles(int ax, int ay, int az)
{
    angles[0] = ax;
    angles[1] = ay;
    angles[2] = az;
    flags = (flags & ~(kMatrixValid | kQuatValid | kZeroRotation | kDirty)) | kAnglesValid;
    zeroMask = (ax == 0 ? 4u : 0u) + (ay == 0 ? 2u : 0u) + (az == 0 ? 1u : 0u);
}

void tPXNodeTransform::SetZeroRotation()
{
    angles[0] = angles[1] = angles[2] = 0;
    zeroMask = 7;
    flags = (flags & ~(kMatrixValid | kQuatValid | kDirty)) | kAnglesValid | kZeroRotation;
}

const float* tPXNodeTransform::GetTranslation()
{
    if (!(flags & kTranslationValid) && (flags & kMatrixValid)) {
        translation[0] = matrix.m[3][0];
        translation[1] = matrix.m[3][1];
        translation[2] = matrix.m[3][2];
        flags = (flags | kTranslationValid) & ~kZeroTranslation;
    }
    return translation;
}

const float* tPXNodeTransform::GetScale()
{
    if (!(flags & kScaleValid) && (flags & kMatrixValid)) {
        for (int k = 0; k < 3; ++k)
            scale[k] = PXMath_Sqrt(matrix.m[0][k] * matrix.m[0][k] + matrix.m[1][k] * matrix.m[1][k] +
                                   matrix.m[2][k] * matrix.m[2][k]);
        flags |= kScaleValid;
    }
    return scale;
}

const int32_t* tPXNodeTransform::GetAngles()
{
    if (!(flags & kAnglesValid)) {
        if (flags & kMatrixValid) {
            PXMatrix_ToEulerAngles(&angles[0], &angles[1], &angles[2], &matrix);
            flags |= kAnglesValid;
        } else if (flags & kQuatValid) {
            msmatrix m;
            PXQuat_ToMatrix(&rotation, &m);
            PXMatrix_ToEulerAngles(&angles[0], &angles[1], &angles[2], &m);
            flags |= kAnglesValid | kMatrixValid;
        }
        zeroMask = (angles[0] == 0 ? 4u : 0u) + (angles[1] == 0 ? 2u : 0u) + (angles[2] == 0 ? 1u : 0u);
    }
    return angles;
}
