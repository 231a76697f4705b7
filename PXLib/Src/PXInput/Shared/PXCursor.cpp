// The engine cursor.
#include "PXCursor.h"

#include "Platform/Window/PlatWindow.h"

#include <algorithm>
#include <cmath>

namespace {

tPXCursor* g_cursor = nullptr;

int32_t DefaultWidth()
{
    return 640;
}

int32_t DefaultHeight()
{
    return 480;
}

plat::Window* NoWindow()
{
    return nullptr;
}

// The defaults keep the three function pointers non-null, so callers can use them without a test.
tPXInputScreen g_screen = {&DefaultWidth, &DefaultHeight, &NoWindow};

int32_t ScreenWidth()
{
    return g_screen.width();
}

int32_t ScreenHeight()
{
    return g_screen.height();
}

// Cursor coordinates are a 640 by 480 space centred on the screen. At a width of 800 the offset is
// -80, so screen x 0 becomes -80 and 800 becomes 720.
float OffsetX()
{
    return float((640 - ScreenWidth()) / 2);
}

float OffsetY()
{
    return float((480 - ScreenHeight()) / 2);
}

}  // namespace

// The bounds cover the screen as it is at this moment. A later PXInput_SetScreen does not change
// them; that takes SetBounds.
tPXCursorI::tPXCursorI()
{
    const int32_t w = ScreenWidth();
    const int32_t h = ScreenHeight();
    m_bounds[0] = float(320 - w / 2);
    m_bounds[1] = float(320 + w / 2);
    m_bounds[2] = float(240 - h / 2);
    m_bounds[3] = float(240 + h / 2);
}

void tPXCursorI::SetMotionInputs(int32_t left, int32_t right, int32_t up, int32_t down)
{
    const int32_t inputs[4] = {left, right, up, down};
    // The inputs index m_state.values in Update, so they are forced into its range here.
    for (int32_t i = 0; i < 4; ++i)
        m_motion[i] = std::clamp(inputs[i], 0, kPXInputCount - 1);
}

void tPXCursorI::SetBounds(float xMin, float xMax, float yMin, float yMax)
{
    m_bounds[0] = xMin;
    m_bounds[1] = xMax;
    m_bounds[2] = yMin;
    m_bounds[3] = yMax;
}

void tPXCursorI::Clamp()
{
    // The upper bound is applied last and wins if the bounds are crossed.
    m_x = std::min(std::max(m_x, m_bounds[0]), m_bounds[1]);
    m_y = std::min(std::max(m_y, m_bounds[2]), m_bounds[3]);
}

void tPXCursorI::SetPosition(float x, float y)
{
    m_x = x;
    m_y = y;
    Clamp();
    // The window takes screen coordinates, so the offset is removed again.
    if (plat::Window* w = g_screen.window())
        w->SetCursorPos(int(m_x - OffsetX()), int(m_y - OffsetY()));
}

void tPXCursorI::SetSpeed(float x, float y)
{
    m_speedX = x;
    m_speedY = y;
}

void tPXCursorI::GetPosition(float* x, float* y)
{
    *x = m_x;
    *y = m_y;
}

void tPXCursorI::Show(bool show)
{
    if (plat::Window* w = g_screen.window())
        w->ShowCursor(show);
}

// With a user set, position and state come from that user. Otherwise they are built from the
// screen position, buttons and wheel stored since the last call.
void tPXCursorI::Update()
{
    m_previousX = m_x;
    m_previousY = m_y;
    if (m_user >= 0) {
        tPXInput::tUser* user = tPXInput::GetInstance()->GetUser(m_user);
        m_state = user ? user->GetState() : tPXInputState{};
        if (m_state.pointerActive) {
            m_x = m_state.pointerX;
            m_y = m_state.pointerY;
            m_screenX = m_x - OffsetX();
            m_screenY = m_y - OffsetY();
        } else if (m_followMotion) {
            m_x += m_state.x1 * m_speedX;
            // Subtracted because y grows downward on screen.
            m_y -= m_state.y1 * m_speedY;
        }
        Clamp();
        return;
    }
    m_x = m_screenX + OffsetX();
    m_y = m_screenY + OffsetY();
    m_state.buttons = m_pressed;
    // Turns movement into a pair of analogue inputs: d = -3 at speed 10 puts 0.3 on the negative
    // input and 0 on the other. The slightest movement still reports 1/255.
    auto motion = [this](float d, float speed, int32_t negative, int32_t positive) {
        if (d == 0.0f) {
            m_state.values[negative] = m_state.values[positive] = 0.0f;
            return;
        }
        const int32_t on = d < 0.0f ? negative : positive;
        const int32_t off = d < 0.0f ? positive : negative;
        m_state.values[on] = std::clamp(std::fabs(d) / speed, 1.0f / 255.0f, 1.0f);
        m_state.values[off] = 0.0f;
        m_state.buttons |= 1u << on;
    };
    motion(m_x - m_lastX, m_speedX, m_motion[0], m_motion[1]);
    // Stored before Clamp, so movement beyond the bounds still counts as motion.
    m_lastX = m_x;
    motion(m_y - m_lastY, m_speedY, m_motion[2], m_motion[3]);
    m_lastY = m_y;
    Clamp();
    m_state.values[10] = m_state.values[11] = 0.0f;
    if (m_wheel < 0.0f) {
        m_state.buttons |= 1u << 10;
        m_state.values[10] = -m_wheel;
    } else if (m_wheel > 0.0f) {
        m_state.buttons |= 1u << 11;
        m_state.values[11] = m_wheel;
    }
    // The wheel is used up by one update; GetWheel reads this copy.
    m_lastWheel = m_wheel;
    m_wheel = 0.0f;
    // Releases take effect after the state has been built, so a press and release between two
    // updates still shows as down for one.
    m_pressed &= ~m_release;
    m_release = 0;
}

bool tPXCursorI::HasMoved()
{
    // Compares with the position at the start of the last Update, so a later SetPosition also
    // counts.
    return m_x != m_previousX || m_y != m_previousY;
}

void tPXCursorI::SetOverride(float x, float y)
{
    m_override = 1;
    m_screenX = x;
    m_screenY = y;
}

void tPXCursorI::CopyFrom(tPXCursor* cursor)
{
    if (!cursor || cursor == this)
        return;
    // Only the raw position and buttons are taken over; this cursor's own Update works out the
    // rest.
    m_screenX = cursor->GetScreenX();
    m_screenY = cursor->GetScreenY();
    m_pressed = cursor->GetPressedBits();
    m_release = cursor->GetReleaseBits();
}

void tPXCursorI::SetButtons(bool left, bool right, bool middle, bool extra1, bool extra2)
{
    // Every button is decided anew below, so a fresh press cancels a release still waiting.
    m_release = 0;
    const bool down[5] = {left, right, middle, extra1, extra2};
    // Left and the first extra button each set two bits: 4 and 22, and 7 and 23.
    static constexpr uint32_t kBits[5] = {0x400010u, 0x20u, 0x40u, 0x800080u, 0x100u};
    for (int32_t i = 0; i < 5; ++i) {
        if (down[i])
            m_pressed |= kBits[i];
        else
            m_release |= kBits[i];
    }
}

int32_t tPXCursorI::GetWheel()
{
    // The cast drops fractions, so half a step reads as 0.
    return int32_t(-m_lastWheel);
}

tPXCursor* PXCursor_GetInstance()
{
    if (!g_cursor)
        g_cursor = new tPXCursorI;
    return g_cursor;
}

void PXCursor_SetInstance(tPXCursor* cursor, bool deletePrevious)
{
    // The instance must not be deleted when it is set again. Without deletePrevious, the old one
    // is left for the caller to free.
    if (deletePrevious && g_cursor != cursor)
        delete g_cursor;
    g_cursor = cursor;
}

void PXInput_SetScreen(const tPXInputScreen& screen)
{
    // A null member selects the default instead of keeping the current function.
    g_screen.width = screen.width ? screen.width : &DefaultWidth;
    g_screen.height = screen.height ? screen.height : &DefaultHeight;
    g_screen.window = screen.window ? screen.window : &NoWindow;
}

const tPXInputScreen& PXInput_GetScreen()
{
    return g_screen;
}
