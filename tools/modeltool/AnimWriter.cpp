// Animation list and tree writer of the model tool, and their reader.
//
// A track block starts with one 12-byte header per bone {channel flags,
// offset of the channel-offset table, offset of the data base}; each track
// then has its table (one s16 per present channel, counting 32-bit words
// from the data base) and its channels, each starting on a 4-byte boundary.
#include "tools/modeltool/AnimWriter.h"

#include "tools/asttool/AstWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace modeltool {
namespace {

// Set in a bone's header when its channels carry sub-headers; the two compression flags below are
// then left clear and each channel states its own form.
constexpr uint32_t kSubHeaders = 0x10000000;
constexpr uint32_t kCompressedQuats = 0x20000000;
constexpr uint32_t kCompressedVectors = 0x40000000;
// Once the largest component of a unit quaternion is left out, the others lie within 1/sqrt(2) of
// zero. Bias and scale map that span of sqrt(2) onto 0 to 32767, which leaves the top bit of each
// word free.
constexpr double kQuatScale = 32767.0 / 1.4142135623730951;  // stored units per component unit
constexpr double kQuatBias = 0.70710678118654752;

// Writes a fixed-size name field filled up with zeros. The string must not be longer than size,
// because the subtraction is unsigned; a string of exactly size bytes gets no closing zero.
void Name(ast::Out& o, const std::string& s, size_t size)
{
    o.Raw(s.data(), s.size());
    o.Zeros(size - s.size());
}

// The key bytes of one channel, frame by frame.
std::vector<std::vector<uint8_t>> ChannelKeys(const AnimKeys& k, int channel, bool compressed, size_t frames,
                                              std::string* error)
{
    // Keys stay separate byte strings so that WriteTrack can compare them for duplicates. The clip
    // needs at least one frame, and each channel present needs a value for every frame, as the
    // vectors are indexed unchecked.
    std::vector<std::vector<uint8_t>> keys;
    for (size_t f = 0; f < frames; ++f) {
        ast::Out o;
        if (channel == 1) {
            if (compressed)
                for (uint16_t w : EncodeAnimQuat(k.rotation[f]))
                    o.U16(w);
            else
                for (float v : k.rotation[f])
                    o.F32(v);
        } else if (channel == 14) {
            o.F32(k.pair[f][0]);
            o.F32(k.pair[f][1]);
        } else {
            const std::array<float, 3>& v = channel == 0 ? k.translation[f] : k.scale[f];
            if (compressed) {
                std::array<uint16_t, 4> w;
                if (!EncodeAnimVector(v, &w)) {
                    *error = "a value lies outside the range of compressed keys (-511.999 to 1535.999)";
                    // WriteTrack takes an empty result as failure.
                    return {};
                }
                for (uint16_t x : w)
                    o.U16(x);
            } else {
                for (float x : v)
                    o.F32(x);
            }
        }
        keys.push_back(std::move(o.Bytes()));
    }
    return keys;
}

// One bone's track: its table and channels appended to `block`; the header
// is written at `header`.
bool WriteTrack(ast::Out& block, size_t header, const AnimKeys& k, size_t frames, const AnimKeyForm& form,
                std::string* error)
{
    // Translation and rotation are stored for every bone, scale and value pair just when they have
    // keys. The numbers must stay in rising order, because ReadAnimKey finds a table entry by
    // counting the lower flag bits.
    std::vector<int> channels = {0, 1};
    if (!k.scale.empty())
        channels.push_back(8);
    if (!k.pair.empty())
        channels.push_back(14);
    uint32_t flags = 0;
    for (int c : channels)
        flags |= 1u << c;
    if (form.remapped)
        flags |= kSubHeaders;
    else if (form.compressed)
        flags |= kCompressedQuats | kCompressedVectors;
    // The table is reserved with zeros and filled in once the channels' positions are known. Three
    // channels take 6 bytes, so the padding puts the data base 8 bytes after the table.
    const size_t table = block.Pos();
    for (size_t i = 0; i < channels.size(); ++i)
        block.U16(0);
    block.PadTo(4);
    const size_t base = block.Pos();
    block.PatchU32(header, flags);
    block.PatchU32(header + 4, uint32_t(table));
    block.PatchU32(header + 8, uint32_t(base));
    for (size_t i = 0; i < channels.size(); ++i) {
        const int c = channels[i];
        block.PadTo(4);
        // The padding before makes this division exact. Three 6-byte rotation keys end at byte 18,
        // for example, so the channel after them starts at byte 20, word 5.
        const size_t words = (block.Pos() - base) / 4;
        // The table entry is a signed 16-bit number. The limit applies to where a channel starts,
        // so the last channel may run on beyond it.
        if (words > 32767)
            return *error = "a bone's keys take more than 128 KB; shorten the animation", false;
        block.PatchU16(table + 2 * i, uint16_t(words));
        const bool compressible = c != 14 && form.compressed;
        const auto keys = ChannelKeys(k, c, compressible, frames, error);
        if (keys.empty())
            return false;
        if (!form.remapped) {
            for (const auto& key : keys)
                block.Raw(key.data(), key.size());
            continue;
        }
        // Sub-header: reserved, channel flags (bit 0 compressed, bit 1 remapped).
        std::vector<std::vector<uint8_t>> distinct;
        std::vector<uint8_t> remap;
        for (const auto& key : keys) {
            auto it = std::find(distinct.begin(), distinct.end(), key);
            if (it == distinct.end()) {
                // The frame table has one byte per frame and can tell 256 keys apart. At the 257th
                // distinct key the loop stops, remap stays shorter than keys, and the channel is
                // stored frame by frame after its sub-header.
                if (distinct.size() == 256)
                    break;
                distinct.push_back(key);
                it = distinct.end() - 1;
            }
            remap.push_back(uint8_t(it - distinct.begin()));
        }
        const bool remapping = c != 14 && remap.size() == keys.size();
        block.U16(0);
        block.U16(uint16_t((compressible ? 1 : 0) | (remapping ? 2 : 0)));
        if (remapping) {
            // The distance from the start of the frame table to the first key, rounded up to a
            // multiple of 4: 10 frames give 12. It has to agree with the padding below, which it
            // does because the channel and its 8 bytes before the table are aligned.
            block.U32(uint32_t((remap.size() + 3) / 4 * 4));
            block.Raw(remap.data(), remap.size());
            block.PadTo(4);
            for (const auto& key : distinct)
                block.Raw(key.data(), key.size());
        } else {
            for (const auto& key : keys)
                block.Raw(key.data(), key.size());
        }
    }
    // Lets the next bone's table start on a 4-byte boundary.
    block.PadTo(4);
    return true;
}

// Builds the key block of one clip. All bone headers are reserved in front, so ReadAnimKey reaches
// bone b at 12 * b, and WriteTrack patches each one as it appends that bone's data.
bool TrackBlock(const AnimClip& clip, const AnimKeyForm& form, std::vector<uint8_t>* out, std::string* error)
{
    ast::Out block;
    block.Zeros(12 * clip.bones.size());
    for (size_t b = 0; b < clip.bones.size(); ++b)
        if (!WriteTrack(block, 12 * b, clip.bones[b], clip.frames, form, error))
            return false;
    // The DATA record stores this size as a signed 32-bit number.
    if (block.Pos() > 0x7FFFFFFF)
        return *error = "an animation's keys take more than 2 GB", false;
    *out = std::move(block.Bytes());
    return true;
}

// A node of the animation tree under construction. The parent is an index into the same list, or
// -1 for a root group, and the variants are indices of clips.
struct Group {
    std::string name;
    int parent;
    std::vector<int16_t> variants;
};

// The tree's groups: each animation name's words are a path from the root
// group; the animation is a variant of the last group on its path.
bool Groups(const AnimDocument& doc, std::vector<Group>* groups, std::string* error)
{
    // Keyed by parent and word, so the same word under two parents makes two groups. "hero run"
    // and "hero walk" give hero (0), run (1, parent 0) and walk (2, parent 0); clip 0 lands in
    // group 1 and clip 1 in group 2.
    std::map<std::pair<int, std::string>, int> find;
    // Clip indices and the groups' first indices are stored as signed 16-bit numbers.
    if (doc.clips.size() > 32767)
        return *error = "more than 32767 animations", false;
    for (size_t i = 0; i < doc.clips.size(); ++i) {
        const std::string& name = doc.clips[i].name;
        if (name.size() > 255)
            return *error = "animation name \"" + name + "\" is longer than 255 characters", false;
        int at = -1;
        size_t p = 0;
        while (p < name.size()) {
            // Leading and repeated blanks make no empty groups.
            if (name[p] == ' ') {
                ++p;
                continue;
            }
            const size_t e = std::min(name.find(' ', p), name.size());
            const std::string word = name.substr(p, e - p);
            p = e;
            if (word.size() > 31)
                return *error = "group name \"" + word + "\" is longer than 31 characters", false;
            const auto it = find.find({at, word});
            if (it != find.end()) {
                at = it->second;
                continue;
            }
            // Keeps the highest index at 65534, since 0xFFFF stands for no parent in the file.
            if (groups->size() >= 65535)
                return *error = "more than 65535 animation groups", false;
            groups->push_back({word, at, {}});
            at = int(groups->size() - 1);
            // The variable already holds the new group's index, so the parent for the key is read
            // back from the group.
            find[{groups->at(size_t(at)).parent, word}] = at;
        }
        // Reached when the name is empty or consists of blanks.
        if (at < 0)
            return *error = "an animation name has no group in it", false;
        (*groups)[size_t(at)].variants.push_back(int16_t(i));
    }
    return true;
}

}  // namespace

// Stores each component as a 21-bit number in steps of 1/1024 with zero at 524287. The upper five
// bits of all three share the first word and the lower 16 fill a word each. (1, 0, -1) becomes
// 0x803FF, 0x7FFFF and 0x7FBFF, so the first word is 8 << 10 | 7 << 5 | 7 = 0x20E7.
bool EncodeAnimVector(const std::array<float, 3>& v, std::array<uint16_t, 4>* out)
{
    uint32_t n[3];
    for (int c = 0; c < 3; ++c) {
        const double x = std::round(double(v[size_t(c)]) * 1024.0 + 524287.0);
        // Written as a negated range test so that a NaN fails it as well. *out is untouched in
        // that case.
        if (!(x >= 0 && x <= 2097151))
            return false;
        n[c] = uint32_t(x);
    }
    (*out)[0] = uint16_t((n[0] >> 16) << 10 | (n[1] >> 16) << 5 | (n[2] >> 16));
    for (int c = 0; c < 3; ++c)
        (*out)[size_t(c) + 1] = uint16_t(n[c] & 0xFFFF);
    return true;
}

// Undoes EncodeAnimVector to within half a step, 1/2048. The difference is taken as a signed
// number because values below zero are stored under 524287; bit 15 of the first word is ignored.
std::array<float, 3> DecodeAnimVector(const uint16_t w[4])
{
    const uint32_t top[3] = {uint32_t(w[0] >> 10) & 31u, uint32_t(w[0] >> 5) & 31u, uint32_t(w[0]) & 31u};
    std::array<float, 3> v;
    for (int c = 0; c < 3; ++c)
        v[size_t(c)] = float(int32_t(top[c] << 16 | w[c + 1]) - 524287) / 1024.0f;
    return v;
}

// Normalises the quaternion, leaves out its largest component and stores the other three in 15
// bits each. For (0.5, 0.5, 0.5, 0.5) the tie keeps x as the omitted one, and each word is
// round((0.5 + 0.7071) * 23169.77) = 27968 with a clear top bit.
std::array<uint16_t, 3> EncodeAnimQuat(const std::array<float, 4>& in)
{
    std::array<double, 4> q;
    double len = 0;
    for (int c = 0; c < 4; ++c)
        q[size_t(c)] = in[size_t(c)], len += q[size_t(c)] * q[size_t(c)];
    len = std::sqrt(len);
    int largest = 0;
    for (int c = 0; c < 4; ++c) {
        // A quaternion of length zero becomes the identity. The component at largest has been
        // normalised by the time it is compared, as it never lies ahead of c.
        q[size_t(c)] = len > 0 ? q[size_t(c)] / len : (c == 3 ? 1 : 0);
        if (std::fabs(q[size_t(c)]) > std::fabs(q[size_t(largest)]))
            largest = c;
    }
    // q and -q are the same rotation. Flipping the sign to make the omitted component positive
    // lets the decoder take the positive root.
    const double sign = q[size_t(largest)] < 0 ? -1 : 1;
    std::array<uint16_t, 3> w{};
    for (int c = 0, s = 0; c < 4; ++c) {
        if (c == largest)
            continue;
        const double a = std::round((sign * q[size_t(c)] + kQuatBias) * kQuatScale);
        // Rounding errors at the ends of the range must not reach bit 15, which marks the omitted
        // component.
        w[size_t(s++)] = uint16_t(std::clamp(a, 0.0, 32767.0));
    }
    // Top bits: 0 -> x omitted; 1 0 -> y; 1 1 0 -> z; 1 1 1 -> w.
    for (int b = 0; b < 3 && b < largest; ++b)
        w[size_t(b)] |= 0x8000;
    return w;
}

// Recovers the omitted component from the unit length and uses the top bits to put it back in its
// place.
std::array<float, 4> DecodeAnimQuat(const uint16_t w[3])
{
    const float k = 0.70710678f;
    float q[3];
    for (int c = 0; c < 3; ++c)
        q[c] = float(w[c] & 0x7FFF) / (32767.0f / 1.41421356f) - k;
    // EncodeAnimQuat omits a component of at least 0.5, so for its keys this is about 0.25 or
    // more. The small and non-positive cases below concern other key data.
    float m = 1.0f - (q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
    float r = m;
    if (m > 0) {
        if (m < 1e-6f)
            m = 1e-8f;
        r = std::sqrt(m);
    }
    const bool b0 = w[0] & 0x8000, b1 = w[1] & 0x8000, b2 = w[2] & 0x8000;
    if (!b0)
        return {r, q[0], q[1], q[2]};
    if (!b1)
        return {q[0], r, q[1], q[2]};
    if (!b2)
        return {q[0], q[1], r, q[2]};
    return {q[0], q[1], q[2], r};
}

// Writes the list entry and the tree entry under one name. The groups are worked out first, so a
// bad animation name fails before anything is built, and *out is assigned at the end alone.
bool WriteAnimAsset(const AnimDocument& doc, const std::string& name, const AnimKeyForm& form,
                    std::vector<uint8_t>* out, std::string* error)
{
    std::vector<Group> groups;
    if (!Groups(doc, &groups, error))
        return false;
    ast::FileBuilder f;
    f.BeginBlock();
    f.BeginEntry(ast::Code("ALST"), name, 1);
    f.BeginChunk(ast::Code("SKEL"), 1, 1);
    ast::Out& o = f.Data();
    o.U32(uint32_t(doc.skeletons.size()));
    for (const AnimSkeleton& sk : doc.skeletons) {
        o.U16(uint16_t(sk.bones.size()));
        o.U16(0);
        // The field order and the zero words make up the 80 bytes per bone that Skeletons expects.
        for (const AnimBone& b : sk.bones) {
            Name(o, b.name, 32);
            o.U32(0);
            o.I32(b.parent);
            o.I32(b.mirror);
            o.U32(0);
            for (float v : b.scale)
                o.F32(v);
            o.U32(0);
            for (float v : b.translation)
                o.F32(v);
            o.U32(0);
        }
    }
    f.EndChunk();
    // Version 4 is the lowest that ReadAnimAsset accepts for this chunk.
    f.BeginChunk(ast::Code("DATA"), 1, 4);
    o.U32(uint32_t(doc.clips.size()));
    for (const AnimClip& clip : doc.clips) {
        std::vector<uint8_t> block;
        if (!TrackBlock(clip, form, &block, error))
            return *error = "animation " + clip.name + ": " + *error, false;
        o.U32(0);
        o.I32(clip.skeleton);
        o.U32(clip.frames);
        o.F32(clip.rate);
        o.I32(int32_t(block.size()));
        o.Raw(block.data(), block.size());
        // Given in bytes, unlike the track and event counts: 32 for each record of velocity, a
        // zero, axis and speed.
        o.I32(int32_t(clip.roots.size() * 32));
        for (const AnimRootRecord& r : clip.roots) {
            for (float v : r.velocity)
                o.F32(v);
            o.F32(0);
            for (float v : r.axis)
                o.F32(v);
            o.F32(r.speed);
        }
        o.I32(int32_t(clip.tracks.size()));
        for (const AnimEventTrack& t : clip.tracks) {
            o.U32(0);
            Name(o, t.name, 32);
            o.I32(int32_t(t.events.size()));
            for (const AnimEvent& e : t.events) {
                o.F32(e.frame);
                o.U32(e.data);
                o.F32(e.duration);
                o.F32(e.value);
                Name(o, e.name, 64);
            }
        }
    }
    f.EndChunk();
    f.BeginChunk(ast::Code("LIST"), 1, 1);
    o.U32(uint32_t(doc.clips.size()));
    for (size_t i = 0; i < doc.clips.size(); ++i) {
        const AnimClip& clip = doc.clips[i];
        o.U32(clip.id);
        o.U32(clip.flags);
        o.F32(clip.cue[0]);
        o.F32(clip.cue[1]);
        // Every clip has a data record of its own at the same position.
        o.U32(uint32_t(i));
    }
    f.EndChunk();
    f.EndEntry();

    f.BeginEntry(ast::Code("ATRE"), name, 1);
    f.BeginChunk(ast::Code("TREE"), 1, 1);
    // Remembered because the final padding counts from the start of this chunk.
    const size_t start = o.Pos();
    o.Zeros(244);
    size_t variants = 0;
    for (const Group& g : groups)
        variants += g.variants.size();
    o.I32(int32_t(groups.size()));
    o.I32(int32_t(variants));
    // Offset of the variant array: 244 zero bytes, three words and 44 bytes per group. Three
    // groups give 256 + 132 = 388.
    o.U32(uint32_t(256 + 44 * groups.size()));
    size_t first = 0;
    for (const Group& g : groups) {
        Name(o, g.name, 34);
        o.U16(g.parent < 0 ? 0xFFFF : uint16_t(g.parent));
        o.I16(0);
        o.I16(int16_t(g.variants.size()));
        o.I16(int16_t(first));
        o.I16(0);
        // The runs follow one another in group order, so the loop that writes the indices must go
        // through the groups in this same order.
        first += g.variants.size();
    }
    for (const Group& g : groups)
        for (int16_t v : g.variants)
            o.I16(v);
    // What comes before the variants is a multiple of 4 bytes, so an odd number of variants leaves
    // two bytes to fill.
    while ((o.Pos() - start) % 4)
        o.U8(0);
    f.EndChunk();
    f.EndEntry();
    f.EndBlock();
    *out = std::move(f.Bytes());
    return true;
}

}  // namespace modeltool
