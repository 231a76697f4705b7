/*
 * One list of fields serves both directions: Visit names an entry's fields and hands each to a
 * visitor, TextPrinter to describe or TextReader to compile. CompileText fills one entry at a
 * time, running Visit once for each field line, and calls WriteEntry at the entry's end.
 * DescribeFile goes the other way, from ReadEntry to Visit, then compiles its own text again and
 * compares the bytes before it accepts an entry. A new field therefore has to be added to the
 * struct's writer, to ReadEntry and to Visit, under the same conditions in all three.
 */
#pragma once
// Text descriptions of particle entries, and the way back from an asset
// file to its description. One entry per paragraph:
//
//   force NAME | plane NAME | polygons NAME | point NAME VERSION | sprite NAME VERSION
//   | model NAME VERSION
//   KEY VALUE...          (one line per field; see the Visit functions below)
//   end
//
// Blank lines and text after '#' are ignored. Names are single words; "-"
// stands for an empty name. Numbers are written with nine significant
// digits, so a dump compiles back to the same bytes.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tools/common/ToolReader.h"
#include "tools/particletool/ParticleData.h"

namespace particles {

// ---- The fields of each entry, in file order ----------------------------------

template <class V>
void Visit(ForceData& d, V& v)
{
    // The pointers are not const, since the same call prints the field or fills it, depending on
    // the visitor.
    v.Floats("location", d.location.data(), 3);
    v.Floats("axis", d.axis.data(), 3);
    v.Floats("strength", &d.strength, 1);
    v.Words("type", &d.type, 1);
    v.Floats("turbulence", &d.turbulence, 1);
    v.Floats("turbulence_speed", &d.turbulenceSpeed, 1);
    v.Floats("decay", &d.decay, 1);
}

template <class V>
void Visit(PlaneData& d, V& v)
{
    v.Floats("location", d.location.data(), 3);
    v.Floats("normal", d.normal.data(), 3);
    v.Floats("elasticity", &d.elasticity, 1);
    v.Floats("friction", &d.friction, 1);
    // The printer calls this once per edge, the reader once per "edge" line after adding an empty
    // edge. `row` is a TextPrinter::Row in the first case and the TextLine itself in the second,
    // hence the auto. The text holds no count; the writer takes it from the vector.
    v.Rows("edge", d.edges, [](PlaneData::Edge& e, auto& row) {
        row.Floats(e.point.data(), 3);
        row.Floats(e.direction.data(), 3);
    });
}

template <class V>
void Visit(PolygonData& d, V& v)
{
    // Ten values a line, such as "poly 4 0 0 0 1 0 0 0 1 0": the corners, then the three vectors.
    v.Rows("poly", d.polys, [](PolygonData::Poly& p, auto& row) {
        row.Words(&p.corners, 1);
        row.Floats(p.origin.data(), 3);
        row.Floats(p.edge.data(), 3);
        row.Floats(p.second.data(), 3);
    });
}

// The conditions test what the entry holds at that moment. When compiling, that is what the lines
// so far have set, so a line that switches fields on must come before the lines for those fields.
template <class V>
void Visit(EmitterData& d, V& v)
{
    if (d.version >= 3) {
        v.Floats("matrix", d.matrix.data(), 16);
    } else {
        v.Floats("position", d.position.data(), 3);
        v.Floats("direction", d.direction.data(), 3);
    }
    v.Floats("off_axis", &d.offAxis, 1);
    v.Floats("off_axis_spread", &d.offAxisSpread, 1);
    v.Floats("off_plane", &d.offPlane, 1);
    v.Floats("off_plane_spread", &d.offPlaneSpread, 1);
    v.Floats("speed", &d.emitSpeed, 1);
    v.Floats("speed_variation", &d.emitVariation, 1);
    v.Words("respawn", &d.respawn, 1);
    v.Floats("lifespan", &d.lifespan, 1);
    v.Floats("rate", &d.emitRate, 1);
    v.Ints("count", &d.maxParticles, 1);
    // One line per name, in list order. An entry may also start with the word "force" or "plane";
    // CompileText tells the two apart by whether an entry is open.
    v.Rows("force", d.forces, [](std::string& s, auto& row) { row.Name(&s); });
    v.Rows("plane", d.planes, [](std::string& s, auto& row) { row.Name(&s); });
    v.Words("polygon_mode", &d.polygonMode, 1);
    // A "polygon" line before a nonzero "polygon_mode" finds no field and is an error, as it is
    // after mode 0.
    if (d.polygonMode)
        v.Name("polygon", &d.polygon);
    if (d.version >= 2)
        v.Floats("wobble", d.wobble, 6);
    v.Name("spawn", &d.spawnEmitter);
    // The keys below exist only once a "spawn" line has given a name other than "-".
    if (!d.spawnEmitter.empty()) {
        v.Words("die_on_collision", &d.dieOnCollision, 1);
        v.Words("spawn_on_collision", &d.spawnOnCollision, 1);
        v.Words("spawn_on_death", &d.spawnOnDeath, 1);
        v.Words("spawn_along_path", &d.spawnAlongPath, 1);
        v.Ints("spawn_generations", &d.spawnGenerations, 1);
        v.Floats("spawn_probability", &d.spawnProbability, 1);
        v.Ints("spawn_count", &d.spawnCount, 1);
        v.Floats("spawn_count_randomness", &d.spawnCountRandomness, 1);
        v.Floats("spawn_speed", &d.spawnSpeedMin, 1);
        v.Floats("spawn_speed_max", &d.spawnSpeedMax, 1);
        v.Floats("spawn_scale", &d.spawnScaleMin, 1);
        v.Floats("spawn_scale_max", &d.spawnScaleMax, 1);
        v.Floats("spawn_spread", &d.spawnSpread, 1);
        v.Floats("spawn_interval", &d.spawnInterval, 1);
        v.Floats("spawn_stagger", &d.spawnStagger, 1);
    }
    // The shared fields go by other keys here: `material` is "model", `size` is "scale" and
    // `startAngle` is "phase". The return keeps the colour keys out of model entries, matching
    // EmitterData::Write.
    if (d.model) {
        v.Name("model", &d.material);
        v.Floats("scale", &d.size, 1);
        v.Floats("scale_spread", &d.sizeSpread, 1);
        v.Floats("grow", &d.growTime, 1);
        v.Floats("shrink", &d.shrinkTime, 1);
        v.Floats("spin", &d.spinSpeed, 1);
        v.Floats("spin_spread", &d.spinSpeedSpread, 1);
        v.Floats("phase", &d.startAngle, 1);
        v.Floats("phase_spread", &d.startAngleSpread, 1);
        v.Words("random_axis", &d.randomAxis, 1);
        v.Floats("spin_axis", d.spinAxis.data(), 3);
        v.Floats("reserved", &d.reserved, 1);
        return;
    }
    v.Name("material", &d.material);
    // A point emitter has no such fields, so "size" in one is refused.
    if (d.sprite) {
        v.Floats("size", &d.size, 1);
        v.Floats("size_spread", &d.sizeSpread, 1);
        v.Floats("grow", &d.growTime, 1);
        v.Floats("shrink", &d.shrinkTime, 1);
        v.Floats("spin", &d.spinSpeed, 1);
        v.Floats("spin_spread", &d.spinSpeedSpread, 1);
        v.Floats("angle", &d.startAngle, 1);
        v.Floats("angle_spread", &d.startAngleSpread, 1);
    }
    v.Ints("colour_mode", &d.colourInterpolate, 1);
    // The 3 by 4 array lies in one piece, so its first byte and a count of 12 cover all three
    // colours on one line.
    v.Bytes("colours", &d.colours[0][0], 12);
    v.Floats("colour_mid", &d.colourMid, 1);
}

// ---- Printing -------------------------------------------------------------------

inline std::string TextFloat(float f)
{
    // Nine digits tell any two floats apart: 0.1f prints as 0.100000001 and reads back to the same
    // bits. Infinities and NaNs print as words that TextLine::Floats refuses, so DescribeFile
    // turns down an entry that holds one.
    char b[32];
    std::snprintf(b, sizeof b, "%.9g", double(f));
    return b;
}

inline std::string TextName(const std::string& s)
{
    // The line format needs a word in this place, as an empty name would leave no value to read.
    // TextLine::Name turns "-" back into an empty string.
    return s.empty() ? "-" : s;
}

// Prints each field as one line.
struct TextPrinter {
    std::ostringstream out;
    // Writes values only; Rows adds the key and the line end. Its method names match those of
    // TextLine, so that one lambda in Visit works with both.
    struct Row {
        std::ostringstream& out;
        void Floats(float* f, int n)
        {
            for (int i = 0; i < n; ++i)
                out << ' ' << TextFloat(f[i]);
        }
        void Words(uint32_t* w, int n)
        {
            for (int i = 0; i < n; ++i)
                out << ' ' << w[i];
        }
        void Name(std::string* s) { out << ' ' << TextName(*s); }
    };
    void Floats(const char* key, float* f, int n)
    {
        out << "  " << key;
        Row{out}.Floats(f, n);
        out << '\n';
    }
    void Words(const char* key, uint32_t* w, int n)
    {
        out << "  " << key;
        Row{out}.Words(w, n);
        out << '\n';
    }
    void Ints(const char* key, int32_t* w, int n)
    {
        out << "  " << key;
        for (int i = 0; i < n; ++i)
            out << ' ' << w[i];
        out << '\n';
    }
    void Bytes(const char* key, uint8_t* b, int n)
    {
        out << "  " << key;
        // Without the cast the stream would print the byte as a character instead of a number.
        for (int i = 0; i < n; ++i)
            out << ' ' << unsigned(b[i]);
        out << '\n';
    }
    void Name(const char* key, std::string* s) { out << "  " << key << ' ' << TextName(*s) << '\n'; }
    template <class T, class F>
    void Rows(const char* key, std::vector<T>& rows, F each)
    {
        // An empty list prints no line at all, and the reader starts from an empty list, so the
        // two agree.
        for (T& r : rows) {
            out << "  " << key;
            Row row{out};
            each(r, row);
            out << '\n';
        }
    }
};

// ---- Reading one line into the field it names -----------------------------------

struct TextLine {
    std::string key;
    std::vector<std::string> words;
    // Index of the next unread word. CompileText wants it at the end of `words` once the field is
    // read, which is how surplus values are found.
    size_t at = 0;
    // `taken` is set when a field claims the line. `ok` drops at the first missing or bad value
    // and nothing sets it back.
    bool taken = false, ok = true;

    const std::string* Next()
    {
        // Too few values on the line: the null return goes with ok = false, and the callers below
        // test for it.
        if (at >= words.size()) {
            ok = false;
            return nullptr;
        }
        return &words[at++];
    }
    void Floats(float* f, int n)
    {
        for (int i = 0; i < n && ok; ++i) {
            const std::string* w = Next();
            char* end = nullptr;
            // The word must be used up to its last character, so "1.5x" fails at the x. A value
            // too large for a float, such as 1e99, comes back infinite and fails the isfinite
            // test.
            const float v = w ? std::strtof(w->c_str(), &end) : 0.0f;
            ok = ok && end && *end == 0 && std::isfinite(v);
            f[i] = v;
        }
    }
    // Reads n decimal whole numbers within low to high. The value stays a long long until the
    // range is tested, so 300 for a byte is refused rather than cut to 44. A number too long even
    // for that is clamped by strtoll and still falls outside the ranges used here.
    template <class T>
    void Whole(T* out, int n, long long low, long long high)
    {
        for (int i = 0; i < n && ok; ++i) {
            const std::string* w = Next();
            char* end = nullptr;
            const long long v = w ? std::strtoll(w->c_str(), &end, 10) : 0;
            // After a missing word `ok` is already false, so the chain stops before it touches the
            // null `w`.
            ok = ok && end && *end == 0 && !w->empty() && v >= low && v <= high;
            out[i] = T(v);
        }
    }
    void Words(uint32_t* w, int n) { Whole(w, n, 0, 0xFFFFFFFFll); }
    // Leaves *s alone if the word is missing or longer than 255 characters.
    void Name(std::string* s)
    {
        const std::string* w = Next();
        ok = ok && w && w->size() <= 255;
        if (ok)
            *s = *w == "-" ? std::string() : *w;
    }
};

// Fills the field whose key the line carries; `taken` tells whether one did.
struct TextReader {
    TextLine& line;
    // Claims the line for at most one field. Since "polygon_mode 1" is taken by its own field, the
    // "polygon" field that it has just switched on does not try to read the same line.
    bool Mine(const char* key)
    {
        if (line.taken || line.key != key)
            return false;
        line.taken = true;
        return true;
    }
    void Floats(const char* key, float* f, int n)
    {
        if (Mine(key))
            line.Floats(f, n);
    }
    void Words(const char* key, uint32_t* w, int n)
    {
        if (Mine(key))
            line.Words(w, n);
    }
    void Ints(const char* key, int32_t* w, int n)
    {
        // The ll suffix makes the limit a signed 64-bit value before the minus, so it is really
        // -2147483648.
        if (Mine(key))
            line.Whole(w, n, -0x80000000ll, 0x7FFFFFFFll);
    }
    void Bytes(const char* key, uint8_t* b, int n)
    {
        if (Mine(key))
            line.Whole(b, n, 0, 255);
    }
    void Name(const char* key, std::string* s)
    {
        if (Mine(key))
            line.Name(s);
    }
    template <class T, class F>
    void Rows(const char* key, std::vector<T>& rows, F each)
    {
        // The test comes before the vector grows, otherwise each line for another field would add
        // an empty element.
        if (!Mine(key))
            return;
        // Each such line adds an element, while a second line for a single field overwrites the
        // first.
        rows.emplace_back();
        each(rows.back(), line);
    }
};

// ---- Text to entries -----------------------------------------------------------

// Compiles a description into one block of entries; false with a message
// naming the line for anything it does not understand. A line must use all
// of its values.
inline bool CompileText(const std::string& text, ast::FileBuilder& f, std::string* error)
{
    // Works line by line with one entry open at most. After a false return f is left with an open
    // block and the entries finished so far, so its bytes are not to be used.
    std::istringstream in(text);
    std::string raw;
    int number = 0;
    // kNone means that no entry is open and the next line with words must start one.
    enum { kNone, kForce, kPlane, kPolygons, kEmitter } kind = kNone;
    std::string name;
    ForceData force;
    PlaneData plane;
    PolygonData polygons;
    EmitterData emitter;
    // Returns false so that an error can leave in one statement. `number` counts blank and comment
    // lines too, so it matches an editor's count.
    const auto fail = [&](const std::string& why) {
        *error = "line " + std::to_string(number) + ": " + why;
        return false;
    };
    f.BeginBlock();
    while (std::getline(in, raw)) {
        ++number;
        // The comment is cut off before the check for control characters, so that check covers
        // only what is compiled.
        const size_t hash = raw.find('#');
        const std::string content = hash == std::string::npos ? raw : raw.substr(0, hash);
        // A description is text: a control character (a NUL among them) in a
        // name would not survive the file's strings.
        for (char c : content)
            if (std::iscntrl(static_cast<unsigned char>(c)) && !std::isspace(static_cast<unsigned char>(c)))
                return fail("a control character");
        std::istringstream words(content);
        TextLine line;
        // A line without words is skipped here, inside an entry as well as between entries. The
        // carriage return of a Windows line end counts as a blank and disappears in the same way.
        if (!(words >> line.key))
            continue;
        for (std::string w; words >> w;)
            line.words.push_back(w);
        if (kind == kNone) {
            const std::string& k = line.key;
            if (k != "force" && k != "plane" && k != "polygons" && k != "point" && k != "sprite" && k != "model")
                return fail("expected force, plane, polygons, point, sprite or model, not '" + k + "'");
            const bool isEmitter = k == "point" || k == "sprite" || k == "model";
            // The count is tested first, so words[0] exists when it is looked at. "-" is refused
            // because an entry needs a name.
            if (line.words.size() != (isEmitter ? 2u : 1u) || line.words[0] == "-" || line.words[0].size() > 255)
                return fail(isEmitter ? "an emitter takes a name and a version" : "an entry takes a name");
            name = line.words[0];
            if (k == "force") {
                // Starting from a fresh object keeps values of an earlier force out of this one;
                // the other kinds do the same.
                kind = kForce, force = ForceData{};
            } else if (k == "plane") {
                kind = kPlane, plane = PlaneData{};
            } else if (k == "polygons") {
                kind = kPolygons, polygons = PolygonData{};
            } else {
                kind = kEmitter, emitter = EmitterData{};
                // Both flags are set outright, since `sprite` is true by default and a point
                // emitter needs both false.
                emitter.sprite = k == "sprite";
                emitter.model = k == "model";
                const std::string& v = line.words[1];
                // Compared as text, so "03" is refused and the single digit can be turned into a
                // number below: '3' - '0' is 3.
                if (v != "1" && v != "2" && v != "3")
                    return fail("emitter versions are 1, 2 and 3");
                emitter.version = uint32_t(v[0] - '0');
            }
            continue;
        }
        // Tested before the fields, which is why no field may use the key "end".
        if (line.key == "end") {
            if (!line.words.empty())
                return fail("end takes nothing");
            // Writing waits for the end line, because the counts of edges, polygons, forces and
            // planes are known only then. Fields without a line keep their defaults: a force with
            // just "strength 5" still has the axis 0 0 -1.
            if (kind == kForce)
                force.WriteEntry(f, name);
            else if (kind == kPlane)
                plane.WriteEntry(f, name);
            else if (kind == kPolygons)
                polygons.WriteEntry(f, name);
            else
                emitter.WriteEntry(f, name);
            kind = kNone;
            continue;
        }
        // Each line takes a full pass over the entry's fields, and the one with the matching key
        // reads the values.
        TextReader reader{line};
        if (kind == kForce)
            Visit(force, reader);
        else if (kind == kPlane)
            Visit(plane, reader);
        else if (kind == kPolygons)
            Visit(polygons, reader);
        else
            Visit(emitter, reader);
        // Tested before the values, so an unknown key gets its own message.
        if (!line.taken)
            return fail("no field '" + line.key + "' here");
        // "strength 5 6" reads one word of two and fails on the position, though the value it read
        // was good.
        if (!line.ok || line.at != line.words.size())
            return fail("bad values for '" + line.key + "'");
    }
    // Fields without an end line would otherwise be lost silently, as nothing has been written for
    // them yet.
    if (kind != kNone)
        return fail("the last entry has no end");
    // Text without any entry also gets here and gives an empty block.
    f.EndBlock();
    return true;
}

// CompileText of the description in the file at `path`.
inline bool CompileTextFile(const std::string& path, ast::FileBuilder& f, std::string* error)
{
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that did not open has failed without reaching its end. An empty file passes and
    // compiles to an empty block.
    if (!in && !in.eof()) {
        *error = "cannot read " + path;
        return false;
    }
    return CompileText(text, f, error);
}

// ---- Entries to text -----------------------------------------------------------

inline Vec3 ReadVec(tools::ByteReader& r)
{
    Vec3 v;
    for (float& f : v)
        f = r.F32();
    return v;
}

// Takes the fields in the order of ForceData::WriteEntry. The reads are not tested one by one; the
// closing Ok() answers for all of them, here and in the overloads below.
inline bool ReadEntry(ForceData& d, tools::ByteReader& r)
{
    d.location = ReadVec(r);
    d.axis = ReadVec(r);
    d.strength = r.F32();
    d.type = r.U32();
    d.turbulence = r.F32();
    d.turbulenceSpeed = r.F32();
    d.decay = r.F32();
    return r.Ok();
}

inline bool ReadEntry(PlaneData& d, tools::ByteReader& r)
{
    d.location = ReadVec(r);
    d.normal = ReadVec(r);
    d.elasticity = r.F32();
    d.friction = r.F32();
    const uint32_t n = r.U32();
    // An edge takes 24 bytes, so 48 bytes left allow two at most. The test comes before the
    // resize, so a damaged count cannot ask for a huge vector, and dividing avoids the overflow
    // that n * 24 could have.
    if (n > r.Left() / 24)
        return false;
    d.edges.resize(n);
    for (PlaneData::Edge& e : d.edges) {
        e.point = ReadVec(r);
        e.direction = ReadVec(r);
    }
    return r.Ok();
}

inline bool ReadEntry(PolygonData& d, tools::ByteReader& r)
{
    const uint32_t n = r.U32();
    // The same test with the 40 bytes of a polygon: one count and three vectors.
    if (n > r.Left() / 40)
        return false;
    d.polys.resize(n);
    for (PolygonData::Poly& p : d.polys) {
        p.corners = r.U32();
        p.origin = ReadVec(r);
        p.edge = ReadVec(r);
        p.second = ReadVec(r);
    }
    return r.Ok();
}

// The caller must set `version`, `sprite` and `model` first; they are not part of the data, and
// the branches depend on them.
inline bool ReadEntry(EmitterData& d, tools::ByteReader& r)
{
    if (d.version >= 3) {
        for (float& v : d.matrix)
            v = r.F32();
    } else {
        d.position = ReadVec(r);
        d.direction = ReadVec(r);
    }
    for (float* v : {&d.offAxis, &d.offAxisSpread, &d.offPlane, &d.offPlaneSpread, &d.emitSpeed, &d.emitVariation})
        *v = r.F32();
    d.respawn = r.U32();
    d.lifespan = r.F32();
    d.emitRate = r.F32();
    d.maxParticles = r.I32();
    const uint32_t forces = r.U32(), planes = r.U32();
    // Even an empty string takes four bytes with its terminator and padding, so neither list can
    // have more names than a quarter of the bytes left.
    if (forces > r.Left() / 4 || planes > r.Left() / 4)
        return false;
    d.forces.resize(forces);
    d.planes.resize(planes);
    for (std::string& n : d.forces)
        n = r.String();
    for (std::string& n : d.planes)
        n = r.String();
    d.polygonMode = r.U32();
    // Tests the value just read, as the writer tested the one it had just written; a different
    // condition here would shift all that follows.
    if (d.polygonMode)
        d.polygon = r.String();
    if (d.version >= 2)
        for (float& v : d.wobble)
            v = r.F32();
    d.spawnEmitter = r.String();
    // The spawn values are there only if the name is not empty; otherwise the defaults stay and
    // are not printed.
    if (!d.spawnEmitter.empty()) {
        for (uint32_t* v : {&d.dieOnCollision, &d.spawnOnCollision, &d.spawnOnDeath, &d.spawnAlongPath})
            *v = r.U32();
        d.spawnGenerations = r.I32();
        d.spawnProbability = r.F32();
        d.spawnCount = r.I32();
        for (float* v : {&d.spawnCountRandomness, &d.spawnSpeedMin, &d.spawnSpeedMax, &d.spawnScaleMin,
                         &d.spawnScaleMax, &d.spawnSpread, &d.spawnInterval, &d.spawnStagger})
            *v = r.F32();
    }
    d.material = r.String();
    if (d.sprite || d.model)
        for (float* v : {&d.size, &d.sizeSpread, &d.growTime, &d.shrinkTime, &d.spinSpeed, &d.spinSpeedSpread,
                         &d.startAngle, &d.startAngleSpread})
            *v = r.F32();
    // A model entry stops here, before the colours, as in EmitterData::Write.
    if (d.model) {
        d.randomAxis = r.U32();
        d.spinAxis = ReadVec(r);
        d.reserved = r.F32();
        return r.Ok();
    }
    d.colourInterpolate = r.I32();
    for (auto& c : d.colours)
        for (uint8_t& b : c)
            b = r.U8();
    d.colourMid = r.F32();
    return r.Ok();
}

// A word or name that the text cannot carry as it stands.
inline bool TextCanCarry(const std::string& name)
{
    // "-" would read back as an empty name, and CompileText refuses anything longer than 255.
    // Below, '#' would start a comment and a blank would split the name. An empty name passes, so
    // DescribeFile tests for that itself.
    if (name == "-" || name.size() > 255)
        return false;
    for (char c : name)
        if (c == '#' || std::isspace(static_cast<unsigned char>(c)) || std::iscntrl(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// Describes a little-endian asset file of particle entries (one block or
// more, each entry without chunks). False with a message for anything else,
// or for an entry whose description would not compile back to the same bytes.
inline bool DescribeFile(const std::vector<uint8_t>& bytes, std::string* text, std::string* error)
{
    tools::ByteReader r(bytes.data(), bytes.size());
    std::ostringstream out;
    // Goes on block by block until no bytes are left; empty input gives an empty text and true.
    while (r.Left() > 0) {
        const uint32_t magic = r.U32(), kind = r.U32();
        r.U32();
        const uint32_t count = r.U32();
        if (!r.Ok() || magic != ast::Code("PXAS") || kind != ast::Code("SETF"))
            return *error = "not a little-endian asset block", false;
        for (uint32_t i = 0; i < count; ++i) {
            // Taken before the entry's header, so that the comparison below covers header, name
            // and data.
            const size_t start = r.Pos();
            const uint32_t type = r.U32(), version = r.U32(), size = r.U32(), chunks = r.U32();
            const std::string name = r.String();
            const uint8_t* data = r.Bytes(size);
            // Chunks are stepped over and not described. An entry that has them then fails the
            // comparison, since the compiled copy has none.
            r.Skip(chunks);
            // Must come before `data` is used, because the sizes come from the file.
            if (!r.Ok())
                return *error = "entry " + std::to_string(i) + " runs past the end", false;
            if (name.empty() || !TextCanCarry(name))
                return *error = "entry '" + name + "' cannot be described", false;
            // A reader over this entry's data alone keeps a wrong count from running on into the
            // next entry.
            tools::ByteReader body(data, size);
            TextPrinter p;
            // If reading fails, Visit still prints what there is, but that text is dropped below.
            bool read = false;
            std::string head;
            if (type == ast::Code("FRCE")) {
                ForceData d;
                read = ReadEntry(d, body);
                Visit(d, p);
                head = "force " + name;
            } else if (type == ast::Code("PLNE")) {
                PlaneData d;
                read = ReadEntry(d, body);
                Visit(d, p);
                head = "plane " + name;
            } else if (type == ast::Code("POLY")) {
                PolygonData d;
                read = ReadEntry(d, body);
                Visit(d, p);
                head = "polygons " + name;
            } else if ((type == ast::Code("PRPT") || type == ast::Code("PRSP") || type == ast::Code("PRMD")) &&
                       version >= 1 && version <= 3) {
                EmitterData d;
                // Set from the entry's type and version before ReadEntry and Visit, which both
                // branch on them.
                d.sprite = type == ast::Code("PRSP");
                d.model = type == ast::Code("PRMD");
                d.version = version;
                read = ReadEntry(d, body);
                Visit(d, p);
                head = std::string(d.model ? "model " : d.sprite ? "sprite " : "point ") + name + " " +
                       std::to_string(version);
            } else {
                return *error = "entry '" + name + "' is no particle entry", false;
            }
            // The description must compile back to these very bytes.
            const std::string entry = head + "\n" + p.out.str() + "end\n";
            // A new builder for each entry, so its block holds this entry and nothing else.
            ast::FileBuilder again;
            std::string why;
            // Data left over after the last known field counts as a failure, as the text could not
            // carry it.
            const bool compiled = read && body.Left() == 0 && CompileText(entry, again, &why);
            const std::vector<uint8_t>& back = again.Bytes();
            const size_t length = r.Pos() - start;
            // The first 16 bytes are the block header's four words, which the entry in the file
            // does not have directly before it in general; they are left out. The lengths are
            // compared first. Names inside the data that hold a blank or '#' fail here, and so
            // does a force with a version other than 1, because WriteEntry always writes 1.
            if (!compiled || back.size() != 16 + length ||
                !std::equal(back.begin() + 16, back.end(), bytes.begin() + std::ptrdiff_t(start)))
                return *error = "entry '" + name + "' does not read back as written", false;
            out << entry;
        }
    }
    *text = out.str();
    // *text is assigned only after the last entry has passed, so a failure leaves the caller's
    // string as it was.
    return true;
}

}  // namespace particles
