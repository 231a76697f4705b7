/*
 * Runs a dialog described by a template: it keeps the state of each item, turns window events into
 * focus, selection and check changes, and paints the result. HandleEvent passes input to KeyDown
 * or MouseDown, which act through MoveFocus, Select and Click; the last two report to the owner's
 * handler. focus_ and open_ are indices into items_, and a value past its end means none. Mouse
 * presses and Paint both take their geometry from Measure, so what is hit matches what is drawn.
 * Start comes before the first event, because it lets the handler fill the lists and then sets the
 * focus. End only marks the dialog as finished; the host has to notice it through Ended.
 */
#include "Platform/Window/PlatDialog.h"

#include <algorithm>
#include <cctype>

namespace plat {

namespace {

// Virtual keys the dialog reads.
enum : uint32_t {
    // These are the Win32 codes that VirtualKeyFromSdl also produces, so KeyDown can compare them
    // with e.virtualKey directly.
    kDlgKeyTab = 0x09,
    kDlgKeyReturn = 0x0D,
    kDlgKeyEscape = 0x1B,
    kDlgKeySpace = 0x20,
    kDlgKeyLeft = 0x25,
    kDlgKeyUp = 0x26,
    kDlgKeyRight = 0x27,
    kDlgKeyDown = 0x28,
    kDlgKeyF4 = 0x73,
};

// Classic dialog colours.
constexpr uint32_t kDlgFace = 0xFFD4D0C8u, kDlgShadow = 0xFF808080u, kDlgLight = 0xFFFFFFFFu, kDlgInk = 0xFF000000u,
                   kDlgGreyInk = 0xFF808080u, kDlgCaption = 0xFF0A246Au, kDlgField = 0xFFFFFFFFu,
                   kDlgHighlight = 0xFF316AC5u;

// The four edges lie inside the box, one unit thick. Bottom and right are drawn last and so own
// the corners they share; light over shadow looks raised, the reverse sunken.
void DlgFrame(DialogPainter& p, const Dialog::Box& b, uint32_t topLeft, uint32_t bottomRight)
{
    p.Fill(b.x0, b.y0, b.x1, b.y0 + 1, topLeft);
    p.Fill(b.x0, b.y0, b.x0 + 1, b.y1, topLeft);
    p.Fill(b.x0, b.y1 - 1, b.x1, b.y1, bottomRight);
    p.Fill(b.x1 - 1, b.y0, b.x1, b.y1, bottomRight);
}

// Half open: the right and bottom edges are outside, so a point on the border of two adjoining
// boxes hits one of them.
bool DlgInside(const Dialog::Box& b, float x, float y)
{
    return x >= b.x0 && x < b.x1 && y >= b.y0 && y < b.y1;
}

}  // namespace

// A '&' is skipped and the character after it copied blindly, which also handles the doubled form:
// "&Save && Exit" becomes "Save & Exit". A lone '&' at the end is dropped.
std::string DialogShownText(const std::string& text)
{
    std::string shown;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size())
            ++i;
        else if (text[i] == '&')
            continue;
        shown += text[i];
    }
    return shown;
}

// The first single '&' wins: "Save && E&xit" gives 'X'. The loop stops one short of the end, so a
// trailing '&' marks nothing.
uint32_t DialogMnemonic(const std::string& text)
{
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&')
            continue;
        // Steps over both characters; otherwise the second '&' of "&&x" would be taken for a mark
        // on 'x'.
        if (text[i + 1] == '&') {
            ++i;
            continue;
        }
        return uint32_t(std::toupper(static_cast<unsigned char>(text[i + 1])));
    }
    return 0;
}

// layout_ is a copy, so the caller's template need not outlive the dialog. Items keep the
// template's order, which decides the Tab order, the radio groups and which control a label
// belongs to. items_ does not grow afterwards, so indices and pointers into it stay good.
Dialog::Dialog(const DialogTemplate& layout, Handler handler) : layout_(layout), handler_(std::move(handler))
{
    for (const DialogItemTemplate& t : layout_.items) {
        Item item;
        item.t = t;
        items_.push_back(std::move(item));
    }
}

void Dialog::Start()
{
    // Init goes out before any focus is set, so controls the handler disables here are passed over
    // by MoveFocus.
    if (handler_)
        handler_(*this, DialogNotify::Init, 0);
    if (focus_ >= items_.size())
        MoveFocus(1);
}

// With duplicate ids the first item in template order is found; the later ones cannot be reached
// by id.
Dialog::Item* Dialog::Find(uint32_t id)
{
    for (Item& item : items_)
        if (item.t.id == id)
            return &item;
    return nullptr;
}

const Dialog::Item* Dialog::Find(uint32_t id) const
{
    return const_cast<Dialog*>(this)->Find(id);
}

// Returns the new entry's index, or -1 when the id is unknown or not a drop-down list. The entry
// starts with data 0 and the selection is left alone.
int Dialog::AddString(uint32_t id, const std::string& text)
{
    Item* item = Find(id);
    if (!item || item->t.kind != DialogItemKind::DropList)
        return -1;
    item->entries.push_back({text, 0});
    return int(item->entries.size()) - 1;
}

void Dialog::SetItemData(uint32_t id, int index, uintptr_t data)
{
    Item* item = Find(id);
    if (item && index >= 0 && size_t(index) < item->entries.size())
        item->entries[size_t(index)].data = data;
}

// 0 answers both a missing entry and one whose data is 0; GetCount tells them apart.
uintptr_t Dialog::GetItemData(uint32_t id, int index) const
{
    const Item* item = Find(id);
    return item && index >= 0 && size_t(index) < item->entries.size() ? item->entries[size_t(index)].data : 0;
}

int Dialog::GetCount(uint32_t id) const
{
    const Item* item = Find(id);
    return item ? int(item->entries.size()) : 0;
}

std::string Dialog::GetItemText(uint32_t id, int index) const
{
    const Item* item = Find(id);
    return item && index >= 0 && size_t(index) < item->entries.size() ? item->entries[size_t(index)].text : std::string();
}

int Dialog::GetCurSel(uint32_t id) const
{
    const Item* item = Find(id);
    return item ? item->selection : -1;
}

// Does not call the handler, unlike Select, so a handler may use it while answering
// SelectionChange without calling itself again. An index out of range clears the selection.
void Dialog::SetCurSel(uint32_t id, int index)
{
    Item* item = Find(id);
    if (!item)
        return;
    item->selection = index >= 0 && size_t(index) < item->entries.size() ? index : -1;
}

void Dialog::ResetContent(uint32_t id)
{
    if (Item* item = Find(id)) {
        item->entries.clear();
        // Has to go with the entries: Paint indexes them with any selection that is not negative.
        item->selection = -1;
    }
}

// Works on an id range, whereas Click works on neighbours in the template. The handler is not
// told, and a `check` outside the range leaves the whole range clear.
void Dialog::CheckRadioButton(uint32_t first, uint32_t last, uint32_t check)
{
    for (Item& item : items_)
        if (item.t.kind == DialogItemKind::Radio && item.t.id >= first && item.t.id <= last)
            item.checked = item.t.id == check;
}

bool Dialog::IsChecked(uint32_t id) const
{
    const Item* item = Find(id);
    return item && item->checked;
}

void Dialog::Enable(uint32_t id, bool enable)
{
    Item* item = Find(id);
    if (!item)
        return;
    // Set before MoveFocus, which asks TakesFocus; otherwise the focus could come straight back to
    // the item being disabled.
    item->enabled = enable;
    if (!enable && focus_ < items_.size() && &items_[focus_] == item)
        MoveFocus(1);
    if (!enable && open_ < items_.size() && &items_[open_] == item)
        open_ = size_t(-1);
}

bool Dialog::IsEnabled(uint32_t id) const
{
    const Item* item = Find(id);
    return item && item->enabled;
}

// Neither calls the handler nor destroys anything, so a handler can call it safely in the middle
// of a Clicked notice. Closing the list keeps it out of a later Paint.
void Dialog::End(int result)
{
    ended_ = true;
    result_ = result;
    open_ = size_t(-1);
}

bool Dialog::TakesFocus(const Item& item) const
{
    return item.enabled && (item.t.kind == DialogItemKind::DropList || item.t.kind == DialogItemKind::Radio ||
                            item.t.kind == DialogItemKind::Button);
}

// Walks in template order and wraps at the ends. It makes up to n tries, so the last one is the
// starting item itself, which keeps the focus if nothing else can take it.
void Dialog::MoveFocus(int step)
{
    const size_t n = items_.size();
    if (n == 0)
        return;
    // Without a focus the walk starts one step before the wanted end: of 5 items, step 1 starts at
    // 4 and tries 0 first, step -1 starts at 0 and tries 4 first.
    size_t at = focus_ < n ? focus_ : (step > 0 ? n - 1 : 0);
    for (size_t tries = 0; tries < n; ++tries) {
        // Adding n before taking 1 away keeps the unsigned index from wrapping: from 0 of 5 items,
        // (0 + 5 - 1) % 5 is 4.
        at = step > 0 ? (at + 1) % n : (at + n - 1) % n;
        if (TakesFocus(items_[at])) {
            focus_ = at;
            return;
        }
    }
    focus_ = size_t(-1);
}

// The path for the user's choices. The range check lets callers pass an unchecked `selection +
// step` or mouse row, and choosing the current entry again sends no notice.
void Dialog::Select(size_t index, int entry)
{
    Item& item = items_[index];
    if (!item.enabled || entry < 0 || size_t(entry) >= item.entries.size() || entry == item.selection)
        return;
    // Stored first, so a handler that calls GetCurSel sees the new entry.
    item.selection = entry;
    if (handler_)
        handler_(*this, DialogNotify::SelectionChange, item.t.id);
}

// Activates a radio button or push button; other kinds return without taking the focus or sending
// a notice.
void Dialog::Click(size_t index)
{
    Item& item = items_[index];
    if (!item.enabled)
        return;
    if (item.t.kind == DialogItemKind::Radio) {
        // The radio buttons next to it in the template are its group.
        size_t first = index, last = index;
        // The group is the unbroken run of radio buttons around this one. With Label, Radio,
        // Radio, Button, Radio, a click on item 2 clears item 1 and leaves item 4 alone.
        while (first > 0 && items_[first - 1].t.kind == DialogItemKind::Radio)
            --first;
        while (last + 1 < items_.size() && items_[last + 1].t.kind == DialogItemKind::Radio)
            ++last;
        for (size_t i = first; i <= last; ++i)
            items_[i].checked = i == index;
    } else if (item.t.kind != DialogItemKind::Button) {
        return;
    }
    // Moved before the handler runs: if the handler disables this item, Enable finds it focused
    // and moves the focus on.
    focus_ = index;
    if (handler_)
        handler_(*this, DialogNotify::Clicked, item.t.id);
}

// The first item with a matching mark takes the key. The answer is true even if that item is
// disabled and nothing happens; false means that no item has the mark.
bool Dialog::Mnemonic(uint32_t character)
{
    character = uint32_t(std::toupper(int(character)));
    for (size_t i = 0; i < items_.size(); ++i) {
        if (DialogMnemonic(items_[i].t.text) != character)
            continue;
        const DialogItemKind kind = items_[i].t.kind;
        if (kind == DialogItemKind::Radio || kind == DialogItemKind::Button) {
            Click(i);
            return true;
        }
        // A label names the control after it.
        for (size_t j = i + 1; j < items_.size(); ++j)
            if (items_[j].t.kind != DialogItemKind::Label && items_[j].t.kind != DialogItemKind::Group) {
                // A disabled control leaves the focus where it was, and the search does not go on
                // to a later one.
                if (TakesFocus(items_[j]))
                    focus_ = j;
                return true;
            }
        return true;
    }
    return false;
}

// An open list takes every key first, so Escape closes the list and not the dialog. Only with no
// list open do keys reach the focused item, the default button or the mnemonics.
void Dialog::KeyDown(const WindowEvent& e)
{
    const uint32_t key = e.virtualKey;
    Item* focused = focus_ < items_.size() ? &items_[focus_] : nullptr;
    if (open_ < items_.size()) {
        Item& list = items_[open_];
        const int count = int(list.entries.size());
        switch (key) {
        case kDlgKeyUp: openHighlight_ = std::max(openHighlight_ - 1, 0); return;
        // Stops at the last entry without wrapping. For an empty list this gives -1, which Select
        // turns down.
        case kDlgKeyDown: openHighlight_ = std::min(openHighlight_ + 1, count - 1); return;
        case kDlgKeyEscape: open_ = size_t(-1); return;
        case kDlgKeyReturn:
        case kDlgKeyTab:
        case kDlgKeyF4: {
            // Kept aside because open_ is cleared before Select runs the handler, which then sees
            // the list as closed.
            const size_t index = open_;
            open_ = size_t(-1);
            Select(index, openHighlight_);
            if (key == kDlgKeyTab)
                MoveFocus((e.modifiers & kModShift) ? -1 : 1);
            return;
        }
        default: return;
        }
    }
    switch (key) {
    case kDlgKeyTab: MoveFocus((e.modifiers & kModShift) ? -1 : 1); return;
    case kDlgKeyEscape:
        // Sends the cancel id whether or not the template has such a button. The dialog stays up
        // until the owner calls End.
        if (handler_)
            handler_(*this, DialogNotify::Clicked, kDialogCancel);
        return;
    case kDlgKeyReturn: {
        // A focused push button takes Enter ahead of the default one. From any other control the
        // first default button is clicked, and nothing happens if it is disabled.
        if (focused && focused->t.kind == DialogItemKind::Button) {
            Click(focus_);
            return;
        }
        for (size_t i = 0; i < items_.size(); ++i)
            if (items_[i].t.defaultButton) {
                Click(i);
                return;
            }
        return;
    }
    case kDlgKeySpace:
        if (focused)
            Click(focus_);
        return;
    case kDlgKeyF4:
        if (focused && focused->t.kind == DialogItemKind::DropList) {
            open_ = focus_;
            // The highlight starts on the current selection, or on the first entry if there is
            // none.
            openHighlight_ = std::max(focused->selection, 0);
        }
        return;
    case kDlgKeyUp:
    case kDlgKeyDown:
    case kDlgKeyLeft:
    case kDlgKeyRight: {
        const int step = key == kDlgKeyUp || key == kDlgKeyLeft ? -1 : 1;
        if (!focused)
            return;
        if (focused->t.kind == DialogItemKind::DropList) {
            if (key == kDlgKeyDown && (e.modifiers & kModAlt)) {
                open_ = focus_;
                openHighlight_ = std::max(focused->selection, 0);
                return;
            }
            // With no selection either direction picks entry 0. Past the ends Select refuses the
            // index, so the arrows do not wrap here.
            Select(focus_, focused->selection < 0 ? 0 : focused->selection + step);
            return;
        }
        if (focused->t.kind == DialogItemKind::Radio) {
            // The next enabled radio button of the group, round its ends.
            size_t first = focus_, last = focus_;
            while (first > 0 && items_[first - 1].t.kind == DialogItemKind::Radio)
                --first;
            while (last + 1 < items_.size() && items_[last + 1].t.kind == DialogItemKind::Radio)
                ++last;
            const size_t n = last - first + 1;
            size_t at = focus_ - first;
            // Starts at 1 so that the focused button itself is not tried; a lone radio button
            // stays as it is.
            for (size_t tries = 1; tries < n; ++tries) {
                // For step -1 the cast gives a huge value, but the unsigned sum wraps back: from 0
                // of 3 it comes to 2. Click then checks the button as well as focusing it.
                at = (at + n + size_t(step)) % n;
                if (items_[first + at].enabled) {
                    Click(first + at);
                    return;
                }
            }
            return;
        }
        MoveFocus(step);
        return;
    }
    default:
        // Letter and digit codes equal their upper-case characters, the form DialogMnemonic
        // returns. Alt is needed only while a drop-down list has the focus.
        if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9'))
            if ((e.modifiers & kModAlt) || !focused || focused->t.kind != DialogItemKind::DropList)
                Mnemonic(key);
        return;
    }
}

Dialog::Layout Dialog::Measure(DialogPainter& painter) const
{
    Layout l;
    float ax0 = 0, ay0 = 0, ax1 = 0, ay1 = 0;
    painter.Area(&ax0, &ay0, &ax1, &ay1);
    const char* sample = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // The sample has 52 letters. The lower bound of 1 keeps the units above zero if the painter
    // reports no width.
    const float baseX = std::max(painter.TextWidth(sample) / 52.0f, 1.0f);
    const float baseY = std::max(painter.LineHeight(), 1.0f);
    l.unitX = baseX / 4.0f;
    l.unitY = baseY / 8.0f;
    l.captionHeight = baseY + 4.0f;
    // Too big for the window: the whole dialog shrinks, its text with it.
    const float width = float(layout_.width) * l.unitX;
    const float height = float(layout_.height) * l.unitY + l.captionHeight;
    const float fit = std::min({1.0f, (ax1 - ax0) / std::max(width, 1.0f), (ay1 - ay0) / std::max(height, 1.0f)});
    l.unitX *= fit;
    l.unitY *= fit;
    l.captionHeight *= fit;
    l.textScale = fit;
    l.x0 = ax0 + ((ax1 - ax0) - width * fit) * 0.5f;
    l.y0 = ay0 + ((ay1 - ay0) - height * fit) * 0.5f;
    return l;
}

Dialog::Box Dialog::BoxOf(const Item& item, const Layout& l) const
{
    const float top = l.y0 + l.captionHeight;
    // Position and size are added before scaling, so an item ending at unit 60 and another
    // starting there share exactly the same edge.
    return {l.x0 + float(item.t.x) * l.unitX, top + float(item.t.y) * l.unitY,
            l.x0 + float(item.t.x + item.t.width) * l.unitX, top + float(item.t.y + item.t.height) * l.unitY};
}

// Hangs directly below the item, one scaled line per entry, and keeps one blank row when the list
// is empty.
Dialog::Box Dialog::DropBox(const Item& item, const Layout& l, float lineHeight) const
{
    const Box b = BoxOf(item, l);
    const float row = lineHeight * l.textScale;
    return {b.x0, b.y1, b.x1, b.y1 + row * float(std::max<size_t>(item.entries.size(), 1))};
}

Dialog::Box Dialog::ItemBox(uint32_t id, DialogPainter& painter)
{
    const Layout l = Measure(painter);
    if (id == kWholeDialog)
        return {l.x0, l.y0, l.x0 + float(layout_.width) * l.unitX,
                l.y0 + l.captionHeight + float(layout_.height) * l.unitY};
    const Item* item = Find(id);
    return item ? BoxOf(*item, l) : Box{};
}

void Dialog::MouseDown(float x, float y, DialogPainter& painter)
{
    const Layout l = Measure(painter);
    const float lineHeight = painter.LineHeight();
    if (open_ < items_.size()) {
        const size_t index = open_;
        open_ = size_t(-1);
        const Box drop = DropBox(items_[index], l, lineHeight);
        // Rows are as high as Paint draws them: with 16 a row, a press 40 below the top picks
        // entry 2. Select refuses the blank row of an empty list.
        if (DlgInside(drop, x, y))
            Select(index, int((y - drop.y0) / std::max(lineHeight * l.textScale, 1.0f)));
        // A press outside the open list just closes it and does not reach the control underneath.
        return;
    }
    for (size_t i = 0; i < items_.size(); ++i) {
        const Item& item = items_[i];
        // Groups and labels also let the search go on, so a group's box does not block the
        // controls inside it.
        if (!item.enabled || !DlgInside(BoxOf(item, l), x, y))
            continue;
        switch (item.t.kind) {
        case DialogItemKind::DropList:
            focus_ = i;
            open_ = i;
            openHighlight_ = std::max(item.selection, 0);
            return;
        case DialogItemKind::Radio:
        case DialogItemKind::Button: Click(i); return;
        default: break;
        }
    }
}

void Dialog::HandleEvent(const WindowEvent& e, DialogPainter& painter)
{
    // Events still queued when the owner ended the dialog must not change it or call the handler
    // again.
    if (ended_)
        return;
    switch (e.type) {
    case WindowEventType::KeyDown: KeyDown(e); return;
    case WindowEventType::MouseButton:
        if (e.button == 0 && e.pressed) {
            float x = 0, y = 0;
            // Item boxes are in the painter's space, so the client point has to be converted
            // before it is compared with them.
            painter.FromClient(e.x, e.y, &x, &y);
            MouseDown(x, y, painter);
        }
        return;
    case WindowEventType::Close:
        if (handler_)
            handler_(*this, DialogNotify::Clicked, kDialogCancel);
        return;
    default: return;
    }
}

void Dialog::Paint(DialogPainter& p)
{
    const Layout l = Measure(p);
    const float line = p.LineHeight() * l.textScale;
    const Box whole = ItemBox(kWholeDialog, p);
    p.Fill(whole.x0, whole.y0, whole.x1, whole.y1, kDlgFace);
    DlgFrame(p, whole, kDlgLight, kDlgShadow);
    p.Fill(whole.x0 + 2, whole.y0 + 2, whole.x1 - 2, whole.y0 + l.captionHeight, kDlgCaption);
    p.Text(whole.x0 + 5, whole.y0 + 2 + (l.captionHeight - 2 - line) * 0.5f, layout_.caption.c_str(), kDlgLight,
           l.textScale);
    for (size_t i = 0; i < items_.size(); ++i) {
        const Item& item = items_[i];
        const Box b = BoxOf(item, l);
        const uint32_t ink = item.enabled ? kDlgInk : kDlgGreyInk;
        const std::string text = DialogShownText(item.t.text);
        const bool focused = i == focus_;
        switch (item.t.kind) {
        case DialogItemKind::Group:
            DlgFrame(p, {b.x0, b.y0 + line * 0.5f, b.x1, b.y1}, kDlgShadow, kDlgShadow);
            // Blanks the frame behind the caption, 2 beyond the text on each side, so it has to
            // come after the frame and before the text.
            p.Fill(b.x0 + 6, b.y0, b.x0 + 10 + p.TextWidth(text.c_str()) * l.textScale, b.y0 + line, kDlgFace);
            p.Text(b.x0 + 8, b.y0, text.c_str(), ink, l.textScale);
            break;
        case DialogItemKind::Label: p.Text(b.x0, b.y0, text.c_str(), ink, l.textScale); break;
        case DialogItemKind::DropList: {
            p.Fill(b.x0, b.y0, b.x1, b.y1, item.enabled ? kDlgField : kDlgFace);
            DlgFrame(p, b, kDlgShadow, kDlgLight);
            // The arrow's field is a square as wide as the item is high; both the highlight and
            // the dark mark are measured from it.
            const float arrow = b.y1 - b.y0;
            p.Fill(b.x1 - arrow, b.y0 + 1, b.x1 - 1, b.y1 - 1, kDlgFace);
            p.Fill(b.x1 - arrow * 0.7f, b.y0 + arrow * 0.4f, b.x1 - arrow * 0.3f, b.y0 + arrow * 0.6f, ink);
            if (focused)
                p.Fill(b.x0 + 2, b.y0 + 2, b.x1 - arrow - 1, b.y1 - 2, kDlgHighlight);
            if (item.selection >= 0)
                p.Text(b.x0 + 3, b.y0 + (b.y1 - b.y0 - line) * 0.5f, item.entries[size_t(item.selection)].text.c_str(),
                       focused ? kDlgLight : ink, l.textScale);
            break;
        }
        case DialogItemKind::Radio: {
            const float side = std::min(b.y1 - b.y0, line);
            const Box mark{b.x0, b.y0 + (b.y1 - b.y0 - side) * 0.5f, b.x0 + side, b.y0 + (b.y1 - b.y0 + side) * 0.5f};
            p.Fill(mark.x0, mark.y0, mark.x1, mark.y1, kDlgField);
            DlgFrame(p, mark, kDlgShadow, kDlgLight);
            if (item.checked)
                p.Fill(mark.x0 + side * 0.3f, mark.y0 + side * 0.3f, mark.x1 - side * 0.3f, mark.y1 - side * 0.3f, ink);
            p.Text(mark.x1 + 4, b.y0 + (b.y1 - b.y0 - line) * 0.5f, text.c_str(), ink, l.textScale);
            if (focused)
                DlgFrame(p, {mark.x1 + 2, b.y0, b.x1, b.y1}, kDlgInk, kDlgInk);
            break;
        }
        case DialogItemKind::Button: {
            DlgFrame(p, b, kDlgLight, item.t.defaultButton ? kDlgInk : kDlgShadow);
            const float w = p.TextWidth(text.c_str()) * l.textScale;
            p.Text((b.x0 + b.x1 - w) * 0.5f, b.y0 + (b.y1 - b.y0 - line) * 0.5f, text.c_str(), ink, l.textScale);
            if (focused)
                DlgFrame(p, {b.x0 + 3, b.y0 + 3, b.x1 - 3, b.y1 - 3}, kDlgInk, kDlgInk);
            break;
        }
        }
    }
    // The open list lies over everything else.
    if (open_ < items_.size()) {
        const Item& item = items_[open_];
        // Takes the unscaled line height, because DropBox applies textScale itself; passing `line`
        // would shrink the rows twice.
        const Box drop = DropBox(item, l, p.LineHeight());
        p.Fill(drop.x0, drop.y0, drop.x1, drop.y1, kDlgField);
        DlgFrame(p, drop, kDlgInk, kDlgInk);
        for (size_t i = 0; i < item.entries.size(); ++i) {
            const float y = drop.y0 + line * float(i);
            const bool lit = int(i) == openHighlight_;
            if (lit)
                p.Fill(drop.x0 + 1, y, drop.x1 - 1, y + line, kDlgHighlight);
            p.Text(drop.x0 + 3, y, item.entries[i].text.c_str(), lit ? kDlgLight : kDlgInk, l.textScale);
        }
    }
}

}  // namespace plat
