#include "PXDebugDraw.h"

#include "MS3DCull.h"
#include "PX2D.h"
#include "PXCamera.h"
#include "pmatrix.h"

const uint8_t PXDebug_BoxEdges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                         {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

namespace {
tPXDebugStats g_stats;
} // namespace

void PXDebug_BoxCorners(const tPXBox& box, const msmatrix& matrix, pvector out[8])
{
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
    pvector world[8], screen[8];
    bool inFront[8];
    PXDebug_BoxCorners(box, matrix, world);
    for (int i = 0; i < 8; ++i) {
        float invDepth = 0.0f;
        PXScreen_WorldToScreen(&world[i], &screen[i], &invDepth);
        inFront[i] = invDepth < 0.0f;  // negative in front of the camera
    }
    for (const auto& e : PXDebug_BoxEdges) {
        if (!inFront[e[0]] || !inFront[e[1]])
            continue;
        PX2D_DrawLine({screen[e[0]].x, screen[e[0]].y, colour}, {screen[e[1]].x, screen[e[1]].y, colour}, 1);
    }
}

tPXDebugStats& PXDebug_GetStats()
{
    return g_stats;
}
