// The in-memory include files of the shader compiler.

#include "MSInclude.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

namespace {

// Marks where a define's value stops in SubstituteDefine; line ends count as well as spaces and
// tabs.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Bytes of a text; an owned buffer's text may end at its last byte.
size_t TextLength(const char* text, bool owned, size_t capacity)
{
    // A borrowed text has no known capacity, so it must end in a NUL. For an owned buffer the
    // capacity bounds the search.
    return owned ? strnlen(text, capacity) : strlen(text);
}

}  // namespace

// The caller must already hold m_lock, which is not recursive. Case is ignored, so "shadow.H"
// finds "Shadow.h", and two names differing only in case cannot both be registered.
tIncludeManager::Entry* tIncludeManager::FindLocked(const char* name)
{
    for (int i = 0; i < m_count; ++i) {
        if (strcasecmp(m_entries[i].name, name) == 0)
            return &m_entries[i];
    }
    return nullptr;
}

const tIncludeManager::Entry* tIncludeManager::FindLocked(const char* name) const
{
    return const_cast<tIncludeManager*>(this)->FindLocked(name);
}

// Returns a pointer only for a new entry. Null can mean a bad name, a full table or a name already
// present; in the last case that entry becomes the current one for Append and Empty. Callers use
// Lookup to tell these apart.
char* tIncludeManager::Register(const char* name, const char* text)
{
    if (!name || !*name || strlen(name) > kMaxName)
        return nullptr;
    std::lock_guard<std::mutex> hold(m_lock);
    if (Entry* found = FindLocked(name)) {
        m_current = static_cast<int>(found - m_entries);
        return nullptr;
    }
    // A full table leaves m_current where it was, so an Append after this failure would go to some
    // other entry.
    if (m_count >= kMaxEntries)
        return nullptr;
    Entry& e = m_entries[m_count];
    snprintf(e.name, sizeof e.name, "%s", name);
    if (text) {
        // The text is borrowed, not copied: it must stay alive until Append or Empty gives the
        // entry its own buffer.
        e.text = text;
        e.isOwned = false;
    } else {
        e.owned.assign(kOwnedSize, '\0');
        e.text = e.owned.data();
        e.isOwned = true;
    }
    m_current = m_count++;
    return const_cast<char*>(e.text);
}

// Adds to the current entry, the one last named in a successful or repeated Register. Without any
// entry it returns false.
bool tIncludeManager::Append(const char* text)
{
    if (!text)
        return false;
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_current < 0)
        return false;
    Entry& e = m_entries[m_current];
    size_t length;
    if (e.isOwned) {
        // The caller may have written into the buffer: its text ends at the
        // first NUL, or at the last byte.
        length = strnlen(e.owned.data(), e.owned.size());
        // A buffer filled to its last byte has no NUL, so that byte is given up to make room for
        // one.
        if (length == e.owned.size())
            e.owned[--length] = '\0';
    } else {
        // The first append to a borrowed text moves it into an owned buffer of at least kOwnedSize
        // bytes, so the caller's memory is not written to.
        std::vector<char> copy(e.text, e.text + strlen(e.text) + 1);
        copy.resize(std::max(copy.size(), kOwnedSize), '\0');
        e.owned = std::move(copy);
        e.isOwned = true;
        length = strlen(e.owned.data());
    }
    size_t add = strlen(text);
    // Grows to double the size, or to the exact need if that is more. With 100 bytes, 90 used and
    // 20 to add, 111 are needed and 200 are taken.
    if (length + add + 1 > e.owned.size())
        e.owned.resize(std::max(e.owned.size() * 2, length + add + 1), '\0');
    memcpy(e.owned.data() + length, text, add + 1);
    // The resize may have moved the storage, so the pointer is taken again. Pointers handed out
    // earlier by Register, Lookup or Open may no longer be valid.
    e.text = e.owned.data();
    return true;
}

// Keeps an owned buffer and its size and only puts a NUL in front. Old bytes remain behind it,
// which is why every length here is measured up to the first NUL.
bool tIncludeManager::Empty()
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_current < 0)
        return false;
    Entry& e = m_entries[m_current];
    if (!e.isOwned) {
        e.owned.assign(kOwnedSize, '\0');
        e.isOwned = true;
    }
    e.owned[0] = '\0';
    e.text = e.owned.data();
    return true;
}

// The lock ends with the call, but the pointer still leads into the entry. It must not be used
// across a later Append or Empty on the same entry.
const char* tIncludeManager::Lookup(const char* name) const
{
    if (!name)
        return nullptr;
    std::lock_guard<std::mutex> hold(m_lock);
    const Entry* e = FindLocked(name);
    return e ? e->text : nullptr;
}

// Hands out the entry's own memory without a copy, so Close has nothing to free. The include type
// and the including file are ignored: all names share one flat table.
bool tIncludeManager::Open(plat::IncludeType, const char* fileName, const void*, const void** data, uint32_t* bytes)
{
    if (!fileName || !data || !bytes)
        return false;
    std::lock_guard<std::mutex> hold(m_lock);
    const Entry* e = FindLocked(fileName);
    if (!e)
        return false;
    *data = e->text;
    *bytes = static_cast<uint32_t>(TextLength(e->text, e->isOwned, e->owned.size()));
    return true;
}

void tIncludeManager::Close(const void*) {}

// Unlike Open, this copies the text while the lock is held, so a later change to the entry cannot
// disturb the compiler. The function captures this and must not outlive the manager.
plat::ShaderIncludeOpener tIncludeManager::Opener()
{
    return [this](plat::IncludeType, const std::string& name, const std::string&, std::string* content) {
        std::lock_guard<std::mutex> hold(m_lock);
        const Entry* e = FindLocked(name.c_str());
        if (!e)
            return false;
        content->assign(e->text, TextLength(e->text, e->isOwned, e->owned.size()));
        return true;
    };
}

// Replaces a name by the value it is defined as in the registered texts: with "#define
// SHADOW_SAMPLING LINEAR", "SHADOW_SAMPLING" becomes "LINEAR". The first match in order of
// registration wins, the result is not looked up again, and a name without a match stays as it is.
void tIncludeManager::SubstituteDefine(std::string* value) const
{
    if (!value || value->empty())
        return;
    std::string key = "#define " + *value;
    std::lock_guard<std::mutex> hold(m_lock);
    for (int i = 0; i < m_count; ++i) {
        const Entry& e = m_entries[i];
        std::string_view text(e.text, TextLength(e.text, e.isOwned, e.owned.size()));
        for (size_t at = text.find(key); at != std::string_view::npos; at = text.find(key, at + 1)) {
            size_t p = at + key.size();
            // A space or tab must follow the name, so looking for "LIT" skips "#define LITE 1". A
            // define that ends right after its name is skipped as well.
            if (p >= text.size() || (text[p] != ' ' && text[p] != '\t'))
                continue;
            while (p < text.size() && (text[p] == ' ' || text[p] == '\t'))
                ++p;
            size_t end = p;
            while (end < text.size() && !IsBlank(text[end]))
                ++end;
            value->assign(text.substr(p, end - p));
            return;
        }
    }
}

void tIncludeManager::WriteShadowHeader(uint32_t depthTextureBits, uint32_t vendorId)
{
    // Register gives null both for an existing entry and for a full table. Only the second case
    // may stop here, since Empty would otherwise wipe whichever entry is current.
    if (!Register("Shadow.h") && !Lookup("Shadow.h"))
        return;
    Empty();
    // Both vendor branches also need a non-zero depthTextureBits; with 0 only the POINT sampling
    // line is written, whatever the vendor.
    if (depthTextureBits != 0 && vendorId == 0x10DE) {
        Append("#define NVIDIA_DST\n");
        Append("#define SHADOW_SAMPLING LINEAR\n");
    } else if (depthTextureBits != 0 && vendorId == 0x1002) {
        Append("#define ATI_DST\n");
        Append("#define SHADOW_SAMPLING POINT\n");
    } else {
        Append("#define SHADOW_SAMPLING POINT\n");
    }
}

int tIncludeManager::Count() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_count;
}

// Built on first use, which the language makes thread-safe for a local static, and then shared by
// the compiler and all other callers.
tIncludeManager& MSInclude_Get()
{
    static tIncludeManager manager;
    return manager;
}
