// Localised text tables: compiled ".dat" tables and ".txt" record files.

#include "PXText.h"

#include "PXFile.h"
#include "PXSysServices.h"
#include "VRMem.h"

#include <algorithm>
#include <cstdio>
#include <strings.h>
#include <cstring>
#include <vector>

namespace {

// Little-endian and read byte by byte, so offsets in the image need no alignment.
uint16_t U16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}
uint32_t U32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// The name must be longer than the tail, so ".dat" alone does not match; case is ignored.
bool EndsWith(const char* name, const char* tail)
{
    const size_t n = std::strlen(name), t = std::strlen(tail);
    return n > t && strcasecmp(name + n - t, tail) == 0;
}

// The fields read are the wide flag at 0, key count at 2, a value at 4, entry count at 8 and key
// index offset at 12. Offsets in the body count from byte 20.
constexpr size_t kTextHeader = 20;

}  // namespace

// --- tPXTextTable -----------------------------------------------------------

void tPXTextTable::Free()
{
    delete[] m_file;
    m_file = nullptr;
    m_entries = nullptr;
    m_size = 0;
    m_entryCount = m_keyIndexOffset = m_headerValue = 0;
    m_keyCount = m_wide = 0;
}

// The former table is dropped first, so a failed load leaves this one empty.
bool tPXTextTable::Load(const char* name)
{
    Free();
    void* data = nullptr;
    const uint64_t size = PXFile_Load(name, VRMEM_TYPE_NORMAL, &data, 0);
    if (size == 0) {
        if (data)
            PXFile_Free(data);
        return false;
    }
    const bool ok = LoadFromMemory(data, size_t(size));
    PXFile_Free(data);
    return ok;
}

// Works on its own copy, so the caller may free data afterwards. A rejected image leaves the table
// empty.
bool tPXTextTable::LoadFromMemory(const void* data, size_t size)
{
    Free();
    if (!data || size < kTextHeader || size > 0x7FFFFFFF)
        return false;
    // A zero byte of our own behind the image ends every text in it.
    m_file = new uint8_t[size + 1];
    std::memcpy(m_file, data, size);
    m_file[size] = 0;
    m_size = size;
    m_wide = U16(m_file);
    m_keyCount = U16(m_file + 2);
    m_headerValue = int32_t(U32(m_file + 4));
    m_entryCount = int32_t(U32(m_file + 8));
    m_keyIndexOffset = int32_t(U32(m_file + 12));
    m_entries = m_file + kTextHeader;
    if (!Validate()) {
        Free();
        return false;
    }
    return true;
}

// Every offset the lookups follow must stay inside the image.
bool tPXTextTable::Validate()
{
    const uint64_t body = m_size - kTextHeader;
    if (m_entryCount < 0 || uint64_t(m_entryCount) * 4 > body)
        return false;
    const uint64_t textBase = uint64_t(m_entryCount) * 4;
    for (int32_t id = 0; id < m_entryCount; ++id) {
        // The top 8 bits count the variants, the low 24 give the block's offset behind the
        // descriptors. With 10 entries, 0x02000010 means 2 variants at body offset 40 + 16 = 56.
        const uint32_t d = U32(m_entries + 4 * id);
        const uint64_t block = textBase + (d & 0xFFFFFF);
        const uint32_t variants = d >> 24;
        if (block >= body || variants == 0)
            return false;
        if (variants > 1) {
            // A block of n variants opens with n - 1 16-bit offsets for variants 1 and up; the
            // text of variant 0 follows them and must start inside the body.
            if (block + 2 * uint64_t(variants - 1) >= body)
                return false;
            for (uint32_t v = 0; v + 1 < variants; ++v)
                if (block + U16(m_entries + block + 2 * v) >= body)
                    return false;
        }
    }
    if (m_keyCount) {
        // A key entry is its text offset, 4 bytes if wide and 2 if not, followed by a 2-byte id.
        const uint64_t entrySize = m_wide ? 6 : 4;
        if (m_keyIndexOffset < 0 || uint64_t(m_keyIndexOffset) + entrySize * m_keyCount > body)
            return false;
        const uint64_t keyBase = uint64_t(m_keyIndexOffset) + entrySize * m_keyCount;
        for (uint32_t k = 0; k < m_keyCount; ++k) {
            const uint8_t* e = m_entries + m_keyIndexOffset + entrySize * k;
            const uint64_t textOffset = m_wide ? U32(e) : U16(e);
            // An offset equal to body is allowed: it meets the zero byte added behind the image
            // and reads as an empty key.
            if (keyBase + textOffset > body)
                return false;
        }
    }
    return true;
}

// Gives 0 for an unloaded table or an unknown id, which in turn makes Get() return an empty
// string.
int32_t tPXTextTable::VariantCount(int32_t id) const
{
    if (!m_file || id < 0 || id >= m_entryCount)
        return 0;
    return int32_t(U32(m_entries + 4 * id) >> 24);
}

const char* tPXTextTable::Get(int32_t id, int32_t variant) const
{
    const int32_t variants = VariantCount(id);
    if (variant < 0 || variant >= variants)
        return "";
    const uint8_t* block = m_entries + uint64_t(m_entryCount) * 4 + (U32(m_entries + 4 * id) & 0xFFFFFF);
    if (variants == 1)
        return reinterpret_cast<const char*>(block);
    // Variant 0 starts behind the offsets: with 3 variants, at block + 4.
    if (variant == 0)
        return reinterpret_cast<const char*>(block + 2 * (variants - 1));
    // Offsets count from the block's start; variant 2 finds its own at block + 2.
    return reinterpret_cast<const char*>(block + U16(block + 2 * (variant - 1)));
}

// The result points into the table and dies with it. A position out of range gives null and leaves
// *id alone.
const char* tPXTextTable::GetKey(int32_t position, int32_t* id) const
{
    if (!m_file || position < 0 || position >= m_keyCount)
        return nullptr;
    const size_t entrySize = m_wide ? 6 : 4;
    const uint8_t* e = m_entries + m_keyIndexOffset + entrySize * size_t(position);
    const uint32_t textOffset = m_wide ? U32(e) : U16(e);
    if (id)
        *id = U16(e + (m_wide ? 4 : 2));
    // Key texts start behind the whole key index: 100 narrow keys put them 400 bytes after
    // m_keyIndexOffset.
    return reinterpret_cast<const char*>(m_entries + m_keyIndexOffset + entrySize * m_keyCount + textOffset);
}

// Binary search that returns the key's id or -1. It relies on the image storing its keys in strcmp
// order, which Validate() does not check.
int32_t tPXTextTable::Find(const char* key) const
{
    if (!key || !m_file || m_keyCount == 0)
        return -1;
    int32_t lo = 0, hi = m_keyCount - 1;
    int32_t id = -1;
    // Stops with one or two candidates left, which are compared below. With 5 keys and a key above
    // position 2, lo becomes 3 and hi stays 4.
    while (hi - lo > 1) {
        const int32_t mid = (lo + hi) / 2;
        const int c = std::strcmp(key, GetKey(mid, &id));
        if (c < 0)
            hi = mid - 1;
        else if (c == 0)
            return id;
        else
            lo = mid + 1;
    }
    if (lo <= hi && std::strcmp(key, GetKey(lo, &id)) == 0)
        return id;
    // Only one candidate was left, and it has just been compared.
    if (hi <= lo)
        return -1;
    if (std::strcmp(key, GetKey(hi, &id)) == 0)
        return id;
    return -1;
}

// --- tPXText ----------------------------------------------------------------

tPXText::tPXText(const char* name)
{
    if (name)
        Load(name);
}

// Sets fixed capacities: record texts loaded later are cut to them instead of growing the buffers.
tPXText::tPXText(int32_t bufferCapacity, int32_t indexCapacity)
{
    Reserve(bufferCapacity, indexCapacity, false);
}

// The capacities survive, so an object with fixed ones takes no records again until Reserve()
// gives it new buffers.
void tPXText::Clear()
{
    m_table.Free();
    delete[] m_buffer;
    delete[] m_index;
    m_buffer = nullptr;
    m_index = nullptr;
    m_count = 0;
}

bool tPXText::Reserve(int32_t bytes, int32_t count, bool compiled)
{
    // A compiled table allocates its own memory on load, so the sizes are ignored and only the old
    // table goes.
    if (compiled) {
        m_table.Free();
        return true;
    }
    Clear();
    m_bufferCapacity = std::max(bytes, 0);
    m_indexCapacity = std::max(count, 0);
    if (m_bufferCapacity > 0)
        m_buffer = new (std::nothrow) char[size_t(m_bufferCapacity)]();
    // One slot more than the capacity, for the null that BuildFrom() puts behind the last key.
    if (m_indexCapacity > 0)
        m_index = new (std::nothrow) char*[size_t(m_indexCapacity) + 1]();
    // A capacity of 0 asks for no memory and counts as success; a failed allocation shows as a
    // null pointer.
    return (m_bufferCapacity == 0 || m_buffer) && (m_indexCapacity == 0 || m_index);
}

// The ending picks the format. Other names go to ReadRecords(), which appends ".txt", only when no
// size is found under the name itself.
bool tPXText::Load(const char* name)
{
    if (!name)
        return false;
    if (EndsWith(name, ".dat"))
        return m_table.Load(name);
    if (EndsWith(name, ".txt"))
        return ReadRecords(name);
    if (PXFile_GetSizeByName(name) <= 0)
        return ReadRecords(name);
    return false;  // the older binary layout: no table here reads it
}

bool tPXText::ReadRecords(const char* name)
{
    char file[kPXFileMaxPath];
    const int n = EndsWith(name, ".txt") ? std::snprintf(file, sizeof file, "%s", name)
                                         : std::snprintf(file, sizeof file, "%s.txt", name);
    // snprintf returns the length it wanted, so a value of sizeof file or more means the path was
    // cut.
    if (n < 0 || size_t(n) >= sizeof file)
        return false;
    void* data = nullptr;
    const uint64_t size = PXFile_Load(file, VRMEM_TYPE_NORMAL, &data, 1);
    if (size == 0 || !data) {
        if (data)
            PXFile_Free(data);
        return false;
    }
    const bool ok = ReadRecordsFromMemory(static_cast<const char*>(data), size_t(size));
    PXFile_Free(data);
    return ok;
}

// Fills text with the records in the engine encoding and returns how many there are. Records end
// in NUL, and those starting with '#' are comments that do not count: a:1, #x, b:2 gives 2.
int32_t PXText_EncodeRecords(const char* data, size_t size, std::vector<char>* text)
{
    // Count the records; an empty record marks text already in the engine
    // encoding. Only the file's own bytes count: the NUL that ends its last
    // record followed by the end of the file is no empty record.
    int32_t count = 0;
    bool converted = false;
    enum { kOutside, kRecord, kComment } state = kOutside;
    for (size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (state == kOutside) {
            if (c == 0) {
                // An empty record is counted too, because BuildFrom() gives it an index entry.
                ++count;
                converted = true;
            } else if (c == '#') {
                state = kComment;
            } else {
                ++count;
                state = kRecord;
            }
        } else if (c == 0) {
            state = kOutside;
        }
    }

    text->clear();
    if (converted) {
        text->assign(data, data + size);
    } else {
        // At worst every byte doubles, and two terminators follow.
        text->reserve(size * 2 + 2);
        for (size_t i = 0; i < size; ++i) {
            const uint8_t a = uint8_t(data[i]);
            if (a < 0x80) {
                text->push_back(char(a));
            } else {
                // The same two-byte form that PXString_From8Bit() writes: 0xE9 becomes 0xE9 0x41.
                text->push_back(char(0x80 | (a & 0x7F)));
                text->push_back(0x41);
            }
        }
    }
    // The last record's end, and an empty text for a last key without ':'.
    text->push_back(0);
    text->push_back(0);
    return count;
}

bool tPXText::ReadRecordsFromMemory(const char* data, size_t size)
{
    if (!data)
        return false;
    std::vector<char> text;
    const int32_t count = PXText_EncodeRecords(data, size, &text);

    // One capacity above 0 is enough to select the fixed buffers; otherwise both are allocated to
    // fit the text.
    const bool fixed = m_bufferCapacity > 0 || m_indexCapacity > 0;
    if (fixed) {
        // Fixed buffers are kept: the text is cut to them.
        if (!m_buffer || m_bufferCapacity < 2)
            return false;
        const size_t keep = std::min(text.size(), size_t(m_bufferCapacity));
        std::memcpy(m_buffer, text.data(), keep);
        // A cut may fall inside a record, so the last kept byte becomes the terminator BuildFrom()
        // counts on.
        m_buffer[keep - 1] = 0;
        return BuildFrom(m_buffer, keep, std::min(count, m_indexCapacity));
    }
    // Lookup() prefers a loaded table, so an old one would hide the new records.
    m_table.Free();
    delete[] m_buffer;
    delete[] m_index;
    m_buffer = new char[text.size()];
    std::memcpy(m_buffer, text.data(), text.size());
    m_index = new char*[size_t(count) + 1]();
    m_count = 0;
    BuildFrom(m_buffer, text.size(), count);
    return true;
}

// Builds the key index over a buffer of records; at most `limit` keys.
bool tPXText::BuildFrom(char* buffer, size_t size, int32_t limit)
{
    m_count = 0;
    if (!m_index)
        return false;
    char* p = buffer;
    char* end = buffer + size - 1;  // the last byte is a terminator
    while (p < end && m_count < limit) {
        // Comments take no index slot, in step with the count from PXText_EncodeRecords().
        if (*p == '#') {
            while (p < end && *p)
                ++p;
            ++p;
            continue;
        }
        m_index[m_count++] = p;
        // The first ':' becomes the NUL that ends the key, so OK:Yes turns into key OK with Yes
        // right behind it.
        while (p < end && *p && *p != ':')
            ++p;
        if (p < end && *p == ':') {
            *p++ = 0;
            // Further colons belong to the text: T:a:b gives a:b for T.
            while (p < end && *p)
                ++p;
        }
        ++p;
    }
    m_index[m_count] = nullptr;
    // Lookup() searches by halves and needs the keys in strcmp order.
    SortKeys();
    return true;
}

void tPXText::SortKeys()
{
    // Stable, so equal keys keep file order as neighbour swaps would.
    std::stable_sort(m_index, m_index + m_count, [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
}

// Answers an unknown key with the key pointer itself, so that result lives only as long as the
// caller's string. A null key gives an empty string, and an empty record text gives a single
// blank.
const char* tPXText::Lookup(const char* key) const
{
    if (!key)
        return "";
    // A table with entries takes precedence; the records are then not searched, even for a missing
    // key.
    if (m_table.EntryCount() > 0) {
        const int32_t id = m_table.Find(key);
        return id < 0 ? key : m_table.Get(id, 0);
    }
    char* const* s = m_index;
    int32_t n = m_count;
    while (s && n > 0) {
        const char* probe = s[n / 2];
        const int c = std::strcmp(probe, key);
        if (c == 0) {
            const char* text = probe + std::strlen(probe) + 1;
            // In a fixed buffer the last key may end on the last byte, and its text would start
            // outside. Without a capacity the check is off, as the two added terminators keep the
            // text inside.
            const char* bufferEnd = m_buffer + (m_bufferCapacity > 0 ? m_bufferCapacity : 0);
            if (m_bufferCapacity > 0 && text >= bufferEnd)
                return " ";
            return *text ? text : " ";
        }
        if (c < 0) {
            // Goes on behind the probe: with 5 keys, index 2 was compared and 3 and 4 remain.
            s += n / 2 + 1;
            n = n - n / 2 - 1;
        } else {
            n = n / 2;
        }
    }
    return key;
}

// --- Language codes ---------------------------------------------------------

namespace {

// Indexed by language number, in the same order as the codes in PXSys_GetLanguageCode().
const char* const kLanguages[] = {"en", "de", "fr", "es", "it", "ja", "da", "sv", "nl", "no", "pt"};
const char* const kLocalities[] = {"GB", "US", "CA"};

// The supported language-culture codes (hyphens removed), by name.
const char kSupported[] =
    "af,afZA,amET,ar,arAE,arBH,arDZ,arEG,arIQ,arJO,arKW,arLB,arLY,arMA,arOM,arQA,arSA,arSY,arTN,arYE,"
    "be,beBY,bg,bgBG,ca,caES,cs,csCZ,da,daDK,de,deAT,deCH,deDE,deLI,deLU,el,elGR,en,en029,enAU,enBZ,"
    "enCA,enGB,enIE,enIN,enJM,enMY,enNZ,enPH,enSG,enTT,enUS,enZA,enZW,es,esAR,esBO,esCL,esCO,esCR,"
    "esDO,esEC,esES,esGT,esHN,esMX,esNI,esPA,esPE,esPR,esPY,esSV,esUS,esUY,esVE,et,etEE,eu,euES,fi,"
    "fiFI,fr,frBE,frCA,frCH,frFR,frLU,frMC,\t\tga,gaIE,he,heIL,hi,hiIN,hr,hrHR,hu,huHU,id,idID,is,isIS,"
    "it,itCH,itIT,iuCansCA,ja,jaJP,ko,koKR,lt,ltLT,lv,lvLV,nb,nbNO,nl,nlBE,nlNL,nn,nnNO,no,pl,plPL,pt,"
    "ptBR,ptPT,ro,roRO,ru,ruRU,sk,skSK,sl,slSI,sv,svFI,svSE,th,thTH,tr,trTR,uk,ukUA,vi,viVN,zhCHS,"
    "zhCHT,zhCN,zhHK,zhMO,zhSG,zhTW,zuZA";

bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

// Empty for a locality outside 0 to 2, such as the initial -1.
const char* PXText_GetLocalityCode()
{
    const int32_t l = PXSys_GetLocality();
    return l >= 0 && l < 3 ? kLocalities[l] : "";
}

// Appends the locality if the list has the combination: language 0 with locality 1 gives enUS, but
// language 1 stays de, as deUS is not listed. A language of -1 asks for the current one. The
// result may lie in a per-thread buffer that the next call on the same thread overwrites.
const char* PXText_GetLanguageCode(int32_t language, const char* supported)
{
    thread_local char buffer[16];
    if (!supported)
        supported = kSupported;
    if (language == -1)
        language = PXSys_GetLanguage();
    const char* code = language >= 0 && language < 11 ? kLanguages[language] : "en";
    const int32_t locality = PXSys_GetLocality();
    // Without a valid locality the plain code is returned and the list is not read.
    if (locality < 0 || locality > 2)
        return code;
    std::snprintf(buffer, sizeof buffer, "%s", code);
    char wanted[8];
    std::snprintf(wanted, sizeof wanted, "%s%s", code, kLocalities[locality]);
    const size_t n = std::strlen(wanted);
    for (const char* p = supported; *p;) {
        if (std::strncmp(p, wanted, n) == 0) {
            std::snprintf(buffer, sizeof buffer, "%s", wanted);
            break;
        }
        while (*p && *p != ',')
            ++p;
        // Skips commas and other non-letters, so blanks or tabs between entries do not disturb the
        // search.
        while (*p && !IsLetter(*p))
            ++p;
    }
    return buffer;
}
