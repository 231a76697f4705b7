#pragma once
// tPXAssetDebugList: the on-screen list every developer page is made of.
// Items in insertion order with four text columns (column 0 is the label)
// and an optional icon; the cursor item's preview paints a panel beside the
// columns, and choosing an item runs its action, whose result code tells the
// list what to do (nested pages return their own Run result through it).
//
// Run is modal: it draws, ends the frame itself and reads input user 0 until
// the list closes, so the game does not advance meanwhile. Sort mode, column
// widths, preview offset and key repeat are shared by every list for the
// whole run. Main thread only.

#include <cstdint>
#include <functional>

class tPXBitmap;

class tPXAssetDebugList {
public:
    static constexpr int kColumns = 4;

    // Result codes of an action, and what Run returns for them. Any other
    // action result is returned as it is.
    enum : int {
        kActionClose = 0,    // Run returns kResultOpen (one level up)
        kActionBack = 1,     // Run returns kResultBack
        kActionStay = 2,     // the list stays open
        kActionRepeat = 3,   // the action runs again at once
        kActionRebuild = 4,  // Run returns kResultRebuild
        kActionChanged = 5,  // Run returns kResultChanged
        kResultBack = 1,     // every enclosing page closes
        kResultOpen = 2,     // closed one level up (or nothing to show)
        kResultRebuild = 3,  // the enclosing page runs its action again
        kResultChanged = 4,  // what the page showed has changed
    };

    // Controls of input user 0 the list acts on.
    enum : uint32_t {
        kPan = 0x40,
        kPanReset = 0x80,
        kBack = 0x10000,
        kUp = 0x4,
        kDown = 0x8,
        kPageUp = 0x1000,
        kPageDown = 0x2000,
        kSortMode = 0x2,
        kChoose = 0x400000,
        kClose = 0x800000,
    };

    using tPreview = void (*)(void* userData);
    using tAction = int (*)(void* userData);

    struct tItem {
        void* userData = nullptr;
        tAction action = nullptr;
        tPreview preview = nullptr;
        tItem* next = nullptr;
        tItem* previous = nullptr;
        tPXBitmap* icon = nullptr;
        char* texts[kColumns] = {};  // private copies; null is an empty column
    };

    tPXAssetDebugList() = default;
    ~tPXAssetDebugList();
    tPXAssetDebugList(const tPXAssetDebugList&) = delete;
    tPXAssetDebugList& operator=(const tPXAssetDebugList&) = delete;

    // Appends an item labelled `label`; the first item becomes the cursor.
    // Null when the heap has no room (the item is left out).
    tItem* AddItem(tPreview preview, tAction action, void* userData, tPXBitmap* icon, const char* label);
    // Copies the text into column 0 to 3 of the item; other columns (and a
    // null item) are ignored.
    void SetText(tItem* item, int column, const char* text);
    // Orders the items on the primary column, then the secondary one (-1:
    // the icon in text mode); equal items keep their order.
    void Sort(int primary, int secondary, bool descending);
    // Runs the list until it closes; kResultOpen at once for an empty list.
    int Run();
    // Frees every item.
    void Clear();

    tItem* GetCursor() const { return m_cursor; }
    tItem* First() const { return m_head; }
    int Count() const { return m_count; }
    // Null for a column out of range or an item without that text.
    static const char* GetItemText(const tItem* item, int column);

private:
    void DrawFrame();
    void DrawItems();
    float DrawItem(const tItem* item, float x0, float x1, float y, bool highlighted);
    int ReadControls();

    tItem* m_head = nullptr;
    tItem* m_tail = nullptr;
    tItem* m_cursor = nullptr;
    int m_primary = -1;
    int m_secondary = -1;
    bool m_descending = false;
    int m_count = 0;
};

// "%d B" below 3584, "%.2f MB" above 524287, else "%.2f KB"; a static buffer
// overwritten by the next call.
const char* PXAssetDebug_FormatSize(int32_t bytes);
// The leading number of the text times 1048576 with "MB", 1024 with "KB";
// 0 for null.
int64_t PXAssetDebug_ParseSize(const char* text);
// The code's four bytes from the high one down, or "%x" of it when a byte
// before the first zero is a control code, a space or 127; a static buffer.
const char* PXAssetDebug_FourCCText(uint32_t code);
// The decimal text with a comma between groups of three digits; `out` holds
// at least 32 bytes.
void PXAssetDebug_GroupThousands(char* out, int64_t value);

// The innermost list whose Run is going on, or null.
const tPXAssetDebugList* PXAssetDebugList_GetRunning();

// The state list frames and views read for input user 0; null when there is
// neither a pushed state nor an input manager.
struct tPXInputState;
const tPXInputState* PXAssetDebugList_ReadUser0();

// Runs a developer view that reads the first input user's buttons, one
// engine frame a pass: `step` gets the buttons held now and answers false
// to leave, `draw` paints the frame. Ends too when the window closes; the
// action's "stay" result. Returns at once without an input manager.
int PXAssetDebugList_RunButtonView(const std::function<bool(uint32_t buttons)>& step,
                                   const std::function<void()>& draw);
// The same with the first user's whole input state.
int PXAssetDebugList_RunStateView(const std::function<bool(const tPXInputState& state)>& step,
                                  const std::function<void()>& draw);
// Stands in for the first input user in the lists' and views' loops (tests
// push states through it); null goes back to the input manager.
using tPXAssetDebugViewInput = const tPXInputState* (*)(void* user);
void PXAssetDebugList_SetViewInput(tPXAssetDebugViewInput input, void* user);
