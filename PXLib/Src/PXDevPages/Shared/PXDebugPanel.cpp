// The model viewer's options panel.

#include "PXDebugPanel.h"

#include <algorithm>
#include <cstdio>

#include "PX2D.h"
#include "PXFont.h"

void tPXDebugPanel::Clear()
{
    count = 0;
    current = 0;
    m_conditionVariable = nullptr;
    m_conditionValue = 0;
}

void tPXDebugPanel::SetCondition(int32_t* variable, int32_t value)
{
    m_conditionVariable = variable;
    m_conditionValue = value;
}

tPXDebugPanel::tItem* tPXDebugPanel::Append(const char* label, int32_t* variable, bool wrap)
{
    if (count >= kMaxItems)
        return nullptr;
    tItem& item = items[count++];
    item = tItem{};
    item.label = label;
    item.variable = variable;
    item.wrap = wrap ? 1 : 0;
    item.conditionVariable = m_conditionVariable;
    item.conditionValue = m_conditionValue;
    return &item;
}

void tPXDebugPanel::AddChoiceItem(const char* label, int32_t* variable, bool wrap)
{
    Append(label, variable, wrap);
}

void tPXDebugPanel::AddChoice(const char* text)
{
    if (count == 0)
        return;
    tItem& item = items[count - 1];
    if (!item.number && item.count < kMaxChoices)
        item.choices[item.count++] = text;
}

void tPXDebugPanel::AddNumber(const char* label, int32_t* variable, int32_t maximum, float scale, bool wrap)
{
    if (tItem* item = Append(label, variable, wrap)) {
        item->number = 1;
        item->count = maximum;
        item->scale = scale;
    }
}

bool tPXDebugPanel::IsVisible(int32_t index) const
{
    if (index < 0 || index >= count)
        return false;
    const tItem& item = items[index];
    return !item.conditionVariable || *item.conditionVariable == item.conditionValue;
}

void tPXDebugPanel::MoveNext()
{
    for (int32_t i = 1; i <= count; ++i) {
        const int32_t next = (current + i) % count;
        if (IsVisible(next)) {
            current = next;
            return;
        }
    }
}

void tPXDebugPanel::MovePrevious()
{
    for (int32_t i = 1; i <= count; ++i) {
        const int32_t previous = ((current - i) % count + count) % count;
        if (IsVisible(previous)) {
            current = previous;
            return;
        }
    }
}

void tPXDebugPanel::Step(int32_t delta)
{
    if (!IsVisible(current))
        return;
    tItem& item = items[current];
    if (!item.variable || item.count <= 0)
        return;
    int32_t value = *item.variable + delta;
    if (value >= item.count)
        value = item.wrap ? 0 : item.count - 1;
    else if (value < 0)
        value = item.wrap ? item.count - 1 : 0;
    *item.variable = value;
}

std::string tPXDebugPanel::ValueText(int32_t index) const
{
    if (index < 0 || index >= count || !items[index].variable)
        return "";
    const tItem& item = items[index];
    const int32_t value = *item.variable;
    char text[48];
    if (!item.number)
        return value >= 0 && value < item.count && item.choices[value] ? item.choices[value] : "";
    if (item.scale > 0.0f && item.count > 1)
        std::snprintf(text, sizeof text, "%.5f", double(value) * double(item.scale) / double(item.count - 1));
    else
        std::snprintf(text, sizeof text, "%d", value);
    return text;
}

float tPXDebugPanel::Draw(bool focused)
{
    const tPX2DRect screen = PX2D_GetScreenRect();
    const float x = screen.x0 + 32.0f;
    float y = screen.y0 + 32.0f;
    const float step = PXFont_GetLineHeight(nullptr, true);
    float widest = 0.0f;
    int32_t shown = 0;
    // The labels' widths in the default font, measured again when it changes.
    if (const void* font = PXFontPlot_GetDefaultFont(); font != m_widthFont) {
        m_widthFont = font;
        for (tLabelWidth& w : m_widths)
            w.known = false;
    }
    for (int32_t i = 0; i < count; ++i)
        if (IsVisible(i)) {
            tLabelWidth& w = m_widths[i];
            if (!w.known || w.label != items[i].label)
                w = {items[i].label, PXFont_GetTextWidth(nullptr, items[i].label, nullptr), true};
            widest = std::max(widest, w.width);
            ++shown;
        }
    if (focused && shown > 0) {
        const float right = x + std::max(m_valueX, widest + 16.0f) + 160.0f;
        const tPX2DVertex back[4] = {{x - 8.0f, y - 4.0f, 0x80000000u},
                                     {right, y - 4.0f, 0x80000000u},
                                     {x - 8.0f, y + step * float(shown) + 4.0f, 0x80000000u},
                                     {right, y + step * float(shown) + 4.0f, 0x80000000u}};
        PX2D_DrawPolygon(back, 4, 3);
    }
    for (int32_t i = 0; i < count; ++i) {
        if (!IsVisible(i))
            continue;
        const uint32_t colour = focused ? (i == current ? 0xFFFFFF00u : 0xFFFFFFFFu) : 0x80FFFFFFu;
        PXFont_DrawText(nullptr, 0, colour, items[i].label, x, y, nullptr, 1.0f, 1.0f);
        PXFont_DrawText(nullptr, 0, colour, ValueText(i).c_str(), x + m_valueX, y, nullptr, 1.0f, 1.0f);
        y += step;
    }
    m_valueX = widest + 16.0f;
    return y;
}
