// The menu document loader: sources, the tokenizer, attributes, defines,
// templates, includes, comments and place-holders; and the menu
// measurements, lengths scaled by the layout's factors.

#include "MenuLib/MLXML.h"

#include "MenuLib/MLAnim.h"
#include "MenuLib/MLControl.h"
#include "MenuLib/MLMeasure.h"
#include "MenuLib/MLMenu.h"
#include "MenuLib/MLScreen.h"
#include "MenuLib/MLStyle.h"
#include "PX2D.h"
#include "PXAsset.h"
#include "PXFile.h"
#include "PXScreen.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

// One text being read. Sources form a stack through parent: an include or a template expansion is
// put on top, and reading falls back to the one below when it ends. File sources belong to the
// chain or the include cache, templates to g_mlxmlTemplates, so code that unwinds the chain must
// not delete a template.
struct tMLXML::tSource {
    struct tParam {
        char name[32] = {};
        int32_t value = -1;  // offset into the parameter pool, -1 none
        int32_t uses = 0;
    };
    int32_t version = 1;
    bool isTemplate = false;
    std::string name;
    // The most parameters MLXMLScanTemplate will record; further names found in the body are not
    // added.
    int32_t capacity = 0;
    // The text, ended by at least four zero bytes; tokens are written back
    // into it over text already read.
    std::vector<char> text;
    std::vector<char> pristine;  // include files: the text as read
    std::string raw;             // templates: the body before expansion
    // The source that was being read when this template was defined. Freeing that source frees the
    // template too.
    tSource* defining = nullptr;
    size_t pos = 0, end = 0;
    std::vector<tParam> params;
    int32_t line = 1;
    tSource* parent = nullptr;
    // The token ended at a '<' that begins the next token.
    bool pendingOpen = false;
};

namespace {

// The depth is the element depth at which the define was made; it decides when the define goes out
// of scope.
struct tMLXMLDefine {
    std::string name, value;
    int32_t depth;
};
struct tMLXMLPlaceHolder {
    tPXAsset* asset;
    char note[256];
};

// Module state shared by every loader instance.
std::vector<char> g_mlxmlPool;  // attribute values (and names)
// The next free byte in the pool. Setting it back to 0 discards the earlier values without freeing
// memory, and the next append overwrites them.
size_t g_mlxmlPoolWrite = 0;
// Values given to the template about to be expanded, each ended by a zero byte. tParam::value
// holds offsets into this array, and a new "usetemplate" starts filling it from the front again.
char g_mlxmlParams[1024];
size_t g_mlxmlParamWrite = 0;
std::vector<tMLXMLDefine> g_mlxmlDefines;            // newest last
std::vector<tMLXML::tSource*> g_mlxmlTemplates;      // newest last
std::vector<tMLXML::tSource*> g_mlxmlIncludeCache;
std::vector<tMLXMLPlaceHolder> g_mlxmlPlaceHolders;
tMLScreen* g_mlxmlScreen = nullptr;
int32_t g_mlxmlDepth = 0;
int32_t g_mlxmlRepeatLevel = 0;
int32_t g_mlxmlLoads = 0;
// What is left of the copies allowed to the outermost load. Nested loads draw on the same amount,
// since just the outermost one refills it.
int32_t g_mlxmlCloneBudget = 0;
// Counts the outermost document readings (never 0 once one has begun).
uint32_t g_mlxmlLoadSerial = 0;
tMLProgressCallback g_mlxmlProgress = nullptr;
void* g_mlxmlProgressContext = nullptr;
int32_t g_mlxmlProgressStep = 0;
tMLPlaceHolderReport g_mlxmlReport = nullptr;
void* g_mlxmlReportContext = nullptr;

// Sources on one chain, and the controls one load may copy with "repeat".
constexpr int32_t kMLXMLMaxChain = 64;
constexpr int32_t kMLXMLCloneBudget = 20000;

// The comparison is signed, so bytes from 128 up are negative and count as space along with the
// control characters. The byte 0xE9 reads as -23, for example.
bool MLXMLIsSpace(char c)
{
    return static_cast<signed char>(c) <= 32;
}

// Returns an offset and not a pointer, because growing the pool can move it. For the same reason
// the text passed in must not lie in the pool itself. The spare byte in the size check leaves room
// for a terminator.
size_t MLXMLPoolAppend(const char* text, size_t length)
{
    if (g_mlxmlPoolWrite + length + 1 > g_mlxmlPool.size())
        g_mlxmlPool.resize(g_mlxmlPool.size() + std::max<size_t>(1024, length + 1));
    const size_t at = g_mlxmlPoolWrite;
    std::memcpy(g_mlxmlPool.data() + at, text, length);
    g_mlxmlPoolWrite += length;
    return at;
}

void MLXMLPoolTerminate()
{
    MLXMLPoolAppend("", 0);
    g_mlxmlPool[g_mlxmlPoolWrite++] = 0;
}

// Searches from the newest define back, so an inner define hides an outer one of the same name.
// Case matters here.
const tMLXMLDefine* MLXMLFindDefine(const char* name, size_t length)
{
    for (auto it = g_mlxmlDefines.rbegin(); it != g_mlxmlDefines.rend(); ++it)
        if (it->name.size() == length && std::memcmp(it->name.data(), name, length) == 0)
            return &*it;
    return nullptr;
}

// Drops the defines made deeper than the given depth. With depth 1, those of depth 2 and more go
// and those of depth 0 and 1 stay.
void MLXMLDropDefinesBelow(int32_t depth)
{
    g_mlxmlDefines.erase(std::remove_if(g_mlxmlDefines.begin(), g_mlxmlDefines.end(),
                                        [depth](const tMLXMLDefine& d) { return d.depth > depth; }),
                         g_mlxmlDefines.end());
}

void MLXMLFreeSource(tMLXML::tSource* source)
{
    if (!source)
        return;
    // Templates live until the source that defined them is freed.
    std::vector<tMLXML::tSource*> owned;
    // The templates are collected first because freeing one can free others defined inside it,
    // which changes g_mlxmlTemplates during the walk.
    for (tMLXML::tSource* t : g_mlxmlTemplates)
        if (t->defining == source)
            owned.push_back(t);
    for (tMLXML::tSource* t : owned) {
        g_mlxmlTemplates.erase(std::find(g_mlxmlTemplates.begin(), g_mlxmlTemplates.end(), t));
        MLXMLFreeSource(t);
    }
    delete source;
}

// Always returns a source. A missing, empty, oversized or partly read file gives one with end at
// 0, which reads as an empty document, so callers need no null check.
tMLXML::tSource* MLXMLOpenFile(const char* path, bool keepPristine)
{
    MLXML_ReportProgress();
    auto* s = new tMLXML::tSource;
    s->name.assign(path ? path : "", 0, path ? std::min<size_t>(std::strlen(path), 255) : 0);
    s->text.assign(4, 0);
    const int64_t size = path ? PXFile_GetSizeByName(path) : -1;
    // Oversized documents are refused before anything is allocated.
    if (size > 0 && uint64_t(size) <= tMLXML::kMaxDocument) {
        std::vector<char> text(size_t(size) + 4, 0);
        void* buffer = text.data();
        if (PXFile_Load(path, 0, &buffer, 1, text.size()) == uint64_t(size)) {
            s->text.swap(text);
            s->end = size_t(size);
            if (keepPristine)
                s->pristine = s->text;
        }
    }
    return s;
}

// Looks for a source by pointer or for a file by name, ignoring templates in the name search. When
// nothing matches, length is the full height of the chain, which the callers check against
// kMLXMLMaxChain.
bool MLXMLOnChain(const tMLXML::tSource* chain, const tMLXML::tSource* wanted, const char* fileName, int32_t* length)
{
    *length = 0;
    for (; chain; chain = chain->parent) {
        ++*length;
        if (chain == wanted)
            return true;
        if (fileName && !chain->isTemplate && strcasecmp(chain->name.c_str(), fileName) == 0)
            return true;
    }
    return false;
}

// A position other than zero does not collapse to zero. With factor 0.25, 3 scales to 0.75 and
// becomes 1, -3 becomes -1, and 10 becomes 2 because the fraction is cut off.
int32_t MLXMLScalePos(float x, float factor)
{
    const float scaled = x * factor;
    if (std::abs(scaled) < 1.0f)
        return x > 0.0f ? 1 : (x < 0.0f ? -1 : 0);
    return int32_t(scaled);
}

}  // namespace

// Case counts: "X" gives 88 and "x" gives 120. The top bit is cleared, and a null or empty name
// gives 0, the value FindAttribute also uses to mark an attribute as taken.
uint32_t MLXML_HashName(const char* name)
{
    uint32_t a = 63689u, h = 0;
    for (const char* p = name; p && *p; ++p) {
        h = h * a + uint8_t(*p);
        a *= 378551u;
    }
    return h & 0x7FFFFFFFu;
}

int32_t MLXML_ScalePosX(float x)
{
    float sx, sy;
    MenuLib_GetScaleFactors(&sx, &sy);
    return MLXMLScalePos(x, sx);
}

int32_t MLXML_ScalePosY(float x)
{
    float sx, sy;
    MenuLib_GetScaleFactors(&sx, &sy);
    return MLXMLScalePos(x, sy);
}

// Freeing a cached file also frees the templates it defined, so those can no longer be used
// afterwards.
void MLXML_FreeIncludeCache()
{
    std::vector<tMLXML::tSource*> cache;
    cache.swap(g_mlxmlIncludeCache);
    for (tMLXML::tSource* s : cache)
        MLXMLFreeSource(s);
}

void MLXML_SetProgressCallback(tMLProgressCallback callback, void* context)
{
    g_mlxmlProgress = callback;
    g_mlxmlProgressContext = context;
}

void MLXML_ReportProgress()
{
    if (g_mlxmlProgress)
        g_mlxmlProgress(g_mlxmlProgressStep, g_mlxmlProgressContext);
}

void MLXML_SetProgressStep(int32_t step)
{
    g_mlxmlProgressStep = step;
}

void MLXML_SetPlaceHolderReport(tMLPlaceHolderReport report, void* context)
{
    g_mlxmlReport = report;
    g_mlxmlReportContext = context;
}

int32_t MLXML_CountPlaceHolders()
{
    return int32_t(g_mlxmlPlaceHolders.size());
}

// Must not run while a document is being read: a template on the source chain would be freed under
// the reader. Templates are popped before they are freed, since MLXMLFreeSource edits the same
// list.
void MLXML_Reset()
{
    g_mlxmlDefines.clear();
    MLXML_FreeIncludeCache();
    while (!g_mlxmlTemplates.empty()) {
        tMLXML::tSource* t = g_mlxmlTemplates.back();
        g_mlxmlTemplates.pop_back();
        MLXMLFreeSource(t);
    }
    g_mlxmlPlaceHolders.clear();
    g_mlxmlDepth = 0;
}

// Once its entry is gone, the asset is no longer named in the report at the end of the outermost
// load.
void MLXML_DropPlaceHolder(tPXAsset* asset)
{
    g_mlxmlPlaceHolders.erase(std::remove_if(g_mlxmlPlaceHolders.begin(), g_mlxmlPlaceHolders.end(),
                                             [asset](const tMLXMLPlaceHolder& p) { return p.asset == asset; }),
                              g_mlxmlPlaceHolders.end());
}

tMLScreen* MLXML_GetCurrentScreen()
{
    return g_mlxmlScreen;
}

uint32_t MLXML_LoadSerial()
{
    return g_mlxmlLoadSerial;
}

// Grants the whole request or nothing. With 10 left, a request for 12 fails and the 10 remain for
// a smaller one.
bool MLXML_TakeCloneBudget(int32_t controls)
{
    if (controls > g_mlxmlCloneBudget)
        return false;
    g_mlxmlCloneBudget -= controls;
    return true;
}

int32_t MLXML_GetDepth()
{
    return g_mlxmlDepth;
}

// The define serves the siblings that follow it and their children, and goes when the enclosing
// ReadChildren ends. One made at depth 0, directly under the root element, stays until
// MLXML_Reset.
void MLXML_AddDefine(const char* name, const char* value)
{
    g_mlxmlDefines.push_back({name, value, g_mlxmlDepth});
}

tMLXML::tMLXML()
{
}

tMLXML::~tMLXML()
{
    for (tSource* s = m_source; s;) {
        tSource* parent = s->parent;
        if (!s->isTemplate)
            MLXMLFreeSource(s);
        s = parent;
    }
}

// Finds the next source with something left to read, dropping ended ones from the chain. The last
// source stays in m_source at the end of the text, so the line and name can still be asked for.
bool tMLXML::SkipWhitespace(tSource*& source)
{
    for (;;) {
        tSource* s = m_source;
        if (!s)
            return false;
        while (s->pos < s->end && MLXMLIsSpace(s->text[s->pos])) {
            if (s->text[s->pos] == 13)
                ++s->line;
            ++s->pos;
        }
        // A pending '<' counts as content even at the very end, as a token has already begun with
        // it.
        if (s->pos < s->end || s->pendingOpen) {
            source = s;
            return true;
        }
        if (!s->parent)
            return false;
        // The source ends: go on with the one that included or used it.
        m_source = s->parent;
        s->parent = nullptr;
        if (!s->isTemplate) {
            // Include files go to the cache and not away, which also keeps the templates they
            // defined usable after the file ends. A document opened by Load has no pristine copy
            // and is freed along with its templates.
            if (!s->pristine.empty())
                g_mlxmlIncludeCache.push_back(s);
            else
                MLXMLFreeSource(s);
        }
    }
}

// Reads the next token and rewrites it in place, so name and attributes point into the source's
// text and hold just until the next call. Folding spaces and decoding entities shorten the text,
// so the write position w does not pass the read position.
tMLXML::tToken tMLXML::NextElement(const char** name, const char** attributes)
{
    *name = nullptr;
    *attributes = nullptr;
    // A self-closing element is reported as a start followed by an end, so callers see the same
    // sequence as for an element with an end tag.
    if (m_selfClose) {
        m_selfClose = false;
        return kEnd;
    }
    tSource* s = nullptr;
    size_t start = 0, w = 0;
    for (;;) {
        if (!SkipWhitespace(s))
            return kEndOfText;
        char* buf = s->text.data();
        bool open = s->pendingOpen;
        s->pendingOpen = false;
        if (!open && buf[s->pos] == '<') {
            open = true;
            ++s->pos;
        }
        if (open && s->pos + 3 <= s->end && std::memcmp(buf + s->pos, "!--", 3) == 0) {
            // A comment: skipped to its "-->" (or the end of the text).
            s->pos += 3;
            while (s->pos < s->end) {
                if (buf[s->pos] == 13)
                    ++s->line;
                if (s->pos + 3 <= s->end && std::memcmp(buf + s->pos, "-->", 3) == 0) {
                    s->pos += 3;
                    break;
                }
                ++s->pos;
            }
            continue;
        }
        if (open) {
            start = s->pos - 1;
            // The '<' has to be written again: the previous token's closing zero may have replaced
            // it, or spaces after it may have been skipped so that start now falls on one of them.
            buf[start] = '<';
            w = start + 1;
        } else {
            start = w = s->pos;
        }
        break;
    }
    char* buf = s->text.data();
    char quotes[8];
    int depth = 0;
    bool closed = false;
    while (s->pos < s->end) {
        const char c = buf[s->pos];
        // This is tested before the quotes are considered, so a '<' inside a value ends the token
        // too; values write it as an entity. A '>' inside quotes is kept as text.
        if (c == '<') {
            // Ends the token and begins the next one.
            s->pendingOpen = true;
            ++s->pos;
            break;
        }
        // A run of white space becomes one blank, inside quoted values as well, so line breaks in
        // a value do not survive.
        if (MLXMLIsSpace(c)) {
            while (s->pos < s->end && MLXMLIsSpace(buf[s->pos])) {
                if (buf[s->pos] == 13)
                    ++s->line;
                ++s->pos;
            }
            buf[w++] = ' ';
            continue;
        }
        if (c == '>' && depth == 0) {
            ++s->pos;
            closed = true;
            break;
        }
        if (c == '&') {
            static const struct {
                const char* name;
                char c;
            } kEntities[] = {{"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}};
            bool decoded = false;
            // The name must match up to its semicolon, in either case. An unknown entity is copied
            // as it stands, beginning with its ampersand.
            for (const auto& e : kEntities) {
                const size_t n = std::strlen(e.name);
                if (s->pos + 1 + n <= s->end && strncasecmp(buf + s->pos + 1, e.name, n) == 0) {
                    buf[w++] = e.c;
                    s->pos += 1 + n;
                    decoded = true;
                    break;
                }
            }
            if (decoded)
                continue;
        } else if (c == '"' || c == '\'') {
            // A quote closes the innermost open part of its kind (and the
            // parts inside it), else opens a nested part.
            int open = depth;
            // In "a 'b' c" the depth goes 1, 2, 1, 0. In "a 'b" the last double quote matches the
            // outer one and closes the unfinished single quote with it, so the depth is 0 again.
            while (open > 0 && quotes[open - 1] != c)
                --open;
            if (open > 0)
                depth = open - 1;
            else if (depth < 8)
                quotes[depth++] = c;
        }
        buf[w++] = c;
        ++s->pos;
    }
    // The zero lands on text already read or, at the end of the source, on the spare zero bytes
    // behind it.
    buf[w] = 0;
    char* token = buf + start;
    const size_t length = w - start;
    // Plain text, and an element cut short by a '<' or the end of the source, come back as
    // kNothing with the text in attributes.
    if (!closed || token[0] != '<') {
        if (length)
            *attributes = token;
        return kNothing;
    }
    // The name in an end tag is not compared with the start tag. RecordTemplate relies on this
    // when it writes one fixed name for every end.
    if (length >= 2 && token[1] == '/')
        return kEnd;
    if (length > 1 && token[length - 1] == '/') {
        token[length - 1] = 0;
        m_selfClose = true;
    }
    char* n = token + 1;
    char* p = n;
    while (*p && *p != ' ')
        ++p;
    if (*p) {
        *p++ = 0;
        if (*p)
            *attributes = p;
    }
    *name = n;
    return kStart;
}

// Names and values read earlier become invalid, as the next append writes over them.
void tMLXML::ClearAttributes()
{
    g_mlxmlPoolWrite = 0;
    m_count = 0;
}

// Splits the text into names and values, copies both to the pool and replaces |name| by the value
// of the define. Values are reached through offsets, since each append may move the pool.
// Attributes beyond kMaxAttributes are ignored, and an unfinished value runs to the end of the
// text.
void tMLXML::ParseAttributes(const char* attributes)
{
    ClearAttributes();
    const char* p = attributes;
    if (!p)
        return;
    while (m_count < kMaxAttributes) {
        while (*p && MLXMLIsSpace(*p))
            ++p;
        const char* nameStart = p;
        while (*p && !MLXMLIsSpace(*p) && *p != '=')
            ++p;
        const size_t nameLength = size_t(p - nameStart);
        if (nameLength == 0)
            break;
        const size_t nameAt = MLXMLPoolAppend(nameStart, nameLength);
        MLXMLPoolTerminate();
        while (*p && MLXMLIsSpace(*p))
            ++p;
        if (*p != '=')
            continue;  // a name without a value
        ++p;
        while (*p && MLXMLIsSpace(*p))
            ++p;
        if (*p != '"' && *p != '\'') {
            // Unquoted values are not part of the format: skipped.
            while (*p && !MLXMLIsSpace(*p))
                ++p;
            continue;
        }
        char quotes[8];
        int depth = 1;
        quotes[0] = *p++;
        const size_t valueAt = g_mlxmlPoolWrite;
        while (*p) {
            // Plain characters go over in one run.
            const char* run = p;
            while (*run && *run != '"' && *run != '\'' && *run != '|')
                ++run;
            if (run != p) {
                MLXMLPoolAppend(p, size_t(run - p));
                p = run;
                continue;
            }
            const char c = *p;
            // A doubled quote stands for one literal quote: "a""b" gives a"b. This must be tested
            // before the search for a closing quote, which would end the value at the first of the
            // two.
            if (c == quotes[depth - 1] && p[1] == c) {
                MLXMLPoolAppend(p, 1);
                p += 2;
                continue;
            }
            int open = depth;
            while (open > 0 && quotes[open - 1] != c)
                --open;
            if (open == 1) {
                ++p;
                break;  // the quote that opened the value ends it
            }
            // A quote that closes an inner part belongs to the value and is copied, so "x='1'"
            // gives x='1'.
            if (open > 1) {
                depth = open - 1;
                MLXMLPoolAppend(p++, 1);
                continue;
            }
            if (c == '"' || c == '\'') {
                if (depth < 8)
                    quotes[depth++] = c;
                MLXMLPoolAppend(p++, 1);
                continue;
            }
            if (c == '|') {
                // Two bars stand for one literal bar and do not start a define name.
                if (p[1] == '|') {
                    MLXMLPoolAppend(p, 1);
                    p += 2;
                    continue;
                }
                const char* e = p + 1;
                while (*e && *e != '|' && *e != '"' && *e != '\'')
                    ++e;
                if (*e == '|') {
                    // The define's value is put in without being scanned again, so bars inside it
                    // stay as text. An unknown name is copied with its bars, which leaves |name|
                    // in a quoted template body for MLXMLScanTemplate to find.
                    if (const tMLXMLDefine* d = MLXMLFindDefine(p + 1, size_t(e - p - 1)))
                        MLXMLPoolAppend(d->value.data(), d->value.size());
                    else
                        MLXMLPoolAppend(p, size_t(e - p + 1));
                    p = e + 1;
                    continue;
                }
            }
            MLXMLPoolAppend(p++, 1);
        }
        const size_t valueLength = g_mlxmlPoolWrite - valueAt;
        MLXMLPoolTerminate();
        // An empty value counts as no attribute at all, so the Read methods report it as missing
        // and the caller's default stands.
        if (valueLength == 0)
            continue;
        // This is an offset into the pool kept in a pointer field; AttributeName adds the pool's
        // address to it.
        m_names[m_count] = reinterpret_cast<const char*>(nameAt);
        m_hashes[m_count] = MLXML_HashName(g_mlxmlPool.data() + nameAt);
        m_values[m_count] = uint32_t(valueAt);
        ++m_count;
    }
}

const char* tMLXML::AttributeName(int32_t i) const
{
    if (i < 0 || i >= m_count)
        return nullptr;
    return g_mlxmlPool.data() + reinterpret_cast<size_t>(m_names[i]);
}

const char* tMLXML::AttributeValue(int32_t i) const
{
    return i >= 0 && i < m_count ? g_mlxmlPool.data() + m_values[i] : nullptr;
}

// Each attribute is handed out once: its hash is cleared, so a second search for the same name
// finds the next duplicate or nothing. The pointer holds until the pool grows or is filled anew.
const char* tMLXML::FindAttribute(uint32_t hash)
{
    for (int32_t i = 0; i < m_count; ++i)
        if (m_hashes[i] == hash) {
            m_hashes[i] = 0;
            return g_mlxmlPool.data() + m_values[i];
        }
    return nullptr;
}

namespace {
// One value read with a scanf form; an unreadable value leaves *out.
template <class T>
bool MLXMLReadScanned(const char* v, const char* form, T* out)
{
    if (!v)
        return false;
    T value{};
    if (std::sscanf(v, form, &value) == 1)
        *out = value;
    // True says that the attribute was present, not that it could be read. Times="abc" gives true
    // and leaves the caller's number alone.
    return true;
}
}  // namespace

bool tMLXML::ReadInt(const char* name, int32_t* out)
{
    return MLXMLReadScanned(FindAttribute(name), "%d", out);
}

bool tMLXML::ReadFloat(const char* name, float* out)
{
    return MLXMLReadScanned(FindAttribute(name), "%f", out);
}

bool tMLXML::ReadBool(const char* name, bool* out)
{
    const char* v = FindAttribute(name);
    if (!v)
        return false;
    *out = strcasecmp(v, "true") == 0;
    return true;
}

bool tMLXML::ReadColour(const char* name, uint32_t* out)
{
    const char* v = FindAttribute(name);
    if (!v)
        return false;
    *out = ParseColour(v);
    return true;
}

bool tMLXML::ReadText(const char* name, std::string* out)
{
    const char* v = FindAttribute(name);
    if (!v)
        return false;
    *out = v;
    return true;
}

// One number sets all four channels, alpha too: "128" gives 0x80808080. "255,0,0" keeps the
// default alpha and gives 0xFFFF0000, and text without a number gives opaque white.
uint32_t tMLXML::ParseColour(const char* value)
{
    int c[4] = {255, 255, 255, 255};
    const int n = std::sscanf(value, "%d,%d,%d,%d", &c[0], &c[1], &c[2], &c[3]);
    if (n == 1)
        c[1] = c[2] = c[3] = c[0];
    // Each channel is clamped so that none bleeds into the next.
    for (int& v : c)
        v = std::clamp(v, 0, 255);
    return (uint32_t(c[3]) << 24) | (uint32_t(c[0]) << 16) | (uint32_t(c[1]) << 8) | uint32_t(c[2]);
}

namespace {
// "screen", "safe" and "menulib" sizes: 0 width / 1 height.
bool MLXMLNamedSize(const char* value, int axis, int32_t* out)
{
    if (strcasecmp(value, "screen") == 0) {
        *out = axis == 0 ? PXScreen_GetWidth() : PXScreen_GetHeight();
        return true;
    }
    if (strcasecmp(value, "safe") == 0) {
        tPX2DRect r;
        PX2D_GetSafeArea(&r);
        *out = int32_t(axis == 0 ? r.x1 - r.x0 : r.y1 - r.y0);
        return true;
    }
    if (strcasecmp(value, "menulib") == 0) {
        int32_t layout[4];
        MenuLib_GetLayout(layout);
        *out = int16_t(axis == 0 ? layout[2] - layout[0] : layout[3] - layout[1]);
        return true;
    }
    return false;
}
}  // namespace

int32_t tMLXML::ParseWidth(const char* value)
{
    int32_t size = 0;
    // The named sizes are returned as they are; just plain numbers go through the layout's scale.
    // A null value gives 0.
    if (!value || MLXMLNamedSize(value, 0, &size))
        return size;
    int v = 0;
    std::sscanf(value, "%d", &v);
    return MenuLib_ScaleWidth(float(v));
}

int32_t tMLXML::ParseHeight(const char* value)
{
    int32_t size = 0;
    // Numbers are read with their fraction, unlike in ParseWidth: "10.5" is scaled from 10.5 here
    // and from 10 there.
    if (!value || MLXMLNamedSize(value, 1, &size))
        return size;
    float v = 0;
    std::sscanf(value, "%f", &v);
    return MenuLib_ScaleHeight(v);
}

int32_t tMLXML::CurrentLine() const
{
    return m_source ? m_source->line : 0;
}

const char* tMLXML::CurrentSourceName() const
{
    return m_source ? m_source->name.c_str() : "";
}

namespace {
// Looks for the asset first and makes an empty one if it is missing, so a document may refer to
// something defined later. The note records where the name was used; it is reported at the end of
// the outermost load unless MLXML_DropPlaceHolder removes it before.
template <class T>
T* MLXMLFindOrHold(tMLXML& xml, const char* name, uint32_t code, const char* kind, int32_t line, const char* source)
{
    (void)xml;
    if (!name || !*name)
        return nullptr;
    if (tPXAsset* found = PXAssetPool_GetAsset(name, code, false))
        return static_cast<T*>(found);
    tPXAsset* made = PXAssetPool_GetAsset(name, code, true);
    if (!made)
        return nullptr;
    tMLXMLPlaceHolder p;
    p.asset = made;
    std::snprintf(p.note, sizeof p.note, "%s %s not found on line %d of %s", kind, name, line, source);
    g_mlxmlPlaceHolders.push_back(p);
    return static_cast<T*>(made);
}
}  // namespace

tMLStyle* tMLXML::FindStyle(const char* name)
{
    tMLStyle::Type();
    return MLXMLFindOrHold<tMLStyle>(*this, name, kMLStyleCode, "Style", CurrentLine(), CurrentSourceName());
}

tMLAnim* tMLXML::FindAnim(const char* name)
{
    tMLAnim::Type();
    return MLXMLFindOrHold<tMLAnim>(*this, name, kMLAnimCode, "Anim", CurrentLine(), CurrentSourceName());
}

void tMLXML::Load(const char* path, bool skipFonts, tMLBaseControl* parent, tMLScreen* screen)
{
    tMLScreen* saved = g_mlxmlScreen;
    g_mlxmlScreen = screen;
    m_selfClose = false;
    m_skipFonts = skipFonts;
    // Loads can nest. The outermost one refills the copy budget and takes a new serial, which
    // skips 0 when the counter wraps.
    if (g_mlxmlLoads++ == 0) {
        g_mlxmlCloneBudget = kMLXMLCloneBudget;
        if (++g_mlxmlLoadSerial == 0)
            g_mlxmlLoadSerial = 1;
    }
    Open(path);
    for (;;) {
        const char* name;
        const char* attributes;
        const tToken token = NextElement(&name, &attributes);
        if (token == kEndOfText)
            break;
        if (token == kStart && strcasecmp(name, "menulib") == 0) {
            ParseAttributes(attributes);
            ReadMenulib(parent);
        }
    }
    for (tSource* s = m_source; s;) {
        tSource* next = s->parent;
        if (!s->isTemplate)
            MLXMLFreeSource(s);
        s = next;
    }
    m_source = nullptr;
    g_mlxmlScreen = saved;
    // Place-holders from nested loads wait for the outermost one to end, because a document
    // further out may still define them.
    if (--g_mlxmlLoads == 0) {
        if (g_mlxmlReport)
            for (const tMLXMLPlaceHolder& p : g_mlxmlPlaceHolders)
                g_mlxmlReport(p.note, g_mlxmlReportContext);
        g_mlxmlPlaceHolders.clear();
    }
}

void tMLXML::Open(const char* path)
{
    tSource* s = MLXMLOpenFile(path, false);
    s->parent = m_source;
    m_source = s;
}

// Reads up to and including the end of the element whose start was just returned. After <a>, the
// content <b/></a> takes the depth to 1, back to 0, and the second end stops the loop.
void tMLXML::SkipChildren()
{
    int32_t depth = 0;
    for (;;) {
        const char* name;
        const char* attributes;
        const tToken token = NextElement(&name, &attributes);
        if (token == kEndOfText)
            return;
        if (token == kStart)
            ++depth;
        else if (token == kEnd && depth-- == 0)
            return;
    }
}

bool tMLXML::NextChild(const char** name, const char** attributes)
{
    for (;;) {
        const tToken token = NextElement(name, attributes);
        if (token == kEndOfText)
            return false;
        if (token == kEnd) {
            // While comment mode is on, end markers are dropped too.
            if (m_comment)
                continue;
            return false;
        }
        if (token == kStart && (!m_comment || strcasecmp(*name, "commentend") == 0))
            return true;
    }
}

void tMLXML::ReadMenulib(tMLBaseControl* parent)
{
    int32_t version = 1;
    ReadInt("Version", &version);
    if (m_source)
        m_source->version = version;
    const char* name;
    const char* attributes;
    while (NextChild(&name, &attributes)) {
        static const struct {
            const char* name;
            void (tMLXML::*read)();
        } kReaders[] = {{"settings", &tMLXML::ReadSettings},   {"style", &tMLXML::ReadStyle},
                        {"anim", &tMLXML::ReadAnim},           {"loadasset", &tMLXML::ReadLoadAsset},
                        {"loadfont", &tMLXML::ReadLoadFont},   {"setnumfonts", &tMLXML::ReadSetNumFonts},
                        {"loadscreen", &tMLXML::ReadLoadScreen}, {"linkfn", &tMLXML::ReadLinkFn}};
        bool read = false;
        // Elements in the table are read by their own methods, with the attributes parsed
        // beforehand. The others go to HandleElement with the raw text, because it parses them
        // itself.
        for (const auto& r : kReaders)
            if (strcasecmp(name, r.name) == 0) {
                ParseAttributes(attributes);
                (this->*r.read)();
                read = true;
                break;
            }
        if (!read)
            HandleElement(name, attributes, parent);
    }
}

void tMLXML::ReadChildren(const char* name, tMLBaseControl* control, tMLBaseControl* parent, bool isControl)
{
    (void)name, (void)parent, (void)isControl;
    ++g_mlxmlDepth;
    // The attribute values of the element that owns these children are given up here, so
    // HandleElement has to read what it needs before calling this.
    g_mlxmlPoolWrite = 0;
    MLXMLDropDefinesBelow(g_mlxmlDepth);
    const char* child;
    const char* attributes;
    while (NextChild(&child, &attributes))
        HandleElement(child, attributes, control);
    --g_mlxmlDepth;
    MLXMLDropDefinesBelow(g_mlxmlDepth);
}

void tMLXML::RecordTemplate()
{
    m_recorded.clear();
    int32_t depth = 0;
    for (;;) {
        const char* name;
        const char* attributes;
        const tToken token = NextElement(&name, &attributes);
        if (token == kEndOfText)
            break;
        if (token == kEnd) {
            if (depth == 0)
                break;
            // The end is written under the same limit as its start: an element opened at depth 29
            // gets both, one at depth 30 gets neither, so the recorded text stays balanced.
            if (--depth < 30)
                m_recorded += "</all> ";
            continue;
        }
        if (token != kStart)
            continue;
        if (depth++ < 30) {
            m_recorded += '<';
            m_recorded += name;
            m_recorded += ' ';
            if (attributes)
                m_recorded += attributes;
            m_recorded += "> ";
        }
    }
}

namespace {
void MLXMLScanTemplate(tMLXML::tSource* t, const std::string& body)
{
    t->raw = body;
    t->params.clear();
    const std::string& raw = t->raw;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '|')
            continue;
        const size_t close = raw.find('|', i + 1);
        if (close == std::string::npos)
            break;
        const size_t length = close - i - 1;
        // A name that is a define at this moment is not made a parameter. In |title| the length is
        // 5; the empty name between two adjacent bars is too short and is skipped.
        if (length >= 2 && !MLXMLFindDefine(raw.data() + i + 1, length)) {
            tMLXML::tSource::tParam* found = nullptr;
            for (auto& p : t->params)
                if (std::strlen(p.name) == length && std::memcmp(p.name, raw.data() + i + 1, length) == 0)
                    found = &p;
            if (!found && int32_t(t->params.size()) < t->capacity && length < 32) {
                t->params.emplace_back();
                found = &t->params.back();
                std::memcpy(found->name, raw.data() + i + 1, length);
            }
            if (found)
                ++found->uses;
        }
        i = close;
    }
}
}  // namespace

// Builds the template's text with the parameter values filled in and puts it on top of the source
// chain. The elements in it are then read by the caller's loop as if they followed "usetemplate"
// in the document, under the same parent.
void tMLXML::ExpandTemplate()
{
    tSource* t = m_using;
    m_using = nullptr;
    if (!t)
        return;
    int32_t chain = 0;
    // Expansion overwrites the template's text, so it must not happen while that text is being
    // read further down the chain.
    if (MLXMLOnChain(m_source, t, nullptr, &chain) || chain >= kMLXMLMaxChain)
        return;  // a template that uses itself is not expanded again
    std::string out;
    const std::string& raw = t->raw;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '|') {
            out += raw[i];
            continue;
        }
        const size_t close = raw.find('|', i + 1);
        if (close == std::string::npos)
            break;
        const size_t length = close - i - 1;
        const char* name = raw.data() + i + 1;
        const tSource::tParam* param = nullptr;
        for (const auto& p : t->params)
            if (std::strlen(p.name) == length && std::memcmp(p.name, name, length) == 0)
                param = &p;
        // A parameter without a value leaves nothing behind. A define keeps its bars, so
        // ParseAttributes replaces it when the expanded element is read, with the value in force
        // then.
        if (param) {
            if (param->value >= 0)
                out += g_mlxmlParams + param->value;
        } else if (MLXMLFindDefine(name, length)) {
            out.append(raw, i, length + 2);
        } else if (length < 2) {
            out += '|';
        }
        i = close;
    }
    t->text.assign(out.begin(), out.end());
    t->text.resize(out.size() + 4, 0);
    t->pos = 0;
    t->end = out.size();
    t->line = 1;
    t->pendingOpen = false;
    t->parent = m_source;
    m_source = t;
}

// Puts a file on top of the chain, so its elements are read before the rest of the current source.
// A file that cannot be opened gives an empty source, which ends at the next read.
void tMLXML::Include(const char* file)
{
    int32_t chain = 0;
    if (!file || MLXMLOnChain(m_source, nullptr, file, &chain) || chain >= kMLXMLMaxChain)
        return;  // an include of a file being read is ignored
    tSource* s = nullptr;
    for (auto it = g_mlxmlIncludeCache.begin(); it != g_mlxmlIncludeCache.end(); ++it)
        if (strcasecmp((*it)->name.c_str(), file) == 0) {
            s = *it;
            g_mlxmlIncludeCache.erase(it);
            // Tokenizing wrote over the text during the last reading, so it is restored from the
            // untouched copy. The entry has left the cache while it is read and returns when
            // SkipWhitespace reaches its end.
            s->text = s->pristine;
            s->pos = 0;
            s->line = 1;
            s->pendingOpen = false;
            break;
        }
    if (!s)
        s = MLXMLOpenFile(file, true);
    s->parent = m_source;
    m_source = s;
}

// Every path must consume the element's own end, through SkipChildren, RecordTemplate or
// ReadChildren. Otherwise the caller's loop would take that end for its parent's and stop too
// early.
void tMLXML::HandleElement(const char* nameIn, const char* attributes, tMLBaseControl* parent)
{
    char name[64];
    // The name is copied because it points into the source's text, which reading the children
    // overwrites, and it is compared again after they are read.
    std::snprintf(name, sizeof name, "%s", nameIn ? nameIn : "");
    if (g_mlxmlDepth >= kMaxDepth) {
        SkipChildren();
        return;
    }
    ParseAttributes(attributes);
    auto is = [&name](const char* n) { return strcasecmp(name, n) == 0; };
    bool isControl = false;
    tMLBaseControl* created = CreateControl(name, parent, &isControl);
    bool repeat = false;
    std::string prefix;
    int32_t times = 0;
    if (isControl) {
    } else if (is("trigger")) {
        ReadTrigger(parent);
    } else if (is("breakpoint") || is("commentstart") || is("commentend")) {
        if (is("commentend"))
            m_comment = false;
    } else if (is("template")) {
        std::string id, quoted;
        int32_t capacity = 0;
        ReadInt("Parameters", &capacity);
        const bool hasQuoted = ReadText("quoted", &quoted);
        if (!ReadText("Id", &id)) {
            SkipChildren();
            return;
        }
        auto* t = new tSource;
        t->isTemplate = true;
        t->name = id.substr(0, 255);
        // At most 64 parameters are recorded whatever the document asks for, and a negative count
        // becomes 0.
        t->capacity = std::clamp(capacity, 0, 64);
        t->defining = m_source;
        g_mlxmlTemplates.push_back(t);
        if (hasQuoted) {
            MLXMLScanTemplate(t, quoted);
            SkipChildren();
        } else {
            RecordTemplate();
            MLXMLScanTemplate(t, m_recorded);
        }
        return;
    } else if (is("define")) {
        std::string id, value;
        if (ReadText("Id", &id) && ReadText("Value", &value))
            MLXML_AddDefine(id.c_str(), value.c_str());
    } else if (is("usetemplate")) {
        std::string id;
        m_using = nullptr;
        if (ReadText("Id", &id))
            for (auto it = g_mlxmlTemplates.rbegin(); it != g_mlxmlTemplates.rend(); ++it)
                if (strcasecmp((*it)->name.c_str(), id.c_str()) == 0) {
                    m_using = *it;
                    break;
                }
        if (m_using) {
            // The values of an earlier use are cleared, so a parameter not given this time expands
            // to nothing. The "param" children fill them in before ExpandTemplate runs.
            g_mlxmlParamWrite = 0;
            for (auto& p : m_using->params)
                p.value = -1;
        }
    } else if (is("param")) {
        std::string id, value;
        if (m_using && ReadText("Id", &id) && ReadText("Value", &value))
            for (auto& p : m_using->params)
                if (strcasecmp(p.name, id.c_str()) == 0 &&
                    g_mlxmlParamWrite + value.size() + 1 <= sizeof g_mlxmlParams) {
                    // The value is stored with its zero byte. One that no longer fits the 1024
                    // bytes is passed over, and the parameter keeps what it had.
                    std::memcpy(g_mlxmlParams + g_mlxmlParamWrite, value.c_str(), value.size() + 1);
                    p.value = int32_t(g_mlxmlParamWrite);
                    g_mlxmlParamWrite += value.size() + 1;
                }
    } else if (is("repeat")) {
        ReadText("Prefix", &prefix);
        if (!ReadInt("Times", &times) || prefix.size() > 31) {
            SkipChildren();
            return;
        }
        repeat = true;
    } else if (is("include")) {
        std::string file;
        const bool given = ReadText("File", &file);
        // The end of the "include" element must be read from the current source before the file
        // goes on top of it; afterwards the reader would be in the new text.
        SkipChildren();
        if (given)
            Include(file.c_str());
        return;
    } else {
        // Unknown elements are skipped with their children.
        SkipChildren();
        return;
    }
    if (isControl && created && created != parent && parent)
        created->AppendTo(parent);
    tMLBaseControl* childParent = nullptr;
    // The children of a "repeat", or of a control that stands for its parent, are attached to the
    // parent itself. For other elements, such as "usetemplate", childParent stays null.
    if (repeat || (isControl && created == parent))
        childParent = parent;
    else if (isControl)
        childParent = created;
    ReadChildren(name, childParent, parent, isControl);
    if (repeat && parent && parent->GetChild() && times > 1) {
        // Every child of the parent, from its first to the last one before
        // the first round, is copied once per round.
        tMLBaseControl* lastBefore = parent->GetLastChild();
        // The copies go after the last child, kept here rather than walked
        // to once per copy.
        tMLBaseControl* last = lastBefore;
        ++g_mlxmlRepeatLevel;
        // The count includes the original: 3 gives two rounds of copies, with suffixes ending in 1
        // and 2. Values above 256 are cut to 256, which makes 255 rounds, and the copy budget may
        // stop them sooner.
        const int32_t rounds = std::min(times, 256) - 1;
        for (int32_t r = 1; r <= rounds && g_mlxmlCloneBudget > 0; ++r) {
            char suffix[32];
            std::snprintf(suffix, sizeof suffix, "[%d:%d]", g_mlxmlRepeatLevel, r);
            for (tMLBaseControl* c = parent->GetChild(); c && g_mlxmlCloneBudget > 0; c = c->GetNext()) {
                tMLBaseControl* copy = c->Clone(prefix.c_str(), suffix, true, nullptr);
                --g_mlxmlCloneBudget;
                if (copy) {
                    copy->InsertAfter(last);
                    last = copy;
                }
                if (c == lastBefore)
                    break;
            }
        }
        --g_mlxmlRepeatLevel;
    }
    // Both steps wait until the element's own end has been read. Comment mode switched on earlier
    // would drop that end, and an expansion pushed earlier would be read as children of
    // "usetemplate".
    if (is("usetemplate"))
        ExpandTemplate();
    else if (is("commentstart"))
        m_comment = true;
}

// ---- Menu measurements: lengths scaled by the layout's factors ----------

namespace {

// Factors for the two axes and their reciprocals, kept together by MenuLib_SetScaleFactors. A
// reciprocal is the length that scales to exactly one unit.
float g_mlMeasureSx = 1.0f, g_mlMeasureSy = 1.0f, g_mlMeasureRx = 1.0f, g_mlMeasureRy = 1.0f;

// Lengths up to 1, negative ones included, are not scaled, just cut to whole numbers: -8 stays -8
// and 0.5 gives 0. With factor 0.25 the reciprocal is 4, so 3 gives 1 and not 0, while 10 gives 2.
int32_t MLMeasureConvert(float length, float factor, float reciprocal)
{
    if (length <= 1.0f)
        return int32_t(length);
    if (length <= reciprocal)
        return 1;  // above one unit never converts to less than one
    return int32_t(length * factor);
}

}  // namespace

void MenuLib_SetScaleFactors(float sx, float sy)
{
    g_mlMeasureSx = sx;
    g_mlMeasureSy = sy;
    // A factor of 0 has no reciprocal, so 1 is stored to avoid the division. Lengths above 1 then
    // scale to 0.
    g_mlMeasureRx = sx != 0.0f ? 1.0f / sx : 1.0f;
    g_mlMeasureRy = sy != 0.0f ? 1.0f / sy : 1.0f;
}

void MenuLib_GetScaleFactors(float* sx, float* sy)
{
    *sx = g_mlMeasureSx;
    *sy = g_mlMeasureSy;
}

int32_t MenuLib_ScaleWidth(float length)
{
    return MLMeasureConvert(length, g_mlMeasureSx, g_mlMeasureRx);
}

int32_t MenuLib_ScaleHeight(float length)
{
    return MLMeasureConvert(length, g_mlMeasureSy, g_mlMeasureRy);
}

// The result is cut toward zero, so a size of 33 at scale 0.5 gives 16. Without a bitmap it is 0
// whatever the image size says.
int32_t MenuLib_ScaleBitmapSize(bool hasBitmap, int16_t imageSize, float managerScale)
{
    return hasBitmap ? int32_t(float(imageSize) * managerScale) : 0;
}
