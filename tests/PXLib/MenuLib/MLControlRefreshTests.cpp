// Menu control conditions on data-source variables: the sixteen condition
// codes on integers, floats and strings, their write-back, array elements
// picked by the enclosing table row, and the refresh that skips hidden
// controls until they are shown again; and the data types that show bound
// values.

#include "MenuDocs.h"

#include "MenuLib/MLControl.h"
#include "MenuLib/MLDataType.h"
#include "MenuLib/MLScreen.h"
#include "PXAssetGroup.h"
#include "PXVars.h"

#include <string>
#include <vector>

namespace {

// Drives controls from the variables of a data-source asset and checks what they read, show and
// write back. Each fixture fills a small variable table in its group; tests then reach a variable
// by its code to set or check it, and by a path ending in its name to bind it. Conditions are
// evaluated directly on an entry or through a screen update, while data types turn the bound value
// into text, requested sizes or a sort value. A changed variable does not reach a control by
// itself: the value is set first, then a refresh has to read it.
constexpr uint32_t kCondInt = PXAsset_Code("ivar"), kCondFloat = PXAsset_Code("fvar"),
                   kCondString = PXAsset_Code("svar"), kCondArray = PXAsset_Code("avar");

class MLConditions : public menu_test::tMenuDocs {
protected:
    // The steps depend on each other: types are registered before an asset of that type is made,
    // and the table is initialised before variables are defined in it. A failed ASSERT in SetUp
    // also keeps the test body from running on a half-built table.
    void SetUp() override
    {
        tMenuDocs::SetUp();
        PXAssetEx_RegisterTypes();
        ds = new tPXAssetEx("ds", PXAssetEx_GetType());
        ASSERT_TRUE(PXAssetPool_AddToGroup(ds, (m_group + "ds").c_str()));
        ds->AddRef();  // the group's, as data sources hold
        tPXVars& v = ds->Vars();
        ASSERT_TRUE(v.Init(4, 64));
        // Each element is its index plus ten, so a value read later tells which element was
        // picked: 12 means index 2.
        const int32_t array[4] = {10, 11, 12, 13};
        ASSERT_NE(v.DefineVar(0, tPXVars::kInt, "i", kCondInt, 0, nullptr, 0), nullptr);
        ASSERT_NE(v.DefineVar(1, tPXVars::kFrac, "f", kCondFloat, 0, nullptr, 0), nullptr);
        ASSERT_NE(v.DefineVar(2, tPXVars::kStringOwned, "s", kCondString, 0, "", 0), nullptr);
        ASSERT_NE(v.DefineVar(3, tPXVars::kVarSize12, "a", kCondArray, 0, array, 4), nullptr);
    }
    // The last part is the variable's name, such as i, not its code ivar.
    std::string Ref(const char* var) const { return m_group + "ds/" + var; }
    tPXVars& Vars() { return ds->Vars(); }
    tPXVars::tEntry* Entry(uint32_t id) { return Vars().FindById(id); }
    // A control under a parent whose SelectFnParam is the row index.
    tMLBaseControl* Make(const char* name, int32_t kind = 0)
    {
        auto* c = new tMLBaseControl((m_group + name).c_str(), nullptr, kind);
        return c;
    }

    tPXAssetEx* ds = nullptr;
};

TEST_F(MLConditions, SixteenCodesOnIntegersFloatsAndStrings)
{
    tMLBaseControl* parent = Make("row");
    parent->m_selectFnParam = 3;  // the row index of codes 11 and 15
    tMLBaseControl* c = Make("c");
    c->AppendTo(parent);
    struct Case {
        const char* text;
        int32_t op;
        int32_t v, p;
        // The bit codes work on integers: 6 & 2 is 2, so 8 holds, and 4 & (1 << 2) is 4, so 12
        // holds, where p is a bit number instead of a mask. In these cases 8, 10, 12 and 13 are
        // false on a float, the negated ones too, and so is 9, although 0 | 1 holds on an integer.
        bool intResult, floatResult;
    } cases[] = {
        {"", 0, 5, 0, true, true},       {"", 0, 0, 0, false, false},     {"!", 1, 0, 0, true, true},
        {"(", 2, 2, 3, true, true},      {"(", 2, 3, 3, false, false},    {"(=", 3, 3, 3, true, true},
        {">", 4, 4, 3, true, true},      {">", 4, 3, 3, false, false},    {">=", 5, 3, 3, true, true},
        {"==", 6, 7, 7, true, true},     {"=", 6, 7, 8, false, false},    {"!=", 7, 7, 8, true, true},
        {"(>", 7, 8, 8, false, false},   {"#", 8, 6, 2, true, false},     {"#", 8, 4, 2, false, false},
        {"||", 9, 0, 0, false, false},   {"|", 9, 0, 1, true, false},     {"!#", 10, 4, 2, true, false},
        {"!^", 11, 3, 0, false, false},  {"!^", 11, 2, 0, true, true},    {"~", 12, 4, 2, true, false},
        {"~", 12, 4, 1, false, false},   {"!~", 13, 4, 1, true, false},   {"*", 14, 0, 0, true, true},
        {"=^", 15, 3, 0, true, true},    {"=^", 15, 2, 0, false, false},
    };
    for (const Case& k : cases) {
        int32_t length = 0;
        ASSERT_EQ(MenuLib_ParseCondition(k.text, &length), k.op) << k.text;
        Vars().SetInt(kCondInt, k.v);
        Vars().SetFloat(kCondFloat, float(k.v));
        EXPECT_EQ(c->EvaluateCondition(Entry(kCondInt), &Vars(), k.op, k.p), k.intResult)
            << "int code " << k.op << " v " << k.v << " p " << k.p;
        EXPECT_EQ(c->EvaluateCondition(Entry(kCondFloat), &Vars(), k.op, k.p), k.floatResult)
            << "float code " << k.op << " v " << k.v << " p " << k.p;
    }
    // Strings: code 1 tests for empty, 14 is true, every other for non-empty.
    for (const char* text : {"", "x"}) {
        Vars().SetString(kCondString, text);
        for (int32_t op = 0; op < 16; ++op) {
            const bool empty = *text == 0;
            // Comparison codes do not compare a string with p: code 6 with p 0 is false for the
            // empty text and true for x.
            const bool want = op == 1 ? empty : op == 14 ? true : !empty;
            EXPECT_EQ(c->EvaluateCondition(Entry(kCondString), &Vars(), op, 0), want) << op << " '" << text << "'";
        }
    }
    // Without a row or a parent, "!^" is true and "=^" false.
    tMLBaseControl* alone = Make("alone");
    // With 0 in the variable a missing row differs from row 0, for which !^ would be false and =^
    // true.
    Vars().SetInt(kCondInt, 0);
    EXPECT_TRUE(alone->EvaluateCondition(Entry(kCondInt), &Vars(), 11, 0));
    EXPECT_FALSE(alone->EvaluateCondition(Entry(kCondInt), &Vars(), 15, 0));
    EXPECT_FALSE(alone->EvaluateCondition(nullptr, &Vars(), 14, 0)) << "no variable, no result";
}

TEST_F(MLConditions, WriteBackMakesTheConditionHold)
{
    tMLBaseControl* parent = Make("wrow");
    parent->m_selectFnParam = 2;
    tMLBaseControl* c = Make("w");
    c->AppendTo(parent);
    struct Case {
        int32_t op, before, p;
        bool wanted;
        // The row is 2. Mask codes keep the other bits: 8 turns 1 into 1 | 6 = 7 and back into 7 &
        // ~6 = 1, and 12 sets 1 << 3 = 8. Making 6 false stores 0, or 1 when p is itself 0. Making
        // 11 true from the row's own value stores 2 + 1 = 3. Code 2 writes nothing: 9 stays
        // although 9 < 3 is false.
        int32_t after;
    } cases[] = {
        {0, 0, 0, true, 1},    {0, 5, 0, false, 0},   {1, 5, 0, true, 0},    {1, 0, 0, false, 1},
        {6, 0, 4, true, 4},    {6, 4, 4, false, 0},   {6, 0, 0, false, 1},   {7, 4, 4, true, 0},
        {7, 0, 4, false, 4},   {8, 1, 6, true, 7},    {8, 7, 6, false, 1},   {10, 7, 6, true, 1},
        {10, 1, 6, false, 7},  {12, 0, 3, true, 8},   {12, 8, 3, false, 0},  {13, 8, 3, true, 0},
        {13, 0, 3, false, 8},  {15, 0, 0, true, 2},   {15, 2, 0, false, 0},  {11, 2, 0, true, 3},
        {11, 1, 0, false, 2},  {2, 9, 3, true, 9},    {6, 4, 4, true, 4},
    };
    for (const Case& k : cases) {
        Vars().SetInt(kCondInt, k.before);
        c->WriteCondition(Entry(kCondInt), &Vars(), k.op, k.wanted, k.p);
        EXPECT_EQ(Vars().GetInt(kCondInt), k.after) << "code " << k.op << " from " << k.before;
    }
    // Floats: 6 writes p or (p == 0); 15 the row or (row == 0).
    struct FloatCase {
        int32_t op;
        float before;
        int32_t p;
        bool wanted;
        // Code 11 steps off the row differently than for integers: -1 here, 3 there. Bit code 8
        // leaves the float at 0 although true was wanted.
        float after;
    } floats[] = {{6, 0, 0, false, 1.0f}, {6, 0, 5, true, 5.0f}, {7, 5, 5, true, 0.0f},
                  {15, 0, 0, true, 2.0f}, {11, 2, 0, true, -1.0f}, {11, 0, 0, false, 2.0f},
                  {8, 0, 1, true, 0.0f}};
    for (const FloatCase& k : floats) {
        Vars().SetFloat(kCondFloat, k.before);
        c->WriteCondition(Entry(kCondFloat), &Vars(), k.op, k.wanted, k.p);
        EXPECT_EQ(Vars().GetFloat(kCondFloat), k.after) << "float code " << k.op;
    }
    // Strings are never written; rows need a row or a parent.
    Vars().SetString(kCondString, "");
    c->WriteCondition(Entry(kCondString), &Vars(), 0, true, 0);
    EXPECT_STREQ(Vars().GetString(kCondString), "");
    Vars().SetInt(kCondInt, 0);
    Make("wlone")->WriteCondition(Entry(kCondInt), &Vars(), 15, true, 0);
    EXPECT_EQ(Vars().GetInt(kCondInt), 0);
}

TEST_F(MLConditions, ArrayIndexFromRowReadsTheRowsElement)
{
    tMLBaseControl* row = Make("trow", 6);
    row->m_selectFnParam = 2;
    tMLBaseControl* c = Make("cell");
    c->AppendTo(row);
    c->m_selectFnParam = 1;
    // A row without a data source is no table row: the control's own index.
    EXPECT_EQ(c->GetRowIndex(), 1);
    // The flag is not enough while the row has no binding; once it has one, the index goes from
    // the control's 1 to the row's 2.
    c->SetFlag(tMLBaseControl::kArrayIndexFromRow, true);
    EXPECT_EQ(c->GetRowIndex(), 1);
    row->m_dataBinding = Ref("a");
    EXPECT_EQ(c->FindTableRow(), row);
    EXPECT_EQ(c->GetRowIndex(), 2);
    EXPECT_TRUE(c->EvaluateCondition(Entry(kCondArray), &Vars(), 6, 12));
    c->WriteCondition(Entry(kCondArray), &Vars(), 6, true, 42);
    // One word precedes the elements at the entry's offset, so element 2 lies at offset + 1 + 2.
    EXPECT_EQ(int32_t(Vars().Values()[Entry(kCondArray)->offset + 1 + 2]), 42);
    c->SetFlag(tMLBaseControl::kArrayIndexFromRow, false);
    EXPECT_TRUE(c->EvaluateCondition(Entry(kCondArray), &Vars(), 6, 11));
    // Past the array's count nothing is read or written.
    c->m_selectFnParam = 9;
    // Code 14 holds whatever the value is, so false here comes from index 9 being outside the four
    // elements.
    EXPECT_FALSE(c->EvaluateCondition(Entry(kCondArray), &Vars(), 14, 0));
    // A copy of the whole table shows a stray write anywhere in it, not just in the array.
    const std::vector<uint32_t> before(Vars().Values(), Vars().Values() + Vars().TotalWords());
    c->WriteCondition(Entry(kCondArray), &Vars(), 0, true, 0);
    EXPECT_EQ(std::vector<uint32_t>(Vars().Values(), Vars().Values() + Vars().TotalWords()), before);
}

TEST_F(MLConditions, HiddenControlsReReadWhenShown)
{
    auto* screen = new tMLScreen((m_group + "condscreen").c_str(), false, false);
    tMLBaseControl* root = Make("root");
    screen->SetRoot(root);
    tMLBaseControl* shown = Make("shown");
    shown->AppendTo(root);
    // With no condition text a non-zero value shows the control, and SetVisible later writes back
    // through the same binding.
    ASSERT_TRUE(shown->SetVisibleBinding((Ref("i")).c_str()));
    tMLBaseControl* box = Make("box");
    box->AppendTo(shown);
    // The box sits inside the bound subtree, so whether it is read depends on its parent being
    // shown.
    ASSERT_TRUE(box->SetCheckedBinding(Ref("f").c_str()));
    Vars().SetInt(kCondInt, 1);
    Vars().SetFloat(kCondFloat, 1.0f);
    screen->m_refresh = tMLScreen::kRefreshOnce;
    screen->Update();
    EXPECT_TRUE(shown->IsVisible());
    EXPECT_TRUE(box->IsChecked());

    // Hidden by its variable on a forced refresh, the subtree is not read.
    Vars().SetInt(kCondInt, 0);
    Vars().SetFloat(kCondFloat, 0.0f);
    screen->m_refresh = tMLScreen::kRefreshOnce;
    const uint32_t layouts = screen->m_layouts;
    screen->Update();
    EXPECT_FALSE(shown->IsVisible());
    EXPECT_TRUE(box->IsChecked()) << "a hidden subtree keeps what it showed";
    EXPECT_EQ(screen->m_layouts, layouts + 1) << "a visibility change lays the screen out";

    // Shown again through SetVisible (written back to the variable), the next
    // refresh, even unforced, re-reads the stale control.
    shown->SetVisible(true);
    EXPECT_EQ(Vars().GetInt(kCondInt), 1);
    // No refresh is requested, so the box can change only because it was skipped while hidden and
    // is still due for reading: its variable went to 0 then, and it has stayed checked until now.
    screen->m_refresh = 0;
    screen->Update();
    EXPECT_FALSE(box->IsChecked());
    // An unforced refresh of a fresh control reads nothing.
    Vars().SetFloat(kCondFloat, 1.0f);
    // The box has been read since it was shown, so it is no longer stale and the new 1 waits for a
    // forced refresh.
    screen->Update();
    EXPECT_FALSE(box->IsChecked());
    screen->m_refresh = tMLScreen::kRefreshOnce;
    screen->Update();
    EXPECT_TRUE(box->IsChecked());
}

TEST_F(MLConditions, LiteralVisibilityHoldsThroughRefresh)
{
    // A control written hidden stays hidden when its screen refreshes, like
    // the HUD's bookkeeping fields that hold values no player should see.
    struct Case {
        const char* text;
        // The text is a literal here, not a path. An empty one counts as false, and a leading ! or
        // != inverts what follows, so ! alone is true and so is !=false. Case does not matter, as
        // FALSE shows.
        bool visible;
    } const cases[] = {{"true", true}, {"false", false}, {"FALSE", false}, {"", false}, {"!", true},
                         {"!true", false}, {"!false", true}, {"!=false", true}};
    auto* screen = new tMLScreen((m_group + "litscreen").c_str(), false, false);
    tMLBaseControl* root = Make("litroot");
    screen->SetRoot(root);
    int32_t n = 0;
    for (const Case& k : cases) {
        tMLBaseControl* c = Make(("lit" + std::to_string(n++)).c_str());
        // The controls gather under one root, so each later update runs over the earlier ones as
        // well.
        c->AppendTo(root);
        ASSERT_TRUE(c->SetVisibleBinding(k.text)) << k.text;
        EXPECT_EQ(c->IsVisible(), k.visible) << "as read: \"" << k.text << '"';
        screen->m_refresh = tMLScreen::kRefreshOnce;
        screen->Update();
        EXPECT_EQ(c->IsVisible(), k.visible) << "after a refresh: \"" << k.text << '"';
    }
}

}  // namespace

// Data types: the texts and sizes bound values show, the cache that keeps an
// unchanged value from asking for a layout, sort values, and the "menu" type
// reading its checked item.
namespace {

constexpr uint32_t kDTInt = PXAsset_Code("ivar"), kDTFloat = PXAsset_Code("fvar"), kDTString = PXAsset_Code("svar");

class MLDataTypes : public menu_test::tMenuDocs {
protected:
    void SetUp() override
    {
        tMenuDocs::SetUp();
        PXAssetEx_RegisterTypes();
        ds = new tPXAssetEx("ds", PXAssetEx_GetType());
        ASSERT_TRUE(PXAssetPool_AddToGroup(ds, (m_group + "ds").c_str()));
        ds->AddRef();
        tPXVars& v = ds->Vars();
        ASSERT_TRUE(v.Init(3, 64));
        ASSERT_NE(v.DefineVar(0, tPXVars::kInt, "i", kDTInt, 0, nullptr, 0), nullptr);
        ASSERT_NE(v.DefineVar(1, tPXVars::kFrac, "f", kDTFloat, 0, nullptr, 0), nullptr);
        ASSERT_NE(v.DefineVar(2, tPXVars::kStringOwned, "s", kDTString, 0, "", 0), nullptr);
    }
    // Gives a control that has a binding and a type but has read nothing yet: the caller sets the
    // variable, and m_selectFnParam where the type uses it, then calls Refresh(true). The serial
    // keeps names apart when a loop passes the same one again.
    tMLBaseControl* Bound(const char* name, const char* var, const char* type)
    {
        auto* c = new tMLBaseControl((m_group + name + std::to_string(++m_serial)).c_str(), nullptr, 0);
        c->m_dataBinding = m_group + "ds/" + var;
        const int32_t index = tMLBaseControl::tDataType::FindByName(type);
        // EXPECT instead of ASSERT, because a failing ASSERT returns without a value and cannot be
        // used in a function that returns one.
        EXPECT_NE(index, tMLBaseControl::tDataType::kNone) << type;
        c->SetDataType(index);
        return c;
    }
    tPXAssetEx* ds = nullptr;
    int32_t m_serial = 0;
};

TEST_F(MLDataTypes, RegistryOrderAndNames)
{
    using T = tMLBaseControl::tDataType;
    // A control is given its type by index, so the order counts: 29 types run from 0 to 28, with
    // CAPSstring last.
    EXPECT_EQ(T::Count(), 29);
    EXPECT_EQ(T::FindByName("blank"), 0);
    EXPECT_EQ(T::FindByName("INTEGER"), 1);
    EXPECT_EQ(T::FindByName("decimal2"), 5);
    EXPECT_EQ(T::FindByName("menu"), 10);
    EXPECT_EQ(T::FindByName("ratio"), 23);
    EXPECT_EQ(T::FindByName("CAPSstring"), 28);
    EXPECT_EQ(T::FindByName("pxfrac"), T::kNone);
    EXPECT_EQ(T::FindByName(nullptr), T::kNone);
    EXPECT_TRUE(T::Get(10)->WorksWithoutVariable());
    EXPECT_FALSE(T::Get(1)->WorksWithoutVariable());
}

TEST_F(MLDataTypes, ValuesShowAsTexts)
{
    struct Case {
        const char* type;
        int32_t value;
        // A ratio counts hundredths: 1234 gives 12 and 34. For -5 the integer quotient is 0 and
        // carries no sign, so the minus has to be kept separately to reach -0.05. The Dash types
        // replace negative values with a dash, while 0 still prints as 0.
        const char* shown;
    } ints[] = {
        {"integer", -7, "-7"},          {"integerDash", -5, "-"},        {"integerDash", 0, "0"},
        {"integerNonZero", 0, ""},      {"integerNonZero", 3, "3"},      {"ratio", 1234, "12.34"},
        {"ratio", 5, "0.05"},           {"ratio", -1234, "-12.34"},      {"ratio", -5, "-0.05"},
        {"ratioDash", -1234, "-"},      {"ratioDash", 250, "2.50"},      {"percent", 150, "150%"},
        {"percent", -20, "-20%"},       {"percentDash", 150, "150%"},    {"percentDash", -1, "-"},
    };
    for (const Case& k : ints) {
        tMLBaseControl* c = Bound("c", "i", k.type);
        ds->Vars().SetInt(kDTInt, k.value);
        c->Refresh(true);
        EXPECT_STREQ(c->GetText(), k.shown) << k.type << " " << k.value;
    }
    struct FCase {
        const char* type;
        float value;
        // The value -0.25 lies exactly between -0.3 and -0.2 and goes to the even digit, -0.2.
        const char* shown;
    } floats[] = {{"decimal2", 3.14159f, "3.14"}, {"decimal0", 2.0f, "2"}, {"decimal1", -0.25f, "-0.2"},
                  {"decimal4", 1.5f, "1.5000"}};
    for (const FCase& k : floats) {
        tMLBaseControl* c = Bound("c", "f", k.type);
        ds->Vars().SetFloat(kDTFloat, k.value);
        c->Refresh(true);
        EXPECT_STREQ(c->GetText(), k.shown) << k.type;
    }
    struct SCase {
        const char* type;
        const char* value;
        const char* shown;
        // In sortStringWide the first eight characters are a hexadecimal sort key and the rest is
        // shown: 0000001A is 26, and word follows. Seven characters are too few, so the key is -1
        // and the text empty. The x counts as a digit of -1, so x1 gives -1 * 16 + 1 = -15, which
        // is 0xFFFFFFF1. In sortString the first character alone is the key. Kind 2 is an integer
        // key, kind 4 a text.
        int32_t sortKind, sortValue;
    } strings[] = {{"sortStringWide", "0000001Aword", "word", 2, 26},
                   {"sortStringWide", "0000001", "", 2, -1},
                   {"sortStringWide", "000000x1tail", "tail", 2, int32_t(0xFFFFFFF1u)},
                   {"sortString", "bravo", "ravo", 2, 'b'},
                   {"string", "Plain", "Plain", 4, 0},
                   {"CAPSstring", "Shout", "SHOUT", 4, 0}};
    for (const SCase& k : strings) {
        tMLBaseControl* c = Bound("c", "s", k.type);
        ds->Vars().SetString(kDTString, k.value);
        c->Refresh(true);
        EXPECT_STREQ(c->GetText(), k.shown) << k.type << " " << k.value;
        const tMLSortValue sort = c->GetDataType()->GetSortValue(c);
        EXPECT_EQ(sort.kind, k.sortKind) << k.value;
        if (k.sortKind == 2)
            EXPECT_EQ(sort.integer, k.sortValue) << k.value;
        else
            EXPECT_STREQ(sort.text, k.shown);
    }
}

TEST_F(MLDataTypes, SizeTypesSetRequestedSizes)
{
    struct Case {
        const char* type;
        int32_t param, value;
        // Negative sizes are percentages. SetNegWidthOpp subtracts the value from m_selectFnParam,
        // or from 100 when that is 0: 30 gives -(100 - 30) = -70, and with 50 it gives -(50 - 30)
        // = -20. BarL and BarR split the same 100, so 40 makes -40 and -60. Fields a type does not
        // set stay at 0, or at -1 for the line height.
        int16_t width, height, lineHeight;
    } cases[] = {
        {"SetWidth", 0, 40, 40, 0, -1},       {"SetNegWidth", 0, 30, -30, 0, -1},
        {"SetNegWidthOpp", 0, 30, -70, 0, -1}, {"SetNegWidthOpp", 50, 30, -20, 0, -1},
        {"SetHeight", 0, 12, 0, 12, -1},      {"SetNegLHeight", 0, 25, 0, 0, -25},
        {"BarL", 0, 40, -40, 0, -1},          {"BarR", 0, 40, -60, 0, -1},
    };
    for (const Case& k : cases) {
        tMLBaseControl* c = Bound("c", "i", k.type);
        c->m_selectFnParam = k.param;
        ds->Vars().SetInt(kDTInt, k.value);
        c->Refresh(true);
        EXPECT_EQ(c->m_initialWidth, k.width) << k.type;
        EXPECT_EQ(c->m_initialHeight, k.height) << k.type;
        EXPECT_EQ(c->m_initialLineHeight, k.lineHeight) << k.type;
        EXPECT_STREQ(c->GetText(), "") << k.type;
    }
}

TEST_F(MLDataTypes, UnchangedValueAsksNoLayout)
{
    auto* root = new tMLBaseControl((m_group + "root").c_str(), nullptr, 0);
    tMLBaseControl* c = Bound("c", "i", "integer");
    c->AppendTo(root);
    auto* screenAsset = new tMLScreen((m_group + "dtscreen").c_str(), false, false);
    tMLScreen& screen = *screenAsset;
    screen.SetRoot(root);
    ds->Vars().SetInt(kDTInt, 41);
    // Every update now re-reads the variable, so a layout count that stands still comes from the
    // value being the same and not from a skipped read.
    screen.m_refresh = tMLScreen::kRefreshAlways;
    screen.Update();
    EXPECT_STREQ(c->GetText(), "41");
    EXPECT_EQ(screen.m_refresh & tMLScreen::kLayoutOnce, 0u);  // laid out in the same update
    const uint32_t layouts = screen.m_layouts;
    screen.Update();
    EXPECT_EQ(screen.m_layouts, layouts);  // same value: no layout
    ds->Vars().SetInt(kDTInt, 42);
    // The text 42 is as long as 41, yet the changed value is enough to ask for one layout.
    screen.Update();
    EXPECT_EQ(screen.m_layouts, layouts + 1);
    EXPECT_STREQ(c->GetText(), "42");
}

// A refresh keeps the resolved variable while the binding is unchanged; any
// change of the binding, even to a text of the same length written over the
// old one, takes the variable it now names.
TEST_F(MLDataTypes, ARebindingReadsTheVariableItNowNames)
{
    // This asset's name is as long as ds, and its variable has the same name and code, so neither
    // length nor code tells the two bindings apart; the values 7 and 41 do.
    auto* other = new tPXAssetEx("dt", PXAssetEx_GetType());
    ASSERT_TRUE(PXAssetPool_AddToGroup(other, (m_group + "dt").c_str()));
    other->AddRef();
    ASSERT_TRUE(other->Vars().Init(1, 8));
    ASSERT_NE(other->Vars().DefineVar(0, tPXVars::kInt, "i", kDTInt, 0, nullptr, 0), nullptr);
    other->Vars().SetInt(kDTInt, 7);
    ds->Vars().SetInt(kDTInt, 41);
    tMLBaseControl* c = Bound("c", "i", "integer");
    c->Refresh(true);
    ASSERT_STREQ(c->GetText(), "41");
    const struct {
        std::string binding;
        const char* shown;
    } steps[] = {
        {m_group + "dt/i", "7"},   // same length: the text is written in place
        {m_group + "dt/i", "7"},   // the same again
        {m_group + "ds/i", "41"},  // back
        {m_group + "ds/x", "0"},   // a name that resolves to nothing reads 0
        {m_group + "dt/i", "7"},
        {"", "0"},                 // emptied: unbound
        {m_group + "dt/i", "7"},   // and bound again
    };
    for (const auto& s : steps) {
        // Assigned to the field with no call to tell the control, so Refresh itself has to notice
        // that the resolved variable is out of date.
        c->m_dataBinding = s.binding;
        c->Refresh(true);
        EXPECT_STREQ(c->GetText(), s.shown) << s.binding;
    }
    // Another control given this binding reads it too.
    tMLBaseControl* d = Bound("d", "i", "integer");
    // Read once first, so that d holds a resolved variable which the new binding must replace.
    d->Refresh(true);
    ASSERT_STREQ(d->GetText(), "41");
    d->m_dataBinding = c->m_dataBinding;
    d->Refresh(true);
    EXPECT_STREQ(d->GetText(), "7");
}

TEST_F(MLDataTypes, MenuTypeShowsCheckedItem)
{
    auto* menu = new tMLBaseControl((m_group + "menu").c_str(), nullptr, 0);
    menu->SetDataType(tMLBaseControl::tDataType::FindByName("menu"));
    tMLBaseControl* items[3];
    const char* texts[3] = {"Easy", "Medium", "Hard"};
    for (int32_t i = 0; i < 3; ++i) {
        items[i] = new tMLBaseControl((m_group + "item" + std::to_string(i)).c_str(), nullptr, 11);
        items[i]->SetTexts(texts[i], nullptr);
        // The index that the variable is matched against later, where 2 finds Hard.
        items[i]->m_selectFnParam = i;
        items[i]->AppendTo(menu);
    }
    menu->Refresh(true);
    EXPECT_STREQ(menu->GetText(), "");
    items[1]->SetChecked(true);
    menu->Refresh(true);
    EXPECT_STREQ(menu->GetText(), "Medium");

    // With a variable the item whose index is the value.
    menu->m_dataBinding = m_group + "ds/i";
    // Medium is still checked, so Hard shows that a bound variable takes precedence over the check
    // mark.
    ds->Vars().SetInt(kDTInt, 2);
    menu->Refresh(true);
    EXPECT_STREQ(menu->GetText(), "Hard");
}

}  // namespace
