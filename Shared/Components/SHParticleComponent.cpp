/*
 * Plays the course's ground effects from a fixed set of reusable slots. An event function picks a
 * kind and hands it to the current component, whose Play finds a free slot and starts it; Update
 * then moves or watches each active slot until its own end condition frees it. Three paths run
 * through a slot: the water ripple hands over to a shared model, the divot is a model flown by
 * simple ballistics, and the other kinds restart an emitter copy. The active flag alone decides
 * whether a slot is free, while its kind and item outlive the effect for reuse.
 */
#include "Shared/Components/SHParticleComponent.h"
#include "Shared/Components/SHGroundDetail.h"
#include "Shared/Components/SHWaterRipple.h"

#include "CoreGame/Code/Components/CGComponentRender.h"
#include "CoreGame/Code/CGEntity.h"

#include "PXAsset.h"
#include "PXModel.h"
#include "PXParticle.h"
#include "pmatrix.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

namespace {

constexpr float kTwoPi = 6.2831853f;
constexpr float kGravity = 980.0f;
// Two turns a second.
constexpr float kDivotSpinRate = 12.566371f;
constexpr float kDivotEndSpeed = -2000.0f;

std::atomic<tSHParticleComponent*> g_current{nullptr};
// Ids of the emitter copies, one per item made.
uint32_t g_emitterCounter = 0;

uint32_t NormalPassMask()
{
    return CGComponentRender_GetPassMask(tCGHash("PASS_NORMAL"));
}

}  // namespace

// The table is indexed by kind - 1, so its order must follow eKind from kGrassHit to kWaterSplash.
// The ripple and the divot yield null because they use no emitter.
const char* tSHParticleComponent::EmitterName(int32_t kind)
{
    static const char* const kNames[] = {
        "//CourseObjects/particles/grass_hit", "//CourseObjects/particles/grass_land",
        "//CourseObjects/particles/sand_hit",  "//CourseObjects/particles/sand_land",
        "//CourseObjects/particles/dirt_hit",  "//CourseObjects/particles/dirt_land",
        "//CourseObjects/particles/water_land",
    };
    if (kind == kDivotClods)
        return "//CourseObjects/particles/divot_clods";
    return kind >= kGrassHit && kind <= kWaterSplash ? kNames[kind - 1] : nullptr;
}

// ---- A slot -----------------------------------------------------------------

tPXEmitter* tSHParticleComponent::tEffect::Emitter() const
{
    tPXAsset* asset = emitterItem ? emitterItem->GetAsset() : nullptr;
    // The type is checked before the cast, so an item holding some other asset counts as having no
    // emitter.
    return asset && PXEmitter_IsEmitter(asset) ? static_cast<tPXEmitter*>(asset) : nullptr;
}

// The ripple and the divot return early; the rest of the method serves emitter kinds. An emitter
// slot becomes active only once its copy is there, so a start that fails leaves the slot free for
// the next Play.
void tSHParticleComponent::tEffect::Start(tCGEntity* owner, pvector* at, const pvector& impact, int32_t newKind)
{
    render = owner ? owner->GetComponent<tCGComponentRender>() : nullptr;
    at->z += 5.0f;
    position = *at;
    velocity = impact;
    idleFrames = 0;
    // A slot taken over from another kind gives up that kind's emitter first, or it would replay
    // the wrong particles. With the same kind the copy stays and the creation step below is
    // skipped.
    if (emitterItem && kind != newKind) {
        if (render)
            render->RemoveItem(emitterItem);
        emitterItem = nullptr;
    }
    kind = newKind;

    if (kind == kWaterRipple) {
        active = 1;
        spin = 0;
        tSHWaterRippleModel::GetInstance()->AddRipple(position);
        return;
    }
    if (kind == kDivot) {
        spin = 0;
        // A slot keeps the divot item it made for its next divot.
        if (!GetRenderItem() && render) {
            if (tPXModel* model = tPXModel::Find("//CourseObjects/divot/divot_01")) {
                if (tCGRenderItem* item = render->AddModel(model, NormalPassMask(), tCGHash(), 0)) {
                    SetRenderItem(item);
                    SetModel(item->GetModel());
                } else {
                    // No item was made to hold the model, so the reference from Find is dropped
                    // here.
                    model->DropRef();
                }
            }
        }
        active = 1;
        // The impact is scaled up to a launch speed and the start is moved a little along it: an
        // impact of (1, 0, 5) flies off at (80, 0, 400) from a point shifted by (2, 0, 10).
        velocity = pvector(impact.x * 80.0f, impact.y * 80.0f, impact.z * 80.0f);
        position = pvector(position.x + impact.x * 2.0f, position.y + impact.y * 2.0f, position.z + impact.z * 2.0f);
        SetPosition(position);
        return;
    }

    if (!emitterItem) {
        const char* name = EmitterName(kind);
        const uint32_t code = kind == kDivotClods ? kPXModelEmitter_Code : kPXSpriteEmitter_Code;
        tPXAsset* source = name && render ? PXAssetPool_GetAsset(name, code, true) : nullptr;
        if (!source)
            return;
        char id[16];
        std::snprintf(id, sizeof id, "%u", ++g_emitterCounter);
        emitterItem = render->AddEmitter(source, NormalPassMask(), tCGHash(id), 0);
        if (!emitterItem) {
            source->DropRef();
            return;
        }
        tPXEmitter* copy = Emitter();
        // An item without a usable emitter is removed again at once, so that a later start does
        // not take it for a finished copy.
        if (!copy) {
            render->RemoveItem(emitterItem);
            emitterItem = nullptr;
            return;
        }
        // The speed is saved from the fresh copy, before any scaling. Each start multiplies this
        // base, so repeated effects in one slot do not compound their factors.
        baseEmitSpeed = copy->emitSpeed;
        copy->respawn = 0;
        copy->neverCulled = 1;
    }
    tPXEmitter* e = Emitter();
    if (!e)
        return;
    active = 1;
    const float x = impact.x, y = impact.y, z = impact.z;
    if (kind != kWaterSplash) {
        // The clamp keeps the factor below between 0.25 (speed 2 or less) and 1.5 (speed 12 or
        // more); an impact of speed 8 leaves the base speed as it is. The water splash keeps its
        // own speed.
        const float speed = std::clamp(std::sqrt(x * x + y * y + z * z), 2.0f, 12.0f);
        e->SetEmitSpeed(baseEmitSpeed * speed * 1.5f / 12.0f);
    }
    // Aimed along the impact (1/4096 turns) and placed before the restart,
    // so the first particles leave from the spot.
    e->SetOffAxis(1024 - int32_t(std::atan2(z, std::sqrt(x * x + y * y)) * 4096.0f / kTwoPi));
    // An impact along +x gives about 1024 here and one along +y about 2048. The off-axis angle
    // above is about 0 for an impact straight up and 1024 for a level one.
    e->SetOffPlane(int32_t(std::atan2(y, x) * 4096.0f / kTwoPi) + 1024);
    PXMatrix_Translation(&e->emitterMatrix, position.x, position.y, position.z);
    // The item's first node matrix gets the same placement, so the item and its emitter agree from
    // the restart on.
    if (emitterItem->GetNodeMatrices() && emitterItem->GetNodeCount() > 0)
        emitterItem->GetNodeMatrices()[0] = e->emitterMatrix;
    e->stopped = 0;
    e->Restart();
}

void tSHParticleComponent::tEffect::Update(float dt)
{
    if (!active)
        return;
    if (kind == kWaterRipple) {
        tSHWaterRippleModel* ripple = tSHWaterRippleModel::Existing();
        // The slot is also freed when the shared model has been deleted, since nothing is left to
        // animate.
        if (!ripple || !ripple->Animate(dt))
            active = 0;
        return;
    }
    if (kind == kDivot) {
        velocity.z += -kGravity * dt;
        position = pvector(position.x + velocity.x * dt, position.y + velocity.y * dt, position.z + velocity.z * dt);
        spin += kDivotSpinRate * dt;
        pvector axis(1.0f, 1.0f, 1.0f);
        axis.Normalize();
        pquat turn;
        turn.SetAxisAngle(axis, spin);
        SetTransform(position, turn, pvector(1.0f, 1.0f, 1.0f));
        // There is no ground test; the fall speed alone ends a divot. One launched with a z speed
        // of 400 lasts (400 + 2000) / 980, about 2.4 seconds.
        if (velocity.z < kDivotEndSpeed)
            active = 0;
        return;
    }
    tPXEmitter* e = Emitter();
    if (e && e->CountLive() > 0)
        idleFrames = 0;
    else
        ++idleFrames;
    // The count starts again with each live particle, so a pause in emission does not free the
    // slot. The 61st empty update in a row does, and a missing emitter counts as empty too.
    if (idleFrames > kIdleUpdates)
        active = 0;
}

// Only a playing emitter loses its item; a finished one is left for reuse. A ripple slot stays
// active here and is freed by a later Update, when Animate returns false.
void tSHParticleComponent::tEffect::Stop()
{
    if (active && emitterItem) {
        if (render)
            render->RemoveItem(emitterItem);
        emitterItem = nullptr;
        active = 0;
    } else if (kind == kWaterRipple) {
        // The ring is drawn once more at its end, then the slot is free.
        if (tSHWaterRippleModel* ripple = tSHWaterRippleModel::Existing())
            ripple->Stop();
    } else {
        active = 0;
    }
}

// ---- The component ------------------------------------------------------------

tSHParticleComponent::tSHParticleComponent(tCGEntity* owner) : tCGComponentFamily<tSHParticleComponent>(owner)
{
    g_current = this;
}

tSHParticleComponent::~tSHParticleComponent()
{
    // The items belong to the render component, which deletes what is left.
    // The ripple is drawn by the course's render component: it goes with the
    // course.
    tSHWaterRippleModel::Delete();
    tSHParticleComponent* self = this;
    // The exchange succeeds only while this component is still the current one, so destroying an
    // older component does not clear a newer one.
    g_current.compare_exchange_strong(self, nullptr);
}

tSHParticleComponent* tSHParticleComponent::Current()
{
    return g_current.load();
}

// The first pass looks for a slot that needs no emitter thrown away: with slot 0 done with grass
// and slot 1 done with sand, a sand effect takes slot 1. True means that a slot was found, even if
// Start could not make its emitter.
bool tSHParticleComponent::Play(pvector* position, const pvector& velocity, int32_t kind)
{
    tEffect* slot = nullptr;
    for (tEffect& e : m_slots)
        if (!e.active && (e.kind == kind || e.kind == kNone)) {
            slot = &e;
            break;
        }
    if (!slot)
        for (tEffect& e : m_slots)
            if (!e.active) {
                slot = &e;
                break;
            }
    if (!slot)
        return false;
    slot->Start(GetEntity(), position, velocity, kind);
    return true;
}

void tSHParticleComponent::Update(float dt)
{
    for (tEffect& e : m_slots)
        e.Update(dt);
}

void tSHParticleComponent::StopAll()
{
    for (tEffect& e : m_slots)
        e.Stop();
}

int32_t tSHParticleComponent::CountActive() const
{
    return int32_t(std::count_if(m_slots.begin(), m_slots.end(), [](const tEffect& e) { return e.active != 0; }));
}

// ---- Events -------------------------------------------------------------------

namespace {

void PlayKind(pvector& position, const pvector& velocity, int32_t kind)
{
    // Without a current component the caller's position is not raised either.
    if (tSHParticleComponent* c = tSHParticleComponent::Current())
        c->Play(&position, velocity, kind);
}

}  // namespace

void SHParticle_PlayGrass(pvector& position, const pvector& velocity, bool struck)
{
    PlayKind(position, velocity, struck ? tSHParticleComponent::kGrassHit : tSHParticleComponent::kGrassLand);
}

void SHParticle_PlaySand(pvector& position, const pvector& velocity, bool struck)
{
    PlayKind(position, velocity, struck ? tSHParticleComponent::kSandHit : tSHParticleComponent::kSandLand);
}

void SHParticle_PlayDirt(pvector& position, const pvector& velocity, bool struck)
{
    PlayKind(position, velocity, struck ? tSHParticleComponent::kDirtHit : tSHParticleComponent::kDirtLand);
}

void SHParticle_PlayDivot(pvector& position, const pvector& velocity)
{
    // Copied before the first call, because playing the divot raises the position by 5; from the
    // copy the clods start at their own single raise.
    pvector clods = position;
    PlayKind(position, velocity, tSHParticleComponent::kDivot);
    PlayKind(clods, velocity, tSHParticleComponent::kDivotClods);
    // The turf's mark stays on the ground, turned along the shot.
    SH_AddGroundDetail(position, std::atan2(velocity.y, velocity.x));
}

void SHParticle_PlayWater(pvector& position, const pvector& velocity)
{
    PlayKind(position, velocity, tSHParticleComponent::kWaterSplash);
    PlayKind(position, velocity, tSHParticleComponent::kWaterRipple);
}

void SHParticleComponent_ClearCourseEffects()
{
    // Found through the entity's name, not through Current, which the Play functions use.
    if (tSHParticleComponent* c = tSHParticleComponent::FindByEntityName(tCGHash("COURSE_ENTITY")))
        c->StopAll();
}
