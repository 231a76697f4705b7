#pragma once
// Data types: how the variable bound to a control shows, as a text or as
// one of the control's requested sizes. One global instance per type name,
// registered at start-up; a control keeps the index (255: none).

#include "MenuLib/MLControl.h"

#include <cstdint>

// What tables sort a row by: kind 1 nothing, 2 the integer, 3 the float,
// 4 the text.
struct tMLSortValue {
    int32_t kind = 1;
    int32_t integer = 0;
    float real = 0.0f;
    const char* text = "";
};

class tMLBaseControl::tDataType {
public:
    static constexpr int32_t kNone = 255;

    // Appends the instance to the registry.
    tDataType(const char* name, int32_t textSize);
    virtual ~tDataType() = default;
    tDataType(const tDataType&) = delete;
    tDataType& operator=(const tDataType&) = delete;

    // Reads the bound variable into the control; true when what it shows
    // changed (the screen then lays out again).
    virtual bool Update(tMLBaseControl* control) const = 0;
    virtual tMLSortValue GetSortValue(tMLBaseControl* control) const;
    virtual bool WorksWithoutVariable() const { return false; }
    virtual bool IsText() const { return false; }
    virtual bool IsMenu() const { return false; }
    // The first text and cache of a control taking the type.
    virtual void InitText(tMLBaseControl* control) const;
    virtual bool Accepts(uint32_t kind) const { return kind == 0; }

    const char* GetName() const { return m_name; }
    // Positive: bytes of text; negative: the text stays empty; 1: sized to
    // each value.
    int32_t GetTextSize() const { return m_textSize; }

    // The index of a name (without regard to case); 255 when none.
    static int32_t FindByName(const char* name);
    static const tDataType* Get(int32_t index);
    static int32_t Count();

private:
    const char* m_name;
    int32_t m_textSize;
};
