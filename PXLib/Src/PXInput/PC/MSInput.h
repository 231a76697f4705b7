#pragma once
// The device layer behind the input manager: ports, the device base and its
// keyboard, mouse and pad forms, and the layer object that enumerates,
// polls and re-acquires them. Internal to PXInput.

#include "PXInput.h"
#include "Platform/Input/PlatInput.h"
#include "PXLib/Src/PXInput/Shared/PXPadDescription.h"

#include <cstdint>

class tPortI;

class tBaseDevice {
public:
    virtual ~tBaseDevice();
    virtual void SetBuffered(bool on, int32_t capacity) = 0;
    virtual int32_t ReadBuffered(int32_t* count, tPXInputKeyEvent* events) = 0;
    virtual bool Init(tPortI* port, const plat::input::DeviceInstance& instance);
    virtual void ClearState() {}
    virtual void Poll() = 0;
    virtual int32_t FirstPressed(float* value) = 0;
    virtual int32_t FirstRawPressed() = 0;
    virtual int32_t KeyState(int32_t control) = 0;
    virtual uint16_t GetChar() = 0;
    virtual int32_t ToDeviceId(int32_t control) = 0;
    virtual float Value(int32_t number) = 0;
    virtual const char* ControlName(int32_t control) = 0;

    void Acquire();
    void Unacquire();

    plat::input::Device* m_device = nullptr;
    int64_t m_guid = 0;
    uint8_t m_acquired = 0;
    const int32_t* m_map = nullptr;      // 38 entries, by virtual id - 32
    const int32_t* m_systemKeys = nullptr;
    uint8_t m_justDisconnected = 0;
    uint8_t m_justConnected = 0;
};

class tKeyboardDevice final : public tBaseDevice {
public:
    ~tKeyboardDevice() override;
    void SetBuffered(bool on, int32_t capacity) override;
    int32_t ReadBuffered(int32_t* count, tPXInputKeyEvent* events) override;
    bool Init(tPortI* port, const plat::input::DeviceInstance& instance) override;
    void ClearState() override;
    void Poll() override;
    int32_t FirstPressed(float* value) override;
    int32_t FirstRawPressed() override;
    int32_t KeyState(int32_t control) override;
    uint16_t GetChar() override;
    int32_t ToDeviceId(int32_t control) override;
    float Value(int32_t number) override;
    const char* ControlName(int32_t control) override;

    uint8_t m_buffered = 0;
    int32_t m_capacity = 0;
    tPXInputKeyEvent* m_buffer = nullptr;
    int32_t m_bufferedCount = 0;
    uint32_t m_pressTime[256] = {};
    int32_t m_repeatCount[256] = {};
    uint8_t m_keys[256] = {};
    // A key changes at most once a poll, so that every press and every
    // let-go is seen by a reader that compares one frame with the last: a
    // quick tap reads down for one poll and up at the next, and a second tap
    // on the next frame reads up, then down again. The changes that wait for
    // a later poll, oldest first.
    static constexpr int32_t kDeferredCapacity = 64;
    plat::input::KeyData m_deferred[kDeferredCapacity] = {};
    int32_t m_deferredCount = 0;
    uint32_t m_firstDelay = 500;
    uint32_t m_interval = 44;
};

class tMouseDevice final : public tBaseDevice {
public:
    void SetBuffered(bool, int32_t) override {}
    int32_t ReadBuffered(int32_t* count, tPXInputKeyEvent*) override;
    bool Init(tPortI* port, const plat::input::DeviceInstance& instance) override;
    void Poll() override;
    int32_t FirstPressed(float* value) override;
    int32_t FirstRawPressed() override { return kPXInputUnbound; }
    int32_t KeyState(int32_t) override { return 0; }
    uint16_t GetChar() override { return 0; }
    int32_t ToDeviceId(int32_t) override { return 0; }
    float Value(int32_t number) override;
    const char* ControlName(int32_t) override { return "ERR"; }

    plat::input::MouseState m_state;
};

class tPadDevice final : public tBaseDevice {
public:
    static constexpr int32_t kMaxAxes = 16;
    void SetBuffered(bool, int32_t) override {}
    int32_t ReadBuffered(int32_t* count, tPXInputKeyEvent*) override;
    bool Init(tPortI* port, const plat::input::DeviceInstance& instance) override;
    void Poll() override;
    int32_t FirstPressed(float* value) override;
    int32_t FirstRawPressed() override { return kPXInputUnbound; }
    int32_t KeyState(int32_t) override { return 0; }
    uint16_t GetChar() override { return 0; }
    int32_t ToDeviceId(int32_t control) override;
    float Value(int32_t number) override;
    const char* ControlName(int32_t control) override;

    // Chooses the control map and names by the pad's name (tests call it
    // directly with a description list).
    void ChooseMap(const char* deviceName, const tPXPadDescription* descriptions);
    float RawValue(int32_t number) const;
    int32_t AxisReading(int32_t offset) const;

    int32_t m_fullDeflection = 0;  // 0 watching, 1 suppressing, 2 off
    uint8_t m_suppressed = 0;
    int32_t m_axisCount = 0;
    int32_t m_sliderCount = 0;
    plat::input::AxisObject m_axes[kMaxAxes];
    int32_t m_half[256] = {};
    int32_t m_axisOffset[256] = {};  // -1: not set
    plat::input::JoyState m_state;
    int32_t m_controlMap[kPXInputCount] = {};
    const char* m_names[kPXInputCount] = {};
    char m_nameStore[kPXInputCount][32] = {};
};

class tPortI final : public tPXInput::tPort {
public:
    ~tPortI() override;
    // The pad's motors; keyboards and mice have none.
    void SetRumble(float strength) override;
    void Read(const tPXInputBindings& bindings, const int32_t* resolved, tPXInputState* out) override;
    void SetIndex(int32_t index) override { m_index = index; }
    int32_t GetIndex() override { return m_index; }
    tPXInputBindings GetDefaultBindings() override;
    int32_t GetButtonCount() override;
    int32_t GetControllerType() override;
    void GetName(char* buffer, int32_t size) override;
    void GetPortName(char* buffer, int32_t size) override;
    bool IsConnected() override;
    bool IsAcquired() override;
    int32_t GetFirstPressed(float* value) override;
    void SetBuffered(bool on, int32_t capacity) override;
    int32_t ReadBuffered(int32_t* count, tPXInputKeyEvent* events) override;
    int32_t GetKeyState(int32_t control) override;
    int32_t GetFirstRawPressed() override;
    uint16_t GetChar() override;
    const char* GetControlName(int32_t control) override;
    void ClearState() override;

    void ResolveBindings(const tPXInputBindings& bindings, int32_t* resolved, int32_t portIndex);
    bool CreateDevice(const plat::input::DeviceInstance& instance);
    void DeleteDevice();

    char m_name[256] = {};
    plat::input::Caps m_caps;
    int32_t m_index = 0;
    int32_t m_type = 0;
    tPXInputState m_state;
    int32_t m_lastReadFrame = -1;
    tBaseDevice* m_device = nullptr;
};

struct tMSInput {
    tPortI ports[kPXInputPorts];
    uint8_t reacquire = 0;
    uint8_t pendingKeyFlag = 0;
    uint16_t pendingKey = 0;
    uint32_t lostPorts = 0;
    uint32_t regainedPorts = 0;
    int32_t portCount = 0;
    tPXInputDeviceChange change;
    tPXPadDescription* descriptions = nullptr;
};

// Created on first use; MSInput_Delete frees it (with the manager).
tMSInput* MSInput_Get();
bool MSInput_Exists();
void MSInput_Delete();
void MSInput_Enumerate();
void MSInput_Update();
void MSInput_OnActivate(bool active);
// The key the window posted for text entry (bit 15 pressed, bit 14 extended).
extern uint32_t MSInput_PendingKey;

// Engine key ids and maps.
extern const int32_t kPXKeyboardMap[kPXInputCount];
extern const int32_t kPXMouseMap[kPXInputCount];
void PXPadDevice_ResetStartupGuard();
