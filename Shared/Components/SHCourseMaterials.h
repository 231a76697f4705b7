#pragma once
// tSHCourseMaterials: the run-time materials of the course's ground. When a
// course loads it picks, for every surface of the surface table, the effect
// and textures its flags and grass type call for (striped fairways,
// chequered greens, sand, water with its reflection target, the rough's
// detail), writes the material into the surface record, and publishes the
// mowing-stripe pictures to the shader generator as "tGrassStriped" and
// "tGrassChequered". It draws nothing itself: the ground models name the
// materials.

#include "CoreGame/Code/CGComponent.h"

class tPXBitmap;
class tPXMaterial;

class tSHCourseMaterials : public tCGComponentFamily<tSHCourseMaterials> {
public:
    static tCGHash GetTypeName() { return tCGHash("tSHCourseMaterials"); }

    // The water reflection target's size.
    static constexpr int32_t kReflectionWidth = 640;
    static constexpr int32_t kReflectionHeight = 360;

    // Loads "environments/<environment>/surface_textures" into
    // "//Environment" through the owner's asset holder (which must exist)
    // and registers the two stripe textures with the shader generator.
    tSHCourseMaterials(tCGEntity* owner, const char* environment);
    // Drops the reflection target and both stripe textures.
    ~tSHCourseMaterials() override;

    // Builds every surface's material, then (with a path) the distant
    // terrain's in record 105. Leaves "//Environment" the thread's current
    // group.
    void CreateSurfaceMaterials(const char* blendTexture, const char* paintTexture, const char* lodTexture);
    tPXMaterial* CreateWaterMaterial();
    tPXMaterial* CreateMurkyWaterMaterial();
    // Releases the material of every one of the 256 surface records.
    void Release() override;

    tPXBitmap* GetReflectionTarget() const { return m_reflection; }

private:
    tPXBitmap* m_reflection = nullptr;
};
