/*
 * Turns the engine cursor into per-frame position, movement, drag and button edges, each found by
 * comparing this call's cursor state with what the previous call stored.
 */
#include "Shared/Components/SHMouseComponent.h"

#include "PXCursor.h"
#include "PXMath.h"
#include "PXScreen.h"

#include <algorithm>
#include <cmath>

void tSHMouseComponent::Update(bool reset)
{
    m_pressed = 0;
    m_released = 0;
    tPXCursor* cursor = PXCursor_GetInstance();
    cursor->Update();
    cursor->SetUser(-1);
    const int32_t halfW = PXScreen_GetWidth() / 2, halfH = PXScreen_GetHeight() / 2;
    // The bounds centre the real screen on (320, 240): an 800 x 600 screen gives x from -80 to 720
    // and y from -60 to 540.
    cursor->SetBounds(float(320 - halfW), float(320 + halfW), float(240 - halfH), float(240 + halfH));
    float x = 0.0f, y = 0.0f;
    cursor->GetPosition(&x, &y);
    m_position = pvector(x, y, 0.0f);

    m_previousHeld = m_held;
    m_held = cursor->GetButtons();
    m_pressed |= m_held & ~m_previousHeld;
    m_released |= m_previousHeld & ~m_held;

    if (reset)
        m_lastPosition = m_position;
    m_delta = pvector(m_position.x - m_lastPosition.x, m_position.y - m_lastPosition.y, float(cursor->GetWheel()));
    m_lastPosition = m_position;
    m_dragStrength = std::min(1.0f, std::sqrt(m_delta.x * m_delta.x + m_delta.y * m_delta.y) / 10.0f);
    m_dragAngle = PXMath_ATan2(m_delta.x, m_delta.y);
}
