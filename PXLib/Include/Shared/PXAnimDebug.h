#pragma once
// Developer views of animation trees: the shape drawer they share, the
// scrolling outline the tree's DebugDump draws (tPXAnimGroup::Layout / Draw)
// and the "Display Tree" browser of the tree's debug menu, which walks groups
// and animations with the first input user's buttons and shows an
// animation's roots, bones and events. Main thread only.

#include <cstdint>
#include <string>
#include <vector>

class tPXAnimGroup;
class tPXAnimTree;
class tPXAnim;

// Outline geometry and colours.
constexpr float kPXAnimDebug_LineHeight = 14.0f;
constexpr float kPXAnimDebug_Indent = 20.0f;
constexpr uint32_t kPXAnimDebug_NameColour = 0xFFDCDCDCu;
constexpr uint32_t kPXAnimDebug_SelectedColour = 0xFFFF2828u;
constexpr uint32_t kPXAnimDebug_GroupBoxColour = 0xFF141480u;
constexpr uint32_t kPXAnimDebug_VariantBoxColour = 0xFFFFFF28u;
constexpr uint32_t kPXAnimDebug_AnimColour = 0xFF64FF64u;
constexpr uint32_t kPXAnimDebug_TextColour = 0xFFFFFFFFu;

// One filled quad of the debug shape drawer.
void PXAnimDebug_FillRect(float x, float y, float width, float height, uint32_t colour);

// What the views drew, in order, for tests and tools: while a drawing is
// set, every text and quad the views put on the screen is noted in it too.
struct tPXAnimDebugDrawing {
    struct tText {
        std::string text;
        float x, y;
        uint32_t colour;
    };
    struct tRect {
        float x, y, width, height;
        uint32_t colour;
    };
    std::vector<tText> texts;
    std::vector<tRect> rects;
};
// Null stops the noting.
void PXAnimDebug_SetRecorder(tPXAnimDebugDrawing* drawing);

// The "Display Tree" browser's state and one pass of it. The selection is
// either a child of the current group or one of the group's own variants.
class tPXAnimTreeBrowser {
public:
    // Button flags of the first input user.
    static constexpr uint32_t kUp = 0x800000, kNext = 0x8, kPrevious = 0x4, kNextTen = 0x2000,
                              kPreviousTen = 0x1000, kEnter = 0x400000;
    // Text size and rows of the browser.
    static constexpr float kTextScale = 0.75f;
    static constexpr float kRootColumn = 150.0f, kEventColumn = 270.0f;
    // The event row's columns, from the event column.
    static constexpr float kFrameColumn = 10.0f, kValueColumn = 80.0f, kDurationColumn = 150.0f,
                           kNameColumn = 240.0f;

    explicit tPXAnimTreeBrowser(tPXAnimTree* tree);

    // Acts on the buttons held now when none was held in the previous pass
    // (a button held as the browser opens counts only after it is let go);
    // false when the user went up from the top group.
    bool Step(uint32_t buttons);
    // The group view at (x, y) down to `bottom`, and the selected
    // animation's details beside it.
    void Draw(float x, float y, float bottom) const;

    tPXAnimGroup* GetGroup() const { return m_group; }
    // The selected child; null while a variant is selected.
    tPXAnimGroup* GetSelectedChild() const { return m_variant < 0 ? m_child : nullptr; }
    // The selected variant of the group, -1 for none.
    int32_t GetSelectedVariant() const { return m_variant; }
    // The selected animation, null for none.
    const tPXAnim* GetAnimation() const;

private:
    void Next();
    void Previous();
    void Enter();
    bool Up();
    void DrawDetails(const tPXAnim& anim, float x, float y) const;

    tPXAnimGroup* m_group;
    tPXAnimGroup* m_child;
    int32_t m_variant = -1;
    uint32_t m_previous = ~0u;
};

// Runs the browser, one engine frame a pass, until the user leaves it (or
// the window closes); the debug list's "stay" result. Returns at once when
// there is no tree or no input manager to drive it.
int PXAnimTree_RunBrowser(tPXAnimTree* tree);
