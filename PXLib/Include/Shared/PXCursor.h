/*
 * Gives callers one cursor interface whose base methods do nothing or report zeros, and an
 * implementation that keeps position, bounds, speed, buttons and wheel as its own state. Code
 * works through a tPXCursor pointer, normally the shared one from PXCursor_GetInstance. Many
 * getters only hand back stored fields, so they are as fresh as the last call that wrote them. A
 * pointer kept across PXCursor_SetInstance dangles if the previous cursor was deleted.
 */
#pragma once
// Cursors: a position on the 640 x 480 virtual screen, driven either by an
// input user's state or, with no user, by the mouse events the window passes
// in (SetOverride, SetButtons, AddWheel), which the cursor turns into an
// input state of its own. Main thread only.

#include <cstdint>

#include "PXInput.h"
#include "pvector.h"

class pxcamera;

class tPXCursor {
public:
    // Virtual because cursors are deleted through a tPXCursor pointer when the instance is
    // replaced.
    virtual ~tPXCursor() = default;
    virtual void SetUser(int32_t) {}
    virtual void SetMotionInputs(int32_t, int32_t, int32_t, int32_t) {}
    virtual void SetBounds(float, float, float, float) {}
    virtual void SetPosition(float, float) {}
    virtual void SetSpeed(float, float) {}
    virtual void GetPosition(float* x, float* y) { *x = *y = 0.0f; }
    // This default leaves origin and end unwritten, so a caller that may hold a base cursor must
    // initialise both first.
    virtual void GetPickRay(pvector* origin, pvector* end, const pxcamera* camera) { (void)origin; (void)end; (void)camera; }
    virtual uint8_t IsOverridden() { return 0; }
    virtual uint32_t GetButtons() { return 0; }
    virtual void Show(bool) {}
    virtual void Update() {}
    virtual bool HasMoved() { return false; }
    virtual void SetOverride(float, float) {}
    virtual void ClearOverride() {}
    virtual float GetScreenX() { return 0.0f; }
    virtual void CopyFrom(tPXCursor*) {}
    virtual float GetScreenY() { return 0.0f; }
    virtual uint32_t GetPressedBits() { return 0; }
    virtual uint32_t GetReleaseBits() { return 0; }
    virtual void SetButtons(bool, bool, bool, bool, bool) {}
    virtual void AddWheel(float) {}
    virtual int32_t GetWheel() { return 0; }
};

class tPXCursorI : public tPXCursor {
public:
    tPXCursorI();
    void SetUser(int32_t index) override { m_user = index; }
    void SetMotionInputs(int32_t left, int32_t right, int32_t up, int32_t down) override;
    void SetBounds(float xMin, float xMax, float yMin, float yMax) override;
    void SetPosition(float x, float y) override;
    void SetSpeed(float x, float y) override;
    void GetPosition(float* x, float* y) override;
    void GetPickRay(pvector* origin, pvector* end, const pxcamera* camera) override;
    uint8_t IsOverridden() override { return m_override; }
    uint32_t GetButtons() override { return m_state.buttons; }
    void Show(bool show) override;
    void Update() override;
    bool HasMoved() override;
    void SetOverride(float x, float y) override;
    // Drops only the flag; m_screenX and m_screenY keep their last values, and GetScreenX and
    // GetScreenY still return them.
    void ClearOverride() override { m_override = 0; }
    float GetScreenX() override { return m_screenX; }
    void CopyFrom(tPXCursor* cursor) override;
    float GetScreenY() override { return m_screenY; }
    uint32_t GetPressedBits() override { return m_pressed; }
    uint32_t GetReleaseBits() override { return m_release; }
    void SetButtons(bool left, bool right, bool middle, bool extra1, bool extra2) override;
    // Adds up rather than replaces: from 0, calls with 1.0 and 0.5 leave m_wheel at 1.5.
    void AddWheel(float delta) override { m_wheel += delta; }
    int32_t GetWheel() override;

    // Returns a reference despite the name, so its contents change with the cursor; copy it to
    // keep a snapshot.
    const tPXInputState& GetStateCopy() const { return m_state; }
    int32_t GetUser() const { return m_user; }
    void SetFollowMotion(bool on) { m_followMotion = on ? 1 : 0; }

protected:
    void Clamp();

    // SetUser stores its argument here without a range check.
    int32_t m_user = -1;
    int32_t m_motion[4] = {0, 1, 2, 3};
    float m_bounds[4] = {};
    // The centre of the virtual screen: 640 / 2 and 480 / 2.
    float m_x = 320.0f, m_y = 240.0f;
    float m_previousX = 320.0f, m_previousY = 240.0f;
    float m_speedX = 1.0f, m_speedY = 1.0f;
    uint8_t m_override = 0;
    uint8_t m_followMotion = 1;
    float m_screenX = 0.0f, m_screenY = 0.0f;
    float m_lastX = 320.0f, m_lastY = 240.0f;
    uint32_t m_pressed = 0;
    uint32_t m_release = 0;
    float m_wheel = 0.0f;
    float m_lastWheel = 0.0f;
    tPXInputState m_state;
};

// The engine cursor, made on first use.
tPXCursor* PXCursor_GetInstance();
// Replaces the engine cursor; the previous one is deleted when asked.
void PXCursor_SetInstance(tPXCursor* cursor, bool deletePrevious);
