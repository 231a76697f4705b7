#pragma once
// Menu screens (asset "MLSC"): one page of the menus, a tree of controls
// read from "Screens/<name>.xml", a table of event handlers and a
// refresh-request word.

#include "MenuLib/MLFunc.h"
#include "PXAsset.h"

#include <cstdint>
#include <string>

struct msmatrix;

class tMLBaseControl;
class tPXWorldNode_List;

constexpr uint32_t kMLScreenCode = PXAsset_Code("MLSC");

// Screen events, by index.
enum : int32_t {
    kMLEventPreFrame = 0,
    kMLEventPostReadInput = 1,
    kMLEventOpenScreen = 2,
    kMLEventOpenScreenPostUpdate = 3,
    kMLEventGainFocus = 4,
    kMLEventLoseFocus = 5,
    kMLEventCloseScreen = 6,
    kMLEventPostRender = 7,
    kMLEventPostScreenReady = 8,
    kMLEventPreRender = 9,
    kMLEventPreRender2D = 10,
    kMLEventHighlightChange = 11,
    kMLEventEditor = 13,
    kMLEventCount = 15
};
// "EventPreFrame" .. "EventMouseHighlight"; the element "linkfn" takes these
// names with or without the "Event" prefix.
const char* MLScreen_EventName(int32_t index);
int32_t MLScreen_FindEvent(const char* name);

class tMLScreen : public tPXAsset {
public:
    class tType : public tPXAsset::tType {
    public:
        tType() : tPXAsset::tType(kMLScreenCode, "MLScreen") {}
        tPXAsset* Create(const char* name) override { return new tMLScreen(name, false, false); }
    };
    static tType* Type();
    tPXAsset::tType* GetType() override { return Type(); }

    enum : uint32_t {
        kRefreshAlways = 0x01,
        kRefreshOnce = 0x02,
        kLayoutAlways = 0x04,
        kLayoutOnce = 0x08,
        kCheckedAnims = 0x10,
        kFrozen = 0x20,
    };

    tMLScreen(const char* name, bool load, bool inTree);
    ~tMLScreen() override;
    // The container of the screen's 3D items (made on first use).
    tPXWorldNode_List* GetWorldList();
    // The world node's matrix; with a 3D depth it first stands the canvas
    // at that depth in front of the current camera.
    const msmatrix* GetWorldMatrix();
    // The screen at a path relative to the current group ("//" the root),
    // created when asked.
    static tMLScreen* Find(const char* path, bool create);
    // (Re)reads "Screens/<name>.xml" in the screen's own group.
    using tPXAsset::Load;
    void Load(uint32_t flags);
    void AddRefreshFlags(uint32_t bits) { m_refresh |= bits; }
    void ClearRefreshFlags(uint32_t bits) { m_refresh &= ~bits; }
    // One update: nothing while frozen (0x20); re-reads the data sources on
    // 0x01 or 0x02 and lays the tree out on 0x04 or 0x08 (a root of no size
    // takes the canvas), clearing the one-shot bits.
    void Update();
    // Draws the root's shown subtree (nothing while frozen or without root).
    void Draw();
    // Updates that re-read data and that laid the tree out (tests).
    uint32_t m_reads = 0, m_layouts = 0;

    tMLBaseControl* GetRoot() const { return m_root; }
    void SetRoot(tMLBaseControl* root) { m_root = root; }
    // Binds a function (taking `user` last) to an event: the function asset
    // named after the event in the screen's own group.
    void SetEventHandler(int32_t event, tMLScreenEventFunc::tUserFn fn, void* user = nullptr);
    void SetEventHandler(int32_t event, tMLScreenEventFunc* handler);
    tMLScreenEventFunc* GetEventHandler(int32_t event) const
    {
        return event >= 0 && event < kMLEventCount ? m_handlers[event] : nullptr;
    }
    // The screen's handler, then the global one (except for the events the
    // manager passes to the global handler itself, 0 and 10); the screen
    // handler's non-null result wins.
    void* FireEvent(int32_t event, int32_t a, void* p, void* q);
    // The action that opens this screen ("F" + "GoTo" or "SOpen" + name,
    // beside the screen): a copy of the built-in go-to or sub-screen action
    // with the screen as its target, made on first use.
    tMLActionFunc* GetGoToFunction(bool subScreen);
    // Names of the function assets the document bound ("" when none).
    std::string m_events[kMLEventCount];
    uint32_t m_refresh = 0x0A;
    uint32_t m_screenFlags = 0;
    float m_camMin = 0, m_camMax = 0, m_camDist = 0, m_camAngle = 0, m_camX = 0, m_camY = 0;
    float m_scale = 1.0f;
    float m_depth = 0.0f;
    uint8_t m_lockCamera = 0;
    int32_t m_insert = -1;
    int32_t m_leave = 1;
    // The placement from "loadscreen" "ScreenPos": x, y, z and two angles.
    int32_t m_placement[5] = {};
    bool m_placed = false;

    // Players' highlights on the screen (MLHighlight.cpp). Reasons: 0 keep
    // valid, 1 enter or leave, 2 pop-up closed, 3 shortcut group, 5 pop-up
    // opened, 6 restored, 7 direction, 8 pointer, 9 quick navigation.
    static constexpr int32_t kSlots = 8;
    static constexpr int32_t kLevels = 10;
    void SetHighlight(int32_t slot, int32_t reason, tMLBaseControl* control, int32_t item, bool resetAnchor);
    void ResetHighlight(int32_t slot, int32_t reason);
    bool RequestHighlight(int32_t slot, tMLBaseControl* control);
    tMLBaseControl* QuickNav(int32_t slot, int32_t key, int32_t id);
    void ResetAnchor(int32_t slot, bool x, bool y);
    // One frame of the current screen: each active slot's shortcuts,
    // navigation, pointer and buttons, and keeping highlights valid.
    void UpdateCurrent();
    void Navigate(int32_t slot);
    void HandleButtons(int32_t slot);
    void HandleMenuButtons(int32_t slot);
    void HandleShortcuts(int32_t slot, int32_t pass);
    void KeepHighlightValid(int32_t slot);
    // Shows a control's tool tip (its sub-text) in a pop-up box below it.
    void ShowToolTip(tMLBaseControl* control);
    // Highlight memory: the names of the slots' highlights when the screen
    // was left, restored when it is entered again.
    void RememberHighlights();
    void ForgetHighlights(int32_t slot);
    tMLBaseControl* RecallHighlight(int32_t slot);
    tMLBaseControl* GetHighlight(int32_t slot) const { return slot >= 0 && slot < kSlots ? m_highlight[slot] : nullptr; }
    tMLBaseControl* GetPending(int32_t slot) const { return slot >= 0 && slot < kSlots ? m_pending[slot] : nullptr; }
    tMLBaseControl* GetActiveScroll(int32_t slot) const;
    // The pointer's hit on the screen plane (canvas units) per slot; the
    // game's cursor feeds it.
    void SetPointer(int32_t slot, int32_t x, int32_t y);
    tMLBaseControl* m_highlight[kSlots] = {};
    tMLBaseControl* m_pending[kSlots] = {};
    tMLBaseControl* m_activeScroll[kSlots][kLevels] = {};
    int16_t m_anchor[kSlots][2] = {};
    int16_t m_pointer[kSlots][2] = {};
    bool m_pointerValid[kSlots] = {};
    tMLBaseControl* m_hoverActivated = nullptr;
    char m_remembered[kSlots][32] = {};

private:
    tPXWorldNode_List* m_worldNode = nullptr;
    tMLBaseControl* m_root = nullptr;
    tMLScreenEventFunc* m_handlers[kMLEventCount] = {};
};

// One global handler per event, called after the screens' handlers (null
// removes it).
void MenuLib_SetGlobalEventHandler(int32_t event, tMLScreenEventFunc* handler);
tMLScreenEventFunc* MenuLib_GetGlobalEventHandler(int32_t event);
