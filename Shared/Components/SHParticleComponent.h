#pragma once
// tSHParticleComponent: the course's ground effects. When a ball strikes or
// lands, the course shows a short effect at the spot: grass, sand or dirt
// thrown up, a splash on water, or a divot of turf flying off. The component
// belongs to the course entity and owns 32 effect slots; the ball plays
// effects through the SHParticle_Play* functions, the course entity updates
// the slots every frame and the game's states clear them between shots.
//
// Particle effects are sprite emitters from "//CourseObjects/particles",
// each slot holding its own copy as a render item of the course entity; the
// ripple on water is the shared tSHWaterRippleModel, deleted with the
// component; a
// slot keeps its kind and its item once it is done, so the next effect of
// that kind reuses them. The component and the Play functions belong to the
// main thread.

#include "CoreGame/Code/CGComponent.h"
#include "Shared/Utilities/SHModelHolder.h"
#include "pvector.h"

#include <array>
#include <cstdint>

class tCGComponentRender;
class tCGRenderItem;
class tPXEmitter;

class tSHParticleComponent : public tCGComponentFamily<tSHParticleComponent> {
public:
    static tCGHash GetTypeName() { return tCGHash("tSHParticleComponent"); }

    static constexpr int32_t kSlots = 32;
    // Updates in a row without a live particle before a slot is free again.
    static constexpr int32_t kIdleUpdates = 60;

    enum eKind : int32_t {
        kNone = 0,  // never used
        kGrassHit = 1,
        kGrassLand = 2,
        kSandHit = 3,
        kSandLand = 4,
        kDirtHit = 5,
        kDirtLand = 6,
        kWaterSplash = 7,
        kWaterRipple = 8,
        kDivot = 9,
        kDivotClods = 10,  // the clods a divot throws up, a model emitter
    };

    // The emitter of a particle kind (1 to 7 and the clods), or null.
    static const char* EmitterName(int32_t kind);

    struct tEffect : tSHModel {
        tCGRenderItem* emitterItem = nullptr;
        tCGComponentRender* render = nullptr;
        pvector position{0, 0, 0};
        pvector velocity{0, 0, 0};
        float spin = 0;
        float baseEmitSpeed = 0;
        uint8_t active = 0;
        int32_t kind = kNone;
        int32_t idleFrames = 0;

        // Raises the caller's position by 5 and starts the effect there.
        void Start(tCGEntity* owner, pvector* at, const pvector& impact, int32_t newKind);
        void Update(float dt);
        void Stop();
        // The slot's emitter copy, or null.
        tPXEmitter* Emitter() const;
    };

    // The newest component becomes the current one the Play functions use.
    explicit tSHParticleComponent(tCGEntity* owner);
    // The current component is cleared when it is this one: later events are
    // dropped.
    ~tSHParticleComponent() override;

    // Starts the effect in the first free slot of its kind or never used,
    // else the first free slot; false when all 32 are playing.
    bool Play(pvector* position, const pvector& velocity, int32_t kind);
    // Once a frame, `dt` seconds after the last.
    void Update(float dt);
    // Stops every slot.
    void StopAll();
    int32_t CountActive() const;
    const tEffect& GetSlot(int32_t i) const { return m_slots[size_t(i)]; }

    static tSHParticleComponent* Current();

private:
    std::array<tEffect, kSlots> m_slots;
};

// The ball's events. Each raises the caller's position by 5 (the splash's
// ripple, when there is one, lies 5 above the splash).
void SHParticle_PlayGrass(pvector& position, const pvector& velocity, bool struck);
void SHParticle_PlaySand(pvector& position, const pvector& velocity, bool struck);
void SHParticle_PlayDirt(pvector& position, const pvector& velocity, bool struck);
void SHParticle_PlayDivot(pvector& position, const pvector& velocity);
void SHParticle_PlayWater(pvector& position, const pvector& velocity);
// Stops every effect of the particle component of "COURSE_ENTITY".
void SHParticleComponent_ClearCourseEffects();
