#pragma once
// Debug drawing for the developer pages: boxes drawn as lines through the
// current camera, and the statistics the mesh debug view fills.

#include <cstdint>

struct tPXBox;
struct msmatrix;

// Draws the twelve edges of the box under the matrix as lines through the
// current camera; an edge with an end behind the camera is left out.
void PXDebug_DrawBox(const tPXBox& box, const msmatrix& matrix, uint32_t colour);
// A line between two world points through the current camera; left out when
// either end is behind the camera. The screen point of `b` goes to `bScreen`
// when given (and the line is drawn).
bool PXDebug_DrawWorldLine(const struct pvector& a, const struct pvector& b, uint32_t colour,
                           struct pvector* bScreen = nullptr);
// The eight corners of the box under the matrix, in the order min, +x, +y,
// +x+y, +z, +x+z, +y+z, +x+y+z; and the corner pairs of the twelve edges.
void PXDebug_BoxCorners(const tPXBox& box, const msmatrix& matrix, struct pvector out[8]);
extern const uint8_t PXDebug_BoxEdges[12][2];

// The statistics the mesh debug view fills: the counts of the mesh shown.
struct tPXDebugStats {
    int32_t primitives = 0;
    int32_t triangles = 0;
    int32_t renderTriangles = 0;
    int32_t degenerates = 0;
};
// Main thread only.
tPXDebugStats& PXDebug_GetStats();
