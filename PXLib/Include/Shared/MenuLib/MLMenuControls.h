#pragma once
// Menus whose items alternate their styles, menu items with sub-menus,
// hooks controls measured and drawn by functions, tab strips with distinct
// end styles, and the load-progress record.

#include "MenuLib/MLControl.h"
#include "MenuLib/MLFunc.h"

#include <cstdint>

// Size functions of hooks controls: (control, width or 0) -> size.
constexpr uint32_t kMLSizeSignature = MLFunc_Signature(kMLFuncSint32, kMLFuncControl, kMLFuncSint32, 0, 0);
static_assert(kMLSizeSignature == 0x5A0003C3u);
using tMLSizeFunc = tMLFunc<kMLSizeSignature, int32_t, tMLBaseControl*, int32_t>;

class tMLMenu : public tMLBaseControl {
public:
    static constexpr int32_t kKind = 10;
    enum { kItem, kItemSub, kItemAlt, kItemAltSub, kSeparator, kStyleCount };
    tMLMenu(const char* name, tMLStyle* style);
    tMLBaseControl* CreateInstance(const char* name) override;
    void CopyFrom(const tMLBaseControl& other) override;
    int32_t MeasureWidth() override;
    void SetItemStyle(int32_t which, tMLStyle* style) { m_styles[which] = style; }
    // The text of the first shown item whose key is `key` (the row index of
    // the table row holding it, else its own parameter), after a forced
    // refresh: "" when no item has the key, null when that item has no
    // text.
    static const char* GetItemText(tMLBaseControl* menu, int32_t key);
    // As GetItemText, the text of that item's child `n` (0 the first); ""
    // when there is no such item or child.
    static const char* GetItemChildText(tMLBaseControl* menu, int32_t key, int32_t n);
    tMLStyle* m_styles[kStyleCount] = {};
};

// The text of the first shown menu item a player highlights, searched from
// `control` over its following siblings and children after a forced
// refresh; "" when none.
const char* MLMenu_GetHighlightedItemText(tMLBaseControl* control);

class tMLMenuItem : public tMLBaseControl {
public:
    static constexpr int32_t kKind = 11;
    tMLMenuItem(const char* name, tMLStyle* style);
    tMLBaseControl* CreateInstance(const char* name) override;
    void CopyFrom(const tMLBaseControl& other) override;
    int32_t MeasureWidth() override;
    void SetSubMenu(tMLBaseControl* menu) { m_subMenu = menu; }
    tMLBaseControl* m_subMenu = nullptr;
};

class tMLHooks : public tMLBaseControl {
public:
    static constexpr int32_t kKind = 13;
    tMLHooks(const char* name, tMLStyle* style);
    tMLBaseControl* CreateInstance(const char* name) override;
    void CopyFrom(const tMLBaseControl& other) override;
    int32_t GetContentWidth() override;
    int32_t GetContentHeight(int32_t width) override;
    void DrawContent(uint32_t colour) override;
    tMLSizeFunc* m_minHeightFn = nullptr;
    tMLSizeFunc* m_minWidthFn = nullptr;
    tMLRenderFunc* m_renderFn = nullptr;
};

class tMLTab : public tMLBaseControl {
public:
    static constexpr int32_t kKind = 8;
    tMLTab(const char* name, tMLStyle* style);
    tMLBaseControl* CreateInstance(const char* name) override;
    bool IsTab() const override { return true; }
    void OnPlaced() override;
    int32_t Draw(tMLBaseControl* activeScroll, int32_t transition, uint32_t colour) override;
    // Inside a container being drawn: the first, middle or last tab style,
    // and the width of a tab in a strip.
    void ApplyContainerStyle();
};

class tMLTabContainer : public tMLBaseControl {
public:
    static constexpr int32_t kKind = 9;
    enum { kFirst, kNormal, kLast };
    tMLTabContainer(const char* name, tMLStyle* style);
    tMLBaseControl* CreateInstance(const char* name) override;
    void CopyFrom(const tMLBaseControl& other) override;
    bool ArrangeChildren() override;
    int32_t Draw(tMLBaseControl* activeScroll, int32_t transition, uint32_t colour) override;
    tMLStyle* m_tabStyles[3] = {};
    tMLBaseControl* m_firstPlaced = nullptr;
    tMLBaseControl* m_lastPlaced = nullptr;
};

// The tab container being drawn (its drawing sets it).
void MLTabContainer_SetDrawing(tMLTabContainer* container);
tMLTabContainer* MLTabContainer_GetDrawing();

// The load progress: grows until reset (0 or less resets).
void MLProgress_SetProgress(int32_t percent);
int32_t MLProgress_GetProgress();
void MLProgress_SetPhase(int32_t start, int32_t end);
int32_t MLProgress_GetPhaseStart();
int32_t MLProgress_GetPhaseEnd();
void MLProgress_Tick();
uint32_t MLProgress_GetTime();
