#pragma once
// Spline models ('SPLM'): sets of 3D cubic Bezier splines placed in the world
// by a node matrix and never drawn. Each spline is an 'SPCH' chunk with key
// index + 1 holding its knots; segment i runs from knot i's position through
// knot i's out-handle and knot i + 1's in-handle to knot i + 1's position.
// The queries find the nearest point of the splines and evaluate positions;
// Save writes the model back as one asset-file entry.

#include <cstdint>
#include <vector>

#include "PXAsset.h"
#include "PXWorldProcessAPI.h"
#include "pmatrix.h"
#include "pvector.h"

constexpr uint32_t kHXSplineModel_Code = PXAsset_Code("SPLM");
constexpr uint32_t kHXSplineChunk_Code = PXAsset_Code("SPCH");

class tHXSplineModel : public tPXAsset, public tPXWorldProcessAPI {
public:
    // One knot as stored: 40 bytes of 32-bit fields.
    struct tKnot {
        float position[3];
        float in[3];
        float out[3];
        uint32_t value;  // kept, not interpreted
    };
    static_assert(sizeof(tKnot) == 40);
    static constexpr uint32_t kKnotBytes = 40;
    static constexpr uint32_t kChunkHeaderBytes = 28;
    static constexpr uint32_t kPayloadBytes = 56;

    class tSpline : public tPXAsset::tChunk {
    public:
        tSpline(uint32_t key, tPXAsset* owner) : tChunk(key, owner) {}
        tType* GetType() override;
        // Versions 0 and 1; the size must be 40 x knot count + 28.
        bool Load(tPXFileReader& reader, uint32_t size, uint32_t version) override;
        void FreeData() override { m_knots.clear(); }
        uint32_t GetMemorySize() override { return uint32_t(sizeof(*this) + m_knots.size() * sizeof(tKnot)); }

        int32_t SegmentCount() const { return m_knots.empty() ? 0 : int32_t(m_knots.size()) - 1; }
        // The control points of a segment (no check).
        void ControlPoints(int32_t segment, pvector p[4]) const;
        // Model space. False for a segment outside 0 .. segment count - 1.
        bool EvaluateSegment(int32_t segment, float t, pvector* out) const;
        bool FindNearest(const pvector& point, pvector* out, int32_t* outSegment, float* outT,
                         float* inOutDistSq) const;
        bool FindNearestOnSegment(const pvector& point, pvector* out, int32_t segment, float* outT,
                                  float* outDistSq) const;
        // The box of every position and handle.
        void RecomputeBox();
        uint32_t PayloadSize() const { return kChunkHeaderBytes + kKnotBytes * uint32_t(m_knots.size()); }
        // Writes the payload (little-endian); returns its size.
        uint32_t WritePayload(uint8_t* out) const;

        pvector m_boxMin, m_boxMax;
        std::vector<tKnot> m_knots;
    };

    class tType : public tPXAsset::tType {
    public:
        tType();
        tPXAsset* Create(const char* name) override { return new tHXSplineModel(name); }
    };

    explicit tHXSplineModel(const char* name);

    // The asset.
    void* GetWorldNode() override { return static_cast<tPXWorldProcessAPI*>(this); }
    void DebugDump(int32_t x, int32_t y) override;
    uint32_t GetObjectSize() override { return sizeof(*this); }
    bool Load(tPXFileReader& reader, uint32_t size, uint32_t version) override;
    tPXAsset::tType* GetType() override;
    // The value, the four vectors and the spline count (not the chunks).
    void CopyFrom(const tHXSplineModel& source);

    // The world-process interface: one matrix, never drawn.
    int32_t GetMatrixCount() override { return 1; }
    msmatrix* GetMatrices() override { return &m_node; }
    bool GetFlag() override { return false; }
    int32_t Cull(int32_t parentState, const pxcamera* camera) override;
    int32_t Render(const pxcamera* camera, int32_t cullState) override;
    tPXAsset* GetAsset() override { return this; }

    // Spline i (key i + 1), or null.
    tSpline* GetSpline(int32_t index);
    int32_t GetSplineCount() const { return m_splineCount; }
    // The knots of every spline together.
    int32_t GetKnotCount();
    void SetSplineCount(int32_t count) { m_splineCount = count; }

    // Model space; false outside the splines and segments.
    bool EvaluateSegment(int32_t spline, int32_t segment, float t, pvector* out);
    // x runs over every segment of every spline in key order: its integer
    // part picks the segment, its fraction is t.
    bool Evaluate(float x, pvector* out);
    // World space through the node matrix.
    bool FindNearest(const pvector& point, pvector* out, int32_t* outSpline, int32_t* outSegment, float* outT,
                     float* inOutDistSq);
    bool FindNearestOnSegment(const pvector& point, pvector* out, int32_t spline, int32_t segment, float* outT,
                              float* outDistSq);
    // Every spline's box, then the model box over them.
    void RecomputeBox();

    // The asset-file entry: 'SPLM', version 0xFF000001, the name, the 56-byte
    // payload, then every spline chunk in chunk order.
    uint32_t GetSaveSize();
    // Writes the entry into out (at least GetSaveSize bytes); returns the
    // bytes written, 0 when out is too small.
    uint32_t Save(uint8_t* out, uint32_t capacity);
    std::vector<uint8_t> Save();

    pvector m_vectorA, m_vectorB;  // kept, not interpreted
    pvector m_boxMin, m_boxMax;
    uint32_t m_value = 0;          // kept, not interpreted
    msmatrix m_node;

private:
    // False when the node matrix is the identity (1s on the diagonal, no
    // translation); otherwise its inverse in *inverse.
    bool IsPlaced(msmatrix* inverse) const;

    int32_t m_splineCount = 0;
};

// The type record ("SplineModel"); registers it once.
tPXAsset::tType* HXSplineModel_GetType();
void HXSplineModel_Startup();
