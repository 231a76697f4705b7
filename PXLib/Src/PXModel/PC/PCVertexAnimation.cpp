// Vertex animations of the platform model's vertex data: the section read
// after the static records (with the load hook's bake, the extraction of
// vertices that no longer move and the remap table), the copy tables of
// every animated or dynamic vertex in the meshes' vertex memory, and the
// blends written through them.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "PCModelData.h"
#include "PXChunkPayload.h"
#include "PXDebug.h"
#include "PXModel.h"
#include "VRMem.h"

using tData = tPCModel::tData;

namespace {

constexpr int32_t kVertexAnimSlots = kPXModel_MaxChunkInputs;

void* VertexAnimHeapAlloc(size_t bytes, uint32_t extra = 0)
{
    return VRMem_Alloc(bytes ? bytes : 1, VRMEM_TYPE_NORMAL | extra, __LINE__, __FILE__);
}

void VertexAnimHeapFree(void* p)
{
    if (p)
        VRMem_Free(p);
}

template <class T>
T* HeapArray(size_t count)
{
    auto* p = static_cast<T*>(VertexAnimHeapAlloc(count * sizeof(T)));
    if (p)
        std::memset(p, 0, count * sizeof(T));
    return p;
}

// Key buffers start on 64-byte boundaries.
const uint32_t kKeyAlignment = VRMem_AlignFlags(6);

float AsFloat(uint32_t w)
{
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

uint32_t AsWord(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// trunc(x) as an integer; out-of-range and NaN products stay finite.
int32_t TruncInt(float x)
{
    if (!(x == x))
        return 0;
    return int32_t(std::clamp(std::trunc(x), -1.0e6f, 1.0e6f));
}

// Moves each byte of `from` toward `to` by w: b + trunc(w x (t - b)).
uint32_t MoveBytes(uint32_t from, uint32_t to, float w)
{
    uint32_t out = 0;
    for (int32_t shift = 0; shift < 32; shift += 8) {
        const int32_t b = int32_t((from >> shift) & 0xFF), t = int32_t((to >> shift) & 0xFF);
        out |= uint32_t(uint8_t(b + TruncInt(w * float(t - b)))) << shift;
    }
    return out;
}

// Float words of a stored element that a bake or a blend moves.
int32_t BlendedFloats(int32_t kind)
{
    switch (kind) {
    case tData::kPosXYZ:
    case tData::kNormXYZ:
    case tData::kTanXYZFlip:
        return 3;
    case tData::kUV:
        return 2;
    case tData::kBumpMatrix:
        return 9;
    default:
        return 0;
    }
}

// The section's animation being read: its stored keys and ids.
struct tReading {
    std::vector<uint32_t> ids;
    std::vector<uint32_t> words;  // keyCount x N x record words
    uint32_t keyCount = 0;
    uint32_t vertices = 0;
};

}  // namespace

// ---------------------------------------------------------------------------
// Loading.

bool tData::ReadAnimations(tPXChunkPayload& in)
{
    uint32_t count = 0;
    if (!in.U32(&count)) {
        PXDebug_Printf("Vertex data %u: the animation count is missing\n", m_key);
        return false;
    }
    if (count == 0) {
        if (IsDynamic()) {
            runtime = new tRuntime();
            m_ownsRuntime = true;
        }
        return true;
    }
    // Each animation takes at least its key count and its vertex count.
    if (count > in.Left() / 8) {
        PXDebug_Printf("Vertex data %u: %u animations do not fit the chunk\n", m_key, count);
        return false;
    }
    const int32_t slotCount = SlotCount();
    const uint32_t recordWords = uint32_t(stride) / 4;
    if (recordWords > kMaxRecordWords) {
        PXDebug_Printf("Vertex data %u: a record of %u words is over %u\n", m_key, recordWords, kMaxRecordWords);
        return false;
    }
    runtime = new tRuntime();
    m_ownsRuntime = true;
    runtime->slotSize = 4;
    for (int32_t s = 0; s < kVertexAnimSlots; ++s)
        if (inputs[s] == kPosXYZ || inputs[s] == kNormXYZ || inputs[s] == kUV || inputs[s] == kBumpMatrix ||
            inputs[s] == kTanXYZFlip)
            runtime->slotSize = 16;
    const int32_t slotSize = runtime->slotSize;
    for (int32_t s = 0; s < slotCount; ++s) {
        const int32_t size = RuntimeSize(inputs[s]);
        runtime->paddedSize += (size + slotSize - 1) / slotSize * slotSize;
    }
    const int32_t padded = runtime->paddedSize;
    animations = HeapArray<tAnimation>(count);
    if (!animations)
        return false;
    animationCount = int32_t(count);

    // The hook's bake set and shift.
    const tPXModelLoadHook* hook = PXModel_GetLoadHook();
    uint32_t bake = 0;
    if (hook && hook->channels)
        for (int32_t i = 0; i < hook->count; ++i)
            if (hook->channels[i] >= 0 && hook->channels[i] < int32_t(kMaxChannel))
                bake |= 1u << hook->channels[i];
    auto bakeWeight = [&](uint32_t channel) {
        for (int32_t i = 0; i < hook->count; ++i)
            if (hook->channels[i] == int32_t(channel))
                return hook->weights ? hook->weights[i] : 0.0f;
        return 0.0f;
    };

    const int32_t storedPoints = pointCount;
    int64_t storedTotal = storedPoints;
    bool extracted = false;
    for (uint32_t a = 0; a < count; ++a) {
        tAnimation& anim = animations[a];
        tReading r;
        if (!in.U32(&r.keyCount) || r.keyCount == 0 || r.keyCount > kMaxKeys || r.keyCount > in.Left() / 4) {
            PXDebug_Printf("Vertex data %u: animation %u has %u keys (1 to %u)\n", m_key, a, r.keyCount, kMaxKeys);
            return false;
        }
        r.ids.resize(r.keyCount);
        for (uint32_t& id : r.ids)
            in.U32(&id);
        for (uint32_t j = 1; j < r.keyCount; ++j) {
            if (hook)
                r.ids[j] += uint32_t(hook->offset);
            if (r.ids[j] < 1 || r.ids[j] > kMaxChannel) {
                PXDebug_Printf("Vertex data %u: animation %u key %u names channel %u (1 to %u)\n", m_key, a, j,
                               r.ids[j], kMaxChannel);
                return false;
            }
            const uint32_t c = r.ids[j] - 1;
            if (bake & (1u << c))
                continue;
            const int32_t index = int32_t(c) - std::popcount(bake & ((1u << c) - 1));
            anim.channels |= 1u << index;
            runtime->channelCount = std::max(runtime->channelCount, index + 1);
        }
        if (!in.U32(&r.vertices) || (r.vertices && !stride) ||
            uint64_t(r.keyCount) * r.vertices * uint64_t(stride) > uint64_t(in.Left()) ||
            storedTotal + r.vertices > INT32_MAX) {
            PXDebug_Printf("Vertex data %u: animation %u's keys run past the chunk\n", m_key, a);
            return false;
        }
        storedTotal += r.vertices;
        const size_t keyWords = size_t(r.vertices) * recordWords;
        r.words.resize(size_t(r.keyCount) * keyWords);
        for (uint32_t& w : r.words)
            in.U32(&w);

        // Bake the hook's channels into key 0.
        bool baked = false;
        for (uint32_t j = 1; bake && j < r.keyCount;) {
            const uint32_t c = r.ids[j] - 1;
            if (!(bake & (1u << c))) {
                ++j;
                continue;
            }
            const float w = bakeWeight(c);
            uint32_t* k0 = r.words.data();
            const uint32_t* kj = r.words.data() + size_t(j) * keyWords;
            for (uint32_t v = 0; v < r.vertices; ++v) {
                size_t at = size_t(v) * recordWords;
                for (int32_t s = 0; s < slotCount; ++s) {
                    const int32_t kind = inputs[s];
                    if (kind == kRGBA)
                        k0[at] = MoveBytes(k0[at], kj[at], w);
                    for (int32_t f = 0; f < BlendedFloats(kind); ++f)
                        k0[at + f] = AsWord(AsFloat(k0[at + f]) + w * AsFloat(kj[at + f]));
                    at += size_t(StoredSize(kind)) / 4;
                }
            }
            r.words.erase(r.words.begin() + ptrdiff_t(size_t(j) * keyWords),
                          r.words.begin() + ptrdiff_t(size_t(j + 1) * keyWords));
            r.ids.erase(r.ids.begin() + j);
            --r.keyCount;
            baked = true;
        }
        anim.keyCount = int32_t(r.keyCount);
        anim.vertexCount = int32_t(r.vertices);
        anim.movingCount = int32_t(r.vertices);
        runtime->animatedTotal += int32_t(r.vertices);

        // Vertices whose keys 1 up are all zero join the static array.
        if (baked) {
            anim.moving = HeapArray<uint8_t>(r.vertices);
            if (!anim.moving)
                return false;
            uint32_t still = 0;
            for (uint32_t v = 0; v < r.vertices; ++v) {
                for (uint32_t k = 1; k < r.keyCount && !anim.moving[v]; ++k) {
                    const uint32_t* rec = r.words.data() + size_t(k) * keyWords + size_t(v) * recordWords;
                    for (uint32_t i = 0; i < recordWords && !anim.moving[v]; ++i)
                        anim.moving[v] = !(AsFloat(rec[i]) == 0.0f);
                }
                still += !anim.moving[v];
            }
            if (still) {
                const size_t oldBytes = size_t(pointCount) * size_t(stride);
                auto* grown = static_cast<uint8_t*>(VertexAnimHeapAlloc(oldBytes + size_t(still) * size_t(stride)));
                if (!grown)
                    return false;
                if (oldBytes)
                    std::memcpy(grown, vertices, oldBytes);
                uint8_t* to = grown + oldBytes;
                for (uint32_t v = 0; v < r.vertices; ++v)
                    if (!anim.moving[v]) {
                        std::memcpy(to, r.words.data() + size_t(v) * recordWords, size_t(stride));
                        to += stride;
                    }
                VertexAnimHeapFree(vertices);
                vertices = grown;
                m_vertexBytes = uint32_t(oldBytes + size_t(still) * size_t(stride));
                pointCount += int32_t(still);
                anim.vertexCount -= int32_t(still);
                runtime->animatedTotal -= int32_t(still);
                extracted = true;
            }
        }
        auto moves = [&](uint32_t v) { return !anim.moving || anim.moving[v]; };

        // Slots that some key from 1 up moves.
        for (uint32_t k = 1; k < r.keyCount; ++k)
            for (uint32_t v = 0; v < r.vertices; ++v) {
                if (!moves(v))
                    continue;
                const uint32_t* rec = r.words.data() + size_t(k) * keyWords + size_t(v) * recordWords;
                for (int32_t s = 0, at = 0; s < slotCount; ++s) {
                    const int32_t words = StoredSize(inputs[s]) / 4;
                    for (int32_t i = 0; i < words; ++i)
                        anim.animatedSlots[s] |= rec[at + i] != 0;
                    at += words;
                }
            }

        // The key buffer in the padded run-time layout.
        anim.keySize = padded * anim.vertexCount;
        const size_t keyBytes = size_t(anim.keyCount) * size_t(anim.keySize);
        if (keyBytes) {
            anim.keys = static_cast<uint8_t*>(VertexAnimHeapAlloc(keyBytes, kKeyAlignment));
            if (!anim.keys)
                return false;
            std::memset(anim.keys, 0, keyBytes);
            for (uint32_t k = 0; k < r.keyCount; ++k) {
                uint8_t* out = anim.keys + size_t(k) * size_t(anim.keySize);
                for (uint32_t v = 0; v < r.vertices; ++v) {
                    if (!moves(v))
                        continue;
                    const auto* rec =
                        reinterpret_cast<const uint8_t*>(r.words.data() + size_t(k) * keyWords + size_t(v) * recordWords);
                    for (int32_t s = 0; s < slotCount; ++s) {
                        if (RuntimeSize(inputs[s]) > 0)
                            ConvertElement(inputs[s], rec, out + size_t(streamIndex[s]) * size_t(slotSize));
                        rec += StoredSize(inputs[s]);
                    }
                    out += padded;
                }
            }
        }
    }

    // Stored vertex numbers of the animations map to their new places.
    if (extracted) {
        int32_t moving = 0;
        for (int32_t a = 0; a < animationCount; ++a)
            moving += animations[a].vertexCount;
        if (moving > 0) {
            remap = HeapArray<int32_t>(size_t(storedTotal));
            if (!remap)
                return false;
            m_remapCount = int32_t(storedTotal);
            int32_t i = 0;
            for (; i < storedPoints; ++i)
                remap[i] = i;
            int32_t nextMoving = pointCount, nextStill = storedPoints;
            // An animation without a baked key has no flags: all its vertices move.
            for (int32_t a = 0; a < animationCount; ++a)
                for (int32_t v = 0; v < animations[a].movingCount; ++v)
                    remap[i++] = (!animations[a].moving || animations[a].moving[v]) ? nextMoving++ : nextStill++;
        }
    }
    for (int32_t a = 0; a < animationCount; ++a) {
        VertexAnimHeapFree(animations[a].moving);
        animations[a].moving = nullptr;
        animations[a].movingCount = 0;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Copy tables.

const uint32_t* tData::FindRow(const tPXModel::tLOD* lod) const
{
    if (!lod || lod->rowWidth < 1 + animationCount)
        return nullptr;
    if (const uint32_t* row = lod->FindMorphRow(this))
        return row;
    // A copy's levels list its source's chunks.
    return m_source ? lod->FindMorphRow(static_cast<const tPXModel::tData*>(m_source)) : nullptr;
}

tData::tCopyLevel* tData::Level(const tPXModel::tLOD* lod) const
{
    if (!runtime || !lod)
        return nullptr;
    return &runtime->levels[std::clamp(lod->level, 0, kCopyLevels - 1)];
}

bool tData::AddMeshCopies(int32_t n, const uint16_t* indices, uint8_t* const* const destinations[],
                          const tPXModel::tLOD* lod)
{
    const uint32_t* found = FindRow(lod);
    tCopyLevel* level = Level(lod);
    // Records of no bytes have nothing to copy, and the point count of such a
    // chunk, costing the file nothing, would size every table below.
    if (!found || !level || n <= 0 || !indices || stride <= 0)
        return false;
    auto* row = const_cast<uint32_t*>(found);
    if (PXModel_GetLoadHook()) {
        row[0] = uint32_t(pointCount);
        for (int32_t a = 0; a < animationCount; ++a)
            row[1 + a] = uint32_t(animations[a].vertexCount);
    }
    int64_t tracked = IsDynamic() ? std::min<int64_t>(row[0], pointCount) : 0;
    for (int32_t a = 0; a < animationCount; ++a)
        tracked += std::min<int64_t>(row[1 + a], animations[a].vertexCount);
    if (level->offsets && level->tracked != tracked) {
        PXDebug_Printf("Vertex data %u: a level tracks %d vertices, not %lld\n", m_key, level->tracked,
                       static_cast<long long>(tracked));
        return false;
    }
    // Each copy's tracked vertex, -1 when it has none.
    std::vector<int32_t> vertexOf(size_t(n), -1);
    std::vector<int32_t> added(static_cast<size_t>(tracked), 0);
    int32_t valid = 0;
    for (int32_t j = 0; j < n; ++j) {
        int64_t v = indices[j];
        if (remap)
            v = v < m_remapCount ? remap[v] : -1;
        const int64_t t = IsDynamic() ? v : v - pointCount;
        if (v < 0 || t < 0 || t >= tracked)
            continue;
        vertexOf[size_t(j)] = int32_t(t);
        ++added[size_t(t)];
        ++valid;
    }
    const int64_t total = int64_t(level->copyCount) + valid;
    if (total > kMaxCopies) {
        PXDebug_Printf("Vertex data %u: %lld copies at one level are over %d\n", m_key, static_cast<long long>(total),
                       kMaxCopies);
        return false;
    }
    if (!level->offsets) {
        level->offsets = HeapArray<uint16_t>(size_t(tracked) + 1);
        if (!level->offsets)
            return false;
        level->tracked = int32_t(tracked);
    }
    const int32_t slotCount = SlotCount();
    uint8_t** fresh[kVertexAnimSlots] = {};
    for (int32_t s = 0; s < slotCount; ++s)
        if (inputs[s] >= 1)
            fresh[s] = HeapArray<uint8_t*>(size_t(total));
    // New first positions: each vertex's old copies, then room for its new.
    std::vector<int32_t> next(static_cast<size_t>(tracked));
    int32_t running = 0;
    for (int32_t t = 0; t < tracked; ++t) {
        const int32_t first = level->offsets[t], last = level->offsets[t + 1];
        const int32_t old = std::max(0, std::min(last, level->copyCount) - first);
        for (int32_t s = 0; s < slotCount; ++s)
            if (fresh[s] && level->addresses[s] && old > 0)
                std::memcpy(fresh[s] + running, level->addresses[s] + first, size_t(old) * sizeof(uint8_t*));
        level->offsets[t] = uint16_t(running);
        next[size_t(t)] = running + old;
        running += old + added[size_t(t)];
    }
    level->offsets[tracked] = uint16_t(total);
    for (int32_t j = 0; j < n; ++j) {
        const int32_t t = vertexOf[size_t(j)];
        if (t < 0)
            continue;
        const int32_t at = next[size_t(t)]++;
        for (int32_t s = 0; s < slotCount; ++s)
            if (fresh[s])
                fresh[s][at] = destinations && destinations[s] ? destinations[s][j] : nullptr;
    }
    for (int32_t s = 0; s < kVertexAnimSlots; ++s) {
        VertexAnimHeapFree(level->addresses[s]);
        level->addresses[s] = fresh[s];
    }
    level->copyCount = int32_t(total);
    runtime->trackedTotal = int32_t(tracked);
    return true;
}

void tData::RemoveCopies(const void* start, const void* end)
{
    if (!runtime)
        return;
    const auto* from = static_cast<const uint8_t*>(start);
    const auto* to = static_cast<const uint8_t*>(end);
    auto inside = [&](const uint8_t* p) { return p && p >= from && p < to; };
    for (tCopyLevel& level : runtime->levels) {
        if (!level.offsets)
            continue;
        // A copy goes when any of its elements lies in the range.
        std::vector<uint8_t> gone(size_t(level.copyCount), 0);
        for (int32_t s = 0; s < kVertexAnimSlots; ++s)
            for (int32_t c = 0; level.addresses[s] && c < level.copyCount; ++c)
                gone[size_t(c)] |= inside(level.addresses[s][c]);
        int32_t kept = 0;
        for (int32_t c = 0; c < level.copyCount; ++c) {
            if (gone[size_t(c)])
                continue;
            for (int32_t s = 0; s < kVertexAnimSlots; ++s)
                if (level.addresses[s])
                    level.addresses[s][kept] = level.addresses[s][c];
            ++kept;
        }
        // Each offset falls by the copies removed before it.
        for (int32_t t = 0, removed = 0, c = 0; t <= level.tracked; ++t) {
            for (; c < level.offsets[t] && c < level.copyCount; ++c)
                removed += gone[size_t(c)];
            level.offsets[t] = uint16_t(level.offsets[t] - removed);
        }
        level.copyCount = kept;
        if (kept == 0)
            for (auto*& list : level.addresses) {
                VertexAnimHeapFree(list);
                list = nullptr;
            }
    }
}

void tData::FreeRuntime()
{
    if (runtime && m_ownsRuntime) {
        for (tCopyLevel& level : runtime->levels) {
            for (auto* list : level.addresses)
                VertexAnimHeapFree(list);
            VertexAnimHeapFree(level.offsets);
        }
        delete runtime;
    }
    runtime = nullptr;
    m_ownsRuntime = false;
}

// ---------------------------------------------------------------------------
// Blending.

namespace {

// Writes `bytes` of `value` to every copy of tracked vertex t in a slot.
inline void WriteCopies(const tData::tCopyLevel& level, int32_t slot, int32_t t, const void* value, size_t bytes)
{
    uint8_t* const* list = level.addresses[slot];
    if (!list)
        return;
    const int32_t last = std::min<int32_t>(level.offsets[t + 1], level.copyCount);
    for (int32_t c = level.offsets[t]; c < last; ++c)
        if (list[c])
            std::memcpy(list[c], value, bytes);
}

// The weighted sums of one blend (main thread only, kept between calls).
std::vector<float>& BlendScratch(size_t words)
{
    static std::vector<float> scratch;
    if (scratch.size() < words)
        scratch.resize(words);
    return scratch;
}

using tFloat4 = float __attribute__((vector_size(16)));

inline tFloat4 Load4(const float* p)
{
    tFloat4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// out = in + w[0] x key 0 + ... + w[N - 1] x key N - 1, added in that order
// for every word, four words at a time (out may be in).
template <int N>
void AddKeys(const float* in, const float* const* keys, const float* w, size_t words, float* out)
{
    size_t i = 0;
    for (; i + 4 <= words; i += 4) {
        tFloat4 v = Load4(in + i);
        for (int k = 0; k < N; ++k)
            v += w[k] * Load4(keys[k] + i);
        std::memcpy(out + i, &v, sizeof v);
    }
    for (; i < words; ++i) {
        float v = in[i];
        for (int k = 0; k < N; ++k)
            v += w[k] * keys[k][i];
        out[i] = v;
    }
}

// out = k0 + w[0] x key 0 + w[1] x key 1 ..., in that order for every word;
// four keys a pass, so that the sums stay in registers.
void BlendKeys(const float* k0, const uint8_t* const* keys, const float* w, int32_t listed, size_t words, float* out)
{
    const float* in = k0;
    int32_t k = 0;
    do {
        const float* key[4] = {};
        const int32_t n = std::min(4, listed - k);
        for (int32_t j = 0; j < n; ++j)
            key[j] = reinterpret_cast<const float*>(keys[k + j]);
        switch (n) {
        case 4:
            AddKeys<4>(in, key, w + k, words, out);
            break;
        case 3:
            AddKeys<3>(in, key, w + k, words, out);
            break;
        case 2:
            AddKeys<2>(in, key, w + k, words, out);
            break;
        case 1:
            AddKeys<1>(in, key, w + k, words, out);
            break;
        default:
            std::copy(in, in + words, out);
            break;
        }
        in = out;
        k += std::max(n, 1);
    } while (k < listed);
}

// An element of 4, 8 or 12 bytes, copied with a fixed size so that no call
// is made per copy.
inline void CopyElement(uint8_t* to, const void* from, int32_t bytes)
{
    if (bytes == 12)
        std::memcpy(to, from, 12);
    else if (bytes == 8)
        std::memcpy(to, from, 8);
    else
        std::memcpy(to, from, size_t(bytes));
}

// Float elements written by a blend, by kind.
int32_t WrittenFloats(int32_t kind)
{
    return kind == tData::kPosXYZ || kind == tData::kNormXYZ ? 3 : kind == tData::kUV ? 2 : 0;
}

}  // namespace

const tPXModel::tLOD* tData::OwnerLOD(int32_t index) const
{
    const auto* model = dynamic_cast<const tPXModel*>(m_owner);
    return model ? model->GetLOD(index) : nullptr;
}

void tData::ApplyMorphWeights(int32_t lod, const float* weights, uint32_t changed, uint32_t)
{
    ApplyMorphWeights(weights, changed, OwnerLOD(lod));
}

void tData::ApplyVertexFrames(int32_t lod, int32_t frameA, int32_t frameB, float fraction)
{
    ApplyVertexFrames(frameA, frameB, fraction, OwnerLOD(lod));
}

void tData::ApplyMorphWeights(const float* weights, uint32_t changed, const tPXModel::tLOD* lod)
{
    const uint32_t* row = FindRow(lod);
    const tCopyLevel* level = Level(lod);
    if (!row || !level || !level->offsets || !weights)
        return;
    const int32_t slotCount = SlotCount(), padded = runtime->paddedSize, slotSize = runtime->slotSize;
    int64_t base = IsDynamic() ? std::min<int64_t>(row[0], pointCount) : 0;
    for (int32_t a = 0; a < animationCount; ++a) {
        const tAnimation& anim = animations[a];
        const int32_t count = int32_t(std::min<int64_t>(row[1 + a], anim.vertexCount));
        if ((anim.channels & changed) && count > 0 && base + count <= level->tracked) {
            // Key n is the n-th channel of the set, counted from 1.
            const uint8_t* keys[kMaxKeys];
            float w[kMaxKeys];
            int32_t listed = 0;
            for (uint32_t set = anim.channels; set && listed + 1 < anim.keyCount; set &= set - 1) {
                keys[listed] = anim.keys + size_t(listed + 1) * size_t(anim.keySize);
                w[listed++] = weights[std::countr_zero(set)];
            }
            // The float sums of every padded word at once, key by key (the
            // colour words are blended byte by byte below).
            const size_t words = size_t(count) * size_t(padded) / 4;
            std::vector<float>& sums = BlendScratch(words);
            BlendKeys(reinterpret_cast<const float*>(anim.keys), keys, w, listed, words, sums.data());
            // The animated slots written, in slot order.
            struct tJob {
                int32_t slot, at, bytes;
                bool colour;
            } jobs[kVertexAnimSlots];
            int32_t jobCount = 0;
            for (int32_t s = 0; s < slotCount; ++s) {
                const int32_t kind = inputs[s];
                if (kind < 1 || kind > kTanXYZFlip || !anim.animatedSlots[s] || !level->addresses[s])
                    continue;
                const int32_t at = streamIndex[s] * slotSize;
                if (kind == kRGBA)
                    jobs[jobCount++] = {s, at, 4, true};
                else if (WrittenFloats(kind))
                    jobs[jobCount++] = {s, at, WrittenFloats(kind) * 4, false};
            }
            for (int32_t v = 0; v < count; ++v) {
                const int32_t t = int32_t(base) + v;
                const int32_t first = level->offsets[t], last = std::min<int32_t>(level->offsets[t + 1], level->copyCount);
                if (first >= last)
                    continue;
                const size_t vertexAt = size_t(v) * size_t(padded);
                for (int32_t j = 0; j < jobCount; ++j) {
                    const tJob& job = jobs[j];
                    const size_t at = vertexAt + size_t(job.at);
                    uint32_t colour = 0;
                    const void* value = sums.data() + at / 4;
                    if (job.colour) {
                        std::memcpy(&colour, anim.keys + at, 4);
                        for (int32_t k = 0; k < listed; ++k) {
                            uint32_t target;
                            std::memcpy(&target, keys[k] + at, 4);
                            colour = MoveBytes(colour, target, w[k]);
                        }
                        value = &colour;
                    }
                    uint8_t* const* list = level->addresses[job.slot];
                    for (int32_t c = first; c < last; ++c)
                        if (list[c])
                            CopyElement(list[c], value, job.bytes);
                }
            }
        }
        base += count;
    }
}

void tData::ApplyVertexFrames(int32_t frameA, int32_t frameB, float t, const tPXModel::tLOD* lod)
{
    if (animationCount < 1)
        return;
    const tAnimation& anim = animations[0];
    // Frame 0 is key 0; frame k is the key of channel k - 1.
    const uint64_t frames = (uint64_t(anim.channels) << 1) | 1u;
    auto present = [&](int32_t f) { return f >= 0 && f < 64 && (frames >> f) & 1u; };
    auto keyOf = [&](int32_t f) {
        const int32_t key = f == 0 ? 0 : std::popcount(frames & ((uint64_t(1) << f) - 1));
        return key < anim.keyCount ? key : 0;
    };
    int32_t first = 0, second = 0;
    const bool hasA = present(frameA), hasB = present(frameB);
    if (hasA && hasB && frameA != frameB) {
        first = keyOf(std::min(frameA, frameB));
        second = keyOf(std::max(frameA, frameB));
        if (frameA > frameB)
            t = 1.0f - t;
    } else if (hasA || hasB) {
        first = keyOf(hasA ? frameA : frameB);
        if (hasB)
            t = 1.0f - t;
    }
    const uint32_t* row = FindRow(lod);
    const tCopyLevel* level = Level(lod);
    if (!row || !level || !level->offsets)
        return;
    const int32_t count = int32_t(std::min<int64_t>(row[1], anim.vertexCount));
    const int64_t base = IsDynamic() ? std::min<int64_t>(row[0], pointCount) : 0;
    if (count <= 0 || base + count > level->tracked)
        return;
    const uint8_t* one = anim.keys + size_t(first) * size_t(anim.keySize);
    const uint8_t* two = anim.keys + size_t(second) * size_t(anim.keySize);
    const int32_t slotCount = SlotCount(), padded = runtime->paddedSize, slotSize = runtime->slotSize;
    for (int32_t s = 0; s < slotCount; ++s) {
        const int32_t kind = inputs[s];
        const int32_t floats = WrittenFloats(kind);
        if (!floats && kind != kRGBA)
            continue;
        for (int32_t v = 0; v < count; ++v) {
            const size_t at = size_t(v) * size_t(padded) + size_t(streamIndex[s]) * size_t(slotSize);
            const int32_t tracked = int32_t(base) + v;
            if (kind == kRGBA) {
                uint32_t a, b, out = 0;
                std::memcpy(&a, one + at, 4);
                std::memcpy(&b, two + at, 4);
                for (int32_t shift = 0; shift < 32; shift += 8)
                    out |= uint32_t(uint8_t(TruncInt(float((b >> shift) & 0xFF) * t) +
                                            TruncInt(float((a >> shift) & 0xFF) * (1.0f - t))))
                           << shift;
                WriteCopies(*level, s, tracked, &out, 4);
                continue;
            }
            float a[3], b[3], value[3];
            std::memcpy(a, one + at, sizeof a);
            std::memcpy(b, two + at, sizeof b);
            for (int32_t f = 0; f < 3; ++f)
                value[f] = (1.0f - t) * a[f] + t * b[f];
            WriteCopies(*level, s, tracked, value, size_t(floats) * 4);
        }
    }
}

// ---------------------------------------------------------------------------
// Direct element access at level 0.

void tData::SetVertexElement(int32_t vertex, int32_t slot, const float* value)
{
    if (auto* model = dynamic_cast<tPCModel*>(m_owner))
        model->SetMeshesDirty();
    if (!runtime || !value || slot < 0 || slot >= kVertexAnimSlots)
        return;
    const tCopyLevel& level = runtime->levels[0];
    if (!level.offsets || vertex < 0 || vertex >= level.tracked)
        return;
    static constexpr size_t kBytes[] = {0, 12, 12, 4, 8};
    const int32_t kind = inputs[slot];
    if (kind >= 1 && kind <= kUV)
        WriteCopies(level, slot, vertex, value, kBytes[kind]);
}

void* tData::GetVertexElementAddress(int32_t vertex, int32_t slot)
{
    if (!runtime || slot < 0 || slot >= kVertexAnimSlots)
        return nullptr;
    const tCopyLevel& level = runtime->levels[0];
    if (!level.offsets || !level.addresses[slot] || vertex < 0 || vertex >= level.tracked)
        return nullptr;
    int32_t at = level.offsets[vertex];
    if (at >= level.copyCount)
        at = level.copyCount - 1;
    return at >= 0 ? level.addresses[slot][at] : nullptr;
}
