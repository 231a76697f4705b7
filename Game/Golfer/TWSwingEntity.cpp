/*
 * Answers a swing's questions about input by joining the golfer's button bits with presses queued
 * by the HUD. HandleMessage sets a pending flag, and the first confirm, cancel or back test that
 * accepts it clears it, so one HUD press is spent once. MovePoint keeps its speed and waiting drag
 * in a static record, and the power-bar cells are file-wide too, so both are shared between swing
 * entities and outlive them. Loading XML overlays those cells, which hold defaults until then, and
 * SwingEntity_GetPowerbarSpeed reads them back by club, method and shot type.
 */
#include "Game/Golfer/TWSwingEntity.h"
#include "Game/HUD/TWHUD.h"

#include "Core/Club.h"
#include "Core/CoreXml.h"
#include "CoreGame/Code/Components/CGComponentAssetHolder.h"
#include "Game/Components/TWGolfBagComponent.h"
#include "Game/DB/TWDBText.h"
#include "Game/Flow/TWGameFlow.h"
#include "Game/Input/TWInput.h"
#include "Shared/Entities/SHGridEntity.h"

#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <strings.h>

// Without an input the answer is -1, which matches no test for control type 0, so HUD presses are
// then not accepted by the tests below.
int32_t tTWSwingGolfer::GetCurrentControlType()
{
    tTWInput* input = GetInput();
    return input ? input->GetControlType() : -1;
}

float tTWSwingGolfer::GetFadeAmount()
{
    return TWWorldEntity_GetFadeAmount();
}

tTWSwingEntity::tTWSwingEntity(tCGHash name, tTWSwingGolfer* golfer) : tCGEntity(name), m_golfer(golfer)
{
    GetOrCreateComponent<tCGComponentAssetHolder>();
}

// The presses are flags, not counters: two messages of one kind arriving before the flag is taken
// count as a single press.
bool tTWSwingEntity::HandleMessage(tCGHash id, void* data)
{
    (void)data;
    static const tCGHash kGoForward("HUD_GO_FORWARD");
    static const tCGHash kGoBack("HUD_GO_BACK");
    if (id == kGoForward) {
        m_goForwardPending = 1;
        return true;
    }
    if (id == kGoBack) {
        m_goBackPending = 1;
        return true;
    }
    return false;
}

// One matching bit is enough when the mask holds several.
bool tTWSwingEntity::Pressed(uint32_t mask)
{
    tTWInput* input = m_golfer ? m_golfer->GetInput() : nullptr;
    return input && (input->GetPressed() & mask) != 0;
}

// Clears the flag whatever the control type or fade, whereas IsConfirmPressed looks at both before
// it accepts the same flag.
bool tTWSwingEntity::TakeGoForward()
{
    const bool pending = m_goForwardPending != 0;
    m_goForwardPending = 0;
    return pending;
}

bool tTWSwingEntity::TakeGoBack()
{
    const bool pending = m_goBackPending != 0;
    m_goBackPending = 0;
    return pending;
}

bool tTWSwingEntity::Held(uint32_t mask)
{
    tTWInput* input = m_golfer ? m_golfer->GetInput() : nullptr;
    return input && (input->GetHeld() & mask) != 0;
}

bool tTWSwingEntity::IsFaded()
{
    return m_golfer && m_golfer->GetFadeAmount() > 0.0f;
}

const tClub* tTWSwingEntity::GetCurrentClub()
{
    tTWGolfBagComponent* bag = m_golfer ? m_golfer->GetGolfBag() : nullptr;
    return bag ? bag->GetCurrentClub() : nullptr;
}

// Returns true when a wing button was pressed, even if there is no bag to step through. The left
// wing wins when both are pressed in the same frame.
bool tTWSwingEntity::UpdateClubSelection()
{
    tTWGolfBagComponent* bag = m_golfer ? m_golfer->GetGolfBag() : nullptr;
    if (Pressed(kButtonLWing)) {
        if (bag)
            bag->PreviousClub();
    } else if (Pressed(kButtonRWing)) {
        if (bag)
            bag->NextClub();
    } else {
        return false;
    }
    // No null test is needed here: Pressed answers true only when there is a golfer with an input.
    m_golfer->FitTargetToClub();
    return true;
}

// During a fade this returns before touching the flag, so a HUD press made then stays pending and
// is accepted once the fade has cleared. The flag counts only under control type 0, but an
// accepted button press clears it as well, so the two together give one confirmation.
bool tTWSwingEntity::IsConfirmPressed()
{
    if (IsFaded())
        return false;
    const bool hud = m_golfer && m_golfer->GetCurrentControlType() == 0 && m_goForwardPending;
    if (hud || Pressed(kButton1)) {
        m_goForwardPending = 0;
        return true;
    }
    return false;
}

// Unlike the confirm and back tests, this one also answers during a fade. It shares its pending
// flag with IsBackPressed, so whichever of the two is asked first takes the HUD's press.
bool tTWSwingEntity::IsCancelPressed()
{
    const bool hud = m_golfer && m_golfer->GetCurrentControlType() == 0 && m_goBackPending;
    if (hud || Pressed(kButton4)) {
        m_goBackPending = 0;
        return true;
    }
    return false;
}

bool tTWSwingEntity::IsBackPressed()
{
    if (IsFaded())
        return false;
    const bool hud = m_golfer && m_golfer->GetCurrentControlType() == 0 && m_goBackPending;
    if (hud || Pressed(kButton2)) {
        m_goBackPending = 0;
        return true;
    }
    return false;
}

// Control type 0 skips with kButton6. Other types use kButton2, the button IsBackPressed also
// reads, so the order in which a caller asks the two matters. A requested skip waits out a fade
// and needs no particular control type.
bool tTWSwingEntity::IsSkipPressed()
{
    if (IsFaded())
        return false;
    const int32_t type = m_golfer ? m_golfer->GetCurrentControlType() : -1;
    if (m_skipPending || Pressed(type == 0 ? kButton6 : kButton2)) {
        m_skipPending = 0;
        return true;
    }
    return false;
}

bool tTWSwingEntity::IsLLWingPressed()
{
    return Pressed(kButtonLLWing);
}

bool tTWSwingEntity::IsButton1Pressed()
{
    return !IsFaded() && Pressed(kButton1);
}

bool tTWSwingEntity::IsButton3Pressed()
{
    return !IsFaded() && Pressed(kButton3);
}

bool tTWSwingEntity::IsButton4Pressed()
{
    return !IsFaded() && Pressed(kButton4);
}

// The hole request is only read, not cleared, so this stays true on every call until
// SetHoleRequest changes it.
bool tTWSwingEntity::IsNextRequested()
{
    return Pressed(kButtonRWing) || m_holeRequest == 1;
}

bool tTWSwingEntity::IsPreviousRequested()
{
    return Pressed(kButtonLWing) || m_holeRequest == 2;
}

// The signed square root enlarges small deviations and keeps the range -1 to 1. A back stick of
// 0.25 against a fore stick of 0 gives 0.5; swapped, they give -0.5. The sign is split off because
// the root of a negative number is not a number.
float tTWSwingEntity::GetStickDeviation()
{
    const float d = std::clamp(m_backSwingStick - m_foreSwingStick, -1.0f, 1.0f);
    return d >= 0.0f ? std::sqrt(d) : -std::sqrt(-d);
}

void tTWSwingEntity::ResetStanceDisplay()
{
    m_hud.stanceBallOffset = 0.0f;
    m_hud.stancePath = 0.0f;
}

// With no club the limit is 110, although SwingEntity_GetClubGroup counts a null club as a putter.
float tTWSwingEntity::GetMaxPower()
{
    const tClub* club = GetCurrentClub();
    return club && club->GetType() == kClubPutter ? 100.0f : 110.0f;
}

namespace {
struct tSwingEntityPracticeMover {
    float speed = 0.0f;
    float dragX = 0.0f;
    float dragY = 0.0f;
};
tSwingEntityPracticeMover& SwingEntityPracticeMover()
{
    static tSwingEntityPracticeMover mover;
    return mover;
}
}  // namespace

void tTWSwingEntity::AddPracticeDrag(float x, float y)
{
    SwingEntityPracticeMover().dragX += x;
    SwingEntityPracticeMover().dragY += y;
}

void tTWSwingEntity::ResetPracticeMover()
{
    SwingEntityPracticeMover() = {};
}

// Returns the moved point and leaves the caller to store it. The stick's length counts twice, in
// the direction vector and in the wanted speed: held at half, it settles at a speed of 2000 and
// moves the point 0.5 * 2000 = 1000 units a second.
pvector tTWSwingEntity::MovePoint(const pvector& point, float dt)
{
    tSwingEntityPracticeMover& mover = SwingEntityPracticeMover();
    float sx = 0.0f, sy = 0.0f;
    tTWInput* input = m_golfer ? m_golfer->GetInput() : nullptr;
    if (input)
        input->GetStick(0, &sx, &sy);
    // The stick is turned by the camera heading plus a quarter turn. At heading 0, c is 0 and s is
    // 1, so a stick of (1, 0) moves the point along +y.
    const float angle = (m_golfer ? m_golfer->GetCameraHeading() : 0.0f) + float(M_PI) * 0.5f;
    const float c = std::cos(angle), s = std::sin(angle);
    const float tx = sx * c - sy * s;
    const float ty = sx * s + sy * c;

    // Speed climbs by 1000 a second and falls by 5000, so full stick takes 4 seconds to reach 4000
    // and 0.8 seconds to lose it. The min and max stop it from overshooting the wanted speed. On
    // release the point halts at once, because the direction becomes zero, while the stored speed
    // runs down over the following calls.
    const float wanted = std::sqrt(sx * sx + sy * sy) * 4000.0f;
    if (wanted > mover.speed)
        mover.speed = std::min(wanted, mover.speed + 1000.0f * dt);
    else
        mover.speed = std::max(wanted, mover.speed - 5000.0f * dt);

    if (m_golfer)
        m_golfer->KeepBallPosition();
    // The HUD marker's drag, once.
    float markerX = 0.0f, markerY = 0.0f;
    TWHUDPractise_TakeMarkerMove(&markerX, &markerY);
    mover.dragX += markerX;
    mover.dragY += markerY;
    pvector out = point;
    out.x += tx * mover.speed * dt;
    out.y += ty * mover.speed * dt;
    // A drag is a distance, not a speed, so it is scaled by 3000 without dt and then cleared; left
    // in place it would be applied again on the next call.
    if (mover.dragX != 0.0f || mover.dragY != 0.0f) {
        out.x += (mover.dragX * c - mover.dragY * s) * 3000.0f;
        out.y += (mover.dragX * s + mover.dragY * c) * 3000.0f;
        mover.dragX = mover.dragY = 0.0f;
    }
    return out;
}

// --- Power-bar speeds ---

namespace {
struct tSwingEntityPowerbarCell {
    float time = kPowerbarDefaultTime;
    float animSpeed = kPowerbarDefaultAnimSpeed;
};
// Indexed by club group, then method, then shot type. The two name arrays below must keep the
// order of these indices, since their positions select the cells.
tSwingEntityPowerbarCell g_swingEntityPowerbar[kPowerbarClubGroups][kPowerbarMethods][kPowerbarShotTypes];

const char* const kSwingEntityMethodNames[kPowerbarMethods] = {"velstra", "threeckick"};
const char* const kSwingEntityGroupNames[kPowerbarClubGroups] = {"driver", "iron", "wedge", "putter"};

// The comparison ignores case. A missing or unknown type falls into column 0, so such elements
// share that column.
int SwingEntityShotTypeOf(const char* type)
{
    if (!type)
        return 0;
    if (strcasecmp(type, "full") == 0)
        return 3;
    if (strcasecmp(type, "60yard") == 0)
        return 2;
    if (strcasecmp(type, "30yard") == 0)
        return 1;
    return 0;
}

// A cell takes the attribute only when it holds a finite positive number in
// the C locale's notation; anything else leaves the cell as it was, so the
// meter never divides by zero or runs backwards.
void SwingEntityReadPositive(const TiXmlElement* element, const char* name, float* out)
{
    const char* text = element->Attribute(name);
    if (!text)
        return;
    // The upper bound lies just under the largest float, about 3.4e38, so the narrowing below
    // cannot overflow.
    const char* end = nullptr;
    const double value = TWText_ParseDouble(text, &end);
    if (end == text || !std::isfinite(value) || value <= 0.0 || value > 3.0e38)
        return;
    *out = float(value);
}

// Overlays the table: cells the document doesn't mention keep their present values, including
// those of an earlier load. Where elements repeat a group and type, the last valid attribute wins,
// separately for time and animation speed. A document with none of the known roots still returns
// true.
bool SwingEntityApplyPowerbarDocument(const TiXmlDocument& doc)
{
    for (int method = 0; method < kPowerbarMethods; ++method) {
        const TiXmlElement* root = doc.FirstChildElement(kSwingEntityMethodNames[method]);
        if (!root)
            continue;
        for (int group = 0; group < kPowerbarClubGroups; ++group) {
            const char* name = kSwingEntityGroupNames[group];
            for (const TiXmlElement* e = root->FirstChildElement(name); e; e = e->NextSiblingElement(name)) {
                tSwingEntityPowerbarCell& cell = g_swingEntityPowerbar[group][method][SwingEntityShotTypeOf(e->Attribute("type"))];
                SwingEntityReadPositive(e, "time", &cell.time);
                SwingEntityReadPositive(e, "animspeed", &cell.animSpeed);
            }
        }
    }
    return true;
}
}  // namespace

bool SwingEntity_LoadPowerbarSpeeds()
{
    TiXmlDocument doc;
    if (!XmlUtil_LoadDocument("Data/Powerbar_speeds.xml", &doc))
        return false;
    return SwingEntityApplyPowerbarDocument(doc);
}

bool SwingEntity_LoadPowerbarSpeedsFromText(const char* text, size_t size)
{
    if (!text)
        return false;
    // The parser reads up to a terminator, which the caller's text may lack, so it is given a
    // terminated copy.
    const std::string copy(text, size);
    TiXmlDocument doc;
    doc.Parse(copy.c_str(), nullptr, TIXML_ENCODING_UTF8);
    // Checked before any cell is written, so a document that fails to parse leaves the table
    // whole.
    if (doc.Error())
        return false;
    return SwingEntityApplyPowerbarDocument(doc);
}

void SwingEntity_ResetPowerbarSpeeds()
{
    for (auto& group : g_swingEntityPowerbar)
        for (auto& method : group)
            for (auto& cell : method)
                cell = {};
}

int SwingEntity_GetClubGroup(const tClub* club)
{
    // A null club is treated as a putter and so ends in the default group, 3.
    switch (club ? club->GetType() : kClubPutter) {
    case kClubDriver:
    case kClubWood:
    case kClubRescueWood:
        return 0;
    case kClubIron:
        return 1;
    case kClubPitchWedge:
    case kClubGapWedge:
    case kClubSandWedge:
    case kClubLoftWedge:
    case kClubHighLoftWedge:
        return 2;
    default:
        return 3;
    }
}

// Clamping keeps the lookup inside the table: method -1 reads row 0 and shot type 7 reads column
// 3. Either output pointer may be null when the caller wants just one value.
void SwingEntity_GetPowerbarSpeed(int32_t method, const tClub* club, int32_t shotType, float* time, float* animSpeed)
{
    method = std::clamp(method, 0, kPowerbarMethods - 1);
    shotType = std::clamp(shotType, 0, kPowerbarShotTypes - 1);
    const tSwingEntityPowerbarCell& cell = g_swingEntityPowerbar[SwingEntity_GetClubGroup(club)][method][shotType];
    if (time)
        *time = cell.time;
    if (animSpeed)
        *animSpeed = cell.animSpeed;
}

// The mask is stored as well as sent, so GetHudView reports the same panels the HUD was given.
void tTWSwingEntity::SetHudPanels(uint32_t mask)
{
    m_hud.visiblePanels = mask;
    TWHUD_SetVisiblePanels(int32_t(mask));
}

// The settings are independent: (2, -1) forces the grid hidden and keeps its line mode.
void SwingEntity_SetTraceLines(int32_t visibility, int32_t mode)
{
    tSHRenderItemOrlixLines* lines = tSHRenderItemOrlixLines::GetInstance();
    if (!lines)
        return;
    if (visibility >= 0)
        lines->SetVisibilityOverride(visibility);
    if (mode >= 0)
        lines->SetLineMode(mode);
}
