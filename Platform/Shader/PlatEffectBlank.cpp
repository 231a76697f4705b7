/*
 * Overwrites the effect-only parts of a shader source with spaces: top-level texture declarations,
 * sampler_state initialisers and technique blocks. Blanker makes one pass in which Run tracks
 * brace depth and statement starts, helpers find where a construct ends, and Blank wipes that
 * range. It reads from the original view and writes to a copy of equal length, so one index serves
 * both. Line breaks stay, so the remaining code keeps its lines and columns.
 */
#include "Platform/Shader/PlatEffectBlank.h"

#include <cctype>
#include <strings.h>

namespace plat {

namespace {

// The cast is needed because isalpha and isalnum are undefined for most negative values, which a
// plain char can hold.
bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdent(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The lengths must agree first: the view has no terminator, and a comparison over n characters
// alone would let "texture2D" match "texture".
bool EqualNoCase(std::string_view a, const char* b)
{
    const size_t n = std::char_traits<char>::length(b);
    return a.size() == n && strncasecmp(a.data(), b, n) == 0;
}

bool IsTextureKeyword(std::string_view w)
{
    for (const char* k : {"texture", "texture1D", "texture2D", "texture3D", "textureCUBE"})
        if (EqualNoCase(w, k))
            return true;
    return false;
}

bool IsTechniqueKeyword(std::string_view w)
{
    for (const char* k : {"technique", "technique9", "technique10", "technique11"})
        if (EqualNoCase(w, k))
            return true;
    return false;
}

class Blanker {
public:
    explicit Blanker(std::string_view text) : s_(text) {}

    std::string Run()
    {
        size_t depth = 0;
        bool statementStart = true;
        size_t i = 0;
        while (i < s_.size()) {
            const char c = s_[i];
            // Comments are passed over before any token test, so keywords in them are not acted on
            // and statementStart survives them.
            if (SkipTrivia(&i))
                continue;
            if (c == '#' && AtLineStart(i)) {
                // Directives stay as they are, and braces inside them do not count toward depth.
                i = LineEnd(i);
                statementStart = true;
                continue;
            }
            if (c == '"') {
                i = StringEnd(i);
                statementStart = false;
                continue;
            }
            if (IsIdentStart(c)) {
                const size_t start = i;
                while (i < s_.size() && IsIdent(s_[i]))
                    ++i;
                const std::string_view word = s_.substr(start, i - start);
                // Only a word that opens a top-level statement can start a declaration to blank,
                // so a function parameter of type texture is left alone.
                if (depth == 0 && statementStart) {
                    if (IsTextureKeyword(word) || IsQualifiedTexture(word, i)) {
                        // statementStart stays true, because the blanked range took the closing
                        // semicolon with it.
                        i = Blank(start, StatementEnd(i));
                        continue;
                    }
                    if (IsTechniqueKeyword(word)) {
                        i = Blank(start, BlockEnd(i));
                        continue;
                    }
                }
                statementStart = false;
                continue;
            }
            if (c == '=') {
                // "= sampler_state { ... }": blank through the closing brace.
                size_t j = i + 1;
                SkipSpace(&j);
                if (j < s_.size() && IsIdentStart(s_[j])) {
                    size_t k = j;
                    while (k < s_.size() && IsIdent(s_[k]))
                        ++k;
                    if (EqualNoCase(s_.substr(j, k - j), "sampler_state")) {
                        // Blanking starts at the '=', so "sampler s = sampler_state { ... };"
                        // keeps "sampler s" and its semicolon. This applies at any depth; another
                        // word after '=' falls through to the ordinary step below.
                        i = Blank(i, BlockEnd(k));
                        continue;
                    }
                }
            }
            if (c == '{')
                ++depth;
            else if (c == '}' && depth > 0)
                --depth;
            statementStart = c == ';' || c == '{' || c == '}';
            ++i;
        }
        // An empty out_ means that nothing was blanked, and the text is returned unchanged.
        return out_.empty() ? std::string(s_) : out_;
    }

private:
    // "uniform texture t;", "shared texture t;".
    bool IsQualifiedTexture(std::string_view word, size_t after)
    {
        if (!EqualNoCase(word, "uniform") && !EqualNoCase(word, "shared") && !EqualNoCase(word, "extern"))
            return false;
        size_t j = after;
        SkipSpace(&j);
        size_t k = j;
        while (k < s_.size() && IsIdent(s_[k]))
            ++k;
        return k > j && IsTextureKeyword(s_.substr(j, k - j));
    }

    bool AtLineStart(size_t i) const
    {
        while (i > 0) {
            const char p = s_[i - 1];
            if (p == '\n')
                return true;
            if (p != ' ' && p != '\t' && p != '\r')
                return false;
            --i;
        }
        return true;
    }

    size_t LineEnd(size_t i) const
    {
        // Preprocessor lines continue over backslash-newline.
        while (i < s_.size() && s_[i] != '\n') {
            // Steps over the escaped newline too, so the directive ends at the first newline
            // without a backslash. The result is the index of that newline, not the one after it.
            if (s_[i] == '\\' && i + 1 < s_.size() && s_[i + 1] == '\n')
                ++i;
            ++i;
        }
        return i;
    }

    size_t StringEnd(size_t i) const
    {
        ++i;
        // Stopping at a newline as well keeps a missing closing quote from swallowing the rest of
        // the text.
        while (i < s_.size() && s_[i] != '"' && s_[i] != '\n') {
            if (s_[i] == '\\')
                ++i;
            ++i;
        }
        return i < s_.size() ? i + 1 : i;
    }

    // Skips one comment or whitespace run; true when something was skipped.
    bool SkipTrivia(size_t* i) const
    {
        const size_t start = *i;
        SkipSpace(i);
        return *i != start;
    }

    void SkipSpace(size_t* i) const
    {
        // Repeats until a round makes no progress, so a mix of blanks and comments goes in one
        // call. An unclosed block comment runs to the end of the text.
        for (;;) {
            size_t j = *i;
            while (j < s_.size() && std::isspace(static_cast<unsigned char>(s_[j])))
                ++j;
            if (j + 1 < s_.size() && s_[j] == '/' && s_[j + 1] == '/') {
                while (j < s_.size() && s_[j] != '\n')
                    ++j;
            } else if (j + 1 < s_.size() && s_[j] == '/' && s_[j + 1] == '*') {
                const size_t end = s_.find("*/", j + 2);
                j = end == std::string_view::npos ? s_.size() : end + 2;
            }
            if (j == *i)
                return;
            *i = j;
        }
    }

    // Index after the ';' that ends a declaration starting at i, skipping an
    // annotation "< ... >" and braces of an initialiser.
    size_t StatementEnd(size_t i) const
    {
        int braces = 0;
        // Semicolons count only outside angles and braces: in "texture t < string n = "a"; >;" the
        // second one ends the declaration.
        int angles = 0;
        while (i < s_.size()) {
            if (SkipTrivia(&i))
                continue;
            const char c = s_[i];
            if (c == '"') {
                i = StringEnd(i);
                continue;
            }
            if (c == '<')
                ++angles;
            else if (c == '>' && angles > 0)
                --angles;
            else if (c == '{')
                ++braces;
            else if (c == '}' && braces > 0)
                --braces;
            else if (c == ';' && braces == 0 && angles == 0)
                return i + 1;
            ++i;
        }
        return i;
    }

    // Index after the '}' matching the first '{' at or after i (an
    // annotation before the brace is skipped with its strings).
    size_t BlockEnd(size_t i) const
    {
        int braces = 0;
        int angles = 0;
        while (i < s_.size()) {
            if (SkipTrivia(&i))
                continue;
            const char c = s_[i];
            if (c == '"') {
                i = StringEnd(i);
                continue;
            }
            // Angles count only until the block opens, so a less-than sign inside a pass cannot
            // keep the closing brace from being found.
            if (braces == 0 && c == '<')
                ++angles;
            else if (braces == 0 && c == '>' && angles > 0)
                --angles;
            else if (c == '{' && angles == 0)
                ++braces;
            else if (c == '}' && braces > 0) {
                if (--braces == 0)
                    return i + 1;
            } else if (c == ';' && braces == 0 && angles == 0)
                return i;  // no block: stop at the statement's end
            ++i;
        }
        return i;
    }

    // Makes the copy on first use, then turns "texture t;" into ten spaces. The size is tested as
    // well because the end index may lie past the text. Returning that index lets the scan resume
    // behind the range.
    size_t Blank(size_t from, size_t to)
    {
        if (out_.empty())
            out_.assign(s_);
        for (size_t k = from; k < to && k < out_.size(); ++k)
            if (out_[k] != '\n' && out_[k] != '\r')
                out_[k] = ' ';
        return to;
    }

    // Not owned: the caller's text must stay alive until Run has returned.
    std::string_view s_;
    std::string out_;
};

}  // namespace

std::string BlankEffectSyntax(std::string_view text) { return Blanker(text).Run(); }

}  // namespace plat
