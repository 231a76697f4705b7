// The golfer on screen: the pose every golfer state refreshes, facing,
// stepping aside, the first-person hands, the club trail, the animation
// variables of a shot and the animations after a hole and a round.

#include "Game/Golfer/TWGolfer.h"

#include "Core/Ball.h"
#include "Core/Club.h"
#include "Core/Surface.h"
#include "CoreGame/Code/CGNamedIds.h"
#include "CoreGame/Code/Components/CGComponentPosition.h"
#include "Game/Components/TWGolfBagComponent.h"
#include "Game/Components/TWGolferCardComponent.h"
#include "Game/Components/TWRoundComponent.h"
#include "Game/Flow/TWGameFlow.h"
#include "Game/Golfer/TWBallEntity.h"
#include "Game/Golfer/TWShotTarget.h"
#include "Shared/Components/SHComponentRender.h"

#include "PXAnimList.h"
#include "PXBitmap.h"
#include "PXMaterial.h"
#include "PXModel.h"
#include "PXGraphNodes.h"
#include "PXStateGraph.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

constexpr float kPoseQuarterTurn = 1.5707964f;
constexpr float kPoseStanceStep = 0.043633234f;  // 2.5 degrees
constexpr uint32_t kPoseTrailColour = 0x20DDE3E6u;
constexpr float kPoseTrailLifetime = 800.0f;
constexpr float kPoseYardCm = 91.44f;

// The current state's clip, null without one.
const tPXAnim* PoseCurrentClip(tTWAnimComponent* anim)
{
    tPXStateGraph* graph = anim ? anim->GetStateGraph() : nullptr;
    tPXStateGraph::tActiveState* state = graph ? graph->GetCurrentState() : nullptr;
    // A state whose first animation node is of another type fails the cast and counts as having no
    // clip.
    auto* node = state ? dynamic_cast<tPXAnimationNode*>(state->GetFirstAnimationNode()) : nullptr;
    const tPXAnim* clip = node ? node->m_anim : nullptr;
    // A clip whose data is missing counts as none too, which lets the callers read clip->data
    // after a single null test.
    return clip && clip->data ? clip : nullptr;
}

float PoseFrameRate(const tPXAnim* clip)
{
    // Callers divide by this rate, so a clip with a zero or negative rate plays as 30 frames a
    // second.
    return clip->data->frameRate > 0.0f ? clip->data->frameRate : 30.0f;
}

// The time (ms) of the current state's "Ball" key; false without one.
bool PoseBallKeyTime(tTWAnimComponent* anim, float* out)
{
    const tPXAnim* clip = PoseCurrentClip(anim);
    const tPXAnimEventTrack* track = clip ? clip->data->FindTrack("Ball") : nullptr;
    const tPXAnimEvent* key = track ? track->FindEvent("Ball") : nullptr;
    // A "Ball" track without an event of that name falls back to its first event. A key at frame
    // 45 of a 30 fps clip gives 1500 ms.
    if (!key && track)
        key = track->GetEvent(0);
    if (!key)
        return false;
    *out = key->frame / PoseFrameRate(clip) * 1000.0f;
    return true;
}

}  // namespace

// Looks up the track event nearest to ms and returns that event's value, taken as a frame number,
// in ms; nothing is interpolated. At 30 fps with events at frame 10 (value 40) and frame 20 (value
// 70), 400 ms is nearer to the first (333 ms) and gives 1333 ms. On false, out is left untouched.
bool tTWGolferEntity::MapAnimationTime(const char* table, float ms, float* out) const
{
    const tPXAnim* clip = PoseCurrentClip(m_anim);
    const tPXAnimEventTrack* track = clip ? clip->data->FindTrack(table) : nullptr;
    if (!track || track->GetEventCount() == 0)
        return false;
    const float perFrame = 1000.0f / PoseFrameRate(clip);
    const tPXAnimEvent* nearest = nullptr;
    for (int32_t i = 0; i < track->GetEventCount(); ++i) {
        const tPXAnimEvent* e = track->GetEvent(i);
        // The strict comparison keeps the earlier event of the track when two are equally near.
        if (!nearest || std::fabs(e->frame * perFrame - ms) < std::fabs(nearest->frame * perFrame - ms))
            nearest = e;
    }
    *out = nearest->value * perFrame;
    return true;
}

// Sets the inputs of the pose, updates it, and only then reads the club and ball matrices, so the
// club model, ball and trail follow this frame's pose and not the last one. With address set, the
// golfer is posed at the shot's start position; otherwise the pose runs free of the ball.
void tTWGolferEntity::UpdatePose(bool address)
{
    if (!m_anim)
        return;
    m_anim->SetLeftHanded(m_leftHanded != 0);
    // Visible hands mean ShowHandsOnly ran last. Testing this before they are hidden below limits
    // the texture reset to the switch back to the full body.
    if (m_handsItem && m_handsItem->IsVisible())
        ResetHandTextures();
    if (m_bodyItem)
        m_bodyItem->SetVisible(true);
    if (m_handsItem)
        m_handsItem->SetVisible(false);
    if (m_bag)
        m_bag->SetClubModelVisible(true);
    // Stance and ball offset go back to zero so that the values of an earlier address do not carry
    // into the free pose.
    if (!address) {
        m_anim->SetStance(0.0f);
        m_anim->SetBallOffset(0.0f);
        m_anim->UpdateFree();
    } else {
        // The sine keeps the offset within -90 to 90: an angle of 0 gives 0 and one of 30 degrees
        // gives 45.
        m_anim->SetBallOffset(std::sin(m_shot->GetBallPositionAngle()) * 90.0f);
        m_anim->SetStance(m_shot->GetPathInput());
        m_anim->UpdateAtBall(GetShotStartPosition());
    }
    if (m_bag && m_anim->GetClubMatrix())
        m_bag->UpdateClubModel(m_anim->GetClubMatrix());
    float key;
    tTWBallEntity* ball = GetBallEntity();
    // The ball takes the animation's ball matrix only from the "Ball" key onwards; before it, or
    // in a clip without such a key, its node matrix is not written here.
    if (ball && m_anim->GetBallMatrix() && PoseBallKeyTime(m_anim, &key) && m_anim->GetElapsed() >= key)
        ball->SetNodeMatrix(*m_anim->GetBallMatrix());
    m_addressPose = address ? 1 : 0;
    UpdateSwingTrail();
}

void tTWGolferEntity::SwingTrailPoints(int32_t clubType, pvector* a, pvector* b)
{
    struct tPoints {
        float a[3], b[3];
    };
    // Each row holds two points in the space of the club matrix; UpdateSwingTrail transforms both
    // and runs the trail midway between them.
    static const tPoints kTrail[] = {
        {{83.793f, -2.726f, -2.249f}, {86.431f, -2.726f, 8.451f}},   // putter
        {{82.323f, -0.462f, -0.202f}, {85.533f, -1.494f, 10.423f}},  // wedges
        {{86.497f, -1.069f, 0.167f}, {89.776f, -1.21f, 8.793f}},     // irons
        {{100.873f, -3.799f, 0.0f}, {107.782f, -4.378f, 10.041f}},   // rescue woods
        {{101.488f, -4.215f, 0.0f}, {104.799f, -4.215f, 8.565f}},    // woods
        {{101.885f, -1.88f, 0.0f}, {106.9f, -1.88f, 8.533f}},        // drivers
    };
    // Types 1 to 5 share the wedge row, 6, 7 and 8 take rows 2, 3 and 4, and 9 or more takes row
    // 5. Zero and negative types stay on the putter row.
    int row = 0;
    if (clubType >= 9)
        row = 5;
    else if (clubType >= 6)
        row = clubType - 4;
    else if (clubType >= 1)
        row = 1;
    const tPoints& p = kTrail[row];
    *a = pvector(p.a[0], p.a[1], p.a[2]);
    *b = pvector(p.b[0], p.b[1], p.b[2]);
}

void tTWGolferEntity::UpdateSwingTrail()
{
    if (!m_anim || !m_trail)
        return;
    const float t = m_anim->GetElapsed();
    // The trail grows only strictly between markers 1 and 4, and the count test makes sure marker
    // 4 exists before it is read. Any frame outside that window asks for a restart, so the next
    // swing does not join onto the previous trail.
    if (!(m_anim->GetMarkerCount() > 4 && t > m_anim->GetMarker(1) && t < m_anim->GetMarker(4))) {
        m_trailRestart = 1;
        return;
    }
    const msmatrix* club = m_anim->GetClubMatrix();
    const tClub* current = m_bag ? m_bag->GetCurrentClub() : nullptr;
    // Returning here leaves the restart flag as it was, so a pending restart waits for the first
    // frame that has both a matrix and a club.
    if (!club || !current)
        return;
    pvector a, b, wa, wb;
    SwingTrailPoints(current->GetType(), &a, &b);
    PXMath_Vec3Transform(&wa, &a, club);
    PXMath_Vec3Transform(&wb, &b, club);
    // The first point of a swing clears the trail and sizes it for the current club. Half the
    // distance between the two points is passed because the trail follows their midpoint: about
    // 5.5 for the putter row if the matrix does not scale. A putter passes colour 0 instead of the
    // tint.
    if (m_trailRestart) {
        const pvector d = wb - wa;
        m_trail->ResetTimed(3, std::sqrt(d.Dot(d)) / 2.0f, current->IsPutter() ? 0u : kPoseTrailColour,
                            kPoseTrailLifetime);
        m_trailRestart = 0;
    }
    m_trail->AddPoint((wa + wb) * 0.5f);
}

void tTWGolferEntity::RestartSwingTrail()
{
    if (m_trail)
        m_trail->ResetTimed(3, 0.0f, 0u, kPoseTrailLifetime);
    // The reset above has zero size and colour, so the flag makes the next point reset the trail
    // again with the club's real values.
    m_trailRestart = 1;
}

// Moves both the entity and the animation's anchor onto the ball before turning, so the two stay
// in agreement. Without a ball only the heading changes.
void tTWGolferEntity::FaceAim(bool withStance)
{
    tTWBallEntity* ball = GetBallEntity();
    if (ball) {
        if (tCGComponentPosition* position = GetComponent<tCGComponentPosition>())
            position->SetWorldPosition(ball->GetPosition());
        if (m_anim)
            m_anim->GetAnchor() = ball->GetPosition();
    }
    FaceHeading(GetAimAngle(), withStance);
}

void tTWGolferEntity::FaceHeading(float heading, bool withStance)
{
    // A golfer stands side-on to the aim, so the body turns a quarter turn, the sign depending on
    // the hand, and then 2.5 degrees per unit of path input. A right-hander with heading 0 and
    // path input 2 ends at -90 + 5 = -85 degrees.
    if (withStance) {
        heading += m_leftHanded ? kPoseQuarterTurn : -kPoseQuarterTurn;
        heading += m_shot->GetPathInput() * kPoseStanceStep;
    }
    if (m_anim)
        m_anim->GetRotation() = pvector(0.0f, 0.0f, heading);
}

void tTWGolferEntity::LookAtBall()
{
    if (tTWBallEntity* ball = GetBallEntity(); ball && m_anim)
        m_anim->SetLookAt(ball->GetPosition());
}

void tTWGolferEntity::LookAtPin()
{
    pvector pin;
    if (m_anim && GetPinPosition(&pin))
        m_anim->SetLookAt(pin);
}

// Takes the golfer out of view and moves the entity off the ball's spot, to the side given by the
// same signed quarter turn as in FaceHeading. The body, hands, club and target are hidden even
// when there is no ball.
void tTWGolferEntity::StepAside()
{
    tTWBallEntity* ball = GetBallEntity();
    if (tCGComponentPosition* position = GetComponent<tCGComponentPosition>(); position && ball) {
        pvector aside = GetAimDirection();
        aside.RotateAboutZ(m_leftHanded ? 1.5707964f : -1.5707964f);
        position->SetWorldPosition(ball->GetPosition() + aside * 150.0f);
    }
    if (m_bodyItem)
        m_bodyItem->SetVisible(false);
    if (m_handsItem)
        m_handsItem->SetVisible(false);
    if (m_bag)
        m_bag->SetClubModelVisible(false);
    if (tTWShotTargetEntity* target = GetShotTargetEntity())
        target->SetVisible(false);
    if (!ball)
        return;
    tTWRoundComponent* round = tTWGameEntity::Get() ? tTWGameEntity::Get()->GetRound() : nullptr;
    // The order of these tests matters: a golfer without a card, without strokes or with the hole
    // finished shows no ball, even on the green. The green is tested next, ahead of the
    // shared-ball rule.
    if (!m_card || m_card->HasNoStrokes() || m_card->IsHoleFinished()) {
        ball->SetVisible(false, false);
    } else if (IsBallOnGreen()) {
        ball->SetVisible(false, true);
    } else if (round && round->IsSharedBall()) {
        // With a shared ball only the first golfer of each side shows it, so partners do not both
        // draw one.
        const bool first = round->GetSideGolfer(0, 0) == &m_roundLink || round->GetSideGolfer(1, 0) == &m_roundLink;
        ball->SetVisible(first, false);
    } else {
        ball->SetVisible(true, false);
    }
}

void tTWGolferEntity::ShowHandsOnly()
{
    if (!m_anim)
        return;
    // This may remove the hands item and load another, so it has to run before anything below uses
    // m_handsItem.
    EnsureHandsModel();
    m_anim->SetLeftHanded(m_leftHanded != 0);
    // The body is still visible only on the switch from the full pose, so the skin is copied once
    // and not on every frame. The test must stay ahead of the line that hides the body.
    if (m_bodyItem && m_bodyItem->IsVisible())
        CopySkinToHands();
    if (m_bodyItem)
        m_bodyItem->SetVisible(false);
    if (m_handsItem)
        m_handsItem->SetVisible(true);
    if (m_bag)
        m_bag->SetClubModelVisible(true);
    m_anim->UpdateHandsOnly();
    auto* render = GetComponent<tCGComponentRender>();
    if (render && m_handsItem && m_handsItem->GetNodeMatrices() && m_handsItem->GetNodeCount() > 0 &&
        m_anim->GetHandsMatrix()) {
        // The pose is in world space and the item draws its nodes through
        // the render transform.
        render->UpdateTransform();
        msmatrix inverse;
        PXMatrix_Inverse(&inverse, &render->GetTransform());
        // Only node 0 is written. The inverse cancels the render transform applied at drawing,
        // which is why that transform is refreshed first.
        PXMatrix_Multiply(&m_handsItem->GetNodeMatrices()[0], &inverse, m_anim->GetHandsMatrix());
    }
    if (m_bag && m_anim->GetClubMatrix())
        m_bag->UpdateClubModel(m_anim->GetClubMatrix());
}

// Makes the loaded hands model match the golfer's handedness. ShowHandsOnly calls it on each run,
// and the name comparison makes it return early while the right model is in place.
void tTWGolferEntity::EnsureHandsModel()
{
    const char* wanted = m_leftHanded ? "hands_left" : "hands";
    const tPXAsset* source = m_handsItem ? static_cast<tCGRenderItemAsset*>(m_handsItem)->GetSource() : nullptr;
    if (!source && m_handsItem)
        source = m_handsItem->GetAsset();
    if (source && strcasecmp(source->GetName(), wanted) == 0)
        return;
    auto* render = GetComponent<tCGComponentRender>();
    if (!render)
        return;
    if (m_handsItem) {
        // The pointer is cleared with the removal, so a failed load leaves null, which the users
        // of the item test for, and not a removed item.
        render->RemoveItem(m_handsItem);
        m_handsItem = nullptr;
    }
    char path[32];
    std::snprintf(path, sizeof path, "//Hands/%s", wanted);
    const uint32_t passes = CGComponentRender_GetPassMask(PASS_NORMAL) | CGComponentRender_GetPassMask(PASS_SHADOWS);
    m_handsItem = render->AddModelByName(path, passes, GetName(), 0);
    // New hands start hidden; ShowHandsOnly shows them once it has dealt with the skin.
    if (m_handsItem)
        m_handsItem->SetVisible(false);
}

namespace {

// The materials of a model's first level, in mesh order.
template <typename F>
void PoseEachMaterial(tPXModel* model, F&& f)
{
    tPXModel::tLOD* lod = model ? model->GetLOD(0) : nullptr;
    for (int32_t i = 0; lod && lod->meshes && i < lod->meshCount; ++i)
        if (tPXMaterial* m = lod->meshes[i] ? lod->meshes[i]->GetMaterial() : nullptr)
            f(m);
}

bool PoseIsBaseHands(const char* name)
{
    // Compares the ten letters of the prefix only, so names with a suffix match as well.
    return std::strncmp(name, "base_hands", 10) == 0;
}

void PoseCopySlots(tPXMaterial* to, tPXMaterial* from)
{
    tPXMaterial::tEffect* source = from->GetEffect(0);
    // Both texture stages are overwritten; a source without effect 0 clears them to null.
    for (int stage = 0; stage < 2; ++stage)
        to->SetTexture(0, stage, source ? source->GetTexture(stage) : nullptr);
}

}  // namespace

// Finds the body's skin and base materials by parts of their names and copies their textures onto
// the matching materials of the hands. Both name pairs are searched, and a later match replaces an
// earlier one.
bool tTWGolferEntity::CopyHandSkin(tPXModel* body, tPXModel* hands)
{
    static const char* const kPairs[2][2] = {{"hands", "base_hand"}, {"quarrow_left_hand", "quarrow_right_hand"}};
    tPXMaterial* skin = nullptr;
    tPXMaterial* base = nullptr;
    for (const auto& pair : kPairs) {
        PoseEachMaterial(body, [&](tPXMaterial* m) {
            if (std::strstr(m->GetName(), pair[0]))
                skin = m;
            else if (std::strstr(m->GetName(), pair[1]))
                base = m;
        });
    }
    // Both materials must be found before anything is written, so on false the hands keep the
    // textures they had.
    if (!skin || !base || !hands)
        return false;
    PoseEachMaterial(hands, [&](tPXMaterial* m) {
        if (PoseIsBaseHands(m->GetName()))
            PoseCopySlots(m, base);
        else if (std::strcmp(m->GetName(), "hands") == 0)
            PoseCopySlots(m, skin);
    });
    return true;
}

// Undoes CopyHandSkin: the same materials, chosen by the same names, get the default bitmap in
// both stages, so they no longer refer to the body's textures.
void tTWGolferEntity::ResetHandSkin(tPXModel* hands)
{
    tPXBitmap* plain = tPXBitmap::Find("//orvane/default");
    PoseEachMaterial(hands, [&](tPXMaterial* m) {
        if (PoseIsBaseHands(m->GetName()) || std::strcmp(m->GetName(), "hands") == 0)
            for (int stage = 0; stage < 2; ++stage)
                m->SetTexture(0, stage, plain);
    });
}

void tTWGolferEntity::CopySkinToHands()
{
    if (m_bodyItem && m_handsItem)
        CopyHandSkin(m_bodyItem->GetModel(), m_handsItem->GetModel());
}

void tTWGolferEntity::ResetHandTextures()
{
    if (m_handsItem)
        ResetHandSkin(m_handsItem->GetModel());
}

// Rates the hole just played, where over is the total against par so far. Below 4 over, a par 4
// gives 90 for 2 strokes or fewer, 70 for 3, 50 for 4 and 30 for more. From 4 over, a good hole no
// longer lifts the rating: par or better gives 50, anything worse 30.
int32_t tTWGolferEntity::PostHoleRating(int32_t over, int32_t strokes, int32_t par)
{
    if (over >= 4)
        return strokes > par ? 30 : 50;
    if (strokes <= par - 2)
        return 90;
    if (strokes == par - 1)
        return 70;
    if (strokes == par)
        return 50;
    return 30;
}

// Two under or better gives 70, one under to one over 50, and two over or more 30.
int32_t tTWGolferEntity::PostRoundRating(int32_t over)
{
    if (over <= -2)
        return 70;
    if (over <= 1)
        return 50;
    return 30;
}

// The first matching flag wins, so a lie with both 0x10000 and 0x2 gives 0. Flags of 0, as when no
// surface is known, give 3.
float tTWGolferEntity::MaterialTypeOfLie(uint32_t flags)
{
    if (flags & 0x10000u)
        return 0.0f;
    if (flags & (0x2000u | 0x200000u))
        return 1.0f;
    if (flags & 0x2u)
        return 2.0f;
    return 3.0f;
}

void tTWGolferEntity::PlayPostHoleAnim()
{
    if (m_card) {
        // The rating is set before the event fires, so the animation graph has this hole's value
        // when it reacts. Without a card the event still fires, with the variable as it was.
        const int32_t over = m_card->GetTotalStrokes(true) - m_card->GetTotalPar(true);
        SetAnimationVariable("ShotRating",
                             float(PostHoleRating(over, m_card->GetHoleStrokes(), m_card->GetCurrentHolePar())));
    }
    if (m_anim)
        m_anim->FireEvent("PostHoleAnim");
}

void tTWGolferEntity::PlayPostRoundAnim()
{
    if (m_card)
        SetAnimationVariable("ShotRating",
                             float(PostRoundRating(m_card->GetTotalStrokes(true) - m_card->GetTotalPar(true))));
    if (m_anim)
        m_anim->FireEvent("PostRoundAnim");
}

void tTWGolferEntity::RewindAnimation(float ms)
{
    if (m_anim)
        m_anim->Rewind(ms);
}

void tTWGolferEntity::SetAnimShotVariables()
{
    if (m_bag)
        m_bag->UpdateAnimationVariables();
    SetAnimationVariable("Distance", GetTargetDistance() / kPoseYardCm);
    // The flags stay 0 without a ball or a known surface, which gives material type 3 and no tee
    // shot.
    uint32_t lie = 0;
    if (tTWBallEntity* ball = GetBallEntity())
        if (const tSurface* s = Surface_Get(ball->GetBall().GetLie()))
            lie = s->flags;
    SetAnimationVariable("MaterialType", MaterialTypeOfLie(lie));
    SetAnimationVariable("TeeShot", (lie & 0x10000u) ? 1.0f : 0.0f);
    // The added half places the value between whole numbers: type 2 is sent as 2.5.
    SetAnimationVariable("ShotType", float(m_shot->GetShotType()) + 0.5f);
}
