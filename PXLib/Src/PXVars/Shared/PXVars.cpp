// Variable sets and extended assets.

#include "PXVars.h"

#include "PXDebug.h"
#include "PXFile.h"
#include "PXStream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// Sizes in 32-bit words, indexed by type number. -1 marks a variable-size type, stored as a count
// word followed by that many words.
constexpr int32_t kSizes[16] = {0, 1, 1, 1, 2, 3, 4, 4, 9, 12, 16, -1, -1, -1, 4, 1};
// Alignments are in words too, not bytes. Type 5 takes 3 words yet starts at a multiple of 4.
constexpr int32_t kAligns[16] = {1, 1, 1, 1, 2, 4, 4, 4, 4, 4, 4, 1, 1, 1, 1, 1};

char* CopyText(const char* text)
{
    const size_t n = std::strlen(text) + 1;
    char* copy = new char[n];
    std::memcpy(copy, text, n);
    return copy;
}

// Reinterprets the bits rather than converting the number; memcpy does this without breaking the
// aliasing rules.
float AsFloat(uint32_t w)
{
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

}  // namespace

int32_t tPXVars::TypeSize(uint32_t type)
{
    return type < 16 ? kSizes[type] : 0;
}

int32_t tPXVars::TypeAlign(uint32_t type)
{
    return type < 16 ? kAligns[type] : 1;
}

tPXVars::~tPXVars()
{
    Free();
}

// Deletes only the texts marked as owned; the others point into m_stringArea or to memory of the
// caller. Init and Load call this first, so both start from an empty set and pointers obtained
// earlier are invalid afterwards.
void tPXVars::Free()
{
    for (tString& s : m_strings)
        if (s.owned)
            delete[] s.text;
    m_strings.clear();
    delete[] m_values;
    delete[] m_entries;
    delete[] m_stringArea;
    m_values = nullptr;
    m_entries = nullptr;
    m_stringArea = nullptr;
    m_count = m_words = 0;
    m_parentWords = 0;
}

// Passes the id up the parent chain. With no parent left the answer is false, which makes Load
// fail. An implementation that returns true must have consumed the value from the reader, because
// Load reads the next id straight after it.
bool tPXVars::ReadUnlistedVariable(tPXFileReader& reader, uint32_t id)
{
    tPXVars* parent = GetParent();
    return parent && parent->ReadUnlistedVariable(reader, id);
}

// Returns the index that goes into a value word. Index 0 is reserved for "no string", so zeroed
// words need no further setup. With owned false only the pointer is kept, and the text must
// outlive its use here.
uint32_t tPXVars::AddString(const char* text, bool owned)
{
    if (!text)
        return 0;
    if (m_strings.empty())
        m_strings.push_back({nullptr, false});  // index 0: no string
    m_strings.push_back({owned ? CopyText(text) : text, owned});
    return uint32_t(m_strings.size() - 1);
}

const char* tPXVars::GetStringAt(int32_t offset) const
{
    if (!m_values || offset < 0 || offset >= TotalWords())
        return nullptr;
    const uint32_t index = m_values[offset];
    return index < m_strings.size() ? m_strings[index].text : nullptr;
}

// Reuses the string slot the word already refers to, so repeated assignments do not grow the
// table; a zero word gets a new slot. Whether the old text is deleted depends on the flag in the
// slot, not on the type, because Load stores unowned texts for both string types.
void tPXVars::SetStringAt(int32_t offset, uint32_t type, const char* text)
{
    if (!m_values || offset < 0 || offset >= TotalWords())
        return;
    uint32_t& word = m_values[offset];
    const bool owned = type != kStringRef;
    if (word && word < m_strings.size()) {
        tString& s = m_strings[word];
        if (s.owned)
            delete[] s.text;
        // A null text leaves the slot in place but empty, so the word keeps its index and
        // GetStringAt returns null.
        s.text = text ? (owned ? CopyText(text) : text) : nullptr;
        s.owned = owned && text;
        return;
    }
    word = AddString(text, owned);
}

// Allocates one block with a copy of the parent's words in front and this set's own words behind.
// A parent's entry therefore has the same offset here as in the parent, which the getters and
// setters rely on. The copy is a snapshot: later changes to the parent's values do not reach it.
// It does not release an earlier block, so call Free first.
bool tPXVars::AllocValues(int32_t ownWords)
{
    tPXVars* parent = GetParent();
    const int32_t parentWords = parent ? parent->TotalWords() : 0;
    // Offsets are kept in int16_t, so the combined size has to fit as well as the own part.
    if (ownWords < 0 || ownWords > INT16_MAX || parentWords + ownWords > INT16_MAX)
        return false;
    m_parentWords = parentWords;
    m_words = int16_t(ownWords);
    const int32_t total = parentWords + ownWords;
    m_values = new uint32_t[size_t(total) + 1]();
    if (parent && parentWords) {
        std::memcpy(m_values, parent->m_values, size_t(parentWords) * 4);
        // The parent's string words index the parent's table: give this
        // block its own entries for them.
        const int32_t n = parent->CountAll();
        // CountAll and GetEntry walk the whole chain, so strings inherited from a grandparent get
        // entries here too.
        for (int32_t i = 0; i < n; ++i) {
            tEntry* e = parent->GetEntry(i);
            if (e && IsString(e->Type()) && e->offset < parentWords) {
                const char* t = parent->GetStringAt(e->offset);
                m_values[e->offset] = AddString(t, e->Type() == kStringOwned);
            }
        }
    }
    return true;
}

// Reserves room for entryCount entries and the given bytes, rounded up to whole words (5 bytes
// become 2 words). The old contents are gone even when it returns false. The size is final;
// DefineVar can only divide up what is reserved here.
bool tPXVars::Init(int32_t entryCount, uint32_t valueBytes)
{
    Free();
    if (entryCount < 0 || entryCount > INT16_MAX || valueBytes > 4u * INT16_MAX)
        return false;
    if (!AllocValues(int32_t((valueBytes + 3) / 4)))
        return false;
    m_count = int16_t(entryCount);
    m_entries = entryCount ? new tEntry[size_t(entryCount)] : nullptr;
    // Each entry starts as type 0 with no size, right behind the parent's words. DefineVar pushes
    // the later ones along as the earlier ones get their room.
    for (int32_t i = 0; i < entryCount; ++i)
        m_entries[i] = {nullptr, 0, int16_t(m_parentWords), 0};
    return true;
}

// For a variable-size type the count is read from the value block, so the result is right only
// once the count word has been written.
int32_t tPXVars::ValueSize(const tEntry& e) const
{
    const int32_t size = TypeSize(e.Type());
    if (size >= 0)
        return size;
    const int32_t n = (e.offset >= 0 && e.offset < TotalWords()) ? int32_t(m_values[e.offset]) : 0;
    return n + 1;
}

// Gives entry index its type and places it directly behind the entry before it, rounded up to its
// alignment. Entries should be defined in ascending order, since the position depends on the
// previous one. Redefining an entry with the same size and offset keeps its old value unless
// initial is given; otherwise the value is cleared first. For variable-size types count is the
// number of elements, and initial must hold that many words.
tPXVars::tEntry* tPXVars::DefineVar(int32_t index, uint32_t type, const char* name, uint32_t id, uint16_t flags,
                                    const void* initial, uint16_t count)
{
    if (index < 0 || index >= m_count || type > 15)
        return nullptr;
    tEntry& e = m_entries[index];
    const int32_t oldOffset = e.offset;
    // An old variable-size value counts as 0 words here.
    const int32_t oldSize = TypeSize(e.Type()) < 0 ? 0 : TypeSize(e.Type());
    e.name = name;
    e.id = id;
    e.type = uint16_t((flags & 0x0FFF) | (type << 12));

    const int32_t newSize = TypeSize(type) < 0 ? int32_t(count) + 1 : TypeSize(type);
    int32_t newOffset = index == 0 ? oldOffset : m_entries[index - 1].offset + ValueSize(m_entries[index - 1]);
    const int32_t align = TypeAlign(type);
    // Rounds up to a multiple of align: offset 5 with align 4 becomes 8, while 8 stays 8.
    newOffset = (newOffset + align - 1) / align * align;

    if (newSize != oldSize || newOffset != oldOffset) {
        // Values behind the entry move so that it gets its room; the block
        // never grows, so refuse what Init did not reserve.
        int32_t usedEnd = oldOffset + oldSize;
        for (int32_t j = index + 1; j < m_count; ++j)
            usedEnd = std::max(usedEnd, m_entries[j].offset + ValueSize(m_entries[j]));
        // The distance the end of this entry moves, padding included. Going from offset 1 with
        // size 0 to offset 4 with size 4 gives 8 - 1 = 7.
        const int32_t delta = (newOffset + newSize) - (oldOffset + oldSize);
        if (usedEnd + delta > TotalWords() || newOffset + newSize > TotalWords()) {
            // The entry drops back to type 0 with its old offset, and no value has been moved yet;
            // the name and id stay changed.
            e.type = 0;
            return nullptr;
        }
        const int32_t tail = usedEnd - (oldOffset + oldSize);
        // Source and destination can overlap, so this has to be memmove. It runs before the
        // memset, which may clear words the tail used to occupy.
        if (tail > 0)
            std::memmove(m_values + oldOffset + oldSize + delta, m_values + oldOffset + oldSize, size_t(tail) * 4);
        std::memset(m_values + newOffset, 0, size_t(newSize) * 4);
        e.offset = int16_t(newOffset);
        for (int32_t j = index + 1; j < m_count; ++j)
            m_entries[j].offset = int16_t(m_entries[j].offset + delta);
    }
    // The count word must be in place before the next entry is defined, because ValueSize reads it
    // to find where this one ends.
    if (TypeSize(type) < 0)
        m_values[e.offset] = count;
    if (initial) {
        if (IsString(type))
            SetStringAt(e.offset, type, static_cast<const char*>(initial));
        else if (TypeSize(type) < 0)
            std::memcpy(m_values + e.offset + 1, initial, size_t(count) * 4);
        else
            std::memcpy(m_values + e.offset, initial, size_t(newSize) * 4);
    }
    return &e;
}

// Works in two passes: the first adds up the room needed, the second defines the entries. Both
// must apply the same size and alignment rules, or DefineVar runs out of reserved words. A 1-word
// type followed by a 4-word type with alignment 4 needs words 0 and 4 to 7, so 8 words are
// reserved, 3 of them padding.
static bool InitFromTableImpl(tPXVars& v, const tPXVars::tDesc* table, bool allowVariable)
{
    int32_t rows = 0;
    // Alignment counts from the start of the value array, behind the
    // parent's words.
    const int32_t start = v.GetParent() ? v.GetParent()->TotalWords() : 0;
    int32_t words = start;
    // A row with a null name ends the table; a null table gives an empty set.
    for (const tPXVars::tDesc* d = table; d && d->name; ++d, ++rows) {
        int32_t size = tPXVars::TypeSize(d->type);
        if (size < 0) {
            if (!allowVariable)
                return false;
            size = int32_t(d->count) + 1;
        }
        const int32_t align = tPXVars::TypeAlign(d->type);
        words = (words + align - 1) / align * align + size;
    }
    // Only this set's own words are reserved; the parent's are added by AllocValues.
    if (!v.Init(rows, uint32_t(words - start) * 4))
        return false;
    int32_t i = 0;
    for (const tPXVars::tDesc* d = table; d && d->name; ++d, ++i)
        if (!v.DefineVar(i, d->type, d->name, d->id, d->flags, nullptr, d->count))
            return false;
    return true;
}

bool tPXVars::InitFromTable(const tDesc* table)
{
    return InitFromTableImpl(*this, table, false);
}

bool tPXVars::InitFromTableEx(const tDesc* table)
{
    return InitFromTableImpl(*this, table, true);
}

// The parent is searched first, so an inherited variable hides one of the same id defined here.
// The entry returned may belong to the parent, but its offset is valid in this set's m_values as
// well, which is how a value can be overridden without an entry of its own.
tPXVars::tEntry* tPXVars::FindById(uint32_t id)
{
    if (tPXVars* parent = GetParent())
        if (tEntry* e = parent->FindById(id))
            return e;
    for (int32_t i = 0; i < m_count; ++i)
        if (m_entries[i].id == id)
            return &m_entries[i];
    return nullptr;
}

// Searches in the same parent-first order as FindById and ignores case.
tPXVars::tEntry* tPXVars::FindByName(const char* name)
{
    if (!name)
        return nullptr;
    if (tPXVars* parent = GetParent())
        if (tEntry* e = parent->FindByName(name))
            return e;
    for (int32_t i = 0; i < m_count; ++i)
        if (m_entries[i].name && strcasecmp(m_entries[i].name, name) == 0)
            return &m_entries[i];
    return nullptr;
}

// Numbers this set's own entries first and continues with the parent's: with 2 own entries, index
// 3 is the parent's entry 1.
tPXVars::tEntry* tPXVars::GetEntry(int32_t index)
{
    if (index < 0)
        return nullptr;
    if (index < m_count)
        return &m_entries[index];
    tPXVars* parent = GetParent();
    return parent ? parent->GetEntry(index - m_count) : nullptr;
}

int32_t tPXVars::CountAll()
{
    tPXVars* parent = GetParent();
    return m_count + (parent ? parent->CountAll() : 0);
}

// The type is not checked, only the range. A float variable returns its raw bits, and a
// variable-size one returns its element count. An unknown id gives 0, the same as a stored 0.
int32_t tPXVars::GetInt(uint32_t id)
{
    tEntry* e = FindById(id);
    return e && m_values && e->offset < TotalWords() ? int32_t(m_values[e->offset]) : 0;
}

float tPXVars::GetFloat(uint32_t id)
{
    tEntry* e = FindById(id);
    return e && m_values && e->offset < TotalWords() ? AsFloat(m_values[e->offset]) : 0.0f;
}

// Leaves out untouched when the id is unknown or fewer than 4 words remain, so callers should fill
// in a default beforehand.
void tPXVars::GetVector4(float out[4], uint32_t id)
{
    tEntry* e = FindById(id);
    if (e && m_values && e->offset + 4 <= TotalWords())
        std::memcpy(out, m_values + e->offset, 16);
}

// Writes to this set's own block even if the entry was found in the parent, so the parent keeps
// its value. An unknown id is ignored.
void tPXVars::SetInt(uint32_t id, int32_t value)
{
    tEntry* e = FindById(id);
    if (e && m_values && e->offset < TotalWords())
        m_values[e->offset] = uint32_t(value);
}

void tPXVars::SetFloat(uint32_t id, float value)
{
    tEntry* e = FindById(id);
    if (e && m_values && e->offset < TotalWords())
        std::memcpy(m_values + e->offset, &value, 4);
}

// Finds an element behind the count word: for an entry at offset 10 with count 3, index 0 is word
// 11 and index 2 is word 13. The count comes from the value block and may have been loaded from a
// file, so the result is also checked against the end of the block.
uint32_t* tPXVars::ArrayElement(const tEntry* e, uint32_t type, int32_t index)
{
    if (!e || e->Type() != type || !m_values || e->offset < 0 || e->offset >= TotalWords())
        return nullptr;
    const int32_t count = int32_t(m_values[e->offset]);
    if (index < 0 || index >= count || e->offset + 1 + index >= TotalWords())
        return nullptr;
    return m_values + e->offset + 1 + index;
}

// Elements hold string indices like a plain string variable, so the write goes through
// SetStringAt. The text is copied, and the caller may release its own.
bool tPXVars::SetStringElement(const tEntry* e, int32_t index, const char* text)
{
    if (!ArrayElement(e, kVarSize13, index))
        return false;
    SetStringAt(e->offset + 1 + index, kStringOwned, text);
    return true;
}

bool tPXVars::SetIntElement(const tEntry* e, int32_t index, int32_t value)
{
    uint32_t* word = ArrayElement(e, kVarSize12, index);
    if (!word)
        return false;
    *word = uint32_t(value);
    return true;
}

int32_t tPXVars::GetIntElement(const tEntry* e, int32_t index) const
{
    const uint32_t* word = const_cast<tPXVars*>(this)->ArrayElement(e, kVarSize12, index);
    return word ? int32_t(*word) : 0;
}

// The entry's type decides about ownership: for kStringRef only the pointer is stored and the text
// has to stay alive, for the other string type it is copied.
void tPXVars::SetString(uint32_t id, const char* text)
{
    tEntry* e = FindById(id);
    if (e && IsString(e->Type()))
        SetStringAt(e->offset, e->Type(), text);
}

const char* tPXVars::GetString(uint32_t id)
{
    tEntry* e = FindById(id);
    return e && IsString(e->Type()) ? GetStringAt(e->offset) : nullptr;
}

// Takes an entry rather than an id, and the offset is applied to this set's block. The entry
// should come from this set or its parent chain.
void tPXVars::SetVector4(tEntry* e, const float value[4])
{
    if (e && m_values && e->offset + 4 <= TotalWords())
        std::memcpy(m_values + e->offset, value, 16);
}

void tPXVars::SetMatrix44(tEntry* e, const float value[16])
{
    if (e && m_values && e->offset + 16 <= TotalWords())
        std::memcpy(m_values + e->offset, value, 64);
}

// Reads one value at offset; everything it writes stays below limit.
bool tPXVars::ReadValue(tPXFileReader& reader, uint32_t type, int32_t offset, int32_t limit, int32_t* used,
                        std::vector<std::pair<int32_t, uint32_t>>* fixups)
{
    if (type > 15 || offset < 0)
        return false;
    int32_t size = TypeSize(type);
    if (size < 0) {
        uint32_t n = 0;
        // The sum is made in 64 bits because n comes from the file: 0xFFFFFFFF would wrap in 32
        // bits and pass the test.
        if (!reader.ReadU32(&n) || int64_t(offset) + 1 + int64_t(n) > limit)
            return false;
        m_values[offset] = n;
        *used = int32_t(n) + 1;
        return reader.ReadU32Array(m_values + offset + 1, n);
    }
    if (offset + size > limit)
        return false;
    *used = size;
    if (IsString(type)) {
        uint32_t at = 0;
        if (!reader.ReadU32(&at))
            return false;
        // The file holds a position in the string area, which follows later in the stream. The
        // word stays 0, meaning no string, until Load resolves the fixup.
        m_values[offset] = 0;
        fixups->push_back({offset, at});
        return true;
    }
    if (!reader.ReadU32Array(m_values + offset, uint32_t(size)))
        return false;
    // The last word of the matrix is set to 1.0 whatever the file holds there.
    if (type == kMatrix44) {
        const float one = 1.0f;
        std::memcpy(m_values + offset + 15, &one, 4);
    }
    return true;
}

// Reads, in this order: a header, overrides of inherited values up to the id 0xFFFFFFFF, the
// entries each followed by its value, and the string area. String positions and names can be
// resolved only at the end. After a false return the set may be half filled; tPXAssetEx::Load
// resets it with Init.
bool tPXVars::Load(tPXFileReader& reader, uint32_t size, uint32_t version)
{
    Free();
    if (version != 2)
        return false;
    uint16_t count = 0, words = 0;
    uint32_t stringBytes = 0, id = 0;
    if (!reader.ReadU16(&count) || !reader.ReadU16(&words) || !reader.ReadU32(&stringBytes) || !reader.ReadU32(&id))
        return false;
    // Every part must fit in the entry's data.
    if (int16_t(count) < 0 || int16_t(words) < 0 || stringBytes > size || uint64_t(count) * 12 > size ||
        uint64_t(words) * 4 > size)
        return false;
    if (!AllocValues(words))
        return false;
    tPXVars* parent = GetParent();
    std::vector<std::pair<int32_t, uint32_t>> fixups;

    // Overrides of the parent chain's values, into this block's copy.
    for (uint32_t guard = 0; id != 0xFFFFFFFFu; ++guard) {
        // Each round reads at least one 4-byte id, so more than size / 4 rounds cannot belong to
        // valid data. Without a parent there is nothing to override.
        if (!parent || guard > size / 4)
            return false;
        int32_t used = 0;
        if (tEntry* e = parent->FindById(id)) {
            // The entry is the parent's but the value goes into this set's copy; the limit keeps
            // the write within the inherited words.
            if (!ReadValue(reader, e->Type(), e->offset, m_parentWords, &used, &fixups))
                return false;
        } else if (!ReadUnlistedVariable(reader, id)) {
            return false;
        }
        if (!reader.ReadU32(&id))
            return false;
    }

    m_count = int16_t(count);
    m_entries = count ? new tEntry[count] : nullptr;
    std::vector<uint32_t> nameOffsets(count);
    int32_t offset = m_parentWords;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t nameAt = 0, entryId = 0, typeWord = 0;
        if (!reader.ReadU32(&nameAt) || !reader.ReadU32(&entryId) || !reader.ReadU32(&typeWord))
            return false;
        tEntry& e = m_entries[i];
        // Values are placed one behind the other in file order, without the rounding up that
        // DefineVar does.
        e = {nullptr, entryId, int16_t(offset), uint16_t(typeWord)};
        nameOffsets[i] = nameAt;
        int32_t used = 0;
        if (!ReadValue(reader, e.Type(), offset, TotalWords(), &used, &fixups))
            return false;
        offset += used;
    }

    // The string area, with a terminator of our own behind it.
    m_stringArea = new char[size_t(stringBytes) + 1];
    // A name or text that starts inside the area now ends inside the allocation even if the file
    // has no terminator for it.
    m_stringArea[stringBytes] = 0;
    if (stringBytes && PXFile_Read(reader.File(), m_stringArea, stringBytes) != stringBytes)
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        // Position 0 is a real position, not a marker for "none", so a file with entries but no
        // string area is refused.
        if (nameOffsets[i] >= stringBytes)
            return false;
        m_entries[i].name = m_stringArea + nameOffsets[i];
    }
    for (const auto& [at, textOffset] : fixups) {
        if (textOffset >= stringBytes)
            return false;
        // Stored as not owned, since the text lives in m_stringArea until Free. A later
        // SetStringAt replaces the pointer without deleting it.
        m_values[at] = AddString(m_stringArea + textOffset, false);
    }
    return true;
}

// Hands the text to line piece by piece, user being passed through unchanged. The buffer is
// reused, so line has to copy what it wants to keep. Inherited variables are listed after this
// set's own, with the values this set holds for them.
void tPXVars::Dump(void (*line)(const char*, void*), void* user)
{
    char text[320];
    std::snprintf(text, sizeof text, "Num variables:\t%d", CountAll());
    line(text, user);
    const int32_t n = CountAll();
    for (int32_t i = 0; i < n; ++i) {
        const tEntry* e = GetEntry(i);
        const uint32_t type = e->Type();
        if (type == kNone || (type >= kVarSize12 && type <= kFourWords))
            continue;
        char prefix[64];
        char c[4];
        for (int b = 0; b < 4; ++b) {
            // Shows the id as four characters, lowest byte first. Control characters become spaces
            // so that they cannot break up the line.
            const uint8_t ch = uint8_t(e->id >> (8 * b));
            c[b] = ch < 32 ? ' ' : char(ch);
        }
        // At most 4 + 1 + 40 characters, which fits the buffer with its terminator.
        std::snprintf(prefix, sizeof prefix, "%c%c%c%c\t%.40s", c[0], c[1], c[2], c[3], e->name ? e->name : "");
        const uint32_t* v = m_values + e->offset;
        const char* s;
        switch (type) {
        case kStringRef:
        case kStringOwned:
            s = GetStringAt(e->offset);
            std::snprintf(text, sizeof text, "%s\tString:\t%.200s", prefix, s ? s : "");
            break;
        case kInt:
            std::snprintf(text, sizeof text, "%s\tInteger:\t%d", prefix, int32_t(v[0]));
            break;
        case kFrac:
            std::snprintf(text, sizeof text, "%s\tpxfrac:\t\t%.3f", prefix, double(AsFloat(v[0])));
            break;
        case kVector2:
        case kVector3:
        case kVector4:
            // Vectors take two calls of line: the prefix here and the components after the switch.
            line(prefix, user);
            if (type == kVector2)
                std::snprintf(text, sizeof text, "\tVector2:\t(%.2f, %.2f)", double(AsFloat(v[0])), double(AsFloat(v[1])));
            else if (type == kVector3)
                std::snprintf(text, sizeof text, "\tVector3:\t(%.2f, %.2f, %.2f)", double(AsFloat(v[0])),
                              double(AsFloat(v[1])), double(AsFloat(v[2])));
            else
                std::snprintf(text, sizeof text, "\tVector4:\t(%.2f, %.2f, %.2f, %.2f)", double(AsFloat(v[0])),
                              double(AsFloat(v[1])), double(AsFloat(v[2])), double(AsFloat(v[3])));
            break;
        case kMatrix22:
            std::snprintf(text, sizeof text, "%s\tMatrix22:", prefix);
            break;
        case kMatrix33:
            std::snprintf(text, sizeof text, "%s\tMatrix33:", prefix);
            break;
        case kMatrix43:
            std::snprintf(text, sizeof text, "%s\tMatrix43:", prefix);
            break;
        case kMatrix44:
            line(prefix, user);
            std::snprintf(text, sizeof text, "\tMatrix44:\t[  ");
            break;
        default:
            std::snprintf(text, sizeof text, "%s\tData:", prefix);
            break;
        }
        line(text, user);
    }
}

// ---------------------------------------------------------------------------

namespace {

// Default variables for the vector asset type. The last row, with its null name, is the end mark
// that InitFromTableImpl looks for.
const tPXVars::tDesc kVectorVars[] = {
    {tPXVars::kVector4, "Position", PXAsset_Code("POS4"), 0, 0},
    {0, nullptr, 0, 0, 0},
};
const tPXVars::tDesc kMatrixVars[] = {
    {tPXVars::kMatrix44, "Matrix", PXAsset_Code("MT44"), 0, 0},
    {0, nullptr, 0, 0, 0},
};

}  // namespace

// The type's own variable set acts as the parent of the sets in its assets, so these defaults are
// what a new asset starts with. Without a table the set is left empty.
tPXAssetEx::tType::tType(uint32_t code, const char* name, const tPXVars::tDesc* defaults)
    : tPXAsset::tType(code, name)
{
    if (defaults)
        m_vars.InitFromTable(defaults);
}

tPXAsset* tPXAssetEx::tType::Create(const char* name)
{
    return new tPXAssetEx(name, this);
}

// The asset keeps a pointer to the type's set, so the type must outlive it.
tPXAssetEx::tPXAssetEx(const char* name, tType* type) : tPXAsset(name), m_type(type), m_vars(&type->m_vars)
{
    // Adds no variables of its own, but still allocates the block that receives the copy of the
    // type's default values. Without it the getters would return 0 even for inherited variables.
    m_vars.Init(0, 0);
}

bool tPXAssetEx::Load(tPXFileReader& reader, uint32_t size, uint32_t version)
{
    if (m_vars.Load(reader, size, version))
        return true;
    // Discards whatever a failed load left behind and brings the type's defaults back, so the
    // asset stays usable although false is returned.
    m_vars.Init(0, 0);
    return false;
}

void tPXAssetEx::DebugDump(int32_t x, int32_t y)
{
    (void)x, (void)y;
    // The lambda captures nothing, which is what lets it convert to the plain function pointer
    // Dump takes.
    m_vars.Dump([](const char* text, void*) { PXDebug_Printf("%s\n", text); }, nullptr);
}

// The type is built on the first call and lives until the program exits, so the pointer can be
// kept by assets and by the pool. The two getters below work the same way.
tPXAssetEx::tType* PXAssetEx_GetType()
{
    static tPXAssetEx::tType type(PXAsset_Code("ASTX"), "AssetEx");
    return &type;
}

tPXAssetEx::tType* PXAssetVector_GetType()
{
    static tPXAssetEx::tType type(PXAsset_Code("AVEC"), "AssetVector", kVectorVars);
    return &type;
}

tPXAssetEx::tType* PXAssetMatrix_GetType()
{
    static tPXAssetEx::tType type(PXAsset_Code("AMTX"), "AssetMatrix", kMatrixVars);
    return &type;
}

void PXAssetEx_RegisterTypes()
{
    PXAssetPool_RegisterType(PXAssetEx_GetType());
    PXAssetPool_RegisterType(PXAssetVector_GetType());
    PXAssetPool_RegisterType(PXAssetMatrix_GetType());
}
