#pragma once
// Swooshes: a ribbon through a list of points, each with its half-width and
// colour, drawn through the sort bins. This is the least form: it keeps its
// points and answers the ribbon's interface, and draws nothing yet.

#include "PXBinSort.h"
#include "pvector.h"

#include <cstdint>
#include <vector>

class pxcamera;

class tPCSwoosh : public tPXSortBinAPI {
public:
    struct tPoint {
        pvector position;
        float halfWidth;
        uint32_t colour;
    };

    explicit tPCSwoosh(int32_t capacity) : m_capacity(capacity) { m_points.reserve(size_t(capacity > 0 ? capacity : 0)); }

    // Lets go of the device data (none yet).
    void Release() {}
    void Clear() { m_points.clear(); }
    // False when the ribbon holds its capacity already.
    bool AddPoint(const pvector& position, float halfWidth, uint32_t colour, bool rebuild, bool faceEnable);
    void BuildVertices() {}
    void Update() {}
    // Adds the ribbon to bin 4 when it holds points; the cull state given.
    int32_t Render(const pxcamera* camera, int32_t cullState);
    // Draws the ribbon at once.
    void Draw() {}

    int32_t GetCapacity() const { return m_capacity; }
    const std::vector<tPoint>& GetPoints() const { return m_points; }

    void Render(void* userData, int32_t bucket) override { (void)userData, (void)bucket; }
    void GetSecondaryKey(void* userData, int16_t* key) override { (void)userData, *key = 100; }

private:
    int32_t m_capacity;
    std::vector<tPoint> m_points;
};

tPCSwoosh* PXSwoosh_Create(int32_t capacity);
