#pragma once
// The course's hole data file "Courses/<course>/<course>_holes.dat": per hole
// (18, in order) its fly-by path and crowd groups; for the whole course the
// area splines (tees, fairways, greens, water, the boundary, type-2 areas),
// the placed objects and the foliage. A chunk file (SHChunkReader.h); the
// layout is in docs/FORMATS.md.
//
// tSHHoleFile holds the file's values as they stand, with the chunk versions
// that select its optional parts, so that what is read can be written back
// unchanged in either byte order. Written by tools/coursemesh and
// tools/holedata; read by the course at load time.

#include "Shared/Course/SHChunkReader.h"

#include "pvector.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

constexpr int kSHHoleCount = 18;
constexpr int kSHCrowdGroupMaxMembers = 100;
constexpr int kSHMaxTypeTwoAreas = 100;
constexpr size_t kSHObjectNameBytes = 32;
constexpr size_t kSHObjectBytes = kSHObjectNameBytes + 12 + 3 * 4;       // name, position, heading, 2 more
constexpr size_t kSHFoliageBytes = 4 + 12 + 4 + 4 + 4 + 4;               // type, position, rotation, size, mask, distance
constexpr size_t kSHFlyByKeyPayloadBytes = 16 + 4 + 4 + 4 + 4;           // orientation, height, fov, time, 1 more
static_assert(kSHObjectBytes == 56 && kSHFoliageBytes == 32 && kSHFlyByKeyPayloadBytes == 32);

// Spline types.
constexpr int32_t kSHSplineTypeBoundary = 1;
constexpr int32_t kSHSplineTypeArea2 = 2;
// Surface flags of the course's surface table the hole file's checks use.
constexpr uint32_t kSHSurfaceWater = 0x1;
constexpr uint32_t kSHSurfaceFairway = 0x4000;
constexpr uint32_t kSHSurfaceGreen = 0x8000;
constexpr uint32_t kSHSurfaceTee = 0x10000;

// One "SPLN" chunk: a closed curve of cubic Bézier segments on the ground
// plane (control points 3i .. 3i+3 make segment i) and its attributes.
struct tSHSplineRecord {
    int32_t infoVersion = 3;    // 2 adds kind and holes, 3 adds type
    int32_t boundsVersion = 2;  // 2 adds the three heights
    int32_t surface = 0;        // surface id of the course's surface table
    int32_t kind = 0;
    int32_t holes = 0;  // bit h: belongs to hole h (1-18)
    int32_t type = 0;   // 1 boundary, 2 type-2 area, else a plain area
    float centre[2] = {0, 0};
    float axis1[2] = {0, 0};
    float axis2[2] = {0, 0};
    float sizeAlongSecond = 0;
    float sizeAlongFirst = 0;
    float ceiling = 0;  // the boundary: out of bounds only below this
    float height2 = 0;
    float level = 0;  // water: the height of its surface
    std::vector<pvector2> points;
};

struct tSHFlyByKeyRecord {
    bool present = true;  // false: the chunk was not "IKEY"; nothing was read and every value is 0
    pquat orientation{0.0f, 0.0f, 0.0f, 1.0f};
    float heightOffset = 0;
    float fov = 0;  // degrees
    int32_t time = 0;  // milliseconds from the start
    int32_t extra = 0;
};

// The "INTR" chunk of a hole.
struct tSHFlyByRecord {
    int32_t duration = 0;  // milliseconds
    int32_t extra = 0;
    pvector target;
    float baseHeight = 0;
    std::vector<tSHFlyByKeyRecord> keys;
    tSHSplineRecord track;  // the ground track; only its points matter
};

struct tSHHoleRecord {
    int32_t version = 2;  // 2 carries crowd groups
    tSHFlyByRecord flyBy;
    std::vector<std::vector<pvector>> crowdGroups;  // at most 100 members each
};

struct tSHObjectRecord {
    char name[kSHObjectNameBytes] = {};  // zero-padded; need not end in a zero
    pvector position;
    float heading = 0;  // radians about the vertical
    float extra[2] = {0, 0};
};

struct tSHFoliageRecord {
    int32_t treeType = 0;  // index into the course's tree list
    pvector position;
    float rotation = 0;
    float size = 1;
    int32_t lightMask = 0;  // bit n: lit under light record n
    float distance = 0;
};

struct tSHHoleFile {
    int32_t version = 3;  // root: 2 adds the splines, 3 the objects and foliage
    std::array<tSHHoleRecord, kSHHoleCount> holes;  // holes[0] is hole 1
    std::vector<tSHSplineRecord> splines;
    std::vector<tSHObjectRecord> objects;
    std::vector<tSHFoliageRecord> foliage;

    // Filled by reading (SHHoleFile_Index): the first type-1 spline, the
    // first 100 type-2 splines, and per hole its splines, all in file order.
    int boundary = -1;
    std::vector<int> areas;
    std::array<std::vector<int>, kSHHoleCount> holeSplines;
};

// Reads one "SPLN" chunk. Leaves the spline at its defaults (no points) when
// the tag is not "SPLN" or its count is not 3. False when the reader failed.
bool SHSplineRecord_Read(tSHChunkReader& reader, tSHSplineRecord* out);
// Reads one hole's "INTR" chunk (the fly-by path).
bool SHFlyByRecord_Read(tSHChunkReader& reader, tSHFlyByRecord* out);

// Reads a whole file. False, with a debug line and *out reset to an empty file,
// on a read past the end, nesting past 100 or a count the bytes cannot hold.
// Mismatched tags skip their payload as the chunk reader says.
bool SHHoleFile_Read(const uint8_t* data, size_t size, tSHHoleFile* out, const char* name = nullptr);
// The same from a file of the engine's file system; a missing or empty file
// answers false with a debug line and leaves *out empty.
bool SHHoleFile_Load(const char* path, tSHHoleFile* out);
// Fills boundary, areas and holeSplines from the splines.
void SHHoleFile_Index(tSHHoleFile* file);

// The file's bytes in one byte order. Optional parts follow the versions the
// records carry; the third header word is each chunk's payload size.
std::vector<uint8_t> SHHoleFile_Write(const tSHHoleFile& file, bool bigEndian);

// A hole's areas by their surfaces' flags: complete when exactly 3 are tees,
// at least one is fairway and exactly one is green (and not tee).
struct tSHHoleCheck {
    int tees = 0, fairways = 0, greens = 0;
    bool Complete() const { return tees == 3 && fairways >= 1 && greens == 1; }
};
using tSHSurfaceFlagLookup = std::function<uint32_t(int32_t surfaceId)>;
tSHHoleCheck SHHoleFile_CheckHole(const tSHHoleFile& file, int hole, const tSHSurfaceFlagLookup& flagsOf);
