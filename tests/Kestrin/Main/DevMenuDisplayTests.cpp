// The developer menu in the running game under an X server (the "display"
// test game_devmenu_display, a key-driven run of GameKeyRun.h): F9 on the
// start screen, while it fades in, opens the root page through the menu library's key; its
// frame is written out and read back (the page's backdrop colour with text
// on it); Return opens "Display Assets", the cursor walks down to the
// engine's group and its "default" asset, whose page offers no release and
// whose panel shows the white bitmap on the right (read back), and on to the asset's chunks; "s" (back) closes every page at once. F9 again walks
// to the menus' world container ("menulib", "World") and its "Display Tree":
// the scene-graph viewer's legend is read back (its culled colour), BackSpace
// leaves the viewer for the container's page, "s" closes every page and the
// front end goes on to the main menu. There F9 again and "Menu
// Demonstrations" close the menu and open the menu demonstrations' index.

#include "GameKeyRun.h"

#include "PXAssetDebugList.h"
#include "PXScreen.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

enum tDevMenuStep {
    kDevStart, kDevRoot, kDevRootShot, kDevAssets, kDevEngineGroup, kDevAsset, kDevChunks, kDevClosed,
    kDevReopen, kDevWorldAssets, kDevMenuGroup, kDevWorld, kDevViewer, kDevViewerShot, kDevViewerLeft, kDevWorldClosed,
    kDevMain, kDevDemos, kDevDemosOpen
};
int g_devStep = kDevStart;
const tPXAssetDebugList* g_devRoot = nullptr;
const tPXAssetDebugList* g_devPage = nullptr;  // the page a Return left
std::string g_devShot;
bool g_devAssetReported = false;
bool g_devAssetShot = false;
bool g_devIconsReported = false;

std::string DevLabel(const tPXAssetDebugList::tItem* item)
{
    const char* text = item ? tPXAssetDebugList::GetItemText(item, 0) : nullptr;
    return text ? text : "";
}

// The first item whose label is `name`, in any case.
const tPXAssetDebugList::tItem* DevFind(const tPXAssetDebugList* list, const char* name)
{
    for (const tPXAssetDebugList::tItem* item = list->First(); item; item = item->next)
        if (strcasecmp(DevLabel(item).c_str(), name) == 0)
            return item;
    return nullptr;
}

// Moves the cursor of the running page down to the item labelled `name`
// and chooses it; true once chosen (reported then).
bool DevChoose(const tPXAssetDebugList* page, const char* name)
{
    const tPXAssetDebugList::tItem* item = DevFind(page, name);
    if (!item) {
        std::string labels = std::string(" no '") + name + "' on the page:";
        for (item = page->First(); item; item = item->next)
            labels += " '" + DevLabel(item) + "'";
        keyrun::Finish(labels.c_str());
    }
    if (page->GetCursor() != item) {
        // The cursor starts on the first item added, which need not lead
        // the sorted page: up when the item stands before it.
        bool before = false;
        for (const tPXAssetDebugList::tItem* at = page->GetCursor(); at && !before; at = at->previous)
            before = at == item;
        keyrun::Key(before ? "Up" : "Down", 5);
        return false;
    }
    keyrun::g_report += std::string(" '") + name + "' chosen;";
    g_devPage = page;
    keyrun::Key("Return");
    return true;
}

// A 32-bit bottom-up .bmp's pixels (B, G, R, A each); false when it cannot be read.
struct tDevShot {
    std::vector<unsigned char> bytes;
    uint32_t offset = 0, width = 0, height = 0;
    const unsigned char* At(size_t i) const { return &bytes[offset + i * 4]; }
};

bool DevReadShot(const std::string& path, tDevShot* shot)
{
    std::ifstream in(path, std::ios::binary);
    shot->bytes.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::vector<unsigned char>& bytes = shot->bytes;
    if (bytes.size() < 54)
        return false;
    auto u32 = [&](size_t at) { return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 | uint32_t(bytes[at + 3]) << 24; };
    shot->offset = u32(10);
    shot->width = u32(18);
    shot->height = u32(22);
    return uint64_t(shot->offset) + uint64_t(shot->width) * shot->height * 4 <= bytes.size() && shot->width >= 16 &&
           shot->height;
}

// The shares of a shot's pixels on the page's backdrop (0x000060) and
// bright enough to be text.
bool DevShotShares(const std::string& path, double* backdrop, double* bright)
{
    tDevShot shot;
    if (!DevReadShot(path, &shot))
        return false;
    const size_t count = size_t(shot.width) * shot.height;
    size_t onBackdrop = 0, onText = 0;
    for (size_t i = 0; i < count; ++i) {
        const unsigned char* p = shot.At(i);
        onBackdrop += p[2] < 12 && p[1] < 12 && p[0] > 0x54 && p[0] < 0x6C;
        onText += p[0] > 180 && p[1] > 180 && p[2] > 180;
    }
    *backdrop = double(onBackdrop) / double(count);
    *bright = double(onText) / double(count);
    return true;
}

// Whether a shot shows a solid white block of 6 x 6 pixels in its right
// quarter (the panel's picture of the plain white "default" bitmap; text
// has no such block).
bool DevShotWhitePicture(const std::string& path)
{
    tDevShot shot;
    if (!DevReadShot(path, &shot))
        return false;
    auto white = [&](size_t x, size_t y) {
        const unsigned char* p = shot.At(y * shot.width + x);
        return p[0] > 240 && p[1] > 240 && p[2] > 240;
    };
    for (size_t y = 0; y + 6 <= shot.height; ++y)
        for (size_t x = shot.width * 3 / 4; x + 6 <= shot.width; ++x) {
            bool solid = true;
            for (size_t i = 0; i < 36 && solid; ++i)
                solid = white(x + i % 6, y + i / 6);
            if (solid)
                return true;
        }
    return false;
}

// The count of pure red pixels in a shot's left half (the viewer's legend
// names its culled colour, 0xFFFF0000, at the left; the pages draw no red).
size_t DevShotRedPixels(const std::string& path)
{
    tDevShot shot;
    if (!DevReadShot(path, &shot))
        return 0;
    size_t red = 0;
    for (size_t y = 0; y < shot.height; ++y)
        for (size_t x = 0; x < shot.width / 2; ++x) {
            const unsigned char* p = shot.At(y * shot.width + x);
            red += p[2] > 200 && p[1] < 40 && p[0] < 40;
        }
    return red;
}

int32_t DevMenuFrame(void*, void*)
{
    if (!keyrun::FrameReady(g_devStep, 4000))
        return 0;
    const tPXAssetDebugList* running = PXAssetDebugList_GetRunning();
    char line[256];
    switch (g_devStep) {
    case kDevStart:
        // The start screen, in the first half of its fade-in: the pages
        // show unfaded all the same.
        if (!keyrun::Window() || PXScreen_GetFadeLevel() < 128)
            break;
        keyrun::Key("F9", 10);
        g_devStep = kDevRoot;
        break;
    case kDevRoot: {
        if (!running)
            break;
        g_devRoot = running;
        const tPXAssetDebugList::tItem* last = running->First();
        while (last && last->next)
            last = last->next;
        std::snprintf(line, sizeof line, "root '%s'..'%s' clear=%08x;", DevLabel(running->First()).c_str(),
                      DevLabel(last).c_str(), PXScreen_GetClearColour());
        keyrun::g_report += line;
        g_devShot = (fs::path(std::getenv("XDG_RUNTIME_DIR")) / "devmenu.bmp").string();
        PXScreen_RequestScreenshot(g_devShot.c_str());
        g_devStep = kDevRootShot;
        break;
    }
    case kDevRootShot: {
        if (!PXScreen_ScreenshotDone())
            break;
        double backdrop = 0, bright = 0;
        const bool read = DevShotShares(g_devShot, &backdrop, &bright);
        std::snprintf(line, sizeof line, " shot=%s backdrop=%s text=%s;", read ? "read" : "missing",
                      backdrop > 0.5 ? "yes" : "no", bright > 0.001 ? "yes" : "no");
        keyrun::g_report += line;
        keyrun::Key("Return");
        g_devStep = kDevAssets;
        break;
    }
    case kDevAssets:
        if (running && running != g_devRoot && DevChoose(running, "orvane"))
            g_devStep = kDevEngineGroup;
        break;
    case kDevEngineGroup:
        if (!running || running == g_devRoot || running == g_devPage)
            break;
        if (!g_devIconsReported) {
            // Every row of the engine's group carries an icon of Orvane/DebugAsset.
            bool all = running->First() != nullptr;
            for (const tPXAssetDebugList::tItem* item = running->First(); item; item = item->next)
                all = all && item->icon;
            keyrun::g_report += all ? " icons on every row;" : " rows without icons;";
            g_devIconsReported = true;
        }
        if (DevChoose(running, "default"))
            g_devStep = kDevAsset;
        break;
    case kDevAsset:
        if (!running || running == g_devRoot || running == g_devPage)
            break;
        if (!g_devAssetReported) {
            std::snprintf(line, sizeof line, " asset page: release %s;",
                          DevFind(running, "Release") ? "offered" : "not offered");
            keyrun::g_report += line;
            g_devAssetReported = true;
            PXScreen_RequestScreenshot(g_devShot.c_str());
            break;
        }
        if (!g_devAssetShot) {
            if (!PXScreen_ScreenshotDone())
                break;
            g_devAssetShot = true;
            std::snprintf(line, sizeof line, " bitmap panel %s;", DevShotWhitePicture(g_devShot) ? "drawn" : "missing");
            keyrun::g_report += line;
        }
        if (DevChoose(running, "Browse Chunks"))
            g_devStep = kDevChunks;
        break;
    case kDevChunks: {
        if (!running || running == g_devPage)
            break;
        const char* type = running->First() ? tPXAssetDebugList::GetItemText(running->First(), 2) : nullptr;
        std::snprintf(line, sizeof line, " chunks: %d, typed %s;", running->Count(), type && type[0] ? "yes" : "no");
        keyrun::g_report += line;
        keyrun::Key("s");
        g_devStep = kDevClosed;
        break;
    }
    case kDevClosed:
        if (running)
            break;
        std::snprintf(line, sizeof line, " closed on '%s';", keyrun::Current());
        keyrun::g_report += line;
        keyrun::Key("F9", 10);
        g_devStep = kDevReopen;
        break;
    case kDevReopen:
        if (!running)
            break;
        g_devRoot = running;
        keyrun::Key("Return");
        g_devStep = kDevWorldAssets;
        break;
    case kDevWorldAssets:
        if (running && running != g_devRoot && DevChoose(running, "menulib"))
            g_devStep = kDevMenuGroup;
        break;
    case kDevMenuGroup:
        if (running && running != g_devRoot && running != g_devPage && DevChoose(running, "World"))
            g_devStep = kDevWorld;
        break;
    case kDevWorld:
        if (running && running != g_devRoot && running != g_devPage && DevChoose(running, "Display Tree"))
            g_devStep = kDevViewer;
        break;
    case kDevViewer:
        // The viewer runs inside the container's page.
        PXScreen_RequestScreenshot(g_devShot.c_str());
        g_devStep = kDevViewerShot;
        break;
    case kDevViewerShot:
        if (!PXScreen_ScreenshotDone())
            break;
        std::snprintf(line, sizeof line, " viewer legend %s;", DevShotRedPixels(g_devShot) > 20 ? "drawn" : "missing");
        keyrun::g_report += line;
        // The view's exit button (0x800000) is BackSpace on the keyboard.
        keyrun::Key("BackSpace");
        g_devStep = kDevViewerLeft;
        g_devAssetShot = false;
        break;
    case kDevViewerLeft:
        if (!g_devAssetShot) {
            PXScreen_RequestScreenshot(g_devShot.c_str());
            g_devAssetShot = true;
            break;
        }
        if (!PXScreen_ScreenshotDone())
            break;
        std::snprintf(line, sizeof line, " viewer %s on '%s';", DevShotRedPixels(g_devShot) > 20 ? "still shown" : "left",
                      running ? DevLabel(running->First()).c_str() : "(closed)");
        keyrun::g_report += line;
        keyrun::Key("s");
        g_devStep = kDevWorldClosed;
        break;
    case kDevWorldClosed:
        if (running)
            break;
        keyrun::g_report += " closed again;";
        g_devStep = kDevMain;
        break;
    case kDevMain:
        // The front end goes on: start screen and notice give way to Return.
        if (std::strcmp(keyrun::Current(), "main_menu") != 0) {
            keyrun::Key("Return", 120);
            break;
        }
        keyrun::g_report += " main menu;";
        keyrun::Key("F9", 10);
        g_devStep = kDevDemos;
        break;
    case kDevDemos:
        if (running && DevChoose(running, "Menu Demonstrations"))
            g_devStep = kDevDemosOpen;
        break;
    case kDevDemosOpen:
        if (running || std::strcmp(keyrun::Current(), "menudemo_index") != 0)
            break;
        keyrun::Finish(" on 'menudemo_index'");
        break;
    default:
        break;
    }
    return 0;
}

} // namespace

TEST(GameDevMenuDisplay, F9OpensTheDeveloperMenuAndBackClosesEveryPage)
{
    if (!keyrun::CanRun())
        GTEST_SKIP() << "needs an X server and xdotool (runs under xvfb as the display test)";
    const fs::path run = keyrun::RunFolder("devmenu");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(keyrun::RunGame("devmenu", fs::path(WF_TEST_BINARY_DIR) / "data", &DevMenuFrame),
                ::testing::ExitedWithCode(0),
                "devmenu run: root 'Display Assets'..'Menu Demonstrations' clear=00000060; shot=read backdrop=yes text=yes; "
                "'orvane' chosen; icons on every row; 'default' chosen; asset page: release not offered; bitmap panel drawn; 'Browse Chunks' chosen; "
                "chunks: [1-9][0-9]*, typed yes; closed on 'startmenu'; 'menulib' chosen; 'World' chosen; 'Display Tree' chosen; "
                "viewer legend drawn; viewer left on 'Display Tree'; closed again; main menu; 'Menu Demonstrations' chosen; "
                "on 'menudemo_index'");
    fs::remove_all(run);
}
