#pragma once
// Small math of the tree runtime: a variable-length float vector, a 4x4
// row-major transform, an axis-aligned region, 3-vectors and the 3x3
// orientations branch generation works with (row vectors, degrees).

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace arbor {

constexpr float kDegToRad = 1.0f / 57.29578f;
constexpr float kFloatMax = 3.4028235e38f;

// Quick square root: the float's bits halved plus 0x1FC00000.
inline float QuickSqrt(float v)
{
    int32_t i;
    std::memcpy(&i, &v, 4);
    i = (i >> 1) + 0x1FC00000;
    float r;
    std::memcpy(&r, &i, 4);
    return r;
}

struct stVector {
    float v[5] = {0, 0, 0, 0, 0};
    int length = 3;
    stVector() = default;
    explicit stVector(int n) : length(n < 1 ? 1 : (n > 5 ? 5 : n)) {}
    stVector(float x, float y) : length(2) { v[0] = x, v[1] = y; }
    float& operator[](int i) { return v[i]; }
    float operator[](int i) const { return v[i]; }
    float Magnitude() const;
    void Normalize();
    stVector operator+(const stVector& o) const;
    stVector operator-(const stVector& o) const;
    stVector operator*(float s) const;
};

struct stMatrix4 {
    float m[16];
    stMatrix4() { SetIdentity(); }
    void SetIdentity()
    {
        for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    }
};

struct Vec3 {
    float x = 0, y = 0, z = 0;
    Vec3() = default;
    Vec3(float a, float b, float c) : x(a), y(b), z(c) {}
    Vec3 operator+(const Vec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vec3 operator-(const Vec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vec3 operator-() const { return {-x, -y, -z}; }
    Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
    bool operator==(const Vec3& o) const { return x == o.x && y == o.y && z == o.z; }
};
inline float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 Cross(const Vec3& a, const Vec3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// Normalise as the branch generator does: tiny vectors are divided by 0.01.
inline Vec3 Normalized(const Vec3& a)
{
    float sq = Dot(a, a);
    float len = sq <= 1.1920929e-5f ? 0.01f : std::sqrt(sq);
    return {a.x / len, a.y / len, a.z / len};
}
inline float QuickLength(const Vec3& a) { return QuickSqrt(Dot(a, a)); }
inline float QuickDistance(const Vec3& a, const Vec3& b) { return QuickLength(a - b); }
inline Vec3 Lerp(const Vec3& a, const Vec3& b, float t) { return a + (b - a) * t; }
inline float AngleBetween(const Vec3& a, const Vec3& b)
{
    float d = Dot(a, b);
    d = d < -1 ? -1 : (d > 1 ? 1 : d);
    return std::acos(d);
}
// Row vector times a 4x4 row-major matrix with translation.
inline Vec3 TransformPoint(const Vec3& p, const float* m)
{
    return {p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12], p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
            p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]};
}

// 3x3 orientation, stored row by row.
struct Mat3 {
    float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    Vec3 Row(int r) const { return {m[3 * r], m[3 * r + 1], m[3 * r + 2]}; }
    void SetRow(int r, const Vec3& v) { m[3 * r] = v.x, m[3 * r + 1] = v.y, m[3 * r + 2] = v.z; }
    static Mat3 Rows(const Vec3& a, const Vec3& b, const Vec3& c)
    {
        Mat3 r;
        r.SetRow(0, a), r.SetRow(1, b), r.SetRow(2, c);
        return r;
    }
    Mat3 operator*(const Mat3& o) const
    {
        Mat3 r;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                r.m[3 * i + j] = m[3 * i] * o.m[j] + m[3 * i + 1] * o.m[3 + j] + m[3 * i + 2] * o.m[6 + j];
        return r;
    }
    // Column vector: (M.v)i = sum_j Mij vj.
    Vec3 Times(const Vec3& v) const { return {Dot(Row(0), v), Dot(Row(1), v), Dot(Row(2), v)}; }
};
// Row vector times matrix.
inline Vec3 operator*(const Vec3& v, const Mat3& M)
{
    return {v.x * M.m[0] + v.y * M.m[3] + v.z * M.m[6], v.x * M.m[1] + v.y * M.m[4] + v.z * M.m[7],
            v.x * M.m[2] + v.y * M.m[5] + v.z * M.m[8]};
}
Mat3 RotX(float deg);
Mat3 RotY(float deg);
Mat3 RotZ(float deg);
Mat3 RotYZ(float b, float a);  // Ry(b) x Rz(a)
Mat3 RotAxis(const Vec3& axis, float deg);

struct stBox {
    stVector min, max;
    stBox() { Reset(); }
    void Reset()
    {
        for (int i = 0; i < 3; ++i) min[i] = kFloatMax, max[i] = -kFloatMax;
    }
    stBox Union(const stBox& o) const;
    stBox Union(const float* p) const;
    // In place: extents run over every vertex and leaf, and a temporary box
    // per point cost more than the comparisons.
    void Grow(const Vec3& p)
    {
        const float a[3] = {p.x, p.y, p.z};
        for (int i = 0; i < 3; ++i) {
            min[i] = min[i] < a[i] ? min[i] : a[i];
            max[i] = max[i] > a[i] ? max[i] : a[i];
        }
    }
};

float ParseTextFloat(std::string_view text);

}  // namespace arbor
