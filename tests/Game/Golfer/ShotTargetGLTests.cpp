// The shot target's card and label on the headless GL device, on
// brookmoor's first hole: the label texture shows the height line in dark
// grey on the card's light strip, the distance and power lines below it,
// the power in red once the distance asks more than the club reaches, and is
// drawn again only when a text changes; the card itself stands on the
// course at the target.

#include "GolferFixture.h"

#include "PXLib/PXBitmap/BitmapTestSupport.h"
#include "PXLib/PXModel/ModelLightScene.h"

#include "CoreGame/Code/Components/CGComponentAssetHolder.h"
#include "CoreGame/Code/Components/CGComponentRender.h"
#include "Game/Golfer/TWGolferCourse.h"
#include "Game/Golfer/TWShotTarget.h"
#include "Shared/Utilities/SHUtilities.h"

#include "MSLight.h"
#include "MSShaderGen.h"
#include "PCBitmap.h"
#include "PX2D.h"
#include "PXAsset.h"
#include "PXAssetGroup.h"
#include "PXBinSort.h"
#include "PXCamera.h"
#include "PXFont.h"
#include "PXLight.h"
#include "PXModel.h"
#include "PXScreen.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Lines of the 128 x 128 label, as rows of the texture, drawn in the game's
// own font: the height line stands on row 34 in the card's light strip, the
// distance line on row 64 and the power line on row 80 in its dark body.
// Only the card's inside (columns 14-113) is looked at.
struct tLabelBand {
    int y0, y1;
};
constexpr tLabelBand kHeightBand{16, 42}, kDistanceBand{44, 67}, kPowerBand{68, 84};
constexpr int kCardX0 = 14, kCardX1 = 113;

bool LabelIsWhite(uint32_t c)
{
    return ((c >> 16) & 0xFF) > 200 && ((c >> 8) & 0xFF) > 200 && (c & 0xFF) > 200;
}
bool LabelIsRed(uint32_t c)
{
    return ((c >> 16) & 0xFF) > 150 && ((c >> 8) & 0xFF) < 90 && (c & 0xFF) < 70;
}
bool LabelIsDarkGrey(uint32_t c)
{
    const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    return r < 0x80 && std::abs(r - g) < 12 && std::abs(g - b) < 12;
}

class tShotTargetWorld : public tCGEntity {
public:
    tShotTargetWorld() : tCGEntity(tCGHash("ShotTargetWorld")) {}
};

class ShotTargetGL : public bitmap_test::tHeadlessScreenTest<GolferTest> {
protected:
    void SetUp() override
    {
        tHeadlessScreenTest::SetUp();
        if (!host)
            return;
        ASSERT_TRUE(scene.StartDrawing("shottarget"));
        // The world's stock objects: the card's pictures, material and model.
        auto* world = Track(new tShotTargetWorld);
        auto* holder = new tCGComponentAssetHolder(world);
        world->AddComponent(holder);
        for (const char* file : {"Models/StockObjects_textures", "Models/StockObjects_materials",
                                 "Models/ShotTarget_models"})
            holder->LoadAssetFile("//CourseObjects", file);
        PXAsset_FlushReadyQueue();
        // The game's default font, as the engine's start loads it.
        PXFontPlot_Init(2048);
        ASSERT_NE(PXFontPlot_GetDefaultFont(), nullptr);
        // A golfer made after them, its target showing the card.
        golfer = TeeUpSecondGolfer(nullptr);
        target = golfer->GetShotTargetEntity();
        ASSERT_NE(target, nullptr);
        ASSERT_NE(target->GetIndicatorItem(), nullptr) << "the card's model did not load";
        PlaceCamera();
        target->SetVisible(true);
        view = MSBitmap_Create("shot_target_view", 640, 480, PXBITMAP_RENDERBUFFER, 2, nullptr, 0, 0);
        ASSERT_NE(view, nullptr);
    }
    void TearDown() override
    {
        if (!host)
            return;
        GolferTest::TearDown();
        PXFontPlot_Shutdown();
        PXAssetPool_EnterGroup("//");
        PXAssetPool_DeleteGroup("//CourseObjects");
        if (view)
            view->Release();
        PXAsset_FlushReadyQueue();
        scene.StopDrawing();
        bitmap_test::CloseHeadlessScreen();
        host = nullptr;
    }
    // A camera 30 m behind the ball and 10 m up, looking at the target.
    void PlaceCamera()
    {
        const pvector ball = golfer->GetBallEntity()->GetPosition();
        PXScreen_ResetCamera(&camera);
        camera.position = ball + pvector(-3000.0f, 0.0f, 1000.0f);
        camera.target = ball;
        camera.up = pvector(0.0f, 0.0f, 1.0f);
        camera.SetFov(0.8f);
        camera.aspect = 640.0f / 480.0f;
        PXScreen_SetCamera(nullptr, &camera);
    }
    // The target `share` of the club's reach along the line to the pin.
    void AimAtShareOfReach(float share)
    {
        pvector pin;
        ASSERT_TRUE(golfer->GetPinPosition(&pin));
        const pvector ball = golfer->GetBallEntity()->GetPosition();
        pvector along = pin - ball;
        along.z = 0.0f;
        along.Normalize();
        const float reach = golfer->GetShotComponent()->GetShotTypeDistance();
        ASSERT_GT(reach, 0.0f);
        target->SetTargetPosition(ball + along * (reach * share));
        ASSERT_EQ(TWGolferCourse_Zone(target->GetPosition()), 0) << "the target left the fairway";
    }
    // The label texture, 0xAARRGGBB row by row.
    std::vector<uint32_t> Label()
    {
        std::vector<uint32_t> out;
        auto* texture = static_cast<tPCBitmap*>(tTWShotTargetEntity::GetLabelTexture());
        if (!texture || !texture->ReadBackRenderTarget())
            return out;
        const auto* p = static_cast<const uint32_t*>(texture->Data());
        out.assign(p, p + 128 * 128);
        texture->UploadRenderTargetData();
        return out;
    }
    template <class F>
    static int Count(const std::vector<uint32_t>& label, tLabelBand band, F test)
    {
        int n = 0;
        for (int y = band.y0; y <= band.y1; ++y)
            for (int x = kCardX0; x <= kCardX1; ++x)
                n += test(label[size_t(y) * 128 + size_t(x)]) ? 1 : 0;
        return n;
    }
    // The first and last rows of `band` holding a pixel that passes `test`;
    // {-1, -1} for none.
    template <class F>
    static tLabelBand InkRows(const std::vector<uint32_t>& label, tLabelBand band, F test)
    {
        tLabelBand rows{-1, -1};
        for (int y = band.y0; y <= band.y1; ++y)
            for (int x = kCardX0; x <= kCardX1; ++x)
                if (test(label[size_t(y) * 128 + size_t(x)])) {
                    rows.y0 = rows.y0 < 0 ? y : rows.y0;
                    rows.y1 = y;
                }
        return rows;
    }

    tModelDrawScene scene;
    pxcamera camera{"tPXCamera"};
    tTWGolferEntity* golfer = nullptr;
    tTWShotTargetEntity* target = nullptr;
    tPCBitmap* view = nullptr;
};

}  // namespace

// Within the club's reach every line is in the label's own colours: the
// height in dark grey, distance and power in white, nothing red; past 101 %
// of the reach on the fairway the power line turns red and the others stay.
// The lines stand in the card's places: the height line wholly on the light
// strip, the distance line on its baseline with the unit's descender ("yd")
// below it.
TEST_F(ShotTargetGL, TheLabelShowsItsThreeLinesAndThePowerInRedPastTheClubsReach)
{
    const struct {
        float share;
        bool red;
    } kCases[] = {{0.9f, false}, {1.2f, true}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.share);
        AimAtShareOfReach(c.share);
        const std::vector<uint32_t> label = Label();
        ASSERT_EQ(label.size(), 128u * 128u) << "no label texture";
        EXPECT_GT(Count(label, kHeightBand, LabelIsDarkGrey), 8);
        EXPECT_GT(Count(label, kDistanceBand, LabelIsWhite), 8);
        EXPECT_EQ(Count(label, kDistanceBand, LabelIsRed), 0);
        EXPECT_EQ(Count(label, kHeightBand, LabelIsRed), 0);
        // The strip: the card's translucent light rows (its rim is opaque).
        int stripTop = -1, stripBottom = -1;
        for (int y = 0; y < 128; ++y) {
            const uint32_t c = label[size_t(y) * 128 + size_t(kCardX0)];
            if (LabelIsWhite(c) && (c >> 24) < 0xD8) {
                stripTop = stripTop < 0 ? y : stripTop;
                stripBottom = y;
            }
        }
        const tLabelBand height = InkRows(label, tLabelBand{0, kDistanceBand.y0}, [](uint32_t c) {
            return (c >> 24) != 0 && LabelIsDarkGrey(c);
        });
        EXPECT_GT(height.y0, stripTop) << "the height line stands inside the strip";
        EXPECT_LT(height.y1, stripBottom);
        const tLabelBand distance = InkRows(label, kDistanceBand, LabelIsWhite);
        EXPECT_GE(distance.y0, 50);
        EXPECT_LE(distance.y0, 58) << "the line's body stands on its baseline";
        EXPECT_GE(distance.y1, 65) << "the unit's lower-case descender";
        if (c.red) {
            EXPECT_GT(Count(label, kPowerBand, LabelIsRed), 8);
        } else {
            EXPECT_EQ(Count(label, kPowerBand, LabelIsRed), 0);
            EXPECT_GT(Count(label, kPowerBand, LabelIsWhite), 8);
        }
    }
}

// The texts are those of the target: another distance changes the distance
// and power lines; the same target refreshed again is not drawn
// again, and its texture is unchanged.
TEST_F(ShotTargetGL, TheLabelIsDrawnAgainOnlyWhenItsTextChanges)
{
    AimAtShareOfReach(0.5f);
    const std::vector<uint32_t> first = Label();
    ASSERT_EQ(first.size(), 128u * 128u);
    const int32_t draws = tTWShotTargetEntity::GetLabelDrawCount();
    target->Refresh();
    target->Refresh();
    EXPECT_EQ(tTWShotTargetEntity::GetLabelDrawCount(), draws);
    EXPECT_EQ(Label(), first);
    AimAtShareOfReach(0.7f);
    EXPECT_EQ(tTWShotTargetEntity::GetLabelDrawCount(), draws + 1);
    const std::vector<uint32_t> second = Label();
    ASSERT_EQ(second.size(), first.size());
    const auto differs = [&](tLabelBand band) {
        for (int y = band.y0; y <= band.y1; ++y)
            for (int x = 0; x < 128; ++x)
                if (first[size_t(y) * 128 + size_t(x)] != second[size_t(y) * 128 + size_t(x)])
                    return true;
        return false;
    };
    EXPECT_TRUE(differs(kDistanceBand));
    EXPECT_TRUE(differs(kPowerBand));
}

// The card drawn from the camera stands at the target and shows the label:
// its light strip shows just above the target's projection, and nothing of
// the card lies far from it.
TEST_F(ShotTargetGL, TheCardStandsOnTheCourseAtTheTarget)
{
    AimAtShareOfReach(0.5f);
    const pvector at = target->GetPosition();
    // Looking at the target from 30 m behind it, 10 m up.
    camera.target = at;
    camera.position = at + (camera.position - at) * (3000.0f / (camera.position - at).Length());
    PXScreen_SetCamera(nullptr, &camera);
    target->Refresh();
    tPXRenderTargetDesc desc;
    desc.bitmap = view;
    desc.depthMode = 1;
    ASSERT_TRUE(PXScreen_SetRenderTarget(desc));
    PX2D_Clear(0, 15);
    PXScreen_SetCamera(nullptr, &camera);
    MSLight_SetAmbient(0xFFFFFF);
    PXLight_ClearActive();
    auto* render = target->GetComponent<tCGComponentRender>();
    render->UpdateTransform();
    tCGRenderItem* item = target->GetLabelItem();
    ASSERT_NE(item, nullptr);
    // As the pass draws it: its nodes placed by the component's transform
    // when the component says so.
    item->SetDrawState(render->GetTransform(), (render->GetRenderFlags() & tCGComponentRender::kTransformNodes) != 0);
    tCGRenderItem* one[1] = {item};
    item->GetRenderFunction()(one, 1);
    PXBinSort_Draw(0xFF);
    PXScreen_SetRenderTarget(tPXRenderTargetDesc{});
    ASSERT_TRUE(view->ReadBackRenderTarget());
    const auto* pixels = static_cast<const uint32_t*>(view->Data());
    float tx = 0.0f, ty = 0.0f;
    ASSERT_TRUE(SH_WorldToScreen(at, &tx, &ty, &camera));
    // The card is 104 of 128 label pixels tall, its foot on the target.
    int nearCard = 0, farAway = 0, light = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const uint32_t c = pixels[size_t(y) * 640 + size_t(x)];
            if (!(c & 0x00FFFFFFu))
                continue;
            if (std::fabs(float(x) - tx) <= 64.0f && float(y) <= ty + 2.0f && float(y) >= ty - 130.0f) {
                ++nearCard;
                // The label's light strip, through the card's material.
                light += ((c >> 16) & 0xFF) > 150 && ((c >> 8) & 0xFF) > 150 && (c & 0xFF) > 150 ? 1 : 0;
            }
            else
                ++farAway;
        }
    view->UploadRenderTargetData();
    EXPECT_GT(nearCard, 100) << "target at " << tx << ", " << ty;
    EXPECT_EQ(farAway, 0);
    EXPECT_GT(light, 100);
}
