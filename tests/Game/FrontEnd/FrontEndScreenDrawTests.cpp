// The front end's screens drawn from their own documents on the 640 x 480
// headless screen, with the font table of the root document: texts large
// enough to read once a 4:3 window shrinks the 1280 x 960 canvas, every
// profile slot named, the player-slot table inside its panel with the
// controllers' marks, the menus and the dialog boxes in the middle.

#include "../GameFixture.h"

#include "Game/FrontEnd/TWFrontEnd.h"
#include "Game/FrontEnd/TWFrontEndScreens.h"
#include "Game/FrontEnd/TWMultiplayerScreens.h"
#include "Game/HUD/TWHUDPanels.h"
#include "Game/SaveGame/SavedGame.h"

#include "MenuLib/MLControl.h"
#include "MenuLib/MLDataSource.h"
#include "MenuLib/MLMenu.h"
#include "MenuLib/MLScreen.h"
#include "MenuLib/MLStyle.h"
#include "MenuLib/MLXML.h"
#include "PX2D.h"
#include "PXFont.h"
#include "PXLib/PXBitmap/BitmapTestSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The tag that starts with `open` at or after `from` in a document, up to its
// '>'; empty when there is none.
std::string FrontEndDrawTag(const std::string& doc, const char* open, size_t from)
{
    const size_t at = doc.find(open, from);
    const size_t end = at == std::string::npos ? at : doc.find('>', at);
    return end == std::string::npos ? std::string() : doc.substr(at, end - at);
}

// An attribute's value in a tag, as written between its quotes.
std::string FrontEndDrawAttr(const std::string& tag, const char* name)
{
    const std::string key = std::string(" ") + name + "=\"";
    const size_t at = tag.find(key);
    if (at == std::string::npos)
        return std::string();
    const size_t end = tag.find('"', at + key.size());
    return tag.substr(at + key.size(), end - at - key.size());
}

class FrontEndScreenDrawTest : public bitmap_test::tHeadlessScreenTest<GameDataTest> {
protected:
    void SetUp() override
    {
        tHeadlessScreenTest::SetUp();
        if (!host)
            return;
        tMLMenuManager::Get()->Reset();
        MenuLib_SetLayout(1280, 960, 1.0f, 1.0f);
        ASSERT_TRUE(ScreenController_CreateDataSources());
        if (!MenuLib_GetGlobalDS())
            MenuLib_Init();
        // The root document's font table, as the game loads it.
        std::ifstream in(std::string(WF_TEST_BINARY_DIR) + "/data/Screens/main.xml");
        std::stringstream text;
        text << in.rdbuf();
        const std::string doc = text.str();
        const std::string counts = FrontEndDrawTag(doc, "<setnumfonts", 0);
        ASSERT_FALSE(counts.empty());
        PXFontPlot_Init(2048);
        MLStyle_SetFontTableSize(std::stoi(FrontEndDrawAttr(counts, "Sizes")), std::stoi(FrontEndDrawAttr(counts, "Styles")));
        for (size_t at = doc.find("<loadfont"); at != std::string::npos; at = doc.find("<loadfont", at + 1)) {
            const std::string font = FrontEndDrawTag(doc, "<loadfont", at);
            MLStyle_LoadFont(std::stoi(FrontEndDrawAttr(font, "Size")), std::stoi(FrontEndDrawAttr(font, "Style")),
                             FrontEndDrawAttr(font, "File").c_str(), 1.0f, 1.0f, 0.0f);
        }
        ASSERT_NE(MLStyle_GetFont(0, 0), nullptr) << "the data fonts are built with the data";
    }
    void TearDown() override
    {
        if (host) {
            // No slot screen outlives its document.
            tScreenPlayerControllerMenu::UseScreenForTests(nullptr);
            tMLMenuManager::Get()->Reset();
            MLStyle_SetFontTableSize(0, 0);
        }
        tHeadlessScreenTest::TearDown();
    }
    // A screen document opened alone, laid out and drawn over black; `loaded`
    // runs between the reading and the opening.
    tMLScreen* Draw(const char* file, void (*loaded)(tMLScreen*) = nullptr)
    {
        tMLMenuManager::Get()->Reset();
        auto* screen = new tMLScreen(("fedraw" + std::to_string(++m_serial)).c_str(), false, false);
        tMLXML xml;
        xml.Load(file, false, nullptr, screen);
        if (!screen->GetRoot())
            return nullptr;
        if (loaded)
            loaded(screen);
        tMLMenuManager::Get()->OpenScreen(screen, -1, 0, nullptr, false);
        PX2D_Clear(0xFF000000u, 0);
        screen->AddRefreshFlags(tMLScreen::kLayoutOnce);
        tMLMenuManager::Get()->Update(1.0f / 60.0f);
        tMLMenuManager::Get()->Draw();
        PX2D_Flush();
        m_pixels = bitmap_test::BackBuffer(640, 480);
        return screen;
    }
    uint32_t At(int x, int y) const { return m_pixels[size_t(y) * 640 + size_t(x)] & 0xFFFFFFu; }
    int m_serial = 0;
    std::vector<uint32_t> m_pixels;
};

bool FrontEndDrawNear(uint32_t pixel, uint32_t rgb)
{
    for (int shift = 0; shift <= 16; shift += 8)
        if (std::abs(int((pixel >> shift) & 0xFF) - int((rgb >> shift) & 0xFF)) > 6)
            return false;
    return true;
}

TEST_F(FrontEndScreenDrawTest, ProfileSlotsAreNamedInTextThatReadsInAFourByThreeWindow)
{
    tVelstraSaveSystem* saves = tVelstraSaveSystem::Get();
    saves->ResetAllChunks();
    // One named profile with letters above and below the line; the other
    // three slots are empty and show their default names.
    saves->GetProfile(0)->SetName("Hdpy");
    tScreenProfileSelect::RefreshNames();
    ASSERT_NE(Draw("Screens/profile.xml"), nullptr);
    ASSERT_FALSE(m_pixels.empty());

    // The four slot buttons: bands of rows holding a run of the button's
    // colour; in each, the text's ink (what is neither button nor black).
    constexpr uint32_t kButton = 0x285A96u;  // 40, 90, 150
    struct tBand {
        int top, bottom, inkTop = 480, inkBottom = -1, ink = 0;
    };
    std::vector<tBand> bands;
    for (int y = 0; y < 480; ++y) {
        int left = -1, right = -1;
        for (int x = 0; x < 640; ++x)
            if (FrontEndDrawNear(At(x, y), kButton)) {
                left = left < 0 ? x : left;
                right = x;
            }
        if (right - left < 100)
            continue;
        if (bands.empty() || bands.back().bottom != y - 1)
            bands.push_back({y, y});
        tBand& b = bands.back();
        b.bottom = y;
        for (int x = left; x <= right; ++x)
            if (!FrontEndDrawNear(At(x, y), kButton) && (At(x, y) & 0xC0C0C0u) != 0) {
                ++b.ink;
                b.inkTop = std::min(b.inkTop, y);
                b.inkBottom = std::max(b.inkBottom, y);
            }
    }
    ASSERT_EQ(bands.size(), 4u) << "four profile buttons";
    for (size_t i = 0; i < bands.size(); ++i)
        EXPECT_GT(bands[i].ink, 20) << "slot " << i << " shows no name";
    // "Hdpy" from the top of "H" to the foot of "p": at least 10 of 480
    // rows, i.e. 16 pixels in a 768-high window.
    EXPECT_GE(bands[0].inkBottom - bands[0].inkTop + 1, 10);
    saves->ResetAllChunks();
}

// Four slots side by side inside the panel; under each its controllers'
// marks as pictures, tinted by what the pad does there: its cursor on the slot
// (light), editing it (amber), another pad editing it (grey); a slot no pad
// points at shows none. (One reading of the document: a second one in the
// same run leaves the table's rows from the first.)
TEST_F(FrontEndScreenDrawTest, FourPlayerSlotsStandSideBySideInsideThePanelWithTheirControllerMarks)
{
    // The rows are written for the drawn document.
    tMLScreen* screen = Draw("Screens/multiplayerslots_menu.xml", [](tMLScreen* drawn) {
        tScreenPlayerControllerMenu::ResetForTests();
        tScreenPlayerControllerMenu::UseScreenForTests(drawn);
        tScreenPlayerControllerMenu::GetSlot(0)->indicators[0] = 1;
        tScreenPlayerControllerMenu::GetSlot(1)->indicators[1] = 2;
        tScreenPlayerControllerMenu::GetSlot(2)->indicators[2] = 3;
        // The pictures as the screen shows them while a golfer is drawn: an
        // inline bitmap, which counts as a link.
        for (int32_t i = 0; i < 4; ++i)
            std::snprintf(tScreenPlayerControllerMenu::GetSlot(i)->picture,
                          sizeof tScreenPlayerControllerMenu::GetSlot(i)->picture, "%s",
                          "{//gui/frontend/data_activity}");
    });
    ASSERT_NE(screen, nullptr);
    ASSERT_FALSE(m_pixels.empty());
    ASSERT_EQ(tScreenPlayerControllerMenu::GetShownSlots(), 4);
    // Across the rows (where the golfer pictures stand): a run of the row
    // colour per slot, all within the panel's content (80 canvas units in
    // from either side).
    constexpr uint32_t kRow = 0x0A321Eu;  // 10, 50, 30
    const int y = 150;
    std::vector<std::pair<int, int>> runs;
    for (int x = 0; x < 640; ++x)
        if (FrontEndDrawNear(At(x, y), kRow)) {
            if (runs.empty() || runs.back().second != x - 1)
                runs.push_back({x, x});
            runs.back().second = x;
        }
    ASSERT_EQ(runs.size(), 4u) << "one column per slot";
    EXPECT_GE(runs.front().first, 40);
    EXPECT_LE(runs.back().second, 600);
    for (const auto& r : runs)
        EXPECT_GT(r.second - r.first, 100) << "a slot column of " << r.second - r.first + 1 << " pixels";

    // The marks: each tint's pixels in each slot's column, between the
    // pictures' tops and the buttons (start, below the slots, may be
    // highlighted).
    struct tTint {
        const char* what;
        uint32_t rgb;
    };
    const tTint tints[] = {{"cursor", 0xEBEBEBu}, {"editing", 0xE6AA28u}, {"other editing", 0x6E6E6Eu}};
    for (int slot = 0; slot < 4; ++slot) {
        for (int t = 0; t < 3; ++t) {
            int count = 0;
            for (int row = 100; row < 270; ++row)
                for (int x = runs[size_t(slot)].first; x <= runs[size_t(slot)].second; ++x)
                    count += FrontEndDrawNear(At(x, row), tints[t].rgb) ? 1 : 0;
            if (slot == t)
                EXPECT_GT(count, 30) << "slot " << slot << " shows no " << tints[t].what << " mark";
            else
                EXPECT_LT(count, 5) << "slot " << slot << " shows a " << tints[t].what << " mark";
        }
    }

    // The golfer pictures (inline bitmaps) never take a highlight, by keys or
    // by the pointer; the join buttons do, so that a pad can move its cursor
    // to its slot.
    std::vector<tMLBaseControl*> pictures, joins;
    std::vector<tMLBaseControl*> walk = {screen->GetRoot()};
    while (!walk.empty()) {
        tMLBaseControl* c = walk.back();
        walk.pop_back();
        for (tMLBaseControl* k = c->GetChild(); k; k = k->GetNext())
            walk.push_back(k);
        // The template's controls and their copies in the rows ("picture[1:1]").
        if (c->GetName() && std::strncmp(c->GetName(), "picture", 7) == 0 && c->IsShown())
            pictures.push_back(c);
        if (c->GetName() && std::strncmp(c->GetName(), "join", 4) == 0 && c->IsShown())
            joins.push_back(c);
    }
    ASSERT_EQ(pictures.size(), 4u);
    ASSERT_EQ(joins.size(), 4u);
    for (tMLBaseControl* c : pictures)
        for (bool pointer : {false, true})
            EXPECT_FALSE(c->CanHighlight(false, 0, pointer, 0)) << "a golfer picture takes the highlight";
    for (tMLBaseControl* c : joins)
        EXPECT_TRUE(c->CanHighlight(false, 0, false, 0)) << "a join button takes no highlight";
    tScreenPlayerControllerMenu::UseScreenForTests(nullptr);
    tScreenPlayerControllerMenu::ResetForTests();
}

// The menu screens on the panel: every row of buttons and the title stand in
// the middle of the screen, so that a 4:3 window is not left half empty.
TEST_F(FrontEndScreenDrawTest, MenuButtonsAndTitlesStandInTheMiddleOfTheScreen)
{
    constexpr uint32_t kButton = 0x285A96u, kButtonOver = 0xE6AA28u;  // plain and highlighted
    constexpr uint32_t kTitle = 0xFFF0C8u;                             // 255, 240, 200
    // Screens with one button to a row, with two (audio) and with values
    // beside each other (course selection).
    for (const char* file : {"Screens/main_menu.xml", "Screens/single_player_menu.xml", "Screens/options_menu.xml",
                             "Screens/audio_menu.xml", "Screens/course_selection_menu.xml"}) {
        SCOPED_TRACE(file);
        ASSERT_NE(Draw(file), nullptr);
        ASSERT_FALSE(m_pixels.empty());
        int rows = 0, titleLeft = 640, titleRight = -1;
        for (int y = 0; y < 480; ++y) {
            int left = -1, right = -1;
            for (int x = 0; x < 640; ++x) {
                if (FrontEndDrawNear(At(x, y), kButton) || FrontEndDrawNear(At(x, y), kButtonOver)) {
                    left = left < 0 ? x : left;
                    right = x;
                }
                if (FrontEndDrawNear(At(x, y), kTitle)) {
                    titleLeft = std::min(titleLeft, x);
                    titleRight = std::max(titleRight, x);
                }
            }
            if (right - left < 100)
                continue;
            ++rows;
            EXPECT_NEAR(left, 639 - right, 3) << "buttons from x " << left << " to " << right << " on row " << y;
        }
        EXPECT_GT(rows, 20) << "no buttons drawn";
        ASSERT_GE(titleRight, titleLeft) << "no title drawn";
        EXPECT_NEAR(titleLeft, 639 - titleRight, 12) << "title from x " << titleLeft << " to " << titleRight;
    }
}

// The HUD's panels, every one shown, laid out on the 4:3 canvas (1280 x 960;
// the 16:9 one is as wide): each stays inside it, however wide its rows of
// texts measure.
TEST_F(FrontEndScreenDrawTest, HudPanelsStayInsideTheCanvas)
{
    tMLScreen* screen = Draw("Screens/hud.xml", [](tMLScreen* hud) {
        for (tMLBaseControl* c = hud->GetRoot()->GetChild(); c; c = c->GetNext())
            c->SetVisibleBinding("true");
    });
    ASSERT_NE(screen, nullptr);
    int panels = 0;
    for (tMLBaseControl* c = screen->GetRoot()->GetChild(); c; c = c->GetNext()) {
        if (!c->IsShown() || c->m_width <= 0)
            continue;
        ++panels;
        EXPECT_LE(c->m_posX + c->m_width, 1280) << c->GetName() << " from " << c->m_posX << ", " << c->m_width
                                                 << " wide";
        EXPECT_LE(c->m_posY + c->m_height, 960) << c->GetName() << " from " << c->m_posY << ", " << c->m_height
                                                 << " high";
    }
    EXPECT_GT(panels, 10);
}

// Practice's ball placement on the HUD, the other panels hidden: the bar's
// strip and the marker on the ball turn green on a spot the ball may be
// played from and red elsewhere; without the placement neither draws.
TEST_F(FrontEndScreenDrawTest, PracticeBarAndBallMarkerShowWhetherTheSpotIsInPlay)
{
    TWHUDPractise_InitDatastore();
    tPXVars* v = tTWHUDPractise::GetVars();
    ASSERT_NE(v, nullptr);
    constexpr uint32_t kGreen = 0x3CC850u, kRed = 0xD23228u;  // 60, 200, 80 and 210, 50, 40
    struct tCase {
        int32_t shown, inbound;
        uint32_t colour;
    };
    const tCase cases[] = {{1, 1, kGreen}, {1, 0, kRed}, {0, 1, 0}};
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.shown * 10 + c.inbound);
        v->SetInt(tTWHUDPractise::kBarVisibility, c.shown);
        v->SetInt(tTWHUDPractise::kMarkerVisibility, c.shown);
        v->SetInt(tTWHUDPractise::kMarkerInbound, c.inbound);
        tMLScreen* screen = Draw("Screens/hud.xml", [](tMLScreen* hud) {
            for (tMLBaseControl* p = hud->GetRoot()->GetChild(); p; p = p->GetNext())
                if (std::strcmp(p->GetName(), "practise_bar") != 0 && std::strcmp(p->GetName(), "ball_marker") != 0)
                    p->SetVisibleBinding("false");
        });
        ASSERT_NE(screen, nullptr);
        ASSERT_FALSE(m_pixels.empty());
        // The strip inside the bar (canvas 32..508 x 592..632) and the
        // marker (624..656 x 432..480), at half size.
        for (const int* p : {(const int[]){135, 306}, (const int[]){40, 300}, (const int[]){320, 228},
                             (const int[]){314, 236}}) {
            if (c.colour)
                EXPECT_TRUE(FrontEndDrawNear(At(p[0], p[1]), c.colour)) << p[0] << "," << p[1] << ": " << std::hex
                                                                        << At(p[0], p[1]);
            else
                EXPECT_FALSE(FrontEndDrawNear(At(p[0], p[1]), kGreen)) << p[0] << "," << p[1];
        }
        // Beside the marker the course shows.
        EXPECT_FALSE(FrontEndDrawNear(At(340, 228), c.colour ? c.colour : kGreen));
    }
}

// The dialog boxes drawn alone over black: each sits in the middle, as far
// from the left edge as from the right and from the top as from the bottom.
TEST_F(FrontEndScreenDrawTest, DialogBoxesSitInTheMiddleOfTheScreen)
{
    // The round's question box is as wide as its text: a short one, whatever
    // question was asked last.
    tTWHUDConfirmDialog::Show("question", "answer_yes", nullptr, "answer_no", nullptr, "cancel", nullptr);
    tTWHUDConfirmDialog::Answer(1);
    for (const char* file : {"Screens/hud_pause.xml", "Screens/hud_dialog.xml", "Screens/hud_confirmation.xml",
                             "Screens/profile_confirmation.xml"}) {
        SCOPED_TRACE(file);
        ASSERT_NE(Draw(file), nullptr);
        ASSERT_FALSE(m_pixels.empty());
        const auto ink = [&](int x, int y) { return At(x, y) != 0; };
        // The box's extent along the middle row and the middle column.
        int left = 640, right = -1, top = 480, bottom = -1;
        for (int x = 0; x < 640; ++x)
            if (ink(x, 240)) {
                left = std::min(left, x);
                right = x;
            }
        for (int y = 0; y < 480; ++y)
            if (ink(320, y)) {
                top = std::min(top, y);
                bottom = y;
            }
        ASSERT_GE(right, left) << "nothing drawn across the middle";
        ASSERT_GE(bottom, top) << "nothing drawn down the middle";
        EXPECT_GT(left, 0);
        EXPECT_GT(top, 0);
        EXPECT_NEAR(left, 639 - right, 2);
        EXPECT_NEAR(top, 479 - bottom, 2);
    }
}

}  // namespace
