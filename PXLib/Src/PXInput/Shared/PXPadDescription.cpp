/*
 * Turns the text of pad descriptions into a linked list that the caller owns and frees with
 * PXPadDescription_Free. The parser skips lines until a name line opens a block, then splits each
 * line into tokens in place and looks the first one up in a key table. Depending on the second
 * token, the line sets a button number or adds an axis line, and a third token replaces the label.
 * The text reader is shared state: it is opened once for the parse and restored before returning.
 */
#include "PXLib/Src/PXInput/Shared/PXPadDescription.h"

#include "PXTextReader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>


namespace {

struct tKey {
    const char* key;
    int32_t input;
};

// Inputs without a key here, such as 18 to 21, cannot be set from the text and keep the label
// "ERR".
constexpr tKey kKeys[] = {
    {"BUTTON1", 4}, {"BUTTON2", 5}, {"BUTTON3", 6}, {"BUTTON4", 7}, {"BUTTON5", 8}, {"BUTTON6", 9},
    {"BUTTON7", 10}, {"BUTTON8", 11}, {"HAT_UP", 2}, {"HAT_DOWN", 3}, {"HAT_LEFT", 0}, {"HAT_RIGHT", 1},
    {"WINGLEFT", 12}, {"WINGRIGHT", 13}, {"WINGLLEFT", 14}, {"WINGLRIGHT", 15}, {"START", 16}, {"STOP", 17},
    {"SELECT", 22}, {"BACK", 23}, {"ANALOGX1+", 26}, {"ANALOGX1-", 27}, {"ANALOGY1+", 28}, {"ANALOGY1-", 29},
    {"ANALOGX2+", 30}, {"ANALOGX2-", 31}, {"ANALOGY2+", 32}, {"ANALOGY2-", 33}, {"ANALOGX3+", 34},
    {"ANALOGX3-", 35}, {"ANALOGY3+", 36}, {"ANALOGY3-", 37},
};

bool IsSeparator(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',';
}

// Splits a line into up to three tokens; a token in double quotes is taken
// whole without them.
int32_t Tokenize(char* line, char* tokens[3])
{
    int32_t n = 0;
    char* p = line;
    while (*p && n < 3) {
        while (*p && IsSeparator(*p))
            ++p;
        // Separators at the end of a line do not make an empty token.
        if (!*p)
            break;
        if (*p == '"') {
            tokens[n++] = ++p;
            // A missing closing quote lets the token run to the end of the line.
            while (*p && *p != '"')
                ++p;
        } else {
            tokens[n++] = p;
            while (*p && !IsSeparator(*p))
                ++p;
        }
        // Ends the token inside the line itself, so tokens stay valid only as long as the line
        // buffer does.
        if (*p)
            *p++ = '\0';
    }
    return n;
}

void Copy(char* to, size_t size, const char* from)
{
    std::snprintf(to, size, "%s", from);
}

tPXPadDescription* NewDescription(const char* line)
{
    auto* d = new tPXPadDescription;
    // The name is what follows the first '=', less leading blanks; without one it stays empty.
    const char* eq = std::strchr(line, '=');
    const char* name = eq ? eq + 1 : "";
    while (*name == ' ' || *name == '\t')
        ++name;
    Copy(d->name, sizeof d->name, name);
    static constexpr const char* kDirections[4] = {"LEFT", "RIGHT", "UP", "DOWN"};
    for (int32_t i = 0; i < tPXPadDescription::kInputs; ++i)
        Copy(d->labels[i], sizeof d->labels[i], i < 4 ? kDirections[i] : "ERR");
    return d;
}

// A block with no HAT line gets 17, 21, 25 and 29 for inputs 0 to 3, above the 1 to 16 that a
// BUTTON control can give.
void Finish(tPXPadDescription* d)
{
    if (d->hasHats)
        return;
    static constexpr int32_t kHat0[4] = {17, 21, 25, 29};
    for (int32_t i = 0; i < 4; ++i)
        d->controls[i] = kHat0[i];
}

}  // namespace

int32_t PXPadDescription_KeyInput(const char* key)
{
    if (!key)
        return -1;
    for (const tKey& k : kKeys)
        if (strcasecmp(k.key, key) == 0)
            return k.input;
    return -1;
}

tPXPadDescription* PXPadDescription_Parse(const char* text, size_t size)
{
    if (!text || !size)
        return nullptr;
    tPXPadDescription* list = nullptr;
    tPXPadDescription* current = nullptr;
    PXTextReader_OpenMemory(text, size);
    while (char* line = PXTextReader_NextLine()) {
        if (!current) {
            if (strncasecmp(line, "::Name", 6) == 0)
                current = NewDescription(line);
            continue;
        }
        char* tokens[3] = {};
        const int32_t n = Tokenize(line, tokens);
        if (n == 0)
            continue;
        if (strcasecmp(tokens[0], "::END") == 0) {
            Finish(current);
            current->next = list;
            list = current;
            current = nullptr;
            continue;
        }
        const int32_t input = PXPadDescription_KeyInput(tokens[0]);
        if (input < 0 || n < 2)
            continue;
        if (strncasecmp(tokens[0], "HAT", 3) == 0)
            current->hasHats = 1;
        if (strncasecmp(tokens[1], "BUTTON", 6) != 0) {
            // Once the axis table is full the whole line is dropped, its label included.
            if (current->axisLineCount >= tPXPadDescription::kMaxAxisLines)
                continue;
            tPXPadDescription::tAxisLine& a = current->axisLines[current->axisLineCount++];
            Copy(a.axis, sizeof a.axis, tokens[1]);
            a.input = input;
        } else {
            // "BUTTON12" gives 12, while "BUTTON0", "BUTTON17" or a missing number gives 0.
            const long number = std::strtol(tokens[1] + 6, nullptr, 10);
            current->controls[input] = number > 0 && number <= 16 ? int32_t(number) : 0;
        }
        if (n >= 3)
            Copy(current->labels[input], sizeof current->labels[input], tokens[2]);
    }
    if (current) {
        // A block without "::END" runs to the end of the file.
        Finish(current);
        current->next = list;
        list = current;
    }
    PXTextReader_Restore();
    return list;
}

void PXPadDescription_Free(tPXPadDescription* list)
{
    while (list) {
        // The link is read before the node that holds it is deleted.
        tPXPadDescription* next = list->next;
        delete list;
        list = next;
    }
}
