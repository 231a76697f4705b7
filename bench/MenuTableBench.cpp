// Menu tables: a frame of a 48-row, 6-column table sorted by its text column,
// with three sliders and eight buttons whose highlight animations run,
// refreshed, laid out and drawn on the null device (goal: under 1 ms); and
// the table's own sort of its 48 rows by their texts against std::sort over
// the same keys with the same comparison (goal: within 5x). Each sort turns
// the order round (up, then down), so every round has the whole work to do.

#include "BenchMenu.h"
#include "BenchRatio.h"

#include "MenuLib/MLAnim.h"
#include "MenuLib/MLControl.h"
#include "MenuLib/MLDataSource.h"
#include "MenuLib/MLDataType.h"
#include "MenuLib/MLMenu.h"
#include "MenuLib/MLScreen.h"
#include "MenuLib/MLSlider.h"
#include "MenuLib/MLStyle.h"
#include "MenuLib/MLTable.h"
#include "PX2D.h"
#include "PXAsset.h"
#include "PXScreen.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kTableRows = 48;
constexpr int kTableColumns = 6;
constexpr int kTableButtons = 8;
constexpr int kTableSliders = 3;

// 48 rows: a name (mixed case, some with a braced group first) and five scores.
class tTableBenchDS : public tMLDS {
public:
    explicit tTableBenchDS(const char* path) : tMLDS(path, true)
    {
        static const tPXVars::tDesc kVars[] = {{tPXVars::kVarSize13, "Name", 1, 0, kTableRows},
                                               {tPXVars::kVarSize12, "Score", 2, 0, kTableRows},
                                               {tPXVars::kInt, "Level", 3, 0, 0},
                                               {0, nullptr, 0, 0, 0}};
        Vars().InitFromTableEx(kVars);
        static const char* const kFirst[] = {"ash", "Bel", "cor", "Dun", "eve", "Fal", "gor", "Hal"};
        static const char* const kLast[] = {"wick", "ton", "ley", "more", "by", "ford"};
        for (int i = 0; i < kTableRows; ++i) {
            const int k = (i * 29 + 7) % kTableRows;
            char name[48];
            std::snprintf(name, sizeof name, "%s%s%s %d", k % 5 == 0 ? "{b}" : "", kFirst[k % 8], kLast[(k / 8) % 6],
                          k);
            names.push_back(name);
            Vars().SetStringElement(Vars().FindById(1), i, names.back().c_str());
            Vars().SetIntElement(Vars().FindById(2), i, 60 + (k * 13) % 40);
        }
        Vars().SetInt(3, 60);
    }
    int32_t GetRowCount(int32_t) override { return kTableRows; }
    std::vector<std::string> names;
};

tTableBenchDS* g_tableBenchDS = nullptr;
tMLScreen* g_tableBenchScreen = nullptr;
tMLTable* g_tableBenchTable = nullptr;

tMLStyle* TableBenchStyle(const char* name, uint32_t colour)
{
    auto* style = new tMLStyle(name, "", true, 1, 60);
    style->m_minWidth = style->m_minHeight = 0;
    for (int s = 0; s < 8; ++s)
        style->SetColour(0, colour + uint32_t(s) * 0x10u, s, -1);
    return style;
}

tMLBaseControl* TableBenchMake(const std::string& name, int32_t kind, tMLStyle* style, tMLBaseControl* parent)
{
    tMLBaseControl* c = MLControl_New(("//menutablebench/" + name).c_str(), kind, style);
    c->AppendTo(parent);
    return c;
}

void MakeTableBench()
{
    PXAssetPool_CreateGroup("//menutablebench/", true);
    g_tableBenchDS = new tTableBenchDS("//menutablebench/ds");
    tMLStyle* cellStyle = TableBenchStyle("//menutablebench/SCell", 0xFF203040u);
    tMLStyle* rowStyle = TableBenchStyle("//menutablebench/SRow", 0xFF102030u);
    tMLStyle* sliderStyle = TableBenchStyle("//menutablebench/SSlider", 0xFFFFFFFFu);

    g_tableBenchScreen = new tMLScreen("//menutablebench/screen", false, false);
    auto* root = new tMLBaseControl("//menutablebench/root", nullptr, 0);
    root->m_initialWidth = root->m_initialHeight = -100;
    g_tableBenchScreen->SetRoot(root);

    g_tableBenchTable = static_cast<tMLTable*>(TableBenchMake("table", tMLTable::kKind, rowStyle, root));
    g_tableBenchTable->SetBreak(2);
    tMLBaseControl* row = TableBenchMake("row", tMLTableR::kKind, rowStyle, g_tableBenchTable);
    row->m_dataBinding = "//menutablebench/ds/[rows]";
    row->SetFlag(tMLBaseControl::kSort, true);
    for (int column = 0; column < kTableColumns; ++column) {
        tMLBaseControl* cell =
            TableBenchMake("cell" + std::to_string(column), tMLTableD::kKind, cellStyle, row);
        cell->m_initialWidth = int16_t(column == 0 ? 120 : 48);
        cell->m_initialHeight = 8;
        cell->m_inherit &= uint8_t(~tMLBaseControl::kInheritWidth);
        cell->m_dataBinding = column == 0 ? "//menutablebench/ds/Name" : "//menutablebench/ds/Score";
        cell->SetFlag(tMLBaseControl::kArrayIndexFromRow, true);
        cell->SetFlag(tMLBaseControl::kSort, column == 0);
        cell->SetDataType(tMLBaseControl::tDataType::FindByName(column == 0 ? "string" : "integer"));
    }
    g_tableBenchTable->m_sortColumn = 0;
    g_tableBenchTable->m_sortDirection = 1;

    for (int i = 0; i < kTableSliders; ++i) {
        auto* slider = static_cast<tMLSlider*>(
            TableBenchMake("slider" + std::to_string(i), tMLSlider::kKind, sliderStyle, root));
        slider->SetBreak(2);
        slider->m_initialWidth = 200;
        slider->m_initialHeight = 12;
        slider->SetPartCount(2);
        slider->SetPartProperty(tMLSlider::kLevel, "//menutablebench/ds/Level", 0);
        slider->SetPartProperty(tMLSlider::kColour, "FF30C030", 0);
        slider->SetPartProperty(tMLSlider::kLevel, "100", 1);
        slider->SetPartProperty(tMLSlider::kColour, "FF303030", 1);
    }

    tMLStyle* buttonStyle = TableBenchStyle("//menutablebench/SButton", 0xFF305090u);
    buttonStyle->m_anims[1] = BenchMenu_MakePulse("pulse");
    buttonStyle->m_highlightAnimSpeed = 6;
    BenchMenu_AddAnimatedButtons("//menutablebench/button", buttonStyle, root, kTableButtons, 120, 24);
    g_tableBenchScreen->m_refresh = tMLScreen::kRefreshAlways | tMLScreen::kLayoutAlways;
}

void BM_SortedTableFrame(benchmark::State& state)
{
    for (auto _ : state) {
        MLMenu_AdvanceTicks(17);
        g_tableBenchScreen->Update();
        g_tableBenchScreen->Draw();
        PX2D_Flush();
    }
}
BENCHMARK(BM_SortedTableFrame)->UseRealTime();

void BM_TableTextSort(benchmark::State& state)
{
    g_tableBenchTable->Refresh(true);
    int32_t direction = 1;
    for (auto _ : state) {
        direction = -direction;
        g_tableBenchTable->m_sortDirection = direction;
        g_tableBenchTable->Sort();
    }
    g_tableBenchTable->m_sortDirection = 1;
}
BENCHMARK(BM_TableTextSort)->UseRealTime();

void BM_StdSortSameKeys(benchmark::State& state)
{
    std::vector<const char*> keys;
    for (const std::string& n : g_tableBenchDS->names)
        keys.push_back(n.c_str());
    std::sort(keys.begin(), keys.end(), [](const char* x, const char* y) { return MLTable_CompareText(x, y) < 0; });
    int32_t direction = 1;
    for (auto _ : state) {
        direction = -direction;
        std::sort(keys.begin(), keys.end(), [direction](const char* x, const char* y) {
            return MLTable_CompareText(x, y) * direction < 0;
        });
        benchmark::DoNotOptimize(keys.data());
    }
}
BENCHMARK(BM_StdSortSameKeys)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    BenchMenu_Open();
    MakeTableBench();
    // One frame first: the rows are cloned and sorted once before timing.
    MLMenu_AdvanceTicks(17);
    g_tableBenchScreen->Update();
    g_tableBenchScreen->Draw();
    PX2D_Flush();
    tRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto t = reporter.times.find("BM_SortedTableFrame/real_time");
    if (t != reporter.times.end()) {
        const double ms = t->second / 1e6;
        std::printf("48 x 6 sorted table, three sliders and eight animated buttons refreshed, laid out and drawn: "
                    "%.4f ms a frame (goal under 1 ms: %s)\n",
                    ms, ms < 1.0 ? "met" : "missed");
    }
    PrintRatio(reporter, "menu tables", "48-row text sort against std::sort over the same keys",
               "BM_TableTextSort/real_time", "BM_StdSortSameKeys/real_time", "5");
    int shown = 0;
    for (tMLBaseControl* r = g_tableBenchTable->GetChild(); r; r = r->GetNext())
        shown += r->IsShown() ? 1 : 0;
    std::printf("rows shown: %d\n", shown);
    PXScreen_Destroy();
    benchmark::Shutdown();
    return 0;
}
