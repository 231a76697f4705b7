// Multi-resolution data: a '!' name opens the version under MultiRes/ that
// best fits the screen, falling back to the plain name.
#include "PXFile.h"
#include "PXFileInnerHandle.h"
#include "PXFileSystems.h"
#include "PXSysServices.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Stored with release and loaded with acquire, so whatever the caller set up before registering
// the function is visible to the thread that calls it. While it is null, LoadTable works with a
// size of 0 by 0.
std::atomic<tPXMultiResScreenSize> g_screenSize{nullptr};

// One usable line of Res.txt. Entries in g_entries have a width and height above zero, which lets
// ChooseOrder divide by the height without a check.
struct tResEntry {
    int32_t width = 0;
    int32_t height = 0;
    // Stays -1 when the line gives only two numbers.
    int32_t third = -1;
    uint8_t wide = 0;
    std::string folder;
};

bool g_loaded = false;
std::vector<tResEntry> g_entries;
// Indices into g_entries in the order they are to be tried, best first. It has to be cleared
// whenever g_entries is, or the indices would point past the end.
std::vector<int> g_order;

// Picks the entry nearest the target and then fans out from it through the file's order, one step
// down and one step up in turn. With four entries and entry 2 the best, g_order becomes 2, 1, 3,
// 0, so each entry appears exactly once.
void ChooseOrder(int32_t W, int32_t H, uint8_t F, int32_t D)
{
    g_order.clear();
    if (g_entries.empty())
        return;
    // A height of zero gives a target ratio of 0 instead of a division by zero.
    const float T = H != 0 ? float(double(W) / double(H)) : 0.0f;
    int best = -1;
    float bestA = 100000.0f;
    int32_t bestW = 10000;
    int32_t bestD = 10000;
    for (size_t i = 0; i < g_entries.size(); ++i) {
        const tResEntry& e = g_entries[i];
        const float ratio = float(double(e.width) / double(e.height));
        const float a = std::fabs(float(ratio - T));
        const int32_t dw = std::abs(W - e.width);
        const int32_t dt = std::abs(D - e.third);
        bool take = false;
        if (a > bestA) {
            take = false;
        } else if (a < bestA) {
            // A closer ratio wins only if its width is no farther off. For a 1280 by 720 target
            // with 1280 by 1024 as the best so far, 1920 by 1080 matches the ratio exactly but is
            // 640 off in width against 0, so it is not taken.
            take = dw <= bestW;
        } else {
            // With equal ratios the nearer width decides, and with equal widths the nearer third
            // number.
            take = dw < bestW || (dw == bestW && dt < bestD);
            if (!take && best >= 0) {
                const tResEntry& b = g_entries[size_t(best)];
                if (b.wide != F && e.wide == F)
                    take = true;
                else if (1.7f - T < 0.2f && b.wide == F && e.wide != F)
                    take = true;
            }
        }
        if (take) {
            best = int(i);
            bestA = a;
            bestW = dw;
            bestD = dt;
        }
    }
    // Reached when no entry passed the starting limits, for example when each width is more than
    // 10000 away. Falling back to the first line keeps the order filled for a table that has
    // entries.
    if (best < 0)
        best = 0;
    g_order.push_back(best);
    // "Below" is the earlier line of the file.
    int below = best - 1;
    int above = best + 1;
    const int n = int(g_entries.size());
    while (below >= 0 || above < n) {
        if (below >= 0)
            g_order.push_back(below--);
        if (above < n)
            g_order.push_back(above++);
    }
}

void LoadTable()
{
    // Set before the file is looked for, so a missing or empty table is not searched for again on
    // each lookup; only PXMultiRes_Reset clears it.
    g_loaded = true;
    g_entries.clear();
    g_order.clear();
    if (PXFile_GetSizeByName("MultiRes/Res.txt") < 1)
        return;
    void* data = nullptr;
    const uint64_t size = PXFile_Load("MultiRes/Res.txt", 0x80000000u, &data, 0);
    if (!size || !data) {
        PXFile_Free(data);
        return;
    }
    const char* text = static_cast<const char*>(data);
    int marked = -1;
    std::string line;
    for (uint64_t i = 0; i < size; ++i) {
        const uint8_t c = uint8_t(text[i]);
        // Any byte outside 32 to 127 ends a line. With CR LF the CR ends it, and the LF then finds
        // the line empty and is passed over.
        if (c >= 32 && c <= 127) {
            line += char(c);
            continue;
        }
        // A line counts only when a line-ending byte follows it.
        if (line.empty())
            continue;
        tResEntry e;
        bool mark = false;
        if (line[0] == '!') {
            mark = true;
            line.erase(0, 1);
        }
        e.wide = (!line.empty() && (line[0] == 'w' || line[0] == 'W')) ? 1 : 0;
        int32_t w = 0, h = 0, d = -1;
        // "!w1280_720_2" arrives here as "w1280_720_2" with the mark noted; the w is stepped over
        // and 1280, 720 and 2 are read. A line without a third number still gives two, which is
        // enough.
        const int read = std::sscanf(line.c_str() + e.wide, "%d_%d_%d", &w, &h, &d);
        // The folder keeps its leading w, since that is part of the name on disk; only the '!' has
        // gone.
        e.folder = line;
        line.clear();
        // Entries without a usable size cannot be compared: skipped.
        if (read < 2 || w <= 0 || h <= 0)
            continue;
        e.width = w;
        e.height = h;
        e.third = read >= 3 ? d : -1;
        // The size before the push is the index this entry is about to get. If several lines are
        // marked, the last usable one counts.
        if (mark)
            marked = int(g_entries.size());
        g_entries.push_back(e);
    }
    PXFile_Free(data);
    if (marked >= 0) {
        // Using the marked entry's own numbers as the target puts it at distance zero in ratio,
        // width and third number, and the real screen is not asked.
        const tResEntry& m = g_entries[size_t(marked)];
        ChooseOrder(m.width, m.height, m.wide, m.third);
    } else {
        int32_t width = 0, height = 0;
        if (const tPXMultiResScreenSize size = g_screenSize.load(std::memory_order_acquire))
            size(&width, &height);
        ChooseOrder(width, height, PXSys_SetAspectMode(-1) == 1 ? 1 : 0, 0);
    }
}

// Defines only how a name is opened; the opened file is kept in m_inner, and the other operations
// are inherited.
class tMultiresSystemFileHandle : public tPXFileInnerHandle {
public:
    explicit tMultiresSystemFileHandle(tFileSystem* owner) : tPXFileInnerHandle(owner) {}

    bool Open(const char* name, uint32_t mode) override
    {
        if (!name || name[0] != '!')
            return false;
        // The first candidate that opens wins, so a version missing from the best folder is looked
        // for in the next one and at last under the plain name.
        for (const std::string& candidate : PXMultiRes_Candidates(name)) {
            m_inner = PXFile_OpenFrom(candidate.c_str(), mode, nullptr);
            if (m_inner)
                return true;
        }
        return false;
    }
};

}  // namespace

// A table that is already loaded keeps its order; a new source takes effect after
// PXMultiRes_Reset.
void PXMultiRes_SetScreenSize(tPXMultiResScreenSize source)
{
    g_screenSize.store(source, std::memory_order_release);
}

// With the folders 1280_720 and 640_480 in that order, "!ui/a.dds" gives
// "MultiRes/1280_720/ui/a.dds", "MultiRes/640_480/ui/a.dds" and "ui/a.dds". A null name, or one
// without the '!', gives an empty list.
std::vector<std::string> PXMultiRes_Candidates(const char* name)
{
    std::vector<std::string> out;
    if (!name || name[0] != '!')
        return out;
    if (!g_loaded)
        LoadTable();
    const char* plain = name + 1;
    for (int index : g_order) {
        char candidate[256];
        const int n = std::snprintf(candidate, sizeof candidate, "MultiRes/%s/%s",
                                    g_entries[size_t(index)].folder.c_str(), plain);
        // Candidates that do not fit are skipped rather than cut.
        if (n > 0 && size_t(n) < sizeof candidate)
            out.emplace_back(candidate);
    }
    out.emplace_back(plain);
    return out;
}

// Reports the entry at the front of g_order, loading the table first if need be. Any of the
// pointers may be null.
void PXMultiRes_GetResolution(int32_t* width, int32_t* height, uint8_t* wide, int32_t* third)
{
    if (!g_loaded)
        LoadTable();
    if (g_order.empty()) {
        if (width) *width = 0;
        if (height) *height = 0;
        if (third) *third = 0;
        return;
    }
    const tResEntry& e = g_entries[size_t(g_order[0])];
    if (width) *width = e.width;
    if (height) *height = e.height;
    if (wide) *wide = e.wide;
    if (third) *third = e.third;
}

// Drops the table so that the next lookup reads Res.txt and asks for the screen size again.
void PXMultiRes_Reset()
{
    g_loaded = false;
    g_entries.clear();
    g_order.clear();
}

tMultiresSystem::tMultiresSystem()
{
    FillPools();
}
tMultiresSystem::~tMultiresSystem() = default;
tFileSystem::tFileHandle* tMultiresSystem::CreateFileHandle()
{
    return new tMultiresSystemFileHandle(this);
}
