// The template dialog driven by pushed keys and clicks, drawn through a
// painter of fixed metrics (one dialog unit is one painter unit across and
// one down; the caption is 12 high).

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Platform/Window/PlatDialog.h"

using namespace plat;

namespace {

class tGridPainter final : public DialogPainter {
public:
    void Area(float* x0, float* y0, float* x1, float* y1) override
    {
        *x0 = 0;
        *y0 = 0;
        *x1 = 1000;
        *y1 = 1000;
    }
    float TextWidth(const char* text) override { return 4.0f * float(std::string(text).size()); }
    float LineHeight() override { return 8.0f; }
    void Fill(float, float, float, float, uint32_t) override { ++fills; }
    void Text(float, float, const char* text, uint32_t, float) override { texts.push_back(text); }
    void FromClient(int cx, int cy, float* x, float* y) override
    {
        *x = float(cx);
        *y = float(cy);
    }
    int fills = 0;
    std::vector<std::string> texts;
};

enum : uint32_t { kList = 10, kRadioA = 20, kRadioB = 21, kRadioC = 22, kSecondList = 30 };

DialogTemplate SampleTemplate()
{
    using K = DialogItemKind;
    DialogTemplate t;
    t.caption = "Sample";
    t.width = 200;
    t.height = 120;
    t.items = {
        {0xFFFF, K::Label, 5, 5, 40, 8, "&List:"},
        {kList, K::DropList, 50, 5, 100, 12, ""},
        {kRadioA, K::Radio, 5, 25, 60, 10, "&Alpha"},
        {kRadioB, K::Radio, 5, 37, 60, 10, "&Beta"},
        {kRadioC, K::Radio, 5, 49, 60, 10, "&Gamma"},
        {0xFFFF, K::Label, 5, 65, 40, 8, "Ot&her:"},
        {kSecondList, K::DropList, 50, 65, 100, 12, ""},
        {kDialogOK, K::Button, 90, 100, 50, 14, "OK", true},
        {kDialogCancel, K::Button, 145, 100, 50, 14, "Cancel"},
    };
    return t;
}

struct tSampleDialog {
    std::vector<std::string> notes;
    Dialog dialog;
    tGridPainter painter;
    tSampleDialog()
        : dialog(SampleTemplate(), [this](Dialog& d, DialogNotify what, uint32_t id) {
              if (what == DialogNotify::Init) {
                  for (const char* text : {"one", "two", "three"})
                      d.SetItemData(kList, d.AddString(kList, text), uintptr_t(text[0]));
                  d.SetCurSel(kList, 0);
                  d.AddString(kSecondList, "only");
                  d.CheckRadioButton(kRadioA, kRadioC, kRadioA);
                  return;
              }
              notes.push_back((what == DialogNotify::Clicked ? "click " : "change ") + std::to_string(id));
              if (what == DialogNotify::Clicked && (id == kDialogOK || id == kDialogCancel))
                  d.End(int(id));
          })
    {
        dialog.Start();
    }
    void Key(uint32_t key, uint32_t modifiers = 0)
    {
        WindowEvent e;
        e.type = WindowEventType::KeyDown;
        e.virtualKey = key;
        e.modifiers = modifiers;
        dialog.HandleEvent(e, painter);
    }
    // A click at dialog units (x, y) of the client area (the caption is 12 high).
    void Click(uint32_t id, float dx = 2, float dy = 2)
    {
        const Dialog::Box b = dialog.ItemBox(id, painter);
        ClickAt(b.x0 + dx, b.y0 + dy);
    }
    void ClickAt(float x, float y)
    {
        WindowEvent e;
        e.type = WindowEventType::MouseButton;
        e.button = 0;
        e.pressed = true;
        e.x = int(x);
        e.y = int(y);
        dialog.HandleEvent(e, painter);
    }
    std::string Notes()
    {
        std::string all;
        for (const std::string& n : notes)
            all += n + ";";
        notes.clear();
        return all;
    }
};

} // namespace

TEST(PlatDialog, KeysMoveFocusChangeSelectionsAndChooseRadioButtons)
{
    tSampleDialog s;
    Dialog& d = s.dialog;
    EXPECT_EQ(d.Focus(), kList);
    // Down and Up step the closed list, each step told once; no step past its ends.
    s.Key(0x28);
    s.Key(0x28);
    s.Key(0x28);
    EXPECT_EQ(d.GetCurSel(kList), 2);
    EXPECT_EQ(d.GetItemData(kList, d.GetCurSel(kList)), uintptr_t('t'));
    s.Key(0x26);
    EXPECT_EQ(d.GetCurSel(kList), 1);
    EXPECT_EQ(s.Notes(), "change 10;change 10;change 10;");
    // F4 opens the list; Down and Return choose; Escape in an open list only closes it.
    s.Key(0x73);
    EXPECT_EQ(d.OpenList(), kList);
    s.Key(0x26);
    s.Key(0x0D);
    EXPECT_EQ(d.OpenList(), 0u);
    EXPECT_EQ(d.GetCurSel(kList), 0);
    s.Key(0x28, kModAlt);
    s.Key(0x28);
    s.Key(0x1B);
    EXPECT_EQ(d.GetCurSel(kList), 0);
    EXPECT_FALSE(d.Ended());
    EXPECT_EQ(s.Notes(), "change 10;");
    // Tab skips the disabled radio button; arrows walk the group round its ends, past the disabled one.
    d.Enable(kRadioB, false);
    s.Key(0x09);
    EXPECT_EQ(d.Focus(), kRadioA);
    s.Key(0x09);
    EXPECT_EQ(d.Focus(), kRadioC);
    s.Key(0x09, kModShift);
    EXPECT_EQ(d.Focus(), kRadioA);
    s.Key(0x28);
    EXPECT_TRUE(d.IsChecked(kRadioC));
    EXPECT_FALSE(d.IsChecked(kRadioA));
    s.Key(0x28);
    EXPECT_TRUE(d.IsChecked(kRadioA));
    EXPECT_EQ(s.Notes(), "click 22;click 20;");
    // Mnemonics: a radio button is clicked, a label focuses the control after it;
    // a disabled one does nothing.
    s.Key('G', kModAlt);
    EXPECT_TRUE(d.IsChecked(kRadioC));
    s.Key('B', kModAlt);
    EXPECT_TRUE(d.IsChecked(kRadioC));
    s.Key('H');
    EXPECT_EQ(d.Focus(), kSecondList);
    s.Key('L', kModAlt);
    EXPECT_EQ(d.Focus(), kList);
    EXPECT_EQ(s.Notes(), "click 22;");
}

TEST(PlatDialog, EnterAndEscapeEndItThroughItsButtonsUnlessDisabled)
{
    {
        tSampleDialog s;
        s.dialog.Enable(kDialogOK, false);
        s.Key(0x0D);  // the default button is disabled
        EXPECT_FALSE(s.dialog.Ended());
        s.dialog.Enable(kDialogOK, true);
        s.Key(0x0D);
        EXPECT_TRUE(s.dialog.Ended());
        EXPECT_EQ(s.dialog.Result(), kDialogOK);
    }
    {
        tSampleDialog s;
        s.Key(0x1B);
        EXPECT_EQ(s.dialog.Result(), kDialogCancel);
        // An ended dialog hears nothing more.
        s.Key(0x0D);
        EXPECT_EQ(s.dialog.Result(), kDialogCancel);
        EXPECT_EQ(s.Notes(), "click 2;");
    }
    {
        // Enter on a focused Cancel presses Cancel, not the default button.
        tSampleDialog s;
        for (int i = 0; i < 6; ++i)
            s.Key(0x09);
        ASSERT_EQ(s.dialog.Focus(), uint32_t(kDialogCancel));
        s.Key(0x0D);
        EXPECT_EQ(s.dialog.Result(), kDialogCancel);
    }
}

TEST(PlatDialog, ClicksOpenListsChooseItemsAndPressButtons)
{
    tSampleDialog s;
    Dialog& d = s.dialog;
    // The dialog stands centred in the area: its item boxes follow.
    const Dialog::Box whole = d.ItemBox(Dialog::kWholeDialog, s.painter);
    EXPECT_FLOAT_EQ(whole.x0, 400.0f);
    EXPECT_FLOAT_EQ(whole.x1, 600.0f);
    const Dialog::Box list = d.ItemBox(kList, s.painter);
    EXPECT_FLOAT_EQ(list.x0, 450.0f);
    EXPECT_FLOAT_EQ(list.y0, whole.y0 + 12.0f + 5.0f);
    s.Click(kList);
    EXPECT_EQ(d.OpenList(), kList);
    // The third row of the drop-down, under the box.
    s.ClickAt(list.x0 + 5, list.y1 + 8 * 2 + 3);
    EXPECT_EQ(d.OpenList(), 0u);
    EXPECT_EQ(d.GetCurSel(kList), 2);
    // A click beside an open list closes it and changes nothing.
    s.Click(kList);
    s.ClickAt(whole.x0 + 1, whole.y1 - 1);
    EXPECT_EQ(d.OpenList(), 0u);
    EXPECT_EQ(d.GetCurSel(kList), 2);
    s.Click(kRadioB);
    EXPECT_TRUE(d.IsChecked(kRadioB));
    d.Enable(kDialogCancel, false);
    s.Click(kDialogCancel);
    EXPECT_FALSE(d.Ended());
    EXPECT_EQ(s.Notes(), "change 10;click 21;");
    // Drawing shows the caption, the chosen entry and labels without their marks.
    d.Paint(s.painter);
    const std::vector<std::string>& t = s.painter.texts;
    for (const char* want : {"Sample", "three", "List:", "Beta", "Other:"})
        EXPECT_NE(std::find(t.begin(), t.end(), want), t.end()) << want;
    s.Click(kDialogOK);
    EXPECT_EQ(d.Result(), kDialogOK);
}

TEST(PlatDialog, ShownTextsAndMnemonics)
{
    EXPECT_EQ(DialogShownText("De&pth && stencil"), "Depth & stencil");
    EXPECT_EQ(DialogMnemonic("De&pth && stencil"), uint32_t('P'));
    EXPECT_EQ(DialogMnemonic("a && b"), 0u);
    EXPECT_EQ(DialogMnemonic("trailing&"), 0u);
    EXPECT_EQ(DialogShownText("trailing&"), "trailing");
}
