// Sliders: parts from documents, segments along the bar (plain, flipped,
// clamped, empty), bound levels; and a screen's settings.

#include "MenuDocs.h"

#include "MenuLib/MLControl.h"
#include "MenuLib/MLDataSource.h"
#include "MenuLib/MLScreen.h"
#include "MenuLib/MLSlider.h"
#include "MenuLib/MLTable.h"

#include <string>
#include <vector>

namespace {

// Checks sliders at two levels. Load feeds a small XML document through the parser into a new
// screen, so attribute handling is tested and controls are then found by Id. Slider creates a bare
// control, so segment arithmetic and binding are tested with no document.
class MLSlider : public menu_test::tMenuDocs {
protected:
    tMLScreen* Load(const char* name, const std::string& body)
    {
        Doc(std::string("Screens/") + name + ".xml", "<menulib><style Id='S'/>" + body + "</menulib>");
        tMLScreen::Type();
        auto* screen = new tMLScreen(name, false, false);
        tMLXML xml;
        xml.Load((std::string("Screens/") + name + ".xml").c_str(), false, nullptr, screen);
        return screen;
    }
    tMLSlider* Slider(const char* name)
    {
        // The static cast is unchecked, so it relies on kKind making the factory return a
        // tMLSlider.
        return static_cast<tMLSlider*>(MLControl_New((m_group + name).c_str(), tMLSlider::kKind, nullptr));
    }
    using tSeg = tMLSlider::tSegment;
    // Flattens segments to {part, start, end} rows, so one EXPECT_EQ covers their number, order
    // and exact positions.
    static std::vector<std::vector<float>> Segs(const tMLSlider& s, float start, float end)
    {
        std::vector<std::vector<float>> out;
        for (const tSeg& g : s.Segments(start, end))
            out.push_back({float(g.part), g.start, g.end});
        return out;
    }
};

TEST_F(MLSlider, DocumentPartsTakeEvenLevelsColoursAndBounds)
{
    // PartVar5 names a part beyond the three that exist, and the count must stay 3. Flipped='yes'
    // must not set the flag.
    Load("s",
         "<slider Id='sl' Style='S' NumParts='3' MinValue='0' MaxValue='10' PartCol1='FF0000FF' "
         "PartVar2='7' PartVar5='1' Vertical='true' Flipped='yes'/>");
    auto* s = dynamic_cast<tMLSlider*>(tMLBaseControl::Find("sl", false));
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->GetPartCount(), 3);
    // The default levels divide 0-100: the part count comes before the range.
    EXPECT_FLOAT_EQ(s->m_parts[0].level, 25.0f);
    // Three parts get 100 / 4 steps, so 25 and 50; a range of 0-10 applied first would have given
    // 2.5 and 5. PartVar2 is zero-based and replaces the third level.
    EXPECT_FLOAT_EQ(s->m_parts[1].level, 50.0f);
    EXPECT_FLOAT_EQ(s->m_parts[2].level, 7.0f);
    EXPECT_FLOAT_EQ(s->m_maxValue, 10.0f);
    // Alpha, blue, green, red digits: red.
    EXPECT_EQ(s->m_parts[1].colour, 0xFFFF0000u);
    EXPECT_EQ(s->m_parts[0].colour, 0xFFFFFFFFu);
    EXPECT_EQ(s->m_sliderFlags, tMLSlider::kVertical);
    // A part count below 1 keeps one part.
    Load("t", "<slider Id='sl0' Style='S' NumParts='0'/>");
    auto* s0 = dynamic_cast<tMLSlider*>(tMLBaseControl::Find("sl0", false));
    ASSERT_NE(s0, nullptr);
    EXPECT_EQ(s0->GetPartCount(), 1);
}

TEST_F(MLSlider, SegmentsRunFromLevelToLevelAlongTheBar)
{
    tMLSlider* s = Slider("bar");
    s->SetPartCount(2);
    s->SetPartProperty(tMLSlider::kLevel, "30", 0);
    s->SetPartProperty(tMLSlider::kLevel, "100", 1);
    // On the 0-100 range, level 30 over a length of 200 ends at 60, and the next part starts
    // there.
    EXPECT_EQ(Segs(*s, 0, 200), (std::vector<std::vector<float>>{{0, 0, 60}, {1, 60, 200}}));
    s->m_sliderFlags = tMLSlider::kFlipped;
    // Flipping mirrors each segment, so 0-60 becomes 140-200, and the order reverses to keep
    // starts ascending.
    EXPECT_EQ(Segs(*s, 0, 200), (std::vector<std::vector<float>>{{1, 0, 140}, {0, 140, 200}}));
    s->m_sliderFlags = 0;
    // Above the maximum: clamped to the bar's end; at or below the previous
    // level: nothing.
    s->SetPartProperty(tMLSlider::kLevel, "150", 0);
    s->SetPartProperty(tMLSlider::kLevel, "120", 1);
    // Both levels clamp to 100, so part 0 fills the bar and part 1 has no length left.
    EXPECT_EQ(Segs(*s, 0, 200), (std::vector<std::vector<float>>{{0, 0, 200}}));
    s->SetPartProperty(tMLSlider::kLevel, "50", 0);
    s->SetPartProperty(tMLSlider::kLevel, "50", 1);
    EXPECT_EQ(Segs(*s, 0, 200), (std::vector<std::vector<float>>{{0, 0, 100}}));
    // No range: no scale, no segment.
    s->SetPartProperty(tMLSlider::kLevel, "100", 1);
    // Equal bounds would make the scale divide by zero, so the result must be empty even though
    // the levels differ.
    s->m_minValue = s->m_maxValue = 50;
    EXPECT_TRUE(s->Segments(0, 200).empty());
}

TEST_F(MLSlider, BoundLevelFollowsItsVariable)
{
    MenuLib_Init();
    tMLSlider* s = Slider("bound");
    s->SetPartProperty(tMLSlider::kLevel, "//Orvane/MLGlobalDS/Progress", 0);
    EXPECT_FALSE(s->m_parts[0].binding[tMLSlider::kLevel].empty());
    MenuLib_GetGlobalDS()->SetProgress(35);
    // Refresh carries the variable's new value into the bound level.
    s->Refresh(true);
    EXPECT_FLOAT_EQ(s->m_parts[0].level, 35.0f);
    // The data source is global and outlives this test, so its progress is put back to 0.
    MenuLib_GetGlobalDS()->SetProgress(0);
}

TEST_F(MLSlider, ScreenSettingsReadTheirWords)
{
    // ScreenSpace takes 'true' as depth 1000, a number as itself and other words as 0.
    tMLScreen* a = Load("a", "<settings ScreenSpace='true' Insert='Last' Leave='GoTo' Scale='2'/>");
    EXPECT_FLOAT_EQ(a->m_depth, 1000.0f);
    EXPECT_EQ(a->m_insert, 32);
    EXPECT_EQ(a->m_leave, 2);
    tMLScreen* b = Load("b", "<settings ScreenSpace='250' Insert='First' Leave='Sideways'/>");
    EXPECT_FLOAT_EQ(b->m_depth, 250.0f);
    EXPECT_EQ(b->m_insert, 0);
    // An unknown Leave word gives 1.
    EXPECT_EQ(b->m_leave, 1);
    tMLScreen* c = Load("c", "<settings ScreenSpace='far' Insert='Middle'/>");
    EXPECT_FLOAT_EQ(c->m_depth, 0.0f);
    // An unknown Insert word gives -1, distinct from First, which is 0.
    EXPECT_EQ(c->m_insert, -1);
}

}  // namespace
