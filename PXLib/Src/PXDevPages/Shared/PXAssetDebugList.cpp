#include "PXAssetDebugList.h"

#include "PX2D.h"
#include "PXFont.h"
#include "PXInput.h"
#include "PXScreen.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr uint32_t kTextColour = 0xFFFFFFFFu;
constexpr uint32_t kRowColour = 0x80000000u;
constexpr uint32_t kCursorRowColour = 0xA06464FFu;
// Texts start right of the icon column; each column is as wide as its widest
// text plus a gap, and the cursor item's panel starts a little right of them.
constexpr float kIconColumn = 18.0f;
constexpr float kColumnGap = 4.0f;
constexpr float kPanelGap = 16.0f;

tPXAssetDebugListInput g_input = nullptr;
void* g_inputUser = nullptr;

char* CopyText(const char* text)
{
    const size_t n = std::strlen(text) + 1;
    char* copy = new (std::nothrow) char[n];
    if (copy)
        std::memcpy(copy, text, n);
    return copy;
}

void FillRect(float x0, float y0, float x1, float y1, uint32_t colour)
{
    const tPX2DVertex v[4] = {{x0, y0, colour}, {x1, y0, colour}, {x0, y1, colour}, {x1, y1, colour}};
    PX2D_DrawPolygon(v, 4, 3);
}

} // namespace

void PXAssetDebugList_SetInput(tPXAssetDebugListInput input, void* user)
{
    g_input = input;
    g_inputUser = user;
}

tPXAssetDebugList::~tPXAssetDebugList()
{
    Clear();
}

tPXAssetDebugList::tItem* tPXAssetDebugList::AddItem(tDrawAction draw, tSelectAction select, void* userData,
                                                     tPXAsset* asset, const char* label)
{
    tItem* item = new (std::nothrow) tItem;
    if (!item)
        return nullptr;
    item->userData = userData;
    item->select = select;
    item->draw = draw;
    item->asset = asset;
    SetItemText(item, 0, label);
    item->previous = m_tail;
    if (m_tail)
        m_tail->next = item;
    else
        m_head = item;
    m_tail = item;
    if (!m_cursor)
        m_cursor = item;
    ++m_count;
    return item;
}

void tPXAssetDebugList::SetItemText(tItem* item, int column, const char* text)
{
    if (!item || column < 0 || column >= kColumns)
        return;
    delete[] item->texts[column];
    item->texts[column] = text ? CopyText(text) : nullptr;
}

const char* tPXAssetDebugList::GetItemText(const tItem* item, int column)
{
    if (!item || column < 0 || column >= kColumns)
        return nullptr;
    return item->texts[column];
}

void tPXAssetDebugList::Clear()
{
    for (tItem* item = m_head; item;) {
        tItem* next = item->next;
        for (char* text : item->texts)
            delete[] text;
        delete item;
        item = next;
    }
    m_head = m_tail = m_cursor = nullptr;
    m_count = 0;
    m_chosen = false;
}

void tPXAssetDebugList::SetCursor(tItem* item)
{
    m_cursor = item;
}

void tPXAssetDebugList::Choose(tItem* item)
{
    m_cursor = item;
    m_chosen = item != nullptr;
}

int tPXAssetDebugList::Run()
{
    if (!m_head)
        return kResultOpen;
    if (g_input)
        g_input(this, g_inputUser);
    Draw();
    tItem* item = m_chosen ? m_cursor : nullptr;
    m_chosen = false;
    if (!item || !item->select)
        return kResultOpen;
    int result = kActionRepeat;
    while (result == kActionRepeat)
        result = item->select(item->userData);
    switch (result) {
    case kActionClose:
    case kActionStay:
        return kResultOpen;
    case kActionBack:
        return kResultBack;
    case kActionRebuild:
        return kResultRebuild;
    case kActionChanged:
        return kResultChanged;
    default:
        return result;
    }
}

void tPXAssetDebugList::Draw()
{
    const tPX2DRect area = PX2D_GetViewport();
    tPXTextStyle style;
    style.colour = kTextColour;
    const float lineHeight = std::max(1.0f, PXFont_GetLineHeight(&style, true));

    float widths[kColumns] = {};
    int cursorIndex = 0;
    int index = 0;
    for (const tItem* item = m_head; item; item = item->next, ++index) {
        if (item == m_cursor)
            cursorIndex = index;
        for (int c = 0; c < kColumns; ++c)
            if (item->texts[c])
                widths[c] = std::max(widths[c], PXFont_GetTextWidth(&style, item->texts[c], nullptr) + kColumnGap);
    }
    float textWidth = 0.0f;
    for (float w : widths)
        textWidth += w;

    // The rows that fit, scrolled so that the cursor stays in sight.
    const int visible = std::max(1, int((area.y1 - area.y0) / lineHeight));
    const int first = std::clamp(cursorIndex - visible / 2, 0, std::max(0, m_count - visible));
    const float left = area.x0 + kIconColumn;
    const float right = left + textWidth;
    float y = area.y0;
    index = 0;
    for (const tItem* item = m_head; item && index < first + visible; item = item->next, ++index) {
        if (index < first)
            continue;
        FillRect(left, y, right, y + lineHeight, item == m_cursor ? kCursorRowColour : kRowColour);
        float x = left;
        for (int c = 0; c < kColumns; ++c) {
            if (item->texts[c] && item->texts[c][0])
                PXFont_DrawText(nullptr, 0, kTextColour, item->texts[c], x, y, nullptr, 1.0f, 1.0f);
            x += widths[c];
        }
        y += lineHeight;
    }

    if (m_cursor && m_cursor->draw) {
        tPX2DRect panel = area;
        panel.x0 = right + kPanelGap;
        if (panel.x0 < panel.x1) {
            PX2D_SetViewport(&panel);
            m_cursor->draw(m_cursor->userData);
            PX2D_SetViewport(&area);
        }
    }
    PX2D_Flush();
}

int PXAssetDebugList_RunButtonView(const std::function<bool(uint32_t buttons)>& step,
                                   const std::function<void()>& draw)
{
    return PXAssetDebugList_RunStateView([&](const tPXInputState& state) { return step(state.buttons); }, draw);
}

namespace {
tPXAssetDebugViewInput g_viewInput = nullptr;
void* g_viewInputUser = nullptr;
}  // namespace

void PXAssetDebugList_SetViewInput(tPXAssetDebugViewInput input, void* user)
{
    g_viewInput = input;
    g_viewInputUser = user;
}

int PXAssetDebugList_RunStateView(const std::function<bool(const tPXInputState& state)>& step,
                                  const std::function<void()>& draw)
{
    if (!g_viewInput && !tPXInput::Exists())
        return tPXAssetDebugList::kActionStay;
    for (;;) {
        const tPXInputState none{};
        const tPXInputState* state = &none;
        if (g_viewInput) {
            if (const tPXInputState* pushed = g_viewInput(g_viewInputUser))
                state = pushed;
        } else if (tPXInput::tUser* user = tPXInput::GetInstance()->GetUser(0)) {
            state = &user->GetState();
        }
        if (!step(*state))
            break;
        draw();
        PXScreen_EndFrame();
        if (PXScreen_QuitReceived())
            break;
    }
    return tPXAssetDebugList::kActionStay;
}
