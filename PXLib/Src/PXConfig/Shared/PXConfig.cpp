/*
 * Turns registry export text into a table of named values, keeps one table as the current one and
 * answers string and integer lookups from it. PXConfig_Load gets the text, PXConfig_ParseRegText
 * splits it line by line into temporary records, BuildTable packs those into a single block, and
 * PXConfig_SetTable installs the block. Installing also hands the lookup functions to the debug
 * settings, so both read the same table. The set, delete and write calls change nothing and report
 * false. The base path helpers work on their own buffers and play no part in lookups.
 */
#include "PXConfig.h"

#include "PXDebug.h"
#include "PXFile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>
#include <vector>

namespace {

tPXConfigEntry* g_table = nullptr;
int32_t g_count = 0;
char g_basePath[256] = {};
char g_composed[512] = {};

// One value as read, before packing. hasText tells an empty text from an integer; number is the
// integer itself, or for text a length.
struct tParsed {
    std::string name;
    bool hasText = false;
    std::vector<uint8_t> text;
    int32_t number = 0;
};

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads the next line: NUL, CR and LF before it are skipped; NULs inside it
// are dropped (so a UTF-16LE export reads like an 8-bit one).
bool NextLine(const std::vector<uint8_t>& data, size_t* at, std::string* line)
{
    // Leading NULs are skipped along with the line ends, so a line handed back always has at least
    // one character and blank lines never reach the parser.
    size_t i = *at;
    while (i < data.size() && (data[i] == 0 || data[i] == '\r' || data[i] == '\n'))
        ++i;
    if (i >= data.size())
        return false;
    line->clear();
    while (i < data.size() && data[i] != '\n') {
        if (data[i] == '\r')
            break;
        if (data[i] != 0)
            *line += char(data[i]);
        ++i;
    }
    *at = i;
    return true;
}

// Reads comma-separated byte pairs from position start and moves *at on when a trailing backslash
// continues the value on the next line. "01,0a" gives the bytes 1 and 10 and number 2. Anything
// that is not a pair ends the value, and what was read so far is kept.
void ParseHex(const std::vector<uint8_t>& data, size_t* at, const std::string& first, size_t start, tParsed* out)
{
    std::string line = first;
    size_t i = start;
    for (;;) {
        while (i + 1 < line.size() && HexDigit(line[i]) >= 0 && HexDigit(line[i + 1]) >= 0) {
            out->text.push_back(uint8_t(HexDigit(line[i]) * 16 + HexDigit(line[i + 1])));
            i += 2;
            if (i >= line.size())
                break;
            // A backslash right behind a pair must stay unread: stepping over it as a separator
            // would lose the continuation.
            if (line[i] == '\\')
                break;
            ++i;  // the separator
        }
        if (i < line.size() && line[i] == '\\') {
            std::string next;
            if (!NextLine(data, at, &next))
                break;
            line = next;
            i = 0;
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
                ++i;
            continue;
        }
        break;
    }
    out->hasText = true;
    out->number = int32_t(out->text.size());
}

tPXConfigEntry* BuildTable(const std::vector<tParsed>& parsed, int32_t* count)
{
    // One block holds the entry array first and all strings behind it, so a single delete[]
    // releases everything. An empty list still gets room for one entry and thus yields a table
    // with count 0, while null means the allocation failed.
    size_t bytes = sizeof(tPXConfigEntry) * (parsed.empty() ? 1 : parsed.size());
    // Each string is counted with its terminator: the name "Width" takes 6 bytes. The text's extra
    // byte is reserved for integers too, where it stays unused.
    for (const tParsed& p : parsed)
        bytes += p.name.size() + 1 + p.text.size() + 1;
    uint8_t* block = new (std::nothrow) uint8_t[bytes];
    if (!block) {
        *count = 0;
        return nullptr;
    }
    tPXConfigEntry* entries = reinterpret_cast<tPXConfigEntry*>(block);
    uint8_t* strings = block + sizeof(tPXConfigEntry) * (parsed.empty() ? 1 : parsed.size());
    for (size_t i = 0; i < parsed.size(); ++i) {
        const tParsed& p = parsed[i];
        std::memcpy(strings, p.name.c_str(), p.name.size() + 1);
        entries[i].name = reinterpret_cast<const char*>(strings);
        strings += p.name.size() + 1;
        if (p.hasText) {
            if (!p.text.empty())
                std::memcpy(strings, p.text.data(), p.text.size());
            // The added zero lets a hex value be handed out as a C string too; it is not part of
            // the bytes counted in number.
            strings[p.text.size()] = 0;
            entries[i].text = strings;
            strings += p.text.size() + 1;
        } else {
            entries[i].text = nullptr;
        }
        entries[i].number = p.number;
    }
    *count = int32_t(parsed.size());
    return entries;
}

}  // namespace

// Gives back a table the caller owns, to be released with PXConfig_FreeTable or passed to
// PXConfig_SetTable. Null comes back for a null name, an unloadable file or a failed allocation;
// count may be null. Repeated names are all kept, in file order.
tPXConfigEntry* PXConfig_ParseRegText(int32_t* count, const char* fileName)
{
    int32_t dummy = 0;
    if (!count)
        count = &dummy;
    *count = 0;
    if (!fileName)
        return nullptr;
    std::vector<uint8_t> data;
    void* loaded = nullptr;
    const uint64_t size = PXFile_Load(fileName, 0x80000000u, &loaded, 64);
    if (!loaded)
        return nullptr;
    const uint8_t* bytes = static_cast<const uint8_t*>(loaded);
    data.assign(bytes, bytes + size);
    PXFile_Free(loaded);
    static const char kEnd[] = "\r\nendoffile\r\n";
    // The appended line ends a last line that has no line break of its own and gives the loop its
    // stop mark. The array's own terminating NUL is left out.
    data.insert(data.end(), kEnd, kEnd + sizeof kEnd - 1);

    std::vector<tParsed> parsed;
    size_t at = 0;
    std::string line;
    while (NextLine(data, &at, &line)) {
        if (line.compare(0, 9, "endoffile") == 0)
            break;
        const size_t q1 = line.find('"');
        if (q1 == std::string::npos)
            continue;
        // Without a closing quote the name runs to the end of the line and no value is left, so
        // the entry has no text and number 0.
        const size_t q2 = line.find('"', q1 + 1);
        tParsed p;
        p.name = line.substr(q1 + 1, q2 == std::string::npos ? std::string::npos : q2 - q1 - 1);
        const size_t restAt = q2 == std::string::npos ? line.size() : q2 + 1;
        const std::string rest = line.substr(restAt);
        size_t k;
        // The quoted form is tested first so that type words inside quotes stay text:
        // "Title"="dec:5" stores the text dec:5 with number 6, its length plus the terminator.
        if ((k = rest.find('"')) != std::string::npos) {
            const size_t e = rest.find('"', k + 1);
            const std::string value = rest.substr(k + 1, e == std::string::npos ? std::string::npos : e - k - 1);
            p.hasText = true;
            p.text.assign(value.begin(), value.end());
            p.number = int32_t(value.size() + 1);
        } else if ((k = rest.find("dword:")) != std::string::npos) {
            // The digits are hexadecimal, so dword:00000010 gives 16, and dword:ffffffff ends up
            // as -1 in the signed field.
            p.number = int32_t(std::strtoul(rest.c_str() + k + 6, nullptr, 16));
        } else if ((k = rest.find("dec:")) != std::string::npos) {
            p.number = int32_t(std::strtol(rest.c_str() + k + 4, nullptr, 10));
        } else if ((k = rest.find("hex:")) != std::string::npos) {
            // k counts from the start of rest, while ParseHex works on the whole line, hence the
            // added restAt.
            ParseHex(data, &at, line, restAt + k + 4, &p);
        }
        // The table's fixed limit: further values are ignored.
        if (int32_t(parsed.size()) < kPXConfigMaxEntries)
            parsed.push_back(std::move(p));
    }
    return BuildTable(parsed, count);
}

void PXConfig_FreeTable(tPXConfigEntry* table)
{
    delete[] reinterpret_cast<uint8_t*>(table);
}

// Takes ownership of the table and frees the former one, which ends the life of every string
// handed out from it. Passing the current table again keeps it. A null table forces the count to
// 0, so PXConfig_Find never touches it.
void PXConfig_SetTable(tPXConfigEntry* table, int32_t count)
{
    if (g_table && g_table != table)
        PXConfig_FreeTable(g_table);
    g_table = table;
    g_count = table ? count : 0;
    // The debug start-ups read their keys from this table.
    tPXDebugSettings settings;
    settings.getString = &PXConfig_GetString;
    settings.getInt = &PXConfig_GetInt;
    PXDebug_SetSettings(settings);
}

// The second name is tried only when px.reg cannot be opened; a px.reg that is empty or fails
// while reading leaves no table. The result is installed even when null, so a failed load also
// drops the earlier table. True means a table exists, even one without entries.
bool PXConfig_Load()
{
    int32_t count = 0;
    tPXConfigEntry* table = nullptr;
    if (FILE* f = std::fopen("px.reg", "rb")) {
        // Read to its end, not to a size asked for first: a folder of that
        // name opens, has no size worth the name and reads nothing.
        std::vector<uint8_t> bytes;
        uint8_t chunk[4096];
        size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0)
            bytes.insert(bytes.end(), chunk, chunk + got);
        if (!std::ferror(f) && !bytes.empty()) {
            char name[32];
            PXFile_MemoryName(bytes.data(), bytes.size(), name, sizeof name);
            table = PXConfig_ParseRegText(&count, name);
            // The name can go at once: the parser copied the bytes, and the table has strings of
            // its own.
            PXFile_ForgetMemory(name);
        }
        std::fclose(f);
    } else {
        table = PXConfig_ParseRegText(&count, "PX.reg");
    }
    PXConfig_SetTable(table, count);
    PXConfig_SetBasePath("Software\\Wrenfield\\Default");
    return table != nullptr;
}

// Walks the table from the front ignoring case, so of several entries with the same name the first
// in the file wins.
const tPXConfigEntry* PXConfig_Find(const char* name)
{
    if (!name)
        return nullptr;
    for (int32_t i = 0; i < g_count; ++i)
        if (strcasecmp(g_table[i].name, name) == 0)
            return &g_table[i];
    return nullptr;
}

// The pointer leads into the current table and holds only until PXConfig_SetTable replaces it.
const char* PXConfig_GetString(const char* name, const char* defaultValue)
{
    const tPXConfigEntry* e = PXConfig_Find(name);
    // An integer key has no text; callers then get their default, never null.
    if (!e || !e->text)
        return defaultValue;
    return reinterpret_cast<const char*>(e->text);
}

// A text entry answers with its stored length, not with the default or a converted number: "abc"
// gives 4.
int32_t PXConfig_GetInt(const char* name, int32_t defaultValue)
{
    const tPXConfigEntry* e = PXConfig_Find(name);
    return e ? e->number : defaultValue;
}

bool PXConfig_SetString(const char*, const char*)
{
    return false;
}
bool PXConfig_DeleteValue(const char*)
{
    return false;
}
bool PXConfig_BeginWrite()
{
    return false;
}
bool PXConfig_EndWrite()
{
    return false;
}

// Keeps at most 255 characters and cuts off the rest; null counts as empty. Clearing g_composed
// also empties what an earlier PXConfig_SplitPath result was cut from.
void PXConfig_SetBasePath(const char* path)
{
    std::snprintf(g_basePath, sizeof g_basePath, "%s", path ? path : "");
    g_composed[0] = '\0';
}

const char* PXConfig_GetBasePath()
{
    return g_basePath;
}

// Joins base path and name, cuts at the last backslash and returns the part behind it. With base
// A\B and name C\D the result is D, and g_composed keeps A\B\C. The result lies in that shared
// buffer, so the next call overwrites it.
const char* PXConfig_SplitPath(const char* name)
{
    std::snprintf(g_composed, sizeof g_composed, "%s\\%s", g_basePath, name ? name : "");
    char* last = std::strrchr(g_composed, '\\');
    if (!last)
        return g_composed;
    *last = '\0';
    return last + 1;
}

void PXConfig_ClearBasePath()
{
    g_basePath[0] = '\0';
    g_composed[0] = '\0';
}
