// Fuzz target: ".col" course collision meshes, then a few queries on whatever
// was accepted.

#include "Core/CollisionData.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tCollisionData mesh;
    if (mesh.LoadFromMemory(data, size)) {
        tCollisionResult r;
        mesh.FindGround(pvector(0, 0, 0), &r);
        mesh.IntersectSegment(pvector(-100, -100, 1000), pvector(100, 100, -1000), &r);
        mesh.HitsSegment(pvector(0, 0, 1000), pvector(0, 0, -1000));
        mesh.TraceHeight(pvector(1, 1, 0));
    }
    return 0;
}
