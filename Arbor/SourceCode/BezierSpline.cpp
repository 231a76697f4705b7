/*
 * Parses a curve from text and turns it into a table that can be read quickly. Control points
 * become a chain of cubic Bezier segments, which are sampled at even parameter steps and then
 * resampled at even x, because evaluation asks for y at a given x. The table has to be built
 * before the curve shape has an effect; until then the profile counts as 1. Evaluation clamps x to
 * 0..1 and maps the profile onto the start and end values, with a random share where asked for.
 */
#include "Arbor/SourceCode/BezierSpline.h"

#include <cstdlib>
#include <string>

#include "Arbor/SourceCode/ArbRandom.h"

namespace arbor {

namespace {
class Tokens {
public:
    explicit Tokens(std::string_view t) : m_t(t) {}
    bool Next(std::string_view* out)
    {
        auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
        while (m_i < m_t.size() && ws(m_t[m_i])) ++m_i;
        if (m_i >= m_t.size()) return false;
        size_t b = m_i;
        while (m_i < m_t.size() && !ws(m_t[m_i])) ++m_i;
        *out = m_t.substr(b, m_i - b);
        return true;
    }
    // Text that ends early yields zeros rather than an error, so a shortened curve still parses.
    float Float()
    {
        std::string_view s;
        return Next(&s) ? ParseTextFloat(s) : 0.0f;
    }

private:
    std::string_view m_t;
    size_t m_i = 0;
};

// One coordinate of a cubic Bezier by de Casteljau; the sampler runs it 500
// times per curve, so it works on plain floats.
inline float BezierCoord(float s0, float s1, float s2, float s3, float t)
{
    float a = s0 + t * (s1 - s0);
    float b = s1 + t * (s2 - s1);
    float c = s2 + t * (s3 - s2);
    float ab = a + t * (b - a);
    float bc = b + t * (c - b);
    return ab + t * (bc - ab);
}
}  // namespace

void stBezierSpline::Parse(std::string_view text)
{
    m_count = 0;
    m_segmentCount = 0;
    m_points.clear(), m_tangents.clear(), m_weights.clear(), m_segments.clear();
    Tokens tok(text);
    std::string_view s;
    if (tok.Next(&s) && s == "BezierSpline") {
        m_start = tok.Float();
        m_end = tok.Float();
        m_variance = tok.Float();
        if (tok.Next(&s) && !s.empty() && s[0] == '{') {
            std::string_view ns;
            long n = tok.Next(&ns) ? std::strtol(std::string(ns).c_str(), nullptr, 10) : 0;
            // A count the text cannot hold (5 numbers a point) is cut to what it holds.
            long fit = long(text.size() / 10) + 1;
            // Five numbers with their separators need at least ten characters, so a text of 50
            // characters allows at most 6 points. The cut keeps a huge count from reserving memory
            // or looping for long.
            if (n < 0) n = 0;
            if (n > fit) n = fit;
            Reserve(int(n));
            for (long i = 0; i < n; ++i) {
                float x = tok.Float(), y = tok.Float(), tx = tok.Float(), ty = tok.Float(), w = tok.Float();
                AddControlPoint(stVector(x, y), stVector(tx, ty), w);
            }
        }
    }
    CreateEvenlySpacedPoints(500);
}

void stBezierSpline::Reserve(int n)
{
    m_capacity = n;
    m_points.reserve(size_t(n));
    m_tangents.reserve(size_t(n));
    m_weights.reserve(size_t(n));
    // The first point adds one entry and each later one adds three, so 2 points need 4 entries and
    // 3 points need 7.
    if (n > 0) m_segments.reserve(size_t(3 * n - 2));
}

// Extends the chain by the previous point's outgoing handle, the new point's incoming handle and
// the point itself. The tangent is normalized, so the weight alone sets the handle length. Points
// (0,1) and (1,1) with tangent (1,0) and weight 0.1 give (0,1), (0.1,1), (0.9,1), (1,1).
// Neighbouring segments share their end point, which is why segment s starts at index 3 * s.
void stBezierSpline::AddControlPoint(const stVector& p, const stVector& tIn, float w)
{
    stVector t = tIn;
    t.Normalize();
    if (m_count > 0) {
        int k = m_count - 1;
        m_segments.push_back(m_points[size_t(k)] + m_tangents[size_t(k)] * m_weights[size_t(k)]);
        m_segments.push_back(p - t * w);
    }
    m_segments.push_back(p);
    m_points.push_back(p);
    m_tangents.push_back(t);
    m_weights.push_back(w);
    ++m_count;
    m_segmentCount = int(m_segments.size());
    if (m_count > m_capacity) m_capacity = m_count;
}

void stBezierSpline::CreateEvenlySpacedPoints(int N)
{
    // The table has a fixed 500 entries, so another size is refused, and a single point has no
    // segment to sample.
    if (m_capacity < 2 || m_count < 2 || N != 500) return;
    // The announced capacity decides the step; only points really added are sampled.
    int cap = m_count;
    // Sampled points, x and y apart; fixed size, so no heap traffic per curve.
    float rawX[500], rawY[500];
    // The parameter runs over all segments together: three points make two segments and a step of
    // 2/499.
    float step = float(cap - 1) / float(N - 1);
    float t = 0.0f;
    int segment = 0, k = 0;
    while (segment < cap - 1 && k < N) {
        size_t b = size_t(3 * segment);
        const stVector &s0 = m_segments[b], &s1 = m_segments[b + 1], &s2 = m_segments[b + 2], &s3 = m_segments[b + 3];
        while (t < 1.0f && k < N) {
            rawX[k] = BezierCoord(s0[0], s1[0], s2[0], s3[0], t);
            rawY[k] = BezierCoord(s0[1], s1[1], s2[1], s3[1], t);
            t += step;
            ++k;
        }
        ++segment;
        // Carries the remainder into the next segment instead of restarting at 0, so the spacing
        // stays even across a joint.
        t -= 1.0f;
    }
    // Rounding can end the loop one sample short; the exact end point is then added.
    if (k < N) {
        rawX[k] = m_points[size_t(cap - 1)][0];
        rawY[k] = m_points[size_t(cap - 1)][1];
        ++k;
    }
    int filled = k;
    m_table[0] = m_points[0][1];
    m_table[N - 1] = m_points[size_t(cap - 1)][1];
    int j = 0;
    for (int i = 1; i < N - 1; ++i) {
        float x = float(i) / float(N - 1);
        // Search on from the previous pair; when no pair encloses x, the last pair serves.
        int found = -1;
        for (int q = j; q + 1 < filled; ++q) {
            if (rawX[q] <= x && x < rawX[q + 1]) {
                found = q;
                break;
            }
        }
        if (found < 0) {
            for (int q = 0; q + 1 < j && q + 1 < filled; ++q)
                if (rawX[q] <= x && x < rawX[q + 1]) {
                    found = q;
                    break;
                }
        }
        if (found < 0) found = filled >= 2 ? filled - 2 : 0;
        j = found;
        int jb = j + 1 < filled ? j + 1 : j;
        float dx = rawX[jb] - rawX[j];
        // Two samples with the same x would divide by zero; the left one's y is used instead.
        float f = dx != 0.0f ? (x - rawX[j]) / dx : 0.0f;
        m_table[i] = rawY[j] + (rawY[jb] - rawY[j]) * f;
    }
    m_built = true;
}

float stBezierSpline::Profile(float x) const
{
    if (!m_built) return 1.0f;  // an unbuilt curve never reads its table
    // Written as a negated test so that NaN also becomes 0 and never reaches the integer
    // conversion.
    if (!(x >= 0.0f)) x = 0.0f;
    if (x > 1.0f) x = 1.0f;
    int i = int(x * 499.0f);
    if (i >= 499) return m_table[499];
    const float d = 1.0f / 499.0f;
    // The fraction between two entries: x = 0.5 gives 249.5, so entries 249 and 250 are mixed half
    // and half.
    float f = (x - float(i) * d) / d;
    return m_table[i] + (m_table[i + 1] - m_table[i]) * f;
}

float stBezierSpline::Evaluate(float x) const { return m_start + (m_end - m_start) * Profile(x); }

float stBezierSpline::EvaluateWithVariance(float x, bool scale) const
{
    float v = Profile(x);
    float value = m_start + (m_end - m_start) * v;
    CArbRandom r;
    float u = r.uniform(-m_variance, m_variance);
    // With scale, the random offset shrinks along with the profile and vanishes where the curve is
    // 0.
    return scale ? value + u * v : value + u;
}

// Gives just the random offset, scaled by the profile; the start and end values play no part. It
// takes the nearest table entry instead of interpolating.
float stBezierSpline::VarianceOnly(float x) const
{
    if (!(x >= 0.0f)) x = 0.0f;
    if (x > 1.0f) x = 1.0f;
    int i = int(x * 499.0f + 0.5f);
    if (i > 499) i = 499;
    float v = m_built ? m_table[i] : 1.0f;
    CArbRandom r;
    return r.uniform(-(v * m_variance), v * m_variance);
}

}  // namespace arbor
