// The menu library: the document loader (tokens, attributes, values, and
// documents that use includes, templates, repeats, defines, comments and
// place-holders), the font table, and the manager's go-to queue, stack and
// refresh word.

#include "MenuDocs.h"

#include "MenuLib/MLAnim.h"
#include "MenuLib/MLControl.h"
#include "MenuLib/MLMenu.h"
#include "MenuLib/MLScreen.h"
#include "MenuLib/MLStyle.h"

#include <array>
#include <cstring>

using menu_test::tMenuDocs;

namespace {

// The tokens of a document, one word each: "<name|attributes>", "/" for an
// end marker, "'text'" for character data.
std::string Tokens(const char* path)
{
    tMLXML xml;
    xml.Open(path);
    std::string out;
    for (int guard = 0; guard < 1000; ++guard) {
        const char* name;
        const char* attributes;
        const tMLXML::tToken t = xml.NextElement(&name, &attributes);
        if (t == tMLXML::kEndOfText)
            break;
        if (!out.empty())
            out += ' ';
        if (t == tMLXML::kEnd)
            out += '/';
        else if (t == tMLXML::kStart)
            out += std::string("<") + name + (attributes ? std::string("|") + attributes : "") + ">";
        else
            out += "'" + std::string(attributes ? attributes : "") + "'";
    }
    return out;
}

// The kept attributes as "name=value;".
std::string Attributes(tMLXML& xml)
{
    std::string out;
    for (int32_t i = 0; i < xml.AttributeCount(); ++i)
        out += std::string(xml.AttributeName(i)) + "=" + xml.AttributeValue(i) + ";";
    return out;
}

std::string ChildNames(tMLBaseControl* parent)
{
    std::string out;
    for (tMLBaseControl* c = parent ? parent->GetChild() : nullptr; c; c = c->GetNext())
        out += std::string(out.empty() ? "" : " ") + c->GetName();
    return out;
}

}  // namespace

class MLXMLTokens : public tMenuDocs {};

TEST_F(MLXMLTokens, TableOfSmallDocuments)
{
    const struct {
        const char* text;
        const char* tokens;
    } cases[] = {
        // A self-closed tag gives the element, then its end without reading on.
        {"<a x='1'/><b>", "<a|x='1'> / <b>"},
        // An end tag closes the innermost element whatever its name.
        {"<a><b></zzz></a>", "<a> <b> / /"},
        // Entities in any case; "<" only as an entity inside values.
        {"<a v='&LT;&amp;&Gt;&quot;&bogus;'>", "<a|v='<&>\"&bogus;'>"},
        // Comments vanish, an unclosed one ends the text.
        {"<!-- x <a> --><b> <!-- open", "<b>"},
        // Runs of blanks and line breaks are one blank; byte 233 is a blank.
        {"<a\r\n  v='p\xE9q'   w='1'>", "<a|v='p q' w='1'>"},
        // A ">" inside quotes does not end the tag; character data between.
        {"text <a v='x>y'>more", "'text ' <a|v='x>y'> 'more'"},
        // Nested quotes of the other kind.
        {"<a v=\"it's 'q'\">", "<a|v=\"it's 'q'\">"},
        // A tag left open at the end of the text is character data.
        {"<a v='1'", "'<a v='1''"},
    };
    for (const auto& c : cases) {
        Doc("t.xml", c.text);
        EXPECT_EQ(Tokens("t.xml"), c.tokens) << c.text;
    }
}

TEST_F(MLXMLTokens, AttributesTable)
{
    MLXML_AddDefine("W", "20");
    const struct {
        const char* text;
        const char* kept;
    } cases[] = {
        {"a=\"x\"\"y\"", "a=x\"y;"},                  // doubled quotes are one
        {"a='x\"y' b=\"1\"", "a=x\"y;b=1;"},          // the other quote is kept
        {"a=\"1\" b=\"\" c='3'", "a=1;c=3;"},          // empty values are dropped
        {"a=\"|W|px\" b=\"|Nope|\"", "a=20px;b=|Nope|;"},  // defines, unknown kept
        {"a=\"x||y\"", "a=x|y;"},                      // doubled bars are one
        {"a=1 b=\"2\" c", "b=2;"},                     // unquoted and bare names skipped
        {"a = 'sp'", "a=sp;"},
    };
    tMLXML xml;
    for (const auto& c : cases) {
        xml.ParseAttributes(c.text);
        EXPECT_EQ(Attributes(xml), c.kept) << c.text;
    }
    std::string forty;
    for (int i = 0; i < 40; ++i)
        forty += "n" + std::to_string(i) + "=\"" + std::to_string(i) + "\" ";
    xml.ParseAttributes(forty.c_str());
    EXPECT_EQ(xml.AttributeCount(), 31);
    EXPECT_STREQ(xml.AttributeValue(30), "30");
    // Taken once, by hash, with regard to case.
    xml.ParseAttributes("Id=\"x\" id=\"y\"");
    EXPECT_STREQ(xml.FindAttribute("Id"), "x");
    EXPECT_EQ(xml.FindAttribute("Id"), nullptr);
    EXPECT_STREQ(xml.FindAttribute("id"), "y");
    EXPECT_EQ(MLXML_HashName("a"), 97u);
}

TEST_F(MLXMLTokens, ValueForms)
{
    const struct {
        float factor;
        const char* value;
        int32_t width, height, pos;
    } cases[] = {
        {1.0f, "0.5", 0, 0, 1},
        {0.5f, "1.5", 1, 1, 1},
        {1.0f, "-0.4", 0, 0, -1},
        {2.0f, "20", 40, 40, 40},
        {1.0f, "-100", -100, -100, -100},
        {1.0f, "|W|", 0, 0, 0},
    };
    for (const auto& c : cases) {
        MenuLib_SetScaleFactors(c.factor, c.factor);
        EXPECT_EQ(tMLXML::ParseWidth(c.value), c.width) << c.value;
        EXPECT_EQ(tMLXML::ParseHeight(c.value), c.height) << c.value;
        EXPECT_EQ(MLXML_ScalePosX(float(std::atof(c.value))), c.pos) << c.value;
    }
    EXPECT_EQ(tMLXML::ParseColour("128"), 0x80808080u);
    EXPECT_EQ(tMLXML::ParseColour("255,0,0"), 0xFFFF0000u);
    // Channels are clamped, so none bleeds into its neighbour.
    EXPECT_EQ(tMLXML::ParseColour("300,-5,0,1000"), 0xFFFF0000u);
}

class MLXMLDocuments : public tMenuDocs {
protected:
    tMLScreen* Load(const char* name)
    {
        tMLScreen::Type();
        tMLScreen* screen = new tMLScreen(name, false, false);
        tMLXML xml;
        xml.Load((std::string("Screens/") + name + ".xml").c_str(), false, nullptr, screen);
        m_screens.emplace_back(screen);
        return screen;
    }
    void TearDown() override
    {
        tMenuDocs::TearDown();
    }
    std::vector<tMLScreen*> m_screens;
};

TEST_F(MLXMLDocuments, RootTemplatesAndParameters)
{
    Doc("Screens/t.xml",
        "<menulib><define Id='DD' Value='late'/>"
        "<template Id='Row' Parameters='3'><basectrl Id='|NM|' Style='S' Text='|TX||DD|' Width='|ZZ|'/></template>"
        "<basectrl Id='croot' Style='S'>"
        "  <usetemplate Id='Row'><param Id='NM' Value='r1'/><param Id='TX' Value='hi'/></usetemplate>"
        "  <usetemplate Id='row'><param Id='nm' Value='r2'/></usetemplate>"
        "</basectrl></menulib>");
    tMLScreen* s = Load("t");
    ASSERT_NE(s->GetRoot(), nullptr);
    EXPECT_STREQ(s->GetRoot()->GetName(), "croot");
    EXPECT_EQ(ChildNames(s->GetRoot()), "r1 r2");
    tMLBaseControl* r1 = tMLBaseControl::Find("r1", false);
    tMLBaseControl* r2 = tMLBaseControl::Find("r2", false);
    ASSERT_TRUE(r1 && r2);
    // The define reference stays in the body and is read when used; a
    // parameter without a value vanishes.
    EXPECT_STREQ(r1->GetText(), "hilate");
    EXPECT_STREQ(r2->GetText(), "late");
}

TEST_F(MLXMLDocuments, IncludeReadOnceAndRestored)
{
    int opened = 0;
    MLXML_SetProgressCallback([](int32_t, void* c) { ++*static_cast<int*>(c); }, &opened);
    Doc("Screens/common.xml", "<basectrl Id='|PP|item' Style='S'/>");
    Doc("Screens/inc.xml",
        "<menulib><basectrl Id='croot' Style='S'>"
        "<define Id='PP' Value='a'/><include File='Screens/common.xml'/>"
        "<define Id='PP' Value='b'/><include File='Screens/common.xml'/>"
        "</basectrl></menulib>");
    tMLScreen* s = Load("inc");
    EXPECT_EQ(ChildNames(s->GetRoot()), "aitem bitem");
    // The document and the include, each opened once.
    EXPECT_EQ(opened, 2);
}

TEST_F(MLXMLDocuments, RepeatMakesRoundsOfCopies)
{
    Doc("Screens/r.xml",
        "<menulib><basectrl Id='croot' Style='S'>"
        "<basectrl Id='a' Style='S'><basectrl Id='inner' Style='S'/></basectrl><basectrl Id='b' Style='S'/>"
        "<repeat Times='3'><basectrl Id='c' Style='S'/></repeat>"
        "</basectrl></menulib>");
    tMLScreen* s = Load("r");
    EXPECT_EQ(ChildNames(s->GetRoot()), "a b c a[1:1] b[1:1] c[1:1] a[1:2] b[1:2] c[1:2]");
    EXPECT_EQ(ChildNames(tMLBaseControl::Find("a[1:2]", false)), "inner[1:2]");
}

TEST_F(MLXMLDocuments, DefinesAreScoped)
{
    Doc("Screens/d1.xml",
        "<menulib><define Id='G' Value='global'/>"
        "<basectrl Id='croot' Style='S'><define Id='L' Value='local'/>"
        "<basectrl Id='in' Style='S' Text='|L|'/></basectrl>"
        "<basectrl Id='out' Style='S' Text='|L|'/></menulib>");
    Doc("Screens/d2.xml", "<menulib><basectrl Id='later' Style='S' Text='|G|'/></menulib>");
    Load("d1");
    Load("d2");
    EXPECT_STREQ(tMLBaseControl::Find("in", false)->GetText(), "local");
    EXPECT_STREQ(tMLBaseControl::Find("out", false)->GetText(), "|L|");
    EXPECT_STREQ(tMLBaseControl::Find("later", false)->GetText(), "global");
}

TEST_F(MLXMLDocuments, StyleUsedBeforeItsElementIsFilledInPlace)
{
    std::vector<std::string> notes;
    MLXML_SetPlaceHolderReport([](const char* n, void* c) { static_cast<std::vector<std::string>*>(c)->push_back(n); },
                               &notes);
    Doc("Screens/s.xml",
        "<menulib><basectrl Id='croot' Style='Late'><basectrl Id='x' Style='Missing'/></basectrl>\n"
        "<style Id='Late' Height='33' Pad='4' Sets='2'>"
        "<State State='over' BGColour='128'/><State BGColour='255,0,0' FontSize='2'/></style></menulib>");
    tMLScreen* s = Load("s");
    tMLStyle* late = static_cast<tMLStyle*>(PXAssetPool_GetAsset("Late", kMLStyleCode, false));
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(s->GetRoot()->GetStyle(), late);
    EXPECT_EQ(late->m_defHeight, 33);
    EXPECT_EQ(late->m_padLeft, 4);
    EXPECT_EQ(late->m_padV, 8);
    EXPECT_EQ(late->GetSetCount(), 2);
    EXPECT_EQ(late->GetSet(1).states[1].background, 0xFFFF0000u);
    EXPECT_EQ(late->GetSet(0).states[0].fontSize, 2);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], "Style Missing not found on line 1 of Screens/s.xml");
    EXPECT_EQ(MLXML_CountPlaceHolders(), 0);
}

TEST_F(MLXMLDocuments, ControlAttributesAndEvents)
{
    MenuLib_SetScaleFactors(2.0f, 2.0f);
    Doc("Screens/c.xml",
        "<menulib><linkfn Event='prerender' Function='F1'/><linkfn Event='PostScreenReady' Function='F2'/>"
        "<linkfn Event='EventEditor' Function='F3'/><linkfn Event='MouseHighlight' Function='F4'/>"
        "<basectrl Id='croot' Style='S' Pos='10,-0.4' Height='1.5' Break='force' SelectParam='0x10'"
        " Visible='false' Checked='true' Text='[Edit]8' RadioGroup='2' VScroll='auto' HScroll='clip'>"
        "<tr Id='row' Style='S' Break='optional'/><td Id='cell' Style='S' Break='force'/>"
        "<basectrl Id='nostyle'/>"
        "</basectrl></menulib>");
    tMLScreen* s = Load("c");
    tMLBaseControl* c = s->GetRoot();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->m_posX, 20);
    EXPECT_EQ(c->m_posY, -1);
    EXPECT_EQ(c->m_initialHeight, 3);
    EXPECT_EQ(c->GetBreak(), 2);
    EXPECT_EQ(c->m_selectFnParam, 16);
    EXPECT_FALSE(c->IsVisible());
    EXPECT_TRUE(c->IsChecked());
    EXPECT_EQ(c->m_editLength, 8);
    EXPECT_EQ(c->m_radioGroup, 2);
    EXPECT_TRUE(c->m_flags & tMLBaseControl::kCheckable);
    EXPECT_EQ(c->m_flags2 & (tMLBaseControl::kVScrollAuto | tMLBaseControl::kVScrollOn),
              tMLBaseControl::kVScrollAuto);
    EXPECT_EQ((c->m_flags & tMLBaseControl::kHScrollMask) >> tMLBaseControl::kHScrollShift, 3u);
    // Rows force a break unless told otherwise; cells never break.
    EXPECT_EQ(tMLBaseControl::Find("row", false)->GetBreak(), 1);
    EXPECT_EQ(tMLBaseControl::Find("row", false)->m_initialWidth, -100);
    EXPECT_EQ(tMLBaseControl::Find("cell", false)->GetBreak(), 0);
    EXPECT_EQ(tMLBaseControl::Find("nostyle", false), nullptr);
    EXPECT_EQ(ChildNames(c), "row cell");
    // Event names as the screens number them; the last slot is not bindable.
    EXPECT_EQ(s->m_events[9], "F1");
    EXPECT_EQ(s->m_events[8], "F2");
    EXPECT_EQ(s->m_events[13], "F3");
    EXPECT_EQ(s->m_events[14], "");
}

TEST_F(MLXMLDocuments, CommentsAndUnknownElementsAreSkipped)
{
    Doc("Screens/k.xml",
        "<menulib><basectrl Id='croot' Style='S'>"
        "<commentstart/><basectrl Id='gone' Style='S'/></basectrl><commentend/>"
        "<unknown><basectrl Id='alsogone' Style='S'/></unknown>"
        "<basectrl Id='kept' Style='S'/>"
        "</basectrl></menulib>");
    tMLScreen* s = Load("k");
    EXPECT_EQ(ChildNames(s->GetRoot()), "kept");
}

TEST_F(MLXMLDocuments, BadInputEnds)
{
    std::string deep = "<menulib>";
    for (int i = 0; i < 300; ++i)
        deep += "<basectrl Id='d" + std::to_string(i) + "' Style='S'>";
    const char* bad[] = {
        "<menulib><basectrl Id='croot' Style='S'><!-- never closed",
        "<menulib><basectrl Id=croot Style=S><basectrl Id='x' Style='S'/>",
        "<menulib><include File='Screens/bad.xml'/><basectrl Id='croot' Style='S'/></menulib>",
        "<menulib><template Id='T'><usetemplate Id='T'/><basectrl Id='t' Style='S'/></template>"
        "<usetemplate Id='T'/></menulib>",
        "<menulib><loadscreen Screen='bad'/><repeat Times='999999'><basectrl Id='r' Style='S'/></repeat>"
        "<repeat Times='-5'/><template Id='Q' Parameters='-3'/><usetemplate Id='Q'/></menulib>",
        "<menulib><setnumfonts Sizes='-1' Styles='99999'/><loadfont File='x' Size='0' Style='0'/>"
        "<style Id='z' Frames='-9,0' Sets='99999'/></menulib>",
        deep.c_str(),
        "<<<>>></></></>&&&''\"\"",
    };
    for (const char* text : bad) {
        Doc("Screens/bad.xml", text);
        tMLScreen::Type();
        tMLScreen* s = tMLScreen::Find("bad", true);
        s->Load(0);
        SUCCEED() << text;
    }
}

TEST_F(MLXMLDocuments, OversizedDocumentRefusedBeforeReading)
{
    std::string big(size_t(tMLXML::kMaxDocument) + 16, ' ');
    std::memcpy(big.data(), "<menulib><basectrl Id='croot' Style='S'/>", 41);
    Doc("Screens/big.xml", big);
    EXPECT_EQ(Load("big")->GetRoot(), nullptr);
}

TEST(MLStyleFonts, TableCells)
{
    static int loads = 0, frees = 0;
    MLStyle_SetFontLoader(
        [](const char* file) { return reinterpret_cast<tPXFont*>(uintptr_t(0x1000 + ++loads + 0 * file[0])); },
        [](tPXFont*) { ++frees; });
    // A table of rows without columns (or no rows) has no cells.
    for (const auto& size : {std::array<int32_t, 2>{0, 3}, std::array<int32_t, 2>{3, 0}}) {
        MLStyle_SetFontTableSize(size[0], size[1]);
        EXPECT_EQ(MLStyle_GetFontCell(2, 2), nullptr);
        EXPECT_EQ(MLStyle_GetFont(0, 0), nullptr);
    }
    MLStyle_SetFontTableSize(4, 3);
    MLStyle_LoadFont(3, 0, "Fonts/a.fnt", 1.0f, 1.0f, 0.0f);
    MLStyle_LoadFont(0, 2, "fonts/A.FNT", 2.0f, 1.0f, 0.0f);
    EXPECT_EQ(loads, 1);  // the same file is loaded once
    ASSERT_NE(MLStyle_GetFontCell(99, -3), nullptr);
    EXPECT_EQ(MLStyle_GetFontCell(99, -3)->file, "Fonts/a.fnt");
    EXPECT_EQ(MLStyle_GetFont(0, 5), MLStyle_GetFont(3, 0));
    MLStyle_SetFontTableSize(3, 3);  // the other user keeps the font
    EXPECT_EQ(frees, 0);
    MLStyle_SetFontTableSize(0, 0);
    EXPECT_EQ(frees, 1);
    EXPECT_EQ(MLStyle_GetFont(0, 0), nullptr);
    MLStyle_SetFontLoader(nullptr, nullptr);
}

class MLManager : public menu_test::tMenuDocs {
protected:
    void SetUp() override
    {
        tMenuDocs::SetUp();
        tMLMenuManager::Get()->Reset();
    }
    void TearDown() override
    {
        tMLMenuManager::Get()->Reset();
        tMenuDocs::TearDown();
    }
    // A screen with a root control, read from its document.
    tMLScreen* Screen(const std::string& name)
    {
        Doc("Screens/" + name + ".xml", "<menulib><basectrl Id='croot' Style='S'/></menulib>");
        tMLScreen* s = tMLScreen::Find(name.c_str(), true);
        s->Load(0);
        return s;
    }
    std::string Stack()
    {
        std::string out;
        tMLMenuManager* m = tMLMenuManager::Get();
        for (int32_t i = 0; i < m->GetScreenCount(); ++i)
            out += std::string(i ? " " : "") + m->GetScreen(i)->GetName();
        return out;
    }
};

TEST_F(MLManager, GoToQueueDropsRepeatsAndRefusesANinth)
{
    tMLMenuManager* m = tMLMenuManager::Get();
    tMLScreen* a = Screen("a");
    tMLScreen* b = Screen("b");
    const struct {
        std::vector<tMLScreen*> queued;
        int32_t kept;
    } cases[] = {{{a, a}, 1}, {{a, b, a}, 3}, {{a, b, a, b, a, b, a, b, a}, 8}};
    for (const auto& c : cases) {
        for (tMLScreen* s : c.queued)
            m->QueueGoTo(s, 0, 0);
        EXPECT_EQ(m->GetQueuedCount(), c.kept);
        m->RunQueue();
        EXPECT_EQ(m->GetQueuedCount(), 0);
    }
    // The last go-to leaves its screen current and alone on the stack.
    EXPECT_EQ(MenuLib_GetCurrentScreen(), b);
    EXPECT_EQ(Stack(), "b");
    EXPECT_STREQ(MenuLib_GetCurrentScreenName(), "b");
}

TEST_F(MLManager, GoToSkipsScreensWithoutRoot)
{
    Doc("Screens/empty.xml", "<menulib><basectrl Id='notroot' Style='S'/></menulib>");
    tMLScreen* empty = tMLScreen::Find("empty", true);
    empty->Load(0);
    EXPECT_EQ(empty->GetRoot(), nullptr);
    MLHistory_GoTo(empty, 0, nullptr, true);
    EXPECT_EQ(MenuLib_GetCurrentScreen(), nullptr);
    EXPECT_EQ(tMLMenuManager::Get()->GetScreenCount(), 0);
}

TEST_F(MLManager, OpenInsertsAboveCurrentAndKeepsThirtyTwo)
{
    tMLMenuManager* m = tMLMenuManager::Get();
    tMLScreen* base = Screen("base");
    MLHistory_GoTo(base, 0, nullptr, true);
    tMLScreen* top = Screen("top");
    m->OpenScreen(top, 32, 0, nullptr, false);
    tMLScreen* mid = Screen("mid");
    m->OpenScreen(mid, -1, 0, nullptr, false);
    EXPECT_EQ(Stack(), "base mid top");
    // Opening an open screen again without the flag changes nothing.
    m->OpenScreen(base, 2, 0, nullptr, false);
    EXPECT_EQ(Stack(), "base mid top");
    for (int i = 0; i < 29; ++i)
        m->OpenScreen(Screen("f" + std::to_string(i)), 32, 0, nullptr, false);
    EXPECT_EQ(m->GetScreenCount(), 32);
    // Full: the top entry is dropped to make room.
    tMLScreen* extra = Screen("extra");
    m->OpenScreen(extra, -1, 0, nullptr, false);
    EXPECT_EQ(m->GetScreenCount(), 32);
    EXPECT_EQ(m->GetScreen(1), extra);
    EXPECT_EQ(m->FindScreen(tMLScreen::Find("f28", false)), -1);
}

TEST_F(MLManager, RefreshWordOnAnotherScreen)
{
    tMLMenuManager* m = tMLMenuManager::Get();
    tMLScreen* current = Screen("cur");
    tMLScreen* other = Screen("oth");
    MLHistory_GoTo(current, 0, nullptr, true);
    m->OpenScreen(other, 0, 0, nullptr, false);
    m->Update(0.016f);
    const uint32_t reads = other->m_reads, layouts = other->m_layouts;
    other->AddRefreshFlags(10);
    m->Update(0.016f);
    m->Update(0.016f);
    EXPECT_EQ(other->m_reads, reads + 1);
    EXPECT_EQ(other->m_layouts, layouts + 1);
    EXPECT_EQ(other->m_refresh & 0x0A, 0u);
    // Frozen: no updates at all until the bit goes.
    other->AddRefreshFlags(0x20 | 0x0A);
    m->Update(0.016f);
    EXPECT_EQ(other->m_reads, reads + 1);
    EXPECT_EQ(other->m_refresh & 0x0A, 0x0Au);
}
