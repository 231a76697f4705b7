#pragma once
// The surface table: what kind of ground a surface id is and how the ball
// behaves on it. One global table, filled once from "Data/Surfaces_dry.xml"
// at start-up and extended by name during course set-up; read by every
// thread afterwards without a lock.

#include <cstdint>

enum : uint32_t {
    kSurfaceWater = 0x1,
    kSurfaceSand = 0x2,
    kSurfaceDirt = 0x10,
    kSurfaceCup = 0x20,
    kSurfaceCupEdge = 0x40,
    kSurfaceFlagstick = 0x400,
    kSurfaceRough = 0x2000,
    kSurfaceFairway = 0x4000,
    kSurfaceGreen = 0x8000,
    kSurfaceTee = 0x10000,
    kSurfaceFringe = 0x20000,
    kSurfacePath = 0x40000,
    kSurfaceSecondRough = 0x80000,
    kSurfaceBushes = 0x100000,
    kSurfaceBoundary = 0x200000,
    kSurfaceMurkyWater = 0x400000,
};

// Reserved ids of contacts that are not course triangles.
enum : int32_t {
    kSurfaceIdNone = -1,
    kSurfaceIdTree = 100,
    kSurfaceIdBush = 101,
    kSurfaceIdBush2 = 102,
    kSurfaceIdFlagstick = 103,
    kSurfaceIdPassThrough = 104,
    kSurfaceIdLodMaterial = 105,
    kSurfaceIdObject = 106,
};

constexpr int kSurfaceRecords = 256;
constexpr int kSurfaceMaxLoaded = 64;   // added records start here
constexpr int kSurfaceMaxAdded = 36;    // and stop below the reserved ids
constexpr int kSurfaceTextSize = 32;

class tSurface {
public:
    struct tGrass {
        float length;  // cm
        float variance;
        float tile_rate;
        int32_t color;
        uint32_t type;
        float lie_grass_length;  // cm
    };
    struct tProperties {
        float average_lie;
        float stimp;  // feet
        float roll_deceleration;  // cm/s², derived at ball start-up
        float static_friction;
        float kinetic_friction;
        float restitution;
    };
    struct tGeometry {
        int32_t terrain_detail;
        int32_t spline_detail;
        int32_t smooth_group;
        uint8_t normals;
    };

    tSurface() { Reset(); }
    void Reset();

    bool HasAllFlags(uint32_t mask) const { return (flags & mask) == mask; }
    bool HasAnyFlag(uint32_t mask) const { return (flags & mask) != 0; }
    bool IsWaterFlag() const { return HasAnyFlag(kSurfaceWater); }
    bool IsSandFlag() const { return HasAnyFlag(kSurfaceSand); }
    bool IsCupFlag() const { return HasAnyFlag(kSurfaceCup); }
    bool IsCupRimFlag() const { return HasAnyFlag(kSurfaceCupEdge); }
    bool IsGreenFlag() const { return HasAnyFlag(kSurfaceGreen); }
    bool IsMurkyWaterFlag() const { return HasAnyFlag(kSurfaceMurkyWater); }

    uint32_t flags;
    int32_t id;
    char id_name[kSurfaceTextSize];
    char name[kSurfaceTextSize];
    char localised[kSurfaceTextSize];
    char display_text[256];
    char texture0[kSurfaceTextSize];
    char texture1[kSurfaceTextSize];
    tGrass grass;
    tProperties properties;
    tGeometry geometry;
    // The course material made for this surface; owned by the course layer.
    void* material;
};

// Reads the table; false (table unchanged) when the document cannot be read.
bool Surface_Load(const char* path);
bool Surface_Save(const char* path);
// Empties the table (start-up state).
void Surface_Clear();
int Surface_GetCount();
// Null for ids outside 0..255.
tSurface* Surface_Get(int32_t id);
bool Surface_IsValid(int32_t id);
bool Surface_HasFlags(int32_t id, uint32_t mask);
bool Surface_HasCupFlag(int32_t id);
bool Surface_HasCupRimFlag(int32_t id);
bool Surface_IsCup(int32_t id);
// Null when absent and not created, or when no added record is left.
tSurface* Surface_FindByName(const char* name, bool create);
tSurface* Surface_FindLoadedByName(const char* name);
