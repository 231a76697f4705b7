/*
 * Turns a placement list into bytes and back: a header with three counts, then tree types with
 * their shapes inline, then objects, then foliage. Writer and reader go through the fields in the
 * same order, so a change to one needs the same change in the other. Reading checks the sizes
 * first and refuses the whole list if they do not hold; after that it drops single bad records and
 * notes them in the list's errors. Loading fetches the file, passes its bytes to the reader and
 * frees them.
 */
#include "Shared/Utilities/SHPlacements.h"

#include "PXFile.h"

#include <cmath>
#include <cstring>

namespace {

// Collects the output bytes. Integers and floats both end up in U32, which fixes the byte order
// for the whole format.
class tWriter {
public:
    void U32(uint32_t v)
    {
        // Lowest byte first, whatever the host's order: 0x45434C50 becomes 50 4C 43 45.
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
    }
    void I32(int32_t v) { U32(uint32_t(v)); }
    void F32(float f)
    {
        // The float's bits are copied unchanged, so a value reads back exactly.
        uint32_t b;
        std::memcpy(&b, &f, 4);
        U32(b);
    }
    void Vec3(const pvector& v)
    {
        F32(v.x);
        F32(v.y);
        F32(v.z);
    }
    void Name(const std::string& s)
    {
        // Fills a fixed 32 bytes: shorter names are padded with zeros, longer ones cut. A name of
        // 32 characters or more has no terminator in the file.
        for (size_t i = 0; i < kPlacementNameBytes; ++i)
            bytes.push_back(i < s.size() ? uint8_t(s[i]) : 0);
    }
    std::vector<uint8_t> bytes;
};

// Reads little-endian fields; every read is checked against the end.
class tReader {
public:
    // Keeps only a pointer, so the bytes must outlive the reader.
    tReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    // Cannot wrap below zero, because m_at moves only after a check that enough bytes are left.
    size_t Left() const { return m_size - m_at; }
    bool U32(uint32_t* v)
    {
        // A failed read leaves both the position and the output untouched.
        if (Left() < 4)
            return false;
        *v = uint32_t(m_data[m_at]) | uint32_t(m_data[m_at + 1]) << 8 | uint32_t(m_data[m_at + 2]) << 16 |
             uint32_t(m_data[m_at + 3]) << 24;
        m_at += 4;
        return true;
    }
    bool I32(int32_t* v)
    {
        uint32_t u;
        if (!U32(&u))
            return false;
        *v = int32_t(u);
        return true;
    }
    bool F32(float* f)
    {
        uint32_t u;
        if (!U32(&u))
            return false;
        std::memcpy(f, &u, 4);
        return true;
    }
    bool Vec3(pvector* v) { return F32(&v->x) && F32(&v->y) && F32(&v->z); }
    bool Name(std::string* s)
    {
        if (Left() < kPlacementNameBytes)
            return false;
        const char* p = reinterpret_cast<const char*>(m_data + m_at);
        // The length is bounded because a full 32-byte name has no terminator. The characters are
        // copied, so the name does not depend on the buffer.
        s->assign(p, strnlen(p, kPlacementNameBytes));
        // Steps over the padding too, whatever the name's length.
        m_at += kPlacementNameBytes;
        return true;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

bool Finite(const float* v, int n)
{
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}
bool Finite(const pvector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

std::string Quote(const std::string& name)
{
    // Names come from the file, so control and non-ASCII characters become '?' to keep an error on
    // one readable line.
    std::string out = "\"";
    for (char c : name)
        out += (c >= 0x20 && c < 0x7f) ? c : '?';
    return out + "\"";
}

}  // namespace

std::vector<uint8_t> SHPlacements_Write(const tSHPlacements& list)
{
    tWriter w;
    w.U32(kPlacementMagic);
    w.U32(kPlacementVersion);
    // The counts go ahead of the records so that the reader can check the size before it reserves
    // memory.
    w.U32(uint32_t(list.treeTypes.size()));
    w.U32(uint32_t(list.objects.size()));
    w.U32(uint32_t(list.foliage.size()));
    for (const tSHPlacements::tTreeType& t : list.treeTypes) {
        w.Name(t.name);
        // Shapes follow their type directly, which makes its size vary: 2 shapes take 36 + 2 * 40
        // = 116 bytes.
        w.U32(uint32_t(t.shapes.size()));
        for (const tSHPlacements::tShape& s : t.shapes) {
            w.I32(s.kind);
            for (const float* field : {s.position, s.dimensions, s.angles})
                for (int i = 0; i < 3; ++i)
                    w.F32(field[i]);
        }
    }
    for (const tSHPlacements::tObject& o : list.objects) {
        w.Name(o.name);
        w.Vec3(o.position);
        w.F32(o.heading);
        w.F32(o.extra[0]);
        w.F32(o.extra[1]);
    }
    for (const tSHPlacements::tFoliage& f : list.foliage) {
        w.I32(f.treeType);
        w.Vec3(f.position);
        w.F32(f.rotation);
        w.F32(f.size);
        w.I32(f.lightMask);
        w.F32(f.distance);
    }
    // A member is not moved implicitly on return; without std::move the vector would be copied.
    return std::move(w.bytes);
}

bool SHPlacements_Read(const uint8_t* data, size_t size, tSHPlacements* out, const tSHPlacementNameCheck& knownModel,
                       const tSHPlacementNameCheck& knownTree)
{
    *out = tSHPlacements();
    // Clears what was read so far, including notes on single records, so a refused list carries
    // just this one error.
    auto refuse = [out](const std::string& why) {
        *out = tSHPlacements();
        out->errors.push_back("placement list refused: " + why);
        return false;
    };
    // Null data is read as zero bytes and so refused as shorter than the header.
    tReader r(data ? data : reinterpret_cast<const uint8_t*>(""), data ? size : 0);
    uint32_t magic = 0, version = 0, types = 0, objects = 0, foliage = 0;
    if (!r.U32(&magic) || !r.U32(&version) || !r.U32(&types) || !r.U32(&objects) || !r.U32(&foliage))
        return refuse("shorter than its header");
    if (magic != kPlacementMagic)
        return refuse("not a placement list");
    if (version != kPlacementVersion)
        return refuse("version " + std::to_string(version) + " is not " + std::to_string(kPlacementVersion));
    // Every count must fit the bytes left before anything is reserved.
    const uint64_t fixed = uint64_t(types) * kPlacementTreeTypeBytes + uint64_t(objects) * kPlacementObjectBytes +
                           uint64_t(foliage) * kPlacementFoliageBytes;
    // A lower bound, since shapes are not counted yet: 2 types, 3 objects and 10 foliage need 72 +
    // 168 + 320 = 560 bytes. The sums are 64-bit, so 32-bit counts cannot overflow them. This also
    // limits the size of keptType below.
    if (fixed > r.Left())
        return refuse("its counts need more bytes than it holds");

    // Kept index of each tree type in the file, -1 when refused.
    std::vector<int32_t> keptType(types, -1);
    for (uint32_t t = 0; t < types; ++t) {
        tSHPlacements::tTreeType type;
        uint32_t shapes = 0;
        if (!r.Name(&type.name) || !r.U32(&shapes))
            return refuse("tree type " + std::to_string(t) + " is cut short");
        // The shape count is known only here, so it gets its own check before the loop trusts it.
        if (uint64_t(shapes) * kPlacementShapeBytes > r.Left())
            return refuse("tree type " + std::to_string(t) + " has more shapes than the list holds");
        for (uint32_t s = 0; s < shapes; ++s) {
            tSHPlacements::tShape shape;
            bool ok = r.I32(&shape.kind);
            for (float* field : {shape.position, shape.dimensions, shape.angles})
                for (int i = 0; i < 3; ++i)
                    ok = ok && r.F32(&field[i]);
            if (!ok)
                return refuse("tree type " + std::to_string(t) + " is cut short");
            // The shape's bytes are already consumed, so leaving it out does not shift what
            // follows. Its type is kept with the remaining shapes.
            const std::string where = "tree type " + Quote(type.name) + " shape " + std::to_string(s);
            if (shape.kind < 0 || shape.kind > 2)
                out->errors.push_back(where + ": kind " + std::to_string(shape.kind) + " is not 0, 1 or 2");
            else if (!Finite(shape.position, 3) || !Finite(shape.dimensions, 3) || !Finite(shape.angles, 3))
                out->errors.push_back(where + ": a number is not finite");
            else
                type.shapes.push_back(shape);
        }
        // Tested only after the shapes are read, so that skipping the type leaves the reader at
        // the next one.
        if (knownTree && !knownTree(type.name.c_str())) {
            out->errors.push_back("tree type " + Quote(type.name) + ": unknown tree");
            continue;
        }
        // The index is the number of types kept so far: of three types with the second refused,
        // the map is 0, -1, 1.
        keptType[t] = int32_t(out->treeTypes.size());
        out->treeTypes.push_back(std::move(type));
    }
    // With the shapes consumed, the rest has a known size and must match exactly, so extra bytes
    // are refused too. This is also why the reads below ignore their results: they cannot run out.
    if (uint64_t(objects) * kPlacementObjectBytes + uint64_t(foliage) * kPlacementFoliageBytes != r.Left())
        return refuse("its length does not match its counts");
    for (uint32_t i = 0; i < objects; ++i) {
        tSHPlacements::tObject o;
        r.Name(&o.name);
        r.Vec3(&o.position);
        r.F32(&o.heading);
        r.F32(&o.extra[0]);
        r.F32(&o.extra[1]);
        const std::string where = "object " + std::to_string(i) + " " + Quote(o.name);
        if (o.name.empty() || (knownModel && !knownModel(o.name.c_str())))
            out->errors.push_back(where + ": unknown model");
        else if (!Finite(o.position) || !Finite(&o.heading, 1) || !Finite(o.extra, 2))
            out->errors.push_back(where + ": a number is not finite");
        else
            out->objects.push_back(o);
    }
    for (uint32_t i = 0; i < foliage; ++i) {
        tSHPlacements::tFoliage f;
        r.I32(&f.treeType);
        r.Vec3(&f.position);
        r.F32(&f.rotation);
        r.F32(&f.size);
        r.I32(&f.lightMask);
        r.F32(&f.distance);
        const std::string where = "foliage " + std::to_string(i);
        // The range tests come first because the index is used on keptType right after. Foliage of
        // a refused type is dropped with it, and the message gives the index as the file has it.
        if (f.treeType < 0 || uint32_t(f.treeType) >= types || keptType[size_t(f.treeType)] < 0)
            out->errors.push_back(where + ": unknown tree type " + std::to_string(f.treeType));
        else if (!Finite(f.position) || !std::isfinite(f.rotation) || !std::isfinite(f.size) ||
                 !std::isfinite(f.distance))
            out->errors.push_back(where + ": a number is not finite");
        else {
            // File index to kept index: with the map 0, -1, 1, foliage of type 2 now points at
            // type 1.
            f.treeType = keptType[size_t(f.treeType)];
            out->foliage.push_back(f);
        }
    }
    // True even when records were left out; callers have to look at errors for those.
    return true;
}

bool SHPlacements_Load(const char* path, tSHPlacements* out, const tSHPlacementNameCheck& knownModel,
                       const tSHPlacementNameCheck& knownTree)
{
    void* buffer = nullptr;
    const uint64_t size = PXFile_Load(path, 0x80100000u, &buffer, 0);
    // An empty file counts as unreadable, and a buffer that came with it is still freed.
    if (!size || !buffer) {
        if (buffer)
            PXFile_Free(buffer);
        *out = tSHPlacements();
        out->errors.push_back(std::string("placement list: cannot read \"") + path + "\"");
        return false;
    }
    const bool ok = SHPlacements_Read(static_cast<const uint8_t*>(buffer), size_t(size), out, knownModel, knownTree);
    // Freed on success and failure alike; the list holds copies and no pointers into the buffer.
    PXFile_Free(buffer);
    return ok;
}
