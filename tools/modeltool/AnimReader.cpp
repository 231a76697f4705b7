// Reader of the animation list and tree that the model tool writes, for its
// dump and the tests. Every count and offset is checked against its bytes.
#include "tools/modeltool/AnimWriter.h"

#include "tools/asttool/AstWriter.h"
#include "tools/common/ToolReader.h"

#include <bit>
#include <cstring>

namespace modeltool {
namespace {

using In = tools::ByteReader;

// Fills out->skeletons from the SKEL payload. This has to run before Data, which compares its
// skeleton indices with the number collected here.
bool Skeletons(In& in, ReadAnimList* out)
{
    const uint32_t count = in.U32();
    for (uint32_t s = 0; s < count && in.Ok(); ++s) {
        const uint16_t bones = in.U16();
        in.U16();
        // A bone takes 80 bytes: a 32-byte name, four words, three scale floats, a word, three
        // translation floats and a last word. Testing the whole run first keeps a bad count from
        // sizing the vector.
        if (!in.Need(size_t(bones) * 80))
            return false;
        std::vector<AnimBone> sk(bones);
        for (AnimBone& b : sk) {
            b.name = in.Name(32);
            in.U32();
            b.parent = int32_t(in.U32());
            b.mirror = int32_t(in.U32());
            in.U32();
            for (float& v : b.scale)
                v = in.F32();
            in.U32();
            for (float& v : b.translation)
                v = in.F32();
            in.U32();
        }
        out->skeletons.push_back(std::move(sk));
    }
    return in.Ok();
}

// Reads the DATA records in the order WriteAnimAsset stores them: five words, the key block, the
// root records, then the event tracks. The key block is copied undecoded; ReadAnimKey picks single
// keys out of it later.
bool Data(In& in, ReadAnimList* out)
{
    const uint32_t count = in.U32();
    for (uint32_t i = 0; i < count && in.Ok(); ++i) {
        ReadAnimData d;
        in.U32();
        d.skeleton = int32_t(in.U32());
        d.frames = in.U32();
        d.rate = in.F32();
        const int32_t t = int32_t(in.U32());
        if (t > 0 && in.Need(size_t(t))) {
            const uint8_t* p = in.Bytes(size_t(t));
            d.block.assign(p, p + t);
        }
        // This is a size in bytes, not a count. A root record is eight floats, so 96 means three
        // records and 100 is refused.
        const int32_t r = int32_t(in.U32());
        if (r % 32 != 0)
            return false;
        for (int32_t k = 0; k < r / 32 && in.Ok(); ++k) {
            std::array<float, 8> rec;
            for (float& v : rec)
                v = in.F32();
            d.roots.push_back(rec);
        }
        const int32_t e = int32_t(in.U32());
        for (int32_t k = 0; k < e && in.Ok(); ++k) {
            AnimEventTrack track;
            in.U32();
            track.name = in.Name(32);
            const int32_t n = int32_t(in.U32());
            // An event takes 80 bytes: four words and a 64-byte name.
            if (n > 0 && !in.Need(size_t(n) * 80))
                return false;
            for (int32_t j = 0; j < n && in.Ok(); ++j) {
                AnimEvent ev;
                ev.frame = in.F32();
                ev.data = in.U32();
                // Duration precedes value in the file, the reverse of their order in AnimEvent.
                ev.duration = in.F32();
                ev.value = in.F32();
                ev.name = in.Name(64);
                track.events.push_back(ev);
            }
            d.tracks.push_back(std::move(track));
        }
        if (d.skeleton >= int32_t(out->skeletons.size()))
            return false;
        out->data.push_back(std::move(d));
    }
    return in.Ok();
}

// Reads the LIST entries, five words each. Every entry names its DATA record by index, so the DATA
// chunk must have been read before; refusing an index past the end lets DumpAnimList use it
// unchecked.
bool List(In& in, ReadAnimList* out)
{
    const uint32_t count = in.U32();
    if (!in.Need(size_t(count) * 20))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        ReadAnimEntry a;
        a.id = in.U32();
        a.flags = in.U32();
        a.cue[0] = in.F32();
        a.cue[1] = in.F32();
        a.data = in.U32();
        if (a.data >= out->data.size())
            return false;
        out->anims.push_back(a);
    }
    return in.Ok();
}

// Reads the TREE payload: 244 skipped bytes, three words, 44 bytes per group, and an array of
// 16-bit animation indices that the groups share. Each group owns the run of that array given by
// its first index and count.
bool Tree(const uint8_t* p, size_t size, ReadAnimList* out)
{
    In in(p, size);
    in.Skip(244);
    const int32_t groups = int32_t(in.U32()), variants = int32_t(in.U32());
    const uint32_t at = in.U32();
    // The third word is the array's offset from the start of the payload. Comparing with size -
    // at, after at > size is ruled out, keeps the unsigned subtraction from wrapping.
    if (!in.Ok() || groups < 0 || variants < 0 || size_t(groups) * 44 > in.Left() || at > size ||
        size_t(variants) * 2 > size - at)
        return false;
    for (int32_t g = 0; g < groups; ++g) {
        ReadAnimGroup grp;
        grp.name = in.Name(34);
        const uint16_t parent = in.U16();
        in.U16();
        const int16_t n = int16_t(in.U16()), first = int16_t(in.U16());
        in.U16();
        // A parent must have a lower index than its child, and 0xFFFF marks a root group. That
        // order rules out cycles, so the walk up the parents in FullName comes to an end.
        if (!in.Ok() || (parent != 0xFFFF && parent >= g) || n < 0 || first < 0 || first + n > variants)
            return false;
        grp.parent = parent == 0xFFFF ? -1 : parent;
        for (int16_t v = 0; v < n; ++v) {
            // The run was checked against the variant count, and that count against the payload,
            // so both bytes lie inside. They are joined low byte first.
            const uint8_t* e = p + at + 2 * size_t(first + v);
            grp.variants.push_back(int16_t(e[0] | e[1] << 8));
        }
        out->groups.push_back(std::move(grp));
    }
    return true;
}

}  // namespace

// Fetches one key straight from the undecoded block: bone header, then channel table, then
// optional sub-header, then key. A false result also covers a channel the bone does not store,
// such as a scale the writer left out. Results with fewer than four components are filled up with
// zeros.
bool ReadAnimKey(const ReadAnimData& d, size_t bone, int channel, uint32_t frame, std::array<float, 4>* out)
{
    const std::vector<uint8_t>& b = d.block;
    In header(b.data(), b.size());
    header.Skip(12 * bone);
    const uint32_t flags = header.U32(), table = header.U32(), base = header.U32();
    if (!header.Ok() || channel < 0 || channel > 14 || !(flags >> channel & 1) || frame >= d.frames)
        return false;
    // The table has entries for present channels alone, so the index is the number of present
    // channels below this one. With channels 0, 1, 8 and 14 present, channel 8 masks with 0x1FF,
    // counts three bits and gets rank 2.
    const int rank = std::popcount(flags & ((2u << channel) - 1)) - 1;
    if (table > b.size() || b.size() - table < 2 * size_t(rank + 1))
        return false;
    const int16_t entry = int16_t(b[table + 2 * size_t(rank)] | b[table + 2 * size_t(rank) + 1] << 8);
    // The entry counts 32-bit words and is signed, so the sum is formed in 64 bits and a negative
    // address is refused before any conversion to size_t.
    const int64_t address = int64_t(base) + 4 * int64_t(entry);
    if (address < 0 || size_t(address) > b.size())
        return false;
    const bool quat = channel == 1 || channel == 10, vector = channel == 0 || channel == 8;
    bool compressed = false;
    size_t keys = size_t(address);
    uint32_t key = frame;
    // With this flag each channel starts with its own four bytes, a reserved half and its flags,
    // and compression is decided there rather than in the bone's header.
    if (flags & 0x10000000) {
        In sub(b.data() + address, b.size() - size_t(address));
        sub.U16();
        const uint16_t cflags = sub.U16();
        keys += 4;
        if (quat || vector) {
            compressed = cflags & 1;
            // Bit 1 puts a frame table in front of the keys: a word at +4, one byte per frame from
            // +8, and the distinct keys at +8 plus that word. The frame's byte then replaces the
            // frame number as key index.
            if (cflags & 2) {
                const uint32_t offset = sub.U32();
                if (!sub.Ok() || size_t(address) + 8 + frame >= b.size() || offset > b.size())
                    return false;
                key = b[size_t(address) + 8 + frame];
                keys = size_t(address) + 8 + offset;
            }
        }
        if (!sub.Ok())
            return false;
    } else {
        compressed = quat ? (flags & 0x20000000) != 0 : vector && (flags & 0x40000000) != 0;
    }
    // Bytes per key: 6 or 16 for a rotation, 8 or 12 for a vector, 8 for the value pair. Other
    // channels get 0 and are refused below.
    const size_t size = quat ? (compressed ? 6 : 16) : vector ? (compressed ? 8 : 12) : channel == 14 ? 8 : 0;
    // Dividing the remaining bytes by the key size tests the index without a product that could
    // overflow.
    if (!size || keys > b.size() || (b.size() - keys) / size <= key)
        return false;
    In k(b.data() + keys + size_t(key) * size, size);
    *out = {0, 0, 0, 0};
    if (compressed) {
        // The elements of a braced list are evaluated left to right, so the words come in file
        // order. A vector has a fourth word, read separately because a rotation key ends after
        // three.
        uint16_t w[4] = {k.U16(), k.U16(), k.U16(), 0};
        if (vector) {
            w[3] = k.U16();
            const auto v = DecodeAnimVector(w);
            *out = {v[0], v[1], v[2], 0};
        } else {
            *out = DecodeAnimQuat(w);
        }
    } else {
        for (size_t c = 0; c < size / 4; ++c)
            (*out)[c] = k.F32();
    }
    return k.Ok();
}

// Walks the entries of the asset and parses the chunks of those that carry the wanted name and are
// an animation list or tree. Other entries are stepped over by their sizes. Chunks must come in
// the order SKEL, DATA, LIST, because each checks its indices against the one before.
bool ReadAnimAsset(const std::vector<uint8_t>& file, const std::string& name, ReadAnimList* out, std::string* error)
{
    *out = ReadAnimList{};
    In in(file.data(), file.size());
    // Reading the codes as little-endian words also settles the byte order: a file written the
    // other way round does not match.
    if (in.U32() != ast::Code("PXAS") || in.U32() != ast::Code("SETF"))
        return *error = "not a little-endian asset file", false;
    in.U32();
    const uint32_t entries = in.U32();
    bool list = false;
    for (uint32_t e = 0; e < entries && in.Ok(); ++e) {
        const uint32_t type = in.U32();
        in.U32();
        const uint32_t data = in.U32(), chunks = in.U32();
        const std::string entry = in.String();
        in.Skip(data);
        if (!in.Need(chunks))
            break;
        In c(in.Bytes(chunks), chunks);
        // A list and its tree share one name, so the type is tested too. The tree is optional
        // here; just the list must be found.
        const bool mine = entry == name && (type == ast::Code("ALST") || type == ast::Code("ATRE"));
        list = list || (mine && type == ast::Code("ALST"));
        while (mine && c.Ok() && c.Left() > 0) {
            const uint32_t code = c.U32(), version = c.U32();
            c.U32();
            const uint32_t size = c.U32();
            if (!c.Need(size))
                break;
            const uint8_t* p = c.Bytes(size);
            In payload(p, size);
            // A chunk with an unknown code leaves this true and is skipped. The list chunks must
            // also be used up to the last byte, while the tree may end in padding.
            bool ok = true;
            if (type == ast::Code("ATRE") && code == ast::Code("TREE"))
                ok = Tree(p, size, out);
            else if (code == ast::Code("SKEL"))
                ok = Skeletons(payload, out) && payload.Left() == 0;
            else if (code == ast::Code("DATA"))
                ok = version >= 4 && Data(payload, out) && payload.Left() == 0;
            else if (code == ast::Code("LIST"))
                ok = List(payload, out) && payload.Left() == 0;
            if (!ok)
                return *error = "chunk " + ast::CodeText(code) + " of \"" + name + "\" is damaged", false;
        }
        if (!c.Ok())
            return *error = "the entries of \"" + name + "\" are cut short", false;
    }
    if (!in.Ok())
        return *error = "the file is cut short", false;
    if (!list)
        return *error = "the file has no animation list \"" + name + "\"", false;
    return true;
}

}  // namespace modeltool
