// Memory, resource and name-replacing file systems.
#include "PXFile.h"
#include "PXFileInnerHandle.h"
#include "PXFileSystems.h"

#include <cstring>

namespace {

// Reads straight from a block it does not own. A non-null m_start is what marks the handle as
// open, and Close only drops the pointer, so the block must stay valid until then.
class tMemoryFileHandle : public tFileSystem::tFileHandle {
public:
    explicit tMemoryFileHandle(tFileSystem* owner) : tFileHandle(owner) {}

    void Close() override { m_start = nullptr; }

    bool Open(const char* name, uint32_t) override
    {
        const uint8_t* address = nullptr;
        uint32_t size = 0;
        if (!PXFile_LookupMemory(name, &address, &size))
            return false;
        OpenBlock(address, size);
        return true;
    }

    void OpenBlock(const uint8_t* address, uint32_t size)
    {
        // A registered empty block still opens; keep a non-null start.
        static const uint8_t kEmpty = 0;
        m_start = address ? address : &kEmpty;
        m_size = size;
        m_position = 0;
    }

    uint64_t GetLength() override { return m_size; }
    uint64_t GetPosition() override { return m_position; }

    // Moves relative to the current position and allows the end itself: with size 10 and position
    // 8, an offset of 2 works, while 3 fails and leaves the position alone.
    bool Skip(int64_t offset) override
    {
        const int64_t to = int64_t(m_position) + offset;
        if (to < 0 || to > int64_t(m_size))
            return false;
        m_position = uint32_t(to);
        return true;
    }

    bool IsOpen() override { return m_start != nullptr; }

    uint64_t Read(void* buffer, uint64_t count) override
    {
        // All or nothing: a count that passes the end reads 0 bytes, so callers must cut it first,
        // as PXFile_Read does.
        if (!m_start || uint64_t(m_position) + count > m_size)
            return 0;
        std::memcpy(buffer, m_start + m_position, size_t(count));
        m_position += uint32_t(count);
        return count;
    }

    bool CanReadAt() override { return m_start != nullptr; }

    // Unlike Read, this cuts the count to what is there and leaves m_position alone: size 10,
    // position 8 and count 5 copy 2 bytes.
    uint64_t ReadAt(void* buffer, uint64_t count, uint64_t position) override
    {
        if (!m_start || position >= m_size)
            return 0;
        const uint64_t n = count < m_size - position ? count : m_size - position;
        std::memcpy(buffer, m_start + position, size_t(n));
        return n;
    }

    bool IsInMemory() override { return true; }

private:
    const uint8_t* m_start = nullptr;
    uint32_t m_size = 0;
    uint32_t m_position = 0;
};

class tPCResourceFileHandle : public tMemoryFileHandle {
public:
    explicit tPCResourceFileHandle(tPCResourceFileSystem* owner) : tMemoryFileHandle(owner), m_fs(owner) {}

    bool Open(const char* name, uint32_t) override
    {
        const tPCResourceFileSystem::tResource* r = m_fs->Find(name);
        if (!r)
            return false;
        OpenBlock(static_cast<const uint8_t*>(r->data), r->size);
        return true;
    }

private:
    tPCResourceFileSystem* m_fs;
};

// The replacement table: pointers to the caller's strings.
constexpr int kReplacements = 32;
struct tReplacement {
    const char* listed;
    const char* replacement;
};
// The strings are not copied, so they must stay valid for as long as their entries are in the
// table.
tReplacement g_replacements[kReplacements];
int g_replacementCount = 0;

// Makes names compare without regard to ASCII case or separator style: 'A' (65) becomes 'a' (97),
// and '\' equals '/'.
int FoldName(int c)
{
    if (c >= 'A' && c <= 'Z')
        return c + 32;
    return c == '\\' ? '/' : c;
}

class tNameReplaceFileHandle : public tPXFileInnerHandle {
public:
    explicit tNameReplaceFileHandle(tFileSystem* owner) : tPXFileInnerHandle(owner) {}

    bool Open(const char* name, uint32_t mode) override
    {
        const char* replacement = PXFile_FindReplacement(name);
        // Comparing pointers is enough, because PXFile_FindReplacement returns the very pointer it
        // was given when nothing matches. Returning false lets the list walk go on with the plain
        // name.
        if (replacement == name)
            return false;
        // A replacement that is itself listed is opened as it stands, past
        // this file system, so a table cannot loop.
        m_inner = PXFile_OpenFrom(replacement, mode, Owner()->Next());
        return m_inner != nullptr;
    }
};

}  // namespace

tMemoryFileSystem::tMemoryFileSystem()
{
    FillPools();
}
tMemoryFileSystem::~tMemoryFileSystem() = default;
tFileSystem::tFileHandle* tMemoryFileSystem::CreateFileHandle()
{
    return new tMemoryFileHandle(this);
}

tPCResourceFileSystem::tPCResourceFileSystem(const tResource* table) : m_table(table)
{
    FillPools();
}
tPCResourceFileSystem::~tPCResourceFileSystem() = default;
tFileSystem::tFileHandle* tPCResourceFileSystem::CreateFileHandle()
{
    return new tPCResourceFileHandle(this);
}
const tPCResourceFileSystem::tResource* tPCResourceFileSystem::Find(const char* name) const
{
    // The table ends at an entry with a null name. The comparison is exact, so case matters, and
    // names that come through the list walk carry backslashes.
    for (const tResource* r = m_table; r && r->name; ++r)
        if (std::strcmp(r->name, name) == 0)
            return r;
    return nullptr;
}

tNameReplaceSystem::tNameReplaceSystem()
{
    FillPools();
}
tNameReplaceSystem::~tNameReplaceSystem() = default;
tFileSystem::tFileHandle* tNameReplaceSystem::CreateFileHandle()
{
    return new tNameReplaceFileHandle(this);
}

// Reads pairs of listed name and replacement up to a null. With append false the old entries go
// first, so a null list then empties the table.
void PXFile_SetReplacements(const char* const* list, bool append)
{
    if (!append)
        g_replacementCount = 0;
    if (!list)
        return;
    for (int i = 0; list[i]; i += 2) {
        const char* listed = list[i];
        const char* replacement = list[i + 1];
        const bool last = replacement == nullptr;
        // An odd last name maps to itself: {"a", "b", "c", null} gives a to b and c to c. The loop
        // must then stop, as the next pair would start past the null.
        if (last)
            replacement = listed;
        // Once the table holds 32 entries, each further pair overwrites the last slot.
        const int slot = g_replacementCount < kReplacements ? g_replacementCount++ : kReplacements - 1;
        g_replacements[slot] = tReplacement{listed, replacement};
        if (last)
            break;
    }
}

const char* PXFile_FindReplacement(const char* name)
{
    if (!name || g_replacementCount == 0)
        return name;
    const size_t length = std::strlen(name);
    for (int i = 0; i < g_replacementCount; ++i) {
        const char* listed = g_replacements[i].listed;
        // Folding keeps the length, so names of different length cannot match. The first matching
        // entry wins.
        if (std::strlen(listed) != length)
            continue;
        size_t k = 0;
        while (k < length && FoldName(uint8_t(listed[k])) == FoldName(uint8_t(name[k])))
            ++k;
        if (k == length)
            return g_replacements[i].replacement;
    }
    return name;
}
