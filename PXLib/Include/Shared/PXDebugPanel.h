#pragma once
// The options panel of the model viewer: up to 48 items, each a choice
// among texts or a number, editing a 32-bit variable, shown when it has no
// condition or its condition variable holds the value it was added under.
// Main thread only.

#include <cstdint>
#include <string>

class tPXDebugPanel {
public:
    static constexpr int32_t kMaxItems = 48;
    static constexpr int32_t kMaxChoices = 8;
    struct tItem {
        const char* label = nullptr;
        const char* choices[kMaxChoices] = {};
        int32_t count = 0;  // choices, or a number's maximum (values 0 .. count - 1)
        int32_t* variable = nullptr;
        uint8_t number = 0;
        float scale = 0.0f;
        uint8_t wrap = 0;
        int32_t* conditionVariable = nullptr;  // null: always shown
        int32_t conditionValue = 0;
    };

    void Clear();
    void SetCondition(int32_t* variable, int32_t value);
    void AddChoiceItem(const char* label, int32_t* variable, bool wrap);
    void AddChoice(const char* text);
    void AddNumber(const char* label, int32_t* variable, int32_t maximum, float scale, bool wrap);
    bool IsVisible(int32_t index) const;
    // The current item moves to the next or previous visible one, wrapping
    // at the ends of the list.
    void MoveNext();
    void MovePrevious();
    // Raises (+1) or lowers (-1) the current item's value: a wrapping item
    // wraps past its ends, another stops there.
    void Step(int32_t delta);
    // "%d", "%.5f" of value x scale / (maximum - 1) for a scaled number, or
    // the choice's text.
    std::string ValueText(int32_t index) const;
    // The visible items from 32 pixels inside the screen's top left: focused,
    // the current one yellow on a dark background, else all faint. The y
    // below the last item.
    float Draw(bool focused);

    int32_t count = 0;
    int32_t current = 0;
    tItem items[kMaxItems];

private:
    // A new last item under the current condition; null when the panel is full.
    tItem* Append(const char* label, int32_t* variable, bool wrap);
    int32_t* m_conditionVariable = nullptr;
    int32_t m_conditionValue = 0;
    float m_valueX = 0.0f;  // the widest label of the previous frame + 16
    // Each item's label width, measured once a label and font.
    struct tLabelWidth {
        const char* label = nullptr;
        float width = 0.0f;
        bool known = false;
    };
    tLabelWidth m_widths[kMaxItems];
    const void* m_widthFont = nullptr;
};
