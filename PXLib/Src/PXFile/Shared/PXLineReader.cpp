#include "PXLineReader.h"

namespace {
struct tReader {
    char* at = nullptr;
    char* end = nullptr;
};
tReader g_current;
tReader g_previous;
}  // namespace

void PXLineReader_SetBuffer(char* start, size_t size)
{
    g_previous = g_current;
    g_current.at = start;
    g_current.end = start ? start + size : nullptr;
}

void PXLineReader_Restore()
{
    g_current = g_previous;
    g_previous = tReader{};
}

char* PXLineReader_NextLine()
{
    tReader& r = g_current;
    while (r.at && r.at < r.end && (*r.at == '\r' || *r.at == '\n' || *r.at == '\0'))
        ++r.at;
    if (!r.at || r.at >= r.end)
        return nullptr;
    char* line = r.at;
    char* cut = nullptr;
    while (r.at < r.end && *r.at != '\r' && *r.at != '\n' && *r.at != '\0') {
        if (*r.at == ';' && !cut)
            cut = r.at;
        ++r.at;
    }
    // The line's end becomes its NUL; a line running to the buffer's end is
    // cut one short when there is no room for one.
    if (r.at < r.end) {
        *r.at = '\0';
        ++r.at;
    } else if (r.at > line) {
        r.at[-1] = '\0';
    }
    if (cut)
        *cut = '\0';
    return line;
}
