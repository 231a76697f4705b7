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
    float Float()
    {
        std::string_view s;
        return Next(&s) ? ParseTextFloat(s) : 0.0f;
    }

private:
    std::string_view m_t;
    size_t m_i = 0;
};

stVector Bezier(const stVector& s0, const stVector& s1, const stVector& s2, const stVector& s3, float t)
{
    stVector r(2);
    for (int k = 0; k < 2; ++k) {
        float a = s0[k] + t * (s1[k] - s0[k]);
        float b = s1[k] + t * (s2[k] - s1[k]);
        float c = s2[k] + t * (s3[k] - s2[k]);
        float ab = a + t * (b - a);
        float bc = b + t * (c - b);
        r[k] = ab + t * (bc - ab);
    }
    return r;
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
    if (n > 0) m_segments.reserve(size_t(3 * n - 2));
}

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
    if (m_capacity < 2 || m_count < 2 || N != 500) return;
    // The announced capacity decides the step; only points really added are sampled.
    int cap = m_count;
    std::vector<stVector> raw(size_t(N), stVector(2));
    float step = float(cap - 1) / float(N - 1);
    float t = 0.0f;
    int segment = 0, k = 0;
    while (segment < cap - 1 && k < N) {
        while (t < 1.0f && k < N) {
            size_t b = size_t(3 * segment);
            raw[size_t(k)] = Bezier(m_segments[b], m_segments[b + 1], m_segments[b + 2], m_segments[b + 3], t);
            t += step;
            ++k;
        }
        ++segment;
        t -= 1.0f;
    }
    if (k < N) raw[size_t(k++)] = m_points[size_t(cap - 1)];
    int filled = k;
    m_table[0] = m_points[0][1];
    m_table[N - 1] = m_points[size_t(cap - 1)][1];
    int j = 0;
    for (int i = 1; i < N - 1; ++i) {
        float x = float(i) / float(N - 1);
        // Search on from the previous pair; when no pair encloses x, the last pair serves.
        int found = -1;
        for (int q = j; q + 1 < filled; ++q) {
            if (raw[size_t(q)][0] <= x && x < raw[size_t(q + 1)][0]) {
                found = q;
                break;
            }
        }
        if (found < 0) {
            for (int q = 0; q + 1 < j && q + 1 < filled; ++q)
                if (raw[size_t(q)][0] <= x && x < raw[size_t(q + 1)][0]) {
                    found = q;
                    break;
                }
        }
        if (found < 0) found = filled >= 2 ? filled - 2 : 0;
        j = found;
        const stVector& a = raw[size_t(j)];
        const stVector& b = raw[size_t(j + 1 < filled ? j + 1 : j)];
        float dx = b[0] - a[0];
        float f = dx != 0.0f ? (x - a[0]) / dx : 0.0f;
        m_table[i] = a[1] + (b[1] - a[1]) * f;
    }
    m_built = true;
}

float stBezierSpline::Profile(float x) const
{
    if (!m_built) return 1.0f;  // an unbuilt curve never reads its table
    if (!(x >= 0.0f)) x = 0.0f;
    if (x > 1.0f) x = 1.0f;
    int i = int(x * 499.0f);
    if (i >= 499) return m_table[499];
    const float d = 1.0f / 499.0f;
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
    return scale ? value + u * v : value + u;
}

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
