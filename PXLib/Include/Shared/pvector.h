/*
 * Holds small float vectors and a quaternion whose arithmetic is largely inline and chains through
 * returned references. Set takes its values by copy before it stores a component, so a destination
 * may also be one of the operands, as in a.Sub(a, b). The lengths, dot and cross products of
 * pvector read x, y and z alone, so a leftover w never changes a distance. pvector and pquat are
 * aligned to 16 bytes; tPXVector4 has the same size but only the alignment of a float, so its
 * address can't stand in for one of theirs.
 */
#pragma once
// Value types of 3D work: pvector (x, y, z padded by w), tPXVector4 (four
// floats of data), pvector2 (a ground point) and pquat (x, y, z, w).
// pvector arithmetic clears w unless a form says it keeps it; callers rely
// on that.

#include "PXMath.h"

#include <cstdint>

struct pquat;

struct alignas(16) pvector {
    float x, y, z, w;

    pvector() : x(0), y(0), z(0), w(0) {}
    pvector(float ax, float ay, float az) : x(ax), y(ay), z(az), w(0) {}
    pvector(float ax, float ay, float az, float aw) : x(ax), y(ay), z(az), w(aw) {}
    // Copy construction drops w, while assignment below carries it. With a = (1, 2, 3, 4), writing
    // pvector b = a gives (1, 2, 3, 0), but b = a on an existing b gives (1, 2, 3, 4).
    pvector(const pvector& v) : x(v.x), y(v.y), z(v.z), w(0) {}
    pvector& operator=(const pvector& v)
    {
        x = v.x;
        y = v.y;
        z = v.z;
        w = v.w;
        return *this;
    }

    pvector& Set(float ax, float ay, float az)
    {
        x = ax;
        y = ay;
        z = az;
        w = 0;
        return *this;
    }
    pvector& SetXYZW(float ax, float ay, float az, float aw)
    {
        x = ax;
        y = ay;
        z = az;
        w = aw;
        return *this;
    }
    pvector& SetXYZ(const pvector& v) { return Set(v.x, v.y, v.z); }
    void AddX(float f) { x += f; }
    void AddY(float f) { y += f; }
    // The single-component setters leave w as it was, unlike Set.
    pvector& SetX(float f) { x = f; return *this; }
    pvector& SetY(float f) { y = f; return *this; }
    pvector& SetZ(float f) { z = f; return *this; }
    float GetX() const { return x; }
    float GetY() const { return y; }
    float GetZ() const { return z; }
    // Goes through operator=, so w comes along; SetXYZ is the form that clears it.
    pvector& Copy(const pvector& v) { return *this = v; }

    pvector operator+(const pvector& v) const { return pvector(x + v.x, y + v.y, z + v.z); }
    pvector operator-(const pvector& v) const { return pvector(x - v.x, y - v.y, z - v.z); }
    pvector operator*(float s) const { return pvector(x * s, y * s, z * s); }
    pvector& Add(const pvector& a, const pvector& b) { return Set(a.x + b.x, a.y + b.y, a.z + b.z); }
    pvector& Sub(const pvector& a, const pvector& b) { return Set(a.x - b.x, a.y - b.y, a.z - b.z); }
    pvector& Scale(const pvector& v, float s) { return Set(v.x * s, v.y * s, v.z * s); }
    pvector& Scale(pvector& out, float s, const pvector& v) const { return out.Set(v.x * s, v.y * s, v.z * s); }
    // A zero divisor gives the zero vector instead of infinities. Otherwise one reciprocal is
    // multiplied in, so the last bit can differ from operator/=, which divides each component and
    // has no test for zero.
    pvector& Divide(const pvector& v, float s)
    {
        if (s == 0.0f)
            return Set(0, 0, 0);
        const float r = 1.0f / s;
        return Set(v.x * r, v.y * r, v.z * r);
    }
    pvector& Negate() { return Set(-x, -y, -z); }

    // Each compound operator has a w-keeping and a w-clearing form.
    pvector& operator+=(const pvector& v) { x += v.x; y += v.y; z += v.z; return *this; }
    pvector& AddClearW(const pvector& v) { return Set(x + v.x, y + v.y, z + v.z); }
    // Here the plain operator is the w-clearing form, as it is for *=, while += and /= keep w. Use
    // SubKeepW or ScaleKeepW when w holds data.
    pvector& operator-=(const pvector& v) { return Set(x - v.x, y - v.y, z - v.z); }
    pvector& SubKeepW(const pvector& v) { x -= v.x; y -= v.y; z -= v.z; return *this; }
    pvector& operator*=(float s) { return Set(x * s, y * s, z * s); }
    pvector& ScaleKeepW(float s) { x *= s; y *= s; z *= s; return *this; }
    pvector& operator/=(float s) { x /= s; y /= s; z /= s; return *this; }

    float Dot(const pvector& v) const { return x * v.x + y * v.y + z * v.z; }
    pvector Cross(const pvector& v) const
    {
        return pvector(y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x);
    }
    // The product is complete in a temporary before out is assigned, so out may be this vector or
    // v.
    pvector& Cross(const pvector& v, pvector& out) const { return out = Cross(v); }
    float LengthSq() const { return x * x + y * y + z * z; }
    float Length() const { return PXMath_Sqrt(LengthSq()); }
    float LengthSqXY() const { return x * x + y * y; }
    float LengthXY() const { return PXMath_Sqrt(LengthSqXY()); }
    float Normalize();
    float NormalizeUnchecked();
    pvector& GetNormalized(pvector& out) const;
    pvector& GetNormalized();
    float Distance(const pvector& v) const { return (*this - v).Length(); }
    float DistanceXY(const pvector& v) const { return (*this - v).LengthXY(); }
    // The difference goes in as (dy, dx), so heading zero points along +x and z plays no part.
    float HeadingTo(const pvector& v) const { return PXMath_ATan2(v.y - y, v.x - x); }
    float HeadingTo(const float* p) const { return PXMath_ATan2(p[1] - y, p[0] - x); }
    float AngleXY() const { return PXMath_ATan2(y, x); }
    // t is not clamped, so values outside 0 to 1 extrapolate. t = 0 gives this vector exactly, but
    // t = 1 can miss v by a rounding error.
    pvector& Lerp(const pvector& v, float t) { return Set(x + (v.x - x) * t, y + (v.y - y) * t, z + (v.z - z) * t); }
    static float AngleBetween(const pvector& a, const pvector& b);
    static int AngleBetween4096(const pvector& a, const pvector& b);
    pvector& RotateAboutZ(float radians);
    pvector& RotateAboutZ4096(int units) { return RotateAboutZ(static_cast<float>(units) * kPXMath_UnitsToRadians); }
    pvector& Rotate(const pquat& q);
    pvector& RotateAboutAxis(const pvector& axis, float radians);
    pvector& RotateTowards(const pvector& target, float maxRadians);
};
static_assert(sizeof(pvector) == 16);

// A plain four-float vector: all four floats are data (no w clearing).
struct tPXVector4 {
    // No constructor sets these, so a default-initialised local holds indeterminate values until
    // it is filled.
    float x, y, z, w;
    tPXVector4& SetW(float value)
    {
        w = value;
        return *this;
    }
};
static_assert(sizeof(tPXVector4) == 16);

struct pvector2 {
    float x, y;

    pvector2() : x(0), y(0) {}
    pvector2(float ax, float ay) : x(ax), y(ay) {}
    pvector2& Set(float ax, float ay) { x = ax; y = ay; return *this; }
    pvector2& SetFromXY(const pvector& v) { return Set(v.x, v.y); }
    pvector2& operator*=(float s) { x *= s; y *= s; return *this; }
    pvector2& operator+=(const pvector2& v) { x += v.x; y += v.y; return *this; }
    pvector2& operator-=(const pvector2& v) { x -= v.x; y -= v.y; return *this; }
    pvector2 operator-(const pvector2& v) const { return pvector2(x - v.x, y - v.y); }
    float Dot(const pvector2& v) const { return x * v.x + y * v.y; }
    pvector2& Negate() { return Set(-x, -y); }
    // A quarter turn from +x towards +y: (1, 0) becomes (0, 1).
    pvector2 Perpendicular() const { return pvector2(-y, x); }
    pvector2& Rotate(float radians);
    pvector2& Rotate4096(int units) { return Rotate(static_cast<float>(units) * kPXMath_UnitsToRadians); }
    pvector2& MaxWith(const pvector2& v) { return MaxWith(v.x, v.y); }
    pvector2& MaxWith(float ax, float ay) { x = PXMath_Max(x, ax); y = PXMath_Max(y, ay); return *this; }
    pvector2& MinWith(const pvector2& v) { return MinWith(v.x, v.y); }
    pvector2& MinWith(float ax, float ay) { x = PXMath_Min(x, ax); y = PXMath_Min(y, ay); return *this; }
    // Bit 0: the point's x, bit 1: its y is >= (<=) this one's.
    int CompareGE(const pvector2& p) const { return (p.x >= x ? 1 : 0) | (p.y >= y ? 2 : 0); }
    // For this = (2, 5) and p = (3, 4), CompareGE gives 1 and CompareLE gives 2. Equal components
    // set the bit in both. A point lies inside a box, edges included, when the minimum corner's
    // CompareGE and the maximum corner's CompareLE both give 3.
    int CompareLE(const pvector2& p) const { return (p.x <= x ? 1 : 0) | (p.y <= y ? 2 : 0); }
    float HeadingTo(const pvector2& p) const { return PXMath_ATan2(p.y - y, p.x - x); }
    static float SignedAngle(const pvector2& a, const pvector2& b);
    float Normalise();
};
static_assert(sizeof(pvector2) == 8);

struct alignas(16) pquat {
    float x, y, z, w;

    // Leaves the four components uninitialised; assign or Set them before reading.
    pquat() {}
    pquat(float ax, float ay, float az, float aw) : x(ax), y(ay), z(az), w(aw) {}
    // w comes first here but last in the constructor, so the same four numbers in the same order
    // make different quaternions.
    pquat& Set(float aw, float ax, float ay, float az)
    {
        x = ax;
        y = ay;
        z = az;
        w = aw;
        return *this;
    }
    // The components are passed by value, so out may be this quaternion. For unit length the
    // conjugate is also the inverse rotation.
    pquat& Conjugate(pquat& out) const { return out.Set(w, -x, -y, -z); }
    pquat Conjugate() const { return pquat(-x, -y, -z, w); }
    float GetW() const { return w; }
    pquat& SetAxisAngle(const pvector& axis, float radians);
    pquat& SetAxisAngle(const float* axisAngle);
    float GetAxisAngle(pvector& axis) const;
    pquat operator*(const pquat& q) const;
    pquat operator*(const pvector& v) const;
    pquat& FromTwoVectors(const pvector& from, const pvector& to);
    pquat& FromEuler4096(int ax, int ay, int az);

    uint32_t Pack32() const;
    pquat& Unpack32(uint32_t packed);
};
static_assert(sizeof(pquat) == 16);
