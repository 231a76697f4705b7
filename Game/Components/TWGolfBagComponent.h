#pragma once
// tTWGolfBagComponent: a golfer's fourteen clubs and the current one; picks
// clubs for a distance, keeps the putter on the green, and keeps the shot
// type, HUD and animation in step when the club changes.

#include "CoreGame/Code/CGComponent.h"
#include "pmatrix.h"

#include <cstdint>

class tCGRenderItem;
class tClub;

class tTWGolfBagComponent : public tCGComponentFamily<tTWGolfBagComponent> {
public:
    static constexpr int kSlots = 14;
    static constexpr int32_t kBonusClubId = 1025;
    static const int32_t kSlotItemIds[kSlots];
    static tCGHash GetTypeName() { return tCGHash("tTWGolfBagComponent"); }

    // Fills the slots from the club database; an id it lacks leaves the
    // slot empty, and an empty slot is never selected.
    explicit tTWGolfBagComponent(tCGEntity* owner);

    // Puts the bonus club into slot 0 when the database has it.
    void SetDefaultFirstClub();

    // Slot 0-13; any other index gives the current club.
    const tClub* GetClub(int slot) const;
    const tClub* GetCurrentClub() const { return m_clubs[m_current]; }
    int32_t GetCurrentSlot() const { return m_current; }
    // Centimetres; with no club, the current club's (0 when none).
    float GetClubDistance(const tClub* club = nullptr) const;

    void SelectClub(int slot);
    void PreviousClub();
    void NextClub();
    void SelectClubByRecord(const tClub* club);
    // No lie check, no shot type change; an unknown id leaves the slot.
    void SelectClubByItemId(int32_t itemId);
    void SelectClubNearestDistance(float distance, int32_t lieSurface);
    // The computer golfer's choice; the current slot when the bag is empty.
    int ChooseClubForShot(float distance, float longIronLimit, int32_t lieSurface, float lieValue) const;
    // The same over a copy of a bag's kSlots clubs (the computer golfers'
    // worker plans from one).
    static int ChooseClubFrom(const tClub* const* clubs, int current, float distance, float longIronLimit,
                              int32_t lieSurface, float lieValue);

    void UpdateAnimationVariables();
    // The club's distance factor for a lie: its behaviour for the surface,
    // lerped by the lie value, in 0..1 (1 when it has none).
    static float LieDistanceFactor(const tClub* club, int32_t lieSurface, float lieValue);

    // The current club's model ("//clubs/<name>", "<name>_left" for a
    // left-handed golfer) in the golfer's render component, its first node
    // set to the hand's matrix; nothing without a matrix.
    void UpdateClubModel(const msmatrix* handMatrix);
    void SetClubModelVisible(bool visible);
    tCGRenderItem* GetClubModel() const { return m_clubModel; }
    // Turns the club head by the shot's face angle and, at address, by the
    // ball position and loft change about the animation's club frame.
    void PoseClubHead(msmatrix* extraMatrix, bool addressing);
    // The model name of a club: its asset's name after the last '/'.
    static const char* ClubModelName(const tClub* club);

private:
    int FirstSlotOfType(int32_t type) const;
    tCGRenderItem* m_clubModel = nullptr;

    const tClub* m_clubs[kSlots] = {};
    int32_t m_current = 0;
};
