// Tables: rows cloned from a data-row template (keeping a fixed disabled
// state), rows side by side, sorting
// by a header (and the collation it uses), required and flexible columns,
// and the row-and-cell structure.

#include "MenuDocs.h"

#include "MenuLib/MLControl.h"
#include "MenuLib/MLDataSource.h"
#include "MenuLib/MLDataType.h"
#include "MenuLib/MLNavigate.h"
#include "MenuLib/MLScreen.h"
#include "MenuLib/MLStyle.h"
#include "MenuLib/MLTable.h"

#include <string>
#include <vector>

namespace {

// A data source with a row count the test sets and a string array "Name".
class tMLTableTestDS : public tMLDS {
public:
    explicit tMLTableTestDS(const char* path) : tMLDS(path, true)
    {
        static const tPXVars::tDesc kVars[] = {{tPXVars::kVarSize13, "Name", 1, 0, 8}, {0, nullptr, 0, 0, 0}};
        Vars().InitFromTableEx(kVars);
    }
    int32_t GetRowCount(int32_t) override { return rows; }
    void SetNames(const std::vector<const char*>& names)
    {
        for (size_t i = 0; i < names.size(); ++i)
            Vars().SetStringElement(Vars().FindById(1), int32_t(i), names[i]);
    }
    int32_t rows = 0;
};

class MLTable : public menu_test::tMenuDocs {
protected:
    void SetUp() override
    {
        tMenuDocs::SetUp();
        ds = new tMLTableTestDS((m_group + "ds").c_str());
        table = static_cast<tMLTable*>(MLControl_New((m_group + "table").c_str(), tMLTable::kKind, nullptr));
    }
    tMLTableR* Row(tMLBaseControl* parent, const char* name)
    {
        auto* r = static_cast<tMLTableR*>(MLControl_New((m_group + name).c_str(), tMLTableR::kKind, nullptr));
        EXPECT_TRUE(r->AppendTo(parent));
        return r;
    }
    tMLTableD* Cell(tMLBaseControl* row, const char* name, int width)
    {
        auto* c = static_cast<tMLTableD*>(MLControl_New((m_group + name).c_str(), tMLTableD::kKind, nullptr));
        c->m_initialWidth = int16_t(width);
        c->m_inherit &= uint8_t(~tMLBaseControl::kInheritWidth);
        EXPECT_TRUE(c->AppendTo(row));
        return c;
    }
    // A template row bound to the source, its one cell showing "Name" of
    // the row and sortable.
    tMLTableR* Template()
    {
        tMLTableR* t = Row(table, "rowT");
        t->m_dataBinding = m_group + "ds/[rows]";
        t->SetFlag(tMLBaseControl::kSort, true);
        tMLTableD* c = Cell(t, "cellT", 30);
        c->m_dataBinding = m_group + "ds/Name";
        c->SetFlag(tMLBaseControl::kSort | tMLBaseControl::kArrayIndexFromRow, true);
        c->SetDataType(tMLBaseControl::tDataType::FindByName("string"));
        return t;
    }
    static std::vector<std::string> Texts(tMLBaseControl* table)
    {
        std::vector<std::string> out;
        for (tMLBaseControl* r = table->GetChild(); r; r = r->GetNext())
            if (r->GetKind() == tMLTableR::kKind && r->IsShown())
                out.push_back(r->GetChild() ? r->GetChild()->GetText() : "");
        return out;
    }
    tMLTableTestDS* ds = nullptr;
    tMLTable* table = nullptr;
};

TEST_F(MLTable, TemplateIsClonedForEachRowAndSurplusClonesGo)
{
    tMLTableR* t = Template();
    ds->rows = 5;
    table->Refresh(true);
    std::vector<std::string> names;
    std::vector<int> indices;
    for (tMLBaseControl* r = table->GetChild(); r; r = r->GetNext()) {
        names.push_back(r->GetName());
        indices.push_back(r->m_selectFnParam);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"rowt", "rowt[1:1]", "rowt[1:2]", "rowt[1:3]", "rowt[1:4]"}));
    EXPECT_EQ(indices, (std::vector<int>{0, 1, 2, 3, 4}));
    // Clones are table rows of the template's group with copies of its cells.
    auto* clone = dynamic_cast<tMLTableR*>(t->GetNext());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->m_groupFirst, t);
    EXPECT_NE(dynamic_cast<tMLTableD*>(clone->GetChild()), nullptr);

    ds->rows = 3;
    table->Refresh(true);
    EXPECT_EQ(table->CountChildren(), 3);
    // No rows exclude the template.
    ds->rows = 0;
    table->Refresh(true);
    EXPECT_EQ(table->CountChildren(), 1);
    EXPECT_FALSE(t->IsShown());
    EXPECT_EQ(t->m_selectFnParam, -1);
}

// A cell the document holds disabled (an inline picture that is no link to
// follow) stays disabled in every row cloned from the template.
TEST_F(MLTable, ClonesKeepACellTheDocumentHoldsDisabled)
{
    tMLTableR* t = Template();
    ASSERT_TRUE(t->GetChild()->SetDisabledBinding("true"));
    ds->rows = 3;
    table->Refresh(true);
    int rows = 0;
    for (tMLBaseControl* r = table->GetChild(); r; r = r->GetNext(), ++rows) {
        ASSERT_NE(r->GetChild(), nullptr);
        EXPECT_TRUE(r->GetChild()->IsDisabled()) << r->GetName();
    }
    EXPECT_EQ(rows, 3);
}

TEST_F(MLTable, RowsSideBySideBreakEveryThirdRowAndTheShortLineIsAThirdWide)
{
    tMLTableR* t = Template();
    t->m_initialHeight = 20;
    table->m_rowsAcross = 3;
    table->m_initialWidth = 100;
    ds->rows = 7;
    table->Refresh(true);
    std::vector<int> breaks;
    tMLBaseControl* last = nullptr;
    for (tMLBaseControl* r = table->GetChild(); r; r = r->GetNext()) {
        breaks.push_back(r->GetBreak());
        last = r;
    }
    EXPECT_EQ(breaks, (std::vector<int>{2, 0, 0, 2, 0, 0, 2}));
    EXPECT_EQ(table->m_shortLastLine, last);
    table->Layout();
    EXPECT_EQ(table->m_width, 300);
    EXPECT_EQ(t->m_width, 100);
    EXPECT_EQ(last->m_width, 100);
    EXPECT_EQ(last->m_posY, 40);
}

TEST_F(MLTable, HeaderSelectionsSortUpDownThenOffAndMustSortComesBackUp)
{
    // Header cells use the sort action and show the direction in their
    // style's last letter.
    MLTable_BindSortAction();
    auto* styleU = new tMLStyle((m_group + "SHeadU").c_str(), "", true, 1, 60);
    auto* styleD = new tMLStyle((m_group + "SHeadD").c_str(), "", true, 1, 60);
    auto* styleOff = new tMLStyle((m_group + "SHead-").c_str(), "", true, 1, 60);
    tMLTableR* header = Row(table, "header");
    tMLTableD* head = Cell(header, "head", 30);
    head->SetStyle(styleOff, false);
    head->m_selectAction = tMLActionFunc::Find("//MenuLib/FSortColumn", false);
    ASSERT_NE(head->m_selectAction, nullptr);
    head->m_selectAction->DropRef();
    Template();
    ds->SetNames({"Mo", "Tu", "Su"});
    ds->rows = 3;
    table->Refresh(true);
    auto rows = [&] {
        std::vector<std::string> t = Texts(table);
        t.erase(t.begin());  // the header
        return t;
    };
    EXPECT_EQ(rows(), (std::vector<std::string>{"Mo", "Tu", "Su"}));
    const struct {
        int direction;
        std::vector<std::string> order;
        tMLStyle* style;
    } steps[] = {{1, {"Mo", "Su", "Tu"}, styleU}, {-1, {"Tu", "Su", "Mo"}, styleD}, {0, {"Mo", "Tu", "Su"}, styleOff}};
    for (const auto& s : steps) {
        MLFunc_Call(head->m_selectAction, head, nullptr, kMLActionActivate, 0);
        table->Refresh(true);
        EXPECT_EQ(table->m_sortDirection, s.direction);
        EXPECT_EQ(rows(), s.order) << s.direction;
        EXPECT_EQ(head->GetStyle(), s.style) << s.direction;
    }
    EXPECT_EQ(table->m_sortColumn, -1);
    table->m_tableFlags |= tMLTable::kMustSort;
    const int expected[] = {1, -1, 1};
    for (int d : expected)
        EXPECT_EQ(table->SortColumn(0, 0), d);
}

TEST_F(MLTable, CollationSkipsGroupsAndPutsCapitalsBeforeSmallLetters)
{
    const struct {
        uint32_t code, weight;
    } weights[] = {{'0', 2}, {'9', 11}, {'A', 46}, {'a', 47}, {'B', 74}, {'b', 75}, {'Z', 308}, {'z', 309},
                   {1, 316},  {' ', 347}, {0, 0},    {600, 600}};
    for (const auto& w : weights)
        EXPECT_EQ(MLTable_SortWeight(w.code), w.weight) << w.code;
    // Accented letters follow their base letter, before the next one.
    EXPECT_GT(MLTable_SortWeight(0xE9), MLTable_SortWeight('e'));  // e acute
    EXPECT_LT(MLTable_SortWeight(0xE9), MLTable_SortWeight('F'));
    EXPECT_GT(MLTable_SortWeight(0xC5), MLTable_SortWeight('a'));  // A ring
    EXPECT_LT(MLTable_SortWeight(0xC5), MLTable_SortWeight('B'));
    const struct {
        const char *a, *b;
        int sign;
    } cases[] = {
        {"{pic}Alpha", "alpha", -1},  // the group is skipped, the capital is lighter
        {"[b]Beta", "Beta", 0},       // a bracketed group too
        {"[[x]", "x", -1},            // a doubled bracket is a character, not a group
        {"abc{never", "abc", 0},      // an open group ends the key
        {"abc[never", "abc", 0},
        {"ab", "abc", -1},            // the shorter first
        {"a b", "ab", 1},             // a space after every letter
        {"2", "10", 1},               // characters, not numbers
        {nullptr, "", -1},            // no text before any text
    };
    for (const auto& c : cases) {
        const int r = MLTable_CompareText(c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << (c.a ? c.a : "null") << " / " << c.b;
    }
}

TEST_F(MLTable, ColumnsBeyondTheRequiredOnesMeasureNothing)
{
    tMLTableR* r = Row(table, "row");
    tMLTableD* c0 = Cell(r, "c0", 40);
    tMLTableD* c1 = Cell(r, "c1", 50);
    EXPECT_EQ(c0->m_column, 0);
    EXPECT_EQ(c1->m_column, 1);
    table->m_requiredColumns = 1;
    EXPECT_EQ(table->MeasureWidth(), 40);
    EXPECT_EQ(c1->m_width, 0);
    table->m_requiredColumns = 32;
    EXPECT_EQ(table->MeasureWidth(), 90);
}

TEST_F(MLTable, FlexibleColumnsShareTheSpareWidthByWeight)
{
    // Cells of minimum widths 40 (fixed), 20 (weight 2) and 20 (weight 3)
    // in a table 200 wide; then the weight-2 column's minimum rises to 70,
    // above its share, and it leaves the sharing.
    tMLTableR* r = Row(table, "row");
    auto* narrow = new tMLStyle((m_group + "SNarrow").c_str());
    narrow->m_minWidth = 20;
    auto* wide = new tMLStyle((m_group + "SWide").c_str());
    wide->m_minWidth = 70;
    tMLTableD* c0 = Cell(r, "c0", 40);
    tMLTableD* c1 = Cell(r, "c1", -2);
    tMLTableD* c2 = Cell(r, "c2", -3);
    c1->SetStyle(narrow, false);
    c2->SetStyle(narrow, false);
    table->m_initialWidth = 200;
    auto widths = [&] {
        table->Layout();
        return std::vector<int>{c0->m_width, c1->m_width, c2->m_width};
    };
    EXPECT_EQ(widths(), (std::vector<int>{40, 64, 96}));
    EXPECT_EQ(c2->m_posX, 104);
    c1->SetStyle(wide, false);
    EXPECT_EQ(widths(), (std::vector<int>{40, 70, 90}));
}

TEST_F(MLTable, RowsOnlyUnderTablesAndCellsOnlyUnderRows)
{
    tMLTableR* r = Row(table, "row");
    auto* nested = static_cast<tMLTableR*>(MLControl_New((m_group + "nested").c_str(), tMLTableR::kKind, nullptr));
    EXPECT_FALSE(nested->AppendTo(r));
    EXPECT_EQ(nested->GetParent(), nullptr);
    auto* cell = static_cast<tMLTableD*>(MLControl_New((m_group + "cell").c_str(), tMLTableD::kKind, nullptr));
    EXPECT_FALSE(cell->AppendTo(table));
    EXPECT_FALSE(cell->InsertAfter(r));
    // Through a plain container a row still reaches its table.
    auto* box = new tMLBaseControl((m_group + "box").c_str(), nullptr, 0);
    box->AppendTo(table);
    EXPECT_TRUE(nested->AppendTo(box));
    EXPECT_TRUE(cell->AppendTo(nested));
}

// Closing the screen lets the template's clones and the cells' data-type
// texts go; the next refresh asks the source again and clones anew.
TEST_F(MLTable, ReleasedTablesDropTheirClonesAndCloneAgainOnTheNextRefresh)
{
    tMLTableR* t = Template();
    ds->SetNames({"Mo", "Tu", "Su"});
    ds->rows = 3;
    table->Refresh(true);
    ASSERT_EQ(Texts(table), (std::vector<std::string>{"Mo", "Tu", "Su"}));
    table->ReleaseResources();
    EXPECT_EQ(table->CountChildren(), 1);
    EXPECT_FALSE(t->IsShown());
    EXPECT_EQ(t->m_selectFnParam, -1);
    EXPECT_EQ(t->m_groupFirst, nullptr);
    EXPECT_FALSE(t->GetChild()->HasText()) << "the cell's data-type text is let go";
    table->Refresh(true);
    EXPECT_EQ(Texts(table), (std::vector<std::string>{"Mo", "Tu", "Su"}));
    EXPECT_EQ(t->m_selectFnParam, 0);
}

// Rows coming in above the highlighted row: with "RowsAddedAtTop" the
// highlight follows its contents to the row as many rows further on.
TEST_F(MLTable, AddedRowsAtTheTopMoveTheHighlightWithItsRow)
{
    auto* screen = new tMLScreen((m_group + "screen").c_str(), false, false);
    tMLBaseControl* root = MLControl_New((m_group + "root").c_str(), 0, nullptr);
    screen->SetRoot(root);
    ASSERT_TRUE(table->AppendTo(root));
    table->m_tableFlags |= tMLTable::kRowsAddedAtTop;
    Template();
    ds->rows = 3;
    MLControl_SetRefreshingScreen(screen);
    table->Refresh(true);
    auto rowAt = [&](int index) {
        for (tMLBaseControl* r = table->GetChild(); r; r = r->GetNext())
            if (r->m_selectFnParam == index)
                return r;
        return static_cast<tMLBaseControl*>(nullptr);
    };
    ASSERT_NE(rowAt(1), nullptr);
    screen->m_highlight[0] = rowAt(1)->GetChild();
    ds->rows = 5;
    table->Refresh(true);
    MenuLib_ApplyHighlightRequests();
    MLControl_SetRefreshingScreen(nullptr);
    ASSERT_NE(rowAt(3), nullptr);
    EXPECT_EQ(screen->GetHighlight(0), rowAt(3)->GetChild());
}

// A data source serving rows of two levels: a table of outer rows whose
// cells hold tables of inner rows from the same source. Each fill records
// the parent row the source was last told.
class tMLNestedTestDS : public tMLDS {
public:
    explicit tMLNestedTestDS(const char* path) : tMLDS(path, true) {}
    int32_t GetRowCount(int32_t parentRow) override
    {
        parent = parentRow;
        return parentRow == 0 ? 3 : 1;
    }
    void SetParentRow(int32_t parentRow) override { parent = parentRow; }
    void FillRow(int32_t row, tMLBaseControl*) override
    {
        fills.push_back(std::to_string(parent) + ":" + std::to_string(row));
    }
    int32_t parent = -1;
    std::vector<std::string> fills;
};

// After an outer row's inner rows told the shared source their own parent
// row, the next outer row tells it its parent again before it is filled.
TEST_F(MLTable, OuterRowsTellTheSourceTheirParentAgainAfterNestedRows)
{
    auto* nds = new tMLNestedTestDS((m_group + "nds").c_str());
    tMLTableR* outer = Row(table, "outer");
    outer->m_dataBinding = m_group + "nds/[rows]";
    tMLTableD* cell = Cell(outer, "cell", 30);
    auto* inner = static_cast<tMLTable*>(MLControl_New((m_group + "inner").c_str(), tMLTable::kKind, nullptr));
    ASSERT_TRUE(inner->AppendTo(cell));
    inner->m_selectFnParam = 7;
    tMLTableR* innerRow = Row(inner, "innerrow");
    innerRow->m_dataBinding = m_group + "nds/[rows]";
    table->Refresh(true);
    EXPECT_EQ(nds->fills, (std::vector<std::string>{"0:0", "7:0", "0:1", "7:0", "0:2", "7:0"}));
}

}  // namespace

namespace {

// A sort moves the rows' contents (texts and row indices) and leaves the
// highlight on the row where it was; rows holding a disabled control sort by
// neighbour swaps, and both ways give the same order.
class MLTableSort : public MLTable {
protected:
    void Run(bool alsoDisabled)
    {
        Template();
        ds->rows = 5;
        ds->SetNames({"d", "b", "e", "a", "c"});
        table->m_sortColumn = 0;
        table->m_sortDirection = 1;
        table->Refresh(true);
        ASSERT_EQ(Texts(table), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
        std::vector<tMLBaseControl*> rows;
        for (tMLBaseControl* r = table->GetChild(); r; r = r->GetNext())
            rows.push_back(r);
        ASSERT_EQ(rows.size(), 5u);
        EXPECT_EQ(rows[0]->m_selectFnParam, 3) << "\"a\" came from row 3";
        rows[1]->GetChild()->m_state = 1;
        if (alsoDisabled)
            rows[4]->GetChild()->m_state = 3;
        table->SortColumn(0, -1);
        table->Refresh(true);
        EXPECT_EQ(Texts(table), (std::vector<std::string>{"e", "d", "c", "b", "a"}));
        EXPECT_EQ(rows[0]->m_selectFnParam, 2) << "\"e\" came from row 2";
        EXPECT_EQ(rows[1]->GetChild()->m_state & 3, 1) << "the highlight stays on the second row";
        EXPECT_EQ(rows[2]->GetChild()->m_state & 3, 0);
    }
};

TEST_F(MLTableSort, ContentsMoveAndTheHighlightStaysInPlace)
{
    Run(false);
}

TEST_F(MLTableSort, WithADisabledCellNeighbourSwapsGiveTheSameOrder)
{
    Run(true);
}

}  // namespace
