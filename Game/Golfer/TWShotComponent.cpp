/*
 * Holds a swing's inputs until Strike turns them into a launch. Strike calls PrepareLaunch, which
 * reads the lie, lets ComputeLaunch fill m_launch from club, power and angles, then applies aim
 * and slope; the ball is launched from m_launch and RecordShot copies the result into m_shot.
 * Inputs therefore have to be set before Strike. The shot type feeds in as a scale on power, which
 * depends on the current club as well, so it is worked out again for each launch.
 */
#include "Game/Golfer/TWShotComponent.h"

#include "Core/BehaviourGroup.h"
#include "Core/Club.h"
#include "Core/Surface.h"
#include "Game/Components/TWGolfBagComponent.h"
#include "Game/Components/TWGolferCardComponent.h"
#include "Game/Flow/TWGameFlow.h"
#include "Game/Golfer/TWBallEntity.h"
#include "Game/Golfer/TWGolfer.h"
#include "Game/Golfer/TWShotTarget.h"
#include "Game/HUD/TWHUD.h"
#include "Game/Input/TWInput.h"
#include "Game/Golfer/TWGolferCourse.h"
#include "PXRandom.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kShotComponentPi = 3.14159265f;
// Distance limits and type distances per shot type 0-2, in cm; type 3 is
// the club's full distance.
constexpr float kShotTypeLimits[3] = {1371.6f, 2743.2f, 5486.4f};
// In centimetres like the row above: 10, 20 and 60 feet. Both rows must stay in ascending order,
// because ShotTypeForDistance takes the first limit that fits.
constexpr float kShotTypeLimitsPutter[3] = {304.8f, 609.6f, 1828.8f};
// Indexed by club type. Times kShapeAngle, 0.7 allows 21 degrees, 0.3 allows 9, and type 0 cannot
// be shaped at all.
constexpr float kShapeRanges[kClubTypeCount] = {0.0f, 0.7f, 0.7f, 0.7f, 0.7f, 0.7f, 0.8f, 0.3f, 0.3f, 0.3f};

}  // namespace

tTWShotComponent::tTWShotComponent(tCGEntity* owner) : tCGComponentFamily<tTWShotComponent>(owner)
{
    Reset();
}

// Null when the owner is not a golfer, so callers test the result.
tTWGolferEntity* tTWShotComponent::GetGolfer() const
{
    return dynamic_cast<tTWGolferEntity*>(GetEntity());
}

tTWBallEntity* tTWShotComponent::GetBall() const
{
    tTWGolferEntity* golfer = GetGolfer();
    return golfer ? golfer->GetBallEntity() : nullptr;
}

const tClub* tTWShotComponent::GetClub() const
{
    const tTWGolfBagComponent* bag = GetEntity()->GetComponent<tTWGolfBagComponent>();
    return bag ? bag->GetCurrentClub() : nullptr;
}

// Restores the inputs, lie factors and shot type, but leaves the last launch, the recorded shot
// and the replay request alone. The shot type is set directly, so neither the HUD nor the
// animation variable is told.
void tTWShotComponent::Reset()
{
    m_loftInput = 0.0f;
    ResetBallOffset();
    m_pathInput = 0.0f;
    m_faceInput = 0.0f;
    m_shapeInput = 0.0f;
    m_lieSpinFactor = 1.0f;
    m_lieDistanceFactor = 1.0f;
    m_power = 0.0f;
    m_aimAngle = 0.0f;
    m_shotTypeScale = 1.0f;
    m_shotType = 3;
}

void tTWShotComponent::SetBallOffset(float v)
{
    m_ballOffset = std::clamp(v, -1.0f, 1.0f);
}

void tTWShotComponent::ResetBallOffset()
{
    const tClub* club = GetClub();
    // The neutral position belongs to the club, so it is not always 0.
    m_ballOffset = club ? club->GetDefaultOffset() : 0.0f;
}

float tTWShotComponent::GetBallPositionAngle() const
{
    // An offset of 1 gives asin(-0.222), about -12.8 degrees; an offset of -1 gives the same angle
    // with a positive sign.
    return std::asin(-m_ballOffset * 20.0f / 90.0f);
}

float tTWShotComponent::GetLoftAdjustment() const
{
    const tClub* club = GetClub();
    if (!club)
        return 0.0f;
    const float v = m_loftInput;
    // Positive input moves towards the club's maximum loft, negative towards its minimum, so the
    // two sides can have different ranges. With loft 10, maximum 14, input 0.5 and ball offset
    // 0.25 the result is 0.5 x 4 x 0.75 = 1.5 degrees, returned in radians. At a full offset the
    // input has no effect. ComputeLaunch repeats this formula, so change both together.
    const float range = v > 0.0f ? club->GetLoftMax() - club->GetLoft() : club->GetLoft() - club->GetLoftMin();
    return v * range * (1.0f - std::fabs(m_ballOffset)) * kShotComponentPi / 180.0f;
}

float tTWShotComponent::GetFaceAngle() const
{
    const tClub* club = GetClub();
    // The face input is not clamped, so the angle can pass the club's range.
    return club ? ShapeRange(club->GetType()) * kShapeAngle * m_faceInput : 0.0f;
}

float tTWShotComponent::GetShotDirectionAngle() const
{
    const tClub* club = GetClub();
    return club ? ShapeRange(club->GetType()) * kShapeAngle * std::clamp(m_pathInput, -1.0f, 1.0f) : 0.0f;
}

float tTWShotComponent::ShapeRange(int32_t clubType)
{
    return clubType >= 0 && clubType < kClubTypeCount ? kShapeRanges[clubType] : 0.0f;
}

// Limits are inclusive. A distance of 2000 gives type 1 for other clubs, but type 3 for the
// putter, as it lies beyond 1828.8.
int32_t tTWShotComponent::ShotTypeForDistance(float distance, bool putter)
{
    const float* limits = putter ? kShotTypeLimitsPutter : kShotTypeLimits;
    for (int32_t t = 0; t < 3; ++t)
        if (distance <= limits[t])
            return t;
    return 3;
}

float tTWShotComponent::ShotTypeDistance(int32_t type, bool putter)
{
    const float* limits = putter ? kShotTypeLimitsPutter : kShotTypeLimits;
    // -1 marks a type without a fixed length; GetShotTypeDistance then uses the club's full
    // distance, or 0 without a club.
    return type >= 0 && type < 3 ? limits[type] : -1.0f;
}

float tTWShotComponent::GetShotTypeDistance() const
{
    const tClub* club = GetClub();
    const float d = ShotTypeDistance(m_shotType, club && club->IsPutter());
    return d < 0.0f ? (club ? club->GetDistanceCm() : 0.0f) : d;
}

void tTWShotComponent::SetShotType(int32_t type)
{
    // Has to be stored first, since GetShotTypeDistance below reads it.
    m_shotType = type;
    tTWHUDAddonsComponent::SetCurrentScale(type);
    const tClub* club = GetClub();
    const float full = club ? club->GetDistanceCm() : 0.0f;
    // For a club of 20000 cm, type 1 gives 2743.2 / 20000, about 0.14. The clamp keeps a club
    // shorter than the type's length at 1, and a club without a distance also gets 1, which avoids
    // a division by zero.
    m_shotTypeScale = full > 0.0f ? std::clamp(GetShotTypeDistance() / full, 0.0f, 1.0f) : 1.0f;
    if (tTWGolferEntity* golfer = GetGolfer())
        golfer->SetAnimationVariable("ShotType", float(type) + 0.5f);
}

void tTWShotComponent::ChooseShotType(bool byDistance)
{
    tTWGolferEntity* golfer = GetGolfer();
    const tClub* club = GetClub();
    tTWGolferEntity* current = tTWGameEntity::GetCurrentGolfer(tTWGameEntity::Get());
    tTWBallEntity* currentBall = current ? current->GetBallEntity() : nullptr;
    // The tee test looks at the current golfer's ball, which need not be this component's golfer.
    // A driver on the tee is held at full length, whatever byDistance says.
    if (club && club->GetType() == kClubDriver && currentBall && currentBall->IsTeed()) {
        m_shotType = 3;
        SetShotType(3);
        tTWHUDAddonsComponent::SetDriverTee(true);
    } else {
        tTWHUDAddonsComponent::SetDriverTee(false);
        int32_t type;
        if (byDistance)
            type = ShotTypeForDistance(golfer ? golfer->GetDistanceToPin() : 0.0f, club && club->IsPutter());
        else
            type = m_shotType == 3 ? 0 : m_shotType + 1;
        SetShotType(type);
    }
    tTWShotTargetEntity* target = golfer ? golfer->GetShotTargetEntity() : nullptr;
    if (target) {
        target->Reset();
        const float toPin = golfer->GetDistanceToPin();
        // The target is only ever pulled in to the pin here, never pushed out to it.
        if (byDistance && toPin < target->GetDistance())
            target->SetDistance(toPin);
    }
}

float tTWShotComponent::GetPowerForTarget() const
{
    tTWGolferEntity* golfer = GetGolfer();
    if (!golfer || !golfer->GetGolfBagComponent())
        return 100.0f;
    const float typeDistance = GetShotTypeDistance();
    // Written as a negated test so that NaN is caught along with zero and negative lengths.
    if (!(typeDistance > 0.0f))
        return 100.0f;
    // A target at 2000 with a type length of 2743.2 needs about 73 percent; targets beyond the
    // length are capped at 100.
    return std::min(100.0f, 100.0f * golfer->GetTargetDistance() / typeDistance);
}

bool tTWShotComponent::ShouldOfferReplay(bool allowGreatShots) const
{
    return m_replayRequested != 0 || (allowGreatShots && m_shot.m_rating >= 90);
}

void tTWShotComponent::Strike()
{
    tTWBallEntity* ball = GetBall();
    if (!ball)
        return;
    tTWGameEntity::EndScoreboardSync();
    tTWGameEntity::SetRunWhilePaused(true);
    PrepareLaunch(true);
    ball->Launch(m_launch.ballVelocity, m_launch.ballSpin, false);
    RecordShot();
}

void tTWShotComponent::PrepareLaunch(bool useLie)
{
    tTWBallEntity* ball = GetBall();
    const tClub* club = GetClub();
    if (!ball || !club)
        return;
    // Cleared first, so a launch without useLie, or on a surface the club has no behaviour for,
    // does not inherit the last shot's lie.
    m_lieSpinFactor = 1.0f;
    m_lieDistanceFactor = 1.0f;
    if (useLie) {
        const int32_t surfaceId = TWGolferCourse_SurfaceAt(ball->GetPosition());
        const tSurface* surface = surfaceId >= 0 ? Surface_Get(surfaceId) : nullptr;
        const tBehaviourGroup* group = club->GetBehaviourGroup();
        const tBehaviour* b = surface && group ? group->GetBehaviour(surface) : nullptr;
        if (b) {
            const float t = ball->GetLieValue();
            // The lie value blends from low to high, and the table is in percent: low 60, high 90
            // and a lie of 0.5 give a factor of 0.75.
            m_lieSpinFactor = (b->spin.low + (b->spin.high - b->spin.low) * t) / 100.0f;
            m_lieDistanceFactor = (b->distance.low + (b->distance.high - b->distance.low) * t) / 100.0f;
        }
    }
    ComputeLaunch(club, ball);
    // Aim and slope work on the computed launch, so both must come after ComputeLaunch.
    m_launch.RotateAboutZ(m_aimAngle);
    m_launch.ApplyLieSlope(ball->GetBall());
}

void tTWShotComponent::ComputeLaunch(const tClub* club, tTWBallEntity* ball)
{
    // Setting the same type again refreshes m_shotTypeScale, which would be stale if the club had
    // changed since.
    SetShotType(m_shotType);
    m_launch.clubItemId = club->GetItemId();
    m_launch.power = m_power * m_shotTypeScale;
    // Power 80 at scale 0.5 is 40 percent; a 20000 cm club then wants 8000, and a lie factor of
    // 0.75 makes it 6000.
    const float wanted = club->GetDistanceCm() * m_launch.power / 100.0f * m_lieDistanceFactor;
    tShotLaunch scratch;
    // The speed search starts from the club's default ball position, not the player's, so the
    // chosen ball offset does not enter the attack angle given to it.
    scratch.attackAngle = std::asin(-club->GetDefaultOffset() * 20.0f / 90.0f);
    m_launch.clubheadSpeed = club->FindSwingSpeed(wanted, &scratch, true);
    tTWGolferEntity* golfer = GetGolfer();
    tTWInput* input = golfer ? golfer->GetInput() : nullptr;
    if (m_launch.power >= 100.0f && input && input->GetControlType() != 2) {
        // Power here is already scaled by the shot type, so 120 at scale 0.5 draws nothing. At 120
        // h is 2, and PXRandom_Float(1) - 0.5 is added; at exactly 100 h is 0. The sum goes back
        // into m_faceInput, which keeps GetFaceAngle in step with the launch.
        const float h = (m_launch.power - 100.0f) / 10.0f;
        m_faceInput = m_faceInput + PXRandom_Float(h / 2.0f) - h / 4.0f;
    }
    const float range = ShapeRange(club->GetType());
    // Path and shape share one limit: 0.8 + 0.5 is cut to 1, which is 21 degrees at a range of
    // 0.7.
    m_launch.pathAngle = std::clamp(m_pathInput + m_shapeInput, -1.0f, 1.0f) * range * kShapeAngle;
    m_launch.attackAngle = GetBallPositionAngle();
    m_launch.faceAngle = m_faceInput * range * kShapeAngle;
    m_launch.aimAngle = m_aimAngle;
    const float v = m_loftInput;
    const float loftRange = v > 0.0f ? club->GetLoftMax() - club->GetLoft() : club->GetLoft() - club->GetLoftMin();
    m_launch.secondFaceAngle = v * loftRange * (1.0f - std::fabs(m_ballOffset)) * kShotComponentPi / 180.0f;
    m_launch.leftHanded = golfer && golfer->IsLeftHanded() ? 1 : 0;
    m_launch.wantedDistance = wanted;
    m_launch.ClassifyShape();
    // Carries only the lie's spin factor; its distance factor has already gone into the wanted
    // distance.
    m_launch.powerFactor = m_lieSpinFactor;
    club->ComputeLaunchFrame(&m_launch);
    club->ComputeImpact(&ball->GetBall(), &m_launch);
}

void tTWShotComponent::RecordShot()
{
    tTWGolferEntity* golfer = GetGolfer();
    tTWBallEntity* ball = GetBall();
    const tClub* club = GetClub();
    tTWShotInstance& s = m_shot;
    s.m_spin = m_launch.ballSpin;
    s.m_launchVelocity = m_launch.ballVelocity;
    s.m_start = ball ? ball->GetPosition() : pvector();
    // Missing objects leave markers in the record: -1 for the lie and the golfer, 0 for the club
    // and the hole, and 1 for the stroke.
    s.m_startLie = ball ? ball->GetBall().GetLie() : -1;
    s.m_shapeClass = m_launch.shapeClass;
    s.m_wantedDistance = m_launch.wantedDistance;
    // This power includes the shot type's scale, while m_swingPower below keeps the swing's own
    // figure.
    s.m_effectivePower = m_launch.power;
    s.m_swingPower = m_power;
    s.m_shotTypeScale = m_shotTypeScale;
    s.m_shotType = m_shotType;
    s.m_aimAngle = m_aimAngle;
    s.m_golfer = int16_t(golfer ? golfer->GetGolferIndex() : -1);
    s.m_clubItemId = int16_t(club ? club->GetItemId() : 0);
    tTWShotTargetEntity* target = golfer ? golfer->GetShotTargetEntity() : nullptr;
    s.m_target = target ? target->GetPosition() : pvector();
    const tTWGolferCardComponent* card = golfer ? golfer->GetCardComponent() : nullptr;
    s.m_stroke = int16_t(card ? card->GetStrokeNumber() : 1);
    s.m_hole = int16_t(card ? card->GetCurrentHole() : 0);
    s.m_wind = ball ? ball->GetBall().GetWind() : pvector();
    s.m_seed = int32_t(PXRandom_GetSeed());
    s.ClearFlags();
}
