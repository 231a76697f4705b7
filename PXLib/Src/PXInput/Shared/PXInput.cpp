// The input manager, its ports and its users.
#include "PXInput.h"

#include "MSSys.h"
#include "PXConfig.h"
#include "PXCursor.h"
#include "PXDebugRemote.h"
#include "PXLib/Src/PXInput/PC/MSInput.h"
#include "PXMath.h"
#include "PXSysServices.h"
#include "PXRandom.h"
#include "PXTrig.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

// The constructor of tPXInputI fills in the control ids. The ports are set later, on the copy that
// each port's GetDefaultBindings returns.
tPXInputBindings tPXInput_DefaultBindings;

namespace {

// While this is set, a type 5 port (the mouse) reports itself as not connected and hands out an
// empty state. A type 3 port then folds the mouse's record into its own in tPortI::Read.
bool g_merge = false;
bool g_textEntry = false;

bool ValidPort(int32_t port)
{
    return port >= 0 && port < kPXInputPorts;
}

// The "soaktest" generator: C-library style, 15 bits, seeded from its last result.
struct tSoak {
    // Negative turns the generator off. Otherwise it is the number of GetState builds of user 0 to
    // wait before random input starts.
    int32_t frames = -1;
    // Builds left in the current wait; RunSoak does nothing until it reaches 0.
    int32_t count = 0;
    uint32_t seed = 1;
    uint32_t buttonMask = 0;
    uint32_t directionMask = 0;
    // Builds for which the current button mask stays in force. At 0 the next build that gets that
    // far picks a new one, so the first such build always picks.
    int32_t buttonHold = 0;
    int32_t directionHold = 0;
    float buttonStrength = 0.0f;
    float directionStrength = 0.0f;
    int32_t lastDirection = 0;
    bool configured = false;

    int32_t Rand()
    {
        // The unsigned product wraps, which the generator relies on. From seed 1 the new seed is
        // 1103527590, and its upper half gives 16838.
        seed = seed * 1103515245u + 12345u;
        return int32_t((seed >> 16) & 0x7FFF);
    }
};
tSoak g_soak;

class tUserI;

class tPXInputI final : public tPXInput {
public:
    tPXInputI();
    ~tPXInputI() override;
    tUser* GetUser(int32_t index) override;
    tPort* GetPort(int32_t index) override;
    tPXCallBackList* GetCallbackList() override { return &m_callbacks; }
    void Refresh() override;

    tPXCallBackList m_callbacks;
    // Owned array of kPXInputUsers users, freed in the destructor.
    tUserI* m_users = nullptr;
    tMSInput* m_layer = nullptr;
    // One flag per user: nonzero means the user's m_state is already built for this frame.
    // PXInput_Update clears them all.
    uint8_t m_built[kPXInputUsers] = {};
    int32_t m_frame = 0;
    // Starts far from frame 0 so that the first Refresh enumerates.
    int32_t m_refreshFrame = -100;
};

// Set by the tPXInputI constructor itself, before it creates users, because user methods reach
// ports through this pointer.
tPXInputI* g_manager = nullptr;

int32_t FrameCallback(void*, void*)
{
    PXInput_Update();
    return 0;
}

// One user's view of the ports. SetBindings works out which ports and device ids are needed, and
// GetState combines those ports into one state per frame. Rumble and connection queries go to the
// same list of ports.
class tUserI final : public tPXInput::tUser {
public:
    void SetIndex(int32_t index) override { m_index = index; }
    int32_t GetIndex() override { return m_index; }
    const tPXInputState& GetState() override;
    const tPXInputBindings& GetBindings() override { return m_bindings; }
    void SetBindings(const tPXInputBindings& bindings) override;
    // Buffered keys go through port 0 for every user, whatever ports the user's bindings name.
    void SetBuffered(bool on, int32_t capacity) override { g_manager->GetPort(0)->SetBuffered(on, capacity); }
    int32_t ReadBuffered(int32_t* count, tPXInputKeyEvent* events) override
    {
        return g_manager->GetPort(0)->ReadBuffered(count, events);
    }
    // Starts the motors on the user's ports and notes the time; UpdateRumble stops them later. A
    // duration of 0 sets no timer, so the strength stays until another call changes it. While
    // rumble is disabled the time is noted but no port is touched.
    void Rumble(float strength, int32_t durationMs) override
    {
        m_rumbleDuration = durationMs;
        m_rumbleStart = int32_t(PXSys_GetTime());
        if (m_rumbleEnabled)
            ForPorts([strength](tPXInput::tPort* p) { p->SetRumble(strength); });
    }
    void EnableRumble(bool on) override
    {
        m_rumbleEnabled = on;
        if (!on)
            ForPorts([](tPXInput::tPort* p) { p->SetRumble(0.0f); });
    }
    bool IsRumbleEnabled() override { return m_rumbleEnabled; }
    uint8_t GetModeFlag() override { return m_modeFlag; }
    void SetModeFlag(uint8_t flag) override { m_modeFlag = flag; }
    // Runs for each user from PXInput_Update. With a duration of 200 ms the motors stop at the
    // first update where more than 200 ms have passed, and clearing the duration keeps later
    // updates from sending the stop again.
    void UpdateRumble() override
    {
        if (m_rumbleDuration &&
            int32_t(PXSys_TimeDiff(uint32_t(m_rumbleStart), PXSys_GetTime())) > m_rumbleDuration) {
            ForPorts([](tPXInput::tPort* p) { p->SetRumble(0.0f); });
            m_rumbleDuration = 0;
        }
    }
    bool IsConnected() override
    {
        // Every port in use must be connected, and the loop ends at the first that is not. The
        // debug remote has the last word on the result.
        bool all = true;
        for (int32_t i = 0; i < m_portCount && all; ++i)
            all = g_manager->GetPort(m_ports[i])->IsConnected();
        return PXDebugRemote_FilterAllDevices(all);
    }
    bool AnyPortQuery12() override
    {
        bool any = false;
        // Once one port has answered true, the short circuit skips the query on the remaining
        // ports.
        ForPorts([&any](tPXInput::tPort* p) { any = any || p->Query12(); });
        return any;
    }
    bool SetAnalogMerge(bool on) override
    {
        // The old setting is returned, so a caller can put it back afterwards.
        const bool previous = m_analogMerge;
        m_analogMerge = on;
        return previous;
    }
    bool GetAnalogMerge() override { return m_analogMerge; }
    const char* GetBindingName(uint64_t mask) override
    {
        // The highest set bit decides: a mask of 0x30 has bits 4 and 5, so input 5 is named. An
        // empty mask gives "Invalid".
        int32_t input = -1;
        for (int32_t i = kPXInputCount - 1; i >= 0; --i)
            if (mask & (uint64_t(1) << i)) {
                input = i;
                break;
            }
        if (input < 0)
            return "Invalid";
        const tPXInputBindings::tEntry& e = m_bindings.entries[input];
        if (!ValidPort(e.port))
            return "Invalid";
        return g_manager->GetPort(e.port)->GetControlName(e.control);
    }
    void SetParamA(float v) override { m_paramA = v; }
    void SetParamB(float v) override { m_paramB = v; }
    void SetParamC(int32_t v) override { m_paramC = v; }
    void SetPointerScales(float x, float y) override
    {
        m_scaleX = x;
        m_scaleY = y;
    }
    float GetParamA() override { return m_paramA; }
    float GetParamB() override { return m_paramB; }
    int32_t GetParamC() override { return m_paramC; }
    float GetPointerScaleX() override { return m_scaleX; }
    float GetPointerScaleY() override { return m_scaleY; }

    // Visits only the first m_portCount entries of m_ports, which SetBindings fills with valid
    // indices, so the callback gets a real port.
    template <typename F>
    void ForPorts(F f)
    {
        for (int32_t i = 0; i < m_portCount; ++i)
            f(g_manager->GetPort(m_ports[i]));
    }

    // Device id for each input, as found by ResolveBindings; -1 reads as 0.
    int32_t m_resolved[kPXInputCount] = {};
    float m_paramA = 48.0f;
    float m_paramB = 48.0f;
    int32_t m_paramC = 64;
    tPXInputBindings m_bindings;
    // For each of the twelve half axes, the index in the state's values that is merged with it, or
    // -1 for none. SetBindings fills it and GetState uses it when m_analogMerge is on.
    int32_t m_axisSources[12] = {};
    int32_t m_portCount = 0;
    // Ports named by at least one bound entry, in ascending order; entries past m_portCount are
    // -1.
    int32_t m_ports[kPXInputPorts] = {};
    bool m_analogMerge = true;
    int32_t m_rumbleDuration = 0;
    int32_t m_rumbleStart = 0;
    bool m_rumbleEnabled = true;
    uint8_t m_modeFlag = 0;
    float m_scaleX = 1.0f;
    float m_scaleY = 1.0f;
    // Remote record and playback: the state last recorded, the state played back.
    tPXInputState m_remotePrevious;
    tPXInputState m_remotePlayed;
    // The result GetState hands out by reference; its contents change when the state is next
    // built.
    tPXInputState m_state;
    int32_t m_index = 0;
};

tPXInputI::tPXInputI()
{
    // GetPort reads from the layer, so this has to come before the first GetPort call.
    m_layer = MSInput_Get();
    // GetDefaultBindings stamps the port's index into its entries, so the indices must be set
    // before the users are bound below.
    for (int32_t i = 0; i < kPXInputPorts; ++i)
        GetPort(i)->SetIndex(i);
    for (int32_t j = 0; j < kPXInputCount; ++j)
        tPXInput_DefaultBindings.entries[j].control = j + 33;
    // SetBindings goes through g_manager to reach the ports, so the pointer must be in place
    // before the users are set up.
    g_manager = this;
    m_users = new tUserI[kPXInputUsers];
    // User j starts on port j with that port's defaults, which requires at least as many ports as
    // users.
    for (int32_t j = 0; j < kPXInputUsers; ++j) {
        m_users[j].SetIndex(j);
        m_users[j].SetBindings(GetPort(j)->GetDefaultBindings());
    }
    // Hooked up last, when ports and users are ready for the first frame or window message.
    PXCallBack_Add(PXCallBack_FrameList, &FrameCallback, nullptr);
    PXSys_AddWindowHandler(&PXInput_WindowProc);
}

tPXInputI::~tPXInputI()
{
    // Both hooks go first, so that no frame or window message reaches users or ports that are
    // being freed.
    PXCallBack_Remove(PXCallBack_FrameList, &FrameCallback, nullptr);
    PXSys_RemoveWindowHandler(&PXInput_WindowProc);
    PXCallBack_Clear(m_callbacks);
    delete[] m_users;
    MSInput_Delete();
    g_manager = nullptr;
}

tPXInput::tUser* tPXInputI::GetUser(int32_t index)
{
    return index >= 0 && index < kPXInputUsers ? &m_users[index] : nullptr;
}

tPXInput::tPort* tPXInputI::GetPort(int32_t index)
{
    return ValidPort(index) ? &m_layer->ports[index] : nullptr;
}

void tPXInputI::Refresh()
{
    // Calls in consecutive frames enumerate only once: with calls in frames 10, 11 and 12 and none
    // in 9, only the one in frame 10 does so. After a gap, or on a second call within one frame,
    // devices are enumerated again.
    if (m_frame != m_refreshFrame + 1)
        MSInput_Enumerate();
    m_refreshFrame = m_frame;
}

void SetBit(uint32_t* word, int32_t bit)
{
    *word |= 1u << bit;
}

// Puts random buttons and directions into the state of user 0 once real input has been quiet long
// enough. GetState calls it after reading the ports and before merging, so the directions written
// into the values can still move the sticks.
void RunSoak(tPXInputState& s)
{
    tSoak& g = g_soak;
    if (g.frames < 0)
        return;
    // Real input is not looked at during the wait. It is checked once the wait is over, and if
    // there is some, a full new wait begins.
    if (g.count > 0) {
        --g.count;
        return;
    }
    bool live = s.buttons != 0;
    for (int32_t i = 0; i < kPXInputButtons && !live; ++i)
        live = s.values[i] > 0.1f;
    if (live) {
        g.count = g.frames;
        return;
    }
    g.seed = uint32_t(g.Rand()) + g.seed;
    static constexpr int32_t kButtons[] = {22, 23, 4, 5, 6, 7, 12, 13, 16, 8, 9, 10, 11, 14, 15, 17, 24, 25};
    static constexpr int32_t kDirections[] = {2, 3, 0, 1, 20, 21, 18, 19};
    // One pick in eight presses nothing for 50 builds. The others press up to three buttons for 1
    // to 30 builds.
    if (--g.buttonHold <= 0) {
        g.buttonMask = 0;
        if (g.Rand() % 8 == 0) {
            g.buttonHold = 50;
        } else {
            // Equal picks fall on the same bit, so fewer buttons than picks may end up pressed.
            const int32_t picks = 1 + g.Rand() % 3;
            for (int32_t p = 0; p < picks; ++p) {
                // Earlier buttons of the list come up more often.
                const int32_t a = g.Rand() % 18;
                const int32_t b = g.Rand() % 18;
                // The smaller of two draws favours low indices: the first entry comes up in about
                // 35 of 324 picks, the last in about 1 of 324. The 18 in the draws must match the
                // length of kButtons.
                SetBit(&g.buttonMask, kButtons[std::min(a, b)]);
            }
            g.buttonHold = 1 + g.Rand() % 30;
        }
        // Drawn once per pick, so all buttons of the mask share one strength until the next pick.
        g.buttonStrength = PXRandom_Float(1.0f);
    }
    if (--g.directionHold <= 0) {
        // One time in four the previous direction is kept, which gives longer runs the same way.
        if (g.Rand() % 4 != 0)
            g.lastDirection = g.Rand() % 8;
        g.directionMask = 1u << kDirections[g.lastDirection];
        // One time in three a second direction is added. It may equal the first, which changes
        // nothing, or oppose it.
        if (g.Rand() % 3 == 0)
            SetBit(&g.directionMask, kDirections[int32_t(PXRandom_Int(8))]);
        g.directionHold = 1 + g.Rand() % 60;
        g.directionStrength = PXRandom_Float(1.0f);
    }
    // Button 16 is never combined with directions. The mask itself is cleared, so directions stay
    // off until the next direction pick, even if the button is let go earlier.
    if (g.buttonMask & (1u << 16))
        g.directionMask = 0;
    for (int32_t i = 0; i < kPXInputButtons; ++i) {
        if (g.buttonMask & (1u << i)) {
            s.values[i] = g.buttonStrength;
            // The bit is set here because GetState adds bits only for values above 0.1; a strength
            // of 0.05 would otherwise leave the button up.
            s.buttons |= 1u << i;
        }
        if (g.directionMask & (1u << i)) {
            s.values[i] = g.directionStrength;
            s.buttons |= 1u << i;
        }
    }
}

// The fields of the state that remote record and playback carry, by event
// kind from 5: the four bytes, the button word, the sticks, the axes but z,
// and the 26 button values.
struct tPXInputRemoteField {
    uint16_t offset;
    uint8_t size;  // 1 or 4
};
// Maps an event kind to its place in the state: kind 6 is paramB, kind 9 the button word, and kind
// 20 is values[2], 8 bytes into the values. The kind must be at least 5, since the byte table is
// indexed by kind - 5. Recordings depend on this order, so moving an entry changes the meaning of
// existing ones.
constexpr tPXInputRemoteField PXInputRemoteFieldOf(uint8_t kind)
{
    constexpr uint16_t kBytes[4] = {offsetof(tPXInputState, paramA), offsetof(tPXInputState, paramB),
                                    offsetof(tPXInputState, paramC), offsetof(tPXInputState, flags)};
    constexpr uint16_t kWords[9] = {
        offsetof(tPXInputState, buttons),         offsetof(tPXInputState, stick1Angle),
        offsetof(tPXInputState, stick1Magnitude), offsetof(tPXInputState, stick2Angle),
        offsetof(tPXInputState, stick2Magnitude), offsetof(tPXInputState, x1),
        offsetof(tPXInputState, y1),              offsetof(tPXInputState, x2),
        offsetof(tPXInputState, y2)};
    if (kind < 9)
        return {kBytes[kind - 5], 1};
    if (kind < 18)
        return {kWords[kind - 9], 4};
    return {uint16_t(offsetof(tPXInputState, values) + 4 * (kind - 18)), 4};
}

// Returns the raw bits of the field, with a byte widened to 32 bits. Floats are copied and not
// converted, so they can be stored and compared exactly.
uint32_t PXInputRemoteGet(const tPXInputState& s, uint8_t kind)
{
    const tPXInputRemoteField f = PXInputRemoteFieldOf(kind);
    const auto* at = reinterpret_cast<const uint8_t*>(&s) + f.offset;
    if (f.size == 1)
        return *at;
    uint32_t v;
    std::memcpy(&v, at, 4);
    return v;
}

// The inverse of PXInputRemoteGet; a one-byte field keeps only the low 8 bits of the value.
void PXInputRemoteSet(tPXInputState* s, uint8_t kind, uint32_t value)
{
    const tPXInputRemoteField f = PXInputRemoteFieldOf(kind);
    auto* at = reinterpret_cast<uint8_t*>(s) + f.offset;
    if (f.size == 1)
        *at = uint8_t(value);
    else
        std::memcpy(at, &value, 4);
}

// Writes one update marker per build and then only the fields whose bits differ from the last
// recorded state. If just the button word changed, that makes two records: the marker and kind 9.
// Playback relies on the marker to tell one build from the next.
void PXInputRemoteRecord(const tPXInputState& s, tPXInputState* previous)
{
    tPXDebugRemote::tRecord& record = PXDebugRemote_GetState().record;
    record.Add(kPXRemoteInputUpdate, 0);  // the bits of 0.0f
    for (uint8_t kind = kPXRemoteInputFirst; kind <= kPXRemoteInputLast; ++kind) {
        const uint32_t now = PXInputRemoteGet(s, kind);
        if (now != PXInputRemoteGet(*previous, kind))
            record.Add(kind, now);
    }
    *previous = s;
}

// Applies one recorded build on top of the last played state. Since only changes were recorded,
// played must persist between calls; when no marker is waiting, the previous state is returned
// again.
const tPXInputState& PXInputRemotePlay(tPXInputState* played)
{
    tPXDebugRemote::tPlayback& playback = PXDebugRemote_GetState().playback;
    uint8_t kind = kPXRemoteInputUpdate;
    uint32_t value = 0;
    // The kind goes in as what is wanted and comes back as what was found, so it has to be reset
    // to kPXRemoteAnyInput before each further call.
    if (playback.GetNext(&kind, &value))
        for (kind = kPXRemoteAnyInput; playback.GetNext(&kind, &value); kind = kPXRemoteAnyInput)
            PXInputRemoteSet(played, kind, value);
    return *played;
}

// Builds the user's state at most once per frame and returns the stored one until PXInput_Update
// clears the flag. The order matters: read the ports, split the axes, add soak input, merge
// buttons with sticks, then derive axes, angles and button bits.
const tPXInputState& tUserI::GetState()
{
    if (g_manager->m_built[m_index])
        return m_state;
    tPXInputState& s = m_state;
    s = tPXInputState{};
    s.paramA = uint8_t(m_paramA);
    s.paramB = uint8_t(m_paramB);
    s.paramC = uint8_t(m_paramC);
    s.pointerScaleX = m_scaleX;
    s.pointerScaleY = m_scaleY;
    for (int32_t i = 0; i < m_portCount; ++i) {
        tPXInput::tPort* p = g_manager->GetPort(m_ports[i]);
        if (p->IsConnected())
            p->Read(m_bindings, m_resolved, &s);
    }
    // Splits each signed axis into two halves that are never negative, so that each can be
    // compared with a button value. An x1 of -0.5 gives half[0] = 0.5 and half[1] = 0.
    float half[12] = {
        std::max(-s.x1, 0.0f), std::max(s.x1, 0.0f), std::max(s.y1, 0.0f), std::max(-s.y1, 0.0f),
        std::max(-s.x2, 0.0f), std::max(s.x2, 0.0f), std::max(s.y2, 0.0f), std::max(-s.y2, 0.0f),
        std::max(s.z1, 0.0f),  std::max(-s.z1, 0.0f), std::max(s.z2, 0.0f), std::max(-s.z2, 0.0f)};
    if (m_index == 0)
        RunSoak(s);
    // The stronger of button and half axis wins. A direction button at 1.0 against a half of 0.2
    // moves the stick fully; a half of 0.6 against a button at 0 raises the button to 0.6, which
    // later sets its bit.
    if (m_analogMerge) {
        for (int32_t k = 0; k < 12; ++k) {
            const int32_t src = m_axisSources[k];
            if (src < 0)
                continue;
            if (s.values[src] > half[k]) {
                half[k] = s.values[src];
            } else {
                const int32_t port = m_bindings.entries[src].port;
                const int32_t type = ValidPort(port) ? g_manager->GetPort(port)->GetControllerType() : 0;
                // On ports of type 5 and 3 the axis does not press the button; only the button can
                // drive the axis there.
                if (type != 5 && type != 3)
                    s.values[src] = half[k];
            }
        }
    }
    // Opposite halves cancel out, so left and right held equally give 0.
    s.x1 = half[1] - half[0];
    s.y1 = half[2] - half[3];
    s.x2 = half[5] - half[4];
    s.y2 = half[6] - half[7];
    s.z1 = half[9] - half[8];
    s.z2 = half[11] - half[10];
    // 1024 is a quarter of the 4096 steps the mask keeps. The mask wraps the sum into 0 to 4095:
    // -1024 becomes 0, and 3500 becomes 428.
    s.stick1Angle = (PXTrig_Atan2(s.y1, s.x1) + 1024) & 4095;
    // A full diagonal with both axes at 1 has length 1.41 and is limited to 1.
    s.stick1Magnitude = std::min(PXMath_SafeSqrt(s.x1 * s.x1 + s.y1 * s.y1), 1.0f);
    s.stick2Angle = (PXTrig_Atan2(s.y2, s.x2) + 1024) & 4095;
    s.stick2Magnitude = std::min(PXMath_SafeSqrt(s.x2 * s.x2 + s.y2 * s.y2), 1.0f);
    for (int32_t i = 0; i < kPXInputButtons; ++i)
        if (s.values[i] > 0.1f)
            s.buttons |= 1u << i;
    // This comes after all derived fields are final, so a recording holds finished values.
    // Playback replaces the whole live state, and recording takes precedence over it.
    if (PXDebugRemote_IsRecording())
        PXInputRemoteRecord(s, &m_remotePrevious);
    else if (PXDebugRemote_IsPlaying())
        s = PXInputRemotePlay(&m_remotePlayed);
    g_manager->m_built[m_index] = 1;
    return m_state;
}

// Stores a cleaned copy of the bindings and rebuilds all that GetState depends on: device ids, the
// list of ports and the axis sources. The ids are looked up here and not on each read.
void tUserI::SetBindings(const tPXInputBindings& bindings)
{
    m_bindings = bindings;
    // Ids below 32 and ports outside 0..15 are unbound.
    for (tPXInputBindings::tEntry& e : m_bindings.entries)
        if (e.control < kPXInputUnbound || !ValidPort(e.port))
            e = tPXInputBindings::tEntry{kPXInputUnbound, ValidPort(e.port) ? e.port : 0};
    // ResolveBindings writes only the entries of its own port and nothing at all without a device,
    // so whatever it leaves alone must already be -1.
    std::fill(std::begin(m_resolved), std::end(m_resolved), -1);
    std::fill(std::begin(m_ports), std::end(m_ports), -1);
    m_portCount = 0;
    bool used[kPXInputPorts] = {};
    for (const tPXInputBindings::tEntry& e : m_bindings.entries)
        if (e.control != kPXInputUnbound)
            used[e.port] = true;
    for (int32_t p = 0; p < kPXInputPorts; ++p) {
        if (!used[p])
            continue;
        static_cast<tPortI*>(g_manager->GetPort(p))->ResolveBindings(m_bindings, m_resolved, p);
        m_ports[m_portCount++] = p;
    }
    // By default the first stick is paired with inputs 0 to 3 and the second with 18 to 21; the
    // last four halves have no partner.
    static constexpr int32_t kDefaults[12] = {0, 1, 2, 3, 18, 19, 20, 21, -1, -1, -1, -1};
    std::copy(std::begin(kDefaults), std::end(kDefaults), m_axisSources);
    // If a button and a half axis share a control on the same port, that button becomes the
    // partner. With entries 12 and 26 both on control 40 of port 1, m_axisSources[0] becomes 12.
    // When several buttons match, the highest index wins.
    for (int32_t i = 0; i < kPXInputButtons; ++i)
        for (int32_t j = 26; j < kPXInputCount; ++j)
            if (m_bindings.entries[j].control == m_bindings.entries[i].control &&
                m_bindings.entries[j].port == m_bindings.entries[i].port)
                m_axisSources[j - 26] = i;
    // A bound half that still has no partner uses its own value, so entry 34 puts 34 into
    // m_axisSources[8].
    for (int32_t j = 26; j < kPXInputCount; ++j)
        if (m_bindings.entries[j].control != kPXInputUnbound && m_axisSources[j - 26] == -1)
            m_axisSources[j - 26] = j;
}

}  // namespace

// ---- Manager entry points --------------------------------------------------

tPXInput* tPXInput::GetInstance()
{
    // The soak settings are read before the manager exists, so they are ready for its first state.
    // The result of new is not kept here, because the constructor stores itself in g_manager.
    if (!g_manager) {
        g_soak = tSoak{};
        g_soak.frames = PXConfig_GetInt("soaktest", -1);
        g_soak.count = std::max(g_soak.frames, 0);
        new tPXInputI;
    }
    return g_manager;
}

bool tPXInput::Exists()
{
    return g_manager != nullptr;
}

void tPXInput::Delete()
{
    PXInput_Shutdown(g_manager);
}

void PXInput_Shutdown(tPXInput* manager)
{
    // Cleared before the delete, so that PXInput_Update and the queries see no manager during the
    // teardown. The parameter is a copy, so Delete passing g_manager itself loses nothing.
    g_manager = nullptr;
    delete manager;
}

// The per-frame step: poll the devices, end rumbles that have run out, then mark all user states
// as stale and advance the frame count. The states themselves are built later, when GetState asks
// for them.
void PXInput_Update()
{
    if (!g_manager)
        return;
    MSInput_Update();
    for (int32_t u = 0; u < kPXInputUsers; ++u)
        g_manager->m_users[u].UpdateRumble();
    std::memset(g_manager->m_built, 0, sizeof g_manager->m_built);
    ++g_manager->m_frame;
}

uint32_t PXInput_GetFrameCount()
{
    return g_manager ? uint32_t(g_manager->m_frame) : 0;
}

void PXInput_SetMerge(bool on)
{
    g_merge = on;
}

bool PXInput_GetMerge()
{
    return g_merge;
}

void PXInput_SetTextEntry(bool on)
{
    g_textEntry = on;
}

bool PXInput_GetTextEntry()
{
    return g_textEntry;
}

// Only ids 32 to 69 go through the table, so id 32 gives kPXKeyboardMap[0] + 96. Others come back
// unchanged.
int32_t PXKeyboard_MapKeyId(int32_t id)
{
    if (id >= 32 && id < 70)
        return kPXKeyboardMap[id - 32] + 96;
    return id;
}

// ---- Ports -----------------------------------------------------------------

tPXInputBindings tPortI::GetDefaultBindings()
{
    // Works on a copy, so the shared defaults keep their own port numbers.
    tPXInputBindings b = tPXInput_DefaultBindings;
    for (tPXInputBindings::tEntry& e : b.entries)
        e.port = m_index;
    return b;
}

int32_t tPortI::GetButtonCount()
{
    return m_device ? int32_t(m_caps.buttons) : 0;
}

int32_t tPortI::GetControllerType()
{
    // Only the low byte counts, so 0x0112 is read as 18 and gives 5, the type that Read treats as
    // the mouse.
    switch (m_type & 0xFF) {
    case 18: return 5;
    case 19: return 3;
    case 20: return 2;
    case 21: return 1;
    default: return 0;
    }
}

void tPortI::GetName(char* buffer, int32_t size)
{
    if (!buffer || size <= 0)
        return;
    std::snprintf(buffer, size_t(size), "%s", m_name);
    // Cuts trailing spaces off the copy; a name made only of spaces ends up empty.
    for (int32_t n = int32_t(std::strlen(buffer)); n > 0 && buffer[n - 1] == ' '; --n)
        buffer[n - 1] = '\0';
}

void tPortI::GetPortName(char* buffer, int32_t size)
{
    if (buffer && size > 0)
        std::snprintf(buffer, size_t(size), "PXPORT%d", m_index);
}

bool tPortI::IsConnected()
{
    if (!m_device)
        return false;
    // Keeps GetState from reading the mouse as a port of its own while its input arrives through
    // the type 3 port.
    if (g_merge && GetControllerType() == 5)
        return false;
    return m_device->m_acquired != 0;
}

bool tPortI::IsAcquired()
{
    return m_device && m_device->m_acquired;
}

int32_t tPortI::GetFirstPressed(float* value)
{
    return m_device ? m_device->FirstPressed(value) : kPXInputUnbound;
}

void tPortI::SetBuffered(bool on, int32_t capacity)
{
    if (m_device)
        m_device->SetBuffered(on, capacity);
}

int32_t tPortI::ReadBuffered(int32_t* count, tPXInputKeyEvent* events)
{
    if (m_device)
        return m_device->ReadBuffered(count, events);
    // Without a device the caller still gets a count of 0, so it does not walk over stale events.
    if (count)
        *count = 0;
    return 0;
}

int32_t tPortI::GetKeyState(int32_t control)
{
    return m_device ? m_device->KeyState(control) : 0;
}

int32_t tPortI::GetFirstRawPressed()
{
    return m_device ? m_device->FirstRawPressed() : kPXInputUnbound;
}

uint16_t MSInput_TakePendingKey();

// Takes the device's next character, or the pending key of the input layer when the port has no
// device. Returns 0 when there is none.
uint16_t tPortI::GetChar()
{
    if (m_device)
        return m_device->GetChar();
    const uint16_t key = MSInput_TakePendingKey();
    if (!key)
        return 0;
    // Bit 0x4000 marks a key code and not a character. Some codes are turned into editing
    // characters: 0x4025 holds code 37 and gives 1. The rest return their low byte.
    if (key & 0x4000u) {
        switch (key & 0xFF) {
        case 13:
        case 27: return 13;
        case 35: return 5;
        case 36: return 4;
        case 37: return 1;
        case 39: return 2;
        case 46: return 127;
        default: return key & 0xFF;
        }
    }
    return key & 0x7FFFu;
}

const char* tPortI::GetControlName(int32_t control)
{
    return m_device ? m_device->ControlName(control) : "Invalid";
}

void tPortI::ClearState()
{
    if (m_device)
        m_device->ClearState();
}

// Fills in the device ids of the entries that belong to this port and leaves the others alone, so
// SetBindings can call it for one port after another on the same array.
void tPortI::ResolveBindings(const tPXInputBindings& bindings, int32_t* resolved, int32_t portIndex)
{
    if (!m_device)
        return;
    for (int32_t j = 0; j < kPXInputCount; ++j) {
        const tPXInputBindings::tEntry& e = bindings.entries[j];
        if (e.port != portIndex)
            continue;
        if (e.control < kPXInputUnbound)
            resolved[j] = -1;
        else if (e.control - 32 < kPXInputCount)
            resolved[j] = m_device->m_map[e.control - 32];
        else
            resolved[j] = m_device->ToDeviceId(e.control);
    }
}

// Updates the port's own m_state from its device and then assigns it whole to out. In merge mode a
// type 3 port first reads the mouse port and lays the mouse's input over its own afterwards.
void tPortI::Read(const tPXInputBindings& bindings, const int32_t* resolved, tPXInputState* out)
{
    tPXInputState mouse;
    bool mouseRead = false;
    if (g_merge && GetControllerType() == 3) {
        for (int32_t p = 0; p < kPXInputPorts; ++p) {
            tPortI* m = static_cast<tPortI*>(g_manager->GetPort(p));
            if (m->GetControllerType() != 5)
                continue;
            // The mouse port accepts only entries that name its own index, so those meant for this
            // port are redirected to it in a copy.
            tPXInputBindings copy = bindings;
            for (tPXInputBindings::tEntry& e : copy.entries)
                if (e.port == m_index)
                    e.port = p;
            // Device ids differ between devices, so the mouse is read with the ids resolved for
            // the user whose index equals its port. If there is no such user, the caller's ids are
            // used.
            tUserI* owner = static_cast<tUserI*>(g_manager->GetUser(p));
            const int32_t* ownerResolved = owner ? owner->m_resolved : resolved;
            // The recursion is one level deep, since a type 5 port does not enter the merge branch
            // above.
            m->Read(copy, ownerResolved, &mouse);
            // The mouse's own output is empty while merging: take its record.
            mouse = m->m_state;
            mouseRead = true;
            break;
        }
    }
    if (m_device) {
        tPXInputState& s = m_state;
        m_lastReadFrame = g_manager->m_frame;
        auto bound = [&](int32_t j) { return bindings.entries[j].port == m_index && bindings.entries[j].control != kPXInputUnbound; };
        // A negative id means the input has no control on this device and reads as 0.
        auto value = [&](int32_t j) { return resolved[j] < 0 ? 0.0f : m_device->Value(resolved[j]); };
        for (int32_t j = 0; j < kPXInputCount; ++j)
            if (bound(j))
                s.values[j] = value(j);
        const bool isMouse = GetControllerType() == 5;
        s.pointerActive = isMouse ? 1 : 0;
        if (isMouse) {
            s.flags |= 1;
            tPXCursor* c = PXCursor_GetInstance();
            const int32_t w = PXInput_GetScreen().width();
            const int32_t h = PXInput_GetScreen().height();
            s.pointerActive = c->IsOverridden();
            // Shifts the cursor so that the screen's centre falls on the centre of a 640 by 480
            // area: at a width of 800 the offset is -80, and an x of 400 becomes 320.
            s.pointerX = c->GetScreenX() + float((640 - w) / 2);
            s.pointerY = c->GetScreenY() + float((480 - h) / 2);
            // The guard avoids a division by zero when the screen has no height. Adding 0.5 rounds
            // to nearest: 300 of 480 gives 1, 200 gives 0.
            s.pointerRow = h > 0 ? int32_t(s.pointerY / float(h) + 0.5f) : 0;
        }
        // An axis is derived only when both of its halves are bound; values of 0.75 and 0.25 on 27
        // and 26 give an x1 of 0.5.
        if (bound(26) && bound(27))
            s.x1 = s.values[27] - s.values[26];
        if (bound(28) && bound(29))
            s.y1 = s.values[28] - s.values[29];
        if (bound(30) && bound(31))
            s.x2 = s.values[31] - s.values[30];
        if (bound(32) && bound(33))
            s.y2 = s.values[32] - s.values[33];
        // Mouse movement is handed over as pointer deltas, and the stick is zeroed so that the
        // movement does not also steer.
        if (isMouse) {
            s.pointerDX = s.x1;
            s.pointerDY = s.y1;
            s.x1 = s.y1 = 0.0f;
        }
    }
    if (!g_merge) {
        *out = m_state;
        return;
    }
    // The mouse's record stays in m_state, where the type 3 port picks it up.
    if (GetControllerType() == 5) {
        *out = tPXInputState{};
        return;
    }
    *out = m_state;
    if (mouseRead) {
        bool raised22 = false;
        for (int32_t j = 0; j < kPXInputCount; ++j) {
            if (mouse.values[j] > out->values[j]) {
                out->values[j] = mouse.values[j];
                if (j == 22)
                    raised22 = true;
            }
        }
        // Bit 2 of the flags tells that the mouse, and not this port, supplied the stronger value
        // for input 22. It is cleared otherwise.
        out->flags = uint8_t(raised22 ? (out->flags | 2) : (out->flags & ~2));
        out->pointerActive = mouse.pointerActive;
        out->pointerX = mouse.pointerX;
        out->pointerY = mouse.pointerY;
        out->pointerDX = mouse.pointerDX;
        out->pointerDY = mouse.pointerDY;
        out->x1 = mouse.x1;
        out->y1 = mouse.y1;
        out->flags |= 1;
    }
}
