// Wad archives: the directory is read once at mount; stored entries are read
// through one shared archive handle by position, so any number of readers
// (on any threads) share it without moving it; compressed entries are
// expanded whole at open and read from memory.
#include "PXCompress.h"
#include "PXFile.h"
#include "PXFileSystems.h"
#include "PXStream.h"
#include "PXSys.h"

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <memory>
#include <new>
#include <unordered_map>

namespace {

// The first two words are compared as read, without swapping, so the pair that matches also tells
// the archive's byte order.
constexpr uint32_t kMagicLittle = 0x44415748u;  // "HWAD" read as a little-endian word
constexpr uint32_t kSigLittle = 0x61EA1A00u;    // 00 1A EA 61
constexpr uint32_t kMagicBig = 0x48574144u;     // "DAWH"
constexpr uint32_t kSigBig = 0x001AEA61u;       // 61 EA 1A 00
// Bounds the recursion so that a damaged directory cannot exhaust the stack. The root is depth 0;
// a folder at depth 65 makes the mount fail.
constexpr int kMaxDepth = 64;
// Longer names are cut to this length, not refused.
constexpr uint32_t kMaxName = 1023;

// The text at `b` need not end after n characters, hence the separate length test, which also
// keeps "ab" from matching "abc".
bool SameName(const std::string& a, const char* b, size_t n)
{
    return a.size() == n && strncasecmp(a.c_str(), b, n) == 0;
}

// The key under which names that differ only in case meet.
std::string Folded(const std::string& name)
{
    std::string out = name;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    return out;
}

// Walks up to the root, which has no parent and adds nothing. Folder b inside a gives "a/b/"; the
// closing slash lets a file name be appended directly, and the root gives an empty string.
std::string PathOf(const tWadDirectory* node)
{
    std::string path;
    for (; node && node->parent; node = node->parent)
        path = node->name + "/" + path;
    return path;
}

bool IsSep(char c)
{
    return c == '\\' || c == '/';
}

// Reads the directory with every count, name and extent checked against the
// archive's size.
class tDirectoryReader {
public:
    // The archive name is held by reference, so the string passed in must outlive this reader.
    tDirectoryReader(tHXStream& stream, uint32_t version, const std::string& archive)
        : m_s(stream), m_version(version), m_size(stream.GetSize()), m_archive(archive)
    {
    }

    // Each folder is stored as a folder count, a file count, the folder names, the file records
    // and then the contents of each folder in the same form. Any failure gives up the whole
    // directory; what was already attached to `node` is freed with the root.
    bool Read(tWadDirectory* node, int depth)
    {
        if (depth > kMaxDepth)
            return false;
        bool ok1 = false, ok2 = false;
        const uint32_t S = m_s.ReadU32(&ok1);
        const uint32_t F = m_s.ReadU32(&ok2);
        if (!ok1 || !ok2)
            return false;
        const uint64_t left = Left();
        // The smallest possible record: size, stored size and compressed flag take 4 bytes each,
        // the offset 8 or 4 depending on the version, and a name at least its NUL. That makes 21
        // or 17.
        const uint64_t fileRecord = m_version > 256 ? 21 : 17;
        // Tested before anything is allocated, so a damaged count cannot demand more memory than
        // the archive's size could justify. A folder needs at least one byte, for the NUL of its
        // name.
        if (uint64_t(S) + uint64_t(F) * fileRecord > left)
            return false;
        // The names come before the file records and the folders' contents after them, so they are
        // kept until the last loop.
        std::vector<std::string> names(S);
        for (uint32_t i = 0; i < S; ++i)
            if (!ReadName(&names[i]))
                return false;
        node->files.reserve(F);
        std::unordered_map<std::string, size_t> seen;
        for (uint32_t i = 0; i < F; ++i) {
            tWadFileEntry e;
            bool ok[4] = {};
            const int32_t size = int32_t(m_s.ReadU32(&ok[0]));
            const int32_t stored = int32_t(m_s.ReadU32(&ok[1]));
            int64_t offset;
            if (m_version > 256)
                offset = int64_t(m_s.ReadU64(&ok[2]));
            else
                offset = int32_t(m_s.ReadU32(&ok[2]));
            const uint32_t compressed = m_s.ReadU32(&ok[3]);
            if (!ok[0] || !ok[1] || !ok[2] || !ok[3])
                return false;
            // The sizes are read as signed so that values from 0x80000000 up show as negative and
            // are refused. With all three non-negative, the unsigned sum cannot wrap.
            if (size < 0 || stored < 0 || offset < 0 || uint64_t(offset) + uint64_t(stored) > m_size)
                return false;
            // An entry stored plain is read straight from the archive for `size` bytes, so fewer
            // stored bytes would let reads run into whatever follows it.
            if (!compressed && stored < size)
                return false;
            if (!ReadName(&e.name))
                return false;
            e.size = uint64_t(size);
            e.storedSize = uint64_t(stored);
            e.offset = uint64_t(offset);
            e.compressed = compressed ? 1 : 0;
            e.owner = node;
            // The index passed is the slot the entry takes if it is pushed below, so a later clash
            // can find the kept name.
            const ptrdiff_t first = Clash(seen, e.name, node->files.size());
            if (first >= 0)
                Warn(node, node->files[size_t(first)].name, e.name);
            else
                node->files.push_back(std::move(e));
        }
        node->folders.reserve(S);
        // Files and folders are looked up separately, so a folder may share its name with a file
        // beside it.
        seen.clear();
        for (uint32_t i = 0; i < S; ++i) {
            tWadDirectory* child = new tWadDirectory;
            child->name = std::move(names[i]);
            // Needed before the recursion, because warnings from inside the child build their path
            // through the parents.
            child->parent = node;
            const ptrdiff_t first = Clash(seen, child->name, node->folders.size());
            // A folder that cannot be reached is still read past, then dropped.
            if (first >= 0)
                Warn(node, node->folders[size_t(first)]->name, child->name);
            else
                node->folders.push_back(child);
            // The next folder's contents start where this one's end, so even a dropped child must
            // be read. A kept child already belongs to `node` if this fails; a dropped one belongs
            // to nobody and is deleted before the result is looked at.
            const bool ok = Read(child, depth + 1);
            if (first >= 0)
                delete child;
            if (!ok)
                return false;
        }
        return true;
    }

private:
    uint64_t Left() { return m_size > m_s.Tell() ? m_size - m_s.Tell() : 0; }

    // Lookups ignore case, so of two names in one folder that differ only in
    // case the second could never be reached: the first one is kept. Answers
    // the index of the kept name when `name` clashes with it, else records
    // `name` at `index` and answers -1.
    static ptrdiff_t Clash(std::unordered_map<std::string, size_t>& seen, const std::string& name, size_t index)
    {
        // emplace leaves an existing key alone, so a third spelling of the name is also reported
        // against the first.
        const auto [it, added] = seen.emplace(Folded(name), index);
        return added ? -1 : ptrdiff_t(it->second);
    }

    void Warn(const tWadDirectory* node, const std::string& kept, const std::string& dropped)
    {
        const std::string folder = PathOf(node);
        PXSys_Print("%s: \"%s%s\" and \"%s%s\" differ only in case; the first is kept\n", m_archive.c_str(),
                    folder.c_str(), kept.c_str(), folder.c_str(), dropped.c_str());
    }

    // A name must end inside the archive and may not be empty, a separator
    // or a step out of its folder.
    bool ReadName(std::string* out)
    {
        out->clear();
        char c;
        for (;;) {
            if (m_s.Read(&c, 1) != 1)
                return false;
            if (c == 0)
                break;
            // Characters past the limit are read but not kept, so the stream still stops right
            // after the NUL.
            if (out->size() < kMaxName)
                *out += c;
        }
        if (out->empty() || *out == "." || *out == "..")
            return false;
        for (char ch : *out)
            if (IsSep(ch) || ch == ':')
                return false;
        return true;
    }

    tHXStream& m_s;
    uint32_t m_version;
    uint64_t m_size;
    const std::string& m_archive;
};

// Reads one entry by one of three routes: the archive's shared handle with explicit positions, a
// private archive handle, or a memory file over the expanded bytes. m_shared is set for the first
// and m_inner for the other two. m_position counts from the entry's start on all routes.
class tWadFileHandle : public tFileSystem::tFileHandle {
public:
    explicit tWadFileHandle(tWadFileSystem* wad) : tFileHandle(wad), m_wad(wad) {}
    ~tWadFileHandle() override { Close(); }

    bool Open(const char* name, uint32_t mode) override
    {
        Close();
        const tWadFileEntry* e = m_wad->FindFile(name);
        if (!e)
            return false;
        m_entry = e;
        m_size = e->size;
        m_position = 0;
        m_offset = e->offset;
        // Read by position through the shared handle where the archive's file
        // allows it; otherwise through a handle of this entry's own.
        m_shared = m_wad->SharedHandle();
        // A private handle is moved to the entry's first byte here; from then on Skip and Read
        // move it in step with m_position.
        if (!m_shared) {
            m_inner = m_wad->OpenArchiveFile(mode);
            if (!m_inner || !m_inner->Skip(int64_t(m_offset))) {
                Close();
                return false;
            }
        }
        if (!e->compressed)
            return true;

        // Expand the whole entry now; reads come from memory afterwards.
        std::unique_ptr<uint8_t[]> stored(new (std::nothrow) uint8_t[e->storedSize ? e->storedSize : 1]);
        // At least one byte is asked for, so that null means only a failed allocation, also for an
        // empty entry.
        m_buffer = new (std::nothrow) uint8_t[m_size ? m_size : 1];
        bool ok = stored && m_buffer &&
                  (m_shared ? m_shared->ReadAt(stored.get(), e->storedSize, m_offset)
                            : m_inner->Read(stored.get(), e->storedSize)) == e->storedSize;
        if (ok) {
            // The sizes fit in int32_t because the directory reader took them from non-negative
            // 32-bit values. Output of any length other than the recorded size counts as a
            // failure.
            const int32_t n = PXCompress_Decode(stored.get(), m_buffer, int32_t(e->storedSize), 1, int32_t(m_size),
                                                nullptr);
            ok = n >= 0 && uint64_t(n) == m_size;
        }
        // The archive is no longer needed, and m_inner must be free for the memory file. It also
        // clears m_shared, without which Read would go on returning the compressed bytes.
        ReleaseInner();
        if (ok) {
            PXFile_MemoryName(m_buffer, m_size, m_memoryName, sizeof m_memoryName);
            m_inner = PXFile_OpenFrom(m_memoryName, mode, m_wad->Next());
            ok = m_inner != nullptr;
        }
        if (!ok) {
            Close();
            return false;
        }
        return true;
    }

    // The order matters: the memory file is closed before its name is forgotten, and the buffer
    // under it is deleted last. It may be called again on a closed handle, as Open and the
    // destructor do.
    void Close() override
    {
        ReleaseInner();
        if (m_memoryName[0])
            PXFile_ForgetMemory(m_memoryName);
        m_memoryName[0] = '\0';
        delete[] m_buffer;
        m_buffer = nullptr;
        m_entry = nullptr;
    }

    uint64_t GetLength() override { return m_size; }
    uint64_t GetPosition() override { return m_position; }

    // Positions stay inside the entry.
    bool Skip(int64_t offset) override
    {
        // Comparing with the room left avoids a sum that could wrap. In an entry of 100 bytes at
        // position 90, skips of 10 and -90 pass while 11 and -91 are refused.
        if (!IsOpen() || (offset < 0 && uint64_t(-offset) > m_position) ||
            (offset > 0 && uint64_t(offset) > m_size - m_position))
            return false;
        // The shared handle has no position of its own to move; on that route only m_position
        // changes.
        if (m_inner && !m_inner->Skip(offset))
            return false;
        // A negative offset becomes a huge unsigned number and the addition wraps to the right
        // result: 90 plus -10 gives 80.
        m_position += uint64_t(offset);
        return true;
    }

    bool IsOpen() override { return m_entry && (m_shared || (m_inner && m_inner->IsOpen())); }

    // Reads stop at the entry's end.
    uint64_t Read(void* buffer, uint64_t count) override
    {
        if (!IsOpen())
            return 0;
        if (count > m_size - m_position)
            count = m_size - m_position;
        const uint64_t n = m_shared ? m_shared->ReadAt(buffer, count, m_offset + m_position) : m_inner->Read(buffer, count);
        // Moves by what was really read, so a short read leaves the position in step with the
        // data.
        m_position += n;
        return n;
    }

private:
    // The shared handle is only borrowed; a handle of the entry's own (or
    // the expanded entry's memory file) is closed.
    void ReleaseInner()
    {
        if (m_inner)
            m_inner->CloseAndRelease();
        m_inner = nullptr;
        m_shared = nullptr;
    }

    tWadFileSystem* m_wad;
    tPXFile* m_shared = nullptr;
    tPXFile* m_inner = nullptr;
    const tWadFileEntry* m_entry = nullptr;
    uint64_t m_size = 0;
    uint64_t m_position = 0;
    uint64_t m_offset = 0;
    uint8_t* m_buffer = nullptr;
    char m_memoryName[32] = {};
};

// Lists one folder, its subfolders first and then its files. m_folder and m_file are the indices
// to look at next, so each call to FindNext resumes where the last one stopped.
class tWadFindHandle : public tFileSystem::tFindHandle {
public:
    explicit tWadFindHandle(tWadFileSystem* wad) : tFindHandle(wad), m_wad(wad) {}

    void Close() override
    {
        m_dir = nullptr;
        m_folder = 0;
        m_file = 0;
        m_folderEnd = m_fileEnd = true;
    }

    // Splits the path at its last separator: "ui\*.dds" searches folder "ui" for "*.dds".
    // Subfolders are not entered.
    bool FindFirst(const char* path, uint32_t wanted) override
    {
        Close();
        Clear();
        char copy[kPXFileMaxPath];
        std::snprintf(copy, sizeof copy, "%s", path ? path : "");
        char* last = nullptr;
        for (char* p = copy; *p; ++p)
            if (IsSep(*p))
                last = p;
        const char* pattern = copy;
        if (last) {
            *last = '\0';
            pattern = last + 1;
            m_dir = m_wad->FindDirectory(copy);
        } else {
            // A path without a separator is a pattern in the root.
            m_dir = m_wad->Root();
        }
        // Both spellings of "everything" are reduced to an empty pattern.
        m_pattern = (strcasecmp(pattern, "*.*") == 0 || std::strcmp(pattern, "*") == 0) ? "" : pattern;
        m_wanted = wanted;
        if (!m_dir)
            return false;
        // A kind that is not wanted is marked as finished from the start, so FindNext passes over
        // it.
        m_folderEnd = !(wanted & kPXFindDirectories);
        m_fileEnd = !(wanted & kPXFindFiles);
        return FindNext();
    }

    bool FindNext() override
    {
        if (!m_dir)
            return false;
        if (!m_folderEnd) {
            while (m_folder < m_dir->folders.size()) {
                const tWadDirectory* d = m_dir->folders[m_folder++];
                if (PXFile_MatchName(d->name.c_str(), m_pattern.c_str())) {
                    SetEntry(d->name.c_str(), 0, 0, true);
                    return true;
                }
            }
            m_folderEnd = true;
        }
        if (!m_fileEnd) {
            while (m_file < m_dir->files.size()) {
                const tWadFileEntry& f = m_dir->files[m_file++];
                if (PXFile_MatchName(f.name.c_str(), m_pattern.c_str())) {
                    SetEntry(f.name.c_str(), 0, f.size, false);
                    return true;
                }
            }
            m_fileEnd = true;
        }
        // Closing at the end of the list makes further calls return false at once.
        Close();
        return false;
    }

private:
    tWadFileSystem* m_wad;
    const tWadDirectory* m_dir = nullptr;
    size_t m_folder = 0;
    size_t m_file = 0;
    bool m_folderEnd = true;
    bool m_fileEnd = true;
    uint32_t m_wanted = 0;
    std::string m_pattern;
};

}  // namespace

// A directory owns its subfolders, so deleting the root frees the whole tree.
tWadDirectory::~tWadDirectory()
{
    for (tWadDirectory* d : folders)
        delete d;
}

// A constructor cannot return failure, so the outcome goes into m_mounted, which MountWad checks
// before handing the object out.
tWadFileSystem::tWadFileSystem(const char* name, bool absolute) : m_absolute(absolute)
{
    FillPools();
    m_mounted = Mount(name) ? 1 : 0;
    // The shared handle is opened once and never moves: readers on any
    // thread read it by position. An archive file that cannot be read that
    // way gives each open a handle of its own instead.
    if (m_mounted) {
        m_shared = OpenArchiveFile(0);
        if (m_shared && !m_shared->CanReadAt()) {
            m_shared->CloseAndRelease();
            m_shared = nullptr;
        }
    }
}

tWadFileSystem::~tWadFileSystem()
{
    // The handles go first: closing them may release the shared handle.
    DestroyPools();
    if (m_shared)
        m_shared->CloseAndRelease();
    m_shared = nullptr;
    // Freed after the handles, because an open file handle keeps a pointer to its entry in this
    // tree.
    delete m_root;
}

// Reads two signature words and a version, then the root directory that follows them. The stream
// is closed on return; later reads use handles from OpenArchiveFile.
bool tWadFileSystem::Mount(const char* name)
{
    if (!name)
        return false;
    tHXFileStream stream;
    if (!(m_absolute ? stream.OpenAbsolute(name) : stream.Open(name)))
        return false;
    // Kept because OpenArchiveFile opens the archive again by this name, and the directory reader
    // refers to it in warnings.
    m_name = name;
    bool ok1 = false, ok2 = false;
    stream.m_swap = 0;
    const uint32_t magic = stream.ReadU32(&ok1);
    const uint32_t sig = stream.ReadU32(&ok2);
    if (!ok1 || !ok2)
        return false;
    if (magic == kMagicLittle && sig == kSigLittle)
        m_bigEndian = false;
    else if (magic == kMagicBig && sig == kSigBig)
        m_bigEndian = true;
    else
        return false;
    // From here on the stream swaps by itself. On a little-endian host, the version bytes 00 00 01
    // 00 of a big-endian archive then read as 256 and not 65536.
    stream.m_swap = m_bigEndian ? 1 : 0;
    m_signature[0] = magic;
    m_signature[1] = sig;
    bool ok3 = false;
    m_version = stream.ReadU32(&ok3);
    if (!ok3)
        return false;
    tWadDirectory* root = new tWadDirectory;
    tDirectoryReader reader(stream, m_version, m_name);
    // m_root is set only after the whole directory was read; a partly built tree is deleted here
    // together with what hangs below it.
    if (!reader.Read(root, 0)) {
        delete root;
        return false;
    }
    m_root = root;
    return true;
}

tFileSystem::tFileHandle* tWadFileSystem::CreateFileHandle()
{
    return new tWadFileHandle(this);
}

tFileSystem::tFindHandle* tWadFileSystem::CreateFindHandle()
{
    return new tWadFindHandle(this);
}

// Stores the values as given, in the order in which GetUserInfo hands them back.
void tWadFileSystem::SetUserInfo(uint8_t a, uint8_t b, uint16_t c, uint16_t d, uint16_t e, uint16_t f)
{
    m_userBytes[0] = a;
    m_userBytes[1] = b;
    m_userWords[0] = c;
    m_userWords[1] = d;
    m_userWords[2] = e;
    m_userWords[3] = f;
}

// Null pointers are skipped, so a caller can ask for just the values it needs.
void tWadFileSystem::GetUserInfo(uint8_t* a, uint8_t* b, uint16_t* c, uint16_t* d, uint16_t* e, uint16_t* f)
{
    if (a) *a = m_userBytes[0];
    if (b) *b = m_userBytes[1];
    if (c) *c = m_userWords[0];
    if (d) *d = m_userWords[1];
    if (e) *e = m_userWords[2];
    if (f) *f = m_userWords[3];
}

// The child folder of `node` named by the n characters at `name`, ignoring case.
static const tWadDirectory* FindFolder(const tWadDirectory* node, const char* name, size_t n)
{
    for (const tWadDirectory* d : node->folders)
        if (SameName(d->name, name, n))
            return d;
    return nullptr;
}


// Follows the path part by part from the root, ignoring case and leading separators. The result
// points into the directory, which does not change after the mount, so it holds as long as this
// file system lives. A doubled separator inside the path gives an empty part, which matches
// nothing because stored names are never empty.
const tWadFileEntry* tWadFileSystem::FindFile(const char* name) const
{
    if (!m_mounted || !m_root || !name)
        return nullptr;
    const tWadDirectory* node = m_root;
    const char* p = name;
    while (IsSep(*p))
        ++p;
    for (;;) {
        const char* end = p;
        while (*end && !IsSep(*end))
            ++end;
        const size_t n = size_t(end - p);
        // A part with no separator after it is the last one and is sought among the files; the
        // others must be folders.
        if (!*end) {
            for (const tWadFileEntry& f : node->files)
                if (SameName(f.name, p, n))
                    return &f;
            return nullptr;
        }
        const tWadDirectory* next = FindFolder(node, p, n);
        if (!next)
            return nullptr;
        node = next;
        p = end + 1;
    }
}

// Works like FindFile, but every part is a folder and one trailing separator is allowed: "ui/"
// finds "ui". An empty name, or one of separators alone, gives null and not the root.
const tWadDirectory* tWadFileSystem::FindDirectory(const char* name) const
{
    if (!m_mounted || !m_root || !name)
        return nullptr;
    const char* p = name;
    while (IsSep(*p))
        ++p;
    if (!*p)
        return nullptr;
    const tWadDirectory* node = m_root;
    while (*p) {
        const char* end = p;
        while (*end && !IsSep(*end))
            ++end;
        const size_t n = size_t(end - p);
        const tWadDirectory* next = FindFolder(node, p, n);
        if (!next)
            return nullptr;
        node = next;
        // At the end of the string it stays on the NUL, so the loop stops instead of stepping past
        // it.
        p = *end ? end + 1 : end;
    }
    return node;
}

// Opens the archive itself, for the shared handle and for entries that need their own. The caller
// must close the handle. `mode` has no effect for an archive mounted by absolute path.
tPXFile* tWadFileSystem::OpenArchiveFile(uint32_t mode)
{
    tPXFile* h = m_absolute ? PXFile_OpenAbsolute(m_name.c_str()) : PXFile_OpenFrom(m_name.c_str(), mode, Next());
    if (h)
        h->SetUserWord(this);
    return h;
}

namespace {
// A wad that fails to mount is deleted again, and the caller gets null.
tWadFileSystem* MountWad(const char* name, bool absolute)
{
    tWadFileSystem* wad = new (std::nothrow) tWadFileSystem(name, absolute);
    if (wad && !wad->Mounted()) {
        delete wad;
        return nullptr;
    }
    return wad;
}
}  // namespace

tWadFileSystem* PXFile_MountWad(const char* name)
{
    return MountWad(name, false);
}

// The path is used again for each later open of the archive, so the file has to stay where it is
// while mounted.
tWadFileSystem* PXFile_MountWadAbsolute(const char* path)
{
    return MountWad(path, true);
}
