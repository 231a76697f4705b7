/*
 * Turns plain structs into the bytes of an animation-list entry. ListFile::WriteEntry writes the
 * chunks in the order given and takes their bytes from Payload; for a data record that calls
 * Record::Block, which calls Channel::Data for the keys, and compressed keys go through
 * EncodeVector or EncodeQuat. Multi-byte values are written low byte first, and offsets are read
 * off the growing buffer's size. Values are not validated, so a caller who wants a well-formed
 * file has to keep frame counts, key counts and bone counts in agreement.
 */
#pragma once
// A small writer of 'ALST' animation-list entries for the tests, the fuzz
// seeds and the benchmark: skeletons, data records with track blocks in
// every key form (plain, compressed, sub-headers, remapped keys), root
// records and event tracks, and the animations. Fields can be set to bad
// values to see the loader refuse them.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tools/asttool/AstWriter.h"

namespace anim_test {

using Vec = std::array<float, 3>;
using Quat = std::array<float, 4>;  // x, y, z, w

// The encoders the loader's decoders invert.
inline std::array<uint8_t, 8> EncodeVector(const Vec& v)
{
    // Each component becomes a 21-bit number in steps of 1/1024, with zero at 524287, so 1.0
    // becomes 525311. The clamp limits the range to about -512 to 1536, and values outside it are
    // pinned to the nearest end.
    uint32_t n[3];
    for (int i = 0; i < 3; ++i) {
        const double q = std::round(double(v[size_t(i)]) * 1024.0 + 524287.0);
        n[i] = uint32_t(std::clamp(q, 0.0, 2097151.0));
    }
    // The first word collects the top five bits of the three numbers, x highest, and the other
    // words hold their low 16 bits. A zero vector is 0x7FFFF three times, which gives 0x1CE7 and
    // then 0xFFFF three times.
    const uint16_t w[4] = {uint16_t((n[0] >> 16) << 10 | (n[1] >> 16) << 5 | (n[2] >> 16)), uint16_t(n[0]),
                           uint16_t(n[1]), uint16_t(n[2])};
    std::array<uint8_t, 8> out{};
    for (int i = 0; i < 4; ++i) {
        out[size_t(2 * i)] = uint8_t(w[i]);
        out[size_t(2 * i + 1)] = uint8_t(w[i] >> 8);
    }
    return out;
}

// Leaves out the component of largest magnitude and stores the other three in 15 bits each. The
// missing one can be worked out from the unit length, so q has to be normalised. On a tie the
// earlier component is the one left out.
inline std::array<uint8_t, 6> EncodeQuat(Quat q)
{
    int big = 0;
    for (int i = 1; i < 4; ++i)
        if (std::fabs(q[size_t(i)]) > std::fabs(q[size_t(big)]))
            big = i;
    // The sign of the omitted component is not stored. Since q and -q are the same rotation,
    // flipping all four makes it positive without changing the result.
    if (q[size_t(big)] < 0)
        for (float& c : q)
            c = -c;
    // With the largest component gone, none of the rest can exceed 1/sqrt(2) in magnitude for a
    // unit quaternion. That range maps to 0 through 32767, which keeps the top bit of each word
    // free for the marks below.
    const double scale = 32767.0 / std::sqrt(2.0), k = 1.0 / std::sqrt(2.0);
    uint16_t w[3];
    int j = 0;
    for (int i = 0; i < 4; ++i)
        if (i != big)
            w[j++] = uint16_t(std::clamp(std::round((double(q[size_t(i)]) + k) * scale), 0.0, 32767.0));
    // Top bits place the omitted component: 0 -> x, 10 -> y, 110 -> z, 111 -> w.
    if (big >= 1)
        w[0] |= 0x8000;
    if (big >= 2)
        w[1] |= 0x8000;
    if (big >= 3)
        w[2] |= 0x8000;
    std::array<uint8_t, 6> out{};
    for (int i = 0; i < 3; ++i) {
        out[size_t(2 * i)] = uint8_t(w[i]);
        out[size_t(2 * i + 1)] = uint8_t(w[i] >> 8);
    }
    return out;
}

struct Bytes {
    std::vector<uint8_t> b;
    void U8(uint8_t v) { b.push_back(v); }
    void U16(uint16_t v)
    {
        U8(uint8_t(v));
        U8(uint8_t(v >> 8));
    }
    void U32(uint32_t v)
    {
        U16(uint16_t(v));
        U16(uint16_t(v >> 16));
    }
    void F32(float f)
    {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        U32(u);
    }
    // Pads to a multiple of four counted from the start of this buffer: 5 bytes grow to 8, and 8
    // stay as they are. A piece built separately keeps its alignment only if it is appended at an
    // aligned place.
    void Pad4()
    {
        while (b.size() % 4)
            U8(0);
    }
};

// One channel of a track: its keys in one of the forms.
struct Channel {
    // Also the bit number in the track's flags. It must be below 15, since Block writes data for
    // channels 0 to 14 only.
    uint32_t channel = 0;
    std::vector<Vec> vectors;    // channels 0 and 8
    std::vector<Quat> quats;     // channels 1 and 10
    std::vector<uint8_t> bytes;  // channel 4, or channel 3's weights (n a frame)
    uint8_t weightsPerFrame = 0;  // channel 3
    std::vector<std::array<float, 2>> pairs;  // channel 14
    bool compressed = false;  // with sub-headers (otherwise the track's flags say)
    std::vector<uint8_t> remap;  // with sub-headers: key index per frame

    // The channel's data as the track block holds it.
    std::vector<uint8_t> Data(bool subHeaders) const
    {
        // Vectors, quaternions and pairs are written whenever they are filled, whatever the
        // channel number, so only the list that suits the channel should have content. The byte
        // list is written for channels 3 and 4 alone.
        Bytes keys;
        for (const Vec& v : vectors) {
            if (compressed)
                for (uint8_t x : EncodeVector(v))
                    keys.U8(x);
            else
                for (float f : v)
                    keys.F32(f);
        }
        for (const Quat& q : quats) {
            if (compressed)
                for (uint8_t x : EncodeQuat(q))
                    keys.U8(x);
            else
                for (float f : q)
                    keys.F32(f);
        }
        if (channel == 3) {
            keys.U8(weightsPerFrame);
            keys.b.insert(keys.b.end(), bytes.begin(), bytes.end());
        } else if (channel == 4) {
            keys.b.insert(keys.b.end(), bytes.begin(), bytes.end());
        }
        for (const auto& p : pairs) {
            keys.F32(p[0]);
            keys.F32(p[1]);
        }
        // Without sub-headers the keys stand alone, and a remap list is not written.
        if (!subHeaders)
            return keys.b;
        Bytes out;
        out.U16(0);
        const bool keyed = channel == 0 || channel == 1 || channel == 8 || channel == 10;
        // Bit 0 marks compressed keys and bit 1 a remap list. Channels other than 0, 1, 8 and 10
        // have both bits clear, even if the fields are set.
        out.U16(uint16_t((keyed && compressed ? 1 : 0) | (keyed && !remap.empty() ? 2 : 0)));
        if (keyed && !remap.empty()) {
            // The distance to the keys counts from the end of this field. Five remap bytes give 8,
            // and the padding adds the other three. Padding the whole buffer agrees with this
            // because the eight bytes ahead of the list are already a multiple of four.
            const uint32_t keysAt = uint32_t((remap.size() + 3) & ~size_t(3));
            out.U32(keysAt);
            out.b.insert(out.b.end(), remap.begin(), remap.end());
            out.Pad4();
        }
        out.b.insert(out.b.end(), keys.b.begin(), keys.b.end());
        return out.b;
    }
};

struct Track {
    bool subHeaders = false;
    bool compressedVectors = false, compressedQuats = false;  // without sub-headers
    std::vector<Channel> channels;  // in ascending channel order
    // Values written instead of the computed ones (bad-input tests).
    int64_t tableOffset = -1, dataOffset = -1;
    // Negative entries can be written too, so the marker for "not set" is INT32_MIN instead of -1.
    // Only the low 16 bits reach the file.
    int32_t firstEntry = INT32_MIN;
    // Such a channel bit still takes a place in the offset table, with an entry of 0.
    uint32_t extraFlags = 0;  // channel bits present without data
};

struct Event {
    float frame = 0, value = 0, duration = 0;
    uint32_t data = 0;
    std::string name;
    bool unterminated = false;  // 64 name characters without an end
};
struct EventTrack {
    std::string name;
    std::vector<Event> events;
    // Because -2 is the marker, a count of -1 can still be written as a bad value.
    int32_t count = -2;  // -2: the number of events
};

struct Record {
    int32_t skeleton = 0;
    uint32_t frames = 1;
    float rate = 30.0f;
    std::vector<Track> tracks;  // one per bone of the skeleton
    std::vector<std::array<float, 8>> roots;  // root records
    std::vector<EventTrack> eventTracks;
    int32_t blockSize = -1;  // -1: the block's size; else written as given

    std::vector<uint8_t> Block() const
    {
        // The block starts with a 12-byte header for each track, followed by each track's offset
        // table and data. The headers are reserved here and filled in at the end of each track's
        // turn, when its offsets are known.
        Bytes out;
        out.b.resize(tracks.size() * 12);
        for (size_t t = 0; t < tracks.size(); ++t) {
            const Track& tr = tracks[t];
            uint32_t flags = tr.extraFlags | (tr.subHeaders ? 0x10000000u : 0) |
                             (tr.compressedQuats ? 0x20000000u : 0) | (tr.compressedVectors ? 0x40000000u : 0);
            for (const Channel& c : tr.channels)
                flags |= 1u << c.channel;
            // Counts the channel bits alone, since the form flags lie above bit 14. The table
            // needs one entry for each channel marked present, whether or not it has data.
            const uint32_t present = uint32_t(__builtin_popcount(flags & 0x7FFF));
            const uint32_t table = uint32_t(out.b.size());
            for (uint32_t i = 0; i < present; ++i)
                out.U16(0);
            out.Pad4();
            // Entries count in units of four bytes from here. One track with a plain position and
            // rotation for one frame has its table at 12, its base at 16, and the entries 0 and 3,
            // as the position takes 12 bytes.
            const uint32_t base = uint32_t(out.b.size());
            // The position in the table is the channel's rank among those present, not its number.
            uint32_t rank = 0;
            for (uint32_t c = 0; c < 15; ++c) {
                if (!(flags & (1u << c)))
                    continue;
                int32_t entry = 0;
                for (const Channel& ch : tr.channels)
                    if (ch.channel == c) {
                        // Works on a copy because, without sub-headers, the track's flags decide
                        // the form: channels 1 and 10 follow the quaternion flag and the rest the
                        // vector flag. The channel's own setting counts only with sub-headers.
                        Channel form = ch;
                        if (!tr.subHeaders)
                            form.compressed = (c == 1 || c == 10) ? tr.compressedQuats : tr.compressedVectors;
                        const std::vector<uint8_t> data = form.Data(tr.subHeaders);
                        // The entry is a count of whole four-byte units, so the data has to begin
                        // on such a boundary or the division would lose the remainder.
                        out.Pad4();
                        entry = int32_t((out.b.size() - base) / 4);
                        out.b.insert(out.b.end(), data.begin(), data.end());
                    }
                if (rank == 0 && tr.firstEntry != INT32_MIN)
                    entry = tr.firstEntry;
                out.b[table + 2 * rank] = uint8_t(entry);
                out.b[table + 2 * rank + 1] = uint8_t(uint32_t(entry) >> 8);
                ++rank;
            }
            out.Pad4();
            // Flags, table offset and data offset, both offsets from the start of the block. An
            // override of zero or more is written as given, even when it points outside the block.
            const uint32_t words[3] = {flags, tr.tableOffset >= 0 ? uint32_t(tr.tableOffset) : table,
                                       tr.dataOffset >= 0 ? uint32_t(tr.dataOffset) : base};
            for (int w = 0; w < 3; ++w)
                for (int k = 0; k < 4; ++k)
                    out.b[t * 12 + size_t(w) * 4 + size_t(k)] = uint8_t(words[w] >> (8 * k));
        }
        return out.b;
    }
};

struct Bone {
    std::string name;
    int32_t parent = -1;
    // Payload replaces -1 with the bone's own index, so a mirror of -1 cannot be written to the
    // file.
    int32_t mirror = -1;  // -1: the bone itself
    Vec scale{1, 1, 1};
    Vec translation{0, 0, 0};
    bool unterminated = false;  // 32 name characters without an end
};

struct Anim {
    uint32_t id = 0, flags = 0x40000;
    float cue1 = -1, cue2 = -1;
    uint32_t data = 0;
};

struct ListFile {
    std::vector<std::vector<Bone>> skeletons;
    std::vector<Record> records;
    std::vector<Anim> anims;
    uint32_t dataVersion = 4, listVersion = 1;
    // WriteEntry follows this list literally, so a test can reorder, repeat or leave out chunks.
    std::vector<uint32_t> order{ast::Code("SKEL"), ast::Code("DATA"), ast::Code("LIST")};

    std::vector<uint8_t> Payload(uint32_t code) const
    {
        Bytes out;
        if (code == ast::Code("SKEL")) {
            out.U32(uint32_t(skeletons.size()));
            for (const auto& s : skeletons) {
                out.U16(uint16_t(s.size()));
                out.U16(0);
                for (size_t i = 0; i < s.size(); ++i) {
                    const Bone& b = s[i];
                    char name[32] = {};
                    // At most 31 characters are copied into the zeroed field, so a longer name is
                    // cut and still ends in a zero. The unterminated case then overwrites all 32.
                    std::memcpy(name, b.name.data(), std::min<size_t>(b.name.size(), 31));
                    if (b.unterminated)
                        std::memset(name, 'x', 32);
                    out.b.insert(out.b.end(), name, name + 32);
                    out.U32(0);
                    out.U32(uint32_t(b.parent));
                    out.U32(uint32_t(b.mirror == -1 ? int32_t(i) : b.mirror));
                    out.U32(0);
                    for (float f : b.scale)
                        out.F32(f);
                    out.U32(0);
                    for (float f : b.translation)
                        out.F32(f);
                    out.U32(0);
                }
            }
        } else if (code == ast::Code("DATA")) {
            out.U32(uint32_t(records.size()));
            for (const Record& r : records) {
                out.U32(0);
                out.U32(uint32_t(r.skeleton));
                out.U32(r.frames);
                out.F32(r.rate);
                const std::vector<uint8_t> block = r.tracks.empty() ? std::vector<uint8_t>() : r.Block();
                // The block's bytes follow in full whatever size is written here, so an override
                // makes the size disagree with the data.
                out.U32(r.blockSize >= 0 ? uint32_t(r.blockSize) : uint32_t(block.size()));
                out.b.insert(out.b.end(), block.begin(), block.end());
                // Older data versions end the record sooner: version 1 has neither root records
                // nor event tracks, and versions 2 and 3 have root records only. Fields set for a
                // later version are left out without notice.
                if (dataVersion >= 2) {
                    // This is a size in bytes, 32 for each root record of eight floats, whereas
                    // the event tracks below are preceded by their number.
                    out.U32(uint32_t(r.roots.size() * 32));
                    for (const auto& rr : r.roots)
                        for (float f : rr)
                            out.F32(f);
                }
                if (dataVersion >= 4) {
                    out.U32(uint32_t(r.eventTracks.size()));
                    for (const EventTrack& t : r.eventTracks) {
                        out.U32(0);
                        char name[32] = {};
                        std::memcpy(name, t.name.data(), std::min<size_t>(t.name.size(), 31));
                        out.b.insert(out.b.end(), name, name + 32);
                        out.U32(uint32_t(t.count == -2 ? int32_t(t.events.size()) : t.count));
                        for (const Event& e : t.events) {
                            out.F32(e.frame);
                            out.U32(e.data);
                            out.F32(e.duration);
                            out.F32(e.value);
                            char en[64] = {};
                            std::memcpy(en, e.name.data(), std::min<size_t>(e.name.size(), 63));
                            if (e.unterminated)
                                std::memset(en, 'x', 64);
                            out.b.insert(out.b.end(), en, en + 64);
                        }
                    }
                }
            }
        } else {
            out.U32(uint32_t(anims.size()));
            for (const Anim& a : anims) {
                out.U32(a.id);
                out.U32(a.flags);
                out.F32(a.cue1);
                out.F32(a.cue2);
                out.U32(a.data);
            }
        }
        return out.b;
    }

    void WriteEntry(ast::FileBuilder& f, const std::string& name) const
    {
        f.BeginEntry(ast::Code("ALST"), name);
        for (uint32_t code : order) {
            // Chunks other than DATA and LIST get version 0. The data version also changes what
            // Payload writes, while the list version changes only the number in the chunk header.
            const uint32_t version = code == ast::Code("DATA") ? dataVersion : code == ast::Code("LIST") ? listVersion : 0;
            f.BeginChunk(code, 0, version);
            const std::vector<uint8_t> p = Payload(code);
            f.Data().Raw(p.data(), p.size());
            f.EndChunk();
        }
        f.EndEntry();
    }
};

// A track of plain keys: positions and rotations for every frame.
inline Track KeyedTrack(const std::vector<Vec>& positions, const std::vector<Quat>& rotations, bool compressed = false)
{
    // The number of keys is not checked against Record::frames, which the caller sets separately.
    Track t;
    t.compressedVectors = t.compressedQuats = compressed;
    Channel p;
    p.channel = 0;
    p.vectors = positions;
    Channel r;
    r.channel = 1;
    r.quats = rotations;
    // An empty list leaves its channel out altogether, so neither a flag bit nor a table entry is
    // written for it.
    if (!positions.empty())
        t.channels.push_back(p);
    if (!rotations.empty())
        t.channels.push_back(r);
    return t;
}

// One frame of a bone at rest: no channels.
inline Track Rest()
{
    // Block gives such a track zero flags and an empty table, so its table and data offsets are
    // the same.
    return Track{};
}

// A skeleton of `n` bones named b0..b(n-1), every bone a child of the one
// before it except bone 0, each its own mirror.
inline std::vector<Bone> Chain(int n)
{
    std::vector<Bone> bones(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        bones[size_t(i)].name = "b" + std::to_string(i);
        // Bone 0 gets -1, the mark for no parent.
        bones[size_t(i)].parent = i - 1;
    }
    return bones;
}

}  // namespace anim_test
