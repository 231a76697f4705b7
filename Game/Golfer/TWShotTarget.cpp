/*
 * Keeps the point a golfer aims at, shows it as a card on the course, and writes distance, power
 * and height difference on that card. The state is a horizontal aim and a distance from the ball;
 * stick, pointer and turning methods change these and then call Refresh, which limits them, finds
 * the ground and moves the entity. While the target is visible, Refresh also poses the card
 * towards the camera, tests the pointer, redraws the label if it changed and passes the aim points
 * to the grid lines. The label texture and its pulse are shared by the targets, and a count of
 * living targets decides when they are released.
 */
#include "Game/Golfer/TWShotTarget.h"

#include "Core/CollisionData.h"
#include "Core/Surface.h"
#include "CoreGame/Code/Components/CGComponentPosition.h"
#include "Game/Golfer/TWBallEntity.h"
#include "Game/Golfer/TWGolfer.h"
#include "Game/Golfer/TWShotComponent.h"
#include "Game/Golfer/TWGolferCourse.h"
#include "Game/Components/TWGolfBagComponent.h"
#include "Game/Components/TWGolferCardComponent.h"
#include "Game/Entities/TWSettingsEntity.h"
#include "Game/Input/TWInput.h"
#include "Game/settings/TWGameSettings.h"
#include "Core/Club.h"
#include "Game/Input/TWCursor.h"
#include "PCBitmap.h"
#include "PX2D.h"
#include "PXAsset.h"
#include "PXBitmap.h"
#include "PXCamera.h"
#include "PXFont.h"
#include "PXMaterial.h"
#include "PXModel.h"
#include "PXScreen.h"
#include "PXThread.h"
#include "Shared/Components/SHComponentRender.h"
#include "Shared/Entities/SHGridEntity.h"
#include "Shared/Utilities/SHModelHolder.h"
#include "Shared/Utilities/SHUtilities.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

bool ShotTargetFinite(const pvector& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

float ShotTargetFrameSeconds()
{
    const tPXThreadData* frame = PXThread_GetData();
    return frame ? frame->frameSeconds : 1.0f / 60.0f;
}

// Brakes a speed beyond its limit towards the limit by at most `brake`,
// never crossing it; a speed within its limit is kept.
float ShotTargetBrake(float speed, float limit, float brake)
{
    // With a limit of 6, a speed of 10 braked by 3 becomes 7, while a brake of 5 stops at 6
    // instead of falling to 5.
    if (speed > limit)
        return std::max(limit, speed - brake);
    if (speed < -limit)
        return std::min(-limit, speed + brake);
    return speed;
}

// The distance of the next club after the current one in the bag (the next
// shorter); 0 when there is none.
float ShotTargetNextShorterDistance(const tTWGolfBagComponent* bag)
{
    for (int s = bag->GetCurrentSlot() + 1; s < tTWGolfBagComponent::kSlots; ++s)
        if (const tClub* club = bag->GetClub(s))
            return club->GetDistanceCm();
    return 0.0f;
}

constexpr float kShotTargetPi = 3.14159265f;

// Shared by every shot target: the label texture, what it shows, the
// label's pulse phase and how many targets are alive (the last one puts the
// material's own picture back).
struct tShotTargetLabelShared {
    tPXBitmap* texture = nullptr;
    tTWShotTargetEntity::tLabel drawn;
    // Until this is set, the remembered label means nothing and the first draw must not be
    // skipped.
    bool hasDrawn = false;
    int32_t draws = 0;
    float phase = 0.0f;
    int32_t targets = 0;
    // Shared rather than per target, so a drag highlights the label whichever target builds it.
    uint8_t dragging = 0;
};
tShotTargetLabelShared g_shotTargetLabel;

// An asset of the pool by path, with a reference for the caller; the pool's
// current group is left as it was.
tPXAsset* ShotTargetFindAsset(const char* path, uint32_t code)
{
    tPXAssetGroup* remembered = PXAssetPool_GetCurrentGroup();
    tPXAsset* asset = PXAssetPool_GetAsset(path, code, false);
    // The group is restored after the lookup; if none was current, the pool's root is made current
    // instead.
    PXAssetPool_SetCurrentGroup(remembered ? remembered : PXAssetPool_GetRoot());
    return asset;
}

uint32_t ShotTargetBlend(uint32_t a, uint32_t b, float t)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const float ca = float((a >> shift) & 0xFF), cb = float((b >> shift) & 0xFF);
        // Each byte, alpha included, is blended on its own, and the added half rounds to nearest:
        // halfway between 0 and 255 gives 128.
        const int32_t c = int32_t(ca + (cb - ca) * t + 0.5f);
        out |= uint32_t(std::clamp(c, 0, 255)) << shift;
    }
    return out;
}

// The rotation whose x axis points along `forward`, with z kept up (no
// roll); false when forward is vertical or empty.
bool ShotTargetFacing(const pvector& forward, pquat* out)
{
    const float l = forward.Length();
    // Written as a negated test so that a NaN length fails as well. On failure the output is left
    // untouched, and callers must supply their own rotation.
    if (!(l > 0.0f) || !std::isfinite(l))
        return false;
    const pvector f = forward * (1.0f / l);
    pvector side(-f.y, f.x, 0.0f);  // up x f
    const float sl = side.Length();
    // The sideways vector shrinks to nothing as the direction nears vertical; dividing by its
    // length would then give a useless axis.
    if (!(sl > 1e-6f))
        return false;
    side = side * (1.0f / sl);
    // The cross product of forward and side. For a forward of (1, 0, 0) the side is (0, 1, 0) and
    // this gives (0, 0, 1). The axes are stored as matrix rows, the layout TestPointer also uses
    // when it transforms points.
    const pvector up(f.y * side.z - f.z * side.y, f.z * side.x - f.x * side.z, f.x * side.y - f.y * side.x);
    msmatrix m = *PXMatrix_GetIdentity();
    const pvector rows[3] = {f, side, up};
    for (int r = 0; r < 3; ++r) {
        m.m[r][0] = rows[r].x;
        m.m[r][1] = rows[r].y;
        m.m[r][2] = rows[r].z;
    }
    PXQuat_FromMatrix(&m, out);
    return true;
}

}  // namespace

bool tTWShotTargetEntity::tLabel::operator==(const tLabel& o) const
{
    // The units are compared as pointers, not as text. Equal words at different addresses would
    // only cost one extra redraw.
    return distance == o.distance && distanceUnit == o.distanceUnit && power == o.power && height == o.height &&
           heightUnit == o.heightUnit && below == o.below && colour == o.colour && powerColour == o.powerColour &&
           highlighted == o.highlighted;
}

void tTWShotTargetEntity::tLabel::Format(char (&distanceText)[24], char (&powerText)[16], char (&heightText)[24]) const
{
    std::snprintf(distanceText, sizeof distanceText, "%d %s", int(distance), distanceUnit);
    std::snprintf(powerText, sizeof powerText, "%d%%", int(power));
    // A negative count brings its own minus sign, so only the plus is added here. A slight drop
    // that rounds to nothing reads 0, while level ground reads +0.
    std::snprintf(heightText, sizeof heightText, below ? "%d %s" : "+%d %s", int(height), heightUnit);
}

tTWShotTargetEntity::tTWShotTargetEntity(tCGHash name, tTWGolferEntity* golfer) : tCGEntity(name), m_golfer(golfer)
{
    AddComponent(new tCGComponentPosition(this));
    auto* render = new tSHComponentRender(this);
    AddComponent<tCGComponentRender>(render);
    const uint32_t normal = CGComponentRender_GetPassMask(tCGHash("PASS_NORMAL"));
    const uint32_t shadows = CGComponentRender_GetPassMask(tCGHash("PASS_SHADOWS"));
    // Each item draws its own copy of the card, so both can be posed.
    m_indicatorItem = render->AddModelByName("//CourseObjects/ShotTarget", normal | shadows,
                                             tCGHash::HashString(name, "_Indicator"), 0);
    m_labelItem = render->AddModelByName("//CourseObjects/ShotTarget", normal, tCGHash::HashString(name, "_Label"), 0);
    for (tCGRenderItem* item : {m_indicatorItem, m_labelItem})
        if (item)
            item->SetVisible(false);
    FindLabelAssets();
    // Paired with the decrement in the destructor, which releases the shared texture when the
    // count runs out.
    ++g_shotTargetLabel.targets;
}

tTWShotTargetEntity::~tTWShotTargetEntity()
{
    if (--g_shotTargetLabel.targets <= 0) {
        g_shotTargetLabel.targets = 0;
        if (g_shotTargetLabel.texture) {
            // The material gets its own picture back before the shared texture's reference and
            // this target's asset references are dropped; otherwise it would go on showing the
            // label texture.
            if (m_labelMaterial)
                m_labelMaterial->SetTexture(0, 0, m_picture);
            g_shotTargetLabel.texture->DropRef();
        }
        // Also clears the record of the last label, so a target made later draws into its new
        // texture from the start.
        g_shotTargetLabel = tShotTargetLabelShared{};
    }
    for (tPXAsset* asset : {static_cast<tPXAsset*>(m_labelMaterial), static_cast<tPXAsset*>(m_picture),
                            static_cast<tPXAsset*>(m_pictureOver)})
        if (asset)
            asset->DropRef();
}

void tTWShotTargetEntity::FindLabelAssets()
{
    // Looked up only while the pointer is null, since each successful lookup takes a reference and
    // the destructor drops just one. DrawLabel calls this again, so assets that load late are
    // still picked up.
    if (!m_labelMaterial)
        m_labelMaterial = static_cast<tPXMaterial*>(ShotTargetFindAsset("//CourseObjects/ShotTarget", kPXMaterial_Code));
    if (!m_picture)
        m_picture = static_cast<tPXBitmap*>(ShotTargetFindAsset("//CourseObjects/shot_target", kPXBitmap_Code));
    if (!m_pictureOver)
        m_pictureOver = static_cast<tPXBitmap*>(ShotTargetFindAsset("//CourseObjects/shot_target_over", kPXBitmap_Code));
}

bool tTWShotTargetEntity::tPose::operator==(const tPose& o) const
{
    // Floats are compared exactly, so the slightest change poses the card again. The camera flag
    // tells a missing camera from one at the origin with no field of view.
    return at.x == o.at.x && at.y == o.at.y && at.z == o.at.z && eye.x == o.eye.x && eye.y == o.eye.y &&
           eye.z == o.eye.z && fov == o.fov && aim == o.aim && hasCamera == o.hasCamera;
}

void tTWShotTargetEntity::SetVisible(bool on)
{
    // Forgetting the pose makes the next Refresh orient the models again even if the point, aim
    // and camera have not changed.
    m_poseKnown = 0;
    m_visible = on ? 1 : 0;
    for (tCGRenderItem* item : {m_indicatorItem, m_labelItem})
        if (item)
            item->SetVisible(on);
    if (!on)
        m_pointerOver = 0;
    // The swings show the target every frame they aim: the grid then sees a
    // change of line mode even while the target stands still.
    if (on)
        FeedAimLines(GetBallPosition(), GetPosition());
}

void tTWShotTargetEntity::SetDragInProgress(bool on)
{
    g_shotTargetLabel.dragging = on ? 1 : 0;
}

tPXBitmap* tTWShotTargetEntity::GetLabelTexture()
{
    return g_shotTargetLabel.texture;
}

int32_t tTWShotTargetEntity::GetLabelDrawCount()
{
    return g_shotTargetLabel.draws;
}

pvector tTWShotTargetEntity::GetPosition() const
{
    pvector p;
    if (const tCGComponentPosition* position = GetComponent<tCGComponentPosition>())
        position->GetWorldPosition(p);
    return p;
}

pvector tTWShotTargetEntity::GetBallPosition() const
{
    tTWBallEntity* ball = m_golfer ? m_golfer->GetBallEntity() : nullptr;
    return ball ? ball->GetPosition() : pvector();
}

pvector tTWShotTargetEntity::GetAimDirection() const
{
    // The stored aim need not have length 1: Refresh may leave the full vector from ball to target
    // in it. A zero aim is returned as zero.
    pvector a(m_aim.x, m_aim.y, 0.0f);
    const float l = a.Length();
    return l > 0.0f ? a * (1.0f / l) : a;
}

void tTWShotTargetEntity::SetTargetPosition(const pvector& point)
{
    // Splits the point into direction and distance, ignoring height: an offset of (300, 400, 50)
    // gives aim (0.6, 0.8) and distance 500. A point on the ball itself, or one that is not
    // finite, aims along x with distance 0. Refresh then applies its own limits.
    pvector d = point - GetBallPosition();
    d.z = 0.0f;
    float l = d.Length();
    if (!std::isfinite(l))
        l = 0.0f;
    m_aim = l > 0.0f ? d * (1.0f / l) : pvector(1.0f, 0.0f, 0.0f);
    if (!ShotTargetFinite(m_aim))
        m_aim = pvector(0.0f, 0.0f, 0.0f);
    m_distance = l;
    Refresh();
}

void tTWShotTargetEntity::SetDistance(float distance)
{
    m_distance = distance;
    Refresh();
}

void tTWShotTargetEntity::FitDistanceToClub()
{
    if (!m_golfer || !m_golfer->GetGolfBagComponent())
        return;
    const float reach = m_golfer->GetShotComponent()->GetShotTypeDistance();
    // At least the pin's distance, but the club's reach has the last word: 9000 with the pin at
    // 12000 and a reach of 10000 gives 10000.
    m_distance = std::min(std::max(m_distance, m_golfer->GetDistanceToPin()), reach);
    Refresh();
}

void tTWShotTargetEntity::EndPointerDrag()
{
    // Clears the speed built up in MoveTarget, so that it does not carry on into later movement.
    m_velocity = pvector(0.0f, 0.0f, 0.0f);
    Refresh();
}

void tTWShotTargetEntity::Reset()
{
    if (m_golfer && m_golfer->GetShotComponent())
        m_distance = m_golfer->GetShotComponent()->GetShotTypeDistance();
    Refresh();
}

void tTWShotTargetEntity::AimWithInput(float value)
{
    // The value is a turning rate in radians per second: 0.6 over a frame of 1/60 second turns the
    // aim by 0.01.
    m_aim.RotateAboutZ(value * ShotTargetFrameSeconds());
    Refresh();
}

float tTWShotTargetEntity::GetMoveScale() const
{
    const pxcamera* camera = PXScreen_GetCurrentCamera();
    if (!camera)
        return 0.0f;
    const float d = (camera->position - GetPosition()).Length();
    // The world length that covers a screen size of 250 at the target's distance from the camera,
    // so the target crosses the screen at a similar pace near and far. With no camera the scale is
    // 0 and input does not move it.
    const float v = SH_ScreenToWorldSize(250.0f, d, nullptr);
    return std::isfinite(v) ? v : 0.0f;
}

// The x part of the velocity is a turning rate and the y part a change of distance per second;
// both last between calls. A negative distance argument means the current one. A true result tells
// the caller that the input moved the target and that the club may need choosing again.
bool tTWShotTargetEntity::MoveTarget(float inputAngle, float inputAmount, float distance, bool keepDistance)
{
    const float dt = ShotTargetFrameSeconds();
    const float v = GetMoveScale();
    const float c = distance < 0.0f ? m_distance : distance;
    // A zero distance turns at no speed rather than dividing by it.
    const float perDistance = c > 0.0f ? v / c : 0.0f;
    const float m = inputAmount;
    m_velocity.x += perDistance * dt * m * -std::cos(inputAngle);
    m_velocity.y += v * dt * m * std::sin(inputAngle);
    // Below 0.1 the input counts as released: both limits become 0 and the brake brings the target
    // to rest.
    bool moved = m >= 0.1f;
    float turnLimit = moved ? m * std::fabs(std::cos(inputAngle)) * perDistance : 0.0f;
    float distanceLimit = moved && !keepDistance ? m * std::fabs(std::sin(inputAngle)) * v : 0.0f;
    if (!std::isfinite(turnLimit))
        turnLimit = 0.0f;
    if (!std::isfinite(distanceLimit))
        distanceLimit = 0.0f;
    // Full input gains speed at v per second but the brake removes 4v, so top speed takes about a
    // second to reach and a quarter of a second to lose.
    m_velocity.x = ShotTargetBrake(m_velocity.x, turnLimit, 4.0f * perDistance * dt);
    m_velocity.y = ShotTargetBrake(m_velocity.y, distanceLimit, 4.0f * v * dt);
    if (!ShotTargetFinite(m_velocity))
        m_velocity = pvector(0.0f, 0.0f, 0.0f);
    m_aim.RotateAboutZ(m_velocity.x * dt);
    if (moved && !keepDistance) {
        const float n = c + m_velocity.y * dt;
        tTWGolfBagComponent* bag = m_golfer ? m_golfer->GetGolfBagComponent() : nullptr;
        if (bag && bag->GetCurrentClub()) {
            const float current = bag->GetClubDistance();
            // Going past the current club switches to a longer one before the distance is set,
            // because the shot component's reach is used for the label's power.
            if (n > current) {
                m_golfer->SelectClubForDistance(n, false);
            } else {
                const float shorter = ShotTargetNextShorterDistance(bag);
                // With the current club at 15000 and the next shorter at 13500, a distance of
                // 12000 leaves the result true so the caller picks a club, while 14000 turns it
                // false and the club stays.
                if (!(shorter > n && shorter != current))
                    moved = false;
            }
        }
        SetDistance(n);
    }
    // Needed even when the distance was not set, since the aim may still have turned.
    Refresh();
    return moved;
}

void tTWShotTargetEntity::AimWithStick()
{
    tTWInput* input = m_golfer ? m_golfer->GetInput() : nullptr;
    if (!input)
        return;
    // Opposite inputs are subtracted, so pressing both cancels out. With no input the angle is set
    // to 0 rather than taken from atan2.
    const float x = input->GetValue(0x2) - input->GetValue(0x1);
    const float y = input->GetValue(0x4) - input->GetValue(0x8);
    float amount = std::sqrt(x * x + y * y);
    float angle = amount > 0.0f ? std::atan2(y, x) : 0.0f;
    if (!std::isfinite(amount) || !std::isfinite(angle))
        amount = angle = 0.0f;
    // By now the distance member holds the new value after Refresh has limited it, so the club is
    // chosen for where the target really ended up.
    if (MoveTarget(angle, amount, m_distance, false))
        m_golfer->SelectClubForDistance(m_distance, false);
}

void tTWShotTargetEntity::TurnAndMove(float angle, float change)
{
    m_aim.RotateAboutZ(angle);
    tTWGolfBagComponent* bag = m_golfer ? m_golfer->GetGolfBagComponent() : nullptr;
    if (change != 0.0f && bag) {
        // Measured from the position before this turn is applied to the entity. Turning does not
        // alter the length, so the old point still gives the right distance.
        pvector d = GetPosition() - GetBallPosition();
        d.z = 0.0f;
        float n = d.Length() + change;
        const float current = bag->GetClubDistance();
        const float shorter = ShotTargetNextShorterDistance(bag);
        if (n > current)
            m_golfer->SelectClubForDistance(n, false);
        else if (n < shorter && shorter != current)
            m_golfer->SelectClubForDistance(n, false);
        // Reads the club distance again, because the selection above may have changed it. The
        // inner maximum keeps the upper bound from falling below the lower one, which std::clamp
        // does not allow.
        n = std::clamp(n, 15.19996f, std::max(15.19996f, bag->GetClubDistance()));
        SetDistance(n);
    }
    Refresh();
}

// Keeps the aim within 45 degrees either side of the direction to the given shot. For a shot along
// (100, 0) and an aim of (0, 1) the result is about (70.7, 70.7); it takes the shot vector's
// length, and Refresh normalises it.
pvector tTWShotTargetEntity::ClampChallengeAim(const pvector& toShot, const pvector& aim)
{
    const pvector r(toShot.x, toShot.y, 0.0f);
    const pvector a(aim.x, aim.y, 0.0f);
    const float rl = r.Length();
    const float al = a.Length();
    if (!(rl > 0.0f) || !(al > 0.0f))
        return a;
    constexpr float kLimit = 0.7853982f;
    const float cross = r.x * a.y - r.y * a.x;
    // The absolute cross product gives an unsigned angle from 0 to pi; the sign is used afterwards
    // to pick the side to turn to.
    const float angle = std::atan2(std::fabs(cross), r.Dot(a));
    if (!(angle > kLimit))
        return a;
    pvector out = r;
    out.RotateAboutZ(cross >= 0.0f ? kLimit : -kLimit);
    return out;
}

// Turns aim and distance into a point on the ground. Every change to the target ends here, so the
// limits hold whichever method made it, and the label and lines are refreshed from the same point.
void tTWShotTargetEntity::Refresh()
{
    if (!ShotTargetFinite(m_aim))
        m_aim = pvector(0.0f, 0.0f, 0.0f);
    const tTWGameSettings& settings = tTWSettingsEntity::GetGameSettings();
    const tTWGolferCardComponent* card = m_golfer ? m_golfer->GetCardComponent() : nullptr;
    pvector shot;
    if (settings.m_gameMode == 1 && settings.m_challengeKind == 0 && card &&
        TWGolferCourse_GetFirstShot(card->GetCurrentHole(), &shot)) {
        m_aim = ClampChallengeAim(shot - GetBallPosition(), m_aim);
    }
    pvector w(m_aim.x, m_aim.y, 0.0f);
    const float wl = w.Length();
    if (wl > 0.0f)
        w = w * (1.0f / wl);
    if (!std::isfinite(m_distance))
        m_distance = 0.0f;
    m_distance = std::clamp(m_distance, kMinDistance, kMaxDistance);
    const pvector ball = GetBallPosition();
    pvector p = ball + w * m_distance;
    const tCollisionData* mesh = TWGolferCourse_GetMesh();
    tCollisionResult ground;
    const bool found = mesh && mesh->FindGround(p, &ground);
    m_zone = found ? TWGolferCourse_Zone(p) : 0;
    // Without ground, or in zone 1, the target stays where it was. Aim and distance are worked out
    // again from that old point, otherwise they would describe a place the card is not at.
    if (!found || m_zone == 1) {
        p = GetPosition();
        m_zone = TWGolferCourse_Zone(p);
        pvector d = p - ball;
        d.z = 0.0f;
        m_aim = d;
        m_distance = d.Length();
    } else {
        p.z = ground.point.z + (Surface_HasFlags(ground.surface, kSurfaceCup) ? 15.24f : 0.0f);
    }
    if (!ShotTargetFinite(p))
        p = pvector(0.0f, 0.0f, 0.0f);
    if (tCGComponentPosition* position = GetComponent<tCGComponentPosition>())
        position->SetWorldPosition(p);
    if (m_indicatorItem && m_indicatorItem->GetModel() && m_visible) {
        // The order is needed: the pointer test reads the model's matrices after posing, and the
        // label needs the result of the pointer test for its highlight.
        OrientModels(p);
        TestPointer();
        DrawLabel(ball, p);
    }
    if (m_visible)
        FeedAimLines(ball, p);
}

void tTWShotTargetEntity::OrientModels(const pvector& p)
{
    const pxcamera* camera = PXScreen_GetCurrentCamera();
    // The golfer's aim angle is this target's aim.
    const pvector direction = GetAimDirection();
    const float aim = std::atan2(direction.y, direction.x);
    // The pose only changes with the point, the aim or the camera.
    const tPose pose{p, camera ? camera->position : pvector(), camera ? camera->fov : 0.0f, aim, camera != nullptr};
    if (m_poseKnown && pose == m_pose)
        return;
    m_pose = pose;
    m_poseKnown = 1;
    // Starts out facing back along the aim, towards the ball. With no camera this heading also
    // serves as the view direction, so no further turn is added.
    float heading = aim + kShotTargetPi;
    const pvector toCamera = camera ? camera->position - p : pvector(std::cos(heading), std::sin(heading), 0.0f);
    const float d = toCamera.Length();
    // The wanted screen size shrinks with distance: 128 up to 5000, 80 at 10000, and 32 from 15000
    // on.
    const float size = d <= 5000.0f ? 128.0f : d > 15000.0f ? 32.0f : 128.0f + (32.0f - 128.0f) * (d - 5000.0f) / 10000.0f;
    // Half-way round towards the camera.
    float turn = std::atan2(toCamera.y, toCamera.x) - heading;
    // Brings the turn into the half circle either side of zero, so that halving it takes the short
    // way round. Exactly minus pi is moved to plus pi, giving both cases the same direction.
    turn = std::remainder(turn, 2.0f * kShotTargetPi);
    if (turn <= -kShotTargetPi)
        turn += 2.0f * kShotTargetPi;
    heading += 0.5f * turn;
    float scale = camera ? SH_ScreenToWorldSize(size, d, nullptr) / 128.0f : 1.0f;
    if (!std::isfinite(scale) || !(scale > 0.0f))
        scale = 1.0f;
    pquat towardsHeading, towardsCamera, rotation;
    ShotTargetFacing(pvector(std::cos(heading), std::sin(heading), 0.0f), &towardsHeading);
    // From straight above or below, no facing rotation exists towards the camera, and the level
    // heading is used alone.
    if (ShotTargetFacing(toCamera, &towardsCamera))
        PXQuat_Slerp(&towardsCamera, &towardsHeading, 0.75f, &rotation);
    else
        rotation = towardsHeading;
    for (tCGRenderItem* item : {m_indicatorItem, m_labelItem}) {
        tSHModel holder;
        holder.SetModel(item ? item->GetModel() : nullptr);
        holder.SetTransform(p, rotation, pvector(scale, scale, scale));
    }
}

void tTWShotTargetEntity::TestPointer()
{
    tPXModel* model = m_labelItem ? m_labelItem->GetModel() : nullptr;
    const msmatrix* world = model ? model->GetNodeMatrices() : nullptr;
    tTWCursor* cursor = TWCursor_GetInstance(0);
    // Cleared before the checks, so each early return leaves the pointer as not over the label.
    m_pointerOver = 0;
    // Without a pointer on screen nothing can be over the label.
    if (!world || !cursor || cursor->IsHidden() || !cursor->IsPointerPresent())
        return;
    static const pvector kCorners[4] = {
        {0.0f, -48.0f, 104.0f}, {0.0f, 48.0f, 104.0f}, {0.0f, -48.0f, 0.0f}, {0.0f, 8.0f, 0.0f}};
    pvector screen[4];
    for (int i = 0; i < 4; ++i) {
        const pvector& c = kCorners[i];
        const pvector w(c.x * world->m[0][0] + c.y * world->m[1][0] + c.z * world->m[2][0] + world->m[3][0],
                        c.x * world->m[0][1] + c.y * world->m[1][1] + c.z * world->m[2][1] + world->m[3][1],
                        c.x * world->m[0][2] + c.y * world->m[1][2] + c.z * world->m[2][2] + world->m[3][2]);
        // If any corner cannot be projected the screen box would be meaningless, and the test ends
        // with no hit.
        if (!SH_ProjectToScreen(&screen[i], w, nullptr))
            return;
    }
    float x = 0.0f, y = 0.0f;
    cursor->GetPosition(&x, &y);
    // The box is upright on screen, with its sides taken from the two top corners and its height
    // from the corners on one side. Corners at (100, 50), (180, 50) and (100, 140) accept x from
    // 100 to 180 and y from 50 to 140.
    const float x0 = std::min(screen[0].x, screen[1].x), x1 = std::max(screen[0].x, screen[1].x);
    const float y0 = std::min(screen[0].y, screen[2].y), y1 = std::max(screen[0].y, screen[2].y);
    m_pointerOver = x >= x0 && x <= x1 && y >= y0 && y <= y1 ? 1 : 0;
}

tTWShotTargetEntity::tLabel tTWShotTargetEntity::MakeLabel() const
{
    return MakeLabel(GetBallPosition(), GetPosition());
}

tTWShotTargetEntity::tLabel tTWShotTargetEntity::MakeLabel(const pvector& ball, const pvector& at) const
{
    tLabel label;
    const bool inZone = m_zone == 1 || m_zone == 2;
    // In zones 1 and 2 the colour swings with the shared phase: a sine of -1 gives red, +1 gives
    // white.
    label.colour = inZone ? ShotTargetBlend(kLabelRed, kLabelWhite, (std::sin(g_shotTargetLabel.phase) + 1.0f) * 0.5f)
                          : kLabelWhite;
    label.distance = SH_DistanceToUnits(m_distance, &label.distanceUnit);
    tTWShotComponent* shot = m_golfer ? m_golfer->GetShotComponent() : nullptr;
    const float reach = shot ? shot->GetShotTypeDistance() : 0.0f;
    // The share of the club's reach in percent, not yet capped: 9000 out of 12000 gives 75, 13000
    // gives about 108.
    const float asked = reach > 0.0f ? m_distance * 100.0f / reach : 0.0f;
    // The shot's power for this distance (the shot component's power for
    // the target, read here without looking the target up again).
    label.power = reach > 0.0f && m_golfer->GetGolfBagComponent() ? int32_t(std::min(100.0f, asked)) : 100;
    // Uses the uncapped figure, so a distance beyond reach shows 100% in red. Just over the reach,
    // below 101, is tolerated, and in zones 1 and 2 the pulsing colour wins.
    label.powerColour = asked < 101.0f || inZone ? label.colour : kLabelRed;
    // Target height over the ground under the ball.
    float rise = m_golfer ? at.z - (ball.z - tTWBallEntity::kRadius) : 0.0f;
    if (!std::isfinite(rise))
        rise = 0.0f;
    label.height = SH_DistanceToUnits(rise, &label.heightUnit);
    // The sign of the difference, not of its rounded count, picks the plus.
    label.below = rise < 0.0f ? 1 : 0;
    // Without the highlighted picture loaded the flag stays 0, so DrawLabel does not choose a null
    // bitmap.
    label.highlighted = (m_pointerOver || g_shotTargetLabel.dragging) && m_pictureOver ? 1 : 0;
    return label;
}

void tTWShotTargetEntity::DrawLabel(const pvector& ball, const pvector& at)
{
    tShotTargetLabelShared& shared = g_shotTargetLabel;
    FindLabelAssets();
    if (!shared.texture) {
        tPXAssetGroup* remembered = PXAssetPool_GetCurrentGroup();
        // The texture is created with the course objects group current, and the earlier group is
        // put back straight after.
        PXAssetPool_CreateGroup("//CourseObjects", true);
        shared.texture = MSBitmap_Create("target_rt", kLabelSize, kLabelSize, PXBITMAP_RENDERBUFFER, 2, nullptr, 0, 1);
        PXAssetPool_SetCurrentGroup(remembered ? remembered : PXAssetPool_GetRoot());
        if (shared.texture) {
            shared.texture->SetFilterMode(1);
            shared.texture->Header().clampX = 1;
            shared.texture->Header().clampY = 1;
        }
    }
    // The material may have loaded after the texture was made.
    tPXMaterial::tEffect* effect = m_labelMaterial ? m_labelMaterial->GetEffect(0) : nullptr;
    if (shared.texture && effect && effect->GetTexture(0) != shared.texture)
        m_labelMaterial->SetTexture(0, 0, shared.texture);
    if (!shared.texture || !m_picture)
        return;
    const tLabel label = MakeLabel(ball, at);
    // Half a turn per second, so a full pulse takes two seconds with one call a frame. It moves on
    // before the early return below, or the pulse would stall whenever the label looked unchanged.
    shared.phase = std::remainder(shared.phase + kShotTargetPi * ShotTargetFrameSeconds(), 2.0f * kShotTargetPi);
    // A steady label costs no rendering. In zones 1 and 2 the changing colour makes the labels
    // differ, which is what redraws the pulse.
    if (shared.hasDrawn && label == shared.drawn)
        return;
    tPXRenderTargetDesc desc;
    desc.bitmap = shared.texture;
    desc.depthMode = 1;
    // On failure the remembered label is left alone, so the next call tries again.
    if (!PXScreen_SetRenderTarget(desc))
        return;
    PX2D_Clear(0, 1 | 4);
    PX2D_DrawBitmap(label.highlighted ? m_pictureOver : m_picture, 256.0f, 176.0f, 5, 0xE0FFFFFFu);
    char distance[24], power[16], height[24];
    label.Format(distance, power, height);
    PXFont_DrawText(nullptr, 0x82, label.colour, distance, 320.0f, 240.0f, nullptr, 1.0f, 1.0f);
    PXFont_DrawText(nullptr, 0x82, label.powerColour, power, 320.0f, 256.0f, nullptr, 1.0f, 1.0f);
    PXFont_DrawText(nullptr, 0x82, kLabelHeightColour, height, 320.0f, 210.0f, nullptr, 1.0f, 1.0f);
    // Queued drawing has to be flushed and resolved while the label texture is still the target;
    // only then is the default target set again.
    PX2D_Flush();
    PXScreen_Resolve();
    PXScreen_SetRenderTarget(tPXRenderTargetDesc{});
    shared.drawn = label;
    shared.hasDrawn = true;
    ++shared.draws;
}

void tTWShotTargetEntity::FeedAimLines(const pvector& ball, const pvector& at)
{
    tSHRenderItemOrlixLines* lines = tSHRenderItemOrlixLines::GetInstance();
    pvector pin;
    // Without a known pin position nothing is passed on, and the lines keep whatever points they
    // last received.
    if (!lines || !m_golfer || !m_golfer->GetPinPosition(&pin))
        return;
    const tTWGolfBagComponent* bag = m_golfer->GetGolfBagComponent();
    const tClub* club = bag ? bag->GetCurrentClub() : nullptr;
    lines->SetAimPoints(ball, at, pin, club && club->IsPutter());
}
