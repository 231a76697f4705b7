// The hook source text (the ".mso" form): options that change the key, then
// Define words and the sections that replace or extend the prelude's macros.

#include "MSShaderGen.h"
#include "MSShaderGenLocal.h"
#include "PXFile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Turns hook source text into changes of a shader key, "#define" lines and the text of the
// sections. ReadSourceOptions and ReadSourceCode each scan the whole text with a tWordReader and
// pass over words they do not know, so one text can serve both. The first changes the key and the
// second only reads it to choose Description blocks, so options must be read first if the blocks
// are to see them. A section's place in the name table is also its index in the text and keep
// arrays of tSections, so the orders must agree.
const char* const kSectionNames[tMShader::kSectionCount] = {
    "PreMSTransform",        "PostMSTransform",     "PreMSFog",         "PostMSFog",
    "PreMSVertexLighting",   "PostMSVertexLighting", "PreMSShadowTransform", "PostMSShadowTransform",
    "PreMSProcessPixel",     "PostMSProcessPixel",  "PreMSShadow",      "PostMSShadow",
    "PreMSPixelLighting",    "PostMSPixelLighting",
};

// Words of the text, split at the separators; a quoted text is one word
// (without its quotes; an unterminated one runs to the end).
class tWordReader {
public:
    // Only a view is kept, and the words handed out point into the same text, so the text must
    // outlive both the reader and its words.
    explicit tWordReader(std::string_view text) : m_text(text) {}

    // The next word, or false at the end. `bar` adds '|' to the separators.
    bool Next(std::string_view* word, bool bar = false, bool* quoted = nullptr)
    {
        while (m_pos < m_text.size() && IsSeparator(m_text[m_pos], bar))
            ++m_pos;
        // Separators at the end of the text lead here; `word` and `quoted` are then left as they
        // were.
        if (m_pos >= m_text.size())
            return false;
        if (quoted)
            *quoted = false;
        // An empty pair of quotes still counts as a word: the result is true with an empty view.
        if (m_text[m_pos] == '"') {
            const size_t start = ++m_pos;
            const size_t end = m_text.find('"', start);
            const size_t stop = end == std::string_view::npos ? m_text.size() : end;
            *word = m_text.substr(start, stop - start);
            m_pos = end == std::string_view::npos ? m_text.size() : end + 1;
            if (quoted)
                *quoted = true;
            return true;
        }
        const size_t start = m_pos;
        // An opening quote ends a bare word too, so Write"abc" reads as Write and then abc.
        // Without `bar`, A|B is one word; with it, A and B are two.
        while (m_pos < m_text.size() && !IsSeparator(m_text[m_pos], bar) && m_text[m_pos] != '"')
            ++m_pos;
        *word = m_text.substr(start, m_pos - start);
        return true;
    }
    // Looks at the next word without taking it.
    bool Peek(std::string_view* word, bool bar = false)
    {
        const size_t keep = m_pos;
        const bool r = Next(word, bar);
        m_pos = keep;
        return r;
    }

private:
    static bool IsSeparator(char c, bool bar)
    {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == ';' || (bar && c == '|');
    }
    std::string_view m_text;
    size_t m_pos = 0;
};

// The match is exact, case included; -1 lets ReadSourceCode pass over words that open no section.
int SectionIndex(std::string_view word)
{
    for (int i = 0; i < tMShader::kSectionCount; ++i)
        if (word == kSectionNames[i])
            return i;
    return -1;
}

// Whether `word` (without a leading '!') names a feature; its state in `holds`.
bool FeatureHolds(std::string_view word, const tMShader::tKey& key, bool* holds)
{
    using K = tMShader::tKey;
    struct Row {
        const char* name;
        bool value;
    };
    // Counts and register indexes are reduced to yes or no: a count holds above 0, an index holds
    // when it is not kNone.
    const Row rows[] = {
        {"ColorStream", key.colourStream},    {"Lighting", key.lighting},
        {"PerPixelLighting", key.perPixel},   {"Skin", key.skin},
        {"Fog", key.fog},                     {"ColorMod", key.colourMod},
        {"IsPS3EdgeModel", key.edgeModel},    {"NumColorRegs", key.numColour > 0},
        {"NumTexCoordRegs", key.numTexCoord > 0}, {"NormalIndex", key.normal != K::kNone},
        {"TangentIndex", key.tangent != K::kNone}, {"ShadowIndex0", key.shadow0 != K::kNone},
        {"ShadowIndex1", key.shadow1 != K::kNone},
    };
    for (const Row& r : rows)
        if (word == r.name) {
            *holds = r.value;
            return true;
        }
    return false;
}

// Reads a Description's feature list; true when the block is to be read.
bool ReadDescription(tWordReader& reader, const tMShader::tKey& key)
{
    // One holding word is enough. With fog and skin both off, "Fog|!Skin" gives false, then true,
    // so the block is read. An empty list gives false and the block is skipped.
    bool any = false;
    std::string_view word;
    while (reader.Peek(&word, true)) {
        const bool negate = !word.empty() && word[0] == '!';
        bool holds = false;
        // The word was only peeked at, so the first one that is no feature, such as Write, is
        // still there for the caller.
        if (!FeatureHolds(negate ? word.substr(1) : word, key, &holds))
            break;
        reader.Next(&word, true);
        any = any || (negate ? !holds : holds);
    }
    return any;
}

// Skips a Description block that does not hold, nested blocks counted; stops
// early at the section's end word, which is left to the caller.
void SkipDescription(tWordReader& reader, std::string_view endWord)
{
    // The caller has already taken the opening Description, hence 1. A nested block raises this to
    // 2, and two EndDescription words bring it to 0.
    int depth = 1;
    std::string_view word;
    bool quoted = false;
    while (reader.Peek(&word, true)) {
        if (word == endWord)
            return;
        reader.Next(&word, true, &quoted);
        if (quoted)
            continue;
        if (word == "Description")
            ++depth;
        else if (word == "EndDescription" && --depth == 0)
            return;
    }
}

}  // namespace

void tMShader::tSections::Reset()
{
    for (int i = 0; i < kSectionCount; ++i) {
        text[i].clear();
        // A section the source never opens keeps the default code; ReadSourceCode overwrites this
        // for each section it meets.
        keep[i] = true;
    }
}

void tMShader::AddDefine(tDefineList* defines, std::string_view text)
{
    defines->push_back("#define " + std::string(text) + "\n");
}

void tMShader::AddUserTexCoords(tKey* key, int n)
{
    // Registers run 0..15 (kNone marks "not given"): a count that would pass
    // them is clamped.
    if (n <= 0)
        return;
    // With 13 registers in use and 5 asked for, room is 2, so 2 are added and the count ends at
    // 15. With no room left the second test returns before the key is touched.
    const int room = 15 - key->numTexCoord;
    if (n > room)
        n = room;
    if (n <= 0)
        return;
    // Only the first grant sets the start; later ones just raise the counts. From 2 registers, a
    // grant of 3 gives start 2, total 5 and user count 3.
    if (key->userTexCoord == tKey::kNone)
        key->userTexCoord = key->numTexCoord;
    key->numTexCoord = uint8_t(key->numTexCoord + n);
    key->userCount = uint8_t(key->userCount + n);
}

void tMShader::ReadSourceOptions(std::string_view source, tKey* key)
{
    tWordReader reader(source);
    std::string_view word;
    while (reader.Next(&word)) {
        if (word == "PerPixelLighting") {
            // Three registers must be free: 12 in use is accepted, 13 is not. The perPixel test
            // makes a repeated word harmless to the counts.
            if (!key->lighting || key->perPixel || key->numTexCoord + 3 > 15)
                continue;
            key->perPixel = true;
            if (!key->colourStream && !key->colourMod && key->lightColour != tKey::kNone) {
                // The colour register is given back only when it is the last one, for example
                // index 1 of 2; otherwise the count stays, so that higher registers keep their
                // numbers.
                if (key->lightColour + 1 == key->numColour)
                    --key->numColour;
                key->lightColour = tKey::kNone;
            }
            key->normal = key->numTexCoord;
            key->light = uint8_t(key->numTexCoord + 1);
            key->numTexCoord = uint8_t(key->numTexCoord + 3);
        } else if (word == "AddUserTexCoord") {
            std::string_view count;
            if (!reader.Next(&count))
                break;
            // The view has no terminator, so atoi needs a copy; eight characters keep the number
            // within int. Text that is no number gives 0, which AddUserTexCoords ignores.
            const std::string digits(count.substr(0, 8));
            AddUserTexCoords(key, std::atoi(digits.c_str()));
        } else if (word == "DisableFog") {
            key->fog = false;
        }
    }
}

void tMShader::ReadSourceCode(std::string_view source, const tKey& key, tDefineList* defines, tSections* sections)
{
    tWordReader reader(source);
    std::string_view word;
    while (reader.Next(&word)) {
        if (word == "Define") {
            // The definition is a single word, so a name with a value has to be quoted: Define "A
            // 1" becomes "#define A 1".
            if (reader.Next(&word))
                AddDefine(defines, word);
            continue;
        }
        const int section = SectionIndex(word);
        if (section < 0)
            continue;
        const std::string endWord = std::string("End") + kSectionNames[section];
        std::string& text = sections->text[section];
        // A section given twice keeps only its last text.
        text.clear();
        bool ended = false, quoted = false, lastWasEndDescription = false;
        while (reader.Next(&word, true, &quoted)) {
            if (quoted) {
                lastWasEndDescription = false;
                continue;
            }
            if (word == endWord) {
                ended = true;
                break;
            }
            if (word == "Write") {
                // Pieces are joined with nothing between them, so line breaks must be part of the
                // quoted text.
                if (reader.Next(&word, true, &quoted))
                    text.append(word);
                lastWasEndDescription = false;
            } else if (word == "Description") {
                // A block that holds is read by this same loop; one that does not is consumed
                // together with its EndDescription, leaving the flag below false.
                if (!ReadDescription(reader, key))
                    SkipDescription(reader, endWord);
                lastWasEndDescription = false;
            } else if (word == "EndDescription") {
                // Reached only for blocks that were read, which makes "break" work like an else:
                // Description Fog Write "a" EndDescription break Write "b" yields a with fog and b
                // without.
                lastWasEndDescription = true;
            } else if (word == "break" && lastWasEndDescription) {
                // The rest of the section is skipped, up to its end word.
                while (reader.Next(&word, true, &quoted))
                    if (!quoted && word == endWord) {
                        ended = true;
                        break;
                    }
                break;
            } else {
                lastWasEndDescription = false;
            }
        }
        // A "+" right after the end word keeps the hook and default code.
        bool keep = false;
        // The "+" must stand as a word of its own, and it counts only if the end word was found.
        // Peeking leaves any other word for the outer loop.
        if (ended && reader.Peek(&word) && word == "+") {
            reader.Next(&word);
            keep = true;
        }
        sections->keep[section] = keep;
    }
}

std::string tMShader::LoadSource(const char* name)
{
    // The name is checked before it becomes part of a path; a null or refused name gives empty
    // text.
    if (!name || !PXFile_IsConfinedName(name))
        return std::string();
    char path[kPXFileMaxPath];
    std::snprintf(path, sizeof path, "MShader/%s.mso", name);
    std::string text;
    MShaderGen_LoadText(path, &text);
    return text;
}
