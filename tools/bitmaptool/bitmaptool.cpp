// bitmaptool: builds bitmap assets (BMAP entries with their IMAG and CLUT
// chunks) from PNG and .bmp pictures, one small description file per bitmap.
// See Usage() below and docs/FORMATS.md.

#include "tools/asttool/AstWriter.h"
#include "tools/bitmaptool/BitmapSource.h"
#include "tools/common/ToolWriter.h"

#include <squish.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using bitmaptool::Picture;

namespace {

const char kUsage[] =
    "usage: bitmaptool [-I <picture folder>] <out.ast> <description>...\n"
    "\n"
    "Writes one asset file with one bitmap entry (type BMAP) per description file,\n"
    "its texels in an IMAG chunk and, for p8, its palette in a CLUT chunk. Nothing is\n"
    "written when any description or picture is bad (the error says which, exit 1).\n"
    "Relative picture paths are taken from -I when given, else from the folder of the\n"
    "description.\n"
    "\n"
    "Description lines ('#' starts a comment):\n"
    "  name NAME            asset name (default: the description's file name without extension)\n"
    "  image FILE           the picture: PNG or uncompressed 8/24/32-bit .bmp\n"
    "  size W H             sizes of a bitmap without picture (a composite of parts)\n"
    "  fill RRGGBBAA        with size: a picture of that one colour instead of parts\n"
    "  format F             a8r8g8b8 (default), r8g8b8, r5g6b5, a1r5g5b5, a4r4g4b4, l8, a8l8,\n"
    "                       p8 (palette of the picture's own colours, at most 256),\n"
    "                       dxt1, dxt5 (sides a multiple of 4), photo (the PNG file as it is)\n"
    "  pad pow2             pad the texture to powers of two; the image size stays the picture's\n"
    "  mips N|all           box-filtered levels below the top one (all: down to a side of 1)\n"
    "  drop D...            level-drop table: levels to skip at texture levels 0.. (1 to 12 entries)\n"
    "  kind K               Normal, Sprite, Bump Map, Cube Map, Background, Editable, Dynamic,\n"
    "                       Raw Indexed8, Render Buffer, Light Map, 2nd Screen Sprite,\n"
    "                       Signed Distance, Cube Map Render Buffer, Movie, or 0..13\n"
    "  filter F, mipfilter F  None, Bilinear, Trilinear, Anisotropic4 or 0..13\n"
    "                       (mipfilter defaults to Bilinear when there are mips)\n"
    "  mipbias N            mip level bias (0..255)\n"
    "  clamp X Y            texture address clamping, 0 or 1 each (default 1 1)\n"
    "  origin X Y           drawing origin in texels (default 0 0)\n"
    "  dynamic 0|1          the texture is rewritten at run time\n"
    "  version 2|3|4        entry version (default 4; 2 and 3 store no channel count)\n"
    "  part PATH            a part bitmap of a composite (repeatable)\n"
    "  cellmap W H V...     a composite's cell map: W x H 16-bit values\n"
    "  cellsize W H         a composite's cell-map sizes without values\n"
    "  border L R T B       frame borders: left, right, top and bottom cuts in texels\n"
    "  border x A B | border y A B   one pair of vertical (x) or horizontal (y) cuts\n";

// Sides and border cuts are written as signed 16-bit values, which sets this limit.
constexpr uint32_t kMaxSide = 32767;
constexpr size_t kMaxDrops = 12;
constexpr size_t kMaxPath = 255;

// These are header values, not a measure of the stored data: l8 states 32 bits, yet RawLevel
// writes one byte a texel. Do not size buffers from bitsPerPixel.
struct Format {
    const char* name;
    uint8_t compression;
    uint8_t bitsPerPixel;
    uint8_t alphaBits;
    uint8_t channelCount;
};
// Header values of each format; the reader picks the texture format from them.
const Format kFormats[] = {
    {"a8r8g8b8", 0, 32, 8, 4}, {"r8g8b8", 0, 24, 0, 4}, {"r5g6b5", 0, 16, 0, 4}, {"a1r5g5b5", 0, 16, 1, 4},
    {"a4r4g4b4", 0, 16, 4, 4}, {"l8", 0, 32, 0, 1},     {"a8l8", 0, 32, 8, 2},   {"p8", 0, 8, 0, 4},
    {"dxt1", 1, 4, 0, 4},      {"dxt5", 5, 4, 4, 4},    {"photo", 14, 24, 0, 4},
};
// These must match the compression column of kFormats; Parser and Builder tell the special formats
// apart by them.
constexpr uint8_t kDxt1 = 1, kDxt5 = 5, kPhoto = 14;

// The position in the table is the value written to the entry, so the order must stay as it is.
const char* const kKinds[] = {"Normal",      "Sprite",    "Bump Map",          "Cube Map",        "Background",
                              "Editable",    "Dynamic",   "Raw Indexed8",      "Render Buffer",   "Light Map",
                              "2nd Screen Sprite", "Signed Distance", "Cube Map Render Buffer", "Movie"};
// Positions are stored values here too. Named returns the first match, so the name "Unused" gives
// 3, and the other unused slots can be reached only by number.
const char* const kFilters[] = {"None",   "Bilinear", "Trilinear",          "Unused", "Anisotropic1Unused",
                                "Unused", "Unused",   "Anisotropic2Unused", "Unused", "Unused",
                                "Anisotropic3Unused", "Unused", "Unused", "Anisotropic4"};

// What one description file says. Parser fills it in and Builder only reads it. The initial values
// are the defaults for lines that are absent, and format points into the static kFormats table, so
// it is not owned.
struct Description {
    std::string path;
    std::string name;
    std::string image;
    const Format* format = &kFormats[0];
    bool hasSize = false;
    uint32_t width = 0, height = 0;
    bool hasFill = false;
    uint32_t fill = 0;  // RRGGBBAA
    bool padPow2 = false;
    int32_t mips = 0;  // -1: all
    std::vector<int8_t> drops;
    uint8_t kind = 0, filter = 0, mipBias = 0, clampX = 1, clampY = 1, dynamic = 0;
    int32_t mipFilter = -1;  // -1: Bilinear with mips, else None
    int16_t originX = 0, originY = 0;
    uint32_t version = 4;
    std::vector<std::string> parts;
    // At most one of the two is set: a cellmap or cellsize line assigns both, and the last such
    // line wins.
    bool cellData = false, cellSizes = false;
    uint32_t cellW = 0, cellH = 0;
    std::vector<uint16_t> cells;
    // Pairs of cut position and axis, where axis 0 is a vertical (x) cut and 1 a horizontal (y)
    // one.
    std::vector<std::pair<int16_t, int16_t>> borders;
};

// Drops blanks and lowers case, so "Cube Map", "cubemap" and "CUBE MAP" compare equal. The casts
// to unsigned char are needed because the ctype functions are undefined for negative values.
std::string Squash(const std::string& s)
{
    std::string out;
    for (char c : s)
        if (!std::isspace(static_cast<unsigned char>(c)))
            out.push_back(char(std::tolower(static_cast<unsigned char>(c))));
    return out;
}

// Base 0 lets strtol pick the base from the prefix: "0x10" is 16, but "010" is octal and gives 8.
// Empty text and trailing characters are refused, and *out keeps its value on failure.
bool Number(const std::string& s, long lo, long hi, long* out)
{
    if (s.empty())
        return false;
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 0);
    if (*end || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

// A name from a table (blanks and case ignored) or its index.
template <size_t N>
bool Named(const std::string& text, const char* const (&names)[N], uint8_t* out)
{
    long v;
    // Numbers are tried first. One outside the table, such as 14 for a kind, falls through to the
    // names, matches none and fails.
    if (Number(text, 0, long(N) - 1, &v)) {
        *out = uint8_t(v);
        return true;
    }
    for (size_t i = 0; i < N; ++i)
        if (Squash(names[i]) == Squash(text)) {
            *out = uint8_t(i);
            return true;
        }
    return false;
}

// Reads one description file into a Description. Line handles a single line and reports its errors
// at once; rules that span several lines wait for Check, because lines may come in any order.
// Repeating a key replaces its earlier value, except for part, which appends.
class Parser {
public:
    Parser(const std::string& path, Description* d) : m_path(path), m_d(d) {}

    bool Run()
    {
        std::ifstream in(m_path);
        if (!in)
            return Fail("cannot read the description");
        // The path is kept because Builder finds relative pictures beside it and puts it in front
        // of its messages. The default name is set before any line is read, so a name line
        // overrides it.
        m_d->path = m_path;
        m_d->name = fs::path(m_path).stem().string();
        std::string line;
        while (std::getline(in, line)) {
            ++m_line;
            // The comment is cut before the line is split, so a '#' ends the line even in the
            // middle of a word; file names cannot contain one.
            const size_t hash = line.find('#');
            if (hash != std::string::npos)
                line.erase(hash);
            std::istringstream words(line);
            std::string key;
            if (!(words >> key))
                continue;
            std::vector<std::string> args;
            for (std::string w; words >> w;)
                args.push_back(w);
            if (!Line(key, args))
                return false;
        }
        return Check();
    }

private:
    // Returns false so that callers can report and leave in one statement. The line number is
    // printed only while m_line is not 0.
    bool Fail(const std::string& message)
    {
        if (m_line)
            std::fprintf(stderr, "%s:%d: %s\n", m_path.c_str(), m_line, message.c_str());
        else
            std::fprintf(stderr, "%s: %s\n", m_path.c_str(), message.c_str());
        return false;
    }

    // Demands exactly count numbers and writes them to out, which must have room for them; Line
    // passes an array of four. A failure may leave out half filled, so callers copy into the
    // Description only after success.
    bool Values(const std::vector<std::string>& args, size_t count, long lo, long hi, long* out, const char* what)
    {
        if (args.size() != count)
            return Fail(std::string(what) + " takes " + std::to_string(count) + " value(s)");
        for (size_t i = 0; i < count; ++i)
            if (!Number(args[i], lo, hi, &out[i]))
                return Fail(std::string(what) + ": '" + args[i] + "' is not a number from " + std::to_string(lo) +
                            " to " + std::to_string(hi));
        return true;
    }

    // Puts names of several words, such as "Bump Map", back together after the line was split at
    // blanks.
    static std::string Joined(const std::vector<std::string>& args)
    {
        std::string s;
        for (const std::string& a : args)
            s += (s.empty() ? "" : " ") + a;
        return s;
    }

    bool Line(const std::string& key, const std::vector<std::string>& args)
    {
        Description& d = *m_d;
        long v[4];
        // All three take a single word, so names with blanks are not possible. The conditional
        // below evaluates just the chosen target, so a new part is appended only for the key part.
        if (key == "name" || key == "image" || key == "part") {
            if (args.size() != 1)
                return Fail(key + " takes one word");
            if (args[0].size() > kMaxPath)
                return Fail(key + " longer than 255 characters");
            (key == "name" ? d.name : key == "image" ? d.image : d.parts.emplace_back()) = args[0];
        } else if (key == "size") {
            if (!Values(args, 2, 1, kMaxSide, v, "size"))
                return false;
            d.hasSize = true;
            d.width = uint32_t(v[0]);
            d.height = uint32_t(v[1]);
        } else if (key == "fill") {
            char* end = nullptr;
            const unsigned long colour = args.size() == 1 ? std::strtoul(args[0].c_str(), &end, 16) : 0;
            // With a word count other than one strtoul is not called and end stays null; the order
            // of these tests keeps *end from being read then. Eight characters are required so
            // that a colour without alpha, such as FF0000, is refused.
            if (args.size() != 1 || args[0].size() != 8 || *end)
                return Fail("fill takes one colour RRGGBBAA");
            d.hasFill = true;
            d.fill = uint32_t(colour);
        } else if (key == "format") {
            // Null marks "not found". The parse stops in that case, so Check and Builder see a
            // valid pointer.
            d.format = nullptr;
            for (const Format& f : kFormats)
                if (args.size() == 1 && Squash(args[0]) == f.name)
                    d.format = &f;
            if (!d.format)
                return Fail("unknown format '" + Joined(args) + "'");
        } else if (key == "pad") {
            if (args.size() != 1 || args[0] != "pow2")
                return Fail("pad takes 'pow2'");
            d.padPow2 = true;
        } else if (key == "mips") {
            // -1 stands for "all" until Prepare knows the texture size. 15 is a first bound only:
            // a side of 32767 reaches 1 after 14 halvings, and Prepare compares the number with
            // the real maximum.
            if (args.size() == 1 && args[0] == "all")
                d.mips = -1;
            else if (!Values(args, 1, 0, 15, v, "mips"))
                return false;
            else
                d.mips = int32_t(v[0]);
        } else if (key == "drop") {
            if (args.empty() || args.size() > kMaxDrops)
                return Fail("drop takes 1 to 12 entries, not " + std::to_string(args.size()));
            d.drops.clear();
            for (const std::string& a : args) {
                if (!Number(a, -128, 127, v))
                    return Fail("drop: '" + a + "' is not a number from -128 to 127");
                d.drops.push_back(int8_t(v[0]));
            }
        } else if (key == "kind") {
            if (!Named(Joined(args), kKinds, &d.kind))
                return Fail("unknown kind '" + Joined(args) + "'");
        } else if (key == "filter" || key == "mipfilter") {
            // Read into a byte first because mipFilter is wider: it needs -1 to tell a missing
            // line from an explicit None, which is 0.
            uint8_t f;
            if (!Named(Joined(args), kFilters, &f))
                return Fail("unknown filter '" + Joined(args) + "'");
            if (key == "filter")
                d.filter = f;
            else
                d.mipFilter = f;
        } else if (key == "mipbias") {
            if (!Values(args, 1, 0, 255, v, "mipbias"))
                return false;
            d.mipBias = uint8_t(v[0]);
        } else if (key == "clamp") {
            if (!Values(args, 2, 0, 1, v, "clamp"))
                return false;
            d.clampX = uint8_t(v[0]);
            d.clampY = uint8_t(v[1]);
        } else if (key == "origin") {
            if (!Values(args, 2, -32768, 32767, v, "origin"))
                return false;
            d.originX = int16_t(v[0]);
            d.originY = int16_t(v[1]);
        } else if (key == "dynamic") {
            if (!Values(args, 1, 0, 1, v, "dynamic"))
                return false;
            d.dynamic = uint8_t(v[0]);
        } else if (key == "version") {
            if (!Values(args, 1, 2, 4, v, "version"))
                return false;
            d.version = uint32_t(v[0]);
        } else if (key == "cellmap" || key == "cellsize") {
            // The count is tested first so that args[1] exists. When Values fails it has already
            // printed its message, hence the bare false.
            if (args.size() < 2 || !Values({args[0], args[1]}, 2, 1, 4096, v, key.c_str()))
                return args.size() < 2 ? Fail(key + " takes a width and a height") : false;
            d.cellW = uint32_t(v[0]);
            d.cellH = uint32_t(v[1]);
            d.cellData = key == "cellmap";
            d.cellSizes = key == "cellsize";
            // A cellmap needs one value per cell after its sizes, so "cellmap 3 2" takes six more;
            // a cellsize takes none.
            const size_t count = d.cellData ? size_t(d.cellW) * d.cellH : 0;
            if (args.size() != 2 + count)
                return Fail(key + " " + std::to_string(d.cellW) + " " + std::to_string(d.cellH) + " takes " +
                            std::to_string(count) + " value(s) after the sizes");
            d.cells.clear();
            for (size_t i = 2; i < args.size(); ++i) {
                if (!Number(args[i], 0, 65535, v))
                    return Fail("cellmap: '" + args[i] + "' is not a number from 0 to 65535");
                d.cells.push_back(uint16_t(v[0]));
            }
        } else if (key == "border") {
            d.borders.clear();
            // The short form gives two cuts on one axis. The long form "border 4 5 6 7" stores
            // (4,0), (5,0), (6,1), (7,1): left and right on axis 0, then top and bottom on axis 1.
            if (args.size() == 3 && (args[0] == "x" || args[0] == "y")) {
                if (!Values({args[1], args[2]}, 2, 0, kMaxSide, v, "border"))
                    return false;
                const int16_t axis = args[0] == "x" ? 0 : 1;
                d.borders = {{int16_t(v[0]), axis}, {int16_t(v[1]), axis}};
            } else {
                if (!Values(args, 4, 0, kMaxSide, v, "border"))
                    return false;
                d.borders = {{int16_t(v[0]), 0}, {int16_t(v[1]), 0}, {int16_t(v[2]), 1}, {int16_t(v[3]), 1}};
            }
        } else {
            return Fail("unknown line '" + key + "'");
        }
        return true;
    }

    // Tests the rules between lines once the whole file is read. Builder depends on them, for
    // example on having a size whenever there is no image.
    bool Check()
    {
        // These errors belong to no single line, so Fail should name just the file.
        m_line = 0;
        const Description& d = *m_d;
        if (d.name.empty())
            return Fail("no asset name");
        // True both when neither is given and when both are, so exactly one of the two gets
        // through.
        if (d.image.empty() == !d.hasSize)
            return Fail("give either an image or a size");
        if (d.hasFill && (!d.hasSize || !d.parts.empty()))
            return Fail("fill goes with a size and no parts");
        if (d.hasSize && d.parts.empty() && !d.hasFill)
            return Fail("a bitmap without image needs parts");
        if ((d.cellData || d.cellSizes) && d.parts.empty())
            return Fail("a cell map belongs to a composite: add parts");
        // Versions 2 and 3 store no channel count, so only formats with 4 channels may use them;
        // l8 (1) and a8l8 (2) are turned away.
        if (d.version < 4 && d.format->channelCount != 4)
            return Fail(std::string(d.format->name) + " needs version 4, which stores the channel count");
        // "mips all" is stored as -1 and therefore counts as asking for mips here.
        if (d.format->compression == kPhoto && (d.mips || d.padPow2))
            return Fail("photo keeps the file as it is: no mips, no padding");
        return true;
    }

    std::string m_path;
    Description* m_d;
    int m_line = 0;
};

// ---- Texels ------------------------------------------------------------------

uint32_t Quantise(uint8_t v, uint32_t bits)
{
    const uint32_t max = (1u << bits) - 1;
    // Scales 0..255 to 0..max, rounded to nearest. With 5 bits, 128 gives (128 * 31 + 127) / 255 =
    // 16 and 255 gives 31, so both ends of the range are reached.
    return (uint32_t(v) * max + 127) / 255;
}

uint8_t Luminance(const uint8_t* p)
{
    // The weights add up to 1000 and 500 rounds to nearest: white stays 255, and pure red gives
    // (76245 + 500) / 1000 = 76.
    return uint8_t((uint32_t(p[0]) * 299 + uint32_t(p[1]) * 587 + uint32_t(p[2]) * 114 + 500) / 1000);
}

// Low byte first, whatever the byte order of the machine running the tool.
void Put16(std::vector<uint8_t>* out, uint32_t v)
{
    out->push_back(uint8_t(v));
    out->push_back(uint8_t(v >> 8));
}

// One level of raw texels in the memory order of the texture format.
std::vector<uint8_t> RawLevel(const Format& f, const std::vector<uint8_t>& rgba)
{
    std::vector<uint8_t> out;
    // A std::string makes the comparisons below compare text, not pointers. The p8, dxt and photo
    // formats have no branch and would yield no bytes; AddLevel deals with p8 and dxt itself, and
    // Prepare returns before any level for photo.
    const std::string name = f.name;
    for (size_t i = 0; i < rgba.size(); i += 4) {
        const uint8_t* p = &rgba[i];
        // Format names list channels from the highest bits down, while the lowest byte is stored
        // first, so this one goes out as blue, green, red, alpha. Opaque red in r5g6b5 is 0xF800,
        // stored as 00 F8. The single alpha bit of a1r5g5b5 is set from 128 upwards.
        if (name == "a8r8g8b8")
            out.insert(out.end(), {p[2], p[1], p[0], p[3]});
        else if (name == "r8g8b8")
            out.insert(out.end(), {p[2], p[1], p[0]});
        else if (name == "r5g6b5")
            Put16(&out, Quantise(p[0], 5) << 11 | Quantise(p[1], 6) << 5 | Quantise(p[2], 5));
        else if (name == "a1r5g5b5")
            Put16(&out, uint32_t(p[3] >= 128) << 15 | Quantise(p[0], 5) << 10 | Quantise(p[1], 5) << 5 |
                            Quantise(p[2], 5));
        else if (name == "a4r4g4b4")
            Put16(&out, Quantise(p[3], 4) << 12 | Quantise(p[0], 4) << 8 | Quantise(p[1], 4) << 4 | Quantise(p[2], 4));
        else if (name == "l8")
            out.push_back(Luminance(p));
        else if (name == "a8l8")
            out.insert(out.end(), {Luminance(p), p[3]});
    }
    return out;
}

// Picks the entry with the smallest squared distance over all four channels, alpha included. The
// strict comparison gives ties to the lowest index. The palette may hold at most 256 entries,
// since the result is one byte.
uint8_t NearestEntry(const std::vector<uint8_t>& palette, const uint8_t* p)
{
    uint32_t best = 0, bestDistance = ~0u;
    for (size_t e = 0; e < palette.size() / 4; ++e) {
        uint32_t distance = 0;
        for (int c = 0; c < 4; ++c) {
            const int32_t delta = int32_t(palette[e * 4 + c]) - int32_t(p[c]);
            distance += uint32_t(delta * delta);
        }
        if (distance < bestDistance) {
            bestDistance = distance;
            best = uint32_t(e);
        }
    }
    return uint8_t(best);
}

// Size of a level worked out from its texel count: half a byte per texel for dxt1 and one byte for
// dxt5, but no less than one block of 8 or 16 bytes.
uint32_t DxtLevelSize(uint8_t compression, uint32_t w, uint32_t h)
{
    const uint64_t n = uint64_t(w) * h;
    return compression == kDxt1 ? uint32_t(n / 2 < 8 ? 8 : n / 2) : uint32_t(n < 16 ? 16 : n);
}

// Size the compressor really fills: sides round up to whole 4 x 4 blocks. A 6 x 6 dxt1 level has 4
// blocks, 32 bytes, where DxtLevelSize gives 18; Prepare compares the two to find where the chain
// must end.
uint32_t DxtBlockBytes(uint8_t compression, uint32_t w, uint32_t h)
{
    return ((w + 3) / 4) * ((h + 3) / 4) * (compression == kDxt1 ? 8u : 16u);
}

// A value that is already a power of two stays: 128 gives 128, 100 gives 128.
uint32_t NextPow2(uint32_t v)
{
    uint32_t p = 1;
    while (p < v)
        p *= 2;
    return p;
}

// ---- One bitmap entry ----------------------------------------------------------

class Builder {
public:
    // Keeps a reference, so the Description must outlive the Builder. Prepare has to succeed
    // before Write is called; Write does no checks of its own.
    explicit Builder(const Description& d) : m_d(d) {}

    // Works in a fixed order because each step needs the one before: picture, texture size, number
    // of mips, palette, then the levels. After a failure the message is already printed and the
    // Builder must not be written.
    bool Prepare(const std::string& pictureFolder)
    {
        const Format& f = *m_d.format;
        if (m_d.hasFill) {
            m_picture.width = m_d.width;
            m_picture.height = m_d.height;
            const uint8_t rgba[4] = {uint8_t(m_d.fill >> 24), uint8_t(m_d.fill >> 16), uint8_t(m_d.fill >> 8),
                                     uint8_t(m_d.fill)};
            for (uint32_t i = 0; i < m_d.width * m_d.height; ++i)
                m_picture.rgba.insert(m_picture.rgba.end(), rgba, rgba + 4);
            m_picture.alpha = rgba[3] != 0xFF;
        } else if (m_d.image.empty()) {
            // A composite has no texels of its own. The level and palette buffers stay empty,
            // which makes Write leave out both chunks, and m_mips stays 0.
            m_imageW = m_textureW = m_d.width;
            m_imageH = m_textureH = m_d.height;
            return true;
        } else {
            fs::path imagePath(m_d.image);
            // Relative pictures come from the -I folder when there is one, otherwise from the
            // folder of the description; absolute paths are taken as given.
            if (imagePath.is_relative())
                imagePath =
                    (pictureFolder.empty() ? fs::path(m_d.path).parent_path() : fs::path(pictureFolder)) / imagePath;
            std::string error;
            if (!bitmaptool::LoadPicture(imagePath.string(), &m_picture, &error))
                return Fail(error);
        }
        // The two sizes start out equal. Padding enlarges only the texture size, and the header
        // stores both.
        m_imageW = m_textureW = m_picture.width;
        m_imageH = m_textureH = m_picture.height;
        // The picture was still decoded, since its size and alpha go into the header, but the
        // chunk gets the bytes of the PNG file itself.
        if (f.compression == kPhoto) {
            if (!m_picture.png)
                return Fail("photo takes a PNG picture");
            m_imag = m_picture.file;
            return true;
        }
        if (m_d.padPow2) {
            m_textureW = NextPow2(m_imageW);
            m_textureH = NextPow2(m_imageH);
            // A side above 16384 rounds up to 32768, one more than the header can hold.
            if (m_textureW > kMaxSide || m_textureH > kMaxSide)
                return Fail("padded texture larger than 32767 texels a side");
        }
        const bool dxt = f.compression == kDxt1 || f.compression == kDxt5;
        // Tested on the padded size, so a 90 x 60 picture is refused as it is but accepted with
        // pad pow2, as 128 x 64.
        if (dxt && (m_textureW % 4 || m_textureH % 4))
            return Fail("dxt1 and dxt5 need sides that are a multiple of 4 (the texture is " +
                        std::to_string(m_textureW) + " x " + std::to_string(m_textureH) + ")");
        // Levels end at the first one with a side of 1; DXT levels also end
        // before one whose blocks would not fit its stored size.
        int32_t maxMips = 0;
        // Counts the levels below the top one. 16 x 16 in dxt1 allows 4 (8, 4, 2, 1), since a
        // small level still takes its one block either way. 12 x 12 allows none: its 6 x 6 level
        // needs 32 bytes against a stored size of 18, and break leaves before the count goes up.
        for (uint32_t w = m_textureW, h = m_textureH; w > 1 && h > 1; ++maxMips) {
            w /= 2;
            h /= 2;
            if (dxt && DxtBlockBytes(f.compression, w, h) != DxtLevelSize(f.compression, w, h))
                break;
        }
        m_mips = m_d.mips < 0 ? maxMips : m_d.mips;
        if (m_mips > maxMips)
            return Fail("mips " + std::to_string(m_mips) + " is more than the " + std::to_string(maxMips) +
                        " levels a " + std::to_string(m_textureW) + " x " + std::to_string(m_textureH) + " " + f.name +
                        " texture has");
        // The palette has to exist before the first level is added, because AddLevel looks up its
        // entries.
        if (f.name == std::string("p8") && !MakePalette())
            return false;
        // Padding comes before filtering, so the zero texels beside the picture blend into the
        // edges of the smaller levels.
        std::vector<uint8_t> level = m_d.padPow2
                                         ? bitmaptool::PadPicture(m_picture.rgba, m_imageW, m_imageH, m_textureW, m_textureH)
                                         : m_picture.rgba;
        uint32_t w = m_textureW, h = m_textureH;
        // Runs m_mips + 1 times, largest level first, and the levels end up back to back in
        // m_imag. Each is filtered from the one before, so w and h may change only after BoxFilter
        // has used the size of its source.
        for (int32_t i = 0; i <= m_mips; ++i) {
            if (i > 0) {
                level = bitmaptool::BoxFilter(level, w, h);
                w = w > 1 ? w / 2 : 1;
                h = h > 1 ? h / 2 : 1;
            }
            AddLevel(level, w, h, i == 0);
        }
        return true;
    }

    // The sequence of writes here is the layout of the entry. Moving, widening or dropping one
    // shifts whatever follows it.
    void Write(ast::FileBuilder* file) const
    {
        const Format& f = *m_d.format;
        file->BeginEntry(ast::Code("BMAP"), m_d.name, m_d.version);
        ast::Out& o = file->Data();
        o.I16(int16_t(m_textureW));
        o.I16(int16_t(m_textureH));
        o.I16(int16_t(m_imageW));
        o.I16(int16_t(m_imageH));
        o.I16(m_d.originX);
        o.I16(m_d.originY);
        const bool alpha = m_picture.alpha;
        // The table's alpha bits do not hold for p8 and photo, whose alpha depends on the picture:
        // 8 when it has any, otherwise 0.
        const uint8_t alphaBits = f.name == std::string("p8") || f.compression == kPhoto ? (alpha ? 8 : 0) : f.alphaBits;
        // Without a mipfilter line the value is 1 (Bilinear) when there are mips and 0 (None) when
        // there are not, both positions in kFilters.
        const uint8_t mipFilter = uint8_t(m_d.mipFilter >= 0 ? m_d.mipFilter : (m_mips ? 1 : 0));
        // Bit 1 marks parts, 2 borders, 4 a cell map with values and 8 cell sizes alone. They
        // announce which of the optional fields below are present.
        const uint8_t partFlags = uint8_t((m_d.parts.empty() ? 0 : 1) | (m_d.borders.empty() ? 0 : 2) |
                                          (m_d.cellData ? 4 : 0) | (m_d.cellSizes ? 8 : 0));
        const uint8_t bytes[] = {0, 0, m_d.filter, f.compression, f.bitsPerPixel, alphaBits, m_d.clampX, m_d.clampY,
                                 m_d.kind, mipFilter, uint8_t(m_mips), uint8_t(m_d.drops.size()), m_d.mipBias};
        static_assert(sizeof bytes == 13, "thirteen header bytes follow the sizes");
        o.Raw(bytes, sizeof bytes);
        // The older versions leave this byte out; Check has made sure that their formats have the
        // 4 channels that then go unsaid.
        if (m_d.version == 4)
            o.U8(f.channelCount);
        o.U8(m_d.dynamic);
        o.U8(partFlags);
        o.U8(0);
        // The table takes its entry count rounded up to a multiple of 4 bytes.
        for (int8_t drop : m_d.drops)
            o.U8(uint8_t(drop));
        // Five entries are followed by (4 - 1) % 4 = 3 zero bytes. The outer % 4 turns the 4 that
        // a full or empty table would give into 0.
        o.Zeros((4 - m_d.drops.size() % 4) % 4);
        if (partFlags & 1)
            o.U32(uint32_t(m_d.parts.size()));
        if (m_d.cellData || m_d.cellSizes) {
            o.U32(m_d.cellW);
            o.U32(m_d.cellH);
            // Empty for cellsize, so just the two sizes are written in that case.
            for (uint16_t c : m_d.cells)
                o.U16(c);
        }
        // The border count precedes the part paths, while the borders themselves follow them.
        if (partFlags & 2)
            o.U32(uint32_t(m_d.borders.size()));
        for (const std::string& part : m_d.parts)
            o.String(part);
        for (const auto& b : m_d.borders) {
            o.I16(b.first);
            o.I16(b.second);
        }
        if (!m_imag.empty()) {
            file->BeginChunk(ast::Code("IMAG"), 0);
            o.U32(0);
            o.Raw(m_imag.data(), m_imag.size());
            file->EndChunk();
        }
        // Only MakePalette fills this, so other formats than p8 get no CLUT chunk.
        if (!m_palette.empty()) {
            file->BeginChunk(ast::Code("CLUT"), 0);
            o.U32(0);
            o.Raw(m_palette.data(), m_palette.size());
            file->EndChunk();
        }
        file->EndEntry();
    }

private:
    bool Fail(const std::string& message) const
    {
        std::fprintf(stderr, "%s: %s\n", m_d.path.c_str(), message.c_str());
        return false;
    }

    // The picture's own palette, or one entry per distinct colour.
    bool MakePalette()
    {
        // A padded picture cannot use its own palette, which may lack the all-zero entry that the
        // padding needs. AddLevel reuses the picture's indices under the same condition; the two
        // tests must stay in step, or indices would point into a different palette.
        if (!m_picture.palette.empty() && !m_d.padPow2) {
            m_palette = m_picture.palette;
            return true;
        }
        // Maps each colour found so far to its position in m_palette, mainly to spot repeats and
        // to count up to 256.
        std::map<uint32_t, uint8_t> seen;
        const size_t padTexels = size_t(m_textureW) * m_textureH - size_t(m_imageW) * m_imageH;
        auto add = [&](const uint8_t* p) {
            uint32_t key;
            // The four bytes serve as a key for equality only. Entries are appended in the order
            // the colours first appear, so the palette does not depend on the machine's byte
            // order.
            std::memcpy(&key, p, 4);
            if (seen.count(key))
                return true;
            if (seen.size() == 256)
                return false;
            seen.emplace(key, uint8_t(seen.size()));
            m_palette.insert(m_palette.end(), p, p + 4);
            return true;
        };
        static const uint8_t kZero[4] = {0, 0, 0, 0};
        for (size_t i = 0; i < m_picture.rgba.size(); i += 4)
            if (!add(&m_picture.rgba[i]))
                return Fail("p8 takes at most 256 colours; the picture has more");
        // Padding adds transparent black unless the picture already has it, so a picture with
        // exactly 256 other colours fits unpadded but fails here.
        if (padTexels && !add(kZero))
            return Fail("p8 takes at most 256 colours; the picture and its padding have more");
        return true;
    }

    // Appends one level to m_imag in the texture's format. Call it from the top level down, since
    // nothing in the data marks where a level begins.
    void AddLevel(const std::vector<uint8_t>& rgba, uint32_t w, uint32_t h, bool top)
    {
        const Format& f = *m_d.format;
        if (f.compression == kDxt1 || f.compression == kDxt5) {
            // squish writes whole blocks even for sides below 4, so the buffer takes the
            // rounded-up size: a 2 x 2 dxt1 level still needs 8 bytes.
            std::vector<uint8_t> blocks(DxtBlockBytes(f.compression, w, h));
            const int flags = (f.compression == kDxt1 ? squish::kDxt1 : squish::kDxt5) | squish::kColourClusterFit;
            squish::CompressImage(rgba.data(), int(w), int(h), blocks.data(), flags);
            m_imag.insert(m_imag.end(), blocks.begin(), blocks.end());
        } else if (f.name == std::string("p8")) {
            // The top level of an indexed picture keeps its own indices.
            if (top && !m_picture.indices.empty() && !m_d.padPow2) {
                // Copying keeps the exact index even where the palette repeats a colour; a
                // nearest-entry search would change it to the first of the equal ones. Filtered
                // levels hold new, mixed colours and have to be searched.
                m_imag.insert(m_imag.end(), m_picture.indices.begin(), m_picture.indices.end());
                return;
            }
            for (size_t i = 0; i < rgba.size(); i += 4)
                m_imag.push_back(NearestEntry(m_palette, &rgba[i]));
        } else {
            const std::vector<uint8_t> texels = RawLevel(f, rgba);
            m_imag.insert(m_imag.end(), texels.begin(), texels.end());
        }
    }

    const Description& m_d;
    Picture m_picture;
    uint32_t m_textureW = 0, m_textureH = 0, m_imageW = 0, m_imageH = 0;
    // Levels below the top one, as settled by Prepare; never -1 here once it has succeeded.
    int32_t m_mips = 0;
    // The content of the IMAG chunk: the levels one after another, or the PNG file for photo.
    std::vector<uint8_t> m_imag;
    std::vector<uint8_t> m_palette;
};

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string pictureFolder;
    // -I is recognised only as the first argument; further on it would be taken for a file name.
    if (args.size() >= 2 && args[0] == "-I") {
        pictureFolder = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        // Help that was asked for goes to stdout with exit code 0; a missing command line gets the
        // same text on stderr and exit code 2.
        std::fputs(kUsage, args.empty() ? stderr : stdout);
        return args.empty() ? 2 : 0;
    }
    if (args.size() < 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string outPath = args[0];
    // Sized once, before parsing, so that every description has its slot. All of them are parsed
    // before the first picture is loaded, which shows mistakes in the text early.
    std::vector<Description> descriptions(args.size() - 1);
    for (size_t i = 1; i < args.size(); ++i)
        if (!Parser(args[i], &descriptions[i - 1]).Run())
            return 1;
    ast::FileBuilder file;
    file.BeginBlock();
    // One Builder per bitmap, so no texels or palette carry over. The entries land in one shared
    // block, in the order of the arguments.
    for (const Description& d : descriptions) {
        Builder builder(d);
        if (!builder.Prepare(pictureFolder))
            return 1;
        builder.Write(&file);
    }
    file.EndBlock();
    // The output is touched only here. A bad description or picture has returned 1 before this
    // point, leaving an existing file unchanged.
    return tools::WriteFile(outPath, file.Bytes()) ? 0 : 1;
}
