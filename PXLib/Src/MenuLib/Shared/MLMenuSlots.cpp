// The menu manager's player slots: the pads that drive each slot, the
// per-frame input pass with auto-repeat, the input lock, lost and returning
// pads, and the slot listeners (cursors).
#include "MenuLib/MLMenu.h"

#include "PXCamera.h"
#include "PXCursor.h"
#include "PXInput.h"
#include "PXSysServices.h"

#include <algorithm>

#include <cstdio>

namespace {
// Turns pad states into held and pressed bits for eight menu slots. ReadInput runs the pass: it
// checks each slot's pad, lets TakePad find another one the slot's mask allows, and fires the lost
// and returned lists. It then calls ReadPads for the new held bits and compares them with those of
// the pass before to get the pressed bits. Pad changes made by the setters or TakePad go through
// TellListener, which informs the cursor and the input-change list. Only slots below m_activeSlots
// get held and pressed bits from the pass.
char g_screenName[64] = {};
}  // namespace

namespace {
// Auto-repeat: the first repeat after 18 ticks, then every 2 on a digital
// pad; a tick passes when more than 25 ms have gone.
constexpr int32_t kMLSlotsInitialDelay = 18;
constexpr int32_t kMLSlotsBaseDelay = 18;
constexpr int32_t kMLSlotsDigitalDelay = 2;
constexpr uint32_t kMLSlotsTickMs = 25;
constexpr uint32_t kMLSlotsDirections = 0x0F;
constexpr uint32_t kMLSlotsSelects = 0x400050;
// The directions and selects together: 0x0F | 0x400050 is 0x40005F.
constexpr uint32_t kMLSlotsAutoRepeatSet = 0x40005F;
constexpr uint32_t kMLSlotsRepeatHold = 0x10000;

// The input manager's users as menu pads.
class tMLInputPads final : public tMLPadSource {
public:
    // False means there is no input manager or no such user, and leaves the output alone. A
    // disconnected pad still returns true, with connected false, which is how ReadInput recognises
    // a lost pad.
    bool Read(int32_t pad, tMLPadRead* out) override
    {
        if (!tPXInput::Exists())
            return false;
        tPXInput* input = tPXInput::GetInstance();
        tPXInput::tUser* user = input->GetUser(pad);
        if (!user)
            return false;
        *out = tMLPadRead{};
        out->connected = user->IsConnected();
        const tPXInputState& state = user->GetState();
        out->flags = state.flags;
        out->buttons = state.buttons;
        for (int32_t i = 0; i < 32 && i < kPXInputCount; ++i)
            out->values[i] = state.values[i];
        // A joystick reports how far its directions are pushed.
        const tPXInput::tPort* port = input->GetPort(user->GetBindings().entries[0].port);
        // Only the port of the user's first binding is looked at, and only controller type 2
        // counts as analogue.
        out->analogue = port && const_cast<tPXInput::tPort*>(port)->GetControllerType() == 2;
        return true;
    }
    void StopRumble(int32_t pad) override
    {
        if (tPXInput::Exists())
            if (tPXInput::tUser* user = tPXInput::GetInstance()->GetUser(pad))
                user->Rumble(0.0f, 0);
    }
};

tMLInputPads g_mlInputPads;
tMLPadSource* g_mlPadSource = nullptr;

tMLPadSource* MLSlotsPads()
{
    return g_mlPadSource ? g_mlPadSource : &g_mlInputPads;
}
}  // namespace

void MenuLib_SetPadSource(tMLPadSource* source)
{
    // Null brings back the built-in pads. Only the pointer is kept, so the source must live as
    // long as it is set.
    g_mlPadSource = source;
}

void tMLMenuManager::SetSlotListener(int32_t slot, tPXCursor* listener)
{
    if (slot < 0 || slot >= 8)
        return;
    m_cursors[slot] = listener;
    // Told at once, so a new cursor does not have to wait for the next pad change to learn its
    // pad.
    TellListener(slot);
}

void tMLMenuManager::TellListener(int32_t slot)
{
    // The cursor is told on every call, while the list below fires only when the pad really
    // differs from the one last told.
    if (m_cursors[slot])
        m_cursors[slot]->SetUser(m_slotPad[slot]);
    if (m_toldPad[slot] != m_slotPad[slot]) {
        // Recorded before firing, so a callback that comes back here with the same pad does not
        // fire the list again.
        m_toldPad[slot] = m_slotPad[slot];
        PXCallBack_Fire(m_inputChangeList, &slot);
    }
}

void tMLMenuManager::SetSlotHeld(int32_t slot, uint32_t bits)
{
    if (slot >= 0 && slot < 8)
        m_slotHeld[slot] = bits;
}

void tMLMenuManager::SetSlotPressed(int32_t slot, uint32_t bits)
{
    if (slot >= 0 && slot < 8)
        m_slotPressed[slot] = bits;
}

void tMLMenuManager::SetSlotPad(int32_t slot, int32_t pad)
{
    if (slot < 0 || slot >= 8)
        return;
    m_slotPad[slot] = pad;
    // The active count only grows here: setting slot 2 while one slot is active makes it 3, even
    // when the pad is -1.
    m_activeSlots = std::max(m_activeSlots, slot + 1);
    m_activity[slot] = 0;
    TellListener(slot);
}

void tMLMenuManager::SetSlotInputMask(int32_t slot, uint32_t mask)
{
    if (slot < 0 || slot >= 8)
        return;
    m_slotPadMask[slot] = mask;
    const int32_t pad = m_slotPad[slot];
    // The range is tested before the shift, because shifting by a negative amount or by 32 or more
    // is undefined. Pad 2 with mask 0x3 tests bit 0x4 and is not in the mask.
    const bool inMask = pad >= 0 && pad < 32 && (mask & (1u << pad)) != 0;
    if (!inMask)
        m_slotHeld[slot] = m_slotPressed[slot] = 0;
    if (pad >= 0 && !inMask) {
        m_slotPad[slot] = -1;
        m_activeSlots = std::max(m_activeSlots, slot + 1);
        m_activity[slot] = 0;
        TellListener(slot);
    }
    int32_t highest = -1;
    for (int32_t s = 0; s < 8; ++s)
        if (m_slotPadMask[s])
            highest = s;
    // Drops the slots above the last one with a mask. Masks on slots 0 and 2 allow at most 3
    // active slots, and no masks at all allow none.
    m_activeSlots = std::min(m_activeSlots, highest + 1);
}

void tMLMenuManager::StampSlotActivity(int32_t slot)
{
    const uint32_t now = PXSys_GetTime();
    // A negative slot stamps all eight, and one of 8 or more matches nothing.
    for (int32_t s = 0; s < 8; ++s)
        if (slot < 0 || slot == s)
            m_lastActivity[s] = now;
}

void tMLMenuManager::SetInputLock(bool lock, uint32_t releaseMask)
{
    if (lock) {
        m_inputLock = 1;
        // A new lock cancels an unlock that is still waiting for its buttons.
        m_releaseMask = 0;
        return;
    }
    // With a mask, the lock stays on until ReadInput sees none of these bits held in an active
    // slot. With 0 it ends at once.
    m_releaseMask = releaseMask;
    if (releaseMask == 0)
        m_inputLock = 0;
}

void tMLMenuManager::ResetSuppressMasks()
{
    // All ones marks a slot as not yet sampled. ReadPads then takes the buttons down at its next
    // read as the suppressed ones.
    for (uint32_t& m : m_suppress)
        m = 0xFFFFFFFFu;
}

void tMLMenuManager::InjectSlotBits(int32_t slot, uint32_t bits)
{
    // The bits wait for the next ReadInput, which treats them as held before. They therefore come
    // out as pressed in that pass, unless the slot still holds them or input is locked.
    if (slot >= 0 && slot < 8)
        m_injected[slot] |= bits;
}

bool tMLMenuManager::TakePad(int32_t slot)
{
    tMLPadSource* pads = MLSlotsPads();
    for (int32_t j = 0; j < 8; ++j) {
        if (!(m_slotPadMask[slot] & (1u << j)))
            continue;
        tMLPadRead state;
        if (!pads->Read(j, &state) || !state.connected)
            continue;
        // A slot that already has a pad, even a lost one, changes only to a pad with a button
        // down. A slot without a pad accepts a quiet one.
        if (state.buttons == 0 && m_slotPad[slot] != -1)
            continue;
        pads->StopRumble(j);
        m_slotPad[slot] = j;
        m_activeSlots = std::max(m_activeSlots, slot + 1);
        m_activity[slot] = 0;
        TellListener(slot);
        // Clearing the bit here keeps ReadInput from reporting a loss in the pass that has just
        // replaced the pad.
        m_lost &= ~(1u << slot);
        StampSlotActivity(slot);
        DismissToolTip();
        return true;
    }
    return false;
}

void tMLMenuManager::ReadInput()
{
    const uint32_t lastLost = m_lostCarry;
    m_lost = 0;
    tMLPadSource* pads = MLSlotsPads();
    const uint32_t now = PXSys_GetTime();
    for (int32_t slot = 0; slot < 8; ++slot) {
        const int32_t pad = m_slotPad[slot];
        if (pad >= 0) {
            tMLPadRead state;
            const bool read = pads->Read(pad, &state);
            if (read && !state.connected) {
                // No continue here: the slot goes on to TakePad, which may replace the pad and
                // clear this bit again.
                m_lost |= 1u << slot;
            } else if (read) {
                if (state.buttons == 0) {
                    // A quiet pad stays while its slot is fresh; after that
                    // another pad of the mask may take over.
                    if (PXSys_TimeDiff(m_lastActivity[slot], now) <= 100)
                        continue;
                } else {
                    // Directions alone, when flags is not zero, do not count as activity. With
                    // flags set, 0x04 leaves the stamp alone and 0x14 renews it.
                    if (state.flags == 0 || (state.buttons & ~kMLSlotsDirections) != 0) {
                        DismissToolTip();
                        StampSlotActivity(slot);
                    }
                    continue;
                }
            }
        }
        TakePad(slot);
    }
    if (m_ignoreDisconnection)
        m_lost = 0;
    m_lost &= m_reportMask;
    // If slots 0 and 1 were lost before (0x3) and now 1 and 2 are (0x6), slot 2 is newly lost
    // (0x4) and slot 0 is back (0x1).
    uint32_t newlyLost = m_lost & ~lastLost;
    uint32_t back = lastLost & ~m_lost;
    if (newlyLost)
        PXCallBack_Fire(m_padLostList, &newlyLost);
    if (back)
        PXCallBack_Fire(m_padBackList, &back);
    // Until a frame passes with no slot lost, lost slots are reported anew
    // each frame.
    if (!m_lostLatch && m_lost == 0)
        m_lostLatch = true;
    // Until the latch is set the carry is 0, so a pad that returns in that time does not fire the
    // returned list either.
    m_lostCarry = m_lostLatch ? m_lost : 0;

    for (int32_t slot = 0; slot < 8; ++slot)
        if (m_cursors[slot] && m_cursors[slot]->HasMoved()) {
            m_activity[slot] = 1;
            StampSlotActivity(slot);
        }
    uint32_t remembered[8] = {};
    for (int32_t slot = 0; slot < m_activeSlots; ++slot) {
        // Taken before ReadPads overwrites m_slotHeld. Under a lock it is 0, so nothing held
        // during the lock shows up as pressed when the lock ends.
        remembered[slot] = m_inputLock ? 0 : (m_slotHeld[slot] | m_injected[slot]);
        m_injected[slot] = 0;
        if (m_inputLock)
            m_slotPressed[slot] = 0;
    }
    ReadPads();
    if (m_releaseMask) {
        uint32_t held = 0;
        for (int32_t slot = 0; slot < m_activeSlots; ++slot)
            held |= m_slotHeld[slot];
        if ((held & m_releaseMask) == 0) {
            m_releaseMask = 0;
            m_inputLock = 0;
        }
    }
    for (int32_t slot = 0; slot < m_activeSlots; ++slot) {
        if (m_inputLock)
            m_slotHeld[slot] = 0;
        // A bit counts as pressed once it leaves the held set: 0x50 before and 0x40 now gives
        // 0x10. A repeating direction leaves that set between repeats, so each repeat gives its
        // own press.
        m_slotPressed[slot] = remembered[slot] & ~m_slotHeld[slot];
    }
}

void tMLMenuManager::ReadPads()
{
    tMLPadSource* pads = MLSlotsPads();
    const uint32_t now = PXSys_GetTime();
    // No slot holds a highlighted control until navigation comes; the
    // repeat anchor and control follow it.
    void* const highlighted = nullptr;
    const bool autoRepeatStyle = false;
    for (int32_t slot = 0; slot < m_activeSlots; ++slot) {
        tMLPadRead state;
        const bool read = m_slotPad[slot] >= 0 && pads->Read(m_slotPad[slot], &state);
        const uint32_t raw = read ? state.buttons : 0;
        uint32_t& suppress = m_suppress[slot];
        // Bits can only leave this mask. After a reset with 0x10 down, 0x10 is hidden; when the
        // pad then reads 0x01 the mask falls to 0, and the next 0x10 gets through.
        suppress = suppress == 0xFFFFFFFFu ? raw : (suppress & raw);
        const uint32_t bits = raw & ~suppress;
        m_filtered[slot] = bits;

        tRepeat& r = m_repeat[slot];
        uint32_t repeatable = kMLSlotsDirections;
        if (autoRepeatStyle && highlighted && r.anchor == highlighted)
            repeatable = kMLSlotsAutoRepeatSet;
        // Bits in m_noRepeat move to the once group, where they stay held for as long as the
        // button is down.
        repeatable &= ~m_noRepeat;
        uint32_t rep = bits & repeatable;
        uint32_t once = bits & ~repeatable;
        if (!(bits & kMLSlotsSelects))
            r.anchor = nullptr;
        else if (!r.anchor)
            r.anchor = highlighted;
        // With nothing repeating, the next press starts again from the long first delay.
        if (rep == 0)
            r.nextDelay = r.savedDelay = kMLSlotsInitialDelay;
        if (r.control && ((rep & kMLSlotsDirections) || r.control != highlighted || r.anchor != highlighted)) {
            if (!((rep | once) & kMLSlotsSelects))
                r.control = nullptr;
            else {
                rep &= ~kMLSlotsSelects;
                once &= ~kMLSlotsSelects;
            }
        }
        if (r.countdown == 0) {
            r.savedDelay = kMLSlotsBaseDelay;
            if (rep == 0) {
                r.nextDelay = kMLSlotsInitialDelay;
            } else {
                // The delay chosen last time is loaded before a new one is worked out. A digital
                // direction therefore acts at once, again after 18 ticks, and then every 2.
                r.countdown = r.nextDelay;
                r.lastTick = now;
                int32_t next = kMLSlotsDigitalDelay;
                if (read && state.analogue) {
                    next = r.nextDelay;
                    static const struct {
                        uint32_t bit;
                        int32_t index;
                        bool atLeastOne;
                    } kMLSlotsAnalogue[] = {{0x04, 2, false}, {0x08, 3, false}, {0x01, 0, false},
                                            {0x02, 1, false}, {0x10, 4, true},  {0x400000, 22, true}};
                    for (const auto& a : kMLSlotsAnalogue)
                        if (rep & a.bit) {
                            const float value = std::clamp(state.values[a.index], 0.0f, 1.0f);
                            // The further the push, the shorter the wait: 0.5 gives 9 ticks and a
                            // full push 0, raised to 1 below. If several bits are down, the last
                            // match in the table decides.
                            next = int32_t((1.0f - value) * float(kMLSlotsBaseDelay));
                        }
                    next = std::max(next, 1);
                }
                r.nextDelay = r.savedDelay = next;
            }
        } else {
            if (!r.control && highlighted && autoRepeatStyle && r.anchor == highlighted)
                r.control = highlighted;
            // Letting go drops the rest of the countdown, so the next press acts without waiting.
            if (rep == 0) {
                // At most one tick passes per call, however long the frame took, and none while
                // the hold bit is down.
                r.countdown = 0;
            } else if (!(bits & kMLSlotsRepeatHold) && PXSys_TimeDiff(r.lastTick, now) > kMLSlotsTickMs) {
                --r.countdown;
                r.lastTick = now;
            }
            r.nextDelay = r.savedDelay;
            // Between repeats the direction is withheld from the held bits, while the once group
            // stays in.
            rep = 0;
        }
        m_slotHeld[slot] = once | rep;
    }
}

pxcamera* tMLMenuManager::GetCamera()
{
    // Made and reset on the first call only. Every later call returns the same camera, which is
    // not deleted here.
    static pxcamera* camera = [] {
        auto* c = new pxcamera("MenuCamera");
        PXScreen_ResetCamera(c);
        return c;
    }();
    return camera;
}

const char* MenuLib_GetCurrentScreenName()
{
    if (tMLScreen* current = MenuLib_GetCurrentScreen())
        return current->GetName();
    // Used only when there is no current screen. The caller gets the shared buffer itself, so its
    // text changes with the next MenuLib_SetCurrentScreenName.
    return g_screenName;
}

void MenuLib_SetCurrentScreenName(const char* name)
{
    // Names longer than 63 characters are cut to fit with the terminator, and null stores an empty
    // name.
    std::snprintf(g_screenName, sizeof g_screenName, "%s", name ? name : "");
}
