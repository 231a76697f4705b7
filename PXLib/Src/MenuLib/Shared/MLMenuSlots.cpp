// The menu manager's player slots as the input layer drives them: the pads
// of each slot, their button words and the slot cursors.
#include "MenuLib/MLMenu.h"

#include "PXCamera.h"
#include "PXCursor.h"

#include <cstdio>

namespace {
char g_screenName[64] = {};
}  // namespace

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
    if (m_cursors[slot])
        m_cursors[slot]->SetUser(pad);
}

void tMLMenuManager::SetSlotPadMask(int32_t slot, uint32_t mask)
{
    if (slot < 0 || slot >= 8)
        return;
    m_slotPadMask[slot] = mask;
    const int32_t pad = m_slotPad[slot];
    if (pad < 0 || pad >= 32 || !(mask & (1u << pad))) {
        m_slotHeld[slot] = m_slotPressed[slot] = 0;
        if (m_cursors[slot])
            m_cursors[slot]->SetUser(-1);
    }
}

pxcamera* tMLMenuManager::GetCamera()
{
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
    return g_screenName;
}

void MenuLib_SetCurrentScreenName(const char* name)
{
    std::snprintf(g_screenName, sizeof g_screenName, "%s", name ? name : "");
}
