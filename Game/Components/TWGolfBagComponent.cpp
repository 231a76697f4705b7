#include "Game/Components/TWGolfBagComponent.h"

#include "Core/BehaviourGroup.h"
#include "Core/Club.h"
#include "Core/ClubDatabase.h"
#include "Core/Surface.h"
#include "Game/Flow/TWGameFlow.h"
#include "Game/Golfer/TWBallEntity.h"
#include "Game/Golfer/TWGolfer.h"
#include "Game/HUD/TWHUD.h"
#include "Game/Golfer/TWShotComponent.h"
#include "CoreGame/Code/CGNamedIds.h"
#include "CoreGame/Code/Components/CGComponentRender.h"
#include "Shared/Components/SHCourseCollisionComponent.h"
#include "Shared/Entities/SHCourseEntity.h"

#include "PXAsset.h"

#include <cfloat>
#include <cstdio>
#include <cstring>
#include <strings.h>

const int32_t tTWGolfBagComponent::kSlotItemIds[kSlots] = {1001, 1002, 1003, 1013, 1014, 1015, 1016,
                                                           1017, 1018, 1019, 1020, 1022, 1023, 1000};

namespace {

// Animation club class by club type: putter 3, wedges 2, irons 1, woods 0.
float ClubClass(int32_t type)
{
    switch (type) {
    case kClubPutter: return 3.0f;
    case kClubHighLoftWedge:
    case kClubLoftWedge:
    case kClubSandWedge:
    case kClubGapWedge:
    case kClubPitchWedge: return 2.0f;
    case kClubIron: return 1.0f;
    default: return 0.0f;
    }
}

tTWGolferEntity* CurrentGolfer()
{
    return tTWGameEntity::GetCurrentGolfer(tTWGameEntity::Get());
}

int32_t SurfaceUnderBall(const tTWGolferEntity* golfer)
{
    const tSHCourseEntity* course = tSHCourseEntity::Find();
    const tTWBallEntity* ball = golfer->GetBallEntity();
    return course && ball ? course->GetCollision()->GetSurfaceAt(ball->GetPosition()) : -1;
}

}  // namespace

tTWGolfBagComponent::tTWGolfBagComponent(tCGEntity* owner) : tCGComponentFamily<tTWGolfBagComponent>(owner)
{
    for (int i = 0; i < kSlots; ++i)
        m_clubs[i] = ClubDatabase_GetClub(kSlotItemIds[i]);
    while (m_current < kSlots - 1 && !m_clubs[m_current])
        ++m_current;
}

void tTWGolfBagComponent::SetDefaultFirstClub()
{
    if (const tClub* bonus = ClubDatabase_GetClub(kBonusClubId))
        m_clubs[0] = bonus;
}

const tClub* tTWGolfBagComponent::GetClub(int slot) const
{
    return slot >= 0 && slot < kSlots ? m_clubs[slot] : GetCurrentClub();
}

float tTWGolfBagComponent::GetClubDistance(const tClub* club) const
{
    if (!club)
        club = GetCurrentClub();
    return club ? club->GetDistanceCm() : 0.0f;
}

int tTWGolfBagComponent::FirstSlotOfType(int32_t type) const
{
    for (int i = 0; i < kSlots; ++i)
        if (m_clubs[i] && m_clubs[i]->GetType() == type)
            return i;
    return -1;
}

void tTWGolfBagComponent::SelectClub(int slot)
{
    tTWGolferEntity* golfer = CurrentGolfer();
    if (golfer) {
        const int32_t lie = SurfaceUnderBall(golfer);
        if (Surface_HasFlags(lie, kSurfaceGreen) && !Surface_HasFlags(lie, kSurfaceFringe)) {
            const int putter = FirstSlotOfType(kClubPutter);
            if (putter >= 0)
                slot = putter;
        }
    }
    if (slot < 0 || slot >= kSlots || !m_clubs[slot])
        return;
    m_current = slot;
    if (golfer) {
        const tClub* club = GetCurrentClub();
        const bool driverTee =
            club->GetType() == kClubDriver && golfer->GetBallEntity() && golfer->GetBallEntity()->IsTeed();
        tTWHUDAddonsComponent::SetDriverTee(driverTee);
        if (driverTee)
            golfer->GetShotComponent()->SetShotType(3);
    }
    UpdateAnimationVariables();
    tTWHUDAddonsComponent::UpdateChippingClub();
}

void tTWGolfBagComponent::PreviousClub()
{
    for (int s = m_current - 1; s >= 0; --s)
        if (m_clubs[s]) {
            SelectClub(s);
            return;
        }
}

void tTWGolfBagComponent::NextClub()
{
    for (int s = m_current + 1; s < kSlots; ++s)
        if (m_clubs[s]) {
            SelectClub(s);
            return;
        }
}

void tTWGolfBagComponent::SelectClubByRecord(const tClub* club)
{
    if (!club)
        return;
    for (int i = 0; i < kSlots; ++i)
        if (m_clubs[i] == club) {
            SelectClub(i);
            return;
        }
}

void tTWGolfBagComponent::SelectClubByItemId(int32_t itemId)
{
    for (int i = 0; i < kSlots; ++i)
        if (m_clubs[i] && m_clubs[i]->GetItemId() == itemId) {
            m_current = i;
            UpdateAnimationVariables();
            return;
        }
}

void tTWGolfBagComponent::SelectClubNearestDistance(float distance, int32_t lieSurface)
{
    const bool onGreen = Surface_HasFlags(lieSurface, kSurfaceGreen);
    int best = -1, longest = -1;
    float bestOver = FLT_MAX;
    for (int i = 0; i < kSlots; ++i) {
        const tClub* c = m_clubs[i];
        if (!c || (c->IsPutter() && !onGreen))
            continue;
        const float over = c->GetDistanceCm() - distance;
        if (over >= 0.0f && over < bestOver) {
            bestOver = over;
            best = i;
        }
        if (longest < 0 || c->GetDistanceCm() > m_clubs[longest]->GetDistanceCm())
            longest = i;
    }
    const int slot = best >= 0 ? best : longest;
    if (slot >= 0)
        SelectClub(slot);
}

float tTWGolfBagComponent::LieDistanceFactor(const tClub* club, int32_t lieSurface, float lieValue)
{
    const tSurface* surface = Surface_Get(lieSurface);
    const tBehaviourGroup* group = club ? club->GetBehaviourGroup() : nullptr;
    const tBehaviour* b = surface && group ? group->GetBehaviour(surface) : nullptr;
    if (!b)
        return 1.0f;
    return (b->distance.low + (b->distance.high - b->distance.low) * lieValue) / 100.0f;
}

int tTWGolfBagComponent::ChooseClubForShot(float distance, float longIronLimit, int32_t lieSurface,
                                           float lieValue) const
{
    return ChooseClubFrom(m_clubs, m_current, distance, longIronLimit, lieSurface, lieValue);
}

int tTWGolfBagComponent::ChooseClubFrom(const tClub* const* clubs, int current, float distance, float longIronLimit,
                                        int32_t lieSurface, float lieValue)
{
    auto firstOfType = [clubs](int32_t type) {
        for (int i = 0; i < kSlots; ++i)
            if (clubs[i] && clubs[i]->GetType() == type)
                return i;
        return -1;
    };
    if (Surface_HasFlags(lieSurface, kSurfaceSand)) {
        const int s = firstOfType(kClubSandWedge);
        if (s >= 0)
            return s;
    }
    if (Surface_HasFlags(lieSurface, kSurfaceGreen)) {
        const int s = firstOfType(kClubPutter);
        if (s >= 0)
            return s;
    }
    auto reach = [&](int i) { return clubs[i]->GetDistanceCm() * LieDistanceFactor(clubs[i], lieSurface, lieValue); };
    int longIron = -1;
    for (int i = 0; i < kSlots; ++i)
        if (clubs[i] && clubs[i]->GetType() == kClubIron &&
            (longIron < 0 || clubs[i]->GetDistanceCm() > clubs[longIron]->GetDistanceCm()))
            longIron = i;
    const bool goodLie = Surface_HasFlags(lieSurface, kSurfaceTee) || Surface_HasFlags(lieSurface, kSurfaceFairway);
    int general = -1, shortChoice = -1;
    float generalD = 0.0f, shortD = FLT_MAX;
    for (int i = 0; i < kSlots; ++i) {
        const tClub* c = clubs[i];
        if (!c || c->IsPutter())
            continue;
        if (!goodLie && (c->GetType() == kClubDriver || c->GetType() == kClubWood))
            continue;
        const float d = reach(i) - distance;
        if (d >= 0.0f) {
            if (general < 0 || generalD < 0.0f || d < generalD) {
                general = i;
                generalD = d;
            }
            if ((c->GetType() == kClubIron || c->GetType() == kClubPitchWedge) && d < shortD) {
                shortChoice = i;
                shortD = d;
            }
        } else if (general < 0 || (generalD < 0.0f && d > generalD)) {
            general = i;
            generalD = d;
        }
    }
    if (shortChoice >= 0)
        return shortChoice;
    if (longIron >= 0 && reach(longIron) > longIronLimit)
        return longIron;
    return general >= 0 ? general : current;
}

void tTWGolfBagComponent::UpdateAnimationVariables()
{
    tTWGolferEntity* golfer = dynamic_cast<tTWGolferEntity*>(GetEntity());
    const tClub* club = GetCurrentClub();
    if (golfer && club)
        golfer->SetAnimationVariable("ClubType", ClubClass(club->GetType()) + 0.5f);
}

// ---- Club model ---------------------------------------------------------------------

const char* tTWGolfBagComponent::ClubModelName(const tClub* club)
{
    if (!club)
        return "";
    const char* asset = club->GetAsset();
    const char* slash = std::strrchr(asset, '/');
    return slash ? slash + 1 : asset;
}

void tTWGolfBagComponent::UpdateClubModel(const msmatrix* handMatrix)
{
    auto* render = GetEntity()->GetComponent<tCGComponentRender>();
    const tClub* club = GetCurrentClub();
    if (!render || !handMatrix || !club)
        return;
    const auto* golfer = dynamic_cast<const tTWGolferEntity*>(GetEntity());
    char name[96];
    std::snprintf(name, sizeof name, golfer && golfer->IsLeftHanded() ? "%s_left" : "%s", ClubModelName(club));
    const tPXAsset* model = m_clubModel ? m_clubModel->GetAsset() : nullptr;
    const tPXAsset* source = m_clubModel ? static_cast<tCGRenderItemAsset*>(m_clubModel)->GetSource() : nullptr;
    const char* current = source ? source->GetName() : (model ? model->GetName() : "");
    if (!m_clubModel || strcasecmp(current, name) != 0) {
        const bool visible = !m_clubModel || m_clubModel->IsVisible();
        if (m_clubModel) {
            render->RemoveItem(m_clubModel);
            m_clubModel = nullptr;
        }
        char path[128];
        std::snprintf(path, sizeof path, "//clubs/%s", name);
        const uint32_t passes = CGComponentRender_GetPassMask(PASS_NORMAL) | CGComponentRender_GetPassMask(PASS_SHADOWS);
        m_clubModel = render->AddModelByName(path, passes, GetEntity()->GetName(), 0);
        if (m_clubModel)
            m_clubModel->SetVisible(visible);
    }
    if (m_clubModel && m_clubModel->GetNodeCount() > 0 && m_clubModel->GetNodeMatrices()) {
        // The render transform is applied when the item draws.
        render->UpdateTransform();
        msmatrix inverse;
        PXMatrix_Inverse(&inverse, &render->GetTransform());
        PXMatrix_Multiply(&m_clubModel->GetNodeMatrices()[0], &inverse, handMatrix);
    }
}

void tTWGolfBagComponent::SetClubModelVisible(bool visible)
{
    if (m_clubModel)
        m_clubModel->SetVisible(visible);
}

void tTWGolfBagComponent::PoseClubHead(msmatrix* extraMatrix, bool addressing)
{
    auto* golfer = dynamic_cast<tTWGolferEntity*>(GetEntity());
    tTWShotComponent* shot = golfer ? golfer->GetShotComponent() : nullptr;
    tTWAnimComponent* anim = golfer ? golfer->GetAnimComponent() : nullptr;
    if (!m_clubModel || !m_clubModel->GetNodeMatrices() || !shot || !anim)
        return;
    constexpr float kUnitsPerRadian = 651.8986f;
    const bool mirrored = anim->IsMirrored();
    const float face = shot->GetLaunch().faceAngle * kUnitsPerRadian;
    msmatrix* node = &m_clubModel->GetNodeMatrices()[0];
    msmatrix* targets[2] = {node, extraMatrix};
    // PXMatrix_Multiply(out, a, b) applies b first.
    auto apply = [&](const msmatrix& first, bool before) {
        for (msmatrix* m : targets) {
            if (!m)
                continue;
            msmatrix out;
            if (before)
                PXMatrix_Multiply(&out, m, &first);
            else
                PXMatrix_Multiply(&out, &first, m);
            *m = out;
        }
    };
    msmatrix r;
    PXMatrix_RotationXYZ(&r, int(-face + (mirrored ? 2048.0f : 0.0f)), 0, 0);
    apply(r, true);
    const msmatrix* clubFrame = anim->GetClubMatrix();
    if (!addressing || !clubFrame)
        return;
    msmatrix inverse;
    PXMatrix_Inverse(&inverse, clubFrame);
    apply(inverse, false);
    float turn = (shot->GetBallPositionAngle() + shot->GetLoftAdjustment()) * kUnitsPerRadian;
    PXMatrix_RotationXYZ(&r, int(mirrored ? -turn : turn), 0, 0);
    apply(r, false);
    const float t = mirrored ? face : -face;
    const float k = t < 0.0f ? 5.0f : 2.0f;
    msmatrix move;
    PXMatrix_Translation(&move, -t / 512.0f * k, (mirrored ? -1.0f : 1.0f) * t / 512.0f * 5.0f, 0.0f);
    apply(move, false);
    apply(*clubFrame, false);
}
