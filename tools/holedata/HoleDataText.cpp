/*
 * Turns a hole file's records into line-based text and reads such text back. Each line starts with
 * a keyword that picks the record, followed by its fields in a fixed order; the printer and the
 * parser must agree on that order field by field. The flyby, key, track and crowd lines belong to
 * the latest hole line above them, so their place in the text matters, while spline, object and
 * foliage lines stand alone. Parsing stops at the first line it cannot read, and the finished
 * records are indexed at the end.
 */
#include "tools/holedata/HoleDataText.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

// Puts a blank in front, so values can be added straight after a keyword. Nine significant digits
// bring the same float back.
void Num(std::string* s, double v)
{
    char b[32];
    std::snprintf(b, sizeof(b), " %.9g", v);
    *s += b;
}

void Int(std::string* s, int64_t v)
{
    *s += " " + std::to_string(v);
}

// Writes six integers, eleven floats, a colon and then the points as x y pairs, and ends the line.
// tHoleTextLine::Spline reads the same sequence, so change both together.
void SplineFields(std::string* s, const tSHSplineRecord& r)
{
    for (int32_t v : {r.surface, r.kind, r.holes, r.type, r.infoVersion, r.boundsVersion})
        Int(s, v);
    for (float v : {r.centre[0], r.centre[1], r.axis1[0], r.axis1[1], r.axis2[0], r.axis2[1], r.sizeAlongSecond,
                    r.sizeAlongFirst, r.ceiling, r.height2, r.level})
        Num(s, double(v));
    *s += " :";
    for (const pvector2& p : r.points) {
        Num(s, double(p.x));
        Num(s, double(p.y));
    }
    *s += "\n";
}

// Leaves out blanks, '#' and the backslash in particular: they would split the word, start a
// comment or start an escape.
bool IsPlainNameByte(uint8_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == '-';
}

// The name is a fixed-size field that may be full without a closing zero, so its length is found
// from the end. Zeros inside the name are kept as escapes. "Tree 1" becomes Tree\x201, which is
// not ambiguous because an escape has exactly two digits.
std::string EscapeName(const char* name)
{
    size_t n = kSHObjectNameBytes;
    while (n > 0 && name[n - 1] == 0)
        --n;
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        // Unsigned, so that byte 0xE9 prints as \xe9 and is not sign-extended to eight digits.
        const uint8_t c = uint8_t(name[i]);
        if (IsPlainNameByte(c)) {
            out += char(c);
        } else {
            char b[8];
            std::snprintf(b, sizeof(b), "\\x%02x", c);
            out += b;
        }
    }
    // An empty name still needs a word on its line. The escaped zero reads back as an all-zero
    // field.
    return out.empty() ? "\\x00" : out;
}

// Clears the whole field first, so a short name is padded with zeros. A name that fills the field
// has no closing zero.
bool UnescapeName(const std::string& text, char* name)
{
    std::memset(name, 0, kSHObjectNameBytes);
    size_t n = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (n == kSHObjectNameBytes)
            return false;
        if (text[i] == '\\') {
            // Position i + 3 is the second hex digit and must lie inside the text, so an escape
            // cut short at the end is refused.
            if (i + 3 >= text.size() + 0 || text[i + 1] != 'x')
                return false;
            char hex[3] = {text[i + 2], text[i + 3], 0};
            char* end = nullptr;
            const long v = std::strtol(hex, &end, 16);
            if (end != hex + 2)
                return false;
            name[n++] = char(v);
            // Skips the x and the two digits; the loop's own step passes the backslash.
            i += 3;
        } else if (IsPlainNameByte(uint8_t(text[i]))) {
            name[n++] = text[i];
        } else {
            return false;
        }
    }
    return true;
}

// Numbers of a line, read one by one; floats accept what %.9g writes.
class tHoleTextLine {
public:
    explicit tHoleTextLine(const std::string& line) : m_in(line) {}
    bool Word(std::string* w) { return bool(m_in >> *w); }
    bool F(float* v)
    {
        std::string w;
        if (!(m_in >> w))
            return false;
        char* end = nullptr;
        *v = std::strtof(w.c_str(), &end);
        // The number must take up the whole word: "1.5x" is refused.
        return end && *end == 0 && !w.empty();
    }
    bool I(int32_t* v)
    {
        std::string w;
        if (!(m_in >> w))
            return false;
        char* end = nullptr;
        // Parsed in 64 bits so that a value beyond 32 bits is noticed by the range test below. The
        // output is already written by then and means nothing when the result is false.
        const long long x = std::strtoll(w.c_str(), &end, 10);
        *v = int32_t(x);
        return end && *end == 0 && !w.empty() && x >= INT32_MIN && x <= INT32_MAX;
    }
    bool Vec(pvector* v)
    {
        float x, y, z;
        if (!F(&x) || !F(&y) || !F(&z))
            return false;
        *v = pvector(x, y, z);
        return true;
    }
    // Takes a word from the line to find out, so it has to be the last call on it.
    bool AtEnd()
    {
        std::string w;
        return !(m_in >> w);
    }
    // Adds to the points already in the record, so it needs a fresh one. It reads to the end of
    // the line, which makes a separate AtEnd check needless.
    bool Spline(tSHSplineRecord* r)
    {
        for (int32_t* v : {&r->surface, &r->kind, &r->holes, &r->type, &r->infoVersion, &r->boundsVersion})
            if (!I(v))
                return false;
        for (float* v : {&r->centre[0], &r->centre[1], &r->axis1[0], &r->axis1[1], &r->axis2[0], &r->axis2[1],
                         &r->sizeAlongSecond, &r->sizeAlongFirst, &r->ceiling, &r->height2, &r->level})
            if (!F(v))
                return false;
        std::string colon;
        if (!Word(&colon) || colon != ":")
            return false;
        std::vector<float> v;
        // Points come in pairs, so an odd number of values is refused; none at all is fine.
        if (!Floats(&v) || v.size() % 2 != 0)
            return false;
        for (size_t i = 0; i + 1 < v.size(); i += 2)
            r->points.push_back(pvector2(v[i], v[i + 1]));
        return true;
    }
    // Every word left, each a number.
    bool Floats(std::vector<float>* out)
    {
        std::string w;
        while (m_in >> w) {
            char* end = nullptr;
            out->push_back(std::strtof(w.c_str(), &end));
            if (!end || *end)
                return false;
        }
        return true;
    }

private:
    std::istringstream m_in;
};

}  // namespace

std::string HoleDataText_Print(const tSHHoleFile& file)
{
    std::string s = "version";
    Int(&s, file.version);
    s += "\n";
    // All holes are written, numbered from 1, and each one's lines follow directly, as the parser
    // needs.
    for (int h = 0; h < kSHHoleCount; ++h) {
        const tSHHoleRecord& hole = file.holes[size_t(h)];
        s += "hole";
        Int(&s, h + 1);
        Int(&s, hole.version);
        s += "\nflyby";
        Int(&s, hole.flyBy.duration);
        Int(&s, hole.flyBy.extra);
        for (float v : {hole.flyBy.target.x, hole.flyBy.target.y, hole.flyBy.target.z, hole.flyBy.baseHeight})
            Num(&s, double(v));
        s += "\n";
        for (const tSHFlyByKeyRecord& k : hole.flyBy.keys) {
            s += "key";
            Int(&s, k.time);
            for (float v : {k.fov, k.heightOffset, k.orientation.x, k.orientation.y, k.orientation.z, k.orientation.w})
                Num(&s, double(v));
            Int(&s, k.extra);
            s += k.present ? "\n" : " absent\n";
        }
        s += "track";
        SplineFields(&s, hole.flyBy.track);
        for (const std::vector<pvector>& group : hole.crowdGroups) {
            // An empty group still prints its keyword, so the number and order of the groups
            // survive the round trip.
            s += "crowd";
            for (const pvector& p : group)
                for (float v : {p.x, p.y, p.z})
                    Num(&s, double(v));
            s += "\n";
        }
    }
    for (const tSHSplineRecord& r : file.splines) {
        s += "spline";
        SplineFields(&s, r);
    }
    for (const tSHObjectRecord& o : file.objects) {
        s += "object " + EscapeName(o.name);
        for (float v : {o.position.x, o.position.y, o.position.z, o.heading, o.extra[0], o.extra[1]})
            Num(&s, double(v));
        s += "\n";
    }
    for (const tSHFoliageRecord& f : file.foliage) {
        s += "foliage";
        Int(&s, f.treeType);
        for (float v : {f.position.x, f.position.y, f.position.z, f.rotation, f.size})
            Num(&s, double(v));
        Int(&s, f.lightMask);
        Num(&s, double(f.distance));
        s += "\n";
    }
    return s;
}

// The output is reset first and filled as lines are read, so after a failure it is only partly
// filled.
bool HoleDataText_Parse(const std::string& text, tSHHoleFile* out, std::string* error)
{
    *out = tSHHoleFile();
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    // The hole that later lines add to. It stays null until the first hole line.
    tSHHoleRecord* hole = nullptr;
    while (std::getline(in, line)) {
        ++lineNo;
        // Cutting at any '#' cannot harm a printed name, since EscapeName writes that character as
        // \x23.
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.resize(hash);
        tHoleTextLine l(line);
        std::string key;
        if (!l.Word(&key))
            continue;
        // Stays false for an unknown keyword, and also for a flyby, key, track or crowd line ahead
        // of any hole line.
        bool ok = false;
        if (key == "version") {
            ok = l.I(&out->version) && l.AtEnd();
        } else if (key == "hole") {
            int32_t number = 0, version = 0;
            ok = l.I(&number) && l.I(&version) && l.AtEnd() && number >= 1 && number <= kSHHoleCount;
            if (ok) {
                // Hole 1 is stored at index 0. Naming a hole again starts it afresh and drops what
                // its earlier lines gave.
                hole = &out->holes[size_t(number - 1)];
                *hole = tSHHoleRecord();
                hole->version = version;
            }
        } else if (key == "spline") {
            tSHSplineRecord r;
            ok = l.Spline(&r);
            // Added even when the line was bad; that does no harm, because the test below then
            // ends the parse.
            out->splines.push_back(std::move(r));
        } else if (key == "object") {
            tSHObjectRecord o;
            std::string name;
            ok = l.Word(&name) && UnescapeName(name, o.name) && l.Vec(&o.position) && l.F(&o.heading) &&
                 l.F(&o.extra[0]) && l.F(&o.extra[1]) && l.AtEnd();
            out->objects.push_back(o);
        } else if (key == "foliage") {
            tSHFoliageRecord f;
            ok = l.I(&f.treeType) && l.Vec(&f.position) && l.F(&f.rotation) && l.F(&f.size) && l.I(&f.lightMask) &&
                 l.F(&f.distance) && l.AtEnd();
            out->foliage.push_back(f);
        } else if (hole && key == "flyby") {
            ok = l.I(&hole->flyBy.duration) && l.I(&hole->flyBy.extra) && l.Vec(&hole->flyBy.target) &&
                 l.F(&hole->flyBy.baseHeight) && l.AtEnd();
        } else if (hole && key == "key") {
            tSHFlyByKeyRecord k;
            ok = l.I(&k.time) && l.F(&k.fov) && l.F(&k.heightOffset) && l.F(&k.orientation.x) &&
                 l.F(&k.orientation.y) && l.F(&k.orientation.z) && l.F(&k.orientation.w) && l.I(&k.extra);
            std::string absent;
            // A key line may end with one extra word, and it has to be "absent".
            if (ok && l.Word(&absent)) {
                ok = absent == "absent" && l.AtEnd();
                k.present = false;
            }
            hole->flyBy.keys.push_back(k);
        } else if (hole && key == "track") {
            // A second track line replaces the first instead of adding to its points.
            hole->flyBy.track = tSHSplineRecord();
            ok = l.Spline(&hole->flyBy.track);
        } else if (hole && key == "crowd") {
            std::vector<float> v;
            // Three floats make a position, so 6 values give two and 7 are refused.
            ok = l.Floats(&v) && v.size() % 3 == 0;
            std::vector<pvector> group;
            for (size_t i = 0; i + 2 < v.size(); i += 3)
                group.push_back(pvector(v[i], v[i + 1], v[i + 2]));
            hole->crowdGroups.push_back(std::move(group));
        }
        if (!ok) {
            *error = "line " + std::to_string(lineNo) + ": cannot read \"" + line + "\"";
            return false;
        }
    }
    // Run once, after all records are in place, and not reached when a line was refused.
    SHHoleFile_Index(out);
    return true;
}
