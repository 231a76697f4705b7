#pragma once
// The course's placement list "Courses/<course>/<course>_placements.dat":
// what stands on the course besides the ground. Its tree types (a tree model's
// name and its collision objects as the tree runtime reports them), its
// objects (a model of the environment's object models at a position with a
// heading) and its foliage (an instance of a tree type). Written by
// tools/coursemesh; the layout is in docs/FORMATS.md.

#include "pvector.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

constexpr uint32_t kPlacementMagic = 0x45434C50u;  // bytes "PLCE"
constexpr uint32_t kPlacementVersion = 1;
constexpr size_t kPlacementHeaderBytes = 5 * 4;
constexpr size_t kPlacementNameBytes = 32;
constexpr size_t kPlacementTreeTypeBytes = kPlacementNameBytes + 4;  // name, shape count
constexpr size_t kPlacementShapeBytes = 4 + 3 * 12;                   // kind, position, dimensions, angles
constexpr size_t kPlacementObjectBytes = kPlacementNameBytes + 12 + 4 + 2 * 4;
constexpr size_t kPlacementFoliageBytes = 4 + 12 + 4 + 4 + 4 + 4;
static_assert(kPlacementHeaderBytes == 20 && kPlacementTreeTypeBytes == 36 && kPlacementShapeBytes == 40);
static_assert(kPlacementObjectBytes == 56 && kPlacementFoliageBytes == 32);

struct tSHPlacements {
    // A tree runtime collision object: kind 0 sphere, 1 capsule, 2 box;
    // dimensions (radius, length, -); angles in degrees about x, y and z.
    struct tShape {
        int32_t kind = 0;
        float position[3] = {0, 0, 0};
        float dimensions[3] = {0, 0, 0};
        float angles[3] = {0, 0, 0};
    };
    struct tTreeType {
        std::string name;
        std::vector<tShape> shapes;
    };
    struct tObject {
        std::string name;  // the model's name in the environment's object models
        pvector position;
        float heading = 0.0f;  // radians about the vertical
        float extra[2] = {0, 0};
    };
    struct tFoliage {
        int32_t treeType = 0;  // index into treeTypes
        pvector position;
        float rotation = 0.0f;  // radians about the vertical
        float size = 1.0f;      // uniform scale of the tree model
        int32_t lightMask = 1;
        float distance = 0.0f;
    };

    std::vector<tTreeType> treeTypes;
    std::vector<tObject> objects;
    std::vector<tFoliage> foliage;
    // One line per refused record (reading) or the reason the whole list was
    // refused.
    std::vector<std::string> errors;
};

// True for a name the course can place.
using tSHPlacementNameCheck = std::function<bool(const char* name)>;

std::vector<uint8_t> SHPlacements_Write(const tSHPlacements& list);

// Reads a whole list. A record that names an unknown model (knownModel false)
// or tree type (knownTree false, or a foliage index outside the kept types),
// a shape kind outside 0-2 or a number that is not finite is refused with a
// line in out->errors and the rest kept (foliage indices follow the kept
// types). A list whose header, counts or length do not hold is refused whole:
// false, out empty but for the error. Empty checks accept every name.
bool SHPlacements_Read(const uint8_t* data, size_t size, tSHPlacements* out,
                       const tSHPlacementNameCheck& knownModel = {}, const tSHPlacementNameCheck& knownTree = {});
// The same from a file of the engine's file system.
bool SHPlacements_Load(const char* path, tSHPlacements* out, const tSHPlacementNameCheck& knownModel = {},
                       const tSHPlacementNameCheck& knownTree = {});
