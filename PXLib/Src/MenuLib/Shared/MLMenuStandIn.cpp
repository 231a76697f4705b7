/*
 * Keeps one menu manager object and the menu canvas rectangle, which is centred on the origin.
 * Changing the layout also passes the scale factors on, while queuing a screen change only raises
 * a counter that can be read back.
 */
#include "MenuLib/MLMenu.h"

#include "MenuLib/MLMeasure.h"
#include "PXCursor.h"

namespace {
tMLMenuManager g_menuManager;
int32_t g_layout[4] = {-320, -240, 320, 240};
int32_t g_queued = 0;
}  // namespace

tMLMenuManager* tMLMenuManager::Get()
{
    return &g_menuManager;
}

void tMLMenuManager::Update(float /*frameTime*/)
{
    ++m_updates;
}

void tMLMenuManager::Draw() {}

void tMLMenuManager::SetSlotCursor(int32_t slot, tPXCursor* cursor)
{
    // An index outside 0 to 7 is ignored.
    if (slot < 0 || slot >= 8)
        return;
    m_cursors[slot] = cursor;
    // A null cursor empties the slot.
    if (cursor)
        cursor->SetUser(m_slotPad[slot]);
}

void MenuLib_SetLayout(int32_t width, int32_t height, float horizontal, float vertical)
{
    // The half rounds toward zero.
    g_layout[0] = -(width / 2);
    // Adding the width to the rounded edge keeps odd sizes whole: width 5 gives -2 and 3.
    g_layout[2] = g_layout[0] + width;
    g_layout[1] = -(height / 2);
    g_layout[3] = g_layout[1] + height;
    MenuLib_SetScaleFactors(horizontal, vertical);
}

void MenuLib_GetLayout(int32_t out[4])
{
    for (int i = 0; i < 4; ++i)
        out[i] = g_layout[i];
}

void MenuLib_QueueGoTo(tPXAsset* /*screen*/, int32_t /*argument*/, int32_t /*flag*/)
{
    ++g_queued;
}

int32_t MenuLib_GetQueuedCount()
{
    return g_queued;
}
