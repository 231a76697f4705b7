// Data sources: found by path from any current group, variables by name
// without regard to case, the row protocol, and the global data source's
// variables, shortcuts and copied texts.

#include "MenuDocs.h"

#include "MenuLib/MLControl.h"
#include "MenuLib/MLDataSource.h"
#include "PXAssetGroup.h"

#include <string>

namespace {

class MLDataSources : public menu_test::tMenuDocs {};

TEST_F(MLDataSources, GlobalDataSourceVariablesAndRows)
{
    auto* ds = new tMLGlobalDS((m_group + "Orvane/MLGlobalDS").c_str(), true);
    // Found by path whatever the current group.
    PXAssetPool_CreateGroup("//mlelsewhere/", true);
    tPXVars* vars = nullptr;
    tPXVars::tEntry* title = MenuLib_FindDSVariable((m_group + "Orvane/MLGlobalDS/Title").c_str(), &vars);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(vars, &ds->Vars());
    EXPECT_EQ(MenuLib_FindDSVariable((m_group + "Orvane/MLGlobalDS/title").c_str(), nullptr), title);
    EXPECT_EQ(MenuLib_FindDSVariable((m_group + "Orvane/MLGlobalDS/Nothing").c_str(), nullptr), nullptr);
    EXPECT_EQ(MenuLib_FindDSVariable((m_group + "Orvane/NoSource/Title").c_str(), nullptr), nullptr);
    EXPECT_EQ(MenuLib_FindDSVariable("Title", nullptr), nullptr);

    // Initial values.
    struct Case {
        const char* name;
        int32_t value;
    } ints[] = {{"Platform", 4}, {"PlatformIsPSP", 0}, {"PlatformIsPC", 1}, {"Highlighted", 0}};
    for (const Case& c : ints) {
        int32_t v = -1;
        EXPECT_TRUE(MenuLib_ReadVarInt(vars, c.name, &v)) << c.name;
        EXPECT_EQ(v, c.value) << c.name;
    }
    tPXVars::tEntry* array = vars->FindByName("TestArray");
    ASSERT_NE(array, nullptr);
    const uint32_t* w = vars->Values() + array->offset;
    EXPECT_EQ(w[0], 3u);
    EXPECT_EQ(w[3], 6u);
    tPXVars::tEntry* strings = vars->FindByName("TestStringArray");
    ASSERT_NE(strings, nullptr);
    EXPECT_STREQ(vars->GetStringAt(strings->offset + 2), "Tu");
    EXPECT_NE(std::string(ds->GetBuildDate()).find(' '), std::string::npos);

    // Rows: "RowTest" is the row times the multiplier (2, then as set).
    tMLDS plain("plain", false);
    EXPECT_EQ(plain.GetRowCount(5), 0);
    ds->FillRow(3, nullptr);
    EXPECT_EQ(vars->GetInt(PXAsset_Code("RowT")), 6);
    EXPECT_EQ(ds->GetRowCount(4), 4);
    ds->FillRow(3, nullptr);
    EXPECT_EQ(vars->GetInt(PXAsset_Code("RowT")), 12);

    // Shortcuts stay on while the always-show setting is.
    ds->SetNextPrev(false, false);
    EXPECT_EQ(vars->GetInt(PXAsset_Code("SCut")), 1);
    MenuLib_SetAlwaysShowShortCuts(false);
    ds->SetNextPrev(false, false);
    EXPECT_EQ(vars->GetInt(PXAsset_Code("SCut")), 0);
    ds->SetNextPrev(true, false);
    EXPECT_EQ(vars->GetInt(PXAsset_Code("SCut")), 1);
    MenuLib_SetAlwaysShowShortCuts(true);

    // Texts given are copied: the caller's buffer may go.
    {
        std::string tip = "a passing tip";
        ds->SetToolTip(tip.c_str());
        tip.assign(tip.size(), 'x');
    }
    EXPECT_STREQ(ds->GetToolTip(), "a passing tip");

    // A control bound to a global variable reads it at its refresh.
    auto* c = new tMLBaseControl((m_group + "bound").c_str(), nullptr, 0);
    auto* child = new tMLBaseControl((m_group + "boundchild").c_str(), nullptr, 0);
    child->AppendTo(c);
    ASSERT_TRUE(child->SetVisibleBinding((m_group + "Orvane/MLGlobalDS/Progress").c_str()));
    ds->SetProgress(0);
    c->Refresh(true);
    EXPECT_FALSE(child->IsVisible());
    ds->SetProgress(50);
    c->Refresh(true);
    EXPECT_TRUE(child->IsVisible());
    ds->Reset();
    EXPECT_EQ(ds->GetProgress(), 0);
}

}  // namespace
