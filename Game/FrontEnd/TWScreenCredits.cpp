/*
 * Turns a UTF-16 credits text into rows of one or two columns and drives the screen that scrolls
 * them. LoadCredits hands the file's bytes to tCreditsList::Read, which packs the lines into one
 * byte store and pairs them into rows; the data source then fills row controls from those rows.
 * State is shared through g_credits, and the key lookup has to be set before BindScreen loads the
 * list, as keys are resolved while reading. Screen events start and stop the scroll animation, and
 * OnPostReadInput leaves the screen when the scroll is done.
 */
#include "Game/FrontEnd/TWScreenCredits.h"

#include "Game/FrontEnd/TWFrontEnd.h"

#include "MenuLib/MLAnim.h"
#include "MenuLib/MLControl.h"
#include "MenuLib/MLDataSource.h"
#include "MenuLib/MLMenu.h"
#include "MenuLib/MLScreen.h"
#include "MenuLib/MLStyle.h"
#include "PXAsset.h"
#include "PXDebugPrint.h"
#include "PXFile.h"
#include "PXText.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

// ---- tCreditsList -------------------------------------------------------------------

void tCreditsList::Clear()
{
    m_store.clear();
    m_used = 0;
    m_rows.clear();
    m_waiting = -1;
}

// An entry is the offset of its style byte in the store, with the text and a zero byte after it.
// Offsets outside the used part, such as the -1 of a missing second column, give style 0.
int32_t tCreditsList::GetStyle(int32_t entry) const
{
    return entry >= 0 && size_t(entry) < m_used ? uint8_t(m_store[size_t(entry)]) : 0;
}

// Points into the store, so the text is good only until the list is read again or cleared.
const char* tCreditsList::GetText(int32_t entry) const
{
    return entry >= 0 && size_t(entry) < m_used ? &m_store[size_t(entry) + 1] : "";
}

// Closes an entry whose text is already in place: for length 3 at offset 10 the style goes to 10,
// the zero to 14, and the next entry starts at 15. The caller must have left room for length + 2
// bytes.
void tCreditsList::Add(uint8_t style, size_t length)
{
    // The text was written just past the style byte at the store's end.
    const int32_t entry = int32_t(m_used);
    m_store[m_used] = char(style);
    m_store[m_used + 1 + length] = 0;
    m_used += length + 2;
    // One entry at a time waits for a partner. Styles 1, 0, 0, 0 give the rows (1) and (0, 0), and
    // the last 0 is left waiting until Read places it alone.
    if (m_waiting < 0) {
        m_waiting = entry;
    } else if (GetStyle(m_waiting) == style) {
        m_rows.push_back({m_waiting, entry});
        m_waiting = -1;
    } else {
        m_rows.push_back({m_waiting, -1});
        m_waiting = entry;
    }
}

bool tCreditsList::Read(const uint8_t* data, size_t size, const char* (*lookup)(const char* key))
{
    Clear();
    if (!data || size < 2 || size % 2 != 0 || data[0] != 0xFF || data[1] != 0xFE) {
        PXDebug_Printf("credits: not 16-bit little-endian text with its byte-order mark (%u bytes)\n",
                       unsigned(size));
        return false;
    }
    // The store gets its full working size here, and Add writes by index without growing it. A
    // line can need more bytes than it had in the file, which is why each copy is bounded by the
    // room left.
    m_store.assign(size, 0);
    const size_t units = size / 2;
    auto unit = [data](size_t i) { return uint16_t(data[2 * i] | data[2 * i + 1] << 8); };
    size_t i = 1;
    while (i < units) {
        const size_t start = i;
        // The break at units keeps unit() from reading past the end when the last line has no line
        // break.
        for (uint16_t u = unit(i); u != '\r' && u != '\n'; u = unit(i))
            if (++i == units)
                break;
        const size_t end = i;
        // CR, LF and CR LF each end one line, and an empty line still becomes an entry with empty
        // text.
        if (i < units && unit(i) == '\r')
            ++i;
        if (i < units && unit(i) == '\n')
            ++i;
        // An entry costs its text plus 2 bytes, and one more is held back: with 10 bytes left,
        // room is 7 and Add uses at most 9. Below 3 the remaining lines are dropped and the read
        // still succeeds.
        const size_t left = m_store.size() - m_used;
        if (left < 3)
            break;
        const size_t room = left - 3;
        size_t p = start;
        uint8_t style = 0;
        // "h3. Name" gives style 3 and the text "Name". The prefix is taken off first, so
        // "h3.:key:" works too.
        if (end - p >= 3 && unit(p) == 'h' && unit(p + 1) >= '1' && unit(p + 1) <= '8' && unit(p + 2) == '.') {
            style = uint8_t(unit(p + 1) - '0');
            p += 3;
            while (p < end && unit(p) >= 1 && unit(p) <= 32)
                ++p;
        }
        char* out = &m_store[m_used + 1];
        size_t n = 0;
        if (p < end && unit(p) == ':') {
            char key[256];
            size_t k = 0;
            // Keeps the low byte of each unit, at most 255 of them, and stops at the second colon;
            // what follows that colon is not shown.
            for (size_t q = p + 1; q < end && unit(q) != ':' && k + 1 < sizeof key; ++q)
                key[k++] = char(unit(q) & 0xFF);
            key[k] = 0;
            const char* found = lookup ? lookup(key) : nullptr;
            const char* shown = found ? found : key;
            n = std::min(std::strlen(shown), room);
            std::memcpy(out, shown, n);
        } else {
            // The engine's multi-byte form, whole characters up to the room left.
            for (size_t q = p; q < end; ++q) {
                const uint16_t u = unit(q);
                if (u == 0)
                    break;
                if (u < 0x80 && n < room) {
                    out[n++] = char(u);
                    continue;
                }
                char encoded[4];
                const int len = PXChar_Encode(u, encoded);
                if (n + size_t(len) > room)
                    break;
                std::memcpy(out + n, encoded, size_t(len));
                n += size_t(len);
            }
        }
        Add(style, n);
    }
    if (m_waiting >= 0)
        m_rows.push_back({m_waiting, -1});
    m_waiting = -1;
    // Rows hold offsets and not pointers, so the store can move when it shrinks.
    m_store.resize(m_used);
    m_store.shrink_to_fit();
    m_rows.shrink_to_fit();
    return true;
}

// ---- The screen ---------------------------------------------------------------------

namespace {

constexpr const char* kCreditsScreen = "//MenuLib/Main/credits_menu";
constexpr const char* kCreditsScroll = "//menulib/main/credits_menu/scrollme";

struct tCreditsState {
    tMLDS* ds = nullptr;
    tCreditsList list;
    tMLStyle* styles[tScreenCreditsMenu::kStyles] = {};
    uint8_t scrolling = 0;
    const char* (*lookup)(const char* key) = nullptr;
};
tCreditsState g_credits;

tMLStyle* CreditsFindStyle(const char* path)
{
    tPXAsset* style = PXAssetPool_GetAsset(path, kMLStyleCode, false);
    if (style)
        style->DropRef();
    return static_cast<tMLStyle*>(style);
}

// Siblings are walked by the loop and children by recursion, so the control, its later siblings
// and all that lies below them go back to 0.
void CreditsResetScroll(tMLBaseControl* control)
{
    for (; control; control = control->GetNext()) {
        control->m_scroll = 0;
        CreditsResetScroll(control->GetChild());
    }
}

// Looked up anew on each use. It is null when the screen, its root or the control is not there, so
// callers have to check.
tMLBaseControl* CreditsScrollControl()
{
    tMLScreen* screen = MenuLib_FindScreen(kCreditsScreen);
    return screen && screen->GetRoot() ? ScreenController_FindControlIn(screen->GetRoot(), "scrollme") : nullptr;
}

void* CreditsOpen(tMLScreen*, int32_t, void*, void*, void*)
{
    g_credits.scrolling = 0;
    return nullptr;
}
void* CreditsGainFocus(tMLScreen* screen, int32_t, void*, void*, void*)
{
    tScreenCreditsMenu::OnGainFocus(screen);
    return nullptr;
}
void* CreditsPostUpdate(tMLScreen*, int32_t, void*, void*, void*)
{
    g_credits.scrolling = 1;
    if (tMLBaseControl* control = CreditsScrollControl()) {
        control->m_scroll = 0;
        tScreenCreditsMenu::SetScrolling(false);
    }
    return nullptr;
}
void* CreditsLoseFocus(tMLScreen*, int32_t, void*, void*, void*)
{
    if (g_credits.scrolling)
        tScreenCreditsMenu::SetScrolling(false);
    return nullptr;
}
void* CreditsClose(tMLScreen*, int32_t, void*, void*, void*)
{
    tScreenCreditsMenu::SetScrolling(false);
    return nullptr;
}
void* CreditsNothing(tMLScreen*, int32_t, void*, void*, void*)
{
    return nullptr;
}
void* CreditsInput(tMLScreen*, int32_t, void*, void*, void*)
{
    tScreenCreditsMenu::OnPostReadInput();
    return nullptr;
}

}  // namespace

class tScreenCreditsMenu::tScreenCreditsMenuDS : public tMLDS {
public:
    using tMLDS::tMLDS;
    int32_t GetRowCount(int32_t) override { return g_credits.list.GetRowCount(); }
    void FillRow(int32_t row, tMLBaseControl* rowControl) override
    {
        if (row < 0 || row >= g_credits.list.GetRowCount())
            return;
        const tCreditsList::tRow& r = g_credits.list.GetRow(row);
        Vars().SetString(1, g_credits.list.GetText(r.first));
        Vars().SetString(2, r.second >= 0 ? g_credits.list.GetText(r.second) : "");
        // Both cells can take the first entry's style because Add pairs only entries of equal
        // style. The styles Read stores are 0 to 8, inside the kStyles slots.
        tMLStyle* style = g_credits.styles[g_credits.list.GetStyle(r.first)];
        tMLBaseControl* first = rowControl ? rowControl->GetChild() : nullptr;
        tMLBaseControl* cell = first ? first->GetChild() : nullptr;
        for (int32_t i = 0; i < 2 && cell && style; ++i, cell = cell->GetNext())
            cell->SetStyle(style, false);
    }
};

void tScreenCreditsMenu::Init()
{
    if (g_credits.ds)
        return;
    static const tPXVars::tDesc kVars[] = {{tPXVars::kStringRef, "Text", 1, 0, 0},
                                           {tPXVars::kStringRef, "Text2", 2, 0, 0},
                                           {0, nullptr, 0, 0, 0}};
    g_credits.ds = new tScreenCreditsMenuDS("//Menulib/Main/credits_menu/credits", true);
    g_credits.ds->Vars().InitFromTableEx(kVars);
    g_credits.ds->Vars().SetString(1, "");
    g_credits.ds->Vars().SetString(2, "");
}

void tScreenCreditsMenu::BindScreen()
{
    if (tMLScreen* screen = MenuLib_FindScreen(kCreditsScreen)) {
        screen->SetEventHandler(kMLEventOpenScreen, &CreditsOpen);
        screen->SetEventHandler(kMLEventCloseScreen, &CreditsClose);
        screen->SetEventHandler(kMLEventLoseFocus, &CreditsLoseFocus);
        screen->SetEventHandler(kMLEventGainFocus, &CreditsGainFocus);
        screen->SetEventHandler(kMLEventOpenScreenPostUpdate, &CreditsPostUpdate);
        screen->SetEventHandler(kMLEventPostRender, &CreditsNothing);
        screen->SetEventHandler(kMLEventPostReadInput, &CreditsInput);
    }
    tMLStyle* normal = CreditsFindStyle("//MenuLib/Main/credits_menu/normal");
    for (int32_t i = 0; i < kStyles; ++i) {
        char path[64];
        std::snprintf(path, sizeof path, "//MenuLib/Main/credits_menu/h%d", int(i));
        tMLStyle* style = i ? CreditsFindStyle(path) : normal;
        // Slot 0 and each slot whose "hN" style is not found get the normal style. That one can be
        // null as well, and FillRow then leaves the cells' style alone.
        g_credits.styles[i] = style ? style : normal;
    }
    LoadCredits();
}

void tScreenCreditsMenu::LoadCredits()
{
    // Cleared here because Read, which also clears, is not reached when the file gives no data.
    g_credits.list.Clear();
    void* data = nullptr;
    const uint64_t size = PXFile_Load("credits.txt", 1, &data, 2);
    if (data && size > 0)
        g_credits.list.Read(static_cast<const uint8_t*>(data), size_t(size), g_credits.lookup);
    // Read has copied the texts into its own store, so the file's buffer can go.
    PXFile_Free(data);
}

void tScreenCreditsMenu::SetScrolling(bool start)
{
    tMLBaseControl* control = CreditsScrollControl();
    if (!control)
        return;
    if (start) {
        if (tMLAnim2DVec* anim = MLAnim2DVec_Get(0, control, true)) {
            anim->m_target[0] = 0.0f;
            anim->m_target[1] = float(control->GetScrollLimit());
            anim->m_acceleration = 0.005f;
            anim->m_limit = 0.02f;
        }
    } else if (MLAnim2DVec_Get(0, control, false)) {
        MLAnim_DeleteInstances(control);
    }
}

void tScreenCreditsMenu::OnGainFocus(tMLScreen* screen)
{
    // The scroll goes to 0 before the animation starts, so the credits run from the top each time
    // the screen gains focus.
    if (tMLBaseControl* control = CreditsScrollControl())
        control->m_scroll = 0;
    g_credits.scrolling = 1;
    if (screen)
        ScreenController_MoveToScreen(screen, false);
    ScreenController_SetCurrentScreen(11);
    SetScrolling(true);
}

void tScreenCreditsMenu::OnPostReadInput()
{
    tMLBaseControl* control = CreditsScrollControl();
    // Leaves only when the limit is reached and no animation is left on the control. With a limit
    // of 0 the first test passes at once, and the animation alone decides.
    if (!control || control->m_scroll < control->GetScrollLimit() || MLAnim2DVec_Get(0, control, false))
        return;
    // At the end of its scroll the screen goes back by itself.
    MLHistory_Back(true, 1, false);
    control->m_scroll = 0;
    if (tMLScreen* screen = MenuLib_FindScreen(kCreditsScreen))
        CreditsResetScroll(screen->GetRoot());
}

// Takes effect at the next LoadCredits, as the list stores the resolved texts and not the keys.
void tScreenCreditsMenu::SetKeyLookup(const char* (*lookup)(const char* key))
{
    g_credits.lookup = lookup;
}
const tCreditsList& tScreenCreditsMenu::GetList()
{
    return g_credits.list;
}
tMLDS* tScreenCreditsMenu::GetDS()
{
    return g_credits.ds;
}
