// The menu manager's stack, go-to queue and frame update, and the go-to path
// of the navigation history.

#include "MenuLib/MLMenu.h"

#include "MenuLib/MLAnim.h"
#include "MenuLib/MLControl.h"
#include "MenuLib/MLControl3.h"
#include "MenuLib/MLMeasure.h"
#include "MenuLib/MLNavigate.h"
#include "MenuLib/MLVideo.h"
#include "PX2D.h"
#include "PXAsset.h"
#include "PXAssetGroup.h"
#include "PXBinSort.h"
#include "PXBitmap.h"
#include "PXCallBack.h"
#include "PXCamera.h"
#include "PXCursor.h"
#include "PXDebug.h"
#include "PXMaterial.h"
#include "PXScreen.h"
#include "PXWorldNode.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {
tMLMenuManager g_mlManager;
int32_t g_mlLayout[4] = {-320, -240, 320, 240};
tMLScreen* g_mlCurrent = nullptr;
// Set by MenuLib_RequestRefresh(true): the next update refreshes every
// stacked screen.
uint8_t g_mlRefreshAll = 0;
// History records in visiting order. A top-level record (depth 0) is
// followed by its chain of sub-screen records, each one level deeper, so a
// record's parent is the one before it when it is deeper, and the record a
// step back leads to is always the one before the current.
struct tMLHistoryRecord {
    tMLScreen* screen;
    int32_t openValue;
    void* kept;  // the open data, then the focus and close handlers' results
    int32_t depth;
    // The screen's remembered highlights when it was left from this record,
    // given back when a step back returns to it.
    bool hasMemory = false;
    char memory[tMLScreen::kSlots][32] = {};
};
// Top-level records beyond this drop the oldest, so a long session cannot
// grow the history without end.
constexpr int32_t kMLHistoryTopLevelCap = 64;
constexpr int32_t kMLHistoryCapacity = 256;
tMLHistoryRecord g_mlHistory[kMLHistoryCapacity];
int32_t g_mlHistoryCount = 0;
int32_t g_mlHistoryCurrent = -1;
int32_t g_mlCloseReason = 3;
void* const kMLHistoryTransient = reinterpret_cast<void*>(intptr_t(-1));
float g_mlFrameMs = 0.0f;

void MLHistoryErase(int32_t from, int32_t to)
{
    std::copy(g_mlHistory + to, g_mlHistory + g_mlHistoryCount, g_mlHistory + from);
    g_mlHistoryCount -= to - from;
    if (g_mlHistoryCurrent >= to)
        g_mlHistoryCurrent -= to - from;
    else if (g_mlHistoryCurrent >= from)
        g_mlHistoryCurrent = from - 1;
}

// Deletes the current record's sub-screen chain and every record after it.
void MLHistoryTruncateForward()
{
    if (g_mlHistoryCurrent + 1 < g_mlHistoryCount)
        MLHistoryErase(g_mlHistoryCurrent + 1, g_mlHistoryCount);
}

// A handler's result replaces the record's kept result; null keeps it.
void MLHistoryKeep(int32_t record, void* result)
{
    if (result && record >= 0 && record < g_mlHistoryCount)
        g_mlHistory[record].kept = result;
}
}  // namespace

tPXWorldNode_List* MenuLib_GetWorld()
{
    static tPXWorldNode_List* world = [] {
        auto* w = new tPXWorldNode_List("World");
        w->SetProcessAPI(nullptr, false);
        // In the asset tree, so the developer pages reach it (and its
        // "Display Tree"); the pool's reference keeps it for the run.
        if (PXAssetPool_AddToGroup(w, "//menulib/World"))
            w->AddRef();
        return w;
    }();
    return world;
}

void MenuLib_SubmitNode(tPXWorldNode_Base* node, pxcamera* camera, uint8_t drawByte)
{
    (void)drawByte;
    if (node && camera)
        node->Process(camera);
}

const msmatrix* tMLMenuManager::GetScreenMatrix(float depth)
{
    static msmatrix screenMatrix;
    // A point (x, y) at view depth d projects, through the current camera's
    // projection, to screen x = x0 + w/2 (1 - p20 + p00 x / d) and
    // y = y0 + h/2 (1 + p21 - p11 y / d). The canvas maps onto the screen
    // as the menus' 2D does (MenuLib_GetDrawCanvas); solving for x and y
    // gives the canvas plane in view space, which the inverse view carries
    // into the world.
    const pxcamera& camera = PXScreen_CurrentCamera;
    const msmatrix& p = camera.projection;
    const float w = float(PXScreen_GetWidth()), h = float(PXScreen_GetHeight());
    const tPX2DRect screen = PX2D_GetScreenRect();
    const tPX2DCanvas canvas = MenuLib_GetDrawCanvas();
    if (depth == 0.0f || p.m[0][0] == 0.0f || p.m[1][1] == 0.0f || w <= 0.0f || h <= 0.0f) {
        screenMatrix = *PXMatrix_GetIdentity();
        return &screenMatrix;
    }
    const float fx = 2.0f * depth / (p.m[0][0] * w), fy = -2.0f * depth / (p.m[1][1] * h);
    msmatrix place = *PXMatrix_GetIdentity();
    place.m[0][0] = canvas.scaleX * fx;
    place.m[1][1] = canvas.scaleY * fy;
    place.m[2][2] = -1.0f;
    place.m[3][0] = (canvas.x - screen.x0 - (1.0f - p.m[2][0]) * w * 0.5f) * fx;
    place.m[3][1] = (canvas.y - screen.y0 - (1.0f + p.m[2][1]) * h * 0.5f) * fy;
    place.m[3][2] = -depth;
    msmatrix inverseView;
    PXMatrix_Inverse(&inverseView, &camera.view);
    PXMatrix_Multiply(&screenMatrix, &inverseView, &place);
    return &screenMatrix;
}

float MLMenu_GetFrameMilliseconds()
{
    return g_mlFrameMs;
}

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
    MenuLib_GetWorld()->AddChild(screen->GetWorldList());
    ++m_count;
    screen->AddRefreshFlags(0x0A);
    // Its controls move in from the start of their transitions.
    if (tMLBaseControl* root = screen->GetRoot()) {
        root->InitTransitions(false);
        MLControl_StartTransitionClock();
    }
    screen->FireEvent(kMLEventOpenScreen, openValue, openData, nullptr);
    screen->Update();
    screen->FireEvent(kMLEventOpenScreenPostUpdate, 0, nullptr, nullptr);
}

void tMLMenuManager::CloseIndex(int32_t index)
{
    if (index < 0 || index >= m_count)
        return;
    tMLScreen* screen = m_stack[index];
    if (screen) {
        // A screen closed with its history record passes the record's kept
        // result and keeps the handler's.
        int32_t record = -1;
        for (int32_t r = g_mlHistoryCurrent; r >= 0 && record < 0; --r)
            if (g_mlHistory[r].screen == screen)
                record = r;
        void* result = screen->FireEvent(kMLEventCloseScreen, g_mlCloseReason,
                                         reinterpret_cast<void*>(intptr_t(m_openValue[index])),
                                         record >= 0 ? g_mlHistory[record].kept : m_openData[index]);
        MLHistoryKeep(record, result);
    }
    for (int32_t i = index; i + 1 < m_count; ++i) {
        m_stack[i] = m_stack[i + 1];
        m_openValue[i] = m_openValue[i + 1];
        m_openData[i] = m_openData[i + 1];
    }
    --m_count;
    if (screen) {
        MenuLib_GetWorld()->RemoveChild(screen->GetWorldList());
        // Movies of a closed screen stop, its 3D controls let their bound
        // models go, tables their cloned rows and data types their texts.
        if (tMLBaseControl* root = screen->GetRoot())
            root->ReleaseResources();
    }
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

void tMLMenuManager::CloseAllScreens()
{
    while (m_count > 0)
        CloseIndex(m_count - 1);
    m_queued = 0;
    MenuLib_ResetPopups();
    MLControl_ResetTransitionClock();
    g_mlCurrent = nullptr;
    g_mlHistoryCount = 0;
    g_mlHistoryCurrent = -1;
}

void tMLMenuManager::Reset()
{
    CloseAllScreens();
    // The slots as constructed (listeners stay).
    for (int32_t s = 0; s < 8; ++s) {
        m_slotPad[s] = m_toldPad[s] = -1;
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

namespace {
void (*g_mlDebugMenu)() = nullptr;
bool g_mlDebugMenuRequested = false;

int32_t MLDebugMenuKey(void* argument, void*)
{
    if (argument && *static_cast<const uint32_t*>(argument) == kMLDebugMenuKey)
        g_mlDebugMenuRequested = true;
    return 0;
}
}  // namespace

void MenuLib_SetDebugMenu(void (*open)())
{
    if (open && !g_mlDebugMenu)
        PXCallBack_Add(PXCallBack_KeyDownList, MLDebugMenuKey, nullptr);
    else if (!open && g_mlDebugMenu)
        PXCallBack_Remove(PXCallBack_KeyDownList, MLDebugMenuKey, nullptr);
    g_mlDebugMenu = open;
    g_mlDebugMenuRequested = false;
}

void MenuLib_RequestDebugMenu()
{
    g_mlDebugMenuRequested = true;
}

void tMLMenuManager::Update(float frameTime)
{
    ++m_updates;
    // The key arrives inside the window's message pump; the menu runs its
    // own frames, so it opens here, between two frames of the game.
    if (g_mlDebugMenuRequested) {
        g_mlDebugMenuRequested = false;
        if (g_mlDebugMenu) {
            g_mlDebugMenu();
            // The keys that worked the developer menu are still down: their
            // release must not act on the screen under it.
            ResetSuppressMasks();
        }
    }
    // Menu ticks drive the animation times; motions move by the elapsed
    // milliseconds (at most 100).
    const float ms = std::clamp(frameTime * 1000.0f, 0.0f, 100000.0f);
    g_mlFrameMs = std::min(ms, 100.0f);
    MLControl_StepTransitionClock(MLMenu_AdvanceTicks(int32_t(ms)));
    MLAnim_UpdateInstances(MLAnim_GetInstances(), std::min(ms, 100.0f));
    MLVideo_UpdateAll();
    RunQueue();
    if (g_mlRefreshAll) {
        g_mlRefreshAll = 0;
        for (int32_t i = 0; i < m_count; ++i)
            m_stack[i]->AddRefreshFlags(tMLScreen::kRefreshOnce);
    }
    // Every stacked screen's frame handler, then the global one once.
    for (int32_t i = 0; i < m_count; ++i)
        m_stack[i]->FireEvent(kMLEventPreFrame, 0, nullptr, nullptr);
    if (tMLScreenEventFunc* global = MenuLib_GetGlobalEventHandler(kMLEventPreFrame))
        MLFunc_Call(global, nullptr, 0, nullptr, nullptr);
    if (g_mlCurrent && g_mlCurrent->GetRoot()) {
        // The current screen's update reads the slots' input first.
        tMLScreen* current = g_mlCurrent;
        if (!(current->m_refresh & tMLScreen::kFrozen)) {
            ReadInput();
            current->FireEvent(kMLEventPostReadInput, 0, nullptr, nullptr);
            current->UpdateCurrent();
        }
        if (current == g_mlCurrent)
            current->Update();
    }
    MenuLib_ApplyHighlightRequests();
    for (int32_t i = 0; i < m_count; ++i)
        if (m_stack[i] != g_mlCurrent && m_stack[i]->GetRoot())
            m_stack[i]->Update();
}

void tMLMenuManager::Draw()
{
    const tPX2DCanvas saved = PX2D_GetCanvas();
    PX2D_SetCanvas(MenuLib_GetDrawCanvas());
    for (int32_t i = 0; i < m_count; ++i)
        if (m_stack[i]->GetRoot())
            m_stack[i]->FireEvent(kMLEventPostScreenReady, 0, nullptr, nullptr);
    // The screens' 3D items lie under their 2D.
    bool items = false;
    for (int32_t i = 0; i < m_count && !items; ++i)
        items = m_stack[i]->GetWorldList()->FirstChild() != nullptr;
    if (items) {
        // The items lie over whatever the world drew before the menus.
        PX2D_Flush();
        PX2D_Clear(0, 4 | 8);
        tPXWorldNode_List* world = MenuLib_GetWorld();
        pxcamera* camera = GetCamera();
        PXScreen_SetCamera(nullptr, camera);
        // Screens with a 3D depth stand their canvas in front of the camera.
        for (int32_t i = 0; i < m_count; ++i)
            m_stack[i]->GetWorldMatrix();
        MenuLib_SubmitNode(world, camera, 0);
        PXBinSort_Draw(0x1F);
    }
    // Bottom of the stack first, so the current screen lies on top.
    for (int32_t i = 0; i < m_count; ++i) {
        tMLScreen* screen = m_stack[i];
        screen->FireEvent(kMLEventPreRender, 0, nullptr, nullptr);
        screen->Draw();
        if (screen->GetRoot())
            screen->FireEvent(kMLEventPostRender, 0, nullptr, nullptr);
        if (screen == g_mlCurrent)
            for (int32_t level = 1; level <= MenuLib_GetPopupCount(); ++level)
                if (tMLBaseControl* root = MenuLib_GetPopupRoot(level))
                    root->Draw(nullptr, 255, 0xFFFFFFFFu);  // pop-ups over their screen
    }
    PX2D_SetCanvas(saved);
}

tMLScreen* MenuLib_GetCurrentScreen()
{
    return g_mlCurrent;
}

void MLHistory_Leave(int32_t reason, tMLScreen* next)
{
    (void)next;
    g_mlCloseReason = reason;
    if (!g_mlCurrent)
        return;
    g_mlCurrent->AddRefreshFlags(0x02);
    // Entering another screen closes the pop-ups; the highlights are
    // remembered by name (a step back forgets the left screen's).
    MenuLib_ClosePopups(true, false, 0, true);
    MenuLib_ResetPopups();
    const int32_t r = g_mlHistoryCurrent;
    const bool recorded = r >= 0 && g_mlHistory[r].screen == g_mlCurrent;
    g_mlCurrent->RememberHighlights();
    if (recorded) {
        std::memcpy(g_mlHistory[r].memory, g_mlCurrent->m_remembered, sizeof g_mlHistory[r].memory);
        g_mlHistory[r].hasMemory = true;
    }
    if (reason == 2)
        g_mlCurrent->ForgetHighlights(-1);
    g_mlCurrent->SetHighlight(-1, 1, nullptr, -1, false);
    void* result = g_mlCurrent->FireEvent(kMLEventLoseFocus, reason,
                                          reinterpret_cast<void*>(intptr_t(recorded ? g_mlHistory[r].openValue : 0)),
                                          recorded ? g_mlHistory[r].kept : nullptr);
    if (recorded)
        MLHistoryKeep(r, result);
}

void MLHistory_Enter(int32_t reason, tMLScreen* screen, int32_t openValue, void* openData)
{
    if (!screen || screen == g_mlCurrent)
        return;
    g_mlCloseReason = reason;
    if (reason == 0) {
        const bool sub = g_mlManager.GetGoToFlag() != 0 && g_mlHistoryCurrent >= 0;
        int32_t at = g_mlHistoryCurrent + 1;
        int32_t depth = sub ? g_mlHistory[g_mlHistoryCurrent].depth + 1 : 0;
        if (!sub) {
            // After the current top-level record's chain.
            while (at < g_mlHistoryCount && g_mlHistory[at].depth > 0)
                ++at;
        }
        g_mlHistoryCurrent = at - 1;
        MLHistoryTruncateForward();
        int32_t topLevel = 0;
        for (int32_t i = 0; i < g_mlHistoryCount; ++i)
            topLevel += g_mlHistory[i].depth == 0 ? 1 : 0;
        if (depth == 0 && topLevel >= kMLHistoryTopLevelCap) {
            // The oldest top-level record and its chain go.
            int32_t end = 1;
            while (end < g_mlHistoryCount && g_mlHistory[end].depth > 0)
                ++end;
            MLHistoryErase(0, end);
        }
        if (g_mlHistoryCount == kMLHistoryCapacity) {
            MLHistoryErase(0, 1);
            if (g_mlHistoryCount > 0)
                g_mlHistory[0].depth = 0;
        }
        if (g_mlHistoryCount == 0)
            depth = 0;
        g_mlHistory[g_mlHistoryCount] = tMLHistoryRecord{screen, openValue, openData, depth, false, {}};
        g_mlHistoryCurrent = g_mlHistoryCount++;
    }
    int32_t index = screen->m_insert;
    if (index < 0) {
        const int32_t current = g_mlManager.GetCurrentIndex();
        index = current >= 0 ? current + 1 : g_mlManager.GetScreenCount();
    }
    g_mlCurrent = screen;
    g_mlManager.OpenScreen(screen, index, openValue, openData, false);
    screen->AddRefreshFlags(0x02);
    screen->FireEvent(kMLEventGainFocus, 0, nullptr, nullptr);
    // The focus handler fills the data the controls show and hide by; the
    // controls read it before the default highlight is chosen, so a screen
    // opens on its first entry shown rather than on one that was shown
    // before its data came.
    screen->Update();
    screen->ResetHighlight(-1, 1);
}

void MLHistory_GoTo(tMLScreen* screen, int32_t openValue, void* openData, bool silent)
{
    (void)silent;
    // A screen without a root control is never entered.
    if (!screen || !screen->GetRoot())
        return;
    MLHistory_Leave(0, screen);
    MLHistoryTruncateForward();
    if (g_mlManager.GetGoToFlag() == 0) {
        // Close the current record's screen and those it is a sub-screen of;
        // records their handlers made transient (-1) leave the history.
        int32_t r = g_mlHistoryCurrent;
        while (r >= 0) {
            const int32_t depth = g_mlHistory[r].depth;
            if (g_mlHistory[r].screen != screen)
                g_mlManager.CloseScreen(g_mlHistory[r].screen);
            if (g_mlHistory[r].kept == kMLHistoryTransient) {
                MLHistoryErase(r, r + 1);
                g_mlHistoryCurrent = r - 1;
            }
            if (depth == 0)
                break;
            --r;
        }
        g_mlCurrent = nullptr;
    }
    // A new visit starts afresh unless the screen keeps its highlights.
    if (!(screen->m_screenFlags & 0x01))
        screen->ForgetHighlights(-1);
    MLHistory_Enter(0, screen, openValue, openData);
}

int32_t MLHistory_Back(bool keepForward, int32_t count, bool keepOpen)
{
    MenuLib_PlayCue("UI_GENERIC_TRANSITION_BACK#");
    int32_t steps = 0;
    for (; steps < count && g_mlHistoryCurrent > 0; ++steps) {
        const int32_t from = g_mlHistoryCurrent;
        const int32_t target = from - 1;
        tMLScreen* leaving = g_mlHistory[from].screen;
        MLHistory_Leave(2, g_mlHistory[target].screen);
        if (!keepOpen && leaving)
            g_mlManager.CloseScreen(leaving);
        if (g_mlHistory[from].depth == 0) {
            // Back into the previous top-level record's chain: its screens
            // above the deepest open again under it.
            int32_t top = target;
            while (top > 0 && g_mlHistory[top].depth > 0)
                --top;
            for (int32_t r = top; r < target; ++r) {
                const tMLHistoryRecord& h = g_mlHistory[r];
                g_mlManager.OpenScreen(h.screen, h.screen ? h.screen->m_insert : -1, h.openValue, h.kept, false);
            }
        }
        g_mlHistoryCurrent = target;
        g_mlCurrent = nullptr;
        const tMLHistoryRecord& h = g_mlHistory[target];
        // The highlights as they were when this record was left.
        if (h.screen && h.hasMemory)
            std::memcpy(h.screen->m_remembered, h.memory, sizeof h.memory);
        MLHistory_Enter(2, h.screen, h.openValue, h.kept);
        if (!keepForward)
            MLHistoryTruncateForward();
    }
    return steps;
}

int32_t MLHistory_BackTo(bool keepForward, tMLScreen* screen, bool keepOpen)
{
    int32_t steps = g_mlHistoryCurrent;  // a screen not in the history: the first record
    for (int32_t r = g_mlHistoryCurrent - 1; r >= 0; --r)
        if (g_mlHistory[r].screen == screen) {
            steps = g_mlHistoryCurrent - r;
            break;
        }
    return steps > 0 ? MLHistory_Back(keepForward, steps, keepOpen) : 0;
}

int32_t MLHistory_BackWhile(bool keepForward, bool (*holds)(tMLScreen* screen, void* user), void* user,
                            bool keepOpen)
{
    int32_t steps = 0;
    for (int32_t r = g_mlHistoryCurrent; r > 0 && holds && holds(g_mlHistory[r].screen, user); --r)
        ++steps;
    return steps > 0 ? MLHistory_Back(keepForward, steps, keepOpen) : 0;
}

void MenuLib_RequestRefresh(bool all)
{
    if (all)
        g_mlRefreshAll = 1;
    else if (g_mlCurrent)
        g_mlCurrent->AddRefreshFlags(tMLScreen::kRefreshOnce);
}

int32_t MLHistory_GetRecordCount()
{
    return g_mlHistoryCount;
}

int32_t MLHistory_GetCurrentRecord()
{
    return g_mlHistoryCurrent;
}

tMLScreen* MLHistory_GetRecordScreen(int32_t record)
{
    return record >= 0 && record < g_mlHistoryCount ? g_mlHistory[record].screen : nullptr;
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

tPX2DCanvas MenuLib_GetDrawCanvas()
{
    const tPX2DRect screen = PX2D_GetScreenRect();
    const int32_t w = g_mlLayout[2] - g_mlLayout[0], h = g_mlLayout[3] - g_mlLayout[1];
    tPX2DCanvas c;
    c.x = screen.x0;
    c.y = screen.y0;
    if (w > 0 && screen.x1 > screen.x0)
        c.scaleX = (screen.x1 - screen.x0) / float(w);
    if (h > 0 && screen.y1 > screen.y0)
        c.scaleY = (screen.y1 - screen.y0) / float(h);
    return c;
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

int32_t MenuLib_GetEntryMode()
{
    return g_mlCloseReason;
}

tPXMaterial* MenuLib_Get2DAlphaMaterial()
{
    static const char kPath[] = "//MenuLib/2DMaterials/2DTexturedAlpha";
    // Without the material system there is nothing to build.
    if (!tPXAsset::tType::Find(kPXMaterial_Code))
        return nullptr;
    if (auto* found = static_cast<tPXMaterial*>(PXAssetPool_GetAsset(kPath, kPXMaterial_Code, false)))
        return found;
    // The screen's default texture is loaded with the device; before that a
    // material would make an empty one in its place.
    if (!PXAssetPool_GetAsset("//Orvane/Default", kPXBitmap_Code, false))
        return nullptr;
    tPXMaterial* m = PXMaterial_Get(kPath);
    if (!m)
        return nullptr;
    static const char* const kTextures[] = {"//Orvane/Default", "//Orvane/Default"};
    static const int32_t kInputs[] = {PXMATERIAL_DATA_POSXYZ, PXMATERIAL_DATA_RGBA, PXMATERIAL_DATA_UV,
                                      kPXMaterial_StreamEnd};
    tPXMaterial::BeginCreate(m, 1);
    tPXMaterial::AddCreateEffect("//MShader/MS2dTexturedAlpha", 2, kTextures, kInputs, nullptr);
    if (!tPXMaterial::EndCreate(m))
        PXDebug_Printf("Menus: the 2D alpha material has no shader\n");
    // Drawn like the 2D layer's own materials: blended, nothing culled.
    m->SetFlags(uint16_t(m->GetFlags() | 0x30));
    m->SetCullMode(PXMATERIAL_CULL_NONE);
    return m;
}
