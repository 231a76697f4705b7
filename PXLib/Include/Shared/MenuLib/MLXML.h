#pragma once
// The menu document loader: reads menu XML documents with a tokenizer of its
// own, keeps no document tree and acts on each element as soon as its start
// tag has been read. On top of plain XML: includes, "|define|" substitution,
// templates with parameters, repeat blocks, comment blocks and place-holders
// for styles and animations used before their element.
//
// One load at a time (with its nested loads), on the thread that loads menus.

#include <cstddef>
#include <cstdint>
#include <string>

class tMLBaseControl;
class tMLControl3;
class tMLScreen;
class tMLStyle;
class tMLAnim;

// The attribute-name hash: RS hash with bit 31 cleared.
uint32_t MLXML_HashName(const char* name);
// Position scaling with the canvas factors: |x| * F below 1 gives the sign.
int32_t MLXML_ScalePosX(float x);
int32_t MLXML_ScalePosY(float x);
// Frees every cached include source (the screen loader does so when its
// outermost load ends).
void MLXML_FreeIncludeCache();
// The loading-progress callback: (progress step, context) each time a
// document file is opened and each time a "loadasset" element is read.
using tMLProgressCallback = void (*)(int32_t step, void* context);
void MLXML_SetProgressCallback(tMLProgressCallback callback, void* context);
void MLXML_SetProgressStep(int32_t step);
// Called at the end of the outermost load with each remaining place-holder's
// note ("Style %s not found on line %d of %s"), before they are deleted.
using tMLPlaceHolderReport = void (*)(const char* note, void* context);
void MLXML_SetPlaceHolderReport(tMLPlaceHolderReport report, void* context);
// Number of place-holders still open (tests).
int32_t MLXML_CountPlaceHolders();
// Forgets every define and template (tests start clean).
void MLXML_Reset();
// The number of the latest outermost document reading (0 before the first).
// A control a reading finds again from an earlier one loses the children
// that reading gave it, and copies left over from it are taken up again.
uint32_t MLXML_LoadSerial();
// Takes `controls` from what the current outermost reading may still copy
// ("repeat", "copyctrl"); false, taking nothing, when that is not enough.
bool MLXML_TakeCloneBudget(int32_t controls);
// A define at the current element depth (as the "define" element makes).
void MLXML_AddDefine(const char* name, const char* value);
// Calls the progress callback with the current step (document files and
// "loadasset" elements).
void MLXML_ReportProgress();
// Text keys of "Text" and "SubText": the menu text table (trc false) or the
// second table (trc true) answers the text, null when the key is unknown.
using tMLTextLookup = const char* (*)(const char* key, bool trc);
void MenuLib_SetTextLookup(tMLTextLookup lookup);
// Screens being read: a screen is loaded at most once on the chain of
// nested loads (false refuses).
bool MLXML_BeginScreenLoad(tMLScreen* screen);
void MLXML_EndScreenLoad();
int32_t MLXML_ScreenLoadNesting();

class tMLXML {
public:
    // What NextElement read.
    enum tToken { kNothing, kStart, kEnd, kEndOfText };
    static constexpr int32_t kMaxAttributes = 31;
    // Documents above this size are refused before anything is allocated.
    static constexpr uint64_t kMaxDocument = 16u << 20;
    // Elements nest at most this deep; deeper ones are skipped with their
    // children.
    static constexpr int32_t kMaxDepth = 128;

    tMLXML();
    ~tMLXML();
    tMLXML(const tMLXML&) = delete;
    tMLXML& operator=(const tMLXML&) = delete;

    void Load(const char* path, bool skipFonts, tMLBaseControl* parent, tMLScreen* screen);
    // Makes a document the source that NextElement reads (Load does so).
    void Open(const char* path);

    // The tokenizer: the element name of a start tag (attribute text after
    // it, null when none), the end marker, or character data.
    tToken NextElement(const char** name, const char** attributes);
    void ParseAttributes(const char* attributes);
    // The value of the first untaken attribute with that hash, then taken.
    const char* FindAttribute(uint32_t hash);
    const char* FindAttribute(const char* name) { return FindAttribute(MLXML_HashName(name)); }
    int32_t AttributeCount() const { return m_count; }
    const char* AttributeName(int32_t i) const;
    const char* AttributeValue(int32_t i) const;

    // Value readers: each leaves *out unchanged when the attribute is absent
    // and returns whether it was given.
    bool ReadInt(const char* name, int32_t* out);
    bool ReadFloat(const char* name, float* out);
    bool ReadBool(const char* name, bool* out);
    bool ReadColour(const char* name, uint32_t* out);
    bool ReadText(const char* name, std::string* out);
    static int32_t ParseWidth(const char* value);
    static int32_t ParseHeight(const char* value);
    static uint32_t ParseColour(const char* value);

    tMLStyle* FindStyle(const char* name);
    tMLAnim* FindAnim(const char* name);
    // One element below "menulib" and then its children.
    void HandleElement(const char* name, const char* attributes, tMLBaseControl* parent);
    void ApplyControlAttributes(tMLBaseControl* control, tMLBaseControl* parent);
    // The attributes of tables, menu items, hooks controls and sliders.
    void ReadKindAttributes(tMLBaseControl* control);
    // The 3D model control's attributes and its "trigger" children.
    void ReadControl3(tMLControl3* control);
    void ReadTrigger(tMLBaseControl* parent);
    // Reads and drops every token up to the end marker of the element.
    void SkipChildren();

    struct tSource;

private:
    void ReadMenulib(tMLBaseControl* parent);
    // The next child start tag of the element being read (comment mode
    // applied); false at the element's end marker or the end of the text.
    bool NextChild(const char** name, const char** attributes);
    void ReadChildren(const char* name, tMLBaseControl* control, tMLBaseControl* parent, bool isControl);
    void RecordTemplate();
    void Include(const char* file);
    void ExpandTemplate();
    tMLBaseControl* CreateControl(const char* name, tMLBaseControl* parent, bool* isControl);
    void Repeat(tMLBaseControl* parent, const std::string& prefix, int32_t count, tMLBaseControl* lastBefore);
    void ReadStyle();
    void ReadAnim();
    void ReadLoadAsset();
    void ReadLoadFont();
    void ReadSetNumFonts();
    void ReadLoadScreen();
    void ReadLinkFn();
    void ReadSettings();
    void SetSelectFn(tMLBaseControl* control, const char* value);
    void SetTexts(tMLBaseControl* control);
    bool SkipWhitespace(tSource*& source);
    int32_t CurrentLine() const;
    const char* CurrentSourceName() const;
    void ClearAttributes();

    tSource* m_source = nullptr;
    tSource* m_recording = nullptr;
    tSource* m_using = nullptr;
    bool m_comment = false;
    bool m_skipFonts = false;
    bool m_selfClose = false;
    int32_t m_count = 0;
    const char* m_names[32] = {};
    uint32_t m_hashes[32] = {};
    // Offsets into the module's value pool: values move when it grows.
    uint32_t m_values[32] = {};
    std::string m_recorded;
    // The "repeat" element being read: its prefix and copy count.
    int32_t m_repeatCount = 0;
};
