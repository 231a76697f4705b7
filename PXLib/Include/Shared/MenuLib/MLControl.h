#pragma once
// The base menu control (asset "CTRL"): a node of a screen's control tree
// with a style, a position and requested sizes, an optional text and sub
// text, bindings to data-source variables, a select action and a state.

#include "MenuLib/MLFunc.h"
#include "MenuLib/MLStyle.h"
#include "PXAsset.h"
#include "PXVars.h"

#include <cstdint>
#include <string>

class tMLStyle;
class tMLScreen;
class tPXVars;
struct tMLDrawFrame;

constexpr uint32_t kMLControlCode = PXAsset_Code("CTRL");

// Condition codes of "Visible", "Checked" and "Disabled" texts: parses the
// operator prefix, returns its code (0-15) and the length it takes.
int32_t MenuLib_ParseCondition(const char* text, int32_t* length);
// The variable block of the asset at a path (any type), null when none.
tPXVars* MenuLib_FindVars(const char* path);
// An integer variable's value by name; false when there is none.
bool MenuLib_ReadVarInt(tPXVars* vars, const char* name, int32_t* out);
// Controls made by cloning so far (the loader bounds "repeat" copies).
int32_t MLControl_CloneCount();
// The variable a reference "dspath/name" names: its entry, and the block
// holding it through `vars`; null when either is missing.
tPXVars::tEntry* MenuLib_FindDSVariable(const char* reference, tPXVars** vars);
// True when a document's property text is a "dspath/name" of an existing
// variable, which binds the property (anything else is a literal).
bool MenuLib_NamesDSVariable(const char* text);
// A string variable's text, or for a string array its element `row`; null
// when there is none.
const char* MenuLib_ReadDSString(tPXVars* vars, const tPXVars::tEntry* e, int32_t row);
// The screen whose refresh is running (controls whose visibility changes ask
// it to lay out again); null outside a screen's refresh.
void MLControl_SetRefreshingScreen(tMLScreen* screen);
tMLScreen* MLControl_GetRefreshingScreen();
// Adds refresh flags to the screen being refreshed, else the current one.
void MLControl_AddScreenRefresh(uint32_t bits);
// The width of the vertical scroll bar: the scroll-bar body style's
// horizontal margin and "MinWidth" (0 without that style).
int32_t MLControl_GetScrollBarWidth();
// The links of a text as the text layout reads them: the offsets just after
// each opening tag's "{" (up to `capacity`; `starts` may be null); returns
// the count.
int32_t MLControl_FindLinks(const char* text, size_t* starts, int32_t capacity);
// While a control draws its content: the content's origin in draw
// coordinates (render functions place their pictures there).
void MLControl_GetDrawOrigin(float* x, float* y);
// A control drawing its subtree in a frame of its own (a 3D model control on
// its node's plane) moves the draw origin there with clipping off, and puts
// both back after.
void MLControl_PushDrawOrigin(float x, float y);
void MLControl_PopDrawOrigin();

class tMLBaseControl;
// A pointer as controls test it: its canvas point and the ray from the menu
// camera through that point as the screen stands it in the world (controls
// that show 3D models pick along it).
struct tMLPointer {
    int32_t x = 0, y = 0;
    float start[3] = {};
    float direction[3] = {};
};
// The pointer record of a canvas point on a screen (null: no ray).
tMLPointer MLControl_MakePointer(int32_t x, int32_t y, tMLScreen* screen);

// The transition clock: started when a screen opens or a control's shown
// state changes, it runs while any drawn control's transition is still
// moving. The menu manager steps it once a frame after the menu ticks.
void MLControl_StartTransitionClock();
bool MLControl_TransitionClockRunning();
void MLControl_StepTransitionClock(int32_t ticks);
void MLControl_ResetTransitionClock();

// Makes a new control of the class a kind names (5 table, 6 row, 7 cell,
// 8 tab, 9 tab container, 10 menu, 11 menu item, 13 hooks, 14 slider; others
// plain) and enters it in the asset tree at `path`.
tMLBaseControl* MLControl_New(const char* path, int32_t kind, tMLStyle* style);

// A control's binding: a data-source variable reference ("dspath/var").
// Every change takes a stamp no other change has, so a resolved binding is
// known to be current by its stamp alone: refreshing a bound control reads
// no text. The text is kept apart (none while empty): a binding takes two
// words among the fields a refresh reads.
class tMLBindingRef {
public:
    tMLBindingRef() = default;
    tMLBindingRef(const tMLBindingRef& o) { Set(std::string(o.str())); }
    ~tMLBindingRef() { delete m_text; }
    tMLBindingRef& operator=(const tMLBindingRef& o) { return Set(std::string(o.str())); }
    tMLBindingRef& operator=(const std::string& text) { return Set(std::string(text)); }
    tMLBindingRef& operator=(std::string&& text) { return Set(std::move(text)); }
    tMLBindingRef& operator=(const char* text) { return Set(std::string(text ? text : "")); }
    void clear() { Set(std::string()); }
    bool empty() const { return m_text == nullptr; }
    size_t size() const { return m_text ? m_text->size() : 0; }
    const char* c_str() const { return m_text ? m_text->c_str() : ""; }
    const std::string& str() const { return m_text ? *m_text : Empty(); }
    operator const std::string&() const { return str(); }
    uint64_t Stamp() const { return m_stamp; }
    friend bool operator==(const tMLBindingRef& a, const tMLBindingRef& b) { return a.str() == b.str(); }

private:
    tMLBindingRef& Set(std::string&& text);
    static const std::string& Empty();
    static uint64_t NextStamp();
    uint64_t m_stamp = 0;
    std::string* m_text = nullptr;
};

class tMLBaseControl : public tPXAsset {
public:
    class tType : public tPXAsset::tType {
    public:
        tType() : tPXAsset::tType(kMLControlCode, "MLBaseControl") {}
        tPXAsset* Create(const char* name) override { return new tMLBaseControl(name, nullptr, 0); }
    };
    static tType* Type();
    tPXAsset::tType* GetType() override { return Type(); }

    // Flags.
    enum : uint32_t {
        kArrayIndexFromRow = 0x2,
        kVisibleIfCurrent = 0x4,
        kAutoPosChildren = 0x8,
        kExcluded = 0x10,
        kCloned = 0x20,
        kAutoClick = 0x40,
        kVisibleFollowsControl = 0x100,
        kZTestGiven = 0x200,
        kCheckable = 0x800,
        kTextUpdate = 0x1000,
        kDragable = 0x8000,
        kHScrollShift = 16,
        kHScrollMask = 0x70000,
        kTransitionHidden = 0x80000,
        kBreakShift = 20,
        kBreakMask = 0x300000,
        kDelayRender = 0x400000,
        kNoScrollJumpTopBot = 0x800000,
        kGainFocus = 0x1000000,
        kZTestIgnore = 0x4000000,
        kStale = 0x8000000,
        kVisible = 0x10000000,
        kFollowed = 0x20000000,
        kSort = 0x40000000,
        kCopyStateFromVisible = 0x80000000,
    };
    // Flags2.
    enum : uint32_t {
        kInheritRenderState = 0x1,
        kMoveShift = 1,
        kMoveMask = 0xE,
        kHideScrollBar = 0x10,
        kMinWidthIsWidth = 0x20,
        kDefaultCursorShift = 6,
        kDefaultCursorMask = 0x1C0,
        kVisibleFollowsHighlight = 0x100000,
        kTrcText = 0x200000,
        kHScrollCheckParent = 0x400000,
        kVScrollOn = 0x800000,
        kVScrollAuto = 0x1000000,
        kKindShift = 28,
    };
    // Inherit mask bits.
    enum : uint8_t {
        kInheritWidth = 0x1,
        kInheritHeight = 0x2,
        kInheritLineHeight = 0x4,
        kInheritBreak = 0x8,
        kInheritCheckable = 0x10,
        kInheritDefaultCursor = 0x40,
        kInheritDelayRender = 0x80,
    };
    // Texts are at most this long.
    static constexpr int32_t kMaxText = 32767;

    // How a bound value shows (MenuLib/MLDataType.h).
    class tDataType;

    tMLBaseControl(const char* name, tMLStyle* style, int32_t kind);
    ~tMLBaseControl() override;

    // The control at a path (relative to the current group), created when asked.
    static tMLBaseControl* Find(const char* path, bool create);

    void Init(tMLStyle* style);
    void SetStyle(tMLStyle* style, bool applyInherited);
    tMLStyle* GetStyle() const { return m_style; }
    int32_t GetKind() const { return int32_t(m_flags2 >> kKindShift); }

    // Tree.
    tMLBaseControl* Unlink();
    // Tables refuse rows and cells outside their structure (false, nothing
    // changed).
    virtual bool AppendTo(tMLBaseControl* parent);
    virtual bool InsertAfter(tMLBaseControl* sibling);
    virtual bool InsertBefore(tMLBaseControl* sibling);
    tMLBaseControl* GetParent() const { return m_parent; }
    tMLBaseControl* GetChild() const { return m_child; }
    tMLBaseControl* GetNext() const { return m_next; }
    tMLBaseControl* GetPrev() const { return m_prev; }
    tMLBaseControl* GetLastChild() const;
    tMLBaseControl* GetRoot();
    int32_t CountChildren() const;

    // Copies and clones.
    virtual tMLBaseControl* CreateInstance(const char* name);
    virtual void CopyFrom(const tMLBaseControl& other);
    // The part of `path` before its last '/' is the group of the copy; its
    // name is the rest of the path, `name` (or this control's) and `suffix`.
    tMLBaseControl* Clone(const char* path, const char* suffix, bool withChildren, const char* name);

    // Texts.
    void SetTextCapacity(int32_t text, int32_t subText, bool keepText, bool keepSubText);
    // Sizes the record for both and copies them in (null leaves one as it is).
    void SetTexts(const char* text, const char* subText);
    const char* GetText() const { return m_text.empty() ? "" : m_text.c_str(); }
    const char* GetSubText() const { return m_hasSubText ? m_subText.c_str() : nullptr; }
    // Whether the control holds a text record at all.
    bool HasText() const { return m_hasText; }
    int32_t GetTextCapacity() const { return m_textCapacity; }
    // Replaces the shown text, keeping the sub-text; false when it was
    // already that text.
    bool SetShownText(const char* text);

    // The screen closes: a text a data type writes (without a sub-text) lets
    // its record go, the next refresh makes it again; the same for every
    // child. Controls holding pictures, models, streams or cloned rows let
    // those go too.
    virtual void ReleaseResources();

    // Data types: sizes the text record for the type (255: none) and lets it
    // set its first text and cache.
    void SetDataType(int32_t index);
    const tDataType* GetDataType() const;
    // The variable of the data binding and its block; null when unbound.
    tPXVars::tEntry* GetDataVariable(tPXVars** vars)
    {
        *vars = nullptr;
        return m_dataBinding.empty() ? nullptr : ResolveBinding(kBindData, m_dataBinding, vars);
    }

    // Bindings from condition texts.
    bool SetVisibleBinding(const char* text);
    bool SetCheckedBinding(const char* text);
    bool SetDisabledBinding(const char* text);
    bool SetStateSetBinding(const char* text);
    void SetVScroll(bool automatic, bool on);
    void SetHScrollMode(int32_t mode);
    void SetBreak(int32_t mode) { m_flags = (m_flags & ~kBreakMask) | (uint32_t(mode & 3) << kBreakShift); }
    int32_t GetBreak() const { return int32_t((m_flags & kBreakMask) >> kBreakShift); }
    void SetChecked(bool checked) { m_state = uint8_t(checked ? (m_state | 4) : (m_state & ~4)); }
    bool IsChecked() const { return (m_state & 4) != 0; }
    bool IsVisible() const { return (m_flags & kVisible) != 0; }
    void SetFlag(uint32_t bit, bool on) { m_flags = on ? (m_flags | bit) : (m_flags & ~bit); }
    void SetFlag2(uint32_t bit, bool on) { m_flags2 = on ? (m_flags2 | bit) : (m_flags2 & ~bit); }
    virtual int32_t GetContentWidth();
    // Shown: visible (or hiding through a running transition) and not
    // excluded from its row.
    bool IsShown() const
    {
        return ((m_flags & kVisible) != 0 || ((m_flags & kTransitionHidden) != 0 && m_transition != 0)) &&
               (m_flags & kExcluded) == 0;
    }

    // Conditions on data-source variables: the test of one condition code
    // (0-15) with operand p, and its write-back of the wanted result.
    bool EvaluateCondition(tPXVars::tEntry* entry, tPXVars* vars, int32_t op, int32_t p);
    void WriteCondition(tPXVars::tEntry* entry, tPXVars* vars, int32_t op, bool wanted, int32_t p);
    // The nearest table row (kind 6) with a data source, self included.
    tMLBaseControl* FindTableRow();
    // The element index of array bindings: the enclosing row's with
    // "ArrayIndexFromRow", else the control's own `m_selectFnParam`.
    int32_t GetRowIndex();
    void SetVisible(bool visible);
    // Re-evaluates the visible condition; true while the control is shown.
    bool UpdateVisibility();
    // Re-reads the bound values (all of them when forced or stale).
    virtual void Refresh(bool force);
    void SetDisabled(bool disabled);
    bool IsDisabled() const { return (m_state & 3) == 3; }
    // The shown state changed: the transition jumps (style speed 255), drops
    // to 0 (hiding with `reset`) or starts moving; the children follow.
    virtual void OnShownChanged(bool shown, bool reset);
    // Transition values of the subtree when a screen opens (keep false:
    // shown controls start at 0, or 255 without a moving transition) or its
    // controls change (keep true: hidden subtrees drop to 0).
    void InitTransitions(bool keep);
    // Advances the transition by this frame's ticks (backwards while hidden
    // or scrolled out above); returns the subtree's transition result.
    int32_t StepTransition(int32_t parentValue, bool withChildren, bool advance);
    // The checked-animation value of the subtree; -1 re-reads the checked
    // binding and takes 255 when checked, else 0.
    void SetCheckedAnimation(int32_t value);

    // Drawing. The render state (0-7) is the highlight bits of the nearest
    // ancestor-or-self without "InheritRenderState", plus 4 when checked.
    int32_t GetRenderState() const;
    // Draws the control and its shown subtree at the parent's content
    // origin; a root starts from the canvas origin. Returns the transition
    // result (255 while no transition runs).
    virtual int32_t Draw(tMLBaseControl* activeScroll, int32_t transition, uint32_t colour);
    // The frame from the position, size and style at the draw offset, in
    // the colour (Box and ChildBox, their clip boxes equal to them).
    void BuildDrawFrame(float offsetX, float offsetY, uint32_t colour, tMLDrawFrame* frame) const;
    // Steps the highlight and checked animations (and a running transition)
    // by this frame's menu ticks and applies them to the frame.
    void AnimateDrawFrame(int32_t renderState, tMLDrawFrame* frame);
    // With "CentreOnHighlight" (else "CentreOnChecked") scrolls so that the
    // first such shown descendant's centre meets the content's centre.
    void CentreOnDescendant();
    // The style's main image over the box in the render state.
    virtual void DrawBackground(const float box[4], int32_t renderState, float alpha, uint32_t colour);
    // The text in the style's font and colours for the render state, placed
    // by the style's text format in the content area at the draw offset.
    virtual void DrawContent(uint32_t colour);

    // Layout (screens call it on their root): measure widths, lay out
    // heights, arrange the children; again once when a vertical scroll
    // switched. With "AutoPosChildren" children flow into rows, otherwise
    // they keep their positions.
    void Layout();
    virtual int32_t MeasureWidth();
    virtual bool LayoutHeight();
    // True when a vertical scroll state below changed.
    virtual bool ArrangeChildren();
    // The text's own height at a width.
    virtual int32_t GetContentHeight(int32_t width);
    // Called after the parent placed the control in a row.
    virtual void OnPlaced();
    bool ShowsScrollBar() const;
    // One frame of the horizontal text scrolling by the frame's menu ticks;
    // true when the mode clips the children (the text) to the box.
    bool StepHScroll();

    // Exchanges what two rows show (sorting): parameter, texts, state set,
    // break, kind-and-option word and state, children paired in order.
    void SwapContents(tMLBaseControl& other);
    virtual bool IsTab() const { return false; }

    // Runs the select action with an action code for a slot.
    void RunAction(int32_t action, int32_t slot);

    // Players' highlight and input (MLNavigate.cpp). Positions are in the
    // coordinates the controls are drawn in.
    // Whether the control (or, for a container, one of its children) can
    // take a player's highlight; radio group 0 takes any.
    bool CanHighlight(bool scrollAware, int32_t radioGroup, bool byPointer, int32_t slot);
    // The control itself takes the highlight (not only through children).
    bool TakesHighlightItself(int32_t radioGroup, bool byPointer, int32_t slot);
    // Where a player's highlight starts in this subtree; null when nowhere.
    tMLBaseControl* FindDefaultCursor(int32_t slot);
    // The next control above or below, scrolling the containers on the way;
    // the current one when nothing is found or a long jump is cut short.
    tMLBaseControl* MoveVertical(bool up, int32_t cursorX, int32_t radioGroup, tMLBaseControl** scroll, bool page,
                                 int32_t slot);
    tMLBaseControl* MoveHorizontal(bool left, int32_t cursorY, int32_t radioGroup, tMLBaseControl** scroll,
                                   int32_t slot);
    // Scrolls this container so that target y (content coordinates) comes
    // into view; false when the step was cut to 0.45 of the visible height.
    bool ScrollTowards(bool up, int32_t targetY, tMLBaseControl** scroll, bool freeStep);
    void ScrollIntoView(tMLBaseControl* other, bool centre);
    // Where the vertical scroll is heading: a running scroll motion's
    // target, else the position.
    int32_t GetScrollTarget() const;
    // Eases the vertical scroll to `y` (accelerating, then braking to rest);
    // `now` puts it there at once.
    void ScrollTo(int32_t y, bool now);
    int32_t GetVisibleHeight() const;
    int32_t GetScrollLimit() const;
    // The innermost vertically scrolling ancestor (null when none).
    tMLBaseControl* GetScrollContainer() const;
    // The top edge in a container's content coordinates (null: canvas).
    int32_t GetTopIn(const tMLBaseControl* container) const;
    int32_t GetLeftIn(const tMLBaseControl* container) const;
    // The player's change of the checked state: write-back through the
    // checked binding, action 13 and a re-read. `Toggle` is what selecting a
    // "Checkable" control does (radio groups uncheck their other members).
    void ChangeChecked(bool checked);
    void Toggle();
    // Links are the texts' "{name hexparam/}shown text{}" runs: a tag ending
    // in '/' opens one, the next tag closes it.
    int32_t GetLinkCount() const;
    std::string GetLinkText(int32_t index) const;
    void SelectLink(int32_t index);
    // The select action, or the selected link's function; a link to a screen
    // ("FGoTo<path>", "FSOpen<path>") comes back through `screen`.
    tMLActionFunc* GetAction(tMLScreen** screen, bool* subScreen = nullptr);
    // Runs the action (or queues a linked screen on code 0); false when
    // nothing ran.
    bool RunAction(int32_t parameter, tMLBaseControl* other, int32_t action);
    // A player selected the control (on highlight, or the screen's select).
    void Select(int32_t parameter, bool closeLevels);
    // The control a pointer at a canvas point highlights (a scrolling
    // container for its scroll bar); null when none.
    tMLBaseControl* HandlePointerAt(int32_t x, int32_t y, int32_t slot);
    tMLBaseControl* HandlePointer(const tMLPointer& pointer, int32_t slot);
    // Where the pointer lies: 0 outside, 1 on the frame, 2 in the content.
    virtual int32_t HitTest(const tMLPointer& pointer);
    // Moves the pointer to where the children see it (their places are
    // canvas places: nothing to do unless they draw in another frame).
    virtual void GetChildOffset(tMLPointer* pointer) { (void)pointer; }
    // Whether selecting happens on highlight (actions that act on code 5).
    bool SelectsOnHighlight() const;

private:
    // A binding's variable, resolved once per reference: the data source is
    // held (one reference) while the control keeps it.
    enum { kBindData, kBindVisible, kBindChecked, kBindDisabled, kBindStateSet, kBindCount };
    struct tBindingCache {
        // The stamp of the binding it was resolved from.
        uint64_t stamp = 0;
        tPXAsset* source = nullptr;
        tPXVars::tEntry* entry = nullptr;
        // The source's variable block (held while the source is).
        tPXVars* vars = nullptr;
    };

    // The record. What a refresh of an unchanged bound control reads comes
    // first, on as few cache lines as it fits: the links to the children,
    // the flags and state, the bindings and the data binding's resolution.
    tMLBaseControl* m_next = nullptr;
    tMLBaseControl* m_child = nullptr;

public:
    uint32_t m_flags = 0;
    uint32_t m_flags2 = 0;
    int32_t m_selectFnParam = 0;
    // The data type's record of the last value shown (an integer's or a
    // float's word; string types compare with the text itself).
    uint32_t m_dataCache = 0;
    uint16_t m_conditionOps = 0;
    uint8_t m_dataType = 255, m_state = 0, m_transition = 0;

private:
    bool m_hasText = false, m_hasSubText = false;

public:
    // Variable references of the bindings ("dspath/var"), empty when none.
    tMLBindingRef m_dataBinding, m_visibleBinding, m_checkedBinding, m_disabledBinding, m_stateSetBinding;

private:
    tBindingCache m_bindingCache[kBindCount];

public:
    int8_t m_link = -1;
    int32_t m_linkParam = 0;
    std::string m_selectFn;
    // The select action named by `m_selectFn` (null when none).
    tMLActionFunc* m_selectAction = nullptr;
    tMLBaseControl* m_visibleControl = nullptr;
    int16_t m_posX = 0, m_posY = 0;
    int16_t m_contentHeight = 0, m_scroll = 0, m_naturalWidth = 0, m_hScroll = 0, m_scrollHeight = 70;
    int16_t m_width = 0, m_height = 0;
    int16_t m_rowLineHeight = 0, m_rowMinLineHeight = 0;
    int16_t m_initialLineHeight = -1, m_initialWidth = 0, m_initialHeight = 0;
    uint8_t m_radioGroup = 0, m_stateSet = 0, m_editLength = 0, m_checkedAnim = 0;
    uint8_t m_highlightAnim = 0, m_inherit = 255;
    // The document reading (`MLXML_LoadSerial`) that last built or copied
    // this control; 0 for controls made by code.
    uint32_t m_loadSerial = 0;

private:
    void TakeInherited(const tMLStyle* style);
    // The resolved binding while its stamp holds (every refresh asks), else
    // a fresh resolve.
    tPXVars::tEntry* ResolveBinding(int32_t which, const tMLBindingRef& ref, tPXVars** vars)
    {
        const tBindingCache& c = m_bindingCache[which];
        if (c.source && c.stamp == ref.Stamp()) {
            *vars = c.vars;
            return c.entry;
        }
        return ResolveBindingAgain(which, ref, vars);
    }
    tPXVars::tEntry* ResolveBindingAgain(int32_t which, const tMLBindingRef& ref, tPXVars** vars);
    void ReleaseBindings();

    tMLStyle* m_style = nullptr;
    tMLBaseControl* m_prev = nullptr;
    tMLBaseControl* m_parent = nullptr;
    std::string m_text, m_subText;
    int32_t m_textCapacity = 0, m_subTextCapacity = 0;
    // The shown text's width and height as layout last measured them.
    tMLTextMeasure m_textMeasure;
};
