// Video controls: the document's tint, the aspect modes' rectangles, one
// stream per path handed on when its owner goes, a failing path that stays
// stopped, and a bound state written only on a change.

#include "MenuDocs.h"

#include "MenuLib/MLControl.h"
#include "MenuLib/MLScreen.h"
#include "MenuLib/MLVideo.h"
#include "PXFMV.h"

#include <memory>
#include <string>

namespace {

class MLVideoTest : public menu_test::tMenuDocs {
protected:
    void SetUp() override
    {
        tMenuDocs::SetUp();
        PXAssetEx_RegisterTypes();
        ds = new tPXAssetEx("vds", PXAssetEx_GetType());
        ASSERT_TRUE(PXAssetPool_AddToGroup(ds, (m_group + "vds").c_str()));
        ds->AddRef();
        ASSERT_TRUE(ds->Vars().Init(1, 16));
        ASSERT_NE(ds->Vars().DefineVar(0, tPXVars::kInt, "state", PXAsset_Code("vsta"), 0, nullptr, 0), nullptr);
    }
    tMLVideo* Load(const std::string& body, const char* id)
    {
        Doc("Screens/v.xml", "<menulib><style Id='S'/>" + body + "</menulib>");
        tMLScreen::Type();
        m_screen = std::make_unique<tMLScreen>("v", false, false);
        tMLXML xml;
        xml.Load("Screens/v.xml", false, nullptr, m_screen.get());
        return dynamic_cast<tMLVideo*>(tMLBaseControl::Find(id, false));
    }
    tMLVideo* Make(const char* name)
    {
        return static_cast<tMLVideo*>(MLControl_New((m_group + name).c_str(), tMLVideo::kKind, nullptr));
    }
    std::unique_ptr<tMLScreen> m_screen;
    tPXAssetEx* ds = nullptr;
};

TEST_F(MLVideoTest, DocumentTintSwapsRedAndBlue)
{
    tMLVideo* v = Load("<video Id='v' Style='S' VideoCol='80FF0000' Aspect='crop'/>", "v");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->m_colour, 0x800000FFu);
    EXPECT_EQ(v->m_aspect, tMLVideo::kCrop);
    EXPECT_EQ(MLVideo_DocumentColour(0x11223344u), 0x11443322u);
}

TEST_F(MLVideoTest, AspectModesPlaceAFourByThreeSourceInASixteenByNineBox)
{
    const float box[4] = {0, 0, 160, 90};
    const float whole[4] = {0, 0, 1, 1};
    struct Case {
        const char* name;
        int32_t aspect;
        float override;
        float src[4], dst[4];
    };
    const Case cases[] = {
        // Crop fills the width and cuts top and bottom equally.
        {"crop", tMLVideo::kCrop, 0, {0, 60, 640, 420}, {0, 0, 160, 90}},
        // Fit pillarboxes at full height.
        {"fit", tMLVideo::kFit, 0, {0, 0, 640, 480}, {20, 0, 140, 90}},
        {"fit, own aspect given", tMLVideo::kFit, 4.0f / 3.0f, {0, 0, 640, 480}, {20, 0, 140, 90}},
        {"crop, own aspect given", tMLVideo::kCrop, 4.0f / 3.0f, {0, 60, 640, 420}, {0, 0, 160, 90}},
        {"squash", tMLVideo::kSquash, 0, {0, 0, 640, 480}, {0, 0, 160, 90}},
        // At one pixel per pixel the source is cut to the box, centred.
        {"dontscale", tMLVideo::kDontScale, 0, {240, 195, 400, 285}, {0, 0, 160, 90}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tMLVideoRects r{};
        ASSERT_TRUE(MLVideo_ComputeRects(c.aspect, box, 640, 480, whole, c.override, 1.0f, &r));
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(r.src[i], c.src[i], 1e-3) << i;
            EXPECT_NEAR(r.dst[i], c.dst[i], 1e-3) << i;
        }
    }
    tMLVideoRects r{};
    const float empty[4] = {10, 10, 10, 50};
    EXPECT_FALSE(MLVideo_ComputeRects(tMLVideo::kFit, empty, 640, 480, whole, 0, 1.0f, &r));
    EXPECT_FALSE(MLVideo_ComputeRects(tMLVideo::kFit, box, 0, 480, whole, 0, 1.0f, &r));
    EXPECT_FALSE(MLVideo_ComputeRects(7, box, 640, 480, whole, 0, 1.0f, &r));
}

TEST_F(MLVideoTest, OnePathSharesOneStreamHandedOnWithoutARestart)
{
    const int32_t streams = PXFMV_GetStreamCount();
    tMLVideo* a = Make("a");
    tMLVideo* b = Make("b");
    a->SetPath("nosuchmovie");
    b->SetPath("nosuchmovie");
    a->Start();
    b->Start();
    ASSERT_NE(a->GetStream(), nullptr);
    EXPECT_EQ(b->GetStream(), a->GetStream());
    EXPECT_EQ(b->GetMaster(), a);
    EXPECT_TRUE(a->IsShared());
    EXPECT_EQ(PXFMV_GetStreamCount(), streams + 1);
    tPCFMVStream* stream = a->GetStream();
    a->Stop();
    EXPECT_EQ(b->GetStream(), stream);
    EXPECT_EQ(b->GetMaster(), nullptr);
    EXPECT_FALSE(b->IsShared());
    EXPECT_EQ(PXFMV_GetStreamCount(), streams + 1);
    EXPECT_EQ(MLVideo_GetListCount(), 1);
    // The path cannot be opened: the stream fails, stops and is not tried
    // again until the path changes.
    b->UpdateFrame();
    EXPECT_TRUE(b->IsFinished());
    EXPECT_EQ(b->GetStream(), nullptr);
    b->Start();
    EXPECT_EQ(b->GetStream(), nullptr);
    b->SetPath("othermovie");
    b->Start();
    EXPECT_NE(b->GetStream(), nullptr);
    b->Stop();
    EXPECT_EQ(MLVideo_GetListCount(), 0);
    // "gallery" paths are never videos.
    a->SetPath("gallery/one");
    a->Start();
    EXPECT_EQ(a->GetStream(), nullptr);
    EXPECT_TRUE(a->IsFinished());
}

TEST_F(MLVideoTest, BoundStateIsWrittenOnlyOnAChange)
{
    tMLVideo* v = Load("<video Id='w' Style='S' Path='nomovie' VideoState='" + m_group + "vds/state'/>", "w");
    ASSERT_NE(v, nullptr);
    const int32_t bound = v->m_stateWrites;
    EXPECT_EQ(bound, 1);
    v->UpdateFrame();  // no stream: state 0, as written
    v->UpdateFrame();
    EXPECT_EQ(v->m_stateWrites, bound);
    v->Start();
    MLVideo_UpdateAll();  // failed: 7, and off the list
    EXPECT_EQ(v->m_stateWrites, bound + 1);
    EXPECT_EQ(ds->Vars().GetInt(PXAsset_Code("vsta")), 7);
    MLVideo_UpdateAll();
    EXPECT_EQ(v->m_stateWrites, bound + 1);
}

}  // namespace
