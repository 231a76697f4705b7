// Data sources and the menu library's global data source.

#include "MenuLib/MLDataSource.h"
#include "MenuLib/MLControl3.h"
#include "MenuLib/MLFunc.h"

#include "MenuLib/MLMenu.h"
#include "MenuLib/MLTable.h"
#include "PXAsset.h"
#include "PXSysServices.h"

#include <cstdio>
#include <cstring>

namespace {

// Keys by which the code below finds its variables, so each must be unique within the block. The
// three-letter one is packed by hand with a zero low byte, 0x50535000.
constexpr uint32_t kMLDSNext = PXAsset_Code("NEXT"), kMLDSPrev = PXAsset_Code("PREV"),
                   kMLDSToolTip = PXAsset_Code("TTip"), kMLDSDispTitle = PXAsset_Code("DTit"),
                   kMLDSTitle = PXAsset_Code("Titl"), kMLDSMessage = PXAsset_Code("Mess"),
                   kMLDSDispProgress = PXAsset_Code("DPBa"), kMLDSProgress = PXAsset_Code("Prog"),
                   kMLDSShortCuts = PXAsset_Code("SCut"), kMLDSCapsLock = PXAsset_Code("CLoc"),
                   kMLDSAccents = PXAsset_Code("Acce"), kMLDSPlatform = PXAsset_Code("Plat"),
                   kMLDSPsp = uint32_t('P') << 24 | uint32_t('S') << 16 | uint32_t('P') << 8,
                   kMLDSTestArray = PXAsset_Code("TArr"), kMLDSTestStrings = PXAsset_Code("TSAr"),
                   kMLDSHighlighted = PXAsset_Code("High"), kMLDSRowTest = PXAsset_Code("RowT"),
                   kMLDSMatrix = PXAsset_Code("Matr"), kMLDSBuildDate = PXAsset_Code("BldD"),
                   kMLDSWideScreen = PXAsset_Code("WScr"), kMLDSTestFloat = PXAsset_Code("TFlo"),
                   kMLDSPlatformIsPC = PXAsset_Code("PlPC");

// Control bindings find these variables by name and the methods below find them by id, so changing
// either breaks its own set of users. The last column gives the two arrays the three elements that
// the constructor fills, and the all-zero row ends the table.
const tPXVars::tDesc kMLGlobalDSVars[] = {
    {tPXVars::kInt, "NextEnabled", kMLDSNext, 0, 0},
    {tPXVars::kInt, "PrevEnabled", kMLDSPrev, 0, 0},
    {tPXVars::kStringRef, "ToolTip", kMLDSToolTip, 0, 0},
    {tPXVars::kInt, "DispTitle", kMLDSDispTitle, 0, 0},
    {tPXVars::kStringRef, "Title", kMLDSTitle, 0, 0},
    {tPXVars::kStringRef, "Message", kMLDSMessage, 0, 0},
    {tPXVars::kInt, "DispProgressBar", kMLDSDispProgress, 0, 0},
    {tPXVars::kInt, "Progress", kMLDSProgress, 0, 0},
    {tPXVars::kInt, "ShortCuts", kMLDSShortCuts, 0, 0},
    {tPXVars::kInt, "CapsLock", kMLDSCapsLock, 0, 0},
    {tPXVars::kInt, "AllowAccents", kMLDSAccents, 0, 0},
    {tPXVars::kInt, "Platform", kMLDSPlatform, 0, 0},
    {tPXVars::kInt, "PlatformIsPSP", kMLDSPsp, 0, 0},
    {tPXVars::kVarSize12, "TestArray", kMLDSTestArray, 0, 3},
    {tPXVars::kVarSize13, "TestStringArray", kMLDSTestStrings, 0, 3},
    {tPXVars::kInt, "Highlighted", kMLDSHighlighted, 0, 0},
    {tPXVars::kInt, "RowTest", kMLDSRowTest, 0, 0},
    {tPXVars::kMatrix44, "Matrix", kMLDSMatrix, 0, 0},
    {tPXVars::kStringRef, "BuildDate", kMLDSBuildDate, 0, 0},
    {tPXVars::kInt, "WideScreen", kMLDSWideScreen, 0, 0},
    {tPXVars::kFrac, "TestFloat", kMLDSTestFloat, 0, 0},
    {tPXVars::kInt, "PlatformIsPC", kMLDSPlatformIsPC, 0, 0},
    {0, nullptr, 0, 0, 0},
};

// While this is true, the ShortCuts variable is written as 1 whatever SetNextPrev or SetShortCuts
// is given.
bool g_mlAlwaysShowShortCuts = true;
// Null until MenuLib_Init creates the object.
tMLGlobalDS* g_mlGlobalDS = nullptr;

// Gives the asset its short name: "a/b/Main" yields "Main", a path without a slash is returned
// whole, and null becomes an empty string.
const char* MLDSLastComponent(const char* path)
{
    const char* slash = path ? std::strrchr(path, '/') : nullptr;
    return slash ? slash + 1 : (path ? path : "");
}

}  // namespace

// The base gets the last path component as its name while the full path is used for the group. The
// extra reference is taken only when the group accepted the object.
tMLDS::tMLDS(const char* path, bool addToTree) : tPXAssetEx(MLDSLastComponent(path), PXAssetEx_GetType())
{
    if (addToTree && PXAssetPool_AddToGroup(this, path))
        AddRef();
}

// Entry pointers into this block end here, which is why a control's binding cache holds a
// reference to the asset.
tMLDS::~tMLDS()
{
    Vars().Free();
}

// By default a source has no per-row values; tMLGlobalDS overrides this.
void tMLDS::FillRow(int32_t row, tMLBaseControl* rowControl)
{
    (void)row;
    (void)rowControl;
}

void tMLDS::Reset()
{
    tPXVars& v = Vars();
    // A block without storage has nothing to clear. TotalWords counts 32-bit words, hence the
    // factor 4.
    if (uint32_t* values = v.Values())
        std::memset(values, 0, size_t(v.TotalWords()) * 4);
}

int32_t tMLDS::GetRowCount(int32_t parentRow)
{
    (void)parentRow;
    return 0;
}

void tMLDS::SetParentRow(int32_t parentRow)
{
    (void)parentRow;
}

tMLGlobalDS::tMLGlobalDS(const char* path, bool addToTree) : tMLDS(path, addToTree)
{
    tPXVars& v = Vars();
    // The table has to be loaded first, because every setter and FindById below looks for an entry
    // it creates.
    v.InitFromTableEx(kMLGlobalDSVars);
    // Indices 0, 5, 10 and 15 are the diagonal, which gives an identity matrix before elements 12
    // and 13 are replaced.
    for (int i = 0; i < 16; ++i)
        m_matrix[i] = i % 5 == 0 ? 1.0f : 0.0f;
    m_matrix[12] = 10.0f;
    m_matrix[13] = 20.0f;
    v.SetMatrix44(v.FindById(kMLDSMatrix), m_matrix);
    v.SetInt(kMLDSWideScreen, PXSys_SetAspectMode(-1) == 1 ? 1 : 0);
    // The elements start one word after the entry's offset, behind the count, which is the layout
    // that the controls read.
    if (tPXVars::tEntry* e = v.FindById(kMLDSTestArray)) {
        const int32_t values[3] = {0, 1, 6};
        for (int i = 0; i < 3; ++i)
            v.Values()[e->offset + 1 + i] = uint32_t(values[i]);
    }
    v.SetInt(kMLDSPlatformIsPC, 1);
    const char* days[3] = {"Mo", "Tu", "Su"};
    for (int i = 0; i < 3; ++i)
        v.SetStringElement(v.FindById(kMLDSTestStrings), i, days[i]);
    v.SetInt(kMLDSHighlighted, 0);
    v.SetInt(kMLDSPsp, 0);
    v.SetInt(kMLDSPlatform, 4);
    RewriteBuildDate();
}

// Publishes the row's value in RowTest. With a multiplier of 4, rows 0 to 3 give 0, 4, 8 and 12,
// so the multiplier must be set before rows are filled.
void tMLGlobalDS::FillRow(int32_t row, tMLBaseControl* rowControl)
{
    (void)rowControl;
    Vars().SetInt(kMLDSRowTest, row * m_rowMultiplier);
}

// More than a query: the parent row is kept as the multiplier for FillRow and is also returned as
// the count, so parent row 4 has four rows and parent row 0 has none.
int32_t tMLGlobalDS::GetRowCount(int32_t parentRow)
{
    m_rowMultiplier = parentRow;
    return parentRow;
}

// Switches the multiplier without asking for a count, for rows that are filled again under another
// parent.
void tMLGlobalDS::SetParentRow(int32_t parentRow)
{
    m_rowMultiplier = parentRow;
}

void tMLGlobalDS::SetNextPrev(bool next, bool prev)
{
    Vars().SetInt(kMLDSNext, next ? 1 : 0);
    Vars().SetInt(kMLDSPrev, prev ? 1 : 0);
    // Shortcuts are on if either direction is available or the global switch forces them.
    Vars().SetInt(kMLDSShortCuts, next || prev || g_mlAlwaysShowShortCuts ? 1 : 0);
}

// The text is first copied into the member, so the variable is set from storage that this object
// owns and not from the caller's buffer. Null is stored as an empty string.
void tMLGlobalDS::SetToolTip(const char* text)
{
    m_toolTip = text ? text : "";
    Vars().SetString(kMLDSToolTip, m_toolTip.c_str());
}

const char* tMLGlobalDS::GetToolTip()
{
    return Vars().GetString(kMLDSToolTip);
}

void tMLGlobalDS::SetTitle(const char* text)
{
    // Copied for the same reason as the tool tip, so the caller may free its text afterwards.
    m_title = text ? text : "";
    Vars().SetString(kMLDSTitle, m_title.c_str());
}

const char* tMLGlobalDS::GetTitle()
{
    return Vars().GetString(kMLDSTitle);
}

void tMLGlobalDS::SetMessage(const char* text)
{
    // The member is replaced before the variable is set, so the variable is given the new buffer.
    m_message = text ? text : "";
    Vars().SetString(kMLDSMessage, m_message.c_str());
}

const char* tMLGlobalDS::GetMessage()
{
    return Vars().GetString(kMLDSMessage);
}

void tMLGlobalDS::SetCapsLock(int32_t value)
{
    Vars().SetInt(kMLDSCapsLock, value);
}

void tMLGlobalDS::SetPlatform(int32_t value)
{
    Vars().SetInt(kMLDSPlatform, value);
}

int32_t tMLGlobalDS::GetPlatform()
{
    return Vars().GetInt(kMLDSPlatform);
}

void tMLGlobalDS::SetShortCuts(int32_t value)
{
    // Any non-zero value is stored as 1, and 0 also becomes 1 while the global switch is on.
    Vars().SetInt(kMLDSShortCuts, value || g_mlAlwaysShowShortCuts ? 1 : 0);
}

void tMLGlobalDS::SetDispTitle(int32_t value)
{
    Vars().SetInt(kMLDSDispTitle, value);
}

int32_t tMLGlobalDS::GetDispTitle()
{
    return Vars().GetInt(kMLDSDispTitle);
}

void tMLGlobalDS::SetDispProgressBar(int32_t value)
{
    Vars().SetInt(kMLDSDispProgress, value);
}

int32_t tMLGlobalDS::GetDispProgressBar()
{
    return Vars().GetInt(kMLDSDispProgress);
}

void tMLGlobalDS::SetProgress(int32_t value)
{
    Vars().SetInt(kMLDSProgress, value);
}

int32_t tMLGlobalDS::GetProgress()
{
    return Vars().GetInt(kMLDSProgress);
}

int32_t tMLGlobalDS::GetHighlighted()
{
    return Vars().GetInt(kMLDSHighlighted);
}

void tMLGlobalDS::RewriteBuildDate()
{
    // Both macros are fixed when this source is compiled, so the text changes only when it is
    // compiled again. It takes 21 bytes with its terminator, and snprintf cuts it to the buffer if
    // that is smaller.
    std::snprintf(m_buildDate, sizeof m_buildDate, "%s %s", __DATE__, __TIME__);
    Vars().SetString(kMLDSBuildDate, m_buildDate);
}

const char* tMLGlobalDS::GetBuildDate()
{
    return Vars().GetString(kMLDSBuildDate);
}

// Changes the switch alone; the ShortCuts variable follows at the next SetNextPrev or
// SetShortCuts.
void MenuLib_SetAlwaysShowShortCuts(bool on)
{
    g_mlAlwaysShowShortCuts = on;
}

bool MenuLib_GetAlwaysShowShortCuts()
{
    return g_mlAlwaysShowShortCuts;
}

tMLGlobalDS* MenuLib_GetGlobalDS()
{
    return g_mlGlobalDS;
}

// May be called again: the data source and the bindings are set up once, while the last two calls
// run each time.
void MenuLib_Init()
{
    if (!g_mlGlobalDS) {
        // Remembered so that the caller's current group can be put back after the setup; with no
        // group before, nothing is restored.
        tPXAssetGroup* saved = PXAssetPool_GetCurrentGroup();
        // Added to the tree so that bindings can find its variables by path.
        g_mlGlobalDS = new tMLGlobalDS("//Orvane/MLGlobalDS", true);
        MLFunc_BindBuiltIns();
        MLTable_BindSortAction();
        MLControl3_InitSortBins();
        if (saved)
            PXAssetPool_SetCurrentGroup(saved);
    }
    tMLMenuManager::Get()->ResetSuppressMasks();
    MenuLib_Get2DAlphaMaterial();
}
