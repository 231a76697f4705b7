/*
 * Holds a curve's control points, its Bezier chain and the sampled table together, so that
 * evaluation needs nothing but the object itself. Parsing text fills all three in one go. Points
 * added by hand have no effect on evaluation until the table is built.
 */
#pragma once
// Profile curve: piecewise cubic Bezier in the unit square, mapped onto
// [start, end], with a random variance; sampled into a 500-entry table.

#include <string_view>
#include <vector>

#include "Arbor/SourceCode/ArbMath.h"
#include "Arbor/Include/ArborMemory.h"

namespace arbor {

// Both points have y = 1 and the variance is 0, so this curve gives its end value, 1, for every x.
constexpr const char* kDefaultCurveText = "BezierSpline 0 1 0 { 2 0 1 1 0 0.1 1 1 1 0 0.1 }";

class stBezierSpline {
public:
    stBezierSpline() = default;
    explicit stBezierSpline(std::string_view text) { Parse(text); }

    void Parse(std::string_view text);
    void Reserve(int n);
    void AddControlPoint(const stVector& p, const stVector& t, float weight);
    void CreateEvenlySpacedPoints(int n = 500);

    float Evaluate(float x) const;
    float EvaluateWithVariance(float x, bool scaleByProfile) const;
    float VarianceOnly(float x) const;

    bool Built() const { return m_built; }
    int ControlPointCount() const { return m_count; }
    int SegmentPointCount() const { return m_segmentCount; }
    float Start() const { return m_start; }
    float End() const { return m_end; }
    float Variance() const { return m_variance; }
    float TableEntry(int i) const { return m_table[i]; }

private:
    float Profile(float x) const;
    float m_variance = 0.0f;
    float m_start = 0.0f;
    float m_end = 1.0f;
    int m_capacity = 0;
    int m_count = 0;
    int m_segmentCount = 0;
    ArbVector<stVector> m_points, m_tangents, m_segments;
    ArbVector<float> m_weights;
    // Set once the table has been filled; while false, the table is not read.
    bool m_built = false;
    float m_table[500] = {};
};

}  // namespace arbor
