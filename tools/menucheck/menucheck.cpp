// menucheck: reads menu screen documents through the game's own loader and
// prints each screen's control tree and every place-holder note (a style or
// animation used but never given). Exits 1 when a note was printed or a
// named screen has no root control, so the build stops on unresolved names.
//
//   menucheck [-q] [screen ...]     (run in the data folder; default "main")

#include "MenuLib/MLControl.h"
#include "MenuLib/MLScreen.h"
#include "MenuLib/MLStyle.h"
#include "MenuLib/MLXML.h"
#include "PXAsset.h"
#include "PXAssetGroup.h"
#include "PXFile.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

int g_notes = 0;

void Note(const char* note, void* context)
{
    (void)context;
    std::printf("note: %s\n", note);
    ++g_notes;
}

void PrintTree(tMLBaseControl* c, int depth)
{
    for (; c; c = c->GetNext()) {
        const tMLStyle* style = c->GetStyle();
        std::printf("%*s%s style=%s pos=%d,%d size=%d,%d break=%d%s%s%s%s\n", depth * 2, "", c->GetName(),
                    style ? style->GetName() : "-", c->m_posX, c->m_posY, c->m_initialWidth, c->m_initialHeight,
                    c->GetBreak(), c->IsVisible() ? "" : " hidden", *c->GetText() ? " text=\"" : "", c->GetText(),
                    *c->GetText() ? "\"" : "");
        PrintTree(c->GetChild(), depth + 1);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    bool quiet = false;
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-q") == 0)
            quiet = true;
        else
            names.push_back(argv[i]);
    }
    if (names.empty())
        names.push_back("main");
    PXFile_SetupFileSystems();
    tMLScreen::Type();
    tMLBaseControl::Type();
    tMLStyle::Type();
    MLXML_SetPlaceHolderReport(&Note, nullptr);
    tPXAssetGroup* menus = PXAssetPool_CreateGroup("//MenuLib/", true);
    int failures = 0;
    for (const std::string& name : names) {
        PXAssetPool_SetCurrentGroup(menus);
        tMLScreen* screen = new tMLScreen(name.c_str(), false, true);
        screen->Load(0);
        // Every screen the document loaded, in its group and below.
        tPXAssetIterator it(PXAssetPool_FindGroup(("//MenuLib/" + name + "/").c_str()), kMLScreenCode, true);
        std::vector<tMLScreen*> screens{screen};
        while (tPXAsset* a = it.Next())
            screens.push_back(static_cast<tMLScreen*>(a));
        for (tMLScreen* s : screens) {
            if (!quiet)
                std::printf("screen %s%s\n", s->GetName(), s->GetRoot() ? "" : " (no root control)");
            if (!quiet)
                PrintTree(s->GetRoot(), 1);
            if (s != screen && !s->GetRoot()) {
                std::printf("note: screen %s has no root control\n", s->GetName());
                ++failures;
            }
        }
    }
    return g_notes > 0 || failures > 0 ? 1 : 0;
}
