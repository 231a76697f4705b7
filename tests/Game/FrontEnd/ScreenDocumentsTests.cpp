// The front end's screen documents as the game reads them: every screen
// "main" loads, with the screens' data sources in place first (a document
// binds a control only to a data source that exists).

#include "../GameFixture.h"
#include "Game/DB/TWAppearanceDB.h"
#include "Game/FrontEnd/TWFrontEnd.h"
#include "MenuLib/MLControl.h"
#include "MenuLib/MLDataSource.h"
#include "MenuLib/MLMenu.h"
#include "MenuLib/MLScreen.h"
#include "PXAsset.h"
#include "PXAssetGroup.h"

#include <string>

namespace {

// Table rows bind the list they repeat over, and buttons with their own text
// bind the value their action steps; neither shows the value.
constexpr int32_t kScreenDocsRowKind = 6;

void ScreenDocsFindSilent(const tMLScreen* screen, const tMLBaseControl* c, std::string* silent)
{
    for (; c; c = c->GetNext()) {
        if (!c->m_dataBinding.empty() && !c->GetDataType() && c->GetKind() != kScreenDocsRowKind && !*c->GetText())
            *silent += std::string(" ") + screen->GetName() + "/" + c->GetName();
        ScreenDocsFindSilent(screen, c->GetChild(), silent);
    }
}

}  // namespace

class ScreenDocumentsTest : public GameDataTest {};

// A control bound to a value shows it only through its data type; without
// one it stays blank whatever the data source holds.
TEST_F(ScreenDocumentsTest, EveryControlBoundToAValueHasADataType)
{
    tTWAppearanceDB::Get()->Clear();
    ASSERT_TRUE(tTWAppearanceDB::Get()->Load("data/appearance.xml"));
    tMLMenuManager::Get()->Reset();
    ASSERT_TRUE(ScreenController_CreateDataSources());
    if (!MenuLib_GetGlobalDS())
        MenuLib_Init();
    // Read into a group of the test's own, so the other tests' screens stay
    // as they are; the bindings name their data sources by full path.
    tPXAssetGroup* saved = PXAssetPool_GetCurrentGroup();
    PXAssetPool_CreateGroup("//ScreenDocsCheck/", true);
    tMLScreen* main = tMLScreen::Find("main", true);
    ASSERT_NE(main, nullptr);
    main->Load(0);
    main->DropRef();
    if (saved)
        PXAssetPool_SetCurrentGroup(saved);
    int screens = 0;
    std::string silent;
    {
        tPXAssetIterator it(PXAssetPool_FindGroup("//ScreenDocsCheck/main/"), kMLScreenCode, true);
        while (tPXAsset* a = it.Next()) {
            auto* screen = static_cast<tMLScreen*>(a);
            ScreenDocsFindSilent(screen, screen->GetRoot(), &silent);
            ++screens;
        }
    }
    PXAssetPool_DeleteGroup("//ScreenDocsCheck");
    EXPECT_GT(screens, 20);
    EXPECT_EQ(silent, "");
    tMLMenuManager::Get()->Reset();
    tTWAppearanceDB::Get()->Clear();
}
