#pragma once
// Swooshes: a ribbon through a list of points, each with its half-width and
// colour: the ball's flight trail, the club's swing trail and the shot-shape
// line. The owner fills the points and asks for the vertices to be rebuilt;
// the ribbon is then submitted through the sort bins (bin 4, key 100) or
// drawn at once.
//
// Every point gives two vertices, one on each side (the signed half-width),
// with the tangent along the ribbon and u = i / (n - 1). At the draw each
// vertex is pushed sideways, across the tangent and the line to the eye (or
// the face vector when the points asked to face it), and its alpha faded by
// the head ramp (u from headStart to headEnd) and the tail ramp (tailStart
// to tailEnd). The ribbon is one triangle strip: 2n - 2 triangles.

#include "PXBinSort.h"
#include "pmatrix.h"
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
    // The ribbon's vertex: position and signed half-width, tangent and u, colour.
    struct tVertex {
        float x, y, z, halfWidth;
        float tx, ty, tz, u;
        uint32_t colour;
    };
    static_assert(sizeof(tVertex) == 36);

    explicit tPCSwoosh(int32_t capacity);

    // Lets go of the points and vertices.
    void Release();
    void Clear() { m_points.clear(); }
    // False when the ribbon holds its capacity already (the point is dropped).
    bool AddPoint(const pvector& position, float halfWidth, uint32_t colour, bool rebuild, bool faceEnable);
    // Rewrites the vertices from the points.
    void BuildVertices();
    // Point ageing is never switched on: nothing to do.
    void Update() {}
    // Adds the ribbon to bin 4 when it holds points; the cull state given.
    int32_t Render(const pxcamera* camera, int32_t cullState);
    // Draws the ribbon at once with the current camera; fewer than 2 points
    // draw nothing.
    void Draw();

    int32_t GetCapacity() const { return m_capacity; }
    const std::vector<tPoint>& GetPoints() const { return m_points; }
    const std::vector<tVertex>& GetVertices() const { return m_vertices; }
    const msmatrix& GetMatrix() const { return m_matrix; }

    // The sort bins draw the ribbon.
    void Render(void* userData, int32_t bucket) override { (void)userData, (void)bucket, Draw(); }
    void GetSecondaryKey(void* userData, int16_t* key) override { (void)userData, (void)key; }

    // The ribbon's vertices pushed sideways and faded, in world space, as
    // Draw sends them (position, colour).
    struct tWorldVertex {
        pvector position;
        uint32_t colour;
    };
    void WidenForEye(const pvector& eye, std::vector<tWorldVertex>* out) const;

private:
    int32_t m_capacity;
    std::vector<tPoint> m_points;
    std::vector<tVertex> m_vertices;
    msmatrix m_matrix;
    pvector m_faceVector{0.0f, 0.0f, 0.0f};
    float m_headStart = 0.0f, m_headEnd = 0.001f;
    float m_tailStart = 0.999f, m_tailEnd = 1.0f;
    uint8_t m_faceEnable = 0;
};

tPCSwoosh* PXSwoosh_Create(int32_t capacity);
