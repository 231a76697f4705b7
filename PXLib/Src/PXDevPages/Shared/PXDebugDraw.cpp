/*
 * Draws world-space lines and box outlines as 2D lines for debugging, projecting their ends
 * through the current camera. Boxes become eight transformed corners joined by a fixed edge table,
 * and every edge goes through the single-line routine.
 */
#include "PXDebugDraw.h"

#include "MS3DCull.h"
#include "PX2D.h"
#include "PXCamera.h"
#include "pmatrix.h"

// Corner numbers are bit masks, as in PXDebug_BoxCorners, and the ends of an edge differ in one
// bit: four edges along x, then y, then z.
const uint8_t PXDebug_BoxEdges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                         {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

namespace {
tPXDebugStats g_stats;
} // namespace

void PXDebug_BoxCorners(const tPXBox& box, const msmatrix& matrix, pvector out[8])
{
    // Bits 0, 1 and 2 pick the maximum of x, y and z, so corner 5 is max x, min y, max z.
    for (int i = 0; i < 8; ++i) {
        const pvector corner((i & 1) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y,
                             (i & 4) ? box.max.z : box.min.z);
        PXMath_Vec3Transform(&out[i], &corner, &matrix);
    }
}

void PXDebug_DrawBox(const tPXBox& box, const msmatrix& matrix, uint32_t colour)
{
    if (!PXScreen_GetCurrentCamera())
        return;
    pvector world[8];
    PXDebug_BoxCorners(box, matrix, world);
    for (const auto& e : PXDebug_BoxEdges)
        PXDebug_DrawWorldLine(world[e[0]], world[e[1]], colour);
}

bool PXDebug_DrawWorldLine(const pvector& a, const pvector& b, uint32_t colour, pvector* bScreen)
{
    if (!PXScreen_GetCurrentCamera())
        return false;
    pvector sa, sb;
    float depthA = 0.0f, depthB = 0.0f;
    PXScreen_WorldToScreen(&a, &sa, &depthA);
    PXScreen_WorldToScreen(&b, &sb, &depthB);
    // A line with either end behind the camera is dropped whole, not clipped, and bScreen stays
    // untouched. The negated test also rejects NaN depths.
    if (!(depthA < 0.0f) || !(depthB < 0.0f))
        return false;  // negative in front of the camera
    PX2D_DrawLine({sa.x, sa.y, colour}, {sb.x, sb.y, colour}, 1);
    if (bScreen)
        *bScreen = sb;
    return true;
}

tPXDebugStats& PXDebug_GetStats()
{
    return g_stats;
}
