#pragma once
// tPXAssetDebugList: the on-screen list every developer page is made of.
// Items in insertion order with four text columns (column 0 is the label);
// the cursor item's draw action paints a panel beside the columns, and
// choosing an item runs its selection action, whose result code tells the
// list what to do (nested pages return their own Run result through it).
//
// Run shows one frame with the engine's default font. The controls are not
// read here yet: whoever drives the page (the input layer, or a test) moves
// the cursor and chooses items through SetCursor and Choose, from the input
// routine that Run calls before it draws. Main thread only.

#include <cstdint>
#include <functional>

class tPXAsset;

class tPXAssetDebugList {
public:
    static constexpr int kColumns = 4;

    // Result codes of a selection action, and what Run returns for them.
    // Any other action result is returned as it is.
    enum : int {
        kActionClose = 0,    // Run returns kResultOpen (one level up)
        kActionBack = 1,     // Run returns kResultBack
        kActionStay = 2,     // Run returns kResultOpen
        kActionRepeat = 3,   // the action runs again at once
        kActionRebuild = 4,  // Run returns kResultRebuild
        kActionChanged = 5,  // Run returns kResultChanged
        kResultBack = 1,     // every enclosing page closes
        kResultOpen = 2,     // still open, or closed one level up
        kResultRebuild = 3,  // the enclosing page runs its action again
        kResultChanged = 4,  // what the page showed has changed
    };

    using tDrawAction = void (*)(void* userData);
    using tSelectAction = int (*)(void* userData);

    struct tItem {
        void* userData = nullptr;
        tSelectAction select = nullptr;
        tDrawAction draw = nullptr;
        tItem* next = nullptr;
        tItem* previous = nullptr;
        tPXAsset* asset = nullptr;
        char* texts[kColumns] = {};  // private copies; null is an empty column
    };

    tPXAssetDebugList() = default;
    ~tPXAssetDebugList();
    tPXAssetDebugList(const tPXAssetDebugList&) = delete;
    tPXAssetDebugList& operator=(const tPXAssetDebugList&) = delete;

    // Appends an item labelled `label`; the first item becomes the cursor.
    // Null when the heap has no room.
    tItem* AddItem(tDrawAction draw, tSelectAction select, void* userData, tPXAsset* asset, const char* label);
    // Copies the text into column 0 to 3 of the item; other columns are
    // ignored.
    void SetItemText(tItem* item, int column, const char* text);
    // Shows the list for one frame: the input routine, the rows, the cursor
    // item's panel, then the chosen item's action. kResultOpen when nothing
    // was chosen (and for an empty list).
    int Run();
    // Frees every item.
    void Clear();

    // What the controls do.
    void SetCursor(tItem* item);
    // Makes the item the cursor and chooses it: the next Run acts on it.
    void Choose(tItem* item);

    tItem* GetCursor() const { return m_cursor; }
    tItem* First() const { return m_head; }
    int Count() const { return m_count; }
    // Null for a column out of range or an item without that text.
    static const char* GetItemText(const tItem* item, int column);

private:
    void Draw();

    tItem* m_head = nullptr;
    tItem* m_tail = nullptr;
    tItem* m_cursor = nullptr;
    int m_count = 0;
    bool m_chosen = false;
};

// The routine Run calls with the list before it draws, standing in for the
// controls; null leaves the cursor where it is and chooses nothing.
using tPXAssetDebugListInput = void (*)(tPXAssetDebugList* list, void* user);
void PXAssetDebugList_SetInput(tPXAssetDebugListInput input, void* user);

// Runs a developer view that reads the first input user's buttons, one
// engine frame a pass: `step` gets the buttons held now and answers false
// to leave, `draw` paints the frame. Ends too when the window closes; the
// selection action's "stay" result. Returns at once without an input
// manager.
int PXAssetDebugList_RunButtonView(const std::function<bool(uint32_t buttons)>& step,
                                   const std::function<void()>& draw);
// The same with the first user's whole input state.
struct tPXInputState;
int PXAssetDebugList_RunStateView(const std::function<bool(const tPXInputState& state)>& step,
                                  const std::function<void()>& draw);
// Stands in for the first input user in the views' loop (tests push states
// through it); null goes back to the input manager.
using tPXAssetDebugViewInput = const tPXInputState* (*)(void* user);
void PXAssetDebugList_SetViewInput(tPXAssetDebugViewInput input, void* user);
