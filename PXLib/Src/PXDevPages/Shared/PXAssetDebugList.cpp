/*
 * Runs scrolling text menus for developer pages. A caller fills a linked list with items, and Run
 * then repeats draw, end frame and read controls until a control or an item's action yields a code
 * that ends the menu. An action may itself run another list, so the running list is kept as a
 * chain that unwinds on return. Column widths, sort mode and key-repeat timing sit in one shared
 * state, so a nested list carries on with its parent's. Input comes from a pushed callback if one
 * is set, otherwise from the input manager's user 0.
 */
#include "PXAssetDebugList.h"

#include "PX2D.h"
#include "PXBitmap.h"
#include "PXFont.h"
#include "PXInput.h"
#include "PXScreen.h"
#include "PXSysServices.h"
#include "PXText.h"
#include "VRMem.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr uint32_t kDebugListText = 0xFFFFFFFFu;
constexpr uint32_t kDebugListRow = 0x80000000u;
constexpr uint32_t kDebugListCursorRow = 0xA06464FFu;
constexpr uint32_t kDebugListSeparator = 0x8080FFFFu;
constexpr float kDebugListIconColumn = 18.0f;
constexpr int kDebugListPageStep = 28;
constexpr uint32_t kDebugListTickMs = 25;
const char* const kDebugListInvalidText = "<< string contained invalid characters >>";

// Shared by every list for the whole run.
struct tDebugListShared {
    int sortMode = 0;  // 0 text, 1 sizes
    float measured[tPXAssetDebugList::kColumns] = {200.0f, 100.0f, 100.0f, 0.0f};
    // Widths used for layout. DrawFrame eases them towards the measured ones, so columns glide
    // instead of jumping when wide rows scroll in or out.
    float smoothed[tPXAssetDebugList::kColumns] = {200.0f, 100.0f, 100.0f, 0.0f};
    float previewX = 0.0f;
    float previewY = 0.0f;
    // Ticks for which held buttons are ignored. Starting above zero keeps a button already held
    // when the first list opens from acting at once.
    int countdown = 16;
    int delay = 16;
    int rate = 5;
    uint32_t lastTick = 0;
    // Starts at -1 so that a first reading of zero still counts as a change and fills the header.
    int64_t memory = -1;
    char header[64] = {};
};
tDebugListShared g_debugList;

const tPXAssetDebugList* g_runningDebugList = nullptr;
tPXAssetDebugViewInput g_debugViewInput = nullptr;
void* g_debugViewInputUser = nullptr;

// The caller owns the copy and frees it with delete[]. Text must not be null; a failed allocation
// gives null, which the list treats as an empty column.
char* CopyDebugText(const char* text)
{
    const size_t n = std::strlen(text) + 1;
    char* copy = new (std::nothrow) char[n];
    if (copy)
        std::memcpy(copy, text, n);
    return copy;
}

void FillDebugRect(float x0, float y0, float x1, float y1, uint32_t colour)
{
    // Corners run in zigzag order, top pair and then bottom pair, not around the outline.
    const tPX2DVertex v[4] = {{x0, y0, colour}, {x1, y0, colour}, {x0, y1, colour}, {x1, y1, colour}};
    PX2D_DrawPolygon(v, 4, 3);
}

// Texts with a control code other than tab and line feed are not drawn.
bool PrintableDebugText(const char* text)
{
    const char* p = text;
    while (*p) {
        const uint32_t c = PXChar_Decode(&p);
        if (c < 32 && c != '\t' && c != '\n')
            return false;
    }
    return true;
}

// Pushed state, else the input manager's user 0, else null.
const tPXInputState* ReadDebugUser0(bool* scripted)
{
    *scripted = g_debugViewInput != nullptr;
    // A pushed source replaces the input manager entirely: when it answers null there is no
    // fallback, and the scripted flag lets ReadControls tell that from a missing user.
    if (g_debugViewInput)
        return g_debugViewInput(g_debugViewInputUser);
    if (!tPXInput::Exists())
        return nullptr;
    tPXInput::tUser* user = tPXInput::GetInstance()->GetUser(0);
    return user ? &user->GetState() : nullptr;
}

bool DebugPortIsAnalog()
{
    if (g_debugViewInput || !tPXInput::Exists())
        return false;
    tPXInput::tPort* port = tPXInput::GetInstance()->GetPort(0);
    return port && port->GetControllerType() == 2;
}

float DebugItemHeight(const tPXAssetDebugList::tItem* item)
{
    tPXTextStyle style;
    float height = PXFont_GetLineHeight(&style, true);
    // An icon taller than the text stretches the row and leaves one pixel below it: a 16 pixel
    // icon beside a 12 pixel line gives 17.
    if (item->icon)
        height = std::max(height, float(item->icon->GetTextureHeight()) + 1.0f);
    return height;
}

} // namespace

// The result lives in a static buffer that the next call overwrites. Bytes are kept up to 3583;
// 3584 reads "3.50 KB" and 524288 reads "0.50 MB". Negative values fall in the byte branch.
const char* PXAssetDebug_FormatSize(int32_t bytes)
{
    static char s_text[32];
    if (bytes < 3584)
        std::snprintf(s_text, sizeof s_text, "%d B", bytes);
    else if (bytes > 524287)
        std::snprintf(s_text, sizeof s_text, "%.2f MB", double(bytes) / 1048576.0);
    else
        std::snprintf(s_text, sizeof s_text, "%.2f KB", double(bytes) / 1024.0);
    return s_text;
}

int64_t PXAssetDebug_ParseSize(const char* text)
{
    if (!text)
        return 0;
    double value = std::strtod(text, nullptr);
    if (std::strstr(text, "MB"))
        value *= 1048576.0;
    else if (std::strstr(text, "KB"))
        value *= 1024.0;
    return int64_t(value);
}

// Takes the highest byte first, so 0x54455854 gives "TEXT". A zero byte ends the text early, while
// a control code, space or delete before it turns the whole code into hex, as 0x01020304 into
// "1020304". The static buffer is reused by each call.
const char* PXAssetDebug_FourCCText(uint32_t code)
{
    static char s_code[16];
    for (int i = 0; i < 4; ++i) {
        const uint8_t b = uint8_t(code >> (24 - 8 * i));
        if (b == 0)
            break;
        if (b <= 32 || b == 127) {
            std::snprintf(s_code, sizeof s_code, "%x", code);
            return s_code;
        }
    }
    for (int i = 0; i < 4; ++i)
        s_code[i] = char(code >> (24 - 8 * i));
    s_code[4] = 0;
    return s_code;
}

void PXAssetDebug_GroupThousands(char* out, int64_t value)
{
    char digits[24];
    const int n = std::snprintf(digits, sizeof digits, "%" PRId64, value < 0 ? int64_t(0) : value);
    int o = 0;
    for (int i = 0; i < n; ++i) {
        // A comma goes in wherever a multiple of three digits remains: 1234567 has seven, so
        // commas precede the second and fifth and give 1,234,567. The largest value needs 26 bytes
        // in out, terminator included.
        if (i > 0 && (n - i) % 3 == 0)
            out[o++] = ',';
        out[o++] = digits[i];
    }
    out[o] = 0;
}

const tPXInputState* PXAssetDebugList_ReadUser0()
{
    bool scripted = false;
    return ReadDebugUser0(&scripted);
}

// A null input hands control back to the input manager. The user pointer is kept as given, so it
// must stay valid while the callback is set.
void PXAssetDebugList_SetViewInput(tPXAssetDebugViewInput input, void* user)
{
    g_debugViewInput = input;
    g_debugViewInputUser = user;
}

tPXAssetDebugList::~tPXAssetDebugList()
{
    Clear();
}

// Appends to the tail and puts the cursor on the first item added. The label is copied, but
// userData and icon are only pointed to and Clear does not free them, so they must outlive the
// item. Answers null, with the list unchanged, when the item cannot be allocated.
tPXAssetDebugList::tItem* tPXAssetDebugList::AddItem(tPreview preview, tAction action, void* userData,
                                                     tPXBitmap* icon, const char* label)
{
    tItem* item = new (std::nothrow) tItem;
    if (!item)
        return nullptr;
    item->userData = userData;
    item->action = action;
    item->preview = preview;
    item->icon = icon;
    SetText(item, 0, label);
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

void tPXAssetDebugList::SetText(tItem* item, int column, const char* text)
{
    if (!item || column < 0 || column >= kColumns)
        return;
    // The old text goes before the new one is copied, so text must not be the pointer GetItemText
    // gave for this same column. Null empties the column.
    delete[] item->texts[column];
    item->texts[column] = text ? CopyDebugText(text) : nullptr;
}

// The text still belongs to the item and is valid until that column is set again or the list is
// cleared.
const char* tPXAssetDebugList::GetItemText(const tItem* item, int column)
{
    if (!item || column < 0 || column >= kColumns)
        return nullptr;
    return item->texts[column];
}

void tPXAssetDebugList::Clear()
{
    for (tItem* item = m_head; item;) {
        // Read before the item is deleted, since the link goes with it.
        tItem* next = item->next;
        for (char* text : item->texts)
            delete[] text;
        delete item;
        item = next;
    }
    m_head = m_tail = m_cursor = nullptr;
    m_count = 0;
}

namespace {

// One column of an item as the sort mode compares it: in text mode the text
// (an empty one for none), or the icon's address for a column out of range;
// in size mode the size the text reads as (0 out of range). Taken once per
// item, so that the comparisons neither parse nor chase the items.
struct tDebugSortKey {
    // Borrowed from the item, so texts must not change while keys are in use.
    const char* text = nullptr;  // text mode, a column in range
    int64_t number = 0;
    uint64_t icon = 0;
    int kind = 0;  // 0 text, 1 icon, 2 size
};

tDebugSortKey MakeDebugSortKey(const tPXAssetDebugList::tItem* item, int column, int mode)
{
    tDebugSortKey k;
    const bool inRange = column >= 0 && column < tPXAssetDebugList::kColumns;
    if (mode == 0 && inRange) {
        k.text = item->texts[column] ? item->texts[column] : "";
    } else if (mode == 0) {
        k.kind = 1;
        k.icon = reinterpret_cast<uintptr_t>(item->icon);
    } else {
        k.kind = 2;
        k.number = inRange ? PXAssetDebug_ParseSize(item->texts[column]) : 0;
    }
    return k;
}

// Positive when b belongs before a: texts in byte order, icons by address,
// sizes largest first.
int CompareDebugSortKeys(const tDebugSortKey& a, const tDebugSortKey& b)
{
    // Both keys come from the same column and mode, so the kind of one stands for both.
    switch (a.kind) {
    case 0: {
        const int c = std::strcmp(a.text, b.text);  // compares as unsigned bytes
        return c > 0 ? 1 : (c < 0 ? -1 : 0);
    }
    case 1:
        // The higher address comes first, which puts items without an icon, at address zero, last.
        return a.icon == b.icon ? 0 : (b.icon > a.icon ? 1 : -1);
    default:
        return b.number > a.number ? 1 : (b.number < a.number ? -1 : 0);
    }
}

struct tDebugSortEntry {
    tPXAssetDebugList::tItem* item;
    tDebugSortKey primary, secondary;
};

}  // namespace

// Reorders the links only, so item pointers and the cursor stay valid. The arguments are
// remembered even for an empty list. Descending reverses both keys, but full ties keep their
// present order either way.
void tPXAssetDebugList::Sort(int primary, int secondary, bool descending)
{
    m_primary = primary;
    m_secondary = secondary;
    m_descending = descending;
    if (!m_head)
        return;
    // The order of passes of neighbour swaps (a swap when the pair compares
    // positive), reached with a stable merge sort.
    const int mode = g_debugList.sortMode;
    std::vector<tDebugSortEntry> entries;
    entries.reserve(size_t(m_count));
    for (tItem* item = m_head; item; item = item->next)
        entries.push_back({item, MakeDebugSortKey(item, primary, mode), MakeDebugSortKey(item, secondary, mode)});
    auto compare = [descending](const tDebugSortEntry& a, const tDebugSortEntry& b) {
        int c = CompareDebugSortKeys(a.primary, b.primary);
        if (c == 0)
            c = CompareDebugSortKeys(a.secondary, b.secondary);
        return descending ? -c : c;
    };
    // True when x must precede y. Equal entries answer false both ways, as a strict ordering
    // requires, and the stable sort then leaves them as they were.
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const tDebugSortEntry& x, const tDebugSortEntry& y) { return compare(y, x) > 0; });
    for (size_t i = 0; i < entries.size(); ++i) {
        entries[i].item->previous = i ? entries[i - 1].item : nullptr;
        entries[i].item->next = i + 1 < entries.size() ? entries[i + 1].item : nullptr;
    }
    m_head = entries.front().item;
    m_tail = entries.back().item;
}

float tPXAssetDebugList::DrawItem(const tItem* item, float x0, float x1, float y, bool highlighted)
{
    tPXTextStyle style;
    const float height = DebugItemHeight(item);
    // A row without an icon leaves the icon column unpainted, while its text still starts at the
    // same x as in other rows.
    FillDebugRect(item->icon ? x0 : x0 + kDebugListIconColumn, y, x1, y + height,
                  highlighted ? kDebugListCursorRow : kDebugListRow);
    if (item->icon)
        item->icon->Draw2D(x0, y, 0, 0xFFFFFFFFu);
    float x = x0 + kDebugListIconColumn;
    for (int c = 0; c < kColumns; ++c) {
        const char* text = item->texts[c];
        if (text && text[0]) {
            if (!PrintableDebugText(text))
                text = kDebugListInvalidText;
            const float w = PXFont_GetTextWidth(&style, text, nullptr) + 1.0f;
            g_debugList.measured[c] = std::max(g_debugList.measured[c], w);
            PXFont_DrawText(nullptr, 0, kDebugListText, text, x, y, nullptr, 1.0f, 1.0f);
        }
        // Advances even past an empty column, so that columns line up from row to row.
        x += g_debugList.smoothed[c];
    }
    return height;
}

void tPXAssetDebugList::DrawItems()
{
    const tPX2DRect area = PX2D_GetViewport();
    // Measured afresh each frame from the rows actually drawn, so columns can shrink again once a
    // long text has scrolled away.
    for (float& m : g_debugList.measured)
        m = 0.0f;
    float columns = 0.0f;
    for (float w : g_debugList.smoothed)
        columns += w;
    if (m_cursor && m_cursor->preview) {
        tPX2DRect panel = area;
        // With widths 200, 100, 100 and 0 and the area at x 0, rows end at 418 and the preview
        // panel begins at 420. It is skipped when the columns leave no room.
        panel.x0 = area.x0 + 4.0f + columns + 16.0f;
        if (panel.x0 < panel.x1) {
            PX2D_SetViewport(&panel);
            m_cursor->preview(m_cursor->userData);
            // Flushed before the viewport goes back, so that what the preview queued is drawn
            // inside its panel.
            PX2D_Flush();
            PX2D_SetViewport(&area);
        }
    }
    if (!m_cursor)
        return;
    const float right = area.x0 + kDebugListIconColumn + columns;
    const float centre = (area.y0 + area.y1) * 0.5f;
    tPXTextStyle style;
    const float lineHeight = PXFont_GetLineHeight(&style, true);
    // The cursor's bottom edge on the centre, earlier items stacked above it.
    float top = centre - DebugItemHeight(m_cursor);
    DrawItem(m_cursor, area.x0, right, top, true);
    // Walks upwards while more than one text line of space remains above the last row.
    for (const tItem* item = m_cursor->previous; item && area.y0 + lineHeight < top; item = item->previous) {
        top -= DebugItemHeight(item);
        DrawItem(item, area.x0, right, top, false);
    }
    float y = centre;
    for (const tItem* item = m_cursor->next; item && y < area.y1; item = item->next)
        y += DrawItem(item, area.x0, right, y, false);
}

void tPXAssetDebugList::DrawFrame()
{
    if (tVRMem_Heap* heap = VRMem_GetHeap()) {
        const int64_t memory = heap->GetAmountClaimed(0, true);
        // The header is formatted again only when the claimed amount has changed.
        if (memory != g_debugList.memory) {
            g_debugList.memory = memory;
            char grouped[32];
            PXAssetDebug_GroupThousands(grouped, memory);
            std::snprintf(g_debugList.header, sizeof g_debugList.header, "Memory: %s", grouped);
        }
    }
    tPX2DRect safe;
    PX2D_GetSafeArea(&safe);
    PX2D_SetViewport(nullptr);
    tPXTextStyle style;
    const float lineHeight = PXFont_GetLineHeight(&style, true);
    PXFont_DrawText(nullptr, 0, kDebugListText, g_debugList.header, safe.x0, safe.y0, nullptr, 1.0f, 1.0f);
    PXFont_DrawText(nullptr, 0, kDebugListText, "Asset Viewer v1.1.9.1", safe.x0, safe.y0 + lineHeight, nullptr,
                    1.0f, 1.0f);
    const float lineY = safe.y0 + 2.0f * lineHeight + 2.0f;
    PX2D_DrawThickLine({safe.x0, lineY, kDebugListSeparator}, {safe.x1, lineY, kDebugListSeparator},
                       kDebugListSeparator, 2.0f);
    PX2D_DrawThickLine({safe.x0, lineY + 4.0f, kDebugListSeparator}, {safe.x1, lineY + 4.0f, kDebugListSeparator},
                       kDebugListSeparator, 2.0f);
    // The list starts below both separators: with a line height of 12 and the safe area at 20,
    // they lie at 46 and 50 and the list begins at 54.
    tPX2DRect list = safe;
    list.y0 = lineY + 8.0f;
    if (list.y0 < list.y1) {
        PX2D_SetViewport(&list);
        DrawItems();
    }
    PX2D_Flush();
    PX2D_SetViewport(nullptr);
    // Each frame covers a fifth of the distance to the measured width plus a gap of 4: a column at
    // 200 whose texts now need 100 goes to 180.8, then on towards 104.
    for (int c = 0; c < kColumns; ++c)
        g_debugList.smoothed[c] += (g_debugList.measured[c] + 4.0f - g_debugList.smoothed[c]) * 0.2f;
}

// Turns one frame's buttons into a cursor move, a shared setting or an action code. The tests run
// in a fixed order and the first match returns, so with several buttons held the earlier test
// wins.
int tPXAssetDebugList::ReadControls()
{
    bool scripted = false;
    const tPXInputState* state = ReadDebugUser0(&scripted);
    if (!state)
        return scripted ? kActionBack : kActionStay;  // a script that has run out leaves the menus
    const uint32_t word = state->buttons;
    tDebugListShared& s = g_debugList;
    if (word == 0) {
        s.delay = 16;
        s.rate = 5;
    }
    // Handled ahead of the countdown, so panning follows the stick every frame and blocks the
    // other controls meanwhile.
    if (word & kPan) {
        s.previewX += state->x1 * 2.0f;
        s.previewY -= state->y1 * 2.0f;
        return kActionStay;
    }
    const uint32_t now = PXSys_GetTime();
    if (s.countdown > 0) {
        if (word == 0) {
            s.countdown = 0;
            return kActionStay;
        }
        // A held Back never counts down, so it has to be released before it can act in this list.
        if (!(word & kBack) && now - s.lastTick > kDebugListTickMs) {
            --s.countdown;
            s.lastTick = now;
        }
        // Only the first wait uses the long delay; repeats use the rate. Holding Down on a digital
        // pad moves once, waits 16 ticks of over 25 ms, then moves again every 2 ticks.
        s.delay = s.rate;
        return kActionStay;
    }
    if (word == 0)
        return kActionStay;
    // Set before any action runs, so a nested list opened by this press does not take the same
    // press as its own until the wait has run out.
    s.countdown = s.delay;
    s.lastTick = now;
    s.rate = 5;
    auto stepRate = [&](float analog) {
        // A harder press repeats faster: 0.5 gives 2 ticks, and a full 1.0 gives 0, which moves on
        // every frame.
        const int r = DebugPortIsAnalog() ? int((1.0f - analog) * 5.0f) : 2;
        s.delay = s.rate = r;
    };
    if (word & kPanReset) {
        s.previewX = s.previewY = 0.0f;
        return kActionStay;
    }
    if (word & kBack) {
        // Acts once the control is let go, so that the enclosing page does
        // not see it too.
        for (;;) {
            PXScreen_EndFrame();
            if (PXScreen_QuitReceived())
                break;
            const tPXInputState* held = ReadDebugUser0(&scripted);
            if (!held || !(held->buttons & kBack))
                break;
        }
        // The button is already up, so the enclosing list can take the next press without waiting.
        s.countdown = 0;
        return kActionBack;
    }
    if (word & kUp) {
        if (m_cursor && m_cursor->previous)
            m_cursor = m_cursor->previous;
        stepRate(state->values[2]);
        return kActionStay;
    }
    if (word & kDown) {
        if (m_cursor && m_cursor->next)
            m_cursor = m_cursor->next;
        stepRate(state->values[3]);
        return kActionStay;
    }
    if (word & (kPageUp | kPageDown)) {
        for (int i = 0; i < kDebugListPageStep && m_cursor; ++i) {
            tItem* next = (word & kPageUp) ? m_cursor->previous : m_cursor->next;
            if (!next)
                break;
            m_cursor = next;
        }
        s.delay = s.rate = 5;
        return kActionStay;
    }
    if (word & kSortMode) {
        s.sortMode ^= 1;
        // Column -1 is out of range on purpose. In text mode it groups by icon and then sorts
        // column 0; in size mode it ties every item, leaving column 1 to decide, largest first.
        Sort(-1, s.sortMode, false);
        return kActionStay;
    }
    if (word & kChoose) {
        if (!m_cursor || !m_cursor->action)
            return kActionStay;
        int result = kActionRepeat;
        // The cursor is read again on every round, so an action that asks for a repeat must leave
        // the list with a cursor item that has an action.
        while (result == kActionRepeat)
            result = m_cursor->action(m_cursor->userData);
        return result;
    }
    if (word & kClose)
        return kActionClose;
    return kActionStay;
}

const tPXAssetDebugList* PXAssetDebugList_GetRunning()
{
    return g_runningDebugList;
}

// Returns at once for an empty list. Quitting counts as Back, and a code the switch does not know
// is passed through, so actions can return their own results to the caller.
int tPXAssetDebugList::Run()
{
    if (!m_head)
        return kResultOpen;
    // Nested lists run from an item's action; the enclosing one is running
    // again once this one returns.
    struct tRunning {
        const tPXAssetDebugList* previous;
        explicit tRunning(const tPXAssetDebugList* list) : previous(g_runningDebugList) { g_runningDebugList = list; }
        // Restoring in the destructor covers every return path of the loop.
        ~tRunning() { g_runningDebugList = previous; }
    } running(this);
    for (;;) {
        // Checked every round because an action may have emptied the list and still asked to stay.
        if (!m_head)
            return kResultOpen;
        DrawFrame();
        PXScreen_EndFrame();
        if (PXScreen_QuitReceived())
            return kResultBack;
        const int result = ReadControls();
        switch (result) {
        case kActionStay:
            continue;
        case kActionClose:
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
}

int PXAssetDebugList_RunButtonView(const std::function<bool(uint32_t buttons)>& step,
                                   const std::function<void()>& draw)
{
    return PXAssetDebugList_RunStateView([&](const tPXInputState& state) { return step(state.buttons); }, draw);
}

// Calls step before draw, so the frame in which step answers false is not drawn. The result is
// always kActionStay, which lets an item's action return it directly and keep its menu open.
int PXAssetDebugList_RunStateView(const std::function<bool(const tPXInputState& state)>& step,
                                  const std::function<void()>& draw)
{
    // With no input source step could never see the button that ends the view, so the loop is not
    // entered.
    if (!g_debugViewInput && !tPXInput::Exists())
        return tPXAssetDebugList::kActionStay;
    for (;;) {
        const tPXInputState none{};
        const tPXInputState* state = PXAssetDebugList_ReadUser0();
        // Missing input is passed on as a zeroed state, so step still runs every frame.
        if (!state)
            state = &none;
        if (!step(*state))
            break;
        draw();
        PXScreen_EndFrame();
        if (PXScreen_QuitReceived())
            break;
    }
    return tPXAssetDebugList::kActionStay;
}
