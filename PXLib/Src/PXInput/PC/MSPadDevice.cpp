// Joysticks and game pads: the control map from a pad description, a
// built-in map or the automatic layout, and the pad's values.
#include "PXLib/Src/PXInput/PC/MSInput.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace pin = plat::input;

namespace {

const int32_t kPadNoKeys[] = {32};

// Shared by every pad: polls left in which four main axes at full deflection
// mark a pad as suppressed.
int32_t g_startupGuard = 30;

// Entry i names map slot i + 1: ToDeviceId subtracts 33 from a control id, while the map starts at
// id 32. ChooseMap begins with these names and replaces single entries.
constexpr const char* kAutomaticNames[kPXInputCount] = {
    "LEFT", "RIGHT", "UP", "DOWN", "BUTTON1", "BUTTON2", "BUTTON3", "BUTTON4", "BUTTON5", "BUTTON6",
    "BUTTON7", "BUTTON8", "BUTTONLWING", "BUTTONRWING", "BUTTONLLWING", "BUTTONLRWING", "BUTTON_START",
    "BUTTON_STOP", "LEFT", "RIGHT", "UP", "DOWN", "BUTTON1", "BUTTON2", "ANALOGUEL", "ANALOGUER", "ANALOGUEL",
    "ANALOGUEL", "ANALOGUEL", "ANALOGUEL", "ANALOGUER", "ANALOGUER", "ANALOGUER", "ANALOGUER", "ANALOGUER",
    "ANALOGUER", "ANALOGUER", "ANALOGUER"};

// The number in each array's name is the control id of its first entry, so ids37 fills map slots 5
// to 8 and ids55 slots 23 and 24. A 0 leaves the slot without a control, because RawValue gives 0
// for it.
struct tBuiltIn {
    const char* name;
    int32_t ids37[4];
    int32_t ids45[4];
    int32_t ids49[2];
    int32_t ids55[2];
};

// Names are compared with strcmp, so case and trailing spaces count.
constexpr tBuiltIn kBuiltIns[] = {
    {"Eliminator AfterShock   ", {1, 2, 3, 4}, {5, 6, 7, 8}, {0, 0}, {1, 2}},
    {"Eliminator GamePad Pro", {1, 2, 3, 4}, {5, 6, 7, 8}, {0, 0}, {1, 2}},
    {"Logic 3 PC Intruder / PC Raider Ver 1", {3, 1, 4, 2}, {5, 6, 0, 0}, {7, 8}, {1, 2}},
    {"FireStorm Dual Power", {2, 1, 3, 4}, {5, 6, 7, 0}, {8, 0}, {1, 2}},
    {"3 axis 12 button joystick with hat switch", {1, 2, 3, 4}, {7, 5, 8, 6}, {0, 0}, {1, 2}},
};

// Up, right, down, left from a hat reading in hundredths of a degree.
bool HatPoints(uint32_t reading, int32_t direction)
{
    if (reading == 0xFFFFFFFFu)
        return false;
    // The sectors are 90 degrees wide and share their end points, so a diagonal reading of 4500
    // counts as both up and right. Up needs two ranges because it spans the wrap at 36000.
    switch (direction) {
    case 0: return reading >= 22500 && reading <= 31500;                       // left
    case 1: return reading >= 4500 && reading <= 13500;                        // right
    case 2: return reading <= 4500 || (reading >= 31500 && reading <= 36000);  // up
    default: return reading >= 13500 && reading <= 22500;                      // down
    }
}

// Rescales what lies beyond the dead zone so that the value rises from 0 without a jump: 200 gives
// 0, 600 gives 0.5 and 1000 gives 1.
float Dead(float a)
{
    if (a < 200.0f)
        return 0.0f;
    if (a > 1000.0f)
        return 1.0f;
    return (a - 200.0f) / 800.0f;
}

int32_t KindOrder(pin::AxisKind k)
{
    return int32_t(k);
}

// The axis a description's axis text names, by its GUID token or its own name.
int32_t FindAxis(const tPadDevice& pad, const char* text, size_t length)
{
    struct tToken {
        const char* token;
        pin::AxisKind kind;
    };
    static constexpr tToken kTokens[] = {
        {"GUID_XAxis", pin::AxisKind::X},   {"GUID_YAxis", pin::AxisKind::Y},   {"GUID_ZAxis", pin::AxisKind::Z},
        {"GUID_RXAxis", pin::AxisKind::Rx}, {"GUID_RYAxis", pin::AxisKind::Ry}, {"GUID_RZAxis", pin::AxisKind::Rz},
    };
    // A token must match over its whole length, ignoring case. If the pad lacks that kind of axis
    // the search ends with -1 and does not go on to the axis names.
    for (const tToken& t : kTokens) {
        if (std::strlen(t.token) == length && strncasecmp(text, t.token, length) == 0) {
            for (int32_t j = 0; j < pad.m_axisCount; ++j)
                if (pad.m_axes[j].kind == t.kind)
                    return j;
            return -1;
        }
    }
    // The twelfth character selects a slider by its order among the sliders alone: GUID_SLIDER1
    // passes the first one and returns the second. The increment runs only for sliders, since &&
    // stops earlier for other kinds.
    if (length == 12 && strncasecmp(text, "GUID_SLIDER", 11) == 0) {
        const int32_t ordinal = text[11] - '0';
        int32_t seen = 0;
        for (int32_t j = 0; j < pad.m_axisCount; ++j)
            if (pad.m_axes[j].kind == pin::AxisKind::Slider && seen++ == ordinal)
                return j;
        return -1;
    }
    for (int32_t j = 0; j < pad.m_axisCount; ++j)
        if (std::strlen(pad.m_axes[j].name) == length && std::strncmp(pad.m_axes[j].name, text, length) == 0)
            return j;
    return -1;
}

}  // namespace

void PXPadDevice_ResetStartupGuard()
{
    g_startupGuard = 30;
}

// The axes must be gathered before ChooseMap runs, because both the description lookup and the
// automatic layout work from m_axes and m_axisCount.
bool tPadDevice::Init(tPortI* port, const pin::DeviceInstance& instance)
{
    m_suppressed = 0;
    m_fullDeflection = 0;
    m_map = m_controlMap;
    m_systemKeys = kPadNoKeys;
    m_device = pin::Open(instance);
    if (!m_device)
        return false;
    m_axisCount = 0;
    m_sliderCount = 0;
    for (const pin::AxisObject& a : m_device->Axes()) {
        if (m_axisCount >= kMaxAxes)
            break;
        // An axis is dropped if its name, or its kind, is already listed. Sliders are exempt from
        // the kind test, so a pad can keep several as long as their names differ.
        bool known = false;
        for (int32_t j = 0; j < m_axisCount; ++j)
            known = known || std::strcmp(m_axes[j].name, a.name) == 0 ||
                    (a.kind != pin::AxisKind::Slider && m_axes[j].kind == a.kind);
        if (known)
            continue;
        if (a.kind == pin::AxisKind::Slider)
            ++m_sliderCount;
        m_axes[m_axisCount++] = a;
    }
    m_state = pin::JoyState{};
    if (!tBaseDevice::Init(port, instance))
        return false;
    char name[256];
    port->GetName(name, sizeof name);
    // MSInput_Get would create the layer, so its existence is tested first. Without a layer there
    // are no descriptions, and the choice falls to the built-in maps or the automatic layout.
    tMSInput* layer = MSInput_Exists() ? MSInput_Get() : nullptr;
    ChooseMap(name, layer ? layer->descriptions : nullptr);
    return true;
}

// Tries the descriptions, then the built-in maps, then the automatic layout; the first match ends
// the search. The map is indexed by control id minus 32 and holds device numbers: 0 for none, 1 to
// 16 for buttons, 17 to 32 for hat directions, 33 and up for axis halves. m_half and m_axisOffset
// are indexed by those device numbers instead.
void tPadDevice::ChooseMap(const char* deviceName, const tPXPadDescription* descriptions)
{
    m_map = m_controlMap;
    std::fill(std::begin(m_controlMap), std::end(m_controlMap), 0);
    std::fill(std::begin(m_half), std::end(m_half), 0);
    std::fill(std::begin(m_axisOffset), std::end(m_axisOffset), -1);
    for (int32_t i = 0; i < kPXInputCount; ++i)
        m_names[i] = kAutomaticNames[i];

    // Names match without regard to case. A pad called Default takes the first description in the
    // list, whatever that one is called.
    for (const tPXPadDescription* d = descriptions; d; d = d->next) {
        if (strcasecmp(d->name, deviceName) != 0 && strcasecmp(deviceName, "Default") != 0)
            continue;
        for (int32_t i = 0; i < kPXInputCount; ++i) {
            // The label ERR keeps the automatic name. Other labels are copied into the pad's own
            // store, cut to 31 characters.
            if (std::strcmp(d->labels[i], "ERR") != 0) {
                std::snprintf(m_nameStore[i], sizeof m_nameStore[i], "%s", d->labels[i]);
                m_names[i] = m_nameStore[i];
            }
        }
        int32_t controls[kPXInputCount];
        // The axis lines below override single entries, so they work on a copy and leave the
        // shared description as it was.
        std::copy(std::begin(d->controls), std::end(d->controls), controls);
        for (int32_t l = 0; l < d->axisLineCount; ++l) {
            const tPXPadDescription::tAxisLine& line = d->axisLines[l];
            const size_t length = std::strlen(line.axis);
            if (length < 2)
                continue;
            // The last character is the sign and is not part of the axis name, hence length - 1
            // here and the minimum length of 2 above.
            const int32_t j = FindAxis(*this, line.axis, length - 1);
            if (j < 0)
                continue;
            const bool negative = line.axis[length - 1] == '-';
            // Each axis owns two device numbers, one per half: axis 2 has 37, and 38 when the text
            // ends in a minus.
            const int32_t number = negative ? 34 + 2 * j : 33 + 2 * j;
            m_half[number] = negative ? 1 : 0;
            m_axisOffset[number] = int32_t(m_axes[j].offset);
            controls[line.input] = number;
        }
        m_controlMap[0] = 0;
        // Description entry 0 belongs to control id 33, which is map slot 1, so everything moves
        // up by one. Slot 0 stays 0, and the last description entry has no slot to go to.
        for (int32_t i = 0; i + 1 < kPXInputCount; ++i)
            m_controlMap[i + 1] = controls[i];
        return;
    }

    for (const tBuiltIn& b : kBuiltIns) {
        if (std::strcmp(b.name, deviceName) != 0)
            continue;
        for (int32_t k = 0; k < 4; ++k) {
            m_controlMap[37 - 32 + k] = b.ids37[k];
            m_controlMap[45 - 32 + k] = b.ids45[k];
        }
        for (int32_t k = 0; k < 2; ++k) {
            m_controlMap[49 - 32 + k] = b.ids49[k];
            m_controlMap[55 - 32 + k] = b.ids55[k];
        }
        // Buttons are named by their number.
        for (int32_t i = 0; i < kPXInputButtons; ++i) {
            // Name i goes with map slot i + 1: at i = 4, a slot 5 that holds 2 gives the name
            // Button_2. Slots without a button keep their automatic name.
            const int32_t control = m_controlMap[i + 1];
            if (control >= 1 && control <= 16) {
                std::snprintf(m_nameStore[i], sizeof m_nameStore[i], "Button_%d", control);
                m_names[i] = m_nameStore[i];
            }
        }
        return;
    }

    // Automatic layout.
    static constexpr int32_t kHat[4] = {17, 21, 25, 29};
    // The first hat's left, right, up and down go to slots 1 to 4. The numbers step by 4 because
    // RawValue groups them by direction first and by hat second.
    for (int32_t k = 0; k < 4; ++k)
        m_controlMap[1 + k] = kHat[k];
    for (int32_t k = 0; k < 8; ++k)
        m_controlMap[5 + k] = 1 + k;
    // Buttons 5 to 8 already sit in slots 9 to 12, so each of them answers to two control ids.
    // Buttons 1 and 2 are doubled in the same way just below.
    for (int32_t k = 0; k < 4; ++k)
        m_controlMap[13 + k] = 5 + k;
    m_controlMap[23] = 1;
    m_controlMap[24] = 2;
    // Slots 27 to 37 take the axis halves 33 to 43. That covers five whole axes and the first half
    // of a sixth; halves beyond it get an offset but no slot.
    for (int32_t k = 0; k < 11; ++k)
        m_controlMap[27 + k] = 33 + k;
    int32_t order[kMaxAxes];
    for (int32_t j = 0; j < m_axisCount; ++j)
        order[j] = j;
    // Sorting by kind makes the layout independent of the order in which the device lists its
    // axes. The sort is stable, so sliders keep their order among themselves.
    std::stable_sort(order, order + m_axisCount,
                     [this](int32_t a, int32_t b) { return KindOrder(m_axes[a].kind) < KindOrder(m_axes[b].kind); });
    // Gives both halves of a pair the same offset and opposite m_half values: pair 2 sets numbers
    // 37 and 38.
    auto assign = [this](int32_t pair, int32_t axis) {
        const int32_t number = 33 + 2 * pair;
        if (number + 1 >= 256)
            return;
        m_half[number] = 0;
        m_half[number + 1] = 1;
        m_axisOffset[number] = m_axisOffset[number + 1] = int32_t(m_axes[axis].offset);
    };
    // Stick 1 from the first two; 37/38 read axis b (the fourth), 39/40 axis a (the third).
    if (m_axisCount > 0)
        assign(0, order[0]);
    if (m_axisCount > 1)
        assign(1, order[1]);
    if (m_axisCount > 3)
        assign(2, order[3]);
    if (m_axisCount > 2)
        assign(3, order[2]);
    for (int32_t k = 4; k < m_axisCount; ++k)
        assign(k, order[k]);
}

int32_t tPadDevice::ReadBuffered(int32_t* count, tPXInputKeyEvent*)
{
    if (count)
        *count = 0;
    return 0;
}

int32_t tPadDevice::AxisReading(int32_t offset) const
{
    // The offset is in bytes and x is the first of eight consecutive 32-bit readings, so offset 8
    // selects the third. The layout of JoyState must keep to this. Other offsets, including the -1
    // of an unset number, read 0.
    const int32_t* axes = &m_state.x;
    return offset >= 0 && offset < 32 ? axes[offset / 4] : 0;
}

void tPadDevice::Poll()
{
    // Both flags are cleared first, so a change of connection shows for one poll only.
    m_justDisconnected = m_justConnected = 0;
    m_state = pin::JoyState{};
    if (!m_device)
        return;
    const pin::Result r = m_device->Poll();
    if (r != pin::kOk && r != pin::kNoEffect) {
        if (m_acquired) {
            m_acquired = 0;
            m_justDisconnected = 1;
        }
        // When re-acquiring works, this poll still reads the state, but m_acquired stays 0 until a
        // later device poll succeeds and reports the connection.
        if (m_device->Acquire() != pin::kOk)
            return;
    } else if (!m_acquired) {
        m_acquired = 1;
        m_justConnected = 1;
    }
    if (m_device->GetJoyState(&m_state) != pin::kOk) {
        m_state = pin::JoyState{};
        m_device->Acquire();
    }
    // The count is shared and runs from 30 down through 0, so 31 polls are tested across all pads
    // together. A pad caught here gives 0 from Value until Init clears the mark.
    if (g_startupGuard >= 0) {
        if (m_state.x == 1000 && m_state.y == 1000 && m_state.z == 1000 && m_state.rx == 1000)
            m_suppressed = 1;
        --g_startupGuard;
    }
}

float tPadDevice::RawValue(int32_t number) const
{
    // Masking keeps the number inside the 256-entry axis tables.
    const int32_t n = number & 0xFF;
    if (n >= 1 && n <= 16)
        return (m_state.buttons[n - 1] & 0x80) ? 1.0f : 0.0f;
    if (n >= 17 && n <= 32) {
        // Number 22, for example, gives group 1 and hat 1, which is right on the second hat.
        const int32_t group = (n - 17) / 4;  // 0 left, 1 right, 2 up, 3 down
        const int32_t hat = (n - 17) % 4;
        return HatPoints(m_state.pov[hat], group) ? 1.0f : 0.0f;
    }
    if (n >= 33) {
        if (m_axisOffset[n] < 0)
            return 0.0f;
        const float v = float(AxisReading(m_axisOffset[n]));
        // Half 0 answers to negative readings and half 1 to positive ones, so at most one half of
        // an axis is above 0 at a time.
        if (m_half[n] == 0 && v < 0.0f)
            return Dead(-v);
        if (m_half[n] == 1 && v > 0.0f)
            return Dead(v);
    }
    return 0.0f;
}

float tPadDevice::Value(int32_t number)
{
    if (m_suppressed)
        return 0.0f;
    // Once all four main axes read exactly 1000, values are held at 0 until one of them moves
    // away; state 2 then ends the test until Init. A pad with fewer than four axes cannot reach
    // the count and stays in state 0.
    if (m_fullDeflection == 0 || m_fullDeflection == 1) {
        int32_t full = 0;
        for (int32_t c : {33, 35, 37, 39})
            if (m_axisOffset[c] >= 0 && AxisReading(m_axisOffset[c]) == 1000)
                ++full;
        if (m_fullDeflection == 0 && full == 4)
            m_fullDeflection = 1;
        if (m_fullDeflection == 1) {
            if (full == 4)
                return 0.0f;
            m_fullDeflection = 2;
        }
    }
    return number < 0 ? 0.0f : RawValue(number);
}

// Returns a control id, which is the map slot plus 32. Axes come first, then buttons 1 to 8, then
// hats. The value is written only when something is found, and a null pointer is accepted.
int32_t tPadDevice::FirstPressed(float* value)
{
    if (!m_acquired)
        return kPXInputUnbound;
    int32_t best = -1;
    // The threshold applies after the dead zone, so a raw reading must pass 360. The strongest
    // half wins, and on a tie the lower slot.
    float bestValue = 0.2f;
    for (int32_t k = 0; k < 2 * m_axisCount && 27 + k < kPXInputCount; ++k) {
        const float v = RawValue(m_controlMap[27 + k]);
        if (v > bestValue) {
            bestValue = v;
            best = k;
        }
    }
    if (best >= 0) {
        if (value)
            *value = bestValue;
        return 59 + best;
    }
    for (int32_t b = 1; b <= 8; ++b) {
        if (!(m_state.buttons[b - 1] & 0x80))
            continue;
        // The lowest slot wins where a button is mapped twice: in the automatic layout button 5
        // gives id 41 from slot 9, not 45. A button without a slot is passed over.
        for (int32_t j = 0; j < kPXInputButtons; ++j)
            if (m_controlMap[j] == b) {
                if (value)
                    *value = 1.0f;
                return 32 + j;
            }
    }
    for (int32_t h = 0; h < 4; ++h) {
        for (int32_t dir = 0; dir < 4; ++dir) {
            if (!HatPoints(m_state.pov[h], dir))
                continue;
            // The inverse of the split in RawValue: right on the first hat is 17 + 4 = 21.
            const int32_t number = 17 + 4 * dir + h;
            for (int32_t j = 0; j < kPXInputButtons; ++j)
                if (m_controlMap[j] == number) {
                    if (value)
                        *value = 1.0f;
                    return 32 + j;
                }
        }
    }
    return kPXInputUnbound;
}

int32_t tPadDevice::ToDeviceId(int32_t control)
{
    // Ids 33 to 70 become name indices 0 to 37. Smaller ids turn negative, which ControlName
    // answers with ID_NONE.
    return control <= 70 ? control - 33 : 0;
}

const char* tPadDevice::ControlName(int32_t control)
{
    const int32_t input = ToDeviceId(control);
    if (input < 0 || input >= kPXInputCount)
        return "ID_NONE";
    // The text may lie in the pad's own store, where a later ChooseMap can overwrite it.
    return m_names[input];
}
