// The menu manager's stack, go-to queue and frame update, and the go-to path
// of the navigation history.

#include "MenuLib/MLMenu.h"

#include "MenuLib/MLControl.h"
#include "MenuLib/MLMeasure.h"
#include "PXAsset.h"
#include "PXAssetGroup.h"
#include "PXCursor.h"
#include "PXDebug.h"

#include <algorithm>

namespace {
tMLMenuManager g_mlManager;
int32_t g_mlLayout[4] = {-320, -240, 320, 240};
tMLScreen* g_mlCurrent = nullptr;
// History records in visiting order: the screen of each and whether it was
// entered as a sub-screen of the record before it.
struct tMLHistoryRecord {
    tMLScreen* screen;
    int32_t openValue;
    void* kept;
    bool sub;
};
tMLHistoryRecord g_mlHistory[64];
int32_t g_mlHistoryCount = 0;
int32_t g_mlCloseReason = 3;
}  // namespace

tMLMenuManager* tMLMenuManager::Get()
{
    return &g_mlManager;
}

int32_t tMLMenuManager::FindScreen(const tMLScreen* screen) const
{
    for (int32_t i = 0; i < m_count; ++i)
        if (m_stack[i] == screen)
            return i;
    return -1;
}

int32_t tMLMenuManager::GetCurrentIndex() const
{
    return g_mlCurrent ? FindScreen(g_mlCurrent) : -1;
}

void tMLMenuManager::OpenScreen(tMLScreen* screen, int32_t index, int32_t openValue, void* openData, bool reopen)
{
    if (!screen)
        return;
    if (FindScreen(screen) >= 0) {
        if (!reopen)
            return;
        if (index >= 0)
            CloseIndex(index);
    }
    if (index < 0) {
        const int32_t current = GetCurrentIndex();
        index = current >= 0 ? current + 1 : m_count;
    }
    index = std::min(index, m_count);
    if (m_count == kMaxScreens) {
        // A full stack drops its top entry to make room (an insertion at the
        // top goes where the dropped one was).
        CloseIndex(m_count - 1);
        index = std::min(index, m_count);
    }
    for (int32_t i = m_count; i > index; --i) {
        m_stack[i] = m_stack[i - 1];
        m_openValue[i] = m_openValue[i - 1];
        m_openData[i] = m_openData[i - 1];
    }
    m_stack[index] = screen;
    m_openValue[index] = openValue;
    m_openData[index] = openData;
    screen->AddRef();
    ++m_count;
    screen->AddRefreshFlags(0x0A);
    screen->Update();
}

void tMLMenuManager::CloseIndex(int32_t index)
{
    if (index < 0 || index >= m_count)
        return;
    tMLScreen* screen = m_stack[index];
    for (int32_t i = index; i + 1 < m_count; ++i) {
        m_stack[i] = m_stack[i + 1];
        m_openValue[i] = m_openValue[i + 1];
        m_openData[i] = m_openData[i + 1];
    }
    --m_count;
    m_stack[m_count] = nullptr;
    m_openData[m_count] = nullptr;
    m_openValue[m_count] = 0;
    if (screen)
        screen->DropRef();
}

int32_t tMLMenuManager::CloseScreen(tMLScreen* screen)
{
    const int32_t index = FindScreen(screen);
    if (index < 0)
        return m_count;
    CloseIndex(index);
    return index;
}

bool tMLMenuManager::QueueGoTo(tMLScreen* screen, int32_t argument, uint8_t flag)
{
    if (m_queued > 0 && m_queue[m_queued - 1].screen == screen)
        return false;
    if (m_queued >= kMaxQueued) {
        PXDebug_Printf("menus: go-to queue full, %s dropped\n", screen ? screen->GetName() : "(none)");
        return false;
    }
    m_queue[m_queued++] = tQueued{screen, argument, flag};
    return true;
}

void tMLMenuManager::RunQueue()
{
    while (m_queued > 0) {
        const tQueued entry = m_queue[0];
        for (int32_t i = 1; i < m_queued; ++i)
            m_queue[i - 1] = m_queue[i];
        --m_queued;
        m_queue[m_queued] = tQueued{};
        m_goToFlag = entry.flag;
        MLHistory_GoTo(entry.screen, entry.argument, nullptr, false);
    }
}

void tMLMenuManager::Reset()
{
    while (m_count > 0)
        CloseIndex(m_count - 1);
    m_queued = 0;
    g_mlCurrent = nullptr;
    g_mlHistoryCount = 0;
    // The slots as constructed (listeners stay).
    for (int32_t s = 0; s < 8; ++s) {
        m_slotPad[s] = -1;
        m_slotPadMask[s] = m_slotHeld[s] = m_slotPressed[s] = 0;
        m_lastActivity[s] = m_suppress[s] = m_filtered[s] = m_injected[s] = 0;
        m_activity[s] = 0;
        m_repeat[s] = tRepeat{};
    }
    m_activeSlots = 1;
    m_reportMask = 1;
    m_inputLock = 0;
    m_releaseMask = 0;
    m_ignoreDisconnection = 0;
    m_lost = m_lostCarry = 0;
    m_lostLatch = false;
}

void tMLMenuManager::Update(float frameTime)
{
    (void)frameTime;
    ++m_updates;
    RunQueue();
    if (g_mlCurrent && g_mlCurrent->GetRoot()) {
        // The current screen's update reads the slots' input first.
        if (!(g_mlCurrent->m_refresh & tMLScreen::kFrozen))
            ReadInput();
        g_mlCurrent->Update();
    }
    for (int32_t i = 0; i < m_count; ++i)
        if (m_stack[i] != g_mlCurrent && m_stack[i]->GetRoot())
            m_stack[i]->Update();
}

void tMLMenuManager::Draw()
{
    // Bottom of the stack first, so the current screen lies on top.
    for (int32_t i = 0; i < m_count; ++i)
        m_stack[i]->Draw();
}

tMLScreen* MenuLib_GetCurrentScreen()
{
    return g_mlCurrent;
}

void MLHistory_Leave(int32_t reason, tMLScreen* next)
{
    (void)next;
    g_mlCloseReason = reason;
    if (g_mlCurrent)
        g_mlCurrent->AddRefreshFlags(0x02);
}

void MLHistory_Enter(int32_t reason, tMLScreen* screen, int32_t openValue, void* openData)
{
    if (!screen || screen == g_mlCurrent)
        return;
    g_mlCloseReason = reason;
    if (reason == 0) {
        const bool sub = g_mlManager.GetGoToFlag() != 0;
        if (g_mlHistoryCount == int32_t(sizeof g_mlHistory / sizeof g_mlHistory[0])) {
            // The oldest record goes; the history keeps the latest visits.
            std::copy(g_mlHistory + 1, g_mlHistory + g_mlHistoryCount, g_mlHistory);
            --g_mlHistoryCount;
        }
        g_mlHistory[g_mlHistoryCount++] = tMLHistoryRecord{screen, openValue, openData, sub};
    }
    int32_t index = screen->m_insert;
    if (index < 0) {
        const int32_t current = g_mlManager.GetCurrentIndex();
        index = current >= 0 ? current + 1 : g_mlManager.GetScreenCount();
    }
    g_mlCurrent = screen;
    g_mlManager.OpenScreen(screen, index, openValue, openData, false);
    screen->AddRefreshFlags(0x02);
}

void MLHistory_GoTo(tMLScreen* screen, int32_t openValue, void* openData, bool silent)
{
    (void)silent;
    // A screen without a root control is never entered.
    if (!screen || !screen->GetRoot())
        return;
    MLHistory_Leave(0, screen);
    if (g_mlManager.GetGoToFlag() == 0) {
        // Close the current record's screen and those it is a sub-screen of.
        while (g_mlHistoryCount > 0) {
            const tMLHistoryRecord r = g_mlHistory[--g_mlHistoryCount];
            if (r.screen != screen)
                g_mlManager.CloseScreen(r.screen);
            if (!r.sub)
                break;
        }
        g_mlCurrent = nullptr;
    }
    MLHistory_Enter(0, screen, openValue, openData);
}

void MenuLib_SetLayout(int32_t width, int32_t height, float horizontal, float vertical)
{
    // The half rounds toward zero.
    g_mlLayout[0] = -(width / 2);
    g_mlLayout[2] = g_mlLayout[0] + width;
    g_mlLayout[1] = -(height / 2);
    g_mlLayout[3] = g_mlLayout[1] + height;
    MenuLib_SetScaleFactors(horizontal, vertical);
}

void MenuLib_GetLayout(int32_t out[4])
{
    for (int i = 0; i < 4; ++i)
        out[i] = g_mlLayout[i];
}

void MenuLib_QueueGoTo(tPXAsset* screen, int32_t argument, int32_t flag)
{
    tMLScreen* s = screen && screen->GetTypeCode() == kMLScreenCode ? static_cast<tMLScreen*>(screen) : nullptr;
    if (s)
        g_mlManager.QueueGoTo(s, argument, uint8_t(flag));
}

int32_t MenuLib_GetQueuedCount()
{
    return g_mlManager.GetQueuedCount();
}

int32_t MenuLib_ScreenTask()
{
    tMLScreen::Type();
    tMLScreen* screen = new tMLScreen("main", false, true);
    screen->Load(0);
    return 1;
}
