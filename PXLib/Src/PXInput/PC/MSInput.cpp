// The device layer: enumeration into ports, the per-frame poll with
// connection reports, activation, and the keyboard and mouse devices.
#include "PXLib/Src/PXInput/PC/MSInput.h"

#include "MSSys.h"
#include "PXConfig.h"
#include "PXCursor.h"
#include "PXFile.h"
#include "PXSysServices.h"
#include "Platform/Window/PlatWindow.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace pin = plat::input;

// Written by PXInput_WindowProc during text entry and taken by the next MSInput_Update; 0 means no
// key. Bit 0x8000 marks a key to report, 0x4000 an extended one.
uint32_t MSInput_PendingKey = 0;

// By virtual id - 32: scan codes. Ids 59..69 are the system keys (SysRq,
// Scroll Lock, Pause, Insert, Home, Page Up, Delete, End, Page Down and the
// two Windows keys), held as scan codes like the rest of the map.
const int32_t kPXKeyboardMap[kPXInputCount] = {
    0, 203, 205, 200, 208, 57, 184, 4, 5, 6, 7, 8, 9, 42, 29, 44, 45, 31, 30, 75,
    77, 72, 80, 28, 14, 10, 11, 183, 70, 197, 210, 199, 201, 211, 207, 209, 219, 220};

// Indexed by virtual id - 32 like the keyboard map, but holding the numbers that
// tMouseDevice::Value takes: id 37 is entry 5, which gives 22, the first button. Ids 59 to 62 give
// 33 to 36, the four directions of movement.
const int32_t kPXMouseMap[kPXInputCount] = {
    0, 0, 0, 0, 0, 22, 23, 24, 25, 26, 27, 37, 38, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 22, 23, 0, 0, 33, 34, 35, 36, 0, 0, 0, 0, 0, 0, 0};

namespace {

// The keyboard's system keys as engine key ids, ended by 32.
const int32_t kSystemKeys[] = {279, 166, 293, 306, 295, 297, 307, 303, 305, 315, 316, 317, 32};
// Only the end mark: the mouse has no system keys.
const int32_t kNoKeys[] = {32};

tMSInput* g_input = nullptr;
bool g_inputStarted = false;  // the manager started SDL's input parts

// The typed-character queue.
uint16_t g_chars[32] = {};
// The waiting characters are g_chars[0] up to this count, oldest first.
int32_t g_charCount = 0;

int32_t OnActivate(void* argument, void*)
{
    // A callback without an argument, or one that comes while no layer exists, is ignored.
    if (g_input && argument)
        MSInput_OnActivate(*static_cast<int32_t*>(argument) != 0);
    return 0;
}

void AddDevice(tMSInput& in, const pin::DeviceInstance& instance, bool* stopClass)
{
    // The low byte of the type holds the kind of device. Kinds outside the range are skipped
    // without ending their class, whereas a full port table or a device that fails to open ends
    // the class but not the ones after it.
    const uint32_t kind = instance.type & 0xFF;
    if (kind < pin::kTypeMouse || kind > pin::kTypeGamepad)
        return;
    if (in.portCount >= kPXInputPorts) {
        *stopClass = true;
        return;
    }
    // The count moves only on success, so a port whose device failed to open is used for the next
    // class.
    if (in.ports[in.portCount].CreateDevice(instance))
        ++in.portCount;
    else
        *stopClass = true;
}

}  // namespace

// ---- The layer ------------------------------------------------------------

tMSInput* MSInput_Get()
{
    if (g_input)
        return g_input;
    // Set before MSInput_Enumerate runs, since that function works through g_input and does
    // nothing while it is null.
    g_input = new tMSInput;
    void* text = nullptr;
    // Into a block of its own (heap flags 0 would ask for a caller's buffer).
    const uint64_t size = PXFile_Load("InputDevices.txt", 1, &text, 1);
    if (text && size)
        g_input->descriptions = PXPadDescription_Parse(static_cast<char*>(text), size_t(size));
    // Freed whether or not it was parsed; the parsed descriptions live on until MSInput_Delete.
    if (text)
        PXFile_Free(text);
    for (int32_t i = 0; i < kPXInputPorts; ++i)
        g_input->ports[i].SetIndex(i);
    g_inputStarted = pin::Initialize();
    if (g_inputStarted)
        MSInput_Enumerate();
    PXCallBack_Add(PXCallBack_ActivateList, &OnActivate, nullptr);
    return g_input;
}

bool MSInput_Exists()
{
    return g_input != nullptr;
}

void MSInput_Delete()
{
    if (!g_input)
        return;
    // The callback goes first, so no activation report can arrive while the layer is being taken
    // down.
    PXCallBack_Remove(PXCallBack_ActivateList, &OnActivate, nullptr);
    PXPadDescription_Free(g_input->descriptions);
    delete g_input;  // closes the devices first
    g_input = nullptr;
    // SDL's input parts go back with the manager that started them.
    if (g_inputStarted)
        pin::Shutdown();
    g_inputStarted = false;
}

void MSInput_Enumerate()
{
    tMSInput* in = g_input;
    if (!in)
        return;
    // The old devices are deleted before new ones are opened, so a pointer to a device does not
    // survive this call. The count is cleared before the SDL test, which leaves no ports in use if
    // input is not running.
    for (int32_t i = 0; i < in->portCount; ++i)
        in->ports[i].DeleteDevice();
    in->portCount = 0;
    if (!pin::IsInitialized())
        return;
    // This order decides the port numbers. With one keyboard and one mouse, the default puts them
    // on ports 0 and 1 and game controllers from port 2; PadsFirst = 1 puts the controllers ahead
    // of both.
    std::vector<pin::DeviceClass> order;
    const bool mouse = PXConfig_GetInt("DisableMouse", 0) == 0;
    if (PXConfig_GetInt("PadsFirst", 0) == 1)
        order.push_back(pin::DeviceClass::GameController);
    order.push_back(pin::DeviceClass::Keyboard);
    if (mouse)
        order.push_back(pin::DeviceClass::Pointer);
    if (PXConfig_GetInt("PadsFirst", 0) != 1)
        order.push_back(pin::DeviceClass::GameController);
    for (pin::DeviceClass c : order) {
        bool stop = false;
        for (const pin::DeviceInstance& d : pin::Enumerate(c)) {
            AddDevice(*in, d, &stop);
            if (stop)
                break;
        }
    }
}

void MSInput_Update()
{
    tMSInput* in = g_input;
    if (!in)
        return;
    if (MSInput_PendingKey) {
        // Taken and cleared in one go, so a key is handled by one update only. A code without bit
        // 0x8000, such as a repeated Enter, withdraws the key still waiting instead of replacing
        // it.
        const uint32_t key = MSInput_PendingKey;
        MSInput_PendingKey = 0;
        if (key & 0x8000u) {
            in->pendingKey = uint16_t(key);
            in->pendingKeyFlag = 1;
        } else {
            in->pendingKey = 0;
            in->pendingKeyFlag = 0;
        }
    }
    in->lostPorts = in->regainedPorts = 0;
    // Activation only raises this flag; the devices are acquired again here, before they are
    // polled.
    if (in->reacquire) {
        in->reacquire = 0;
        for (int32_t i = 0; i < in->portCount; ++i)
            if (tBaseDevice* d = in->ports[i].m_device; d && d->m_acquired)
                d->Acquire();
    }
    for (int32_t i = 0; i < in->portCount; ++i) {
        tBaseDevice* d = in->ports[i].m_device;
        if (!d)
            continue;
        d->Poll();
        // Each port has one bit, and the device sets these flags afresh in its poll: port 2 coming
        // loose gives lostPorts = 4.
        if (d->m_justDisconnected)
            in->lostPorts |= 1u << i;
        if (d->m_justConnected)
            in->regainedPorts |= 1u << i;
    }
    if (!in->lostPorts && !in->regainedPorts)
        return;
    in->change = tPXInputDeviceChange{};
    // Three ports give the mask 7. A count of 32 is handled apart because shifting a 32-bit value
    // by 32 is undefined.
    const uint32_t used = in->portCount >= 32 ? ~0u : (1u << in->portCount) - 1u;
    in->change.lostPorts = in->lostPorts & used;
    in->change.regainedPorts = in->regainedPorts & used;
    tPXInput* manager = tPXInput::GetInstance();
    for (int32_t u = 0; u < kPXInputUsers; ++u) {
        // A user is affected when at least one bound control sits on a changed port. With bindings
        // on ports 0 and 2, ports is 5; if port 2 is lost, 5 & 4 is not zero and the user's bit is
        // set.
        const tPXInputBindings& b = manager->GetUser(u)->GetBindings();
        uint32_t ports = 0;
        for (const tPXInputBindings::tEntry& e : b.entries)
            if (e.control > kPXInputUnbound && e.port >= 0 && e.port < kPXInputPorts)
                ports |= 1u << e.port;
        if (ports & in->change.lostPorts)
            in->change.lostUsers |= 1u << u;
        if (ports & in->change.regainedPorts)
            in->change.regainedUsers |= 1u << u;
    }
    // Listeners get a pointer into the layer itself, and the next change overwrites what it points
    // to.
    PXCallBack_Fire(*manager->GetCallbackList(), &in->change);
}

void MSInput_OnActivate(bool active)
{
    tMSInput* in = g_input;
    if (!in)
        return;
    // Losing activation releases the devices at once, but regaining it waits for the next
    // MSInput_Update. The base Unacquire leaves m_acquired set, which is how that update knows
    // what to acquire again.
    if (active) {
        in->reacquire = 1;
        return;
    }
    for (int32_t i = 0; i < in->portCount; ++i)
        if (tBaseDevice* d = in->ports[i].m_device; d && d->m_acquired)
            d->Unacquire();
}

// ---- Typed characters and the window's input duties -----------------------

void PXKeyboard_PushChar(uint16_t character)
{
    // When 32 characters wait, the oldest is dropped to make room, so the latest typing is kept.
    if (g_charCount == 32) {
        std::memmove(g_chars, g_chars + 1, sizeof g_chars - sizeof g_chars[0]);
        --g_charCount;
    }
    g_chars[g_charCount++] = character;
}

namespace {

uint16_t PopChar()
{
    // An empty queue gives 0, so a queued 0 cannot be told from no character.
    if (g_charCount == 0)
        return 0;
    const uint16_t c = g_chars[0];
    std::memmove(g_chars, g_chars + 1, sizeof g_chars - sizeof g_chars[0]);
    --g_charCount;
    return c;
}

// The mouse buttons the window reported, for the cursor's button word.
bool g_buttonsDown[5] = {};

}  // namespace

// Hands out a key once: the flag is cleared here, and later calls give 0 until MSInput_Update
// brings in another key.
uint16_t MSInput_TakePendingKey()
{
    if (!g_input || !g_input->pendingKeyFlag)
        return 0;
    g_input->pendingKeyFlag = 0;
    return g_input->pendingKey;
}

int32_t PXInput_WindowProc(const plat::WindowEvent& event)
{
    using plat::WindowEventType;
    switch (event.type) {
    case WindowEventType::Activate:
        // Forgets what port 0 held when the window comes back, unless it comes back minimized.
        if (event.active && !event.minimized && tPXInput::Exists())
            tPXInput::GetInstance()->GetPort(0)->ClearState();
        break;
    case WindowEventType::KeyDown:
        if (PXInput_GetTextEntry()) {
            const uint32_t vk = event.virtualKey;
            uint32_t code = 0;
            // Letters become characters: A gives 0x8061, or 0x8041 with Shift. Letters and the
            // full stop keep bit 0x8000 while repeating; other keys lose it, so a held Enter gives
            // 0x800D once and then 0x000D.
            if (vk >= 'A' && vk <= 'Z')
                code = 0x8000u | ((event.modifiers & plat::kModShift) ? vk : vk + 32);
            else if (vk == 0xBE)
                code = 0x8000u | 0x2Eu;
            else if (vk && vk <= 0x5A)
                code = event.repeat ? vk : (0x8000u | vk);
            if (code && event.extended)
                code |= 0x4000u;
            // There is room for one key, so the last one pressed before the next update wins. A
            // key without a code leaves the waiting one alone.
            if (code)
                MSInput_PendingKey = code;
        }
        break;
    case WindowEventType::Char:
        PXKeyboard_PushChar(uint16_t(event.character));
        break;
    default:
        PXInput_HandMouseToCursor(event);
        break;
    }
    // Handled or not, the event goes on to the next handler, whose result is returned.
    return PXSys_CallNextWindowHandler(event);
}

bool PXInput_HandMouseToCursor(const plat::WindowEvent& event)
{
    using plat::WindowEventType;
    switch (event.type) {
    case WindowEventType::MouseMove:
        PXCursor_GetInstance()->SetOverride(float(event.x), float(event.y));
        return true;
    case WindowEventType::MouseButton:
        if (event.button >= 0 && event.button < 5) {
            // An event reports one button, but the cursor takes all five at once, so the others
            // are remembered here.
            g_buttonsDown[event.button] = event.pressed;
            PXCursor_GetInstance()->SetButtons(g_buttonsDown[0], g_buttonsDown[1], g_buttonsDown[2],
                                               g_buttonsDown[3], g_buttonsDown[4]);
        }
        return true;
    case WindowEventType::MouseWheel:
        PXCursor_GetInstance()->AddWheel(float(event.wheelDelta));
        return true;
    case WindowEventType::MouseLeave:
        PXCursor_GetInstance()->ClearOverride();
        return true;
    default:
        return false;
    }
}

bool PXInput_OwnsMouse()
{
    // A cursor driven by an input user's device ignores the window's mouse.
    auto* cursor = dynamic_cast<tPXCursorI*>(PXCursor_GetInstance());
    // A cursor of another type fails the cast and a negative user means none is attached; both
    // give false.
    return cursor && cursor->GetUser() >= 0;
}

// ---- Ports ----------------------------------------------------------------

bool tPortI::CreateDevice(const pin::DeviceInstance& instance)
{
    // A kind other than mouse or keyboard becomes a pad, which relies on AddDevice having filtered
    // the kinds first. If Init fails, the port is left without a device.
    m_type = int32_t(instance.type);
    switch (instance.type & 0xFF) {
    case pin::kTypeMouse: m_device = new tMouseDevice; break;
    case pin::kTypeKeyboard: m_device = new tKeyboardDevice; break;
    default: m_device = new tPadDevice; break;
    }
    if (m_device->Init(this, instance))
        return true;
    delete m_device;
    m_device = nullptr;
    return false;
}

void tPortI::DeleteDevice()
{
    delete m_device;
    m_device = nullptr;
}

void tPortI::SetRumble(float strength)
{
    // The port's device and the platform device it opened can each be missing; the call then does
    // nothing.
    if (m_device && m_device->m_device)
        m_device->m_device->SetRumble(strength);
}

tPortI::~tPortI()
{
    DeleteDevice();
}

// ---- Device base ----------------------------------------------------------

tBaseDevice::~tBaseDevice()
{
    // The base owns the platform device that the derived Init opened.
    delete m_device;
}

bool tBaseDevice::Init(tPortI* port, const pin::DeviceInstance& instance)
{
    // The derived class must have opened m_device by now; this part then fills in the port's
    // details and acquires the device. A name too long for m_name is cut.
    if (!m_device)
        return false;
    port->m_caps = m_device->GetCaps();
    std::snprintf(port->m_name, sizeof port->m_name, "%.*s", int(sizeof port->m_name - 1), instance.name);
    m_guid = instance.id;
    m_acquired = 1;
    Acquire();
    return true;
}

void tBaseDevice::Acquire()
{
    if (m_device)
        m_device->Acquire();
}

void tBaseDevice::Unacquire()
{
    if (m_device)
        m_device->Unacquire();
}

// ---- Keyboard -------------------------------------------------------------

tKeyboardDevice::~tKeyboardDevice()
{
    delete[] m_buffer;
}

bool tKeyboardDevice::Init(tPortI* port, const pin::DeviceInstance& instance)
{
    m_map = kPXKeyboardMap;
    m_systemKeys = kSystemKeys;
    m_device = pin::Open(instance);
    // Opening is tried a second time before the port is given up.
    if (!m_device)
        m_device = pin::Open(instance);
    if (!m_device)
        return false;
    m_device->SetBufferSize(32);
    ClearState();
    std::memset(m_pressTime, 0, sizeof m_pressTime);
    std::memset(m_repeatCount, 0, sizeof m_repeatCount);
    // Characters typed before this keyboard was opened are dropped.
    g_charCount = 0;
    SetBuffered(false, 0);
    // The system's repeat settings are not read here: the fallback delay 1
    // and speed 25 give 500 ms, then 22.5 repeats a second.
    const int32_t delay = 1;
    const int32_t speed = 25;
    m_firstDelay = uint32_t(250 + 250 * delay);
    // 25 * 0.8 + 2.5 is 22.5, and 1000 / 22.5 is cut to 44 ms between repeats.
    m_interval = uint32_t(1000.0f / (float(speed) * 0.8f + 2.5f));
    return tBaseDevice::Init(port, instance);
}

void tKeyboardDevice::SetBuffered(bool on, int32_t capacity)
{
    if (on) {
        // Asking again while buffering is on changes nothing; to get another capacity, switch it
        // off first, which discards unread events.
        if (m_buffered)
            return;
        m_capacity = std::clamp(capacity, 0, 256);
        m_buffer = new tPXInputKeyEvent[size_t(std::max(m_capacity, 1))];
        m_bufferedCount = 0;
        m_buffered = 1;
    } else {
        delete[] m_buffer;
        m_buffer = nullptr;
        m_capacity = 0;
        m_bufferedCount = 0;
        m_buffered = 0;
    }
}

int32_t tKeyboardDevice::ReadBuffered(int32_t* count, tPXInputKeyEvent* events)
{
    // Reading empties the buffer, even when events is null. The caller's array must hold as many
    // events as the capacity given to SetBuffered, since count is only written, not read.
    const int32_t n = m_buffered ? m_bufferedCount : 0;
    if (events && n)
        std::memcpy(events, m_buffer, sizeof(tPXInputKeyEvent) * size_t(n));
    m_bufferedCount = 0;
    if (count)
        *count = n;
    return n;
}

void tKeyboardDevice::ClearState()
{
    std::memset(m_keys, 0, sizeof m_keys);
    m_deferredCount = 0;
}

void tKeyboardDevice::Poll()
{
    // During text entry the keys keep the state of the last poll and new changes are not fetched.
    if (PXInput_GetTextEntry())
        return;
    m_justDisconnected = m_justConnected = 0;
    pin::KeyData data[20];
    const int32_t n = m_device ? m_device->GetKeyData(data, 20) : -1;
    // A missing device takes the same path as a failed read. All keys are released, so none stays
    // down while no reports arrive, and the device is acquired again for the next poll.
    if (n < 0) {
        ClearState();
        Acquire();
        return;
    }
    // The buffer takes the raw changes before any are held back below; once it is full, new ones
    // are dropped.
    for (int32_t i = 0; i < n; ++i)
        if (m_buffered && m_bufferedCount < m_capacity && m_bufferedCount < 256) {
            const uint32_t code = data[i].offset & 0xFF;
            m_buffer[m_bufferedCount++] =
                tPXInputKeyEvent{code, (data[i].data & 0x80) ? 1u : 0u, data[i].timeStamp, 0};
        }
    // The changes left from the last poll come first, then the new ones.
    pin::KeyData pending[kDeferredCapacity + 20];
    int32_t count = 0;
    for (int32_t i = 0; i < m_deferredCount; ++i)
        pending[count++] = m_deferred[i];
    for (int32_t i = 0; i < n; ++i)
        pending[count++] = data[i];
    m_deferredCount = 0;
    bool changed[256] = {};
    bool waiting[256] = {};
    for (int32_t i = 0; i < count; ++i) {
        const pin::KeyData& e = pending[i];
        const uint32_t code = e.offset & 0xFF;
        const bool down = (e.data & 0x80) != 0;
        // A change to the state the key already has is ignored, except when earlier changes of
        // that key are waiting, because m_keys is then out of date.
        if (!waiting[code] && down == ((m_keys[code] & 0x80) != 0))
            continue;
        if (changed[code] || waiting[code]) {
            // The key changed in this poll already: this change and the
            // key's later ones wait for the next (the oldest go first when
            // more wait than are kept).
            waiting[code] = true;
            if (m_deferredCount == kDeferredCapacity) {
                std::memmove(m_deferred, m_deferred + 1, sizeof m_deferred[0] * size_t(kDeferredCapacity - 1));
                --m_deferredCount;
            }
            m_deferred[m_deferredCount++] = e;
            continue;
        }
        // One change per key and poll means a quick tap is not lost: press and release arriving
        // together show the key down after this poll and up after the next.
        changed[code] = true;
        if (down) {
            m_pressTime[code] = e.timeStamp;
            m_keys[code] = uint8_t(e.data | 0x20);
            // Zero marks a press that KeyState has not reported yet.
            m_repeatCount[code] = 0;
        } else {
            m_keys[code] = 0;
        }
    }
}

int32_t tKeyboardDevice::ToDeviceId(int32_t control)
{
    // Ids 32 to 58 give 0 to 26 and ids 97 to 319 give 1 to 223; the rest give 0. Virtual ids must
    // go through m_map first, as KeyState does: 37 maps to 57, becomes 153 and comes back as 57.
    if (control >= 32 && control <= 58)
        return control - 32;
    if (control >= 97 && control <= 319)
        return control - 96;
    return 0;
}

// Gives 5 for an unbound control, 0 for up, 1 for a new press, 4 while held and 2 for a repeat.
// Reading changes the state: a second call right after a 1 gives 4, so two readers of one key
// share its presses.
int32_t tKeyboardDevice::KeyState(int32_t control)
{
    if (control <= kPXInputUnbound)
        return 5;
    if (control < 70)
        control = m_map[control - 32] + 96;
    const int32_t s = ToDeviceId(control);
    if (!(m_keys[s] & 0x80))
        return 0;
    const uint32_t now = PXSys_GetTime();
    if (m_repeatCount[s] == 0) {
        m_pressTime[s] = now;
        m_repeatCount[s] = 1;
        return 1;
    }
    const uint32_t wait = m_repeatCount[s] == 1 ? m_firstDelay : m_interval;
    // The unsigned subtraction also holds when the clock wraps round.
    if (now - m_pressTime[s] < wait)
        return 4;
    // Moving on by the wait, not to the present time, keeps the rate steady: a press read at 1000
    // and again at 1510 repeats with its time set to 1500, so the next is due at 1544.
    m_pressTime[s] += wait;
    ++m_repeatCount[s];
    return 2;
}

float tKeyboardDevice::Value(int32_t number)
{
    if (number < 0)
        return 0.0f;
    auto down = [this](int32_t s) { return (m_keys[s] & 0x80) ? 1.0f : 0.0f; };
    // Numbers with a high byte act as axes made of two keys, giving 1, 0 or -1; both keys held
    // cancel out. Other numbers are plain scan codes.
    if (uint32_t(number) & 0xFF000000u) {
        switch (number & 0xFF) {
        case 1: return down(209) - down(211);
        case 2: return down(207) - down(199);
        default: return 0.0f;
        }
    }
    return down(number & 0xFF);
}

int32_t tKeyboardDevice::FirstPressed(float* value)
{
    for (int32_t s = 0; s < 256; ++s) {
        if (!(m_keys[s] & 0x80))
            continue;
        if (value)
            *value = 1.0f;
        // A key found in the map is reported by its virtual id, the rest by scan code + 96: code
        // 16 is not in the map and gives 112. The lowest scan code wins when several keys are
        // down.
        for (int32_t j = 0; j < kPXInputButtons; ++j)
            if (m_map[j] == s)
                return j + 32;
        return s + 96;
    }
    return kPXInputUnbound;
}

int32_t tKeyboardDevice::FirstRawPressed()
{
    // Leaves the map out, so a key that has a virtual id is still reported by scan code + 96.
    for (int32_t s = 0; s < 256; ++s)
        if (m_keys[s] & 0x80)
            return s + 96;
    return kPXInputUnbound;
}

uint16_t tKeyboardDevice::GetChar()
{
    return PopChar();
}

const char* tKeyboardDevice::ControlName(int32_t control)
{
    // One buffer serves all calls, so a name must be used or copied before the next one is asked
    // for.
    static char name[64];
    if (control < 32)
        return "";
    if (control < 70)
        control = m_map[control - 32] + 96;
    const int32_t s = ToDeviceId(control);
    char raw[32];
    if (const char* n = pin::KeyName(uint32_t(s)))
        std::snprintf(raw, sizeof raw, "%s", n);
    else if (const char* c = pin::ScanCodeConstantName(uint32_t(s)))
        std::snprintf(raw, sizeof raw, "DIK_%s", c);
    else
        std::snprintf(raw, sizeof raw, "DIK_0x%02X", unsigned(s));
    // Text drawing reads '[' and '{' as the start of codes: double them.
    size_t o = 0;
    // The test leaves room for a doubled character and the terminator.
    for (const char* p = raw; *p && o + 2 < sizeof name; ++p) {
        name[o++] = *p;
        if (*p == '[' || *p == '{')
            name[o++] = *p;
    }
    name[o] = '\0';
    return name;
}

// ---- Mouse ----------------------------------------------------------------

bool tMouseDevice::Init(tPortI* port, const pin::DeviceInstance& instance)
{
    m_map = kPXMouseMap;
    m_systemKeys = kNoKeys;
    m_device = pin::Open(instance);
    if (!m_device)
        m_device = pin::Open(instance);
    if (!m_device)
        return false;
    m_state = pin::MouseState{};
    return tBaseDevice::Init(port, instance);
}

int32_t tMouseDevice::ReadBuffered(int32_t* count, tPXInputKeyEvent*)
{
    // Mouse changes are not buffered, so this reports none.
    if (count)
        *count = 0;
    return 0;
}

void tMouseDevice::Poll()
{
    m_justDisconnected = m_justConnected = 0;
    // Cleared before each read, so an unacquired or failing mouse reports no movement and no
    // buttons.
    m_state = pin::MouseState{};
    if (!m_acquired || !m_device)
        return;
    if (m_device->GetMouseState(&m_state) != pin::kOk) {
        m_state = pin::MouseState{};
        Acquire();
    }
}

float tMouseDevice::Value(int32_t number)
{
    if (!m_acquired)
        return 0.0f;
    switch (number) {
    // Each axis is split into two directions that are not negative: x = -7 gives 7 for 33 and 0
    // for 34.
    case 33: return float(std::max(-m_state.x, 0));
    case 34: return float(std::max(m_state.x, 0));
    case 35: return float(std::max(-m_state.y, 0));
    case 36: return float(std::max(m_state.y, 0));
    case 37: return float(std::max(-m_state.z, 0));
    case 38: return float(std::max(m_state.z, 0));
    default: break;
    }
    if (number >= 22 && number <= 29)
        return (m_state.buttons[number - 22] & 0x80) ? 1.0f : 0.0f;
    return 0.0f;
}

int32_t tMouseDevice::FirstPressed(float* value)
{
    // Looks at buttons only, not movement or the wheel. The first button gives 37, which
    // kPXMouseMap turns back into 22; value is left untouched when none is down.
    for (int32_t i = 0; i < 8; ++i) {
        if (m_state.buttons[i] & 0x80) {
            if (value)
                *value = 1.0f;
            return 37 + i;
        }
    }
    return kPXInputUnbound;
}
