// The menu demonstration screens in the running game under an X server (the
// "display" test game_menus_display, a key-driven run of GameKeyRun.h). From
// the start screen the run queues "menudemo_index": a typed Down moves the
// highlight from its first entry to "controls" (the entries read back in
// their styles' "over" and plain colours) and Return opens
// "menudemo_controls": its buttons show their styles' colours, the
// highlighted one its "over" colour, and the title its text; the
// picture-framed buttons keep their thin rims at two sizes and show the
// state colour in their middles, and the scrolling list its bar's thumb. A typed Down
// moves the highlight (the colours follow); a typed Return reaches menu
// slot 0, where the screen's "PostReadInput" handler hides a button, and the
// next Return shows it again. Up and Return on "Back" return to the index
// with "controls" still highlighted; Up and Return there open
// "menudemo_navigation", where "+" raises the shown number, the pointer
// moved over an entry highlights it and a click checks it, and at rest on
// an entry with a sub-text for over a second it opens its tool tip, which
// goes after ten seconds. On "menudemo_sliders" five presses of "+" grow the bar's
// first segment by 5 of its 100 (10 of its 200 units); "menudemo_tables"
// shows a row per day of the global data source, and its day header
// selected three times sorts the rows up, down, then back as they came.
// On "menudemo_models" the 3D clubs show inside their controls' boxes (the
// one drawn separately too), no model draws outside its control's box, and
// the background beside them keeps its colour.
// On a fixed clock, Down puts the highlight on the club: its "Over" trigger
// turns it (two shots a few frames apart differ in its box); Up takes the
// highlight away and, once the idle pose is blended in, the club stands
// still. On "menudemo_anims" the sliding button's right edge stands where
// its opening transition, as drawn in the shot, puts it at two levels on the
// way in and at its place at rest; Down highlights a button, whose pulse
// differs between two shots. On "menudemo_video" the frame number the test movie writes in
// binary along its lower half reads back from each video control (fitted,
// cropped, tinted) as the stream's own frame, and the fitted control's side
// bars show the panel behind it. The credits scroll to their end and go
// back by themselves to the screen they were opened from.

#include "GameKeyRun.h"
#include "MenuShot.h"

#include "Game/FrontEnd/TWFrontEnd.h"
#include "Kestrin/Code/Main/TWMain.h"
#include "MenuLib/MLStyle.h"
#include "MenuLib/MLVideo.h"
#include "PXBitmap.h"
#include "PXFMV.h"
#include "PXScreen.h"
#include "PXSys.h"
#include "PXSysServices.h"
#include "MenuLib/MLNavigate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

enum tMenuDemoStep {
    kDemoStart,
    kDemoIndex,
    kDemoIndexShot,
    kDemoIndexDownShot,
    kDemoControls,
    kDemoControlsShot,
    kDemoDownShot,
    kDemoHiddenShot,
    kDemoShownShot,
    kDemoBack,
    kDemoBackIndex,
    kDemoNavigation,
    kDemoPlus,
    kDemoPointer,
    kDemoClick,
    kDemoToolTip,
    kDemoToolTipGone,
    kDemoSliders,
    kDemoSlidersShot,
    kDemoSlidersGrown,
    kDemoTables,
    kDemoTablesSort,
    kDemoModels,
    kDemoModelsShot,
    kDemoClubOver,
    kDemoTurnA,
    kDemoTurnB,
    kDemoRestA,
    kDemoRestB,
    kDemoAnims,
    kDemoAnimsSlide,
    kDemoAnimsPulse,
    kDemoVideo,
    kDemoVideoShot,
    kDemoVideoAgain,
    kDemoCredits,
    kDemoCreditsScroll,
};
int g_demoStep = kDemoStart;
std::string g_demoShot;
bool g_demoShotAsked = false;
int g_demoSelects = 0;  // select presses slot 0 brought to the controls screen
std::string g_demoValue;
int g_demoWindowSize[2] = {};

constexpr const char* kDemoIndexPath = "//MenuLib/Main/menudemo_index";
constexpr const char* kDemoControlsPath = "//MenuLib/Main/menudemo_controls";
constexpr const char* kDemoSlidersPath = "//MenuLib/Main/menudemo_sliders";
constexpr const char* kDemoTablesPath = "//MenuLib/Main/menudemo_tables";
constexpr const char* kDemoModelsPath = "//MenuLib/Main/menudemo_models";
constexpr const char* kDemoVideoPath = "//MenuLib/Main/menudemo_video";
constexpr uint32_t kDemoVideoPanel = 0x101828u;  // the video screen's panel
constexpr const char* kDemoCreditsPath = "//MenuLib/Main/credits_menu";
int g_demoCreditsScroll = 0;  // the furthest the credits scrolled
// The largest step seen between two looks at the credits: the last step to
// the end is taken in the frame that goes back, where it is not seen, and a
// slow build's looks (the sanitizers') see larger steps than a plain one's.
int g_demoCreditsStep = 0;
int g_demoCreditsLimit = 0;
std::vector<uint32_t> g_demoBox;   // the club's box in the first of two shots
int64_t g_demoStreamFrames[3] = {-1, -1, -1};  // the stream's last frames, newest first
std::string g_demoFirstFrames;     // the frame numbers read from the first video shot
constexpr uint32_t kDemoSliderGreen = 0x30C030u;
int g_demoGreen = 0;   // the horizontal slider's first segment, in window pixels of its middle row
constexpr const char* kDemoAnimsPath = "//MenuLib/Main/menudemo_anims";
constexpr uint32_t kDemoAnimsPanel = 0x101828u;  // the animations screen's panel
// The transition levels the sliding button's shots wait for: two on the
// way in (where it shows, clear of its place) and at rest.
constexpr int kDemoAnimsLevels[3] = {110, 190, 255};
int g_demoAnimsShots = 0;     // shots read on the animations screen
int g_demoPulseTime = -1;     // the highlight's animation time in the first pulse shot
int g_demoSorts = 0;   // selections of the day header
int g_demoLefts = 0;   // steps left towards it
uint32_t g_demoStill = 0;  // when the pointer came to rest on the pop-up entry
bool g_demoTipAt9 = false;  // the tool tip still open nine and a half seconds into the rest

constexpr uint32_t kDemoPlain = 0x325AA0u, kDemoOver = 0x5A8CE6u, kDemoDisabled = 0x505050u;
constexpr uint32_t kMenuSelectBit = 0x400000u;

tMLBaseControl* DemoControl(const char* name)
{
    tMLScreen* s = MenuLib_GetCurrentScreen();
    return s ? ScreenController_FindControl(s, name) : nullptr;
}

// The share of a control's box (inset by 4 units, clear of its edges and
// text) in a colour, in the last shot.
double DemoShare(const std::vector<uint32_t>& pixels, int w, int h, const char* name, uint32_t rgb)
{
    tMLBaseControl* c = DemoControl(name);
    if (!c)
        return -1.0;
    const int x = c->GetLeftIn(nullptr), y = c->GetTopIn(nullptr);
    const int box[4] = {x + 4, y + 4, x + c->m_width - 4, y + c->m_height - 4};
    const int all = menushot::CountInCanvasBox(pixels, w, h, box, [](uint32_t) { return true; });
    const int near = menushot::CountInCanvasBox(pixels, w, h, box, [rgb](uint32_t p) { return menushot::NearColour(p, rgb, 2); });
    return all ? double(near) / all : -1.0;
}

const char* DemoLook(double share)
{
    return share > 0.5 ? "yes" : share < 0.05 ? "no" : "part";
}

// A picture-framed button's left rim: the share of its first 3 units across
// (the middle half of its height) that is dark, as the face's rim is under
// any state colour. A face stretched instead of framed has a wide bevel there.
double DemoRim(const std::vector<uint32_t>& pixels, int w, int h, const char* name)
{
    tMLBaseControl* c = DemoControl(name);
    if (!c)
        return -1.0;
    const int x = c->GetLeftIn(nullptr), y = c->GetTopIn(nullptr);
    const int box[4] = {x, y + c->m_height / 4, x + 3, y + c->m_height * 3 / 4};
    const int all = menushot::CountInCanvasBox(pixels, w, h, box, [](uint32_t) { return true; });
    const int dark = menushot::CountInCanvasBox(pixels, w, h, box, [](uint32_t p) {
        return ((p >> 16) & 0xFF) < 48 && ((p >> 8) & 0xFF) < 48 && (p & 0xFF) < 48;
    });
    return all ? double(dark) / all : -1.0;
}

// Whether a scrolling list shows its scroll bar's thumb along its right edge.
bool DemoThumb(const std::vector<uint32_t>& pixels, int w, int h, const char* name)
{
    tMLBaseControl* c = DemoControl(name);
    if (!c)
        return false;
    const int x = c->GetLeftIn(nullptr) + c->m_width, y = c->GetTopIn(nullptr);
    const int box[4] = {x - 12, y, x, y + c->m_height};
    return menushot::CountInCanvasBox(pixels, w, h, box, [](uint32_t p) { return menushot::NearColour(p, 0xC8C8DCu, 8); }) > 0;
}

// Asks for a shot, then true once it is read into `pixels`.
bool DemoShot(std::vector<uint32_t>* pixels, int* w, int* h)
{
    if (!g_demoShotAsked) {
        PXScreen_RequestScreenshot(g_demoShot.c_str());
        g_demoShotAsked = true;
        return false;
    }
    if (!PXScreen_ScreenshotDone())
        return false;
    g_demoShotAsked = false;
    if (!menushot::ReadScreenshot(g_demoShot, pixels, w, h))
        keyrun::Finish(" a shot could not be read");
    g_demoWindowSize[0] = *w;
    g_demoWindowSize[1] = *h;
    return true;
}

// Window pixels of a slider's middle row in its first segment's colour.
int DemoSliderRow(const std::vector<uint32_t>& pixels, int w, int h, const char* name)
{
    tMLBaseControl* c = DemoControl(name);
    if (!c)
        return -1;
    const int x = c->GetLeftIn(nullptr), y = c->GetTopIn(nullptr) + c->m_height / 2;
    const int box[4] = {x, y, x + c->m_width, y + 1};
    return menushot::CountInCanvasBox(pixels, w, h, box, [](uint32_t p) { return menushot::NearColour(p, kDemoSliderGreen, 8); });
}

// The first cells of the "days" table's data rows, in the order drawn.
std::string DemoDays()
{
    std::string days;
    tMLBaseControl* table = DemoControl("days");
    for (tMLBaseControl* row = table ? table->GetChild() : nullptr; row; row = row->GetNext()) {
        tMLBaseControl* day = row->GetChild();
        if (row == table->GetChild() || !day || !row->IsShown())
            continue;
        days += days.empty() ? "" : ",";
        days += day->GetText();
    }
    return days;
}

// The checked one of the navigation screen's radio entries.
std::string DemoCheckedRadio()
{
    for (const char* name : {"radio0", "radio1", "radio2"})
        if (tMLBaseControl* c = DemoControl(name); c && c->IsChecked())
            return name;
    return "";
}

// The window pixels of a control's box in a shot.
std::vector<uint32_t> DemoBoxPixels(const std::vector<uint32_t>& pixels, int w, int h, const char* name)
{
    std::vector<uint32_t> out;
    tMLBaseControl* c = DemoControl(name);
    if (!c)
        return out;
    const int x = c->GetLeftIn(nullptr), y = c->GetTopIn(nullptr);
    const int box[4] = {x, y, x + c->m_width, y + c->m_height};
    menushot::CountInCanvasBox(pixels, w, h, box, [&out](uint32_t p) {
        out.push_back(p);
        return true;
    });
    return out;
}

// The right edge (canvas units) of what a control draws over the
// animations screen's panel, read along the first row inside its box (above
// its text); -1 when nothing there differs from the panel.
int DemoSlideEdge(const std::vector<uint32_t>& pixels, int w, int h, const char* name)
{
    tMLBaseControl* c = DemoControl(name);
    const tMLStyle* style = c ? c->GetStyle() : nullptr;
    if (!style)
        return -1;
    int32_t layout[4];
    MenuLib_GetLayout(layout);
    const double sx = double(w) / (layout[2] - layout[0]), sy = double(h) / (layout[3] - layout[1]);
    const int y = int((c->GetTopIn(nullptr) + style->m_marginTop + 1) * sy);
    if (y < 0 || y >= h)
        return -1;
    for (int x = w - 1; x >= 0; --x)
        if (!menushot::NearColour(pixels[size_t(y) * size_t(w) + size_t(x)], kDemoAnimsPanel, 6))
            return int(std::lround((x + 1) / sx));
    return -1;
}

// Where the slide-in transition puts a control's right edge: its box moves
// 400 units left at 0 and comes back in step with the transition to 255.
int DemoSlideExpected(const char* name)
{
    tMLBaseControl* c = DemoControl(name);
    const tMLStyle* style = c ? c->GetStyle() : nullptr;
    if (!style)
        return -2;
    const double right = c->GetLeftIn(nullptr) + style->m_marginLeft + c->m_width - style->m_marginH;
    return int(std::lround(right - 400.0 * (255 - c->m_transition) / 255.0));
}

// The pixel at a canvas point of a shot.
uint32_t DemoCanvasPixel(const std::vector<uint32_t>& pixels, int w, int h, float cx, float cy)
{
    int32_t layout[4];
    MenuLib_GetLayout(layout);
    const int x = int(cx * w / (layout[2] - layout[0])), y = int(cy * h / (layout[3] - layout[1]));
    return x >= 0 && y >= 0 && x < w && y < h ? pixels[size_t(y) * size_t(w) + size_t(x)] : 0u;
}

// The video control whose stream the screen's movie plays on.
tMLVideo* DemoVideo(const char* name)
{
    return dynamic_cast<tMLVideo*>(DemoControl(name));
}

// The box a video control draws its picture in: its rectangle inside its
// style's margins.
void DemoVideoBox(tMLBaseControl* v, float box[4])
{
    const tMLStyle* style = v->GetStyle();
    box[0] = float(v->GetLeftIn(nullptr) + (style ? style->m_marginLeft : 0));
    box[1] = float(v->GetTopIn(nullptr) + (style ? style->m_marginTop : 0));
    box[2] = box[0] + float(v->m_width - (style ? style->m_marginH : 0));
    box[3] = box[1] + float(v->m_height - (style ? style->m_marginV : 0));
}

// The frame number the test movie writes along its lower half (16 cells,
// lowest bit on the left, light for 1), read from where a video control
// draws its movie; -1 when the control is missing or draws nothing.
int DemoMovieNumber(const std::vector<uint32_t>& pixels, int w, int h, const char* name)
{
    tMLVideo* v = DemoVideo(name);
    tPXBitmap* image = v ? v->GetCurrentBitmap() : nullptr;
    if (!image)
        return -1;
    float box[4];
    DemoVideoBox(v, box);
    tMLVideoRects r;
    const float iw = float(image->GetImageWidth()), ih = float(image->GetImageHeight());
    if (!MLVideo_ComputeRects(v->m_aspect, box, iw, ih, v->m_subset, v->m_override, 1.0f, &r))
        return -1;
    // Three quarters down the movie, inside what the control shows.
    const float sy = std::min(ih * 0.75f, (ih * 0.5f + r.src[3]) * 0.5f);
    int number = 0;
    for (int bit = 0; bit < 16; ++bit) {
        const float sx = (float(bit) + 0.5f) * iw / 16.0f;
        const float cx = r.dst[0] + (sx - r.src[0]) / (r.src[2] - r.src[0]) * (r.dst[2] - r.dst[0]);
        const float cy = r.dst[1] + (sy - r.src[1]) / (r.src[3] - r.src[1]) * (r.dst[3] - r.dst[1]);
        const uint32_t p = DemoCanvasPixel(pixels, w, h, cx, cy);
        if (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) > 240)
            number |= 1 << bit;
    }
    return number;
}

// The frame numbers read from the three movie controls (one stream), each
// marked "=" when it is one of the stream's last frames (the shot may be a
// frame behind) and the same as the first control's.
std::string DemoMovieFrames(const std::vector<uint32_t>& pixels, int w, int h)
{
    std::string out;
    const int first = DemoMovieNumber(pixels, w, h, "fit");
    for (const char* name : {"fit", "crop", "tinted"}) {
        const int n = DemoMovieNumber(pixels, w, h, name);
        bool follows = false;
        for (int64_t f : g_demoStreamFrames)
            follows |= f >= 0 && n == int(f) && n == first;
        out += std::string(out.empty() ? "" : " ") + name + (follows ? "=" : "!") + std::to_string(n);
    }
    return out;
}

// The controls screen's "PostReadInput": slot 0's select shows or hides the
// disabled button.
void* DemoPostReadInput(tMLScreen*, int32_t, void*, void*, void*)
{
    if (!(tMLMenuManager::Get()->GetSlotPressed(0) & kMenuSelectBit))
        return nullptr;
    ++g_demoSelects;
    if (tMLBaseControl* c = DemoControl("button_disabled"))
        c->SetVisible(!c->IsVisible());
    return nullptr;
}

// The pointer moved over a control's middle, in the window's pixels.
void DemoPointAt(const char* name, int frames = 30)
{
    tMLBaseControl* c = DemoControl(name);
    int32_t layout[4];
    MenuLib_GetLayout(layout);
    if (!c || !g_demoWindowSize[0])
        keyrun::Finish(" nothing to point at");
    const double sx = double(g_demoWindowSize[0]) / (layout[2] - layout[0]);
    const double sy = double(g_demoWindowSize[1]) / (layout[3] - layout[1]);
    const int x = int((c->GetLeftIn(nullptr) + c->m_width / 2) * sx);
    const int y = int((c->GetTopIn(nullptr) + c->m_height / 2) * sy);
    const std::string move = "mousemove --window " + std::to_string(keyrun::Window()) + " " + std::to_string(x) +
                             " " + std::to_string(y);
    keyrun::Xdo(move.c_str(), frames);
}

int32_t MenuDemoFrame(void*, void*)
{
    // The frames the movie stream handed out, newest first.
    if (tMLVideo* v = g_demoStep >= kDemoVideo ? DemoVideo("fit") : nullptr) {
        tMLVideo* master = v->GetMaster() ? v->GetMaster() : v;
        const int64_t f = master->GetStream() ? master->GetStream()->GetFrameNumber() : -1;
        if (f != g_demoStreamFrames[0]) {
            g_demoStreamFrames[2] = g_demoStreamFrames[1];
            g_demoStreamFrames[1] = g_demoStreamFrames[0];
            g_demoStreamFrames[0] = f;
        }
    }
    if (!keyrun::FrameReady(g_demoStep, 20000))
        return 0;
    const std::string current = keyrun::Current();
    std::vector<uint32_t> px;
    int w = 0, h = 0;
    char line[256];
    switch (g_demoStep) {
    case kDemoStart: {
        if (!keyrun::Window() || current != "startmenu" || keyrun::g_frames < 60)
            break;
        tMLScreen* controls = MenuLib_FindScreen(kDemoControlsPath);
        tMLScreen* index = MenuLib_FindScreen(kDemoIndexPath);
        if (!controls || !index)
            keyrun::Finish(" no index or controls screen");
        controls->SetEventHandler(kMLEventPostReadInput, &DemoPostReadInput);
        MenuLib_QueueGoTo(index, 0, 0);
        g_demoStep = kDemoIndex;
        break;
    }
    case kDemoIndex:
        if (current != "menudemo_index")
            break;
        keyrun::g_wait = 40;
        g_demoStep = kDemoIndexShot;
        break;
    case kDemoIndexShot:
    case kDemoIndexDownShot: {
        // Down moves the highlight from the first entry to "controls".
        if (!DemoShot(&px, &w, &h))
            break;
        const bool first = g_demoStep == kDemoIndexShot;
        std::snprintf(line, sizeof line, "%sindex '%s': navigation %s=%s, controls %s=%s;", first ? "" : " ",
                      keyrun::Highlighted().c_str(), first ? "over" : "plain",
                      DemoLook(DemoShare(px, w, h, "navigation", first ? kDemoOver : kDemoPlain)),
                      first ? "plain" : "over",
                      DemoLook(DemoShare(px, w, h, "controls", first ? kDemoPlain : kDemoOver)));
        keyrun::g_report += line;
        keyrun::Key(first ? "Down" : "Return");
        g_demoStep = first ? kDemoIndexDownShot : kDemoControls;
        break;
    }
    case kDemoControls:
        if (current != "menudemo_controls")
            break;
        keyrun::g_wait = 40;
        g_demoStep = kDemoControlsShot;
        break;
    case kDemoControlsShot: {
        if (!DemoShot(&px, &w, &h))
            break;
        tMLBaseControl* title = DemoControl("title");
        int ink = 0;
        if (title) {
            const int x = title->GetLeftIn(nullptr), y = title->GetTopIn(nullptr);
            const int box[4] = {x, y, x + title->m_width, y + title->m_height};
            ink = menushot::CountInCanvasBox(px, w, h, box, [](uint32_t p) {
                return ((p >> 16) & 0xFF) > 150 && ((p >> 8) & 0xFF) > 150 && (p & 0xFF) > 150;
            });
        }
        std::snprintf(line, sizeof line, " controls '%s': back over=%s, normal plain=%s, disabled grey=%s, title ink=%s;",
                      keyrun::Highlighted().c_str(), DemoLook(DemoShare(px, w, h, "back", kDemoOver)),
                      DemoLook(DemoShare(px, w, h, "button_normal", kDemoPlain)),
                      DemoLook(DemoShare(px, w, h, "button_disabled", kDemoDisabled)), ink > 20 ? "yes" : std::to_string(ink).c_str());
        keyrun::g_report += line;
        std::snprintf(line, sizeof line, " framed rim=%s, middle=%s; wide rim=%s, middle=%s; disabled=%s; list bar=%s;",
                      DemoLook(DemoRim(px, w, h, "framed")), DemoLook(DemoShare(px, w, h, "framed", kDemoPlain)),
                      DemoLook(DemoRim(px, w, h, "framed_wide")), DemoLook(DemoShare(px, w, h, "framed_wide", kDemoPlain)),
                      DemoLook(DemoShare(px, w, h, "framed_disabled", kDemoDisabled)),
                      DemoThumb(px, w, h, "list") ? "yes" : "no");
        keyrun::g_report += line;
        keyrun::Key("Down");
        g_demoStep = kDemoDownShot;
        break;
    }
    case kDemoDownShot:
        if (!DemoShot(&px, &w, &h))
            break;
        std::snprintf(line, sizeof line, " down '%s': back plain=%s, normal over=%s;", keyrun::Highlighted().c_str(),
                      DemoLook(DemoShare(px, w, h, "back", kDemoPlain)),
                      DemoLook(DemoShare(px, w, h, "button_normal", kDemoOver)));
        keyrun::g_report += line;
        keyrun::Key("Return");
        g_demoStep = kDemoHiddenShot;
        break;
    case kDemoHiddenShot:
    case kDemoShownShot: {
        // Each Return toggles the button: hidden after the first, shown after the second.
        if (!DemoShot(&px, &w, &h))
            break;
        const bool first = g_demoStep == kDemoHiddenShot;
        std::snprintf(line, sizeof line, " %s: selects=%d, disabled grey=%s;", first ? "return" : "again",
                      g_demoSelects, DemoLook(DemoShare(px, w, h, "button_disabled", kDemoDisabled)));
        keyrun::g_report += line;
        keyrun::Key(first ? "Return" : "--delay 200 Up Return");
        g_demoStep = first ? kDemoShownShot : kDemoBack;
        break;
    }
    case kDemoBack:
        if (current == "menudemo_controls")
            break;
        keyrun::g_wait = 10;
        g_demoStep = kDemoBackIndex;
        break;
    case kDemoBackIndex:
        // Back on the index with the entry it left from; up to the first.
        keyrun::g_report += " back to '" + current + "' on '" + keyrun::Highlighted() + "';";
        keyrun::Key("--delay 200 Up Return");
        g_demoStep = kDemoNavigation;
        break;
    case kDemoNavigation: {
        if (current != "menudemo_navigation")
            break;
        tMLBaseControl* value = DemoControl("value");
        g_demoValue = value ? value->GetText() : "";
        keyrun::Key("--delay 200 Down Right Return");
        g_demoStep = kDemoPlus;
        break;
    }
    case kDemoPlus: {
        tMLBaseControl* value = DemoControl("value");
        const std::string now = value ? value->GetText() : "";
        std::snprintf(line, sizeof line, " '%s' then '%s': +%d;", keyrun::Highlighted().c_str(), g_demoValue.c_str(),
                      std::atoi(now.c_str()) - std::atoi(g_demoValue.c_str()));
        keyrun::g_report += line;
        DemoPointAt("radio1");
        g_demoStep = kDemoPointer;
        break;
    }
    case kDemoPointer:
        keyrun::g_report += " pointer '" + keyrun::Highlighted() + "', checked '" + DemoCheckedRadio() + "';";
        keyrun::Xdo("click 1");
        g_demoStep = kDemoClick;
        break;
    case kDemoClick:
        keyrun::g_report += " click: checked '" + DemoCheckedRadio() + "';";
        // On to the entry with a sub-text, then a second and a half of rest.
        DemoPointAt("open", 0);
        g_demoStill = 0;
        g_demoStep = kDemoToolTip;
        break;
    case kDemoToolTip: {
        if (!g_demoStill)
            g_demoStill = PXSys_GetTime();
        const uint32_t still = PXSys_TimeDiff(g_demoStill, PXSys_GetTime());
        if (still < 500 && MenuLib_IsToolTipOpen())
            keyrun::Finish(" the tool tip opened without a second's rest");
        if (still < 1500)
            break;
        tMLBaseControl* owner = MenuLib_GetToolTipOwner();
        keyrun::g_report += std::string(" tool tip ") + (MenuLib_IsToolTipOpen() ? "open" : "closed") + " for '" +
                            (owner && owner->GetName() ? owner->GetName() : "") + "';";
        g_demoStep = kDemoToolTipGone;
        break;
    }
    case kDemoToolTipGone: {
        // Still there nine and a half seconds into the rest, gone at twelve
        // and a half (it opened a second in and lives ten).
        const uint32_t still = PXSys_TimeDiff(g_demoStill, PXSys_GetTime());
        if (still < 9500)
            break;
        if (still < 12500) {
            g_demoTipAt9 = g_demoTipAt9 || MenuLib_IsToolTipOpen();
            break;
        }
        keyrun::g_report += std::string(" after ten seconds: ") + (g_demoTipAt9 ? "was open" : "was closed") +
                            ", now " + (MenuLib_IsToolTipOpen() ? "open" : "closed") + ";";
        tMLScreen* sliders = MenuLib_FindScreen(kDemoSlidersPath);
        if (!sliders)
            keyrun::Finish(" no sliders screen");
        MenuLib_QueueGoTo(sliders, 0, 0);
        g_demoStep = kDemoSliders;
        break;
    }
    case kDemoSliders:
        if (current != "menudemo_sliders")
            break;
        keyrun::g_wait = 20;
        g_demoStep = kDemoSlidersShot;
        break;
    case kDemoSlidersShot:
        if (!DemoShot(&px, &w, &h))
            break;
        g_demoGreen = DemoSliderRow(px, w, h, "horizontal");
        // To "+" and five presses: the bar's first segment grows by 5 of 100
        // over its 200 units.
        keyrun::Key("--delay 200 Down Right Return Return Return Return Return", 30);
        g_demoStep = kDemoSlidersGrown;
        break;
    case kDemoSlidersGrown: {
        if (!DemoShot(&px, &w, &h))
            break;
        int32_t layout[4];
        MenuLib_GetLayout(layout);
        const double units = (DemoSliderRow(px, w, h, "horizontal") - g_demoGreen) * double(layout[2] - layout[0]) / w;
        std::snprintf(line, sizeof line, " slider: '%s' grew by 10 units=%s;", keyrun::Highlighted().c_str(),
                      units > 8.5 && units < 11.5 ? "yes" : std::to_string(units).c_str());
        keyrun::g_report += line;
        tMLScreen* tables = MenuLib_FindScreen(kDemoTablesPath);
        if (!tables)
            keyrun::Finish(" no tables screen");
        MenuLib_QueueGoTo(tables, 0, 0);
        g_demoStep = kDemoTables;
        break;
    }
    case kDemoTables:
        if (current != "menudemo_tables")
            break;
        keyrun::g_report += " days " + DemoDays() + ";";
        keyrun::Key("Down");
        g_demoStep = kDemoTablesSort;
        break;
    case kDemoTablesSort:
        // The header's day cell selected three times: up, down, unsorted.
        if (keyrun::Highlighted() != "hday") {
            if (g_demoSorts > 0 || ++g_demoLefts > 4)
                keyrun::Finish((" the highlight is on '" + keyrun::Highlighted() + "'").c_str());
            keyrun::Key("Left");
            break;
        }
        if (g_demoSorts > 0)
            keyrun::g_report += " sorted " + DemoDays() + ";";
        if (++g_demoSorts > 3) {
            tMLScreen* models = MenuLib_FindScreen(kDemoModelsPath);
            if (!models)
                keyrun::Finish(" no models screen");
            MenuLib_QueueGoTo(models, 0, 0);
            g_demoStep = kDemoModels;
            break;
        }
        keyrun::Key("Return");
        break;
    case kDemoModels:
        if (current != "menudemo_models")
            break;
        keyrun::g_wait = 40;
        g_demoStep = kDemoModelsShot;
        break;
    case kDemoModelsShot: {
        // The club shows in its control's box, and the separately drawn one
        // in its own; the panel right of the club's row keeps its colour.
        if (!DemoShot(&px, &w, &h))
            break;
        // The screen's panel is clear: what lies behind the menus, read right
        // of the club's row, is the background. The clubs show in their
        // controls' boxes (the separately drawn one too), nothing beside.
        tMLBaseControl* club = DemoControl("club");
        if (!club)
            keyrun::Finish(" no club control");
        int32_t layout[4];
        MenuLib_GetLayout(layout);
        const int x = club->GetLeftIn(nullptr), y = club->GetTopIn(nullptr);
        const int bx = int((x + 700) * double(w) / (layout[2] - layout[0]));
        const int by = int((y + club->m_height / 2) * double(h) / (layout[3] - layout[1]));
        const uint32_t background = bx < w && by < h ? px[size_t(by) * size_t(w) + size_t(bx)] & 0xFFFFFFu : 0u;
        const auto shows = [&](const char* name) {
            const double share = DemoShare(px, w, h, name, background);
            return share >= 0.0 && share < 0.99 ? "yes" : "no";
        };
        const auto item = [background](uint32_t p) { return !menushot::NearColour(p, background, 6); };
        const int beside[4] = {x + 440, y, x + 900, y + club->m_height};
        // Every model draws inside its own control's rectangle: around the
        // four controls (up to the title), outside theirs and the back
        // button's, all is background.
        const int around[4] = {x - 10, y - 30, x + 700, y + 290};
        int outside = menushot::CountInCanvasBox(px, w, h, around, item);
        for (const char* name : {"back", "club", "cube", "outer", "separate"})
            if (tMLBaseControl* c = DemoControl(name)) {
                const int l = c->GetLeftIn(nullptr), t = c->GetTopIn(nullptr);
                const int box[4] = {std::max(l, around[0]), std::max(t, around[1]), std::min(l + c->m_width, around[2]),
                                    std::min(t + c->m_height, around[3])};
                if (box[0] < box[2] && box[1] < box[3])
                    outside -= menushot::CountInCanvasBox(px, w, h, box, item);
            }
        std::snprintf(line, sizeof line, " models: club=%s, separate=%s, beside=%d, outside=%d;", shows("club"),
                      shows("separate"), menushot::CountInCanvasBox(px, w, h, beside, item), outside);
        keyrun::g_report += line;
        // The menus' clock steps 33 ms a frame from here: the shots below
        // are a known number of animation frames apart.
        TWMain_SetFixedFrameTime(33);
        keyrun::Key("Down", 30);
        g_demoStep = kDemoClubOver;
        break;
    }
    case kDemoClubOver:
        keyrun::g_report += " over '" + keyrun::Highlighted() + "':";
        g_demoStep = kDemoTurnA;
        break;
    case kDemoTurnA:
    case kDemoRestA:
        if (!DemoShot(&px, &w, &h))
            break;
        g_demoBox = DemoBoxPixels(px, w, h, "club");
        // A third of a turn apart: the club's head swings round its shaft.
        keyrun::g_wait = 10;
        g_demoStep = g_demoStep == kDemoTurnA ? kDemoTurnB : kDemoRestB;
        break;
    case kDemoTurnB:
    case kDemoRestB: {
        if (!DemoShot(&px, &w, &h))
            break;
        const std::vector<uint32_t> now = DemoBoxPixels(px, w, h, "club");
        int changed = now.size() == g_demoBox.size() && !now.empty() ? 0 : -1;
        for (size_t i = 0; changed >= 0 && i < now.size(); ++i)
            changed += menushot::NearColour(now[i], g_demoBox[i], 8) ? 0 : 1;
        if (g_demoStep == kDemoTurnB) {
            keyrun::g_report += std::string(" turns=") + (changed > 40 ? "yes" : std::to_string(changed)) + ";";
            // The highlight leaves; the idle pose blends in over half a second.
            keyrun::Key("Up", 45);
            g_demoStep = kDemoRestA;
            break;
        }
        keyrun::g_report += " left for '" + keyrun::Highlighted() + "': still=" + (changed == 0 ? "yes" : std::to_string(changed)) + ";";
        TWMain_SetFixedFrameTime(0);
        tMLScreen* anims = MenuLib_FindScreen(kDemoAnimsPath);
        if (!anims)
            keyrun::Finish(" no animations screen");
        MenuLib_QueueGoTo(anims, 0, 0);
        g_demoStep = kDemoAnims;
        break;
    }
    case kDemoAnims:
    case kDemoAnimsSlide: {
        // The buttons slide in from the left as their transitions run: the
        // sliding button's right edge stands where its transition (read as
        // drawn in the shot) puts it, twice on the way and once at rest.
        if (current != "menudemo_anims")
            break;
        g_demoStep = kDemoAnimsSlide;
        tMLBaseControl* slide = DemoControl("slide1");
        if (!slide)
            keyrun::Finish(" no sliding button");
        const int wanted = kDemoAnimsLevels[std::min(g_demoAnimsShots, 2)];
        if (!g_demoShotAsked && slide->m_transition < wanted)
            break;
        if (!DemoShot(&px, &w, &h))
            break;
        const int transition = slide->m_transition;
        const int edge = DemoSlideEdge(px, w, h, "slide1"), expected = DemoSlideExpected("slide1");
        const std::string moved = std::abs(edge - expected) <= 2 ? "yes" : std::to_string(edge) + " for " + std::to_string(expected);
        if (++g_demoAnimsShots < 3) {
            std::snprintf(line, sizeof line, "%s %s/255 moved in=%s", g_demoAnimsShots == 1 ? " anims: opening at" : ", at",
                          transition < wanted ? std::to_string(transition).c_str() : (">=" + std::to_string(wanted)).c_str(),
                          moved.c_str());
            keyrun::g_report += line;
            break;
        }
        std::snprintf(line, sizeof line, ", at rest %d/255 in place=%s;", transition, moved.c_str());
        keyrun::g_report += line;
        // Down puts the highlight on the first button: it pulses.
        keyrun::Key("Down", 10);
        g_demoStep = kDemoAnimsPulse;
        break;
    }
    case kDemoAnimsPulse: {
        // Two shots of the highlighted button at highlight times whose
        // pulses differ in size (the pulse grows to time 128 and shrinks
        // back alike): the second is retaken until it is such a time.
        if (!DemoShot(&px, &w, &h))
            break;
        const std::string over = keyrun::Highlighted();
        tMLBaseControl* c = DemoControl(over.c_str());
        const int time = c ? c->m_highlightAnim : -1;
        if (g_demoBox.empty() || g_demoPulseTime < 0) {
            g_demoBox = DemoBoxPixels(px, w, h, over.c_str());
            g_demoPulseTime = time;
            break;
        }
        const std::vector<uint32_t> now = DemoBoxPixels(px, w, h, over.c_str());
        int changed = now.size() == g_demoBox.size() && !now.empty() ? 0 : -1;
        for (size_t i = 0; changed >= 0 && i < now.size(); ++i)
            changed += menushot::NearColour(now[i], g_demoBox[i], 8) ? 0 : 1;
        // A busy machine may draw the two shots at times of the same size
        // (the time read here is not always the one drawn): retaken until the
        // pulse shows another size, up to 60 shots. A button that does not
        // pulse never differs.
        if (changed >= 0 && changed <= 40 && ++g_demoAnimsShots < 60)
            break;
        std::snprintf(line, sizeof line, " '%s' pulses: differ=%s;", over.c_str(),
                      changed > 40 ? "yes" : std::to_string(changed).c_str());
        keyrun::g_report += line;
        tMLScreen* video = MenuLib_FindScreen(kDemoVideoPath);
        if (!video)
            keyrun::Finish(" no video screen");
        MenuLib_QueueGoTo(video, 0, 0);
        g_demoStep = kDemoVideo;
        break;
    }
    case kDemoVideo:
        if (current != "menudemo_video")
            break;
        keyrun::g_wait = 20;
        g_demoStep = kDemoVideoShot;
        break;
    case kDemoVideoShot: {
        if (!DemoShot(&px, &w, &h))
            break;
        g_demoFirstFrames = DemoMovieFrames(px, w, h);
        // Half way across the fitted control's left bar: the panel.
        float box[4] = {};
        if (tMLVideo* fit = DemoVideo("fit"))
            DemoVideoBox(fit, box);
        const uint32_t bar = DemoCanvasPixel(px, w, h, box[0] + 5.0f, (box[1] + box[3]) / 2);
        std::snprintf(line, sizeof line, " video: bars=%s;", menushot::NearColour(bar, kDemoVideoPanel, 3) ? "panel" : "other");
        keyrun::g_report += line;
        keyrun::g_wait = 10;
        g_demoStep = kDemoVideoAgain;
        break;
    }
    case kDemoVideoAgain: {
        if (!DemoShot(&px, &w, &h))
            break;
        const std::string again = DemoMovieFrames(px, w, h);
        const bool followed = g_demoFirstFrames.find('!') == std::string::npos && again.find('!') == std::string::npos;
        keyrun::g_report += std::string(" frames ") + (followed ? "follow" : g_demoFirstFrames + " then " + again) +
                            (again != g_demoFirstFrames ? ", moved;" : ", stood;");
        // The credits, 100 ms a frame: they scroll to their end and go back.
        tMLScreen* credits = MenuLib_FindScreen(kDemoCreditsPath);
        if (!credits)
            keyrun::Finish(" no credits screen");
        TWMain_SetFixedFrameTime(100);
        MenuLib_QueueGoTo(credits, 0, 0);
        g_demoStep = kDemoCredits;
        break;
    }
    case kDemoCredits:
    case kDemoCreditsScroll:
        if (current == "credits_menu") {
            g_demoStep = kDemoCreditsScroll;
            // The last step to the end is taken in the frame that goes back.
            if (tMLBaseControl* scroll = DemoControl("scrollme")) {
                g_demoCreditsStep = std::max(g_demoCreditsStep, int(scroll->m_scroll) - g_demoCreditsScroll);
                g_demoCreditsScroll = std::max(g_demoCreditsScroll, int(scroll->m_scroll));
                g_demoCreditsLimit = std::max(g_demoCreditsLimit, int(scroll->GetScrollLimit()));
            }
            break;
        }
        if (g_demoStep == kDemoCredits)
            break;
        std::snprintf(line, sizeof line, " credits scrolled %s, then back to '%s';",
                      g_demoCreditsLimit > 0 && g_demoCreditsScroll + g_demoCreditsStep + 1 >= g_demoCreditsLimit
                          ? "to their end"
                          : (std::to_string(g_demoCreditsScroll) + " of " + std::to_string(g_demoCreditsLimit)).c_str(),
                      current.c_str());
        keyrun::g_report += line;
        keyrun::Finish("");
        break;
    default:
        break;
    }
    return 0;
}

} // namespace

TEST(GameMenusDisplay, DemoScreensDrawTheirStylesAndFollowKeysAndThePointer)
{
    if (!keyrun::CanRun())
        GTEST_SKIP() << "needs an X server and xdotool (runs under xvfb as the display test)";
    const fs::path run = keyrun::RunFolder("menus");
    g_demoShot = (run / "run" / "menus.bmp").string();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(keyrun::RunGame("menus", fs::path(WF_TEST_BINARY_DIR) / "data", &MenuDemoFrame),
                ::testing::ExitedWithCode(0),
                "menus run: index 'navigation': navigation over=yes, controls plain=yes; "
                "index 'controls': navigation plain=yes, controls over=yes; controls 'back': back over=yes, normal plain=yes, disabled grey=yes, title ink=yes; "
                "framed rim=yes, middle=yes; wide rim=yes, middle=yes; disabled=yes; list bar=yes; "
                "down 'button_normal': back plain=yes, normal over=yes; return: selects=1, disabled grey=no; "
                "again: selects=2, disabled grey=yes; back to 'menudemo_index' on 'controls'; "
                "'plus' then '[0-9]+': \\+1; pointer 'radio1', checked 'radio0'; click: checked 'radio1'; "
                "tool tip open for 'open'; after ten seconds: was open, now closed; slider: 'plus' grew by 10 units=yes; days Mo,Tu,Su; sorted Mo,Su,Tu; sorted Tu,Su,Mo; sorted Mo,Tu,Su; models: club=yes, separate=yes, beside=0, outside=0; over 'club': turns=yes; "
                "left for 'back': still=yes; anims: opening at >=110/255 moved in=yes, at >=190/255 moved in=yes, "
                "at rest 255/255 in place=yes; 'slide1' pulses: differ=yes; video: bars=panel; frames follow, moved; "
                "credits scrolled to their end, then back to 'menudemo_video';");
    fs::remove_all(run);
}
