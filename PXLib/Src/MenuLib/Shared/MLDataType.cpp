// The data types: each refresh reads the control's bound variable and, when
// the value differs from the one shown last, writes the new text or size.

#include "MenuLib/MLDataType.h"

#include "PXText.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

namespace {

// The registered types in order. The types are static objects that enter
// themselves as they are made, so the registry is plain zero-initialised
// storage: there before any of them, and read by every refresh without a
// guard.
struct tMLDataTypeRegistry {
    // Sized by kNone so that a valid index is always below it and can never be mistaken for "no
    // type".
    const tMLBaseControl::tDataType* types[tMLBaseControl::tDataType::kNone];
    int32_t count;
};
tMLDataTypeRegistry g_mlDataTypes;

// Controls of this kind are the items that the menu type can pick; Find searches through others
// without choosing them.
constexpr int32_t kMLDataTypeMenuItemKind = 11;

// The bound variable's kind and its value word (an array's element
// `element`); kind 0 when unbound or the word lies outside the block.
struct tMLDataTypeValue {
    uint32_t kind = 0;
    const uint32_t* word = nullptr;
    tPXVars* vars = nullptr;
    int32_t offset = -1;
};

// Inlined into each type's update: a refresh of an unchanged value is this
// read and a compare.
[[gnu::always_inline]] inline tMLDataTypeValue MLDataTypeRead(tMLBaseControl* c, int32_t element)
{
    // Returned untouched by every failing test, so callers see kind 0 and a null word.
    tMLDataTypeValue v;
    tPXVars* vars = nullptr;
    tPXVars::tEntry* e = c->GetDataVariable(&vars);
    if (!e || !vars || !vars->Values())
        return v;
    const int32_t words = vars->TotalWords();
    int32_t offset = e->offset;
    if (offset < 0 || offset >= words)
        return v;
    const uint32_t kind = e->Type();
    if (kind == tPXVars::kVarSize12 || kind == tPXVars::kVarSize13) {
        // The word at the offset is the element count. With offset 20 and count 3, element 1 is
        // word 22, and element 3 is refused.
        const int32_t count = int32_t(vars->Values()[offset]);
        if (element < 0 || element >= count || offset + 1 + element >= words)
            return v;
        offset += 1 + element;
    }
    // Filled in after the last test, so kind, word, block and offset are set together or not at
    // all.
    v.kind = kind;
    v.word = vars->Values() + offset;
    v.vars = vars;
    v.offset = offset;
    return v;
}

// A missing variable reads as 0, so an unbound control shows what a zero would.
int32_t MLDataTypeInt(const tMLDataTypeValue& v)
{
    return v.word ? int32_t(*v.word) : 0;
}

float MLDataTypeFloat(const tMLDataTypeValue& v)
{
    float f = 0.0f;
    // Copies the word's bits into a float, since reading it through a float pointer would break
    // the aliasing rules.
    if (v.word)
        std::memcpy(&f, v.word, sizeof f);
    return f;
}

// Integer types: the cache is the 32-bit value.
bool MLDataTypeIntChanged(tMLBaseControl* c, int32_t value)
{
    // InitText sets the cache to 0 along with the text for zero, so a first value of 0 is rightly
    // taken as unchanged.
    if (uint32_t(value) == c->m_dataCache)
        return false;
    c->m_dataCache = uint32_t(value);
    return true;
}

void MLDataTypeFormatRatio(char* out, size_t size, int32_t value)
{
    // A negative ratio prints its sign and then the absolute parts, so
    // -1234 reads "-12.34" rather than "-12.-34".
    const int64_t a = value < 0 ? -int64_t(value) : int64_t(value);
    // The value counts hundredths, so 5 prints "0.05". The sign is printed apart because -50 / 100
    // is 0 and would lose it, and the 64-bit copy lets the smallest 32-bit integer be negated
    // without overflow.
    std::snprintf(out, size, "%s%lld.%02lld", value < 0 ? "-" : "", static_cast<long long>(a / 100),
                  static_cast<long long>(a % 100));
}

// Has no variable to watch; the base InitText empties the text and no later refresh reports a
// change.
class tMLDTBlank final : public tMLBaseControl::tDataType {
public:
    tMLDTBlank() : tDataType("blank", 4) {}
    bool Update(tMLBaseControl*) const override { return false; }
};

// One class serves six registered types short of one: the mode decides how negatives and zero
// look, and the array flag decides which variable kind is accepted. The dash mode shows a bare "-"
// for negatives, and the non-zero mode shows nothing for 0.
class tMLDTInteger : public tMLBaseControl::tDataType {
public:
    enum tMode { kPlain, kDash, kNonZero };
    tMLDTInteger(const char* name, tMode mode, bool array) : tDataType(name, 16), m_mode(mode), m_array(array) {}
    bool Accepts(uint32_t kind) const override { return kind == (m_array ? tPXVars::kVarSize12 : tPXVars::kInt); }
    void InitText(tMLBaseControl* c) const override
    {
        // Must match what Update would show for 0, because the cache starts there and Update
        // leaves the text alone until the value differs.
        c->SetShownText(m_mode == kNonZero ? "" : "0");
        c->m_dataCache = 0;
    }
    bool Update(tMLBaseControl* c) const override
    {
        // An array's element is chosen by the control's own m_selectFnParam.
        const int32_t v = MLDataTypeInt(MLDataTypeRead(c, m_array ? c->m_selectFnParam : 0));
        if (!MLDataTypeIntChanged(c, v))
            return false;
        // Starts empty, so a 0 in non-zero mode passes both branches and clears the text. The
        // longest result, "-2147483648", takes 12 of the 16 bytes.
        char text[16] = "";
        if (m_mode == kDash && v < 0)
            text[0] = '-';
        else if (!(m_mode == kNonZero && v == 0))
            std::snprintf(text, sizeof text, "%d", v);
        c->SetShownText(text);
        return true;
    }

private:
    tMode m_mode;
    bool m_array;
};

// The cache holds the float's bit pattern in the 32-bit m_dataCache, so it is copied in and out by
// bytes and not converted.
class tMLDTFloat final : public tMLBaseControl::tDataType {
public:
    tMLDTFloat(const char* name, int32_t decimals) : tDataType(name, 16), m_decimals(decimals) {}
    bool Accepts(uint32_t kind) const override { return kind == tPXVars::kFrac; }
    void InitText(tMLBaseControl* c) const override
    {
        Show(c, 0.0f);
        // All bits zero is 0.0, the value just shown.
        c->m_dataCache = 0;
    }
    bool Update(tMLBaseControl* c) const override
    {
        const float v = MLDataTypeFloat(MLDataTypeRead(c, 0));
        float cached = 0.0f;
        std::memcpy(&cached, &c->m_dataCache, sizeof cached);
        // Compared as numbers, so a change from 0.0 to -0.0 does not rewrite the text.
        if (v == cached)
            return false;
        std::memcpy(&c->m_dataCache, &v, sizeof v);
        Show(c, v);
        return true;
    }
    tMLSortValue GetSortValue(tMLBaseControl* c) const override
    {
        // Sorts on the full value and not on the rounded text, so 1.01 and 1.04 keep their order
        // when both are shown as "1.0".
        tMLSortValue s;
        s.kind = 3;
        s.real = MLDataTypeFloat(MLDataTypeRead(c, 0));
        return s;
    }

private:
    void Show(tMLBaseControl* c, float v) const
    {
        // Wide enough for the largest float: 39 digits, the point, four decimals, a sign and the
        // terminator make 46 bytes.
        char text[64];
        std::snprintf(text, sizeof text, "%.*f", m_decimals, double(v));
        c->SetShownText(text);
    }
    int32_t m_decimals;
};

// Shows the text of the chosen item among its descendants. With a variable, the item's index must
// equal the integer; without one, the first checked item is taken.
class tMLDTMenu final : public tMLBaseControl::tDataType {
public:
    tMLDTMenu() : tDataType("menu", 1) {}
    bool WorksWithoutVariable() const override { return true; }
    bool IsMenu() const override { return true; }
    bool Accepts(uint32_t kind) const override { return kind == tPXVars::kInt; }
    tMLSortValue GetSortValue(tMLBaseControl*) const override { return tMLSortValue{}; }
    bool Update(tMLBaseControl* c) const override
    {
        // The items' own bindings first (the control's refresh is the caller).
        for (tMLBaseControl* child = c->GetChild(); child; child = child->GetNext())
            if (child->UpdateVisibility())
                child->Refresh(true);
        tPXVars* vars = nullptr;
        const bool bound = c->GetDataVariable(&vars) != nullptr;
        const int32_t v = bound ? MLDataTypeInt(MLDataTypeRead(c, 0)) : 0;
        const tMLBaseControl* item = Find(c, bound, v);
        // No value is cached here, since an item's text can change while the index stays the same;
        // SetShownText's result is what reports a change.
        return c->SetShownText(item ? item->GetText() : "");
    }

private:
    // Searches depth first and returns the first match. A hidden control is skipped with
    // everything under it, so an item in a closed branch is not chosen.
    static const tMLBaseControl* Find(tMLBaseControl* under, bool bound, int32_t v)
    {
        for (tMLBaseControl* d = under->GetChild(); d; d = d->GetNext()) {
            if (!d->IsShown())
                continue;
            if (d->GetKind() == kMLDataTypeMenuItemKind) {
                // An item inside a table row goes by the row's index, any other by its own.
                const tMLBaseControl* row = d->FindTableRow();
                const int32_t index = row ? row->m_selectFnParam : d->m_selectFnParam;
                if (bound ? index == v : d->IsChecked())
                    return d;
            }
            if (const tMLBaseControl* found = Find(d, bound, v))
                return found;
        }
        return nullptr;
    }
};

// Percentages show the whole integer: a low byte alone would show 150 as
// -106%.
class tMLDTPercent final : public tMLBaseControl::tDataType {
public:
    tMLDTPercent(const char* name, bool dash) : tDataType(name, 8), m_dash(dash) {}
    bool Accepts(uint32_t kind) const override { return kind == tPXVars::kInt; }
    void InitText(tMLBaseControl* c) const override
    {
        c->SetShownText("0%");
        c->m_dataCache = 0;
    }
    bool Update(tMLBaseControl* c) const override
    {
        const int32_t v = MLDataTypeInt(MLDataTypeRead(c, 0));
        if (!MLDataTypeIntChanged(c, v))
            return false;
        // Holds "-" from the start, which is what remains for a negative value in the dash form:
        // -5 shows "-" there and "-5%" in the plain form.
        char text[16] = "-";
        if (!(m_dash && v < 0))
            std::snprintf(text, sizeof text, "%d%%", v);
        c->SetShownText(text);
        return true;
    }

private:
    bool m_dash;
};

// Writes the value into the control's initial width, height or line height and not into its text.
// Returning true makes Refresh request a layout, which a changed size needs.
class tMLDTSize final : public tMLBaseControl::tDataType {
public:
    enum tTarget { kWidth, kHeight, kLineHeight };
    enum tRule { kSet, kNeg, kOpp, kBarL, kBarR };
    tMLDTSize(const char* name, tTarget target, tRule rule)
        : tDataType(name, rule == kBarL || rule == kBarR ? -1 : -4), m_target(target), m_rule(rule)
    {
    }
    bool Accepts(uint32_t kind) const override { return kind == tPXVars::kInt || kind == tPXVars::kFrac; }
    void InitText(tMLBaseControl* c) const override
    {
        c->SetShownText("");
        // For the negated and opposite rules the cache starts away from 0, so a first value of 0
        // counts as a change and its size is written. With base 100, the opposite rule then gives
        // -100.
        c->m_dataCache = uint32_t(m_rule == kNeg ? -1 : m_rule == kOpp ? -100 : 0);
    }
    bool Update(tMLBaseControl* c) const override
    {
        const tMLDataTypeValue value = MLDataTypeRead(c, 0);
        int32_t v = 0;
        // Sizes are 16 bits wide, so 70000 wraps to 4464. A float loses its fraction first: 12.9
        // becomes 12.
        if (value.kind == tPXVars::kInt)
            v = int16_t(MLDataTypeInt(value));
        else if (value.kind == tPXVars::kFrac)
            v = int16_t(int32_t(MLDataTypeFloat(value)));
        if (m_rule == kBarL || m_rule == kBarR) {
            // A one-byte record: values outside 0-255 never match it, so
            // they are applied again at every refresh.
            if (v == int32_t(c->m_dataCache))
                return false;
            c->m_dataCache = uint8_t(v);
        } else if (!MLDataTypeIntChanged(c, v)) {
            return false;
        }
        // Full scale for the opposite rule; a parameter of 0 means 100.
        const int32_t b = c->m_selectFnParam != 0 ? c->m_selectFnParam : 100;
        int32_t size = v;
        // For a value of 30 the set rule gives 30, the negated rule -30, and the opposite rule
        // with base 100 gives -70. The two bar rules give -30 and -70, whose magnitudes add up to
        // 100 for values from 0 to 100.
        switch (m_rule) {
        case kSet: size = v; break;
        case kNeg: size = -v; break;
        case kOpp: size = v - b; break;
        case kBarL: size = -v; break;
        case kBarR: size = v - 100; break;
        }
        const int16_t s = int16_t(size);
        switch (m_target) {
        case kWidth: c->m_initialWidth = s; break;
        case kHeight: c->m_initialHeight = s; break;
        case kLineHeight: c->m_initialLineHeight = s; break;
        }
        return true;
    }

private:
    tTarget m_target;
    tRule m_rule;
};

// Shows an integer number of hundredths with two decimals; the cache compares the raw integer, so
// no rounding hides a change.
class tMLDTRatio final : public tMLBaseControl::tDataType {
public:
    tMLDTRatio(const char* name, bool dash) : tDataType(name, 12), m_dash(dash) {}
    bool Accepts(uint32_t kind) const override { return kind == tPXVars::kInt; }
    void InitText(tMLBaseControl* c) const override
    {
        c->SetShownText("0.00");
        c->m_dataCache = 0;
    }
    bool Update(tMLBaseControl* c) const override
    {
        const int32_t v = MLDataTypeInt(MLDataTypeRead(c, 0));
        if (!MLDataTypeIntChanged(c, v))
            return false;
        // The bare "-" stays for negatives in the dash form: -1234 shows "-" there and "-12.34" in
        // the plain one.
        char text[32] = "-";
        if (!(m_dash && v < 0))
            MLDataTypeFormatRatio(text, sizeof text, v);
        c->SetShownText(text);
        return true;
    }

private:
    bool m_dash;
};

// The string of a string variable (an array's element at the control's row
// index); null when there is none, "" for a reference of -1.
const char* MLDataTypeString(tMLBaseControl* c)
{
    // The element comes from GetRowIndex, so with kArrayIndexFromRow set the enclosing row picks
    // the string.
    const tMLDataTypeValue v = MLDataTypeRead(c, c->GetRowIndex());
    // Also turns away kind 0, which is what makes reading the word below valid.
    if (v.kind != tPXVars::kStringRef && v.kind != tPXVars::kStringOwned && v.kind != tPXVars::kVarSize13)
        return nullptr;
    if (*v.word == 0xFFFFFFFFu)
        return "";
    return v.vars->GetStringAt(v.offset);
}

// The two sort forms carry a key in front of the visible text, one character or eight hexadecimal
// digits. "3Apple" shows "Apple" in the first, and "0000000AApple" shows the same in the second
// and sorts as 10.
class tMLDTString final : public tMLBaseControl::tDataType {
public:
    enum tForm { kPlain, kCaps, kSort, kSortWide };
    tMLDTString(const char* name, tForm form) : tDataType(name, form == kSortWide ? 8 : 1), m_form(form) {}
    bool IsText() const override { return m_form == kPlain || m_form == kCaps; }
    bool Accepts(uint32_t kind) const override
    {
        // Array variables are accepted for the plain and capital forms; the keyed forms take
        // single strings.
        return kind == tPXVars::kStringRef || kind == tPXVars::kStringOwned ||
               ((m_form == kPlain || m_form == kCaps) && kind == tPXVars::kVarSize13);
    }
    void InitText(tMLBaseControl* c) const override { c->SetShownText(""); }
    bool Update(tMLBaseControl* c) const override
    {
        const char* s = MLDataTypeString(c);
        // A missing variable or element clears the text, so an old string does not stay on
        // display.
        if (!s)
            return c->SetShownText("");
        const size_t length = std::strlen(s);
        switch (m_form) {
        case kPlain: return c->SetShownText(s);
        case kCaps: {
            char upper[2048];
            PXString_ToUpper(upper, s, int32_t(sizeof upper));
            return c->SetShownText(upper);
        }
        // The length tests keep the pointer from stepping past the terminator when a string is
        // shorter than its key.
        case kSort: return c->SetShownText(length > 0 ? s + 1 : "");
        case kSortWide: return c->SetShownText(length > 8 ? s + 8 : "");
        }
        return false;
    }
    tMLSortValue GetSortValue(tMLBaseControl* c) const override
    {
        tMLSortValue v;
        // The string is read again here because the key is not part of the shown text.
        const char* s = m_form == kSort || m_form == kSortWide ? MLDataTypeString(c) : nullptr;
        switch (m_form) {
        case kPlain:
        case kCaps:
            v.kind = 4;
            v.text = c->GetText();
            break;
        case kSort:
            v.kind = 2;
            // Taken as unsigned, so characters above 127 sort after the ASCII ones and not before
            // them.
            v.integer = s ? uint8_t(s[0]) : 0;
            break;
        case kSortWide:
            v.kind = 2;
            v.integer = int32_t(SortKey(s ? s : ""));
            break;
        }
        return v;
    }
    // Eight hexadecimal digits, the first most significant; any other
    // character sets its own four bits and all above them. Reads no further
    // than the string's end.
    static uint32_t SortKey(const char* s)
    {
        // "0000001F" gives 31, while "1G000000" gives 0xFF000000 because the G fills its four bits
        // and those above. A string with fewer than eight characters ends in all ones, since the
        // last position then counts as a non-digit.
        uint32_t key = 0;
        bool ended = false;
        for (int32_t i = 0; i < 8; ++i) {
            const int32_t shift = 28 - 4 * i;
            const char ch = ended ? '\0' : s[i];
            // Once the terminator is met, later positions use a zero character and s is not read
            // again.
            ended = ended || ch == '\0';
            int32_t digit = -1;
            if (ch >= '0' && ch <= '9')
                digit = ch - '0';
            else if (ch >= 'a' && ch <= 'f')
                digit = ch - 'a' + 10;
            else if (ch >= 'A' && ch <= 'F')
                digit = ch - 'A' + 10;
            if (digit >= 0)
                key |= uint32_t(digit) << shift;
            else
                key |= 0xFFFFFFFFu << shift;
        }
        return key;
    }

private:
    tForm m_form;
};

// The instances, in registry order.
const tMLDTBlank g_mlDTBlank;
// Objects in one source file are constructed in the order written, and that order sets the
// indices. Inserting a type in the middle moves the indices of those after it, so lookups should
// go by name.
const tMLDTInteger g_mlDTInteger("integer", tMLDTInteger::kPlain, false);
const tMLDTInteger g_mlDTIntegerArray("integerArray", tMLDTInteger::kPlain, true);
const tMLDTFloat g_mlDTDecimal0("decimal0", 0);
const tMLDTFloat g_mlDTDecimal1("decimal1", 1);
const tMLDTFloat g_mlDTDecimal2("decimal2", 2);
const tMLDTFloat g_mlDTDecimal4("decimal4", 4);
const tMLDTInteger g_mlDTIntegerDash("integerDash", tMLDTInteger::kDash, false);
const tMLDTInteger g_mlDTIntegerNonZero("integerNonZero", tMLDTInteger::kNonZero, false);
const tMLDTInteger g_mlDTIntegerNonZeroArray("integerNonZeroArray", tMLDTInteger::kNonZero, true);
const tMLDTMenu g_mlDTMenu;
const tMLDTPercent g_mlDTPercent("percent", false);
const tMLDTPercent g_mlDTPercentDash("percentDash", true);
// The size types combine a target with a rule, so a further combination needs just another
// instance.
const tMLDTSize g_mlDTSetHeight("SetHeight", tMLDTSize::kHeight, tMLDTSize::kSet);
const tMLDTSize g_mlDTSetNegHeight("SetNegHeight", tMLDTSize::kHeight, tMLDTSize::kNeg);
const tMLDTSize g_mlDTSetNegLHeight("SetNegLHeight", tMLDTSize::kLineHeight, tMLDTSize::kNeg);
const tMLDTSize g_mlDTSetNegHeightOpp("SetNegHeightOpp", tMLDTSize::kHeight, tMLDTSize::kOpp);
const tMLDTSize g_mlDTSetNegLHeightOpp("SetNegLHeightOpp", tMLDTSize::kLineHeight, tMLDTSize::kOpp);
const tMLDTSize g_mlDTSetWidth("SetWidth", tMLDTSize::kWidth, tMLDTSize::kSet);
const tMLDTSize g_mlDTSetNegWidth("SetNegWidth", tMLDTSize::kWidth, tMLDTSize::kNeg);
const tMLDTSize g_mlDTSetNegWidthOpp("SetNegWidthOpp", tMLDTSize::kWidth, tMLDTSize::kOpp);
const tMLDTSize g_mlDTBarL("BarL", tMLDTSize::kWidth, tMLDTSize::kBarL);
const tMLDTSize g_mlDTBarR("BarR", tMLDTSize::kWidth, tMLDTSize::kBarR);
const tMLDTRatio g_mlDTRatio("ratio", false);
const tMLDTRatio g_mlDTRatioDash("ratioDash", true);
const tMLDTString g_mlDTSortString("sortString", tMLDTString::kSort);
const tMLDTString g_mlDTSortStringWide("sortStringWide", tMLDTString::kSortWide);
const tMLDTString g_mlDTString("string", tMLDTString::kPlain);
const tMLDTString g_mlDTCapsString("CAPSstring", tMLDTString::kCaps);

}  // namespace

// Registers the object by pointer, so a type must live as long as the registry is used. Just the
// address is stored, because the derived part is not yet constructed and no overridden method can
// be called here. When the registry is full the type is left out and cannot be found.
tMLBaseControl::tDataType::tDataType(const char* name, int32_t textSize) : m_name(name), m_textSize(textSize)
{
    // Indices stop below 255 ("none").
    if (g_mlDataTypes.count < kNone)
        g_mlDataTypes.types[g_mlDataTypes.count++] = this;
}

// Default for the types that show an integer: sorts by the number itself, with 0 for an unbound
// control, so 9 comes before 10 where text order would not.
tMLSortValue tMLBaseControl::tDataType::GetSortValue(tMLBaseControl* c) const
{
    tMLSortValue v;
    v.kind = 2;
    v.integer = MLDataTypeInt(MLDataTypeRead(c, 0));
    return v;
}

void tMLBaseControl::tDataType::InitText(tMLBaseControl* c) const
{
    c->SetShownText("");
}

// Names match without regard to case, and the first one registered wins. Null or an unknown name
// gives kNone, which SetDataType takes as no type.
int32_t tMLBaseControl::tDataType::FindByName(const char* name)
{
    if (!name)
        return kNone;
    for (int32_t i = 0; i < g_mlDataTypes.count; ++i)
        if (strcasecmp(g_mlDataTypes.types[i]->m_name, name) == 0)
            return i;
    return kNone;
}

const tMLBaseControl::tDataType* tMLBaseControl::tDataType::Get(int32_t index)
{
    // The count never exceeds kNone, so asking for kNone gives null like any other index out of
    // range.
    return index >= 0 && index < g_mlDataTypes.count ? g_mlDataTypes.types[index] : nullptr;
}

int32_t tMLBaseControl::tDataType::Count()
{
    return g_mlDataTypes.count;
}
