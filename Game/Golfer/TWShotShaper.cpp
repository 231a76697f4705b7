/*
 * Predicts where the current golfer's shot would go and draws that path as a ribbon while the shot
 * is still being set up. Messages move a state machine between Inactive, Reset and Calculate:
 * Reset launches a scratch ball from the golfer's present inputs through StartPrediction, and
 * Calculate steps that ball with AdvancePrediction, which hands the recorded flight to the path
 * item's Rebuild. Beside the machine, the entity's own Update compares the live inputs with those
 * remembered at launch and sends itself MSG_SHAPER_RESET when they differ. The active flag, set by
 * the states, gates both that comparison and the ribbon's visibility.
 */
#include "Game/Golfer/TWShotShaper.h"

#include "Core/BallHistory.h"
#include "Core/Club.h"
#include "Core/CollisionData.h"
#include "Core/Surface.h"
#include "CoreGame/Code/CGNamedIds.h"
#include "CoreGame/Code/Control/CGComponentControl.h"
#include "Game/Components/TWGolfBagComponent.h"
#include "Game/Flow/TWGameFlow.h"
#include "Game/Golfer/TWBallEntity.h"
#include "Game/Golfer/TWGolfer.h"
#include "Game/Golfer/TWGolferCourse.h"
#include "Game/Golfer/TWShotComponent.h"
#include "Game/Input/TWInput.h"
#include "Shared/Components/SHComponentRender.h"
#include "Shared/Entities/SHWindEntity.h"

#include "PCSwoosh.h"
#include "PXBinSort.h"
#include "PXThread.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

float ShotShaperFrameMs()
{
    const tPXThreadData* frame = PXThread_GetData();
    // Without thread data a 60 Hz frame is assumed, about 16.7 ms, so the pulses still move.
    return frame ? frame->frameMilliseconds : 1000.0f / 60.0f;
}

tTWGolferEntity* ShotShaperGolfer()
{
    return tTWGameEntity::GetCurrentGolfer(tTWGameEntity::Get());
}

const tClub* ShotShaperClub(const tTWGolferEntity* golfer)
{
    const tTWGolfBagComponent* bag = golfer ? golfer->GetGolfBagComponent() : nullptr;
    return bag ? bag->GetCurrentClub() : nullptr;
}

bool ShotShaperIsPutter(const tTWGolferEntity* golfer)
{
    const tClub* club = ShotShaperClub(golfer);
    return club && club->IsPutter();
}

// The ground height under a point, false where there is none.
bool ShotShaperGroundBelow(const pvector& point, float* height)
{
    // The snap writes into the point it is given, so it works on a copy and the caller's sample
    // stays as recorded.
    pvector p = point;
    if (TWGolferCourse_SnapToGround(&p) < 0)
        return false;
    *height = p.z;
    return true;
}

class tShotShaperStateInactive : public tCGState<tTWShotShaperEntity> {
public:
    const char* GetName() const override { return "Inactive"; }
    void Enter(tTWShotShaperEntity* shaper) override { shaper->SetActive(false); }
    void Update(tTWShotShaperEntity*, float) override {}
    bool HandleMessage(tTWShotShaperEntity* shaper, tCGHash id, void* data) override;
    static tShotShaperStateInactive* Get()
    {
        static tShotShaperStateInactive s;
        return &s;
    }
};

class tShotShaperStateReset : public tCGState<tTWShotShaperEntity> {
public:
    const char* GetName() const override { return "Reset"; }
    void Enter(tTWShotShaperEntity* shaper) override { shaper->SetActive(true); }
    // StartPrediction itself moves the machine on to Calculate. While the golfer, shot component
    // or ball is absent it returns without doing so, and the launch is tried again on the next
    // update.
    void Update(tTWShotShaperEntity* shaper, float) override { shaper->StartPrediction(); }
    bool HandleMessage(tTWShotShaperEntity* shaper, tCGHash id, void* data) override;
    static tShotShaperStateReset* Get()
    {
        static tShotShaperStateReset s;
        return &s;
    }
};

class tShotShaperStateCalculate : public tCGState<tTWShotShaperEntity> {
public:
    const char* GetName() const override { return "Calculate"; }
    void Update(tTWShotShaperEntity* shaper, float) override { shaper->AdvancePrediction(ShotShaperFrameMs()); }
    bool HandleMessage(tTWShotShaperEntity* shaper, tCGHash id, void* data) override;
    static tShotShaperStateCalculate* Get()
    {
        static tShotShaperStateCalculate s;
        return &s;
    }
};

void ShotShaperGoTo(tTWShotShaperEntity* shaper, tCGState<tTWShotShaperEntity>* state)
{
    shaper->ChangeState(state);
}

bool tShotShaperStateInactive::HandleMessage(tTWShotShaperEntity* shaper, tCGHash id, void*)
{
    // Only activation leaves this state. A MSG_SHAPER_RESET sent while inactive is reported as
    // unhandled and cannot switch the shaper on.
    if (id != tCGHash("MSG_SHAPER_ACTIVATE"))
        return false;
    ShotShaperGoTo(shaper, tShotShaperStateReset::Get());
    return true;
}

bool tShotShaperStateReset::HandleMessage(tTWShotShaperEntity* shaper, tCGHash id, void*)
{
    // Activate and reset messages go unhandled here because a fresh launch is already pending; it
    // reads the inputs when it runs, so nothing is lost.
    if (id != tCGHash("MSG_SHAPER_DEACTIVATE"))
        return false;
    ShotShaperGoTo(shaper, tShotShaperStateInactive::Get());
    return true;
}

bool tShotShaperStateCalculate::HandleMessage(tTWShotShaperEntity* shaper, tCGHash id, void*)
{
    if (id == tCGHash("MSG_SHAPER_DEACTIVATE")) {
        ShotShaperGoTo(shaper, tShotShaperStateInactive::Get());
        return true;
    }
    // Activating a shaper that is already calculating counts as a restart, the same as an explicit
    // reset.
    if (id == tCGHash("MSG_SHAPER_ACTIVATE") || id == tCGHash("MSG_SHAPER_RESET")) {
        ShotShaperGoTo(shaper, tShotShaperStateReset::Get());
        return true;
    }
    return false;
}

}  // namespace

// ---- The path item -----------------------------------------------------------------

tTWRenderItemShotShape::tTWRenderItemShotShape(uint32_t passMask) : tCGRenderItem(passMask)
{
    m_swoosh = PXSwoosh_Create(kPoints);
    SetRenderFunction(&tTWRenderItemShotShape::RenderBatch);
    ResetPulses();
}

tTWRenderItemShotShape::~tTWRenderItemShotShape()
{
    if (m_swoosh) {
        m_swoosh->Release();
        delete m_swoosh;
    }
}

void tTWRenderItemShotShape::Describe(char* buffer, size_t size) const
{
    std::snprintf(buffer, size, "ShotShape %d pulses", int(m_pulseCount));
}

void tTWRenderItemShotShape::ResetPulses()
{
    m_pulseHead = 0;
    m_pulseCount = 0;
    // A countdown of zero is already due, since Rebuild subtracts the frame time and then tests
    // for zero or less.
    m_pulseCountdown = 0.0f;
}

// The order matters: a due pulse is added first, then brightness is worked out, then the ribbon is
// written, and only then do the pulses move. A new pulse is therefore drawn once at the very start
// of the path.
void tTWRenderItemShotShape::Rebuild(const tBallHistory& flight, bool putter, float frameMs)
{
    const float width = putter ? 8.0f : 4.0f;
    m_pulseCountdown -= frameMs;
    if (m_pulseCountdown <= 0.0f) {
        // The countdown is set afresh rather than added to, so any overshoot of the last frame is
        // dropped. Pulses travel at half the frame time, which puts them about 750 ms of flight
        // apart.
        m_pulseCountdown = kPulseInterval;
        m_pulses[m_pulseHead] = 0.0f;
        // The head is the next slot to write, so the newest pulse lies just before it. With the
        // head at 0 the newest is in slot 99: (0 - 1 - 0 + 200) % 100. The added 200 keeps the
        // index from going negative.
        m_pulseHead = (m_pulseHead + 1) % kPulses;
        m_pulseCount = std::min(m_pulseCount + 1, kPulses);
    }
    // The live pulses are the newest m_pulseCount entries before the head.
    auto pulse = [this](int32_t k) -> float& { return m_pulses[(m_pulseHead - 1 - k + 2 * kPulses) % kPulses]; };
    const float duration = flight.GetDuration();
    // Point i sits at time duration x i / 1000; a pulse at p lights the
    // points of the 500 ms behind it, brightest at the pulse.
    std::fill(std::begin(m_brightness), std::end(m_brightness), 0.1f);
    if (duration > 0.0f) {
        // Points per millisecond of flight, used to visit just the stretch a pulse can light. For
        // a 5000 ms flight this is 0.2, so a pulse at 1000 ms covers points 100 to 200.
        const float perMs = float(kPoints) / duration;
        for (int32_t k = 0; k < m_pulseCount; ++k) {
            const float p = pulse(k);
            const int32_t first = std::max(0, int32_t(std::floor((p - 500.0f) * perMs)));
            const int32_t last = std::min(kPoints - 1, int32_t(std::floor(p * perMs)));
            for (int32_t i = first; i <= last; ++i) {
                const float t = duration * float(i) / float(kPoints);
                const float ahead = p - t;
                // Flooring can let in a point at or beyond the tail's end. In the example above
                // point 100 sits exactly 500 ms behind the pulse and is skipped here.
                if (ahead < 0.0f || ahead >= 500.0f)
                    continue;
                // The glow weakens along the flight and reaches zero at 4000 ms. Past that the
                // term is negative, and the maximum taken below holds the point at the base
                // brightness of 0.1.
                const float fade = (1.0f - t / 4000.0f) * (1.0f - 0.1f);
                const float e = 1.0f - ahead / 500.0f;
                const float e2 = e * e;
                // The fifth power makes the tail drop quickly: 250 ms behind the pulse, e is 0.5
                // and the factor about 0.03. Taking the larger value keeps overlapping pulses from
                // adding up beyond 1.
                m_brightness[i] = std::max(m_brightness[i], e2 * e2 * e * fade + 0.1f);
            }
        }
    }
    if (m_swoosh) {
        // The points move only with the flight: a finished prediction keeps
        // them while its pulses run on.
        const int32_t samples = flight.GetSampleCount();
        const pvector first = samples > 0 ? flight.GetSamplePosition(0) : pvector();
        const pvector last = samples > 0 ? flight.GetSamplePosition(samples - 1) : pvector();
        const auto same = [](const pvector& a, const pvector& b) { return a.x == b.x && a.y == b.y && a.z == b.z; };
        // Duration, sample count and both end points stand for the whole flight, which saves
        // looking up 1000 positions every frame. The placed duration starts at -1 and the sample
        // count at -1, so the first call places the points.
        if (duration != m_placedDuration || samples != m_placedSamples || !same(first, m_placedFirst) ||
            !same(last, m_placedLast)) {
            for (int32_t i = 0; i < kPoints; ++i)
                m_placed[i] = flight.GetPositionAtTime(duration * float(i) / float(kPoints));
            m_placedDuration = duration;
            m_placedSamples = samples;
            m_placedFirst = first;
            m_placedLast = last;
        }
        // The ribbon is rewritten even when its points are unchanged, because the alpha of each
        // point follows the moving pulses.
        m_swoosh->Clear();
        for (int32_t i = 0; i < kPoints; ++i) {
            // The base brightness of 0.1 gives alpha 22 and full brightness gives 224, so the
            // ribbon is never fully opaque.
            const uint32_t alpha = uint32_t(std::clamp(int32_t(m_brightness[i] * 224.0f), 0, 255));
            m_swoosh->AddPoint(m_placed[i], width, (alpha << 24) | kColour, false, true);
        }
        m_swoosh->BuildVertices();
    }
    // The pulses run on at half speed; those past the flight's end drop out
    // (the oldest run furthest, so they leave from the end of the list).
    for (int32_t k = 0; k < m_pulseCount; ++k)
        pulse(k) += frameMs * 0.5f;
    while (m_pulseCount > 0 && pulse(m_pulseCount - 1) > duration)
        --m_pulseCount;
}

// The casts are unchecked, so a batch must hold nothing but shot shape items. The constructor sets
// this function on its own item.
void tTWRenderItemShotShape::RenderBatch(tCGRenderItem** items, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        auto* item = static_cast<tTWRenderItemShotShape*>(items[i]);
        if (item->m_swoosh && item->IsVisible())
            PXBinSort_Add(4, item->m_swoosh, nullptr, 100, 100);
    }
}

// ---- The shaper --------------------------------------------------------------------

tTWShotShaperEntity::tTWShotShaperEntity(tCGHash name) : tCGEntity(name)
{
    auto* render = new tSHComponentRender(this);
    AddComponent<tCGComponentRender>(render);
    const uint32_t normal = CGComponentRender_GetPassMask(PASS_NORMAL);
    const uint32_t shadows = CGComponentRender_GetPassMask(PASS_SHADOWS);
    m_path = new tTWRenderItemShotShape(normal | shadows);
    render->AddItem(m_path);
    // Hidden until UpdateVisibility finds an active shaper and a golfer whose path should be
    // shown.
    m_path->SetVisible(false);
    m_helpers[0] = render->AddModelByName("//CourseObjects/swingDirection", normal, GetName(), 0);
    m_helpers[1] = render->AddModelByName("//CourseObjects/ClubNormal", normal | shadows, GetName(), 0);
    m_helpers[2] = render->AddModelByName("//CourseObjects/Spin", normal, GetName(), 0);
    for (tCGRenderItem* helper : m_helpers)
        if (helper)
            helper->SetVisible(false);
    tCGComponentControl* control = GetOrCreateComponent<tCGComponentControl>();
    control->AddFunction<tTWShotShaperEntity>(tCGHash("CON_SHAPER_ENTITY_UPDATE"), this, &tTWShotShaperEntity::Update);
    // The machine starts in Inactive, so nothing is predicted until MSG_SHAPER_ACTIVATE arrives.
    m_machine = control->AddStateMachine<tTWShotShaperEntity>(tCGHash("CON_SHAPER_ENTITY_STATE_MACHINE"), this,
                                                              tShotShaperStateInactive::Get());
}

tTWShotShaperEntity::~tTWShotShaperEntity() = default;

const char* tTWShotShaperEntity::GetStateName() const
{
    return m_machine && m_machine->GetCurrentState() ? m_machine->GetCurrentState()->GetName() : "";
}

bool tTWShotShaperEntity::HandleMessage(tCGHash id, void* data)
{
    return m_machine ? m_machine->HandleEvent(id, data) : false;
}

// Used both to remember the launch inputs and to compare against them later, so both sides are
// read the same way. The golfer must not be null; without a shot component the shot type, power
// and shaping stay zero.
tTWShotShaperEntity::tInputs tTWShotShaperEntity::ReadInputs(tTWGolferEntity* golfer)
{
    tInputs in;
    tTWShotComponent* shot = golfer->GetShotComponent();
    in.club = ShotShaperClub(golfer);
    in.aim = golfer->GetAimAngle();
    if (!shot)
        return in;
    in.shotType = shot->GetShotType();
    const tTWInput* input = golfer->GetInput();
    // Control type 2 supplies its own power; for the others, or with no input object, the power is
    // the one needed to reach the target.
    in.power = input && input->GetControlType() == 2 ? shot->GetPower() : shot->GetPowerForTarget();
    in.shaping[0] = shot->GetPathInput();
    in.shaping[1] = shot->GetFaceInput();
    in.shaping[2] = shot->GetShapeInput();
    in.shaping[3] = shot->GetLoftInput();
    return in;
}

void tTWShotShaperEntity::Update(float)
{
    tTWGolferEntity* golfer = ShotShaperGolfer();
    if (m_active && golfer && golfer->GetInput()) {
        const tInputs now = ReadInputs(golfer);
        // Differences are measured from the inputs at launch, not from the last frame, so slow
        // drift adds up: an aim turning 0.04 degree a frame restarts the prediction on the third
        // frame. Power is compared exactly.
        bool same = now.club == m_remembered.club && std::fabs(now.aim - m_remembered.aim) <= kAngleTolerance &&
                    now.power == m_remembered.power && now.shotType == m_remembered.shotType;
        for (int i = 0; i < 4 && same; ++i)
            same = std::fabs(now.shaping[i] - m_remembered.shaping[i]) <= kAngleTolerance;
        if (!same)
            HandleMessage(tCGHash("MSG_SHAPER_RESET"), nullptr);
    }
    // Runs whether or not the shaper is active, since this call is also what hides the path after
    // deactivation.
    UpdateVisibility(golfer);
}

void tTWShotShaperEntity::UpdateVisibility(tTWGolferEntity* golfer)
{
    const bool shown = m_active && golfer && golfer->GetInput() && golfer->IsShotShaperShown();
    if (m_path->IsVisible() != shown)
        m_path->SetVisible(shown);
    if (!shown || ShotShaperIsPutter(golfer))
        for (tCGRenderItem* helper : m_helpers)
            if (helper && helper->IsVisible())
                helper->SetVisible(false);
}

void tTWShotShaperEntity::StartPrediction()
{
    tTWGolferEntity* golfer = ShotShaperGolfer();
    tTWShotComponent* shot = golfer ? golfer->GetShotComponent() : nullptr;
    tTWBallEntity* ballEntity = golfer ? golfer->GetBallEntity() : nullptr;
    if (!shot || !ballEntity)
        return;
    // Remembered before the launch is prepared, so that Update compares later inputs with the ones
    // this prediction used.
    m_remembered = ReadInputs(golfer);
    ++m_starts;
    const tTWInput* input = golfer->GetInput();
    // Outside control type 2 the power was derived from the target, so it is written to the shot
    // component before PrepareLaunch. For type 2 the remembered value came from that component
    // already.
    if (!input || input->GetControlType() != 2)
        shot->SetPower(m_remembered.power);
    shot->SetAimAngle(m_remembered.aim);
    // The launch the strike would give; an over-swing's random face turn
    // belongs to the strike, so the face input stays as the player set it.
    const float face = shot->GetFaceInput();
    shot->PrepareLaunch(true);
    shot->SetFaceInput(face);
    const tShotLaunch& launch = shot->GetLaunch();

    tBall& real = ballEntity->GetBall();
    // The scratch ball is reset first and then given the real ball's position and surroundings.
    // The real ball is only read, so a prediction does not move it.
    m_ball.Reset();
    m_ball.SetPosition(*real.GetPosition());
    m_ball.SetHolePosition(real.GetHolePosition());
    m_ball.SetFlagstickPresent(real.IsFlagstickPresent());
    m_ball.SetContactSurface(real.GetContactSurface());
    // The wind the strike will launch the real ball into (the resting ball
    // carries none).
    m_ball.SetWind(SHWind_GetVelocity());
    // A putt rolls on the course; any other shot flies through the ground
    // and its path is cut where it goes under.
    m_ball.SetCollisionWorld(m_remembered.club && m_remembered.club->IsPutter() ? TWGolferCourse_GetMesh() : nullptr);
    m_ball.Launch(launch.ballVelocity, launch.ballSpin);
    m_ball.Update();
    // The sole way into Calculate, reached after the ball has been launched, so AdvancePrediction
    // always follows a launch.
    ChangeState(tShotShaperStateCalculate::Get());
}

// Goes on being called after the flight has ended. The stepping then stops by its own conditions,
// but Rebuild still runs and keeps the pulses moving.
void tTWShotShaperEntity::AdvancePrediction(float frameMs)
{
    tBallHistory* flight = m_ball.GetHistory();
    if (!flight)
        return;
    tTWGolferEntity* golfer = ShotShaperGolfer();
    // Judged by the club remembered at launch, because that club decided whether the scratch ball
    // was given a collision world.
    const bool putter = m_remembered.club && m_remembered.club->IsPutter();
    if (putter) {
        if (!flight->IsAtRest())
            m_ball.Update();
        // Ends a putt whose ball is over the cup once its contact surface is no longer green, so
        // the path stops at the hole.
        if (!Surface_HasFlags(m_ball.GetContactSurface(), kSurfaceGreen) &&
            Surface_HasFlags(TWGolferCourse_SurfaceAt(*m_ball.GetPosition()), kSurfaceCup))
            flight->SetAtRest();
    } else {
        // Spreads a full shot over several frames, up to ten updates each, and gives up once the
        // flight has reached 15000 ms.
        for (int32_t i = 0; i < kStepsPerFrame && flight->GetDuration() < kMaxFlightMs && !flight->IsAtRest(); ++i)
            m_ball.Update();
        if (flight->HasSamples()) {
            int32_t last = flight->GetSampleCount() - 1;
            float ground = 0.0f;
            // The ball has no collision world here, so landing is detected by comparing heights.
            // Where no ground lies below the last sample the flight simply goes on.
            if (ShotShaperGroundBelow(flight->GetSamplePosition(last), &ground) &&
                ground > flight->GetSamplePosition(last).z) {
                flight->SetAtRest();
                // Back over the samples under the course: the path keeps the
                // first of them.
                int32_t under = last, examined = last;
                for (int32_t k = 0; k < 10 && under > 0; ++k) {
                    examined = under - 1;
                    float g = 0.0f;
                    if (!ShotShaperGroundBelow(flight->GetSamplePosition(examined), &g) ||
                        !(g > flight->GetSamplePosition(examined).z))
                        break;
                    under = examined;
                }
                // The examined index is the last one looked at. If samples 18 to 20 are under the
                // ground, the walk stops at 17 and 19 samples are kept, 0 to 18. On later frames
                // sample 18 is the last one, the walk stops at 17 again and the count stays 19.
                flight->KeepSamples(examined + 2);
            }
        }
    }
    m_path->Rebuild(*flight, golfer ? ShotShaperIsPutter(golfer) : putter, frameMs);
}
