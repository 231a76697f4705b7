/*
 * Splits a text into tokens or lines, treating ';' as the start of a comment that runs to the end
 * of its line. The text is copied into a buffer of the reader's own, and the results are pointers
 * into that buffer, cut off by NULs written in place. They stay valid only until that buffer is
 * replaced. One current text and one saved text are shared by all callers: PXTextReader_OpenMemory
 * sets the current one aside and PXTextReader_Restore brings it back.
 */
#include "PXTextReader.h"

#include "PXFile.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

namespace {

struct tText {
    // The text and a NUL after it; null when there is nothing to read.
    std::unique_ptr<char[]> buffer;
    char* at = nullptr;
    char* start = nullptr;
    char* end = nullptr;

    // Copies because the reading functions write into the text. The extra byte lets the last token
    // or line be closed at `end` even when the text stops without a line break.
    void Take(const char* text, size_t length)
    {
        buffer.reset(new char[length + 1]);
        if (length)
            std::memcpy(buffer.get(), text, length);
        buffer[length] = '\0';
        at = start = buffer.get();
        end = start + length;
    }
};

tText g_current;
// The saved text keeps its buffer alive until it is restored or replaced.
tText g_saved;

bool LineBreak(char c)
{
    return c == '\r' || c == '\n';
}

}  // namespace

uint64_t PXTextReader_Open(const char* name)
{
    // Dropped before anything can fail, so after a failed open there is nothing to read instead of
    // the old text.
    g_current = tText{};
    if (!name)
        return 0;
    char path[512];
    // A dot anywhere in the name, even in a folder, counts as having an extension.
    if (std::strchr(name, '.'))
        std::snprintf(path, sizeof path, "%s", name);
    else
        PXFile_DefaultExtension(name, "txt", path, sizeof path);
    void* data = nullptr;
    const uint64_t size = PXFile_Load(path, 1, &data, 1);
    if (!data || size == 0) {
        PXFile_Free(data);
        return 0;
    }
    g_current.Take(static_cast<const char*>(data), size_t(size));
    PXFile_Free(data);
    return size;
}

// Only one text is kept aside: a second call before PXTextReader_Restore replaces the first saved
// text and frees its buffer.
void PXTextReader_OpenMemory(const char* text, size_t length)
{
    g_saved = std::move(g_current);
    // The move takes the buffer but leaves the plain pointers behind, so they must be cleared
    // here.
    g_current = tText{};
    if (text)
        g_current.Take(text, length);
}

char* PXTextReader_Restore()
{
    g_current = std::move(g_saved);
    g_saved = tText{};
    return g_current.at;
}

char* PXTextReader_Rewind()
{
    g_current.at = g_current.start;
    return g_current.at;
}

// Bytes below '!' separate tokens, which covers spaces, tabs and line breaks. "ab cd;x", a line
// feed and "ef" give "ab", "cd" and "ef", then null.
char* PXTextReader_NextToken()
{
    tText& r = g_current;
    char* token = nullptr;
    while (r.at && r.at < r.end) {
        // Taken as unsigned so that bytes above 127 belong to tokens instead of comparing as
        // negative and separating them.
        const unsigned char c = static_cast<unsigned char>(*r.at);
        if (c == ';') {
            *r.at = '\0';
            while (r.at < r.end && *r.at != '\n')
                ++r.at;
            if (token)
                return token;
            continue;
        }
        if (c < '!') {
            if (token) {
                *r.at++ = '\0';
                return token;
            }
            ++r.at;
            continue;
        }
        if (!token)
            token = r.at;
        ++r.at;
    }
    if (token)
        *r.end = '\0';
    return token;
}

// Skips empty lines and lines that begin with ';', and cuts the others at their first ';'. Spaces
// are kept, so a line of blanks is still returned.
char* PXTextReader_NextLine()
{
    tText& r = g_current;
    while (r.at && r.at < r.end) {
        if (LineBreak(*r.at)) {
            ++r.at;
            continue;
        }
        if (*r.at == ';') {
            while (r.at < r.end && !LineBreak(*r.at))
                ++r.at;
            continue;
        }
        char* line = r.at;
        while (r.at < r.end && !LineBreak(*r.at)) {
            // The scan goes on to the line break after the cut, so the next call starts on a new
            // line and not inside the comment.
            if (*r.at == ';')
                *r.at = '\0';
            ++r.at;
        }
        // The end of the text has its own NUL after it.
        *r.at = '\0';
        if (r.at < r.end)
            ++r.at;
        return line;
    }
    return nullptr;
}
