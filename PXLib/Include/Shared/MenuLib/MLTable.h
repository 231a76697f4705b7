#pragma once
// Tables: rows of cells in columns, rows cloned from a data-row template for
// every row a data source reports, columns sized from their widest cell,
// flexible columns sharing the spare width, rows repeated side by side, and
// rows sorted by a column ("//MenuLib/FSortColumn").

#include "MenuLib/MLControl.h"

#include <cstdint>
#include <string>
#include <vector>

class tMLTableR;

class tMLTable : public tMLBaseControl {
public:
    static constexpr int32_t kKind = 5;
    static constexpr int32_t kMaxColumns = 32;
    static constexpr int32_t kMaxTemplates = 4;
    enum : uint32_t {
        kRowsAddedAtTop = 0x1,
        kEstimateNumRows = 0x2,
        kMustSort = 0x4,
        kAlterStateSetOnSort = 0x8,
        kNoTDs = 0x10,
    };

    tMLTable(const char* name, tMLStyle* style);

    tMLBaseControl* CreateInstance(const char* name) override;
    void CopyFrom(const tMLBaseControl& other) override;
    void Refresh(bool force) override;
    int32_t MeasureWidth() override;
    bool LayoutHeight() override;
    // Every data-row template lets its cloned rows go and forgets its row
    // count (the next refresh asks its source again and clones anew).
    void ReleaseResources() override;

    // Steps or sets the sort direction of a column and marks the header's
    // sort cells; returns the new direction (1 up, -1 down, 0 off).
    int32_t SortColumn(int32_t column, int32_t direction);
    // Puts the sortable rows in the order of their keys (from the last
    // refresh) in the current direction, swapping row contents.
    void Sort();

    int16_t m_rowInsetLeft = 0, m_rowInsetRight = 0;
    int16_t m_columnWidths[kMaxColumns] = {};
    int16_t m_columnFlex[kMaxColumns] = {};
    int32_t m_requiredColumns = kMaxColumns;
    int32_t m_measuredColumns = 0;
    int32_t m_fittingColumns = 0;
    uint32_t m_tableFlags = 0;
    tMLTableR* m_firstSortRow = nullptr;
    tMLTableR* m_lastSortRow = nullptr;
    int32_t m_rowCounts[kMaxTemplates] = {};
    int32_t m_rowsAcross = 1;
    int32_t m_firstRowIndex = 0;
    int32_t m_sortColumn = -1;
    int32_t m_sortKind = 0;
    int32_t m_sortDirection = 0;
    tMLBaseControl* m_shortLastLine = nullptr;
    // Column x positions of the last arrangement.
    int16_t m_columnX[kMaxColumns] = {};
    int16_t m_columnArranged[kMaxColumns] = {};

private:
    friend class tMLTableR;
    bool m_forceRest = false;
    // With "RowsAddedAtTop": the row holding the highlight of the last slot
    // that has one, noted before the rows change.
    tMLBaseControl* m_highlightRow = nullptr;
    bool UpdateTemplates(tMLBaseControl* parent, int32_t* linePos, int32_t* templateIndex, bool force);
    bool HandleTemplate(tMLTableR* q, int32_t index, int32_t* linePos, bool force);
    // The data-row templates in the order the update finds them.
    void FindTemplates(tMLBaseControl* parent, std::vector<tMLTableR*>* out);
};

class tMLTableR : public tMLBaseControl {
public:
    static constexpr int32_t kKind = 6;
    tMLTableR(const char* name, tMLStyle* style);

    tMLBaseControl* CreateInstance(const char* name) override;
    void Refresh(bool force) override;
    int32_t MeasureWidth() override;
    bool LayoutHeight() override;
    bool AppendTo(tMLBaseControl* parent) override;
    bool InsertAfter(tMLBaseControl* sibling) override;
    bool InsertBefore(tMLBaseControl* sibling) override;

    // A data-row template: bound to a data source without a variable.
    bool IsTemplate() const;

    tMLTableR* m_groupFirst = nullptr;
    // The sort key: an integer, a float or a text.
    int32_t m_sortInt = 0;
    float m_sortFloat = 0.0f;
    std::string m_sortText;
    bool m_sortHasText = false;
    // The text key's collation weights while the table sorts (ending in 0).
    std::vector<uint32_t> m_sortWeights;
};

class tMLTableD : public tMLBaseControl {
public:
    static constexpr int32_t kKind = 7;
    tMLTableD(const char* name, tMLStyle* style);

    tMLBaseControl* CreateInstance(const char* name) override;
    void CopyFrom(const tMLBaseControl& other) override;
    void Refresh(bool force) override;
    int32_t MeasureWidth() override;
    bool AppendTo(tMLBaseControl* parent) override;
    bool InsertAfter(tMLBaseControl* sibling) override;
    bool InsertBefore(tMLBaseControl* sibling) override;
    // One more than the nearest earlier sibling cell's, 0 for the first.
    void UpdateColumn();

    uint8_t m_column = 0;
};

// The collation weight of a character code (codes 511 and up weigh their
// code).
uint32_t MLTable_SortWeight(uint32_t code);
// Compares two sort texts: braced groups and single-bracketed groups are
// skipped, characters compared by weight; negative when a sorts first.
int32_t MLTable_CompareText(const char* a, const char* b);
// Binds "//MenuLib/FSortColumn" (the menu library's start-up calls it).
void MLTable_BindSortAction();
