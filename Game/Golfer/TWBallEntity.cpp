#include "Game/Golfer/TWBallEntity.h"

#include "PXModel.h"

#include "Core/Club.h"
#include "CoreGame/Code/CGNamedIds.h"
#include "Core/CollisionData.h"
#include "Core/Surface.h"
#include "CoreGame/Code/Components/CGComponentPosition.h"
#include "Game/Components/TWGolfBagComponent.h"
#include "Game/Components/TWGolferCardComponent.h"
#include "Game/Components/TWShotInstance.h"
#include "Game/Flow/TWGameFlow.h"
#include "Game/Golfer/TWGolfer.h"
#include "Game/HUD/TWHUDMessages.h"
#include "Game/Input/TWInput.h"
#include "Game/Sound/TWSoundManager.h"
#include "Shared/Components/SHComponentRender.h"
#include "Shared/Components/SHFlagComponent.h"
#include "Shared/Components/SHParticleComponent.h"
#include "Shared/Entities/SHWindEntity.h"
#include "Game/Golfer/TWGolferCourse.h"
#include "Shared/SHMain.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace {

constexpr uint32_t kBallEntityTrailColour = 0x10DDE3E6u;
constexpr int32_t kBallEntityObjectSpecial = 103;

tTWGolferEntity* BallEntityCurrentGolfer()
{
    return tTWGameEntity::GetCurrentGolfer(tTWGameEntity::Get());
}

tTWSoundManagerEntity* BallEntitySoundManager()
{
    return static_cast<tTWSoundManagerEntity*>(CGEntity_Find(tCGHash("SoundManager")));
}

const tCollisionData* BallEntityCourseMesh()
{
    return TWGolferCourse_GetMesh();
}

// The hole being played (the current golfer's card hole), 0 without one.
int32_t BallEntityHole()
{
    tTWGolferEntity* golfer = BallEntityCurrentGolfer();
    return golfer && golfer->GetCardComponent() ? golfer->GetCardComponent()->GetCurrentHole() : 0;
}

// The pin of the hole being played.
bool BallEntityPin(pvector* pin)
{
    const int32_t hole = BallEntityHole();
    return hole > 0 && TWGolferCourse_GetPin(hole, pin);
}

// The course layer's render component draws a model where its own first
// node matrix puts it: the ball's models are placed there.
void BallEntityPlaceModel(tCGRenderItem* item, const msmatrix& m)
{
    tPXModel* model = item ? item->GetModel() : nullptr;
    if (model && model->GetNodeMatrices() && model->GetPaletteCount() > 0)
        model->GetNodeMatrices()[0] = m;
}

class tBallStateInactive : public tCGState<tTWBallEntity> {
public:
    const char* GetName() const override { return "Inactive"; }
    void Update(tTWBallEntity* ball, float) override
    {
        ball->UpdateDisplay();
        ball->GetBall().GetHistory()->SetAtRest();
    }
    static tBallStateInactive* Get()
    {
        static tBallStateInactive s;
        return &s;
    }
};

class tBallStateActive : public tCGState<tTWBallEntity> {
public:
    const char* GetName() const override { return "Active"; }
    void Enter(tTWBallEntity* ball) override { ball->EnterActive(); }
    void Update(tTWBallEntity* ball, float dt) override { ball->UpdateActive(dt); }
    static tBallStateActive* Get()
    {
        static tBallStateActive s;
        return &s;
    }
};

class tBallStatePause : public tCGState<tTWBallEntity> {
public:
    const char* GetName() const override { return "Pause"; }
    void Enter(tTWBallEntity* ball) override { ball->SetVisible(false, false); }
    void Exit(tTWBallEntity* ball) override { ball->SetVisible(true, false); }
    void Update(tTWBallEntity*, float) override {}
    static tBallStatePause* Get()
    {
        static tBallStatePause s;
        return &s;
    }
};

}  // namespace

tTWBallEntity::tTWBallEntity(tCGHash name) : tCGEntity(name)
{
    AddComponent(new tCGComponentPosition(this));
    auto* render = new tSHComponentRender(this);
    AddComponent<tCGComponentRender>(render);
    const uint32_t passes = CGComponentRender_GetPassMask(PASS_NORMAL) | CGComponentRender_GetPassMask(PASS_SHADOWS);
    m_ballItem = render->AddModelByName("//CourseObjects/golfball", passes, GetName(), 0);
    m_teeItem = render->AddModelByName("//CourseObjects/tee_object_01", passes, GetName(), 0);
    m_markerItem = render->AddModelByName("//CourseObjects/BallMarker", passes, GetName(), 0);
    m_trail = new tSHRenderItemSwoosh(CGComponentRender_GetPassMask(PASS_NORMAL));
    render->AddItem(m_trail);
    SetVisible(true, false);
    if (m_teeItem)
        m_teeItem->SetVisible(false);
    tCGComponentControl* control = GetOrCreateComponent<tCGComponentControl>();
    control->AddFunction<tTWBallEntity>(tCGHash("CON_BALL_UPDATE"), this, nullptr);
    m_machine = control->AddStateMachine<tTWBallEntity>(tCGHash("CON_BALL_STATEMACHINE"), this,
                                                       tBallStateInactive::Get());
}

tTWBallEntity::~tTWBallEntity() = default;

const char* tTWBallEntity::GetStateName() const
{
    return m_machine && m_machine->GetCurrentState() ? m_machine->GetCurrentState()->GetName() : "";
}

bool tTWBallEntity::HandleMessage(tCGHash id, void* data)
{
    (void)data;
    if (!m_machine)
        return false;
    if (id == tCGHash("MSG_STRIKE_BALL")) {
        m_machine->ChangeState(tBallStateActive::Get());
        return true;
    }
    if (id == tCGHash("MSG_BALL_RESET")) {
        m_ball.Reset();
        m_machine->ChangeState(tBallStateInactive::Get());
        return true;
    }
    if (id == tCGHash("MSG_BALL_PAUSE") && m_machine->GetCurrentState() == tBallStateActive::Get()) {
        m_machine->ChangeState(tBallStatePause::Get());
        return true;
    }
    if (id == tCGHash("MSG_BALL_RESUME") && m_machine->GetCurrentState() == tBallStatePause::Get()) {
        m_machine->ChangeState(tBallStateActive::Get());
        return true;
    }
    return false;
}

void tTWBallEntity::EnsureCollisionWorld()
{
    if (!m_ball.GetCollisionWorld())
        m_ball.SetCollisionWorld(BallEntityCourseMesh());
}

pvector tTWBallEntity::GetPosition() const
{
    tTWBallEntity* self = const_cast<tTWBallEntity*>(this);
    const tBallHistory* h = m_ball.GetHistory();
    if (h->HasSamples() && !h->IsReplayFinished())
        return h->GetStartPosition();
    return *self->m_ball.GetPosition();
}

pvector tTWBallEntity::GetSimulatedPosition()
{
    EnsureCollisionWorld();
    return *m_ball.GetPosition();
}

bool tTWBallEntity::HasStopped() const
{
    const tBallHistory* h = m_ball.GetHistory();
    // A ball launched this frame has not started yet: it has not stopped.
    return !m_ball.IsMoving() && m_ball.GetFlightState() != tBall::kLaunched && h->IsReplayFinished() &&
           h->IsAtRest();
}

float tTWBallEntity::GetHeightAboveGround() const
{
    const pvector p = GetPosition();
    const tCollisionData* mesh = BallEntityCourseMesh();
    return mesh ? p.z - (mesh->GetGroundHeight(p) + kRadius) : 0.0f;
}

void tTWBallEntity::PlaceBall(const pvector& position, bool onTee)
{
    EnsureCollisionWorld();
    const tCollisionData* mesh = m_ball.GetCollisionWorld();
    tCollisionResult ground;
    const float g = mesh && mesh->FindGround(position, &ground) ? ground.point.z : position.z;
    pvector p = position;
    if (onTee) {
        p.z = g + kTeeHeight;
        m_teed = 1;
    } else {
        p.z = g + kRadius;
        m_teed = 0;
    }
    m_teeVisible = m_teed;
    if (m_teeItem)
        m_teeItem->SetVisible(m_teed != 0);
    m_ready = 1;
    SetBallPosition(p);
    SetVisible(true, false);
    RefreshLie();
    pvector pin;
    if (BallEntityPin(&pin)) {
        m_ball.SetHolePosition(pin);
        const pvector d = pin - position;
        const bool near = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) < kFlagstickOutDistance;
        m_ball.SetFlagstickPresent(!near);
        // Next to the pin its flag goes; from the green the pole shows faintly
        // without its cloth; from anywhere else every flag flies.
        if (tSHFlagComponent* flags = tSHFlagComponent::Find()) {
            if (near)
                flags->ShowOnlyHole(BallEntityHole(), false);
            else if (Surface_HasFlags(m_ball.GetLie(), kSurfaceGreen))
                flags->ShowOnlyHole(BallEntityHole(), true);
            else
                flags->ShowAllFlags();
        }
    }
}

void tTWBallEntity::PlaceForShot(const tTWShotInstance& shot)
{
    EnsureCollisionWorld();
    SetBallPosition(shot.m_playOn);
    m_ball.SetVelocity(pvector(0.0f, 0.0f, 0.0f));
    m_ball.SetLie(shot.m_restLie);
    m_ball.GetHistory()->ResetReplay();
}

void tTWBallEntity::SetBallPosition(const pvector& position)
{
    m_ball.SetPosition(position);
    *m_ball.GetPreviousPosition() = position;
    m_ball.GetHistory()->Reset();
    m_ball.GetHistory()->SetAtRest();
    UpdateDisplay();
}

void tTWBallEntity::RefreshLie()
{
    EnsureCollisionWorld();
    m_ball.SetLie(-1);
    m_ball.GetLie();
    m_lieValue = m_ball.GetLieFactor();
}

void tTWBallEntity::SetVisible(bool ballVisible, bool markerVisible)
{
    m_ballVisible = ballVisible ? 1 : 0;
    m_markerVisible = markerVisible ? 1 : 0;
    if (m_ballItem)
        m_ballItem->SetVisible(ballVisible);
    if (m_markerItem)
        m_markerItem->SetVisible(markerVisible);
}

void tTWBallEntity::SetNodeMatrix(const msmatrix& m)
{
    if (m_ballItem && m_ballItem->GetNodeCount() > 0)
        m_ballItem->GetNodeMatrices()[0] = m;
    BallEntityPlaceModel(m_ballItem, m);
    m_ownTransform = 1;
}

void tTWBallEntity::SeekPlayback(float ms)
{
    // From the start, so the contact cursor sees each contact again.
    tBallHistory* h = m_ball.GetHistory();
    h->ResetReplay();
    h->StartReplay(std::max(0.0f, ms));
    if (h->HasPassedContact())
        m_currentContact = h->GetPassedContact();
}

void tTWBallEntity::RewindPlayback(float ms)
{
    SeekPlayback(m_ball.GetHistory()->GetReplayClock() - ms);
}

void tTWBallEntity::Launch(const pvector& velocity, const pvector& spin, bool isReplay)
{
    EnsureCollisionWorld();
    m_ready = 0;
    const float speed = velocity.Length();
    tTWGolferEntity* golfer = BallEntityCurrentGolfer();
    if (!isReplay && golfer && golfer->GetInput()) {
        const float s = std::clamp(speed / 8000.0f, 0.0f, 1.0f);
        const int32_t duration = int32_t(500.0f + (1500.0f - 500.0f) * s);
        const float strength = 0.2f + (1.0f - 0.2f) * s;
        golfer->GetInput()->Rumble(strength, duration);
    }
    m_ball.SetWind(SHWind_GetVelocity());
    m_ball.Launch(velocity, spin);
    SendEvent(tCGHash("MSG_STRIKE_BALL"), nullptr);
    if (speed > kLaunchEffectSpeed) {
        ++m_launchEffects;
        PlayLaunchEffects(velocity, golfer);
    }
    m_currentContact = -1;
    m_lastSoundedContact = -1;
    if (m_trail)
        m_trail->Reset(3, 3.0f, Surface_HasFlags(m_ball.GetLie(), kSurfaceGreen) ? 0u : kBallEntityTrailColour);
    if (tTWSoundManagerEntity* sound = BallEntitySoundManager())
        sound->OnClubImpact(this);
}

void tTWBallEntity::UpdateDisplay()
{
    const pvector p = GetPosition();
    if (m_ownTransform) {
        m_ownTransform = 0;
    } else {
        if (tCGComponentPosition* position = GetComponent<tCGComponentPosition>())
            position->SetWorldPosition(p);
        msmatrix at;
        PXMatrix_Translation(&at, p.x, p.y, p.z);
        BallEntityPlaceModel(m_ballItem, at);
    }
    // The marker lies on the ground under the ball, the tee stands on the
    // ground it was teed up on.
    msmatrix marker, tee;
    PXMatrix_Translation(&marker, p.x, p.y, p.z - kRadius);
    PXMatrix_Translation(&tee, p.x, p.y, p.z - kTeeHeight);
    BallEntityPlaceModel(m_markerItem, marker);
    BallEntityPlaceModel(m_teeItem, tee);
}

void tTWBallEntity::EnterActive()
{
    SetVisible(true, false);
}

void tTWBallEntity::UpdateActive(float dt)
{
    // A putt leaves the faint pole of the hole it rolls to.
    if (tSHFlagComponent* flags = tSHFlagComponent::Find())
        flags->HidePole(BallEntityHole());
    tBallHistory* h = m_ball.GetHistory();
    const pvector p = *m_ball.GetPosition();
    if (TWGolferCourse_IsLoaded() && TWGolferCourse_Zone(p) == 1 && p.z < 0.0f) {
        // Left the course below its ground: lost.
        h->SetAtRest();
    } else {
        m_ball.Update();
        tTWGolferEntity* golfer = BallEntityCurrentGolfer();
        tTWShotInstance* shot = golfer && golfer->GetShotComponent() ? &golfer->GetShotComponent()->GetShotInstance()
                                                                      : nullptr;
        if (shot && !shot->HasFlag(tTWShotInstance::kFlagFlagstick) && m_ball.GetImpactId() == kBallEntityObjectSpecial)
            shot->SetFlag(tTWShotInstance::kFlagFlagstick);
    }
    if (h->IsReplayFinished() && h->IsAtRest() && m_ball.GetFlightState() != tBall::kLaunched &&
        !m_ball.IsMoving()) {
        TWHUDMessages_OnBallAtRest();
        m_machine->ChangeState(tBallStateInactive::Get());
        return;
    }
    const int n = tTWGameEntity::IsSkipHeld() ? 2 : 1;
    for (int i = 0; i < n; ++i) {
        h->AdvanceReplay(dt * 1000.0f);
        PlayBack();
    }
}

void tTWBallEntity::PlayBack()
{
    tBallHistory* h = m_ball.GetHistory();
    const pvector p = h->GetStartPosition();
    if (m_trail)
        m_trail->AddPoint(p);
    if (Surface_HasFlags(h->GetStartSurface(), kSurfaceWater) ||
        (h->HasPassedContact() && Surface_HasFlags(int32_t(h->GetPassedContactSurface()), kSurfaceWater)))
        SetVisible(false, false);
    UpdateDisplay();
    HandleContacts();
}

void tTWBallEntity::HandleContacts()
{
    tBallHistory* h = m_ball.GetHistory();
    if (!h->HasPassedContact())
        return;
    const int32_t m = h->GetPassedContact();
    const int32_t surface = int32_t(h->GetPassedContactSurface());
    // Each contact sounds once per flight, also when a seek plays it again.
    if (m > m_lastSoundedContact) {
        if (tTWSoundManagerEntity* sound = BallEntitySoundManager())
            sound->OnBallImpact(m, h->GetPassedContactStrength(), h->GetContactPosition(m), surface);
        m_lastSoundedContact = m;
    }
    if (m != m_currentContact)
        PlayContactEffects(h->GetContactPosition(m), h->GetPassedContactStrength(), surface);
    m_currentContact = m;
    if (Surface_HasFlags(surface, kSurfaceWater))
        SetVisible(false, false);
}

namespace {

// Whether the surface carries any of the flags.
bool BallEntitySurfaceAny(int32_t surface, std::initializer_list<uint32_t> flags)
{
    for (uint32_t f : flags)
        if (Surface_HasFlags(surface, f))
            return true;
    return false;
}

}  // namespace

// What the club throws up from the lie: turf on the tee and fairway (not
// from a driver, and only for a hard shot), grass from the rough, sand or
// dirt.
void tTWBallEntity::PlayLaunchEffects(const pvector& velocity, tTWGolferEntity* golfer)
{
    const float speed = velocity.Length();
    pvector at = *m_ball.GetPosition();
    const pvector direction(velocity.x / kLaunchEffectSpeed, velocity.y / kLaunchEffectSpeed,
                            velocity.z / kLaunchEffectSpeed);
    const tTWGolfBagComponent* bag = golfer ? golfer->GetGolfBagComponent() : nullptr;
    const tClub* club = bag ? bag->GetCurrentClub() : nullptr;
    const bool driver = club && club->GetType() == kClubDriver;
    const bool divot = !driver && speed > 2000.0f;
    const int32_t lie = m_ball.GetLie();
    if (BallEntitySurfaceAny(lie, {kSurfaceTee, kSurfaceFairway})) {
        if (divot)
            SHParticle_PlayDivot(at, direction);
    } else if (BallEntitySurfaceAny(lie, {kSurfaceBoundary, kSurfaceRough, kSurfaceFringe})) {
        SHParticle_PlayGrass(at, direction, true);
        if (divot)
            SHParticle_PlayDivot(at, direction);
    } else if (BallEntitySurfaceAny(lie, {kSurfaceSand, kSurfaceSecondRough})) {
        SHParticle_PlaySand(at, direction, true);
    } else if (Surface_HasFlags(lie, kSurfaceDirt)) {
        SHParticle_PlayDirt(at, direction, true);
    }
}

// A bounce throws up what it lands in, straight up by the contact's
// strength; water splashes.
void tTWBallEntity::PlayContactEffects(const pvector& position, float strength, int32_t surface)
{
    pvector at = position;
    const pvector up(0.0f, 0.0f, strength * 10.0f);
    if (BallEntitySurfaceAny(surface, {kSurfaceBoundary, kSurfaceRough, kSurfaceFringe}))
        SHParticle_PlayGrass(at, up, false);
    else if (BallEntitySurfaceAny(surface, {kSurfaceSand, kSurfaceSecondRough}))
        SHParticle_PlaySand(at, up, false);
    else if (Surface_HasFlags(surface, kSurfaceDirt))
        SHParticle_PlayDirt(at, up, false);
    else if (Surface_HasFlags(surface, kSurfaceWater))
        SHParticle_PlayWater(at, up);
}
