#pragma once
// tSHSpline: a closed 2D curve on the ground plane, a chain of cubic Bezier
// segments with an oriented bounding box and the area attributes of a course
// outline (surface, holes, kind, type, heights). It answers point-inside,
// distance, nearest-point and push-out questions; world units are
// centimetres, z is ignored on input and 0 on output.
//
// The control points form (count - 1) / 3 segments, segment i using points
// 3i..3i+3. Each segment keeps an arc table of 101 samples {t, step} so that
// arc-length lookups walk at most 101 entries. A spline with fewer than four
// points has no segments: it contains nothing, evaluates to its first point
// (the origin without points) and has no nearest point.

#include "pvector.h"

#include <array>
#include <cstdint>
#include <vector>

class tSHSpline {
public:
    static constexpr int32_t kArcSamples = 101;
    static constexpr int32_t kNearestSamples = 1000;
    static constexpr int32_t kMaxPushPasses = 10;

    struct tArcEntry {
        float t = 0.0f;
        float stepLength = 0.0f;
    };
    struct tSegment {
        const pvector2* points[4] = {};
        float length = 0.0f;
        std::array<tArcEntry, kArcSamples> arc{};
        const tSegment* next = nullptr;
    };

    tSHSpline() = default;
    tSHSpline(const tSHSpline& other) { *this = other; }
    tSHSpline& operator=(const tSHSpline& other);

    // Replaces the control points and rebuilds the segments.
    void SetPoints(const pvector2* points, int32_t count);

    int32_t SegmentCount() const { return m_points.empty() ? 0 : (int32_t(m_points.size()) - 1) / 3; }
    int32_t GetPointCount() const { return int32_t(m_points.size()); }
    const pvector2* GetPoints() const { return m_points.data(); }
    float GetTotalLength() const { return m_totalLength; }
    const tSegment* GetSegment(int32_t i) const { return &m_segments[size_t(i)]; }

    // The segment holding arc distance `distance` and the local parameter
    // there (at most 1); null without segments (t then 0).
    const tSegment* FindSegment(float distance, float* t) const;
    // The same at distance u * totalLength; u receives the local parameter.
    const tSegment* FindSegmentAtFraction(float* u) const;
    static pvector EvaluateSegment(const tSegment& segment, float t);
    pvector EvaluateAtFraction(float u) const;

    bool BoxContains(float x, float y, float margin) const;
    bool Contains(float x, float y) const;
    // 100000 when the point is outside the box grown by margin; else the
    // distance to the curve sampled in 10 chords per segment (4 coarse).
    float DistanceTo(float x, float y, float margin, bool coarse) const;
    // The distance to the curve sampled kNearestSamples times (at equal
    // arc-length steps, kept from the build), with the
    // nearest point and the curve's left normal there; -1 when nothing.
    float NearestPoint(const pvector& p, pvector* nearest, pvector* normal) const;
    // Moves the point out of the area and at least `margin` from its curve
    // (z 0 when moved); true when it needed no move.
    bool PushOut(pvector* point, float margin, pvector* nearest) const;

    // Area attributes, as read.
    int32_t surface = 0;
    int32_t kind = 0;
    int32_t holes = 0;  // bit h: hole h
    int32_t type = 0;   // 1 course boundary, 2 type-2 area
    pvector2 centre;
    pvector2 axis1;  // first axis
    pvector2 axis2;  // second axis
    float size2 = 0.0f;  // along the second axis
    float size1 = 0.0f;  // along the first axis
    float ceiling = 0.0f;
    float height2 = 0.0f;
    float level = 0.0f;

private:
    // Where a search along the curve stopped: a later search for a distance
    // no smaller goes on from there and finds what a search from the start
    // would.
    struct tSearch {
        const tSegment* seg = nullptr;
        float segmentStart = 0.0f;
        int32_t passed = 0;
        int32_t sample = 0;
        float sampleStart = 0.0f;
    };
    const tSegment* FindSegment(float distance, float* t, tSearch* search) const;
    void BuildSegments();

    std::vector<pvector2> m_points;
    std::vector<tSegment> m_segments;
    // The curve at arc-length fractions i / kNearestSamples, i = 0 to
    // kNearestSamples, made with the segments: the nearest-point walk.
    std::vector<pvector2> m_samples;
    float m_totalLength = 0.0f;
};
