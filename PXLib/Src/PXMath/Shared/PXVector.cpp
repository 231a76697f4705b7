#include "pvector.h"

#include <cmath>

float PXMath_AngleDiff(float a, float b)
{
    a -= static_cast<float>(static_cast<int>(a * kPXMath_InvTwoPi)) * kPXMath_TwoPi;
    b -= static_cast<float>(static_cast<int>(b * kPXMath_InvTwoPi)) * kPXMath_TwoPi;
    return PXMath_WrapPi(PXMath_WrapPi(b) - PXMath_WrapPi(a));
}

float pvector::Normalize()
{
    const float sq = LengthSq();
    if (!(sq > 0.0f))
        return 0.0f;
    const float len = PXMath_Sqrt(sq);
    x /= len;
    y /= len;
    z /= len;
    return len;
}

float pvector::NormalizeUnchecked()
{
    const float len = Length();
    x /= len;
    y /= len;
    z /= len;
    return len;
}

pvector& pvector::GetNormalized(pvector& out) const
{
    const float len = Length();
    if (len == 0.0f)
        return out.SetXYZW(0, 0, 0, 0);
    return out.Set(x / len, y / len, z / len);
}

pvector& pvector::GetNormalized()
{
    pvector r;
    GetNormalized(r);
    return *this = r;
}

float pvector::AngleBetween(const pvector& a, const pvector& b)
{
    pvector na, nb;
    a.GetNormalized(na);
    b.GetNormalized(nb);
    return PXMath_ACos(PXMath_Clamp(na.Dot(nb), -1.0f, 1.0f));
}

int pvector::AngleBetween4096(const pvector& a, const pvector& b)
{
    return static_cast<int>(AngleBetween(a, b) * 651.8986f);
}

pvector& pvector::RotateAboutZ(float radians)
{
    const float c = PXMath_Cos(radians);
    const float s = PXMath_Sin(radians);
    const float nx = x * c - y * s;
    const float ny = x * s + y * c;
    x = nx;
    y = ny;
    return *this;
}

pvector& pvector::Rotate(const pquat& q)
{
    const pquat r = (q * *this) * q.Conjugate();
    return Set(r.x, r.y, r.z);
}

pvector& pvector::RotateAboutAxis(const pvector& axis, float radians)
{
    pquat q;
    q.SetAxisAngle(axis, radians);
    return Rotate(q);
}

pvector& pvector::RotateTowards(const pvector& target, float maxRadians)
{
    float angle = PXMath_ACos(PXMath_Clamp(Dot(target), -1.0f, 1.0f));
    angle = PXMath_Clamp(angle, -maxRadians, maxRadians);
    return RotateAboutAxis(Cross(target), angle);
}

pvector2& pvector2::Rotate(float radians)
{
    const float c = PXMath_Cos(radians);
    const float s = PXMath_Sin(radians);
    return Set(x * c - y * s, x * s + y * c);
}

float pvector2::SignedAngle(const pvector2& a, const pvector2& b)
{
    pvector2 na = a, nb = b;
    na.Normalise();
    nb.Normalise();
    const float angle = PXMath_ACos(PXMath_Clamp(na.Dot(nb), -1.0f, 1.0f));
    return (a.x * b.y - a.y * b.x < 0.0f) ? -angle : angle;
}

float pvector2::Normalise()
{
    // Very large components would overflow the squares.
    if (PXMath_Abs(x) > 1e11f || PXMath_Abs(y) > 1e11f) {
        x /= 128.0f;
        y /= 128.0f;
    }
    const float len = PXMath_Sqrt(x * x + y * y);
    if (len == 0.0f)
        return 0.0f;
    x /= len;
    y /= len;
    return len;
}

pquat& pquat::SetAxisAngle(const pvector& axis, float radians)
{
    pvector n;
    axis.GetNormalized(n);
    const float s = PXMath_Sin(radians * 0.5f);
    return Set(PXMath_Cos(radians * 0.5f), n.x * s, n.y * s, n.z * s);
}

pquat& pquat::SetAxisAngle(const float* axisAngle)
{
    return SetAxisAngle(pvector(axisAngle[0], axisAngle[1], axisAngle[2]), axisAngle[3]);
}

float pquat::GetAxisAngle(pvector& axis) const
{
    const float cw = PXMath_Clamp(w, -1.0f, 1.0f);
    const float angle = 2.0f * PXMath_ACos(cw);
    const float s = PXMath_Sin(angle * 0.5f);
    if (s == 0.0f)
        axis.Set(1, 0, 0);
    else
        axis.Set(x / s, y / s, z / s);
    return angle;
}

pquat pquat::operator*(const pquat& q) const
{
    pquat r;
    r.Set(w * q.w - x * q.x - y * q.y - z * q.z, w * q.x + x * q.w + y * q.z - z * q.y,
          w * q.y + y * q.w + z * q.x - x * q.z, w * q.z + z * q.w + x * q.y - y * q.x);
    return r;
}

pquat pquat::operator*(const pvector& v) const { return *this * pquat(v.x, v.y, v.z, 0.0f); }

pquat& pquat::FromTwoVectors(const pvector& from, const pvector& to)
{
    pvector a, b;
    from.GetNormalized(a);
    to.GetNormalized(b);
    const float angle = PXMath_ACos(PXMath_Clamp(a.Dot(b), -1.0f, 1.0f));
    return SetAxisAngle(a.Cross(b), angle);
}

pquat& pquat::FromEuler4096(int ax, int ay, int az)
{
    const float hx = static_cast<float>(ax) * kPXMath_UnitsToRadians * 0.5f;
    const float hy = static_cast<float>(ay) * kPXMath_UnitsToRadians * 0.5f;
    const float hz = static_cast<float>(az) * kPXMath_UnitsToRadians * 0.5f;
    const float cx = PXMath_Cos(hx), sx = PXMath_Sin(hx);
    const float cy = PXMath_Cos(hy), sy = PXMath_Sin(hy);
    const float cz = PXMath_Cos(hz), sz = PXMath_Sin(hz);
    return Set(cx * cy * cz + sx * sy * sz, sx * cy * cz - cx * sy * sz, cx * sy * cz + sx * cy * sz,
               cx * cy * sz - sx * sy * cz);
}

namespace {
constexpr float kPackRange = 0.70710677f;
}

uint32_t pquat::Pack32() const
{
    float c[4] = {x, y, z, w};
    int largest = 0;
    for (int i = 1; i < 4; ++i)
        if (PXMath_Abs(c[i]) > PXMath_Abs(c[largest]))
            largest = i;
    if (c[largest] < 0.0f)
        for (float& f : c)
            f = -f;
    uint32_t packed = static_cast<uint32_t>(largest) << 30;
    int shift = 20;
    for (int i = 0; i < 4; ++i) {
        if (i == largest)
            continue;
        const auto q = static_cast<uint32_t>(static_cast<int>((c[i] + kPackRange) * 1023.0f / (2.0f * kPackRange)));
        packed |= (q & 0x3FFu) << shift;
        shift -= 10;
    }
    return packed;
}

pquat& pquat::Unpack32(uint32_t packed)
{
    const int largest = static_cast<int>(packed >> 30);
    float c[4];
    float sum = 0.0f;
    int shift = 20;
    for (int i = 0; i < 4; ++i) {
        if (i == largest)
            continue;
        const auto q = static_cast<float>((packed >> shift) & 0x3FFu);
        c[i] = kPackRange * 2.0f * q / 1023.0f - kPackRange;
        sum += c[i] * c[i];
        shift -= 10;
    }
    c[largest] = PXMath_SafeSqrt(1.0f - sum);
    x = c[0];
    y = c[1];
    z = c[2];
    w = c[3];
    return *this;
}
