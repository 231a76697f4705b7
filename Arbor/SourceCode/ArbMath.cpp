/*
 * Implements the vector, box and rotation arithmetic that the header only declares, plus a small
 * text-to-float parser. Angles are in degrees, and the matrices are laid out for a row vector on
 * the left, so v * A * B applies A first. Nothing here keeps state between calls.
 */
#include "Arbor/SourceCode/ArbMath.h"

#include <cstdlib>
#include <string>

namespace arbor {

float stVector::Magnitude() const
{
    float s = 0;
    for (int i = 0; i < length; ++i) s += v[i] * v[i];
    return std::sqrt(s);
}

void stVector::Normalize()
{
    float m = Magnitude();
    // A zero vector stays zero instead of being divided by 0. Normalized for Vec3 differs, as it
    // divides tiny vectors by 0.01.
    if (m == 0.0f) return;
    for (int i = 0; i < length; ++i) v[i] /= m;
}

stVector stVector::operator+(const stVector& o) const
{
    // The shorter operand sets the length, so adding 2 and 3 components gives 2.
    stVector r(length < o.length ? length : o.length);
    for (int i = 0; i < r.length; ++i) r.v[i] = v[i] + o.v[i];
    return r;
}

stVector stVector::operator-(const stVector& o) const
{
    stVector r(length < o.length ? length : o.length);
    for (int i = 0; i < r.length; ++i) r.v[i] = v[i] - o.v[i];
    return r;
}

stVector stVector::operator*(float s) const
{
    stVector r(length);
    for (int i = 0; i < length; ++i) r.v[i] = v[i] * s;
    return r;
}

// A freshly reset box has min above max, so it adds nothing and the union equals the other box.
stBox stBox::Union(const stBox& o) const
{
    stBox r;
    for (int i = 0; i < 3; ++i) {
        r.min[i] = std::fmin(min[i], o.min[i]);
        r.max[i] = std::fmax(max[i], o.max[i]);
    }
    return r;
}

stBox stBox::Union(const float* p) const
{
    stBox r;
    for (int i = 0; i < 3; ++i) {
        r.min[i] = min[i] < p[i] ? min[i] : p[i];
        r.max[i] = max[i] > p[i] ? max[i] : p[i];
    }
    return r;
}

Mat3 RotX(float deg)
{
    float c = std::cos(deg * kDegToRad), s = std::sin(deg * kDegToRad);
    return Mat3::Rows({1, 0, 0}, {0, c, s}, {0, -s, c});
}

Mat3 RotY(float deg)
{
    float c = std::cos(deg * kDegToRad), s = std::sin(deg * kDegToRad);
    return Mat3::Rows({c, 0, -s}, {0, 1, 0}, {s, 0, c});
}

Mat3 RotZ(float deg)
{
    float c = std::cos(deg * kDegToRad), s = std::sin(deg * kDegToRad);
    // At 90 degrees the first row is (0, 1, 0), so x turns to y.
    return Mat3::Rows({c, s, 0}, {-s, c, 0}, {0, 0, 1});
}

Mat3 RotYZ(float b, float a)
{
    float cb = std::cos(b * kDegToRad), sb = std::sin(b * kDegToRad);
    float ca = std::cos(a * kDegToRad), sa = std::sin(a * kDegToRad);
    // The product is written out, which saves a matrix multiply. A row vector turns about Y by b
    // first, then about Z by a.
    return Mat3::Rows({cb * ca, cb * sa, -sb}, {-sa, ca, 0}, {sb * ca, sb * sa, cb});
}

// The axis must have length 1, since it is not normalised here. With (0, 0, 1) the result equals
// RotZ.
Mat3 RotAxis(const Vec3& ax, float deg)
{
    float c = std::cos(deg * kDegToRad), s = std::sin(deg * kDegToRad), t = 1 - c;
    float x = ax.x, y = ax.y, z = ax.z;
    return Mat3::Rows({c + t * x * x, t * x * y + s * z, t * x * z - s * y},
                      {t * x * y - s * z, c + t * y * y, t * y * z + s * x},
                      {t * x * z + s * y, t * y * z - s * x, c + t * z * z});
}

// Stops at the first character that does not fit and keeps what it has: " -2.5e1x" gives 2, then
// 2.5, then 25, and returns -25. Empty text gives 0.
float ParseTextFloat(std::string_view text)
{
    size_t i = 0, n = text.size();
    while (i < n && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    bool negative = false;
    if (i < n && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    float value = 0.0f;
    while (i < n && text[i] >= '0' && text[i] <= '9') value = value * 10.0f + float(text[i++] - '0');
    if (i < n && text[i] == '.') {
        ++i;
        float f = 0.1f;
        while (i < n && text[i] >= '0' && text[i] <= '9') {
            value += float(text[i++] - '0') * f;
            f *= 0.1f;
        }
    }
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        // strtol needs a terminating zero, which a string_view does not guarantee, hence the copy.
        std::string rest(text.substr(i + 1));
        long e = std::strtol(rest.c_str(), nullptr, 10);
        if (e > 400) e = 400;
        if (e < -400) e = -400;
        value = value * float(std::pow(10.0, double(e)));
    }
    return negative ? -value : value;
}

}  // namespace arbor
