#pragma once
// tSHCourseObjects: the course's fixed objects (benches, signs and the like),
// its ground particles and its divot pieces. It loads their asset files into
// "//CourseObjects" and its sub-groups "Particles" and "Divot" when the
// course entity is built, the object models with their collision, lists the
// models directly in "//CourseObjects" and has them drawn in the shadow
// passes, and empties the object collision when the course goes away.
// Placing the objects is the course entity's.

#include "CoreGame/Code/CGComponent.h"

#include <vector>

class tPXModel;

class tSHCourseObjects : public tCGComponentFamily<tSHCourseObjects> {
public:
    static tCGHash GetTypeName() { return tCGHash("tSHCourseObjects"); }
    // Drawn in the shadow passes.
    static constexpr uint32_t kShadowPassFlag = 0x2000;

    // Loads the environment's object textures and models, the particles and
    // the divot files through the owner's asset holder (which must exist).
    tSHCourseObjects(tCGEntity* owner, const char* environment);
    // Empties the object collision.
    ~tSHCourseObjects() override;

    const std::vector<tPXModel*>& GetModels() const { return m_models; }

private:
    std::vector<tPXModel*> m_models;
};
