// The menu document vocabulary: control elements with the common control
// attributes, styles, animations, fonts, assets, nested screens, screen
// events and screen settings.

#include "MenuLib/MLAnim.h"
#include "MenuLib/MLControl.h"
#include "MenuLib/MLNavigate.h"
#include "MenuLib/MLDataType.h"
#include "MenuLib/MLMeasure.h"
#include "MenuLib/MLMenu.h"
#include "MenuLib/MLMenuControls.h"
#include "MenuLib/MLScreen.h"
#include "MenuLib/MLControl3.h"
#include "MenuLib/MLVideo.h"
#include "MenuLib/MLSlider.h"
#include "MenuLib/MLStyle.h"
#include "MenuLib/MLTable.h"
#include "MenuLib/MLXML.h"
#include "LoadingManager.h"
#include "PXAsset.h"
#include "PXAssetGroup.h"
#include "PXVars.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

// Turns the elements of a menu document into controls, styles, animations, fonts, asset requests
// and screen settings. A control element goes through CreateControl, which finds or builds the
// control, then through ApplyControlAttributes for the shared attributes and ReadKindAttributes
// for those of its class; triggers are added to a finished control afterwards. Elements with
// children of their own walk them with NextChild and ParseAttributes, after which attribute
// lookups answer for the child. Event links, settings and root controls act on the current screen.
// The text lookup, the load percentages and the stack of screens being read are shared by the
// whole process.
void MLXML_DropPlaceHolder(tPXAsset* asset);
tMLScreen* MLXML_GetCurrentScreen();
int32_t MLControl_CloneCount();

namespace {

// Null until MenuLib_SetTextLookup is called; SetTexts then shows the document's own strings.
tMLTextLookup g_mlxmlTextLookup = nullptr;
// The limits outlast the element that sets them: a later "loadscreen" that gives just a Percent is
// still measured between the last limits read.
int32_t g_mlxmlMaxPercent = 100, g_mlxmlMinPercent = 0;
// Screens whose documents are being read (a "loadscreen" of one of them is
// refused, so documents cannot load each other in a circle).
tMLScreen* g_mlxmlLoading[16];
// Entries 0 to count - 1 of the stack are live, outermost first. MLXML_BeginScreenLoad pushes and
// MLXML_EndScreenLoad pops.
int32_t g_mlxmlLoadingCount = 0;
// Screens one outermost screen reading may load within itself: documents
// that load two screens each, each loading the same again, would otherwise
// fan out to 2^16 readings.
constexpr int32_t kMLXMLScreenLoadBudget = 512;
// Refilled when a reading begins with the stack empty, so each outermost reading starts with the
// full budget. The outermost reading itself is not charged.
int32_t g_mlxmlScreenLoadsLeft = 0;

// The controls of a subtree, the root included, counted up to `limit`.
int32_t MLXMLCountSubtree(const tMLBaseControl* root, int32_t limit)
{
    int32_t n = 1;
    // Each child gets what is left of the limit, so a huge tree stops the walk early and the
    // result does not pass a limit of 1 or more. With limit 5 and two children of three leaves
    // each, the first child counts 4, n becomes 5 and the second child is not visited; without the
    // limit the result would be 9.
    for (const tMLBaseControl* c = root->GetChild(); c && n < limit; c = c->GetNext())
        n += MLXMLCountSubtree(c, limit - n);
    return n;
}

// The nearest menu (kind 10) among the control and its ancestors.
tMLBaseControl* MLXMLFindMenu(tMLBaseControl* c)
{
    for (; c; c = c->GetParent())
        if (c->GetKind() == 10)
            return c;
    return nullptr;
}

// Finds the control of that name or builds it, then stamps it with the present reading's serial,
// its kind and its style. A control that is found keeps the C++ class it was built with, whatever
// kind is asked for here, which is why later steps test the class with dynamic_cast. Returns null
// when no control could be made.
tMLBaseControl* MLXMLMakeControl(const char* id, tMLStyle* style, int32_t kind)
{
    tMLBaseControl::Type();
    tMLBaseControl* c = tMLBaseControl::Find(id, false);
    // The serial tells a control left from an earlier reading from one already met in this
    // reading. The latter keeps its children, so a document that names the same control twice does
    // not empty it; a serial of 0 also leaves them in place.
    const uint32_t serial = MLXML_LoadSerial();
    if (c && c->m_loadSerial != 0 && c->m_loadSerial != serial) {
        // Built by an earlier reading of the document: this one gives the
        // control its children anew.
        while (tMLBaseControl* child = c->GetChild())
            child->Unlink();
    }
    if (!c)
        c = MLControl_New(id, kind, style);
    if (!c)
        return nullptr;
    c->m_loadSerial = serial;
    // The kind lives in the top four bits and the mask keeps the other 28. Four bits hold 0 to 15,
    // which is just enough for the highest kind in CreateControl's table, so a kind of 16 would
    // need a wider field.
    c->m_flags2 = (c->m_flags2 & 0x0FFFFFFFu) | (uint32_t(kind) << tMLBaseControl::kKindShift);
    c->Init(style);
    return c;
}

}  // namespace

namespace {
struct tMLXMLStyleBit {
    const char* name;
    uint32_t bit;
};
// Boolean style attributes that set or clear one flag bit each.
template <size_t N>
void MLXMLStyleBits(tMLXML& xml, tMLStyle& s, const tMLXMLStyleBit (&bits)[N])
{
    // An attribute that is absent leaves its bit as it was, so a style read a second time keeps
    // the flags the new document does not mention.
    bool b = false;
    for (const tMLXMLStyleBit& f : bits)
        if (xml.ReadBool(f.name, &b))
            s.m_flags = b ? (s.m_flags | f.bit) : (s.m_flags & ~f.bit);
}
}  // namespace

void MenuLib_SetTextLookup(tMLTextLookup lookup)
{
    g_mlxmlTextLookup = lookup;
}

// Returns null with *isControl false when the element is no control. When it is one but lacks a
// needed attribute or cannot be built, *isControl is true and the parent comes back, which may
// itself be null; the caller must not take the result for a new control without comparing the two.
tMLBaseControl* tMLXML::CreateControl(const char* name, tMLBaseControl* parent, bool* isControl)
{
    // Names are matched without regard to case. "basectrl" and "seperator" share kind 0, so
    // further down an item is told from a separator by testing for 11, and -1 marks a copy, whose
    // kind comes from its source.
    static const struct {
        const char* name;
        int32_t kind;
    } kKinds[] = {{"basectrl", 0}, {"copyctrl", -1}, {"hooks", 13},  {"tab", 8},      {"table", 5},
                  {"tr", 6},       {"td", 7},        {"tabcontainer", 9}, {"menu", 10}, {"menuitem", 11},
                  {"seperator", 0}, {"control3", 1}, {"video", 15},  {"slider", 14}};
    // -2 means the name is not in the table; -1 cannot serve for that, since "copyctrl" uses it.
    int32_t kind = -2;
    for (const auto& k : kKinds)
        if (strcasecmp(name, k.name) == 0) {
            kind = k.kind;
            break;
        }
    *isControl = kind != -2;
    if (!*isControl)
        return nullptr;
    std::string id, styleName;
    const bool hasId = ReadText("Id", &id);
    const bool hasStyle = ReadText("Style", &styleName);
    tMLBaseControl* c = nullptr;
    if (strcasecmp(name, "copyctrl") == 0) {
        std::string from, prefix, postfix;
        const bool hasFrom = ReadText("From", &from);
        const bool hasPrefix = ReadText("Prefix", &prefix);
        const bool hasPostfix = ReadText("Postfix", &postfix);
        // Both Id and From are needed, and the source must exist already: a copy can be made of a
        // control read earlier, not of one further down the document.
        tMLBaseControl* source = hasId && hasFrom ? tMLBaseControl::Find(from.c_str(), false) : nullptr;
        if (!source)
            return parent;
        // A copy of a copy doubles: each copied control counts against the
        // reading's copy allowance.
        if (!MLXML_TakeCloneBudget(MLXMLCountSubtree(source, 1 << 20)))
            return parent;
        // The allowance is taken before this call, so a refused copy builds nothing. The kind
        // stays -1 from here on, so the kind tests below pass a copy by, while the class tests
        // still apply to it.
        c = source->Clone(prefix.c_str(), postfix.c_str(), hasPrefix || hasPostfix, id.c_str());
        if (!c)
            return parent;
    } else if (strcasecmp(name, "menuitem") == 0 || strcasecmp(name, "seperator") == 0) {
        // The search goes up through the ancestors, so an item may sit inside other controls of
        // the menu. Without a menu above it the element is dropped.
        tMLBaseControl* menu = MLXMLFindMenu(parent);
        if (!hasId || !menu)
            return parent;
        // Items start in the menu's item style (the measure pass chooses
        // each one's style anew); separators take its separator style.
        auto* m = dynamic_cast<tMLMenu*>(menu);
        // The menu's own style serves when the menu has no style in the wanted slot or is not a
        // tMLMenu.
        tMLStyle* itemStyle = menu->GetStyle();
        if (m && m->m_styles[kind == 11 ? tMLMenu::kItem : tMLMenu::kSeparator])
            itemStyle = m->m_styles[kind == 11 ? tMLMenu::kItem : tMLMenu::kSeparator];
        c = MLXMLMakeControl(id.c_str(), itemStyle, kind);
    } else {
        if (!hasId || !hasStyle)
            return parent;
        std::string extra[4];
        // Filled by "tabcontainer" (first three entries) or "menu" (all five, in tMLMenu's slot
        // order) and copied into the control once it exists. The styles are gathered first so that
        // a missing required attribute leaves before a control is made.
        tMLStyle* kindStyles[5] = {};
        if (strcasecmp(name, "tabcontainer") == 0) {
            if (!ReadText("StyleFirst", &extra[0]) || !ReadText("StyleNormal", &extra[1]) ||
                !ReadText("StyleLast", &extra[2]))
                return parent;
            // Tab styles are taken only when they exist already.
            for (int k = 0; k < 3; ++k)
                kindStyles[k] = static_cast<tMLStyle*>(PXAssetPool_GetAsset(extra[k].c_str(), kMLStyleCode, false));
        } else if (strcasecmp(name, "menu") == 0) {
            if (!ReadText("StyleItem", &extra[0]) || !ReadText("StyleItemSub", &extra[1]) ||
                !ReadText("StyleSeperator", &extra[2]))
                return parent;
            // The alternate styles start as copies of the plain ones, so a menu without
            // StyleItemAlt or StyleItemAltSub looks the same on alternate items.
            std::string alt = extra[0], altSub = extra[1];
            ReadText("StyleItemAlt", &alt);
            ReadText("StyleItemAltSub", &altSub);
            kindStyles[tMLMenu::kItem] = FindStyle(extra[0].c_str());
            kindStyles[tMLMenu::kItemSub] = FindStyle(extra[1].c_str());
            kindStyles[tMLMenu::kSeparator] = FindStyle(extra[2].c_str());
            kindStyles[tMLMenu::kItemAlt] = FindStyle(alt.c_str());
            kindStyles[tMLMenu::kItemAltSub] = FindStyle(altSub.c_str());
        }
        // A style that cannot be had is replaced by the error style, so the control is still built
        // and its children have a parent.
        tMLStyle* style = FindStyle(styleName.c_str());
        if (!style)
            style = MLStyle_GetErrorStyle();
        c = MLXMLMakeControl(id.c_str(), style, kind);
        // Break mode 2 is what Break="force" gives. These row defaults are set before
        // ApplyControlAttributes, so a Width or Break in the document replaces them.
        if (c && kind == 6) {
            c->SetBreak(2);
            c->m_initialWidth = -100;
        }
        if (c && kind == 8)
            c->m_initialWidth = -1;
        // A dynamic_cast of a null pointer gives null, so a control that could not be made falls
        // through both copies to the check below.
        if (auto* m = dynamic_cast<tMLMenu*>(c))
            std::copy(std::begin(kindStyles), std::end(kindStyles), m->m_styles);
        if (auto* t = dynamic_cast<tMLTabContainer*>(c))
            std::copy(kindStyles, kindStyles + 3, t->m_tabStyles);
    }
    if (!c)
        return parent;
    // "croot" or "cscreen" without a parent becomes the screen's root.
    tMLScreen* screen = MLXML_GetCurrentScreen();
    if (!parent && screen && !screen->GetRoot() &&
        (strcasecmp(c->GetName(), "croot") == 0 || strcasecmp(c->GetName(), "cscreen") == 0))
        screen->SetRoot(c);
    // The shared attributes come first, and the table cell's break and the class attributes after
    // them, so the later steps have the last word.
    ApplyControlAttributes(c, parent);
    // Done after the shared attributes on purpose: a table cell keeps break mode 0 even when the
    // document gives it a Break.
    if (kind == 7)
        c->SetBreak(0);
    ReadKindAttributes(c);
    return c;
}

// Goes by the C++ class and not by the element name, so a copied slider or table takes its class
// attributes too. The first class that matches ends the chain; a class derived from another one
// here would have to be tested before it.
void tMLXML::ReadKindAttributes(tMLBaseControl* c)
{
    const char* v;
    bool b = false;
    int32_t i = 0;
    if (auto* t = dynamic_cast<tMLTable*>(c)) {
        if (ReadInt("MinColumnsReq", &i))
            t->m_requiredColumns = i;
        if ((v = FindAttribute("RepeatColumns"))) {
            // "3,1" gives three rows across with first index 1; "3" leaves the index at 0; "0" is
            // raised to one row.
            int across = 1, first = 0;
            std::sscanf(v, "%d,%d", &across, &first);
            // At least one row across.
            t->m_rowsAcross = std::max(1, across);
            t->m_firstRowIndex = first;
        }
        static const struct {
            const char* name;
            uint32_t bit;
        } kTableBits[] = {{"AlterStateSetOnSort", tMLTable::kAlterStateSetOnSort},
                          {"RowsAddedAtTop", tMLTable::kRowsAddedAtTop},
                          {"EstimateNumRows", tMLTable::kEstimateNumRows},
                          {"MustSort", tMLTable::kMustSort},
                          {"NoTDs", tMLTable::kNoTDs}};
        for (const auto& f : kTableBits)
            if (ReadBool(f.name, &b))
                t->m_tableFlags = b ? (t->m_tableFlags | f.bit) : (t->m_tableFlags & ~f.bit);
        if ((v = FindAttribute("SortColumn"))) {
            // The direction may be left out: "2" sorts by column 2 in direction 1, "2,-1" in
            // direction -1.
            int column = 0, direction = 1;
            if (std::sscanf(v, "%d,%d", &column, &direction) < 2)
                direction = 1;
            t->SortColumn(column, direction);
        }
    } else if (auto* item = dynamic_cast<tMLMenuItem*>(c)) {
        if ((v = FindAttribute("SubMenu")))
            item->SetSubMenu(tMLBaseControl::Find(v, true));
    } else if (auto* h = dynamic_cast<tMLHooks*>(c)) {
        tMLSizeFunc::Type();
        tMLRenderFunc::Type();
        if ((v = FindAttribute("RenderFn")))
            h->m_renderFn = tMLRenderFunc::Find(v, true);
        if ((v = FindAttribute("MinWidthFn")))
            h->m_minWidthFn = tMLSizeFunc::Find(v, true);
        if ((v = FindAttribute("MinHeightFn")))
            h->m_minHeightFn = tMLSizeFunc::Find(v, true);
    } else if (auto* c3 = dynamic_cast<tMLControl3*>(c)) {
        ReadControl3(c3);
    } else if (auto* video = dynamic_cast<tMLVideo*>(c)) {
        // An Aspect that matches none of the three names falls back to kFit.
        if ((v = FindAttribute("Aspect")))
            video->m_aspect = strcasecmp(v, "crop") == 0       ? tMLVideo::kCrop
                              : strcasecmp(v, "squash") == 0    ? tMLVideo::kSquash
                              : strcasecmp(v, "dontscale") == 0 ? tMLVideo::kDontScale
                                                                : tMLVideo::kFit;
        // The position in this list is the property number handed to SetProperty, so it must keep
        // the order of tMLVideo's property enumeration.
        static const char* kVideoProps[tMLVideo::kPropCount] = {"VideoSubSet", "VideoOverride", "Path",
                                                                "VideoCol",    "VideoState",    "VideoAlpha"};
        for (int32_t prop = 0; prop < tMLVideo::kPropCount; ++prop)
            if ((v = FindAttribute(kVideoProps[prop])))
                video->SetProperty(prop, v);
    } else if (auto* s = dynamic_cast<tMLSlider*>(c)) {
        // Must come before the part attributes, since the loop over them runs to GetPartCount.
        // Counts below 1 are raised to 1.
        if (ReadInt("NumParts", &i))
            s->SetPartCount(std::max(1, i));
        float f = 0.0f;
        // Unlike the other slider attributes, the range is written on each reading: without the
        // attributes it goes back to 0 to 100.
        s->m_minValue = ReadFloat("MinValue", &(f = 0.0f)) ? f : 0.0f;
        s->m_maxValue = ReadFloat("MaxValue", &(f = 100.0f)) ? f : 100.0f;
        // The comparison heeds case here: "true" sets the flag and other spellings, "True" among
        // them, clear it.
        if ((v = FindAttribute("Vertical")))
            s->m_sliderFlags = strcmp(v, "true") == 0 ? (s->m_sliderFlags | tMLSlider::kVertical)
                                                      : (s->m_sliderFlags & ~tMLSlider::kVertical);
        if ((v = FindAttribute("Flipped")))
            s->m_sliderFlags = strcmp(v, "true") == 0 ? (s->m_sliderFlags | tMLSlider::kFlipped)
                                                      : (s->m_sliderFlags & ~tMLSlider::kFlipped);
        if ((v = FindAttribute("BackStyle")))
            s->SetBackStyle(static_cast<tMLStyle*>(PXAssetPool_GetAsset(v, kMLStyleCode, false)));
        static const char* kPartNames[] = {"PartVar", "PartCol", "PartImage", "PartXRepeat"};
        // Part attributes carry the part number at the end: a slider of two parts looks for
        // PartVar0, PartCol0, PartImage0, PartXRepeat0 and then PartVar1 and so on. Numbers past
        // the part count are not looked up.
        for (int32_t part = 0; part < s->GetPartCount(); ++part)
            for (int32_t prop = 0; prop < tMLSlider::kPropertyCount; ++prop) {
                // The longest name has 11 characters, so even a ten-digit part number fits with
                // its terminator.
                char attr[32];
                std::snprintf(attr, sizeof attr, "%s%d", kPartNames[prop], part);
                if ((v = FindAttribute(attr)))
                    s->SetPartProperty(prop, v, part);
            }
    }
}

void tMLXML::ReadControl3(tMLControl3* c)
{
    const char* v;
    float f = 0.0f;
    // The presence of the attribute is what counts; its value is not looked at. The models are set
    // again so that they are taken up with the lights flag on.
    if (FindAttribute("IncludeLights")) {
        c->m_includeLights = true;
        c->SetModels(c->GetModels().c_str(), true);
    }
    if ((v = FindAttribute("RenderFn"))) {
        tMLRenderFunc::Type();
        c->m_renderFn = tMLRenderFunc::Find(v, true);
    }
    if (ReadFloat("Z", &f))
        c->m_z = f;
    if ((v = FindAttribute("Rotate"))) {
        // Read into a local array first, so that a value with fewer than three numbers leaves the
        // control's rotation whole. Scale below works the same way.
        int a[3];
        if (std::sscanf(v, "%d,%d,%d", &a[0], &a[1], &a[2]) == 3)
            std::copy(a, a + 3, c->m_rotate);
    }
    if ((v = FindAttribute("Scale"))) {
        float s[3];
        if (std::sscanf(v, "%f,%f,%f", &s[0], &s[1], &s[2]) == 3)
            c->SetScale(s[0], s[1], s[2]);
    }
    if (ReadFloat("Depth", &f))
        c->m_depth = f;
    if ((v = FindAttribute("ScreenSpace")))
        c->m_screenSpace = strcasecmp(v, "true") == 0;
    if ((v = FindAttribute("ResizeToFullScreen")))
        c->m_resizeToFullScreen = strcasecmp(v, "true") == 0;
    if ((v = FindAttribute("SeperateWorldPlot")))
        c->m_separatePlot = strcasecmp(v, "true") == 0;
    if ((v = FindAttribute("Node")) && (strcasecmp(v, "Anim") == 0 || strcasecmp(v, "World") == 0))
        c->m_node = 2;
    // "dspath/name" of a variable binds; anything else is a literal.
    static const char* kControl3Props[tMLControl3::kPropCount] = {"Models", "Matrix", "ReplaceTexture", "UVs",
                                                                  "Origin"};
    for (int32_t prop : {tMLControl3::kPropUVs, tMLControl3::kPropReplaceTexture, tMLControl3::kPropModels,
                         tMLControl3::kPropMatrix, tMLControl3::kPropOrigin})
        if ((v = FindAttribute(kControl3Props[prop])))
            c->SetProperty(prop, v);
    // The triggers come from ReadTrigger, which needs the finished control. Clearing them here
    // keeps a second reading of the document from piling them up.
    c->ClearTriggers();
}

// Attributes that are absent reach AddTrigger as null. A trigger whose parent is not a tMLControl3
// is ignored.
void tMLXML::ReadTrigger(tMLBaseControl* parent)
{
    auto* c = dynamic_cast<tMLControl3*>(parent);
    if (!c)
        return;
    c->AddTrigger(FindAttribute("Anim"), FindAttribute("Models"), FindAttribute("Var"), FindAttribute("States"),
                  FindAttribute("SelectParam"), FindAttribute("BlendDuration"), FindAttribute("BlendType"),
                  FindAttribute("StartFrame"));
}

// Applies what the document gives and mostly leaves the rest of the control as it was. Where a
// value could come from elsewhere, the matching bit in m_inherit is cleared so that the given one
// stands. Several steps depend on earlier ones: DataType on Data, RadioGroup on Dragable, Editable
// on the texts.
void tMLXML::ApplyControlAttributes(tMLBaseControl* c, tMLBaseControl* parent)
{
    using C = tMLBaseControl;
    const char* v;
    int32_t i = 0;
    bool b = false;
    if (ReadInt("LineHeight", &i)) {
        c->m_initialLineHeight = int16_t(MenuLib_ScaleHeight(float(i)));
        c->m_inherit &= uint8_t(~C::kInheritLineHeight);
    }
    if ((v = FindAttribute("Height"))) {
        c->m_initialHeight = int16_t(ParseHeight(v));
        c->m_inherit &= uint8_t(~C::kInheritHeight);
    }
    if ((v = FindAttribute("Width"))) {
        // Width="'OK'" asks for the width of the text OK. If the closing quote is missing, the
        // rest of the value is measured.
        if (v[0] == '"' || v[0] == '\'') {
            // Quoted text: the width the text needs.
            std::string text(v + 1);
            const size_t close = text.find(v[0]);
            if (close != std::string::npos)
                text.resize(close);
            // The control itself does the measuring: it takes the sample text for a moment and
            // then gets its own back. The old text must be copied first, as setting the sample
            // replaces it.
            const std::string saved = c->GetText();
            c->SetTexts(text.c_str(), nullptr);
            c->m_initialWidth = int16_t(c->GetContentWidth());
            c->SetTexts(saved.c_str(), nullptr);
        } else {
            c->m_initialWidth = int16_t(ParseWidth(v));
        }
        c->m_inherit &= uint8_t(~C::kInheritWidth);
    }
    if ((v = FindAttribute("Break"))) {
        // The mode is the position in the list plus one, so "force" gives 2 and "paragraph" 3. A
        // word not in the list gives 0, and still ends the inheritance.
        const char* names[] = {"optional", "force", "paragraph"};
        int32_t mode = 0;
        for (int k = 0; k < 3; ++k)
            if (strcasecmp(v, names[k]) == 0)
                mode = k + 1;
        c->SetBreak(mode);
        c->m_inherit &= uint8_t(~C::kInheritBreak);
    }
    // Two flags make three states: not given, given as test, and given as ignore. An unknown word
    // changes neither flag.
    if ((v = FindAttribute("ZTest"))) {
        if (strcasecmp(v, "ignore") == 0)
            c->m_flags |= C::kZTestGiven | C::kZTestIgnore;
        else if (strcasecmp(v, "test") == 0)
            c->m_flags = (c->m_flags | C::kZTestGiven) & ~C::kZTestIgnore;
    }
    if ((v = FindAttribute("Move"))) {
        // Stored as position plus one, so "up" is 1 and "start" is 5, which leaves 0 for a control
        // without a move. An unknown word keeps the earlier setting.
        const char* names[] = {"up", "down", "left", "right", "start"};
        for (int k = 0; k < 5; ++k)
            if (strcasecmp(v, names[k]) == 0)
                c->m_flags2 = (c->m_flags2 & ~C::kMoveMask) | (uint32_t(k + 1) << C::kMoveShift);
    }
    if ((v = FindAttribute("DefaultCursor"))) {
        // Counted from 0 here, as "none" has a name of its own: "clicked" is 1, "any" 2, "checked"
        // 3 and "lowpriority" 4. ReadStyle uses the same numbers for 1 to 3.
        const char* names[] = {"none", "clicked", "any", "checked", "lowpriority"};
        for (int k = 0; k < 5; ++k)
            if (strcasecmp(v, names[k]) == 0)
                c->m_flags2 = (c->m_flags2 & ~C::kDefaultCursorMask) | (uint32_t(k) << C::kDefaultCursorShift);
        c->m_inherit &= uint8_t(~C::kInheritDefaultCursor);
    }
    if (ReadBool("HideScrollBar", &b))
        c->SetFlag2(C::kHideScrollBar, b);
    if ((v = FindAttribute("VScroll"))) {
        if (strcasecmp(v, "off") == 0)
            c->SetVScroll(false, false);
        else if (strcasecmp(v, "on") == 0)
            c->SetVScroll(false, true);
        else if (strcasecmp(v, "auto") == 0)
            c->SetVScroll(true, false);
    }
    if ((v = FindAttribute("HScroll"))) {
        const char* names[] = {"on", "auto", "clip", "onifclipped"};
        for (int k = 0; k < 4; ++k)
            if (strcasecmp(v, names[k]) == 0)
                c->SetHScrollMode(k + 1);
    }
    if (ReadBool("HScrollCheckParent", &b))
        c->SetFlag2(C::kHScrollCheckParent, b);
    if ((v = FindAttribute("SelectFn")))
        SetSelectFn(c, v);
    if ((v = FindAttribute("SelectParam"))) {
        unsigned hex = 0;
        int dec = 0;
        // An x in second place selects hexadecimal: "0x1F" gives 31, and "0xFFFFFFFF" ends up as
        // -1. Testing v[0] first keeps an empty value from being read past its terminator.
        if (v[0] && (v[1] == 'x' || v[1] == 'X')) {
            if (std::sscanf(v, "%x", &hex) == 1)
                c->m_selectFnParam = int32_t(hex);
        } else if (std::sscanf(v, "%d", &dec) == 1) {
            c->m_selectFnParam = dec;
        }
    }
    if ((v = FindAttribute("StateSet")))
        c->SetStateSetBinding(v);
    if (ReadBool("MinWidthIsWidth", &b))
        c->SetFlag2(C::kMinWidthIsWidth, b);
    if ((v = FindAttribute("Visible")))
        c->SetVisibleBinding(v);
    if ((v = FindAttribute("Checked")))
        c->SetCheckedBinding(v);
    if ((v = FindAttribute("Disabled")))
        c->SetDisabledBinding(v);
    // The part before the last slash must name an asset already in the pool, unless the last part
    // is "[rows]". For "game/list/[rows]" the binding is kept without looking for "game/list". A
    // refused binding leaves m_dataBinding unchanged.
    if ((v = FindAttribute("Data"))) {
        const char* slash = std::max(std::strrchr(v, '/'), std::strrchr(v, '\\'));
        if (slash) {
            const std::string source(v, size_t(slash - v));
            if (strcasecmp(slash + 1, "[rows]") == 0 || PXAssetPool_GetAsset(source.c_str(), 0, false))
                c->m_dataBinding = v;
        }
    }
    SetTexts(c);
    // Read after SetTexts, so it replaces the length an "[Edit]" text has stored: "[Edit]20" with
    // Editable="10" ends at 10.
    if (ReadInt("Editable", &i))
        c->m_editLength = uint8_t(std::clamp(i, 0, 255));
    if ((v = FindAttribute("DataType"))) {
        if (strcasecmp(v, "pxfrac") == 0)
            v = "decimal0";
        else if (strcasecmp(v, "floatPrecOne") == 0)
            v = "decimal1";
        // Data must have been handled by now, as the test below looks at the binding. An unknown
        // type name leaves the data type alone.
        const int32_t index = C::tDataType::FindByName(v);
        const C::tDataType* type = C::tDataType::Get(index);
        // Without a variable only a type that needs none is taken.
        if (type && (!c->m_dataBinding.empty() || type->WorksWithoutVariable()))
            c->SetDataType(index);
    }
    struct tBit {
        const char* name;
        uint32_t bit;
        uint8_t inherit;
    };
    static const tBit kFlagBits[] = {{"Dragable", C::kDragable, 0}, {"VisibleIfCurrent", C::kVisibleIfCurrent, 0}};
    for (const tBit& f : kFlagBits)
        if (ReadBool(f.name, &b))
            c->SetFlag(f.bit, b);
    // Without the attribute the parent's flag is copied at this moment, not followed later, so the
    // parent's own attributes must have been applied before its children are made. A control
    // without a parent keeps its flag.
    if (ReadBool("TextUpdate", &b))
        c->SetFlag(C::kTextUpdate, b);
    else if (parent)
        c->SetFlag(C::kTextUpdate, (parent->m_flags & C::kTextUpdate) != 0);
    if (ReadBool("Checkable", &b)) {
        c->SetFlag(C::kCheckable, b);
        c->m_inherit &= uint8_t(~C::kInheritCheckable);
    }
    FindAttribute("QuickNav");
    if (ReadBool("CopyStateFromVisible", &b))
        c->SetFlag(C::kCopyStateFromVisible, b);
    if (ReadBool("InheritRenderState", &b))
        c->SetFlag2(C::kInheritRenderState, b);
    static const tBit kMoreBits[] = {{"Sort", C::kSort, 0},
                                     {"AutoClick", C::kAutoClick, 0},
                                     {"TransitionHidden", C::kTransitionHidden, 0},
                                     {"ArrayIndexFromRow", C::kArrayIndexFromRow, 0}};
    for (const tBit& f : kMoreBits)
        if (ReadBool(f.name, &b))
            c->SetFlag(f.bit, b);
    FindAttribute("SecondAction");
    // Of these four, DelayRender alone has an inherit bit. For the others the mask is ~0, which
    // leaves m_inherit as it is.
    static const tBit kLastBits[] = {{"GainFocus", C::kGainFocus, 0},
                                     {"AutoPosChildren", C::kAutoPosChildren, 0},
                                     {"DelayRender", C::kDelayRender, C::kInheritDelayRender},
                                     {"NoScrollJumpTopBot", C::kNoScrollJumpTopBot, 0}};
    for (const tBit& f : kLastBits)
        if (ReadBool(f.name, &b)) {
            c->SetFlag(f.bit, b);
            c->m_inherit &= uint8_t(~f.inherit);
        }
    if (ReadInt("ScrollHeight", &i))
        c->m_scrollHeight = int16_t(MenuLib_ScaleHeight(float(i)));
    if ((v = FindAttribute("Pos"))) {
        float x = 0, y = 0;
        if (std::sscanf(v, "%f,%f", &x, &y) == 2) {
            c->m_posX = int16_t(MLXML_ScalePosX(x));
            c->m_posY = int16_t(MLXML_ScalePosY(y));
        }
    }
    // Being in a radio group makes a control checkable unless it can be dragged, so this must
    // follow both Dragable and Checkable. Checkable="false" does not hold against a RadioGroup on
    // the same element, and group 0 counts as a group here as well.
    if (ReadInt("RadioGroup", &i)) {
        c->m_radioGroup = uint8_t(std::clamp(i, 0, 255));
        if (!(c->m_flags & C::kDragable))
            c->m_flags |= C::kCheckable;
    }
}

void tMLXML::SetSelectFn(tMLBaseControl* control, const char* value)
{
    // The function registry binds the name; "FGoTo", "FSOpen", "FMenu" and
    // "FOpen" forms name their target after the prefix.
    control->m_selectFn = value;
    // Cleared first, so that a name whose target is not found does not leave the action of an
    // earlier reading behind.
    control->m_selectAction = nullptr;
    // The prefixes are tested before the registry and without regard to case, so a function whose
    // name begins with one of them cannot be reached by name. The second letter tells the two
    // apart: O for open, M for menu.
    if (strncasecmp(value, "FMenu", 5) == 0 || strncasecmp(value, "FOpen", 5) == 0) {
        // The control holds the reference the lookup took on its menu.
        tMLBaseControl::Type();
        tMLBaseControl* menu = tMLBaseControl::Find(value + 5, true);
        const bool open = value[1] == 'O' || value[1] == 'o';
        control->m_selectAction = MLFunc_MakeTargetAction(open ? kMLBuiltInOpen : kMLBuiltInMenu, menu);
    } else if (strncasecmp(value, "FGoTo", 5) == 0 || strncasecmp(value, "FSOpen", 6) == 0) {
        // The target screen's own go-to action.
        const bool sub = value[1] == 'S' || value[1] == 's';
        // The length skipped follows the prefix: "FSOpenOptions" drops six characters and
        // "FGoToOptions" five, and both name the screen Options.
        if (tMLScreen* screen = tMLScreen::Find(value + (sub ? 6 : 5), true))
            control->m_selectAction = screen->GetGoToFunction(sub);
    } else if (*value) {
        // A function the game (or the library) binds at that path.
        if (tMLActionFunc* f = tMLActionFunc::Find(value, true)) {
            control->m_selectAction = f;
            // The lookup's reference is given back after the field is set; the other way round the
            // last reference could go before the function is used.
            f->DropRef();
        }
    }
}

void tMLXML::SetTexts(tMLBaseControl* c)
{
    const char* sub = FindAttribute("SubText");
    const char* text = FindAttribute("Text");
    if (!sub && !text)
        return;
    // The flag shows how the text last looked up was marked. For "TRC:Quit" the lookup is asked
    // for "Quit" with the flag set; if it finds nothing the control shows the value as written,
    // prefix included.
    auto look = [c](const char* v) -> std::string {
        const bool trc = strncasecmp(v, "TRC:", 4) == 0;
        c->SetFlag2(tMLBaseControl::kTrcText, trc);
        const char* found = g_mlxmlTextLookup ? g_mlxmlTextLookup(trc ? v + 4 : v, trc) : nullptr;
        return found ? found : v;
    };
    std::string subText, mainText;
    // The sub text goes first so that the main text, when it too is looked up, decides the TRC
    // flag.
    if (sub)
        subText = look(sub);
    if (text) {
        // An edit field starts empty, and the number after the tag is its length: "[Edit]20"
        // allows 20. No number gives 0 and larger ones stop at 255, since the length is kept in a
        // byte.
        if (strncasecmp(text, "[Edit]", 6) == 0) {
            int n = 0;
            std::sscanf(text + 6, "%d", &n);
            n = std::clamp(n, 0, 255);
            // The capacity is set before the texts are put in. For length 20 the main buffer gets
            // 22, and the sub text gets its own size plus one for the terminator.
            c->SetTextCapacity(n + 2, sub ? int32_t(subText.size()) + 1 : 0, false, true);
            c->m_editLength = uint8_t(n);
            mainText.clear();
            c->SetTexts("", sub ? subText.c_str() : nullptr);
            return;
        }
        mainText = look(text);
    }
    // Null stands for a text the element does not give, as opposed to an empty one.
    c->SetTexts(text ? mainText.c_str() : nullptr, sub ? subText.c_str() : nullptr);
}

// Updates a style of that name or makes a new one. The text format is worked out afresh, while
// most other fields keep their value when their attribute is absent, so reading a style again can
// change part of it.
void tMLXML::ReadStyle()
{
    std::string id, image;
    int32_t frames = 1, fps = 60;
    if (const char* v = FindAttribute("Frames")) {
        // "4,30" means 4 frames at 30 a second, and "4" keeps the rate of 60. Frames are held to 1
        // to 256 and the rate to 1 to 1000.
        int a = 1, b = 60;
        const int n = std::sscanf(v, "%d,%d", &a, &b);
        if (n >= 1)
            frames = std::clamp(a, 1, 256);
        if (n >= 2)
            fps = std::clamp(b, 1, 1000);
    }
    ReadText("Image", &image);
    // Without an Id there is nothing to store, but the children must still be passed over so that
    // the reader goes on after this element.
    if (!ReadText("Id", &id)) {
        SkipChildren();
        return;
    }
    tMLStyle::Type();
    tMLStyle* style = static_cast<tMLStyle*>(PXAssetPool_GetAsset(id.c_str(), kMLStyleCode, false));
    const bool existed = style != nullptr;
    if (style) {
        style->SetImage(0, image.c_str(), 0, frames, 60);
        MLXML_DropPlaceHolder(style);
    } else {
        style = new tMLStyle(id.c_str(), image.c_str(), true, frames, fps);
    }
    tMLStyle& s = *style;
    const char* v;
    int32_t i = 0;
    bool b = false;
    if ((v = FindAttribute("Alpha")))
        s.SetImage(0, v, 4, 1, 60);
    if ((v = FindAttribute("Width"))) {
        if (v[0] == '"' || v[0] == '\'') {
            std::string text(v + 1);
            const size_t close = text.find(v[0]);
            if (close != std::string::npos)
                text.resize(close);
            s.m_defWidth = int16_t(MLStyle_MeasureText(&s, text.c_str()) + s.m_insetH);
        } else {
            s.m_defWidth = int16_t(ParseWidth(v));
        }
    }
    if ((v = FindAttribute("Height")))
        s.m_defHeight = int16_t(ParseHeight(v));
    // DefHeight and MinHeight write the same field; when both are given DefHeight wins. Clearing
    // the flag makes the written height count in place of the image's.
    if ((v = FindAttribute("DefHeight"))) {
        s.m_minHeight = int16_t(ParseHeight(v));
        s.m_flags &= ~tMLStyle::kMinHeightFromImage;
    } else if ((v = FindAttribute("MinHeight"))) {
        s.m_minHeight = int16_t(ParseHeight(v));
        s.m_flags &= ~tMLStyle::kMinHeightFromImage;
    }
    if ((v = FindAttribute("MinWidth"))) {
        s.m_minWidth = int16_t(ParseWidth(v));
        s.m_flags &= ~tMLStyle::kMinWidthFromImage;
    }
    // Gives the position of the value in the list, case ignored, or -1. Callers store that
    // position or something derived from it, so the order of the names must not be changed.
    auto pick = [](const char* value, std::initializer_list<const char*> names) {
        int32_t k = 0;
        for (const char* n : names) {
            if (strcasecmp(value, n) == 0)
                return k;
            ++k;
        }
        return -1;
    };
    // Both box alignments share one byte, horizontal in the low four bits and vertical in the high
    // four: "right" with "middle" gives 0x12.
    if ((v = FindAttribute("HAlign")) && (i = pick(v, {"left", "centre", "right"})) >= 0)
        s.m_boxAlign = uint8_t((s.m_boxAlign & 0xF0) | i);
    if ((v = FindAttribute("VAlign")) && (i = pick(v, {"top", "middle", "bottom"})) >= 0)
        s.m_boxAlign = uint8_t((s.m_boxAlign & 0x0F) | (i << 4));
    // Kept in two bits as quarter turns, 1 for "cw90" to 3 for "cw270", which leaves 0 for no
    // rotation.
    if ((v = FindAttribute("Rotate")) && (i = pick(v, {"cw90", "cw180", "cw270"})) >= 0)
        s.m_flags = (s.m_flags & ~(3u << tMLStyle::kRotationShift)) | (uint32_t(i + 1) << tMLStyle::kRotationShift);
    uint32_t format = 0;
    // The text alignments are bits, found by the position of the name. The list runs left, right,
    // centre, unlike HAlign above, so the positions are not interchangeable. "centre" with
    // "bottom" gives 2 | 32 = 34.
    static const uint32_t kHFormats[] = {0, 1, 2, 4, 8};
    static const uint32_t kVFormats[] = {16, 32, 64, 128};
    if ((v = FindAttribute("TextHAlign")) && (i = pick(v, {"left", "right", "centre", "full", "fulspace"})) >= 0)
        format |= kHFormats[i];
    // A missing or unknown vertical alignment counts as "middle", which is 64.
    if ((v = FindAttribute("TextVAlign")) && (i = pick(v, {"top", "bottom", "middle", "baseline"})) >= 0)
        format |= kVFormats[i];
    else
        format |= 64;
    // One number serves for four sides, and so does an incomplete list: "4,2" is read as 4 on each
    // side. The sides alternate between horizontal and vertical scaling, so equal numbers can
    // still come out different. Without a number it returns false and the style's box stays.
    auto four = [](const char* value, int32_t out[4]) {
        float f[4] = {};
        const int n = std::sscanf(value, "%f,%f,%f,%f", &f[0], &f[1], &f[2], &f[3]);
        if (n < 1)
            return false;
        if (n < 4)
            f[1] = f[2] = f[3] = f[0];
        out[0] = MLXML_ScalePosX(f[0]);
        out[1] = MLXML_ScalePosY(f[1]);
        out[2] = MLXML_ScalePosX(f[2]);
        out[3] = MLXML_ScalePosY(f[3]);
        return true;
    };
    int32_t box[4];
    if ((v = FindAttribute("Pad")) && four(v, box))
        s.SetPadding(box[0], box[1], box[2], box[3]);
    // Two bits hold 1 to 3, numbered like the control attribute; "none" and "lowpriority" are not
    // taken here.
    if ((v = FindAttribute("DefaultCursor")) && (i = pick(v, {"clicked", "any", "checked"})) >= 0)
        s.m_flags = (s.m_flags & ~(3u << tMLStyle::kDefaultCursorShift)) |
                    (uint32_t(i + 1) << tMLStyle::kDefaultCursorShift);
    if ((v = FindAttribute("Margin")) && four(v, box))
        s.SetMargin(box[0], box[1], box[2], box[3]);
    if ((v = FindAttribute("Material")) && PXAssetPool_GetAsset(v, PXAsset_Code("BMAP"), false))
        s.m_material = v;
    if (ReadBool("MultiLine", &b))
        s.m_flags = b ? (s.m_flags | tMLStyle::kMultiLine) : (s.m_flags & ~tMLStyle::kMultiLine);
    // Must follow MultiLine, as the single-line bit depends on the flag that attribute has just
    // set or that an earlier reading left.
    if (!(s.m_flags & tMLStyle::kMultiLine))
        format |= tMLStyle::kTextSingleLine;
    s.m_textFormat = format;
    static const tMLXMLStyleBit kStyleBits[] = {{"DelayRender", tMLStyle::kDelayRender}, {"AllowCR", tMLStyle::kAllowCR}};
    MLXMLStyleBits(*this, s, kStyleBits);
    if (ReadBool("JumpInWithoutScroll", &b))
        s.m_jumpInWithoutScroll = b;  // its own bit, apart from the default cursor
    if ((v = FindAttribute("MenuArrow"))) {
        // An unknown word gives -1, so 0 is stored and the arrow is removed, unlike the alignments
        // above, which keep their old value.
        i = pick(v, {"up", "down", "left", "right"});
        s.m_flags = (s.m_flags & ~(7u << tMLStyle::kMenuArrowShift)) | (uint32_t(i + 1) << tMLStyle::kMenuArrowShift);
    }
    if (ReadBool("IgnoreContentSize", &b))
        s.m_ignoreContentSize = b;
    if (ReadBool("AcceptHighlight", &b))
        s.m_acceptHighlight = b;
    float f = 0;
    const bool spacing = ReadFloat("LineSpacing", &f);
    if (spacing)
        s.m_lineSpacing = int16_t(MenuLib_ScaleHeight(f));
    float fp = 0;
    const bool spacingP = ReadFloat("LineSpacingP", &fp);
    if (spacingP)
        s.m_lineSpacingP = int16_t(MenuLib_ScaleHeight(fp));
    // The two spacings are alternatives: giving one clears the other, so that a style read again
    // does not keep the earlier kind beside the new one. With both or neither given, nothing is
    // cleared.
    if (spacing != spacingP) {
        if (!spacing)
            s.m_lineSpacing = 0;
        if (!spacingP)
            s.m_lineSpacingP = 0;
    }
    if (ReadFloat("LineHeight", &(f = 0)))
        s.m_lineHeight = int16_t(MenuLib_ScaleHeight(f));
    static const tMLXMLStyleBit kStyleBits2[] = {{"AlternateLines", tMLStyle::kAlternateLines},
                       {"UserFlag1", tMLStyle::kUserFlag1},
                       {"UserFlag2", tMLStyle::kUserFlag2},
                       {"TransitionWaitOnContents", tMLStyle::kTransitionWaitOnContents}};
    MLXMLStyleBits(*this, s, kStyleBits2);
    if (ReadBool("QuickNav", &b)) {
        s.m_flags = b ? (s.m_flags | tMLStyle::kQuickNav) : (s.m_flags & ~tMLStyle::kQuickNav);
        // Switching QuickNav off leaves the short cut as it is. The ShortCut attribute is handled
        // further down, after this value is in place.
        if (b)
            s.m_shortCut = 10;
    }
    if (ReadBool("MouseOnly", &b))
        s.m_flags = b ? (s.m_flags | tMLStyle::kMouseOnly) : (s.m_flags & ~tMLStyle::kMouseOnly);
    if ((v = FindAttribute("ShortCutAction")))
        s.SetShortCutAction(v);
    if ((v = FindAttribute("ShortCut")))
        s.SetShortCut(v);
    // An absent attribute leaves the byte alone; text that is no number stores the fallback. A
    // fallback of -1 becomes 255 in the byte, as for ShortCutDistance and the two blurs.
    auto byteOr = [this](const char* name, uint8_t* out, int32_t unreadable) {
        const char* value = FindAttribute(name);
        if (!value)
            return;
        int n = 0;
        *out = uint8_t(std::sscanf(value, "%d", &n) == 1 ? n : unreadable);
    };
    byteOr("ShortCutDistance", &s.m_shortCutDistance, -1);
    byteOr("FirstCharWidth", &s.m_firstCharWidth, 0);
    byteOr("FirstGapWidth", &s.m_firstGapWidth, 0);
    if (ReadBool("ResetNonVisibleTransitions", &b))
        s.m_flags = b ? (s.m_flags | tMLStyle::kResetNonVisibleTransitions)
                      : (s.m_flags & ~tMLStyle::kResetNonVisibleTransitions);
    byteOr("TransitionDelay", &s.m_transitionDelay, 0);
    byteOr("TransitionSpeed", &s.m_transitionSpeed, 0);
    byteOr("HighlightAnimSpeed", &s.m_highlightAnimSpeed, 0);
    byteOr("CheckedAnimSpeed", &s.m_checkedAnimSpeed, 0);
    byteOr("ScrollSpeed", &s.m_scrollSpeed, 0);
    // Transition functions are taken only when they exist already.
    if ((v = FindAttribute("TransitionDelayFn")))
        s.m_transitionDelayFn = tMLTransitionDelayFunc::Find(v, false);
    if ((v = FindAttribute("TransitionFn")))
        s.m_transitionFn = tMLTransitionFunc::Find(v, false);
    static const char* kAnimNames[] = {"Anim", "HighlightAnim", "CheckedAnim"};
    for (int k = 0; k < 3; ++k)
        if ((v = FindAttribute(kAnimNames[k])))
            s.m_anims[k] = FindAnim(v);
    // The first entry takes up position 0, so the modes match those of the control attribute:
    // "force" is 2. An unknown word gives -1, which is raised to 0.
    if ((v = FindAttribute("Break")))
        s.m_break = std::max(0, pick(v, {"", "optional", "force", "paragraph"}));
    if (ReadInt("Sets", &(i = 1)))
        s.SetSetCount(std::clamp(i, 1, 16));
    static const struct {
        const char* name;
        // Image slots are not in reading order: 0 is the main image, 1 left, 2 right, 3 centre,
        // and 4 the alpha image set above.
        int32_t index;
    } kSideImages[] = {{"LeftImage", 1}, {"CentreImage", 3}, {"RightImage", 2}};
    for (const auto& si : kSideImages)
        if ((v = FindAttribute(si.name)))
            s.SetImage(0, v, si.index, 1, 60);
    static const tMLXMLStyleBit kStyleBits3[] = {{"Checkable", tMLStyle::kCheckable},
                       {"AllowAutoMenu", tMLStyle::kAllowAutoMenu},
                       {"UseMinHeight", tMLStyle::kUseMinHeight},
                       {"AutoRepeat", tMLStyle::kAutoRepeat}};
    MLXMLStyleBits(*this, s, kStyleBits3);
    static const char* kSounds[] = {"OverSound", "PressSound", "ReleaseSound", "DragSound", "DropSound"};
    // Each name is copied into a fixed array of the style; a longer one is cut to fit and still
    // ends with a terminator.
    for (int k = 0; k < 5; ++k)
        if ((v = FindAttribute(kSounds[k])))
            std::snprintf(s.m_sounds[k], sizeof s.m_sounds[k], "%s", v);
    static const tMLXMLStyleBit kStyleBits4[] = {{"CentreOnHighlight", tMLStyle::kCentreOnHighlight},
                       {"CentreOnChecked", tMLStyle::kCentreOnChecked}};
    MLXMLStyleBits(*this, s, kStyleBits4);
    byteOr("TextBlur", &s.m_textBlur, -1);
    byteOr("ShadowBlur", &s.m_shadowBlur, -1);
    if ((v = FindAttribute("Shadow"))) {
        int x = 0, y = 0;
        std::sscanf(v, "%d,%d", &x, &y);
        s.m_shadowX = int16_t(x);
        s.m_shadowY = int16_t(y);
    }
    // "State" children.
    const char* name;
    const char* attributes;
    // The style's own attributes must have been read by now, since ParseAttributes turns the
    // lookups to the child. SkipChildren then moves past whatever the child contains, so that
    // NextChild finds its sibling.
    while (NextChild(&name, &attributes)) {
        ParseAttributes(attributes);
        s.ReadState(*this);
        SkipChildren();
    }
    // Controls that use the style already have to take up the changes. A style made just now needs
    // no such pass.
    if (existed)
        s.ApplyToControls(PXAssetPool_GetRoot());
}

void tMLXML::ReadAnim()
{
    std::string id;
    if (!ReadText("Id", &id)) {
        SkipChildren();
        return;
    }
    tMLAnim::Type();
    // Looked up without creating first, so that an animation already in the pool can be told from
    // a new one; just the former goes through MLXML_DropPlaceHolder.
    tMLAnim* anim = static_cast<tMLAnim*>(PXAssetPool_GetAsset(id.c_str(), kMLAnimCode, false));
    if (anim)
        MLXML_DropPlaceHolder(anim);
    else if (!(anim = static_cast<tMLAnim*>(PXAssetPool_GetAsset(id.c_str(), kMLAnimCode, true)))) {
        SkipChildren();
        return;
    }
    bool b = false;
    static const struct {
        const char* name;
        uint8_t bit;
    } kAnimBits[] = {{"ClipChildren", tMLAnim::kClipChildren}, {"ClipBox", tMLAnim::kClipBox},
                     {"Children", tMLAnim::kChildren}};
    for (const auto& f : kAnimBits)
        if (ReadBool(f.name, &b))
            anim->m_flags = uint8_t(b ? (anim->m_flags | f.bit) : (anim->m_flags & ~f.bit));
    if (ReadBool("AllwaysPlay", &b))
        anim->m_alwaysPlay = b;
    if (const char* v = FindAttribute("Loop")) {
        int n = 0;
        // A Loop that is no number stores 0.
        anim->m_loop = uint8_t(std::sscanf(v, "%d", &n) == 1 ? n : 0);
    }
    // Four boxes of X, Y, W and H in the order in which the key stores them: the index is four
    // times the box plus the component, so ClipBoxW is 1 * 4 + 2 = 6.
    static const char* kBoxNames[16] = {"BoxX",          "BoxY",          "BoxW",          "BoxH",
                                        "ClipBoxX",      "ClipBoxY",      "ClipBoxW",      "ClipBoxH",
                                        "ChildBoxX",     "ChildBoxY",     "ChildBoxW",     "ChildBoxH",
                                        "ChildClipBoxX", "ChildClipBoxY", "ChildClipBoxW", "ChildClipBoxH"};
    const char* name;
    const char* attributes;
    while (NextChild(&name, &attributes)) {
        ParseAttributes(attributes);
        // A fresh key for each child: what a child leaves out takes the key's own default and not
        // the value of the key before it.
        tMLAnimKey key;
        int32_t i = 0;
        if (ReadInt("Time", &i))
            key.time = uint8_t(i);
        if (ReadInt("Pixels", &(i = 0)))
            key.pixels = uint16_t(i);
        for (int k = 0; k < 16; ++k)
            ReadFloat(kBoxNames[k], &key.box[k]);
        ReadColour("Modulate", &key.modulate);
        ReadColour("ChildModulate", &key.childModulate);
        anim->AddKey(key);
        SkipChildren();
    }
}

void tMLXML::ReadLoadAsset()
{
    std::string file, group, group2;
    const bool hasFile = ReadText("File", &file);
    const bool hasGroup = ReadText("Group", &group);
    const bool hasGroup2 = ReadText("Group2", &group2);
    SkipChildren();
    if (!hasFile)
        return;
    MLXML_ReportProgress();
    // Remembered so that the group current before this element is current again afterwards,
    // whatever the load does to it.
    tPXAssetGroup* saved = PXAssetPool_GetCurrentGroup();
    tPXAssetGroup* second = hasGroup2 ? PXAssetPool_CreateGroup(group2.c_str(), false) : nullptr;
    tPXAssetGroup* target = hasGroup ? PXAssetPool_CreateGroup(group.c_str(), true) : saved;
    // With a loading manager the file is requested under the name as written, together with its
    // groups. Without one it is loaded on the spot, and a name without a dot gets an ending:
    // "menus/common" becomes "menus/common.ast".
    if (tLoadingManager* manager = tLoadingManager::Get()) {
        manager->RequestFile(file.c_str(), target, second, nullptr, nullptr);
    } else {
        if (file.find('.') == std::string::npos)
            file += ".ast";
        PXAssetPool_LoadFile(file.c_str(), nullptr, 0);
    }
    if (saved)
        PXAssetPool_SetCurrentGroup(saved);
}

void tMLXML::ReadLoadFont()
{
    std::string file;
    int32_t size = 0, style = 0;
    float xs = 1.0f, ys = 1.0f, italic = 0.0f;
    // The results are joined with & and not &&, so that Size and Style are read even when File is
    // missing. All three are required; the scales and the slant are optional.
    int givenBits = int(ReadText("File", &file));
    givenBits &= int(ReadInt("Size", &size));
    givenBits &= int(ReadInt("Style", &style));
    const bool given = givenBits != 0;
    ReadFloat("XScale", &xs);
    ReadFloat("YScale", &ys);
    ReadFloat("Italic", &italic);
    SkipChildren();
    if (given && !m_skipFonts)
        MLStyle_LoadFont(size, style, file.c_str(), xs, ys, italic);
}

// Both numbers are required. As with fonts, the element is consumed even when fonts are being
// skipped, so the reader stays in step.
void tMLXML::ReadSetNumFonts()
{
    int32_t sizes = 0, styles = 0;
    int givenBits = int(ReadInt("Sizes", &sizes));
    givenBits &= int(ReadInt("Styles", &styles));
    const bool given = givenBits != 0;
    SkipChildren();
    if (given && !m_skipFonts)
        MLStyle_SetFontTableSize(sizes, styles);
}

// Updates the load progress first and then loads the named screen, if the platform condition
// allows it. Progress moves even when the screen is not loaded.
void tMLXML::ReadLoadScreen()
{
    std::string screenName, platforms;
    const bool hasScreen = ReadText("Screen", &screenName);
    const char* posText = FindAttribute("ScreenPos");
    int32_t pos[5] = {};
    const bool hasPos = posText != nullptr;
    if (posText)
        std::sscanf(posText, "%d,%d,%d,%d,%d", &pos[0], &pos[1], &pos[2], &pos[3], &pos[4]);
    int32_t n = 0, percent = 0;
    const char* v;
    if ((v = FindAttribute("MaxLoadPercent")) && std::sscanf(v, "%d", &n) == 1)
        g_mlxmlMaxPercent = n;
    if ((v = FindAttribute("MinLoadPercent")) && std::sscanf(v, "%d", &n) == 1)
        g_mlxmlMinPercent = n;
    const bool hasPercent = (v = FindAttribute("Percent")) && std::sscanf(v, "%d", &percent) == 1;
    // The load-progress record takes the phase and the percentage.
    MLProgress_SetPhase(g_mlxmlMinPercent, g_mlxmlMaxPercent);
    if (hasPercent) {
        // The percentage is placed within the limits and doubled: limits 20 and 60 with Percent 50
        // give 2 * (40 * 50 / 100) = 40. The division drops fractions.
        MLXML_SetProgressStep(2 * ((g_mlxmlMaxPercent - g_mlxmlMinPercent) * percent / 100));
        MLProgress_SetProgress(percent);
        MLProgress_Tick();
    }
    const bool hasPlatforms = ReadText("Platforms", &platforms);
    bool load = hasScreen;
    if (load && hasPlatforms) {
        // With a slash the value names a variable, "path/name", and the screen loads when it can
        // be read and is not zero. If no variables exist at that path, the path itself must
        // contain "PC"; the name after the slash does not count for this. Without a slash the
        // whole value is searched. The search heeds case.
        const size_t slash = platforms.find_last_of("/\\");
        if (slash != std::string::npos) {
            const std::string path = platforms.substr(0, slash);
            const std::string var = platforms.substr(slash + 1);
            tPXVars* vars = MenuLib_FindVars(path.c_str());
            if (vars) {
                int32_t value = 0;
                load = MenuLib_ReadVarInt(vars, var.c_str(), &value) && value != 0;
            } else {
                load = path.find("PC") != std::string::npos;
            }
        } else {
            load = platforms.find("PC") != std::string::npos;
        }
    }
    if (load) {
        tPXAssetGroup* saved = PXAssetPool_GetCurrentGroup();
        tMLScreen* screen = tMLScreen::Find(screenName.c_str(), true);
        // A full stack counts as busy as well as a screen already on it. A busy screen is neither
        // loaded nor placed.
        bool busy = g_mlxmlLoadingCount >= int32_t(sizeof g_mlxmlLoading / sizeof g_mlxmlLoading[0]);
        for (int32_t k = 0; k < g_mlxmlLoadingCount; ++k)
            busy = busy || g_mlxmlLoading[k] == screen;
        if (screen && !busy) {
            screen->Load(0);
            if (hasPos) {
                // ScreenPos may be short: numbers it does not give were set to 0 above and are
                // copied as such.
                std::copy(pos, pos + 5, screen->m_placement);
                screen->m_placed = true;
            }
        }
        if (saved)
            PXAssetPool_SetCurrentGroup(saved);
    }
    SkipChildren();
}

// Returns true when the screen has been pushed, and the caller then owes one MLXML_EndScreenLoad.
// After false there must be none, as that call would pop another screen's entry.
bool MLXML_BeginScreenLoad(tMLScreen* screen)
{
    const int32_t limit = int32_t(sizeof g_mlxmlLoading / sizeof g_mlxmlLoading[0]);
    for (int32_t k = 0; k < g_mlxmlLoadingCount; ++k)
        if (g_mlxmlLoading[k] == screen)
            return false;
    if (g_mlxmlLoadingCount >= limit)
        return false;
    // The budget is charged after the circle and depth tests, so a load they refuse costs nothing.
    // From 512, the 512th nested load still finds 1 and passes; the next finds 0 and is refused.
    if (g_mlxmlLoadingCount == 0)
        g_mlxmlScreenLoadsLeft = kMLXMLScreenLoadBudget;
    else if (g_mlxmlScreenLoadsLeft-- <= 0)
        return false;
    g_mlxmlLoading[g_mlxmlLoadingCount++] = screen;
    return true;
}

void MLXML_EndScreenLoad()
{
    // Takes off the most recent entry, so loads must end in the reverse of the order in which they
    // began. The test keeps the count from going below zero.
    if (g_mlxmlLoadingCount > 0)
        --g_mlxmlLoadingCount;
}

// Gives 0 outside a screen reading and 1 within the outermost one.
int32_t MLXML_ScreenLoadNesting()
{
    return g_mlxmlLoadingCount;
}

// Event and Function are both needed, and so is a current screen. A later link for the same event
// replaces the earlier one.
void tMLXML::ReadLinkFn()
{
    std::string event, function;
    int givenBits = int(ReadText("Event", &event));
    givenBits &= int(ReadText("Function", &function));
    const bool given = givenBits != 0;
    SkipChildren();
    tMLScreen* screen = MLXML_GetCurrentScreen();
    if (!given || !screen)
        return;
    // An event name that is not known gives a negative slot and the link is dropped.
    const int32_t slot = MLScreen_FindEvent(event.c_str());
    // Slot 14 cannot be bound from a document.
    if (slot >= 0 && slot < kMLEventCount - 1) {
        screen->m_events[slot] = function;
        // The handler is the screen-event function at that path (made when
        // missing, for the game to bind later).
        tMLScreenEventFunc::Type();
        if (tMLScreenEventFunc* f = tMLScreenEventFunc::Find(function.c_str(), true)) {
            screen->SetEventHandler(slot, f);
            f->DropRef();
        }
    }
}

// Writes straight into the current screen, so settings the element does not give keep their value.
// With no current screen the element is just passed over.
void tMLXML::ReadSettings()
{
    tMLScreen* screen = MLXML_GetCurrentScreen();
    if (screen) {
        ReadFloat("MinCamDist", &screen->m_camMin);
        ReadFloat("MaxCamDist", &screen->m_camMax);
        bool b = false;
        // Only "true" sets the flag; other values leave it.
        if (ReadBool("DontClearHighlightHistoryOnGoto", &b) && b)
            screen->m_screenFlags |= 1u;
        ReadFloat("DefCamDist", &screen->m_camDist);
        ReadFloat("DefCamAngle", &screen->m_camAngle);
        ReadFloat("DefCamX", &screen->m_camX);
        ReadFloat("DefCamY", &screen->m_camY);
        ReadFloat("Scale", &screen->m_scale);
        if (ReadBool("LockCamera", &b))
            screen->m_lockCamera = b;
        // Takes "true" or a number: "true" sets a depth of 1000 and "750" sets 750. Other words,
        // "false" included, hold no number and leave the depth alone.
        if (const char* v = FindAttribute("ScreenSpace")) {
            float depth = 0.0f;
            if (strcasecmp(v, "true") == 0)
                screen->m_depth = 1000.0f;
            else if (std::sscanf(v, "%f", &depth) == 1)
                screen->m_depth = depth;
        }
        if (const char* v = FindAttribute("Leave")) {
            // The position in the list is the stored mode, from 0 for "Keep" to 3 for "Prev"; an
            // unknown word keeps the old mode.
            static const char* kLeaveModes[] = {"Keep", "Remove", "GoTo", "Prev"};
            for (int k = 0; k < 4; ++k)
                if (strcasecmp(v, kLeaveModes[k]) == 0)
                    screen->m_leave = k;
        }
        // "First" stores 0 and "Last" stores 32; other values leave the setting as it was.
        if (const char* v = FindAttribute("Insert")) {
            if (strcasecmp(v, "First") == 0)
                screen->m_insert = 0;
            else if (strcasecmp(v, "Last") == 0)
                screen->m_insert = 32;
        }
    }
    SkipChildren();
}
