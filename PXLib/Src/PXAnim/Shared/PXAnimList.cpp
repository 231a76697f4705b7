// Animation lists: the 'ALST' asset, its three chunks and the checks that
// make every later read of a track block stay inside it.

#include "PXAnimList.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "PXAnimBytes.h"
#include "PXAnimTree.h"
#include "PXAssetGroup.h"
#include "PXChunkPayload.h"
#include "PXDebug.h"
#include "PXDisplayFrame.h"
#include "PXStateGraph.h"
#include "PXGraphNodes.h"
#include "PXStream.h"

using namespace pxanim;

namespace {

// Smallest payload bytes of one skeleton, one data record, one animation and
// one event track: what a count from the file is checked against first.
constexpr uint64_t kMinSkeletonBytes = 4;
// Five 4-byte fields open each record: reserved, skeleton index, frame count, frame rate and block
// size. Later versions append more, so this is only a lower bound.
constexpr uint64_t kMinDataBytes = 20;
constexpr uint64_t kAnimBytes = 20;
// 4 ignored bytes, a 32-byte name and a 4-byte event count, for a track without events.
constexpr uint64_t kMinEventTrackBytes = 40;
constexpr uint32_t kScratchBones = 150;

// Fails on a name with no terminating zero as well as on a short read, so the string compares on
// these names later stop inside their arrays.
bool ReadName(tPXChunkPayload& in, char* out, size_t size)
{
    return in.Raw(out, size) && std::memchr(out, 0, size) != nullptr;
}

// Checks that every key of every present channel of every bone's track lies
// inside the block, for every frame; null when it does, else the reason.
const char* CheckTrackBlock(const std::vector<uint8_t>& block, const tPXAnimSkel& skeleton, uint32_t frames)
{
    const uint64_t size = block.size();
    const uint8_t* b = block.data();
    if (uint64_t(skeleton.boneCount) * sizeof(tPXAnimTrackHeader) > size)
        return "track headers run past the track block";
    // The subtraction keeps a huge `at` or `bytes` from wrapping a sum. In a block of 100 bytes,
    // offset 90 passes with 10 bytes and fails with 11.
    auto inside = [size](uint64_t at, uint64_t bytes) { return at <= size && bytes <= size - at; };
    for (uint32_t bone = 0; bone < skeleton.boneCount; ++bone) {
        const uint8_t* h = b + bone * sizeof(tPXAnimTrackHeader);
        const uint32_t flags = U32At(h), table = U32At(h + 4), base = U32At(h + 8);
        const uint32_t present = flags & ((1u << kPXAnimChannel_Count) - 1);
        const uint32_t channels = uint32_t(__builtin_popcount(present));
        if (!channels)
            continue;
        // The table has one 16-bit entry for each present channel and none for absent ones.
        if (!inside(table, 2ull * channels))
            return "a channel-offset table lies outside the track block";
        if (base > size)
            return "a channel-data base lies outside the track block";
        const bool sub = flags & kPXAnimTrack_SubHeaders;
        int32_t rank = -1;
        for (uint32_t c = 0; c < kPXAnimChannel_Count; ++c) {
            if (!(present & (1u << c)))
                continue;
            ++rank;
            // Entries are found by rank among the present channels: with only channels 0 and 3
            // present, channel 3 uses entry 1. An entry is a signed count of 4-byte steps from the
            // base, so base 100 with entry -3 lands at 88. The 64-bit signed sum lets a result
            // below zero be seen and refused.
            const int64_t at = int64_t(base) + 4 * int64_t(int16_t(U16At(b + table + 2 * uint32_t(rank))));
            if (at < 0 || uint64_t(at) > size)
                return "a channel-offset entry points outside the track block";
            const uint64_t a = uint64_t(at);
            const bool vector = c == kPXAnimChannel_Position || c == kPXAnimChannel_Scale;
            const bool quat = c == kPXAnimChannel_Rotation || c == kPXAnimChannel_Pivot;
            if (!vector && !quat && c != kPXAnimChannel_Morph && c != kPXAnimChannel_Visibility &&
                c != kPXAnimChannel_Pair)
                continue;  // nothing reads these channels
            if (sub && !inside(a, 4))
                return "a channel sub-header runs past the track block";
            const uint64_t data = sub ? a + 4 : a;
            // The first data byte is the number of weights per frame and the weights follow it: 10
            // frames of 3 weights take 31 bytes.
            if (c == kPXAnimChannel_Morph) {
                if (!inside(data, 1) || !inside(data + 1, uint64_t(frames) * b[data]))
                    return "morph weights run past the track block";
                continue;
            }
            if (c == kPXAnimChannel_Visibility || c == kPXAnimChannel_Pair) {
                if (!inside(data, uint64_t(frames) * (c == kPXAnimChannel_Pair ? 8 : 1)))
                    return "channel keys run past the track block";
                continue;
            }
            bool compressed = flags & (quat ? kPXAnimTrack_CompressedQuats : kPXAnimTrack_CompressedVectors);
            bool remapped = false;
            if (sub) {
                const uint16_t cflags = U16At(b + a + 2);
                compressed = cflags & kPXAnimSub_Compressed;
                remapped = cflags & kPXAnimSub_Remapped;
            }
            // These sizes, and the remap layout below, must stay the same as in KeyChannel, which
            // reads the keys later without checking them.
            const uint64_t keyBytes = quat ? (compressed ? 6 : 16) : (compressed ? 8 : 12);
            if (!remapped) {
                if (!inside(data, uint64_t(frames) * keyBytes))
                    return "channel keys run past the track block";
                continue;
            }
            // A remapped channel holds a 32-bit offset at a + 4 and one key index byte per frame
            // from a + 8. The keys start at that offset counted from a + 8, not from the start of
            // the channel.
            if (!inside(a + 4, 4) || !inside(a + 8, frames))
                return "a key remap table runs past the track block";
            const uint64_t keys = a + 8 + U32At(b + a + 4);
            uint32_t highest = 0;
            for (uint32_t f = 0; f < frames; ++f)
                highest = std::max<uint32_t>(highest, b[a + 8 + f]);
            // Keys lie one after another, so if the highest one used fits, the lower ones do too:
            // highest index 4 with 6-byte keys needs 30 bytes. With no frames no key is used and
            // nothing is checked.
            if (frames && !inside(keys, (uint64_t(highest) + 1) * keyBytes))
                return "a remapped key lies outside the track block";
        }
    }
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Skeletons.

void tPXAnimSkel::Free()
{
    delete[] bones;
    delete[] roots;
    bones = nullptr;
    roots = nullptr;
    boneCount = 0;
    rootCount = 0;
}

// On failure the skeleton is left empty and *error points at the reason. Refuse adds the
// skeleton's index to it.
bool tPXAnimSkel::Load(tPXChunkPayload& in, const char** error)
{
    Free();
    auto fail = [&](const char* why) {
        Free();
        *error = why;
        return false;
    };
    uint16_t count = 0, readFlags = 0;
    if (!in.U16(&count) || !in.U16(&readFlags))
        return fail("a skeleton header runs past the chunk");
    // Tested before allocating, so a count that the chunk cannot hold never sizes an array.
    if (uint64_t(count) * kPXAnimSkel_BoneBytes > in.Left())
        return fail("bones run past the chunk");
    bones = new tPXAnimBone[count ? count : 1]();
    boneCount = count;
    // `hierarchy` is the index of the latest root, or -1 before the first. With parents -1, 0, -1,
    // a fourth bone may have parent 2, but parent 1 is refused because it belongs to the hierarchy
    // before.
    int32_t hierarchy = -1, parentless = 0;
    for (uint32_t i = 0; i < count; ++i) {
        tPXAnimBone& bone = bones[i];
        uint32_t parent = 0, mirror = 0, ignored = 0;
        bool ok = ReadName(in, bone.name, sizeof bone.name);
        if (!ok)
            return fail("a bone name is not ended inside its 32 bytes");
        ok = in.U32(&bone.reserved0) && in.U32(&parent) && in.U32(&mirror) && in.U32(&bone.reserved1);
        for (int k = 0; k < 3; ++k)
            ok = ok && in.F32(&bone.bindScale[k]);
        ok = ok && in.U32(&ignored);
        for (int k = 0; k < 3; ++k)
            ok = ok && in.F32(&bone.bindTranslation[k]);
        ok = ok && in.U32(&ignored);
        if (!ok)
            return fail("bones run past the chunk");
        bone.parent = int32_t(parent);
        bone.mirror = int32_t(mirror);
        bone.owner = nullptr;
        // A hierarchy runs from its root to the next root: every parent lies
        // in it and before its bone, so matrix builds and walks stay inside.
        if (bone.parent == -1) {
            hierarchy = int32_t(i);
            ++parentless;
        } else if (bone.parent < hierarchy || bone.parent >= int32_t(i) || hierarchy < 0) {
            return fail("a parent does not come before its bone in the bone's hierarchy");
        }
    }
    // This needs its own pass, since a mirror may name a bone that comes later in the file. Unlike
    // a parent, a mirror of -1 is refused.
    for (uint32_t i = 0; i < count; ++i)
        if (bones[i].mirror < 0 || bones[i].mirror >= int32_t(count))
            return fail("a mirror bone index names no bone");
    // Bits 1, 2, 3 and 5 from the file are cleared and bits 0 and 4 are forced on, whatever was
    // stored: 0x002E becomes 0x0011.
    flags = uint16_t((readFlags & 0xFFD1) | 0x0011);
    rootCount = parentless;
    roots = new uint16_t[parentless ? parentless : 1]();
    int32_t r = 0;
    // Roots are listed in ascending bone order. The cast loses nothing because the bone count
    // itself was read as 16 bits.
    for (uint32_t i = 0; i < count; ++i)
        if (bones[i].parent == -1)
            roots[r++] = uint16_t(i);
    return true;
}

// ---------------------------------------------------------------------------
// Data records and event tracks.

bool tPXAnimEventTrack::Load(tPXChunkPayload& in, uint32_t version, const char** error)
{
    uint32_t ignored = 0, n = 0;
    events.clear();
    count = 0;
    if (!in.U32(&ignored) || !ReadName(in, name, sizeof name) || !in.U32(&n)) {
        *error = "an event track header is cut short or its name is not ended inside its 32 bytes";
        return false;
    }
    // The count is taken as signed, so 0 and values such as 0xFFFFFFFF mean a track without
    // events, not an error.
    const int32_t c = int32_t(n);
    if (c <= 0)
        return true;
    // From version 2 an event is four 4-byte fields and a 64-byte name, 80 bytes. Before that it
    // is just the frame and the data word.
    const uint64_t eventBytes = version >= 2 ? 80 : 8;
    if (uint64_t(c) * eventBytes > in.Left()) {
        *error = "an event count runs past the chunk";
        return false;
    }
    events.resize(size_t(c));
    for (tPXAnimEvent& e : events) {
        e = tPXAnimEvent{};
        bool ok = in.F32(&e.frame) && in.U32(&e.data);
        // The file keeps the duration before the value.
        if (version >= 2)
            ok = ok && in.F32(&e.duration) && in.F32(&e.value) && ReadName(in, e.name, sizeof e.name);
        // The size check above already covers the bytes of every event, so only an unterminated
        // name can fail here.
        if (!ok) {
            events.clear();
            *error = "an event name is not ended inside its 64 bytes";
            return false;
        }
    }
    // Set only once all events are in, so count matches events.size(), which FindEventInRange
    // relies on when it indexes.
    count = c;
    return true;
}

bool tPXAnimData::Load(tPXChunkPayload& in, uint32_t version, const tPXAnimSkel* skeletons, uint32_t skeletonCount,
                       const char** error)
{
    auto fail = [&](const char* why) {
        *error = why;
        return false;
    };
    uint32_t skel = 0, blockSize = 0;
    if (!in.U32(&reserved) || !in.U32(&skel) || !in.U32(&frameCount) || !in.F32(&frameRate) || !in.U32(&blockSize))
        return fail("a data record runs past the chunk");
    // The index is read as signed: a negative one is accepted and names no skeleton, while one at
    // or past skeletonCount refuses the record.
    if (int32_t(skel) >= 0) {
        if (skel >= skeletonCount)
            return fail("a skeleton index names no skeleton");
        // This points into the list's own skeleton array, so that array must stay in place for as
        // long as the record is used.
        skeleton = &skeletons[skel];
    }
    if (int32_t(blockSize) > 0) {
        if (blockSize > in.Left())
            return fail("a track block runs past the chunk");
        block.resize(blockSize);
        in.Raw(block.data(), blockSize);
    }
    if (version >= 2) {
        uint32_t rootSize = 0;
        if (!in.U32(&rootSize))
            return fail("a data record runs past the chunk");
        if (int32_t(rootSize) > 0) {
            if (rootSize > in.Left())
                return fail("root records run past the chunk");
            // The size must be a whole number of records and cover every frame. More records than
            // frames are accepted.
            if (rootSize % sizeof(tPXAnimRootRecord) || rootSize / sizeof(tPXAnimRootRecord) < frameCount)
                return fail("root records are not one per frame");
            rootRecords.resize(rootSize / sizeof(tPXAnimRootRecord));
            for (tPXAnimRootRecord& r : rootRecords) {
                for (float& v : r.velocity)
                    in.F32(&v);
                for (float& v : r.axis)
                    in.F32(&v);
                in.F32(&r.angularSpeed);
            }
        }
    }
    if (version >= 4) {
        uint32_t tracks = 0;
        if (!in.U32(&tracks))
            return fail("a data record runs past the chunk");
        if (int32_t(tracks) > 0) {
            if (uint64_t(tracks) * kMinEventTrackBytes > in.Left())
                return fail("an event-track count runs past the chunk");
            eventTracks.resize(tracks);
            // A failing track has already set *error, so its reason is passed up unchanged instead
            // of going through fail.
            for (tPXAnimEventTrack& t : eventTracks)
                if (!t.Load(in, version, error))
                    return false;
        }
    }
    // The check needs the skeleton's bone count to know how many track headers to expect, and the
    // frame count to size the channels.
    if (skeleton && !block.empty())
        if (const char* why = CheckTrackBlock(block, *skeleton, frameCount))
            return fail(why);
    return true;
}

const tPXAnimEventTrack* tPXAnimData::GetTrack(int32_t i) const
{
    return i >= 0 && i < int32_t(eventTracks.size()) ? &eventTracks[size_t(i)] : nullptr;
}

const tPXAnimEventTrack* tPXAnimData::FindTrack(const char* name) const
{
    if (!name)
        return nullptr;
    for (const tPXAnimEventTrack& t : eventTracks)
        if (strcasecmp(t.name, name) == 0)
            return &t;
    return nullptr;
}

// The range leaves out `from` and takes in `to`, so back-to-back ranges report an event on their
// border once: an event at 5 is found in 4 to 5 but not in 5 to 6. The result is the first match
// in stored order, which need not be the earliest frame; -1 means none.
int32_t tPXAnimEventTrack::FindEventInRange(float from, float to) const
{
    for (int32_t i = 0; i < count; ++i)
        if (from < events[size_t(i)].frame && events[size_t(i)].frame <= to)
            return i;
    return -1;
}

const tPXAnimEvent* tPXAnimEventTrack::FindEvent(const char* eventName) const
{
    if (!eventName)
        return nullptr;
    for (const tPXAnimEvent& e : events)
        if (strcasecmp(e.name, eventName) == 0)
            return &e;
    return nullptr;
}

// ---------------------------------------------------------------------------
// The list asset.

tPXAnimList::tType::tType() : tPXAsset::tType(kPXAnimList_Code, "AnimList")
{
    AddChunkType(new tPXChunkTypeOf<tLIST>(kPXAnimList_ListCode, "Animation List"));
    AddChunkType(new tPXChunkTypeOf<tDATA>(kPXAnimList_DataCode, "Node Data"));
    AddChunkType(new tPXChunkTypeOf<tSKEL>(kPXAnimList_SkelCode, "Skeleton"));
}

tPXAsset* tPXAnimList::tType::Create(const char* name)
{
    return new tPXAnimList(name && *name ? name : "UnNamedAnimList");
}

tPXAsset::tType* PXAnimList_GetType()
{
    static tPXAnimList::tType* type = new tPXAnimList::tType;
    return type;
}

template <uint32_t Code>
tPXAsset::tChunk::tType* tPXAnimList::tChunkOf<Code>::GetType()
{
    // Finds the entry that the constructor of tType added under the same code, so a new chunk code
    // needs both an AddChunkType call there and an instance below.
    return PXAnimList_GetType()->FindChunkType(Code);
}

template <uint32_t Code>
bool tPXAnimList::tChunkOf<Code>::Load(tPXFileReader& reader, uint32_t size, uint32_t version)
{
    // The cast gives null when the owner is not an animation list, and the chunk then fails to
    // load.
    auto* list = dynamic_cast<tPXAnimList*>(m_owner);
    tPXChunkPayload in;
    return list && in.Read(reader, size) && list->LoadChunk(Code, in, version);
}

// The template bodies are defined in this file, so the three instances are generated here for use
// from other files.
template class tPXAnimList::tChunkOf<kPXAnimList_SkelCode>;
template class tPXAnimList::tChunkOf<kPXAnimList_DataCode>;
template class tPXAnimList::tChunkOf<kPXAnimList_ListCode>;

bool tPXAnimList::LoadChunk(uint32_t code, tPXChunkPayload& in, uint32_t version)
{
    if (code == kPXAnimList_SkelCode)
        return LoadSkeletons(in);
    if (code == kPXAnimList_DataCode)
        return LoadData(in, version);
    // Whatever is neither of the two codes above is read as the list; the only other instance
    // carries the list code.
    return LoadList(in, version);
}

tPXAnimList::tPXAnimList(const char* name) : tPXAsset(name) {}

tPXAnimList::~tPXAnimList()
{
    FreeData();
}

tPXAsset::tType* tPXAnimList::GetType()
{
    return PXAnimList_GetType();
}

tPXAnimList* tPXAnimList::Find(const char* path)
{
    return static_cast<tPXAnimList*>(PXAssetPool_GetAsset(path, kPXAnimList_Code, false));
}

// Animations point into m_data and its records point into m_skeletons, so the arrays go in the
// order user before used. m_stage and m_error are left alone, which lets the reason for a refusal
// outlive the data.
void tPXAnimList::FreeData()
{
    m_anims.clear();
    m_data.reset();
    m_dataCount = 0;
    m_skeletons.reset();
    m_skeletonCount = 0;
    m_maxBones = 0;
}

uint32_t tPXAnimList::GetObjectSize()
{
    uint64_t size = sizeof(*this) + m_anims.capacity() * sizeof(tPXAnim);
    size += uint64_t(m_skeletonCount) * sizeof(tPXAnimSkel) + uint64_t(m_dataCount) * sizeof(tPXAnimData);
    for (uint32_t i = 0; i < m_skeletonCount; ++i)
        size += uint64_t(m_skeletons[i].boneCount) * sizeof(tPXAnimBone) +
                uint64_t(m_skeletons[i].rootCount) * sizeof(uint16_t);
    for (uint32_t i = 0; i < m_dataCount; ++i)
        size += m_data[i].block.capacity() + m_data[i].rootRecords.capacity() * sizeof(tPXAnimRootRecord);
    // Clamped, so a total above 32 bits reports the largest value instead of wrapping to a small
    // one.
    return uint32_t(std::min<uint64_t>(size, UINT32_MAX));
}

// Clears what an earlier load left, including its stage and error, before the chunks arrive.
// Without the reset of m_stage a reload would be refused at its first skeleton chunk.
bool tPXAnimList::Load(tPXFileReader& reader, uint32_t, uint32_t)
{
    FreeData();
    m_stage = kEmpty;
    m_error[0] = 0;
    if (reader.m_swap) {
        Refuse("ALST", 0, "the file needs byte swapping and track blocks are never swapped");
        return false;
    }
    return true;
}

bool tPXAnimList::PostLoad(bool failed)
{
    // A chunk can fail without a reason of its own, as when in.Read fails in tChunkOf::Load. This
    // gives such a failure one.
    if (failed && !m_error[0])
        Refuse("ALST", 0, "a chunk runs past its entry");
    // Frees again after a refusal, in case a later chunk put data back. The asset itself stays,
    // empty and with its reason in m_error, since the result is true either way.
    if (m_error[0])
        FreeData();
    return true;
}

// Only the first reason is kept and printed; later ones are often just its consequences. The data
// is freed on every call, and the constant false lets callers return the call directly.
bool tPXAnimList::Refuse(const char* chunk, uint32_t record, const char* why)
{
    if (!m_error[0]) {
        std::snprintf(m_error, sizeof m_error, "%s %u: %s", chunk, record, why);
        PXDebug_Printf("Animation list %s refused: %s\n", GetName(), m_error);
    }
    FreeData();
    return false;
}

bool tPXAnimList::LoadSkeletons(tPXChunkPayload& in)
{
    // The stage moves from kEmpty to kSkeletons, kData and kList, one step per chunk. Each chunk
    // stores pointers into the arrays of the one before, so a repeated or early chunk would
    // replace or miss what those pointers need.
    if (m_stage != kEmpty)
        return Refuse("SKEL", 0, "skeletons must come first, once");
    m_stage = kSkeletons;
    m_maxBones = 0;
    uint32_t count = 0;
    if (!in.U32(&count) || uint64_t(count) * kMinSkeletonBytes > in.Left())
        return Refuse("SKEL", 0, "the skeleton count runs past the chunk");
    m_skeletons.reset(new tPXAnimSkel[count ? count : 1]);
    m_skeletonCount = count;
    for (uint32_t i = 0; i < count; ++i) {
        const char* why = nullptr;
        if (!m_skeletons[i].Load(in, &why))
            return Refuse("SKEL", i, why);
        // Ends up as the bone count of the largest skeleton, 0 when there is none.
        m_maxBones = std::max<uint32_t>(m_maxBones, m_skeletons[i].boneCount);
    }
    return true;
}

bool tPXAnimList::LoadData(tPXChunkPayload& in, uint32_t version)
{
    if (version < 1)
        return Refuse("DATA", 0, "version 0 is not read");
    if (m_stage != kSkeletons)
        return Refuse("DATA", 0, "data must follow the skeletons, once");
    m_stage = kData;
    uint32_t count = 0;
    if (!in.U32(&count) || uint64_t(count) * kMinDataBytes > in.Left())
        return Refuse("DATA", 0, "the record count runs past the chunk");
    // At least one element is allocated, so m_data is not null even for a count of 0. m_dataCount
    // keeps the true number.
    m_data.reset(new tPXAnimData[count ? count : 1]);
    m_dataCount = count;
    for (uint32_t i = 0; i < count; ++i) {
        const char* why = nullptr;
        if (!m_data[i].Load(in, version, m_skeletons.get(), m_skeletonCount, &why))
            return Refuse("DATA", i, why);
    }
    return true;
}

bool tPXAnimList::LoadList(tPXChunkPayload& in, uint32_t version)
{
    if (version < 1)
        return Refuse("LIST", 0, "version 0 is not read");
    if (m_stage != kData)
        return Refuse("LIST", 0, "the animation list must follow the data, once");
    m_stage = kList;
    uint32_t count = 0;
    if (!in.U32(&count) || uint64_t(count) * kAnimBytes > in.Left())
        return Refuse("LIST", 0, "the animation count runs past the chunk");
    m_anims.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        tPXAnim& a = m_anims[i];
        uint32_t dataIndex = 0;
        // The five reads go unchecked because the count test above already set aside 20 bytes for
        // each animation.
        in.U32(&a.id);
        in.U32(&a.flags);
        in.F32(&a.cue1);
        in.F32(&a.cue2);
        in.U32(&dataIndex);
        if (dataIndex >= m_dataCount)
            return Refuse("LIST", i, "a data index names no data record");
        // Several animations may name the same record and then share its track block and events.
        a.data = &m_data[dataIndex];
    }
    return true;
}

// A negative or too large index gives null, as in the two getters below, so callers can pass an
// index without testing it first. The pointer lasts until FreeData.
const tPXAnim* tPXAnimList::GetAnim(int32_t i) const
{
    return i >= 0 && i < int32_t(m_anims.size()) ? &m_anims[size_t(i)] : nullptr;
}

const tPXAnimSkel* tPXAnimList::GetSkeleton(int32_t i) const
{
    return i >= 0 && uint32_t(i) < m_skeletonCount ? &m_skeletons[size_t(i)] : nullptr;
}

const tPXAnimData* tPXAnimList::GetData(int32_t i) const
{
    return i >= 0 && uint32_t(i) < m_dataCount ? &m_data[size_t(i)] : nullptr;
}

// ---------------------------------------------------------------------------
// Start-up.

namespace {
tPXDisplayFrame* g_scratch = nullptr;
}

void PXAnim_Init()
{
    // The initializer of a static local runs once, on the first call; later calls skip the table
    // setup, the type registration and the frame allocation.
    static const bool done = [] {
        PXQuat_InitTables();
        PXAssetPool_RegisterType(PXAnimList_GetType());
        PXAssetPool_RegisterType(PXAnimTree_GetType());
        // Blend graphs.
        PXAssetPool_RegisterType(PXGraph_GetType());
        PXAssetPool_RegisterType(PXGraphNode_GetType());
        PXAssetPool_RegisterType(PXAnimationGraph_GetType());
        PXAssetPool_RegisterType(PXStateGraph_GetType());
        PXAssetPool_RegisterType(PXStateNode_GetType());
        PXGraphNodes_RegisterTypes();
        g_scratch = new tPXDisplayFrame;
        g_scratch->Allocate(kScratchBones, kScratchBones);
        return true;
    }();
    (void)done;
}

// Null until PXAnim_Init has run. There is one frame for all callers, sized for 150 bones, so what
// one caller leaves in it lasts only until the next one writes.
tPXDisplayFrame* PXAnim_GetScratchFrame()
{
    return g_scratch;
}
