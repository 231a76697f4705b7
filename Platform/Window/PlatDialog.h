#pragma once
// Modal dialogs from a template (the Win32 dialog role): groups, labels,
// drop-down lists whose items carry a value, radio buttons and push
// buttons placed in dialog units; enabling, checking, selections; keys
// (Tab, arrows, mnemonics, Enter, Escape) and the mouse. The dialog draws
// itself through a painter its owner supplies (the window layer has no
// 2D or fonts of its own) and tells its owner of every change; the owner
// ends it. A host runs it: pumps the window's events into HandleEvent and
// paints it until it has ended.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Platform/Window/PlatWindow.h"

namespace plat {

enum class DialogItemKind : uint8_t { Group, Label, DropList, Radio, Button };

struct DialogItemTemplate {
    uint32_t id = 0;
    DialogItemKind kind = DialogItemKind::Label;
    int x = 0, y = 0, width = 0, height = 0;  // dialog units
    std::string text;                         // '&' marks the mnemonic, "&&" is '&'
    bool defaultButton = false;
};

struct DialogTemplate {
    std::string caption;
    int width = 0, height = 0;  // dialog units
    std::vector<DialogItemTemplate> items;
};

// Results and the ids of the two standard buttons.
enum : int { kDialogOK = 1, kDialogCancel = 2 };

enum class DialogNotify { Init, SelectionChange, Clicked };

// Where and how a dialog draws: an area, a font and filled rectangles. A
// mouse point from the window is turned into the painter's space.
class DialogPainter {
public:
    virtual ~DialogPainter() = default;
    virtual void Area(float* x0, float* y0, float* x1, float* y1) = 0;
    virtual float TextWidth(const char* text) = 0;
    virtual float LineHeight() = 0;
    virtual void Fill(float x0, float y0, float x1, float y1, uint32_t argb) = 0;
    // The text as it stands (never a format), at `scale` of the font's size.
    virtual void Text(float x, float y, const char* text, uint32_t argb, float scale) = 0;
    virtual void FromClient(int clientX, int clientY, float* x, float* y) = 0;
};

class Dialog {
public:
    using Handler = std::function<void(Dialog&, DialogNotify, uint32_t id)>;

    Dialog(const DialogTemplate& layout, Handler handler);

    // Tells the owner Init, then focuses the first control that takes it.
    void Start();

    // Drop-down lists (an unknown id or index is ignored, or answers -1/0).
    int AddString(uint32_t id, const std::string& text);
    void SetItemData(uint32_t id, int index, uintptr_t data);
    uintptr_t GetItemData(uint32_t id, int index) const;
    int GetCount(uint32_t id) const;
    std::string GetItemText(uint32_t id, int index) const;
    int GetCurSel(uint32_t id) const;
    void SetCurSel(uint32_t id, int index);
    void ResetContent(uint32_t id);

    // Checks `check` and clears every other radio button first..last.
    void CheckRadioButton(uint32_t first, uint32_t last, uint32_t check);
    bool IsChecked(uint32_t id) const;
    void Enable(uint32_t id, bool enable);
    bool IsEnabled(uint32_t id) const;

    void End(int result);
    bool Ended() const { return ended_; }
    int Result() const { return result_; }
    uint32_t Focus() const { return focus_ < items_.size() ? items_[focus_].t.id : 0; }
    // The list whose drop-down is open (0: none).
    uint32_t OpenList() const { return open_ < items_.size() ? items_[open_].t.id : 0; }

    // A window event meant for the dialog; mouse points go through the painter.
    void HandleEvent(const WindowEvent& e, DialogPainter& painter);
    void Paint(DialogPainter& painter);

    // The painter-space rectangle of the item (the dialog's own for id 0xFFFFFFFF).
    struct Box {
        float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    };
    Box ItemBox(uint32_t id, DialogPainter& painter);
    static constexpr uint32_t kWholeDialog = 0xFFFFFFFFu;

private:
    struct Entry {
        std::string text;
        uintptr_t data = 0;
    };
    struct Item {
        DialogItemTemplate t;
        bool enabled = true;
        bool checked = false;
        std::vector<Entry> entries;
        int selection = -1;
    };
    struct Layout {
        float x0 = 0, y0 = 0, unitX = 1, unitY = 1, captionHeight = 0, textScale = 1;
    };

    Item* Find(uint32_t id);
    const Item* Find(uint32_t id) const;
    bool TakesFocus(const Item& item) const;
    void MoveFocus(int step);
    void Select(size_t item, int index);
    void Click(size_t item);
    bool Mnemonic(uint32_t character);
    void KeyDown(const WindowEvent& e);
    void MouseDown(float x, float y, DialogPainter& painter);
    Layout Measure(DialogPainter& painter) const;
    Box BoxOf(const Item& item, const Layout& l) const;
    Box DropBox(const Item& item, const Layout& l, float lineHeight) const;

    DialogTemplate layout_;
    Handler handler_;
    std::vector<Item> items_;
    size_t focus_ = size_t(-1);
    size_t open_ = size_t(-1);
    int openHighlight_ = -1;
    bool ended_ = false;
    int result_ = 0;
};

// The text of a label as shown: '&' marks dropped, "&&" kept as one '&'.
std::string DialogShownText(const std::string& text);
// The mnemonic character of a label in upper case (0: none).
uint32_t DialogMnemonic(const std::string& text);

}  // namespace plat
