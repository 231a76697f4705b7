#include "Game/FrontEnd/TWFade.h"

#include "CoreGame/Code/Control/CGComponentControl.h"
#include "Game/Flow/TWWorldEntity.h"
#include "Shared/Utilities/SHUtilities.h"

#include "PXScreen.h"

namespace {
const tCGHash kFadeEntityOn("MSG_FADE_ON");
const tCGHash kFadeEntityOff("MSG_FADE_OFF");

// A 0 ms frame counts as a 60th of a second.
float FadeEntityFrameTime(float dt)
{
    return dt > 0.0f ? dt : 1.0f / 60.0f;
}
}  // namespace

tWFFade::tWFFade(tCGHash name) : tCGEntity(name)
{
    if (tCGComponentControl* control = GetOrCreateComponent<tCGComponentControl>()) {
        control->AddFunction<tWFFade>(tCGHash("CON_FADE_UPDATE"), this, &tWFFade::Update);
        // The menus hold the world paused, and the wipes between the menus
        // and the course must still run there.
        control->SetRunWhilePaused(true);
    }
    m_requested = kFadeEntityOff;
}

tWFFade::~tWFFade()
{
    TWWorldEntity_DropFade(this);
}

float tWFFade::GetWipeStep(float dt) const
{
    // Without the 3D wipe animation a full wipe takes a quarter second.
    return FadeEntityFrameTime(dt) * 4.0f;
}

void tWFFade::Update(float dt)
{
    if (m_onListener && m_onListener->IsDead())
        m_onListener = nullptr;
    if (m_offListener && m_offListener->IsDead())
        m_offListener = nullptr;
    const float step = GetWipeStep(dt);
    if (m_requested == kFadeEntityOff) {
        m_amount -= step;
        if (m_amount <= 0.0f) {
            m_amount = 0.0f;
            if (m_offListener)
                m_offListener->SendEvent(kFadeEntityOff, nullptr);
        }
    } else if (m_requested == kFadeEntityOn) {
        m_amount += step;
        if (m_amount >= 1.0f) {
            m_amount = 1.0f;
            // Told every frame at the end: a listener acts once and then
            // changes the request.
            if (m_onListener) {
                m_onListenerTold = true;
                m_onListener->SendEvent(kFadeEntityOn, nullptr);
            }
        }
    }
    PXScreen_SetFadeLevel(SH_EaseInOut(m_amount));
}

tWFFade* TWFade_Create(tCGHash name)
{
    return new tWFFade(name);
}
