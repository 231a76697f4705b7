// Fuzz target: ".col" course collision meshes, then a few queries on whatever
// was accepted, and the same bytes read again as a node tree and as a group
// image over the accepted triangles.

#include "Core/CollisionData.h"

#include "PXStream.h"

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
        tPXMemoryReader reader;
        reader.Init(data, int32_t(size));
        mesh.ReadNodeFromMemory(&reader);
        mesh.ParseGroups(data, size);
        mesh.FindGround(pvector(0, 0, 0), &r);
    }
    return 0;
}
