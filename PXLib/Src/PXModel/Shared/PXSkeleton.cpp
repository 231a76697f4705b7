// Skeleton assets: loading, copies and the bone queries.

#include "PXSkeleton.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "PXDebug.h"
#include "PXFile.h"
#include "PXStream.h"

namespace {

// Bytes per bone after the names: parent, bind matrix, length.
constexpr uint32_t kBytesPerBone = 4 + 64 + 4;
// A bind matrix takes 64 bytes in the data, 16 floats of 4 bytes, and Load fills it element by
// element. If the type grew or shrank, the build stops here.
static_assert(sizeof(msmatrix) == 64);
// Bone count and pool size.
constexpr uint32_t kHeaderBytes = 8;

// Rounds up to the next multiple of 4: 6 gives 8, and 8 stays 8. Load steps through both the
// stored names and its own pool with it.
uint32_t Padded(uint32_t bytes)
{
    return (bytes + 3u) & ~3u;
}

}  // namespace

// The type object is built on the first call and never deleted, so skeletons destroyed late in
// shutdown can still reach it.
tPXAsset::tType* PXSkeleton_GetType()
{
    static tPXSkeleton::tType* type = new tPXSkeleton::tType;
    return type;
}

void PXSkeleton_Startup()
{
    // The static initialiser runs once, so calling the startup again does not register the type
    // twice.
    static const bool registered = [] {
        PXAssetPool_RegisterType(PXSkeleton_GetType());
        return true;
    }();
    (void)registered;
}

tPXSkeleton::~tPXSkeleton()
{
    FreeData();
}

tPXAsset::tType* tPXSkeleton::GetType()
{
    return PXSkeleton_GetType();
}

tPXSkeleton* tPXSkeleton::Find(const char* path)
{
    return static_cast<tPXSkeleton*>(PXAssetPool_GetAsset(path, kPXSkeleton_Code, false));
}

// Leaves an empty skeleton with 0 bones and null arrays, so it can run again at any time. The
// reset drops only this skeleton's share of the names; a copy that shares them keeps them alive.
void tPXSkeleton::FreeData()
{
    delete[] m_matrices;
    delete[] m_parents;
    delete[] m_lengths;
    m_matrices = nullptr;
    m_parents = nullptr;
    m_lengths = nullptr;
    m_names.reset();
    m_boneCount = 0;
    m_isCopy = false;
}

uint32_t tPXSkeleton::GetObjectSize()
{
    uint32_t size = sizeof(*this);
    if (!m_isCopy && m_boneCount > 0)
        size += uint32_t(m_boneCount) * (2 * sizeof(msmatrix) + sizeof(int32_t) + sizeof(float) + sizeof(char*)) +
                GetNamePoolSize();
    return size;
}

// Reads in stored order: bone count, pool size, names, parents, bind matrices, lengths. Any
// refusal goes through fail, which logs the reason and leaves the skeleton empty. A count of 0
// with an empty pool loads as a skeleton without bones.
bool tPXSkeleton::Load(tPXFileReader& reader, uint32_t size, uint32_t version)
{
    FreeData();
    auto fail = [this](const char* why) {
        PXDebug_Printf("Skeleton %s: %s\n", GetName(), why);
        FreeData();
        return false;
    };
    if (version > kPXSkeleton_LastVersion)
        return fail("data version refused");
    uint32_t count = 0, poolSize = 0;
    if (size < kHeaderBytes || !reader.ReadU32(&count) || !reader.ReadU32(&poolSize))
        return fail("data too short");
    if (count > kPXSkeleton_MaxBones)
        return fail("too many bones");
    const uint64_t boneBytes = uint64_t(count) * kBytesPerBone;
    // The sum is taken in 64 bits so a huge pool size cannot wrap, and size is at least 8 by the
    // check above. For 10 bones, 720 bytes must follow the names; extra bytes at the end are
    // accepted.
    if (uint64_t(poolSize) + boneBytes > size - kHeaderBytes)
        return fail("names and bones run past the data");

    // The names: each padded to a multiple of 4 bytes, together exactly the
    // pool size, each terminated inside it.
    auto names = std::make_shared<tNames>();
    names->poolSize = poolSize;
    // The pool is zeroed, which supplies the terminator after each name, since the copy below
    // moves only the characters.
    names->pool.reset(new char[poolSize ? poolSize : 1]());
    names->pointers.reset(new const char*[count ? count : 1]());
    std::unique_ptr<char[]> raw(new char[poolSize ? poolSize : 1]);
    if (poolSize && (!reader.File() || PXFile_Read(reader.File(), raw.get(), poolSize) != poolSize))
        return fail("names unreadable");
    uint32_t at = 0, poolAt = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (at >= poolSize)
            return fail("bone names run past the name pool");
        const char* start = raw.get() + at;
        const void* end = std::memchr(start, 0, poolSize - at);
        if (!end)
            return fail("bone name not terminated inside the name pool");
        const uint32_t length = uint32_t(static_cast<const char*>(end) - start);
        // A long name is cut for the pool, while the read position still moves by its full length.
        // The write position therefore never overtakes the read position, and a pool of the stored
        // size is enough.
        const uint32_t kept = std::min(length, kPXSkeleton_MaxNameLength);
        std::memcpy(names->pool.get() + poolAt, start, kept);
        names->pointers[i] = names->pool.get() + poolAt;
        poolAt += Padded(kept + 1);
        at += Padded(length + 1);
    }
    // Names of 5 and 3 characters take 8 and 4 bytes, so their pool size must be 12.
    if (at != poolSize)
        return fail("names do not fill the name pool");

    m_boneCount = int32_t(count);
    m_names = std::move(names);
    m_parents = new int32_t[count ? count : 1]();
    // One array holds two halves: bone i has its bind matrix at i and the inverse at count + i.
    m_matrices = new msmatrix[count ? 2 * size_t(count) : 1]();
    m_lengths = new float[count ? count : 1]();
    if (count && !reader.ReadU32Array(reinterpret_cast<uint32_t*>(m_parents), count))
        return fail("parents unreadable");
    // -1 marks a bone without a parent, so bone 0 can have no other value. With parents always
    // before their children there are no cycles, and one forward pass can finish a parent before
    // its children need it.
    for (uint32_t i = 0; i < count; ++i)
        if (m_parents[i] < -1 || m_parents[i] >= int32_t(i))
            return fail("a parent does not come before its bone");
    for (uint32_t i = 0; i < count; ++i) {
        msmatrix& bind = m_matrices[i];
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                if (!reader.ReadFloat(&bind.m[r][c]))
                    return fail("bind matrices unreadable");
        PXMatrix_Inverse(&m_matrices[count + i], &bind);
    }
    for (uint32_t i = 0; i < count; ++i)
        if (!reader.ReadFloat(&m_lengths[i]))
            return fail("lengths unreadable");
    return true;
}

bool tPXSkeleton::CanReference(tPXAssetReferenceable* source, uint32_t)
{
    return source && source->GetType() == GetType();
}

bool tPXSkeleton::CopyFrom(tPXAssetReferenceable* sourceAsset, uint32_t, bool failed)
{
    if (failed)
        return false;
    auto* source = static_cast<tPXSkeleton*>(sourceAsset);
    if (!source || source == this)
        return true;
    // This would wipe the source too if both were the same skeleton, hence the test for itself
    // above.
    FreeData();
    const int32_t n = source->m_boneCount;
    m_boneCount = n;
    // Shares the source's names: the last of the two to let go frees them.
    m_names = source->m_names;
    m_isCopy = true;
    m_parents = new int32_t[n ? n : 1]();
    m_matrices = new msmatrix[n ? 2 * size_t(n) : 1]();
    m_lengths = new float[n ? n : 1]();
    if (n) {
        std::memcpy(m_parents, source->m_parents, sizeof(int32_t) * size_t(n));
        std::memcpy(m_matrices, source->m_matrices, sizeof(msmatrix) * 2 * size_t(n));
        std::memcpy(m_lengths, source->m_lengths, sizeof(float) * size_t(n));
    }
    return true;
}

// Ignores case, and the first of several equal names wins. A null or unknown name gives -1.
int32_t tPXSkeleton::FindBone(const char* name) const
{
    if (!name)
        return -1;
    for (int32_t i = 0; i < m_boneCount; ++i)
        if (strcasecmp(GetBoneName(i), name) == 0)
            return i;
    return -1;
}

// Measures the longest side of the box around the bones' bind positions, which lie in row 3 of the
// matrices. Bones at (0, 0, 0) and (1, 5, 2) give 5; a single bone gives 0.
float tPXSkeleton::GetExtent() const
{
    if (m_boneCount <= 0)
        return 0.0f;
    float lo[3], hi[3];
    for (int c = 0; c < 3; ++c)
        lo[c] = hi[c] = m_matrices[0].m[3][c];
    for (int32_t i = 1; i < m_boneCount; ++i)
        for (int c = 0; c < 3; ++c) {
            lo[c] = std::min(lo[c], m_matrices[i].m[3][c]);
            hi[c] = std::max(hi[c], m_matrices[i].m[3][c]);
        }
    return std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
}
