/*
 * Does rotation arithmetic on quaternions: products, conversion to and from matrices, axis-angle
 * and Euler angles, interpolation, and dual quaternions that carry a translation too. Most
 * functions write through an out pointer and return it, so calls can be nested. Matrices treat
 * vectors as rows, with the translation in row 3. The spline control points and the dual
 * quaternions depend on the operand order of PXQuat_Multiply, so changing that order changes them
 * as well. PXQuat_InitTables must have run before PXQuat_HalfAngle4096 can give anything but 0.
 */
#include "pmatrix.h"

#include "PXTrig.h"
#include "Platform/D3DX/D3DXMath.h"
#include "VRMem.h"

#include <cmath>

// Pairs of blend weights, ordered by cosine step and then by t step. Null until PXQuat_InitTables
// has allocated and filled it.
float* PXQuat_WeightTable = nullptr;
// Arc cosines in 4096ths of a turn, indexed by the cosine times 4096.
int32_t* PXQuat_AngleTable = nullptr;

namespace {
float Dot4(const pquat* a, const pquat* b) { return a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w; }
}  // namespace

pquat* PXQuat_Multiply(const pquat* a, const pquat* b, pquat* out)
{
    // Built in a local first, so out may be the same object as a or b.
    const pquat r(a->w * b->x + a->x * b->w + a->y * b->z - a->z * b->y,
                  a->w * b->y + a->y * b->w + a->z * b->x - a->x * b->z,
                  a->w * b->z + a->z * b->w + a->x * b->y - a->y * b->x,
                  a->w * b->w - a->x * b->x - a->y * b->y - a->z * b->z);
    *out = r;
    return out;
}

pquat* PXQuat_Conjugate(const pquat* q, pquat* out)
{
    *out = pquat(-q->x, -q->y, -q->z, q->w);
    return out;
}

pquat* PXQuat_Inverse(const pquat* q, pquat* out)
{
    float n = Dot4(q, q);
    // A zero quaternion has no inverse; dividing by 1 gives zeros back instead of NaN.
    if (n == 0.0f)
        n = 1.0f;
    *out = pquat(-q->x / n, -q->y / n, -q->z / n, q->w / n);
    return out;
}

// The inverse goes on the left, so the result is the c for which b * c = a, not a * inverse(b).
pquat* PXQuat_Divide(const pquat* a, const pquat* b, pquat* out)
{
    pquat inv;
    PXQuat_Inverse(b, &inv);
    return PXQuat_Multiply(&inv, a, out);
}

pquat* PXQuat_Normalize(const pquat* q, pquat* out)
{
    const float n = Dot4(q, q);
    // A length of about 0.001 or less is copied unchanged, so the result is not guaranteed to have
    // unit length.
    if (std::fabs(n) <= 1e-6f) {
        *out = *q;
        return out;
    }
    const float len = std::sqrt(n);
    *out = pquat(q->x / len, q->y / len, q->z / len, q->w / len);
    return out;
}

pquat* PXQuat_Scale(const pquat* q, pquat* out, float s)
{
    *out = pquat(q->x * s, q->y * s, q->z * s, q->w * s);
    return out;
}

pquat* PXQuat_Add(const pquat* a, const pquat* b, pquat* out)
{
    *out = pquat(a->x + b->x, a->y + b->y, a->z + b->z, a->w + b->w);
    return out;
}

pquat* PXQuat_Subtract(const pquat* a, const pquat* b, pquat* out)
{
    *out = pquat(a->x - b->x, a->y - b->y, a->z - b->z, a->w - b->w);
    return out;
}

namespace {
// The factor two is 2 for a unit quaternion and 2 / |q|² for others, which cancels the length in
// the squared terms. A quarter turn about z, with z = w = 0.7071, gives m[0][1] = 1 and m[1][0] =
// -1, so row 0 is where the x axis ends up.
msmatrix* ToMatrixWith(const pquat* q, msmatrix* out, float two)
{
    const float x = q->x, y = q->y, z = q->z, w = q->w;
    out->m[0][0] = 1 - two * (y * y + z * z);
    out->m[0][1] = two * (x * y + w * z);
    out->m[0][2] = two * (x * z - w * y);
    out->m[0][3] = 0;
    out->m[1][0] = two * (x * y - w * z);
    out->m[1][1] = 1 - two * (x * x + z * z);
    out->m[1][2] = two * (y * z + w * x);
    out->m[1][3] = 0;
    out->m[2][0] = two * (x * z + w * y);
    out->m[2][1] = two * (y * z - w * x);
    out->m[2][2] = 1 - two * (x * x + y * y);
    out->m[2][3] = 0;
    out->m[3][0] = out->m[3][1] = out->m[3][2] = 0;
    out->m[3][3] = 1;
    return out;
}
}  // namespace

msmatrix* PXQuat_ToMatrix(const pquat* q, msmatrix* out) { return ToMatrixWith(q, out, 2.0f); }

// Takes a quaternion of any length but zero, without a square root: (0, 0, 1, 1) has factor 2 / 2
// = 1 and gives the same quarter turn as its unit form.
msmatrix* PXQuat_ToMatrixNormalizing(const pquat* q, msmatrix* out)
{
    return ToMatrixWith(q, out, 2.0f / Dot4(q, q));
}

// Expects a pure rotation without scale. With a positive trace, s is twice w and the other parts
// follow from differences across the diagonal; the identity has trace 3, so s = 2 and w = 1.
pquat* PXQuat_FromMatrix(const msmatrix* mat, pquat* out)
{
    const auto& m = mat->m;
    const float t = m[0][0] + m[1][1] + m[2][2];
    if (t > 0.0f) {
        const float s = PXMath_SafeSqrt(t + 1.0f);
        const float f = 0.5f / s;
        *out = pquat((m[1][2] - m[2][1]) * f, (m[2][0] - m[0][2]) * f, (m[0][1] - m[1][0]) * f, s * 0.5f);
        return out;
    }
    // With a trace of 0 or less, w may be near zero and unfit as a divisor, so the largest
    // diagonal element picks the part to solve first. A half turn about x has diagonal (1, -1,
    // -1), which gives i = 0, s = 2, x = 1 and w = 0.
    int i = 0;
    if (m[1][1] > m[0][0])
        i = 1;
    if (m[2][2] > m[i][i])
        i = 2;
    const int j = (i + 1) % 3, k = (j + 1) % 3;
    const float s = PXMath_SafeSqrt(m[i][i] - m[j][j] - m[k][k] + 1.0f);
    const float f = 0.5f / s;
    float q[3];
    q[i] = s * 0.5f;
    q[j] = (m[i][j] + m[j][i]) * f;
    q[k] = (m[i][k] + m[k][i]) * f;
    *out = pquat(q[0], q[1], q[2], (m[j][k] - m[k][j]) * f);
    return out;
}

// Negating the vector part gives the opposite rotation, which saves transposing the matrix first.
pquat* PXQuat_FromMatrixInverse(const msmatrix* m, pquat* out)
{
    PXQuat_FromMatrix(m, out);
    out->x = -out->x;
    out->y = -out->y;
    out->z = -out->z;
    return out;
}

// Normalises the caller's axis in place, so the vector passed in changes. An axis with a squared
// length of 0.0001 or less is used as it stands.
pquat* PXQuat_FromAxisAngle(pquat* out, pvector* axis, float radians)
{
    if (axis->LengthSq() > 0.0001f) {
        const float len = axis->Length();
        if (len > 0.0f)
            axis->SetXYZW(axis->x / len, axis->y / len, axis->z / len, 0.0f);
        else
            axis->SetXYZW(0, 0, 0, 0);
    }
    const float s = std::sin(radians * 0.5f);
    *out = pquat(axis->x * s, axis->y * s, axis->z * s, std::cos(radians * 0.5f));
    return out;
}

// The w part must lie within -1 to 1, or acos gives NaN. The angle runs from 0 to 2 pi; for the
// identity it is 0 and the axis comes back as zero.
float PXQuat_ToAxisAngle(const pquat* q, pvector* outAxis)
{
    const float angle = 2.0f * std::acos(q->w);
    const float s = std::sin(angle * 0.5f);
    pvector a(q->x, q->y, q->z);
    if (s > 0.0f)
        a.Set(a.x / s, a.y / s, a.z / s);
    const float len = a.Length();
    if (len > 0.0f)
        a.Set(a.x / len, a.y / len, a.z / len);
    else
        a.Set(0, 0, 0);
    *outAxis = a;
    return angle;
}

// The result is the conjugate of the product X * Y * Z of the three single-axis quaternions, hence
// the minus signs. Halved angles are wrapped to 12 bits, so 1024 becomes 512 and -1024 becomes
// 3584.
pquat* PXQuat_FromEuler(pquat* out, int ax, int ay, int az)
{
    const int hx = (ax / 2) & 0xFFF, hy = (ay / 2) & 0xFFF, hz = (az / 2) & 0xFFF;
    const float cx = PXTrig_Cos(hx), sx = PXTrig_Sin(hx);
    const float cy = PXTrig_Cos(hy), sy = PXTrig_Sin(hy);
    const float cz = PXTrig_Cos(hz), sz = PXTrig_Sin(hz);
    *out = pquat(-(sx * cy * cz + cx * sy * sz), -(cx * sy * cz - sx * cy * sz), -(cx * cy * sz + sx * sy * cz),
                 cx * cy * cz - sx * sy * sz);
    return out;
}

// Reads the vector part as axis times half angle and ignores w. Near zero, sin(theta) / theta
// tends to 1, which is used directly to avoid dividing by zero.
pquat* PXQuat_Exp(const pquat* v, pquat* out)
{
    const float theta = std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z);
    const float f = theta > 1e-6f ? std::sin(theta) / theta : 1.0f;
    *out = pquat(v->x * f, v->y * f, v->z * f, std::cos(theta));
    return out;
}

// The reverse of PXQuat_Exp for unit quaternions. Using atan2 keeps small angles exact where acos
// of a w near 1 would lose them; a zero vector part gives zero.
pquat* PXQuat_Log(const pquat* q, pquat* out)
{
    const float theta = std::sqrt(q->x * q->x + q->y * q->y + q->z * q->z);
    pquat r(q->x, q->y, q->z, 0.0f);
    if (theta > 0.0f) {
        const float f = std::atan2(theta, q->w) / theta;
        r.x *= f;
        r.y *= f;
        r.z *= f;
    }
    *out = r;
    return out;
}

pquat* PXQuat_Slerp(const pquat* a, const pquat* b, float t, pquat* out)
{
    // The casts need pquat to hold x, y, z and w in the same layout as D3DXQUATERNION.
    D3DXQuaternionSlerp(reinterpret_cast<D3DXQUATERNION*>(out), reinterpret_cast<const D3DXQUATERNION*>(a),
                        reinterpret_cast<const D3DXQUATERNION*>(b), t);
    return out;
}

// Blends along the shorter arc by negating b when the dot product is negative, and returns -1 in
// that case, otherwise 1. For a dot product of -0.5 and t = 0.5, theta becomes 60 degrees and both
// weights are 0.577.
float PXQuat_SlerpDirect(const pquat* a, const pquat* b, float t, pquat* out)
{
    pquat bb = *b;
    float dot = Dot4(a, b);
    float sign = 1.0f;
    if (dot < 0.0f) {
        bb = pquat(-bb.x, -bb.y, -bb.z, -bb.w);
        dot = -dot;
        sign = -1.0f;
    }
    float wa = 1.0f - t, wb = t;
    // Nearly equal inputs keep the linear weights, since s would be close to zero. This also keeps
    // a dot product rounded above 1 away from acos.
    if (1.0f - dot > 1e-6f) {
        const float theta = std::acos(dot);
        const float s = std::sin(theta);
        wa = std::sin((1.0f - t) * theta) / s;
        wb = std::sin(t * theta) / s;
    }
    *out = pquat(wa * a->x + wb * bb.x, wa * a->y + wb * bb.y, wa * a->z + wb * bb.z, wa * a->w + wb * bb.w);
    return sign;
}

// The keys are a and b, with c and d as their control points. The last weight is 0 at both ends,
// so the curve passes through the keys, and 0.5 in the middle.
pquat* PXQuat_Squad(float t, const pquat* a, const pquat* b, const pquat* c, const pquat* d, pquat* out)
{
    pquat p, q;
    PXQuat_Slerp(a, b, t, &p);
    PXQuat_Slerp(c, d, t, &q);
    return PXQuat_Slerp(&p, &q, 2.0f * t * (1.0f - t), out);
}

// Averages the logs of the steps from cur to its two neighbours. Evenly spaced neighbours cancel
// out and leave cur itself. Keys should be sign-aligned beforehand, because PXQuat_Log follows the
// long way round for a negative w.
pquat* PXQuat_SquadControl(const pquat* prev, const pquat* cur, const pquat* next, pquat* out)
{
    pquat inv, a, b, la, lb, sum;
    PXQuat_Inverse(cur, &inv);
    PXQuat_Multiply(&inv, prev, &a);
    PXQuat_Multiply(&inv, next, &b);
    PXQuat_Log(&a, &la);
    PXQuat_Log(&b, &lb);
    PXQuat_Add(&la, &lb, &sum);
    PXQuat_Scale(&sum, &sum, -0.25f);
    pquat e;
    PXQuat_Exp(&sum, &e);
    return PXQuat_Multiply(cur, &e, out);
}

// Expects a unit quaternion. The local result lets out be the same vector as v, and out's w is
// left alone.
pvector* PXQuat_RotateVector(const pquat* q, const pvector* v, pvector* out)
{
    msmatrix m;
    PXQuat_ToMatrix(q, &m);
    pvector r;
    PXMath_Vec3TransformNormal(&r, v, &m);
    out->x = r.x;
    out->y = r.y;
    out->z = r.z;
    return out;
}

// Gives half the rotation angle between two unit quaternions in 4096ths of a turn. Rotations 90
// degrees apart have d = 0.7071, index 2896 and result 512. The absolute value makes q and -q
// count as the same rotation.
int PXQuat_HalfAngle4096(const pquat* a, const pquat* b)
{
    const float d = std::fabs(Dot4(a, b));
    if (1.0f - d <= 1e-6f || !PXQuat_AngleTable)
        return 0;
    return PXQuat_AngleTable[static_cast<int>(PXMath_Min(d, 1.0f) * 4096.0f)];
}

// Writes two quaternions: the rotation, then half of t * q. The product is formed before out8 is
// written, so q may point into out8.
void PXQuat_DualFromRotationTranslation(pquat* out8, const pquat* q, const pvector* t)
{
    const pquat tq(t->x, t->y, t->z, 0.0f);
    pquat d;
    PXQuat_Multiply(&tq, q, &d);
    out8[0] = *q;
    PXQuat_Scale(&d, &out8[1], 0.5f);
}

// Multiplying by the conjugate removes the rotation from the second half and leaves half the
// translation, hence the factor 2. outQ must not overlap dual, which is read again after outQ is
// written.
void PXQuat_DualToRotationTranslation(pquat* outQ, pvector* outT, const pquat* dual)
{
    const float n = std::sqrt(Dot4(&dual[0], &dual[0]));
    PXQuat_Scale(&dual[0], outQ, 1.0f / n);
    pquat conj, t;
    PXQuat_Conjugate(&dual[0], &conj);
    PXQuat_Multiply(&dual[1], &conj, &t);
    outT->Set(2.0f * t.x / n, 2.0f * t.y / n, 2.0f * t.z / n);
}

msmatrix* PXQuat_DualToMatrix(msmatrix* out, const pquat* dual)
{
    const float n2 = Dot4(&dual[0], &dual[0]);
    pquat r;
    PXQuat_Scale(&dual[0], &r, 1.0f / std::sqrt(n2));
    PXQuat_ToMatrix(&r, out);
    pquat conj, t;
    PXQuat_Conjugate(&dual[0], &conj);
    PXQuat_Multiply(&dual[1], &conj, &t);
    // Both factors of t carry the length of dual[0], so the squared length is divided out: a dual
    // quaternion scaled by 2 gives a product 4 times too large and n2 = 4.
    out->m[3][0] = 2.0f * t.x / n2;
    out->m[3][1] = 2.0f * t.y / n2;
    out->m[3][2] = 2.0f * t.z / n2;
    return out;
}

// Builds whichever table is still missing, so repeated calls are harmless. A table is published
// after it is filled, and its pointer stays null if the allocation fails.
void PXQuat_InitTables()
{
    if (!PXQuat_WeightTable) {
        auto* w = static_cast<float*>(VRMem_Alloc(kPXQuat_CosSteps * kPXQuat_TSteps * 2 * sizeof(float), 0x80000300,
                                                  __LINE__, "PXQuat"));
        if (w) {
            for (int i = 0; i < kPXQuat_CosSteps; ++i) {
                const float c = static_cast<float>(i) / 4096.0f;
                const float theta = std::acos(c);
                const float s = std::sin(theta);
                for (int j = 0; j < kPXQuat_TSteps; ++j) {
                    const float t = static_cast<float>(j) / 16.0f;
                    float* pair = w + (i * kPXQuat_TSteps + j) * 2;
                    // Same weights and same near-equal case as PXQuat_SlerpDirect: i = 2048 and j
                    // = 8 mean cosine 0.5 and t = 0.5, giving 0.577 twice.
                    if (1.0f - c <= 1e-6f) {
                        pair[0] = 1.0f - t;
                        pair[1] = t;
                    } else {
                        pair[0] = std::sin((1.0f - t) * theta) / s;
                        pair[1] = std::sin(t * theta) / s;
                    }
                }
            }
            PXQuat_WeightTable = w;
        }
    }
    if (!PXQuat_AngleTable) {
        auto* a = static_cast<int32_t*>(
            VRMem_Alloc(kPXQuat_CosSteps * sizeof(int32_t), 0x80000300, __LINE__, "PXQuat"));
        if (a) {
            for (int i = 0; i < kPXQuat_CosSteps; ++i)
                a[i] = static_cast<int32_t>(std::acos(static_cast<float>(i) / 4096.0f) * 2048.0f / 3.1415927f);
            PXQuat_AngleTable = a;
        }
    }
}

void PXQuat_FreeTables()
{
    VRMem_Free(PXQuat_WeightTable);
    VRMem_Free(PXQuat_AngleTable);
    // Cleared so that PXQuat_InitTables can build the tables again and PXQuat_HalfAngle4096 falls
    // back to 0.
    PXQuat_WeightTable = nullptr;
    PXQuat_AngleTable = nullptr;
}
