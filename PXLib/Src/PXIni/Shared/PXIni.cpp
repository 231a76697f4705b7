/*
 * Parses INI text into a linked list of sections, each with its own linked list of variables, and
 * writes that tree back out. LoadUserFirst tries a copy in the user's config folder and falls back
 * to Load; both end in LoadText, which builds the tree through AddSection and AddVariable. New
 * nodes go to the front, so a lookup, which ignores case, meets the latest of two equal names
 * first. PXIni_LoadConfig fills the shared g_config, without which PXIni_FindVariable finds
 * nothing.
 */
#include "PXIni.h"

#include "PXFile.h"
#include "PXSysServices.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>

namespace {

tPXIni* g_config = nullptr;

// The caller frees the result with delete[]. Null stays null, so a missing string remains distinct
// from an empty one.
char* Copy(const char* s)
{
    if (!s)
        return nullptr;
    const size_t n = std::strlen(s);
    char* out = new char[n + 1];
    std::memcpy(out, s, n + 1);
    return out;
}

// White space: every byte that is at most 32 as a signed 8-bit value.
bool IsSpace(char c)
{
    // The signed cast makes bytes from 128 up count as space too: 0xE9 becomes -23.
    return int8_t(c) <= 32;
}

bool IsLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

std::string TrimRight(const char* begin, const char* end)
{
    while (end > begin && IsSpace(end[-1]) && !IsLineEnd(end[-1]))
        --end;
    return std::string(begin, end);
}

}  // namespace

// A null name becomes an empty string so that FindVariable can compare it without a check; a null
// value or comment stays null, meaning there is none.
tPXIni::tVariable::tVariable(const char* name, const char* value, const char* comment)
    : m_name(Copy(name ? name : "")), m_comment(Copy(comment)), m_value(Copy(value))
{
}

tPXIni::tVariable::~tVariable()
{
    delete[] m_name;
    delete[] m_comment;
    delete[] m_value;
}

// The words must match whole, in either case. Other text goes through sscanf, which reads a
// leading number: "12abc" gives 12, "0x10" and "abc" give 0.
int tPXIni::tVariable::GetInt() const
{
    if (!m_value)
        return 0;
    if (strcasecmp(m_value, "TRUE") == 0 || strcasecmp(m_value, "YES") == 0)
        return 1;
    if (strcasecmp(m_value, "FALSE") == 0 || strcasecmp(m_value, "NO") == 0)
        return 0;
    int n = 0;
    return std::sscanf(m_value, "%d", &n) == 1 ? n : 0;
}

float tPXIni::tVariable::GetFloat() const
{
    float f = 0.0f;
    return m_value && std::sscanf(m_value, "%f", &f) == 1 ? f : 0.0f;
}

void tPXIni::tVariable::SetValue(const char* text)
{
    // The old text is freed before the copy is made, so text must not point into this variable's
    // own value.
    delete[] m_value;
    m_value = Copy(text);
}

void tPXIni::tVariable::SetInt(int n)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", n);
    SetValue(text);
}

tPXIni::tSection::tSection(const char* name) : m_name(Copy(name ? name : "")) {}

tPXIni::tSection::~tSection()
{
    while (m_first) {
        tVariable* next = m_first->m_next;
        delete m_first;
        m_first = next;
    }
    delete[] m_name;
}

tPXIni::tVariable* tPXIni::tSection::FindVariable(const char* name) const
{
    for (tVariable* v = m_first; v; v = v->m_next)
        if (strcasecmp(v->m_name, name) == 0)
            return v;
    return nullptr;
}

tPXIni::tVariable* tPXIni::tSection::AddVariable(const char* name, const char* value, const char* comment)
{
    tVariable* v = new tVariable(name, value, comment);
    v->m_next = m_first;
    m_first = v;
    return v;
}

tPXIni::tSection* tPXIni::FindSection(const char* name) const
{
    for (tSection* s = m_first; s; s = s->m_next)
        if (strcasecmp(s->m_name, name) == 0)
            return s;
    return nullptr;
}

tPXIni::tSection* tPXIni::AddSection(const char* name)
{
    tSection* s = new tSection(name);
    s->m_next = m_first;
    m_first = s;
    return s;
}

void tPXIni::Clear()
{
    // Ends with m_first null, so the object can be filled again; pointers to its old sections and
    // variables are dead.
    while (m_first) {
        tSection* next = m_first->m_next;
        delete m_first;
        m_first = next;
    }
}

bool tPXIni::Load(const char* fileName)
{
    m_first = nullptr;  // forgotten, as the owner clears before reloading
    void* data = nullptr;
    // Two extra bytes: a line feed after the last line, then the end.
    const uint64_t size = PXFile_Load(fileName, 0x80000000u, &data, 2);
    if (!data)
        return false;
    const bool ok = LoadText(static_cast<const char*>(data), size);
    PXFile_Free(data);
    return ok;
}

bool tPXIni::LoadText(const char* text, uint64_t size)
{
    // The last line keeps all of its characters, line end or not.
    std::string buffer(text, size_t(size));
    buffer += '\n';
    const char* p = buffer.c_str();
    const char* end = p + buffer.size();
    tSection* current = nullptr;
    while (p < end) {
        while (p < end && IsSpace(*p))
            ++p;
        if (p >= end)
            break;
        // A header's name runs untrimmed to the next ']'. What follows the bracket is parsed as an
        // ordinary line, so "[A] x = 1" puts x in section A.
        if (*p == '[') {
            const char* nameStart = ++p;
            while (p < end && *p != ']')
                ++p;
            current = AddSection(std::string(nameStart, p).c_str());
            if (p < end)
                ++p;
            continue;
        }
        const char* lineStart = p;
        while (p < end && *p != '=' && *p != ';' && !IsLineEnd(*p))
            ++p;
        // For "speed = 10 ; fast" this gives the name "speed", the value "10" and the comment
        // "fast". An empty value after '=' is kept as "", while a line without '=' gets a null
        // value and an empty name.
        std::string name;
        std::string value;
        bool hasValue = false;
        if (p < end && *p == '=') {
            name = TrimRight(lineStart, p);
            ++p;
            while (p < end && IsSpace(*p) && !IsLineEnd(*p))
                ++p;
            const char* valueStart = p;
            while (p < end && *p != ';' && !IsLineEnd(*p))
                ++p;
            value = TrimRight(valueStart, p);
            hasValue = true;
        }
        std::string comment;
        bool hasComment = false;
        if (p < end && *p == ';') {
            ++p;
            while (p < end && IsSpace(*p) && !IsLineEnd(*p))
                ++p;
            const char* commentStart = p;
            while (p < end && !IsLineEnd(*p))
                ++p;
            comment = TrimRight(commentStart, p);
            hasComment = true;
        }
        // Variables ahead of the first header go into a section with an empty name, made only when
        // needed.
        if (!current)
            current = AddSection("");
        current->AddVariable(name.c_str(), hasValue ? value.c_str() : nullptr, hasComment ? comment.c_str() : nullptr);
    }
    return true;
}

void tPXIni::LoadUserFirst(const char* fileName)
{
    if (!fileName)
        return;
    // The first character is tested before the second is read, so an empty name is not read past
    // its terminator.
    const bool absolute = fileName[0] == '\\' || fileName[0] == '/' || (fileName[0] && fileName[1] == ':');
    if (!absolute) {
        const char* folder = PXSys_GetUserConfigFolder();
        if (folder && folder[0] && PXFile_IsConfinedName(fileName)) {
            char path[1024];
            const int n = std::snprintf(path, sizeof path, "%s/%s", folder, fileName);
            // snprintf returns the length it wanted to write, so 1024 or more means the path was
            // cut.
            if (n > 0 && size_t(n) < sizeof path) {
                if (tPXFile* f = PXFile_OpenAbsolute(path)) {
                    const uint64_t size = PXFile_GetLength(f);
                    std::string text(size_t(uint32_t(size)), '\0');
                    const bool read = PXFile_Read(f, text.data(), text.size()) == text.size();
                    PXFile_Close(f);
                    // A user copy read in full replaces the fallback file; the two are not merged.
                    // A short read falls through to Load.
                    if (read && LoadText(text.data(), text.size()))
                        return;
                }
            }
        }
    }
    Load(fileName);
}

bool tPXIni::Save(const char* fileName) const
{
    const char* folder = PXSys_GetUserConfigFolder();
    if (!folder || !folder[0] || !fileName || !PXFile_IsConfinedName(fileName))
        return false;
    char path[1024];
    const int n = std::snprintf(path, sizeof path, "%s/%s", folder, fileName);
    if (n <= 0 || size_t(n) >= sizeof path)
        return false;
    PXFile_MakeDirectoryAbsolute(folder);
    tPXFile* f = PXFile_OpenWriteAbsolute(path, 1);
    if (!f)
        return false;
    std::string out;
    for (tSection* s = m_first; s; s = s->Next()) {
        out += '[';
        out += s->Name();
        out += "]\n";
        for (tVariable* v = s->First(); v; v = v->Next()) {
            // Comment lines have an empty name and skip this part. A null value leaves nothing
            // after the '=', which LoadText reads back as an empty string.
            if (v->Name()[0]) {
                out += v->Name();
                out += " = ";
                if (v->Value())
                    out += v->Value();
            }
            if (v->Comment()) {
                out += "     ;";
                out += v->Comment();
            }
            out += '\n';
        }
    }
    const bool ok = PXFile_Write(f, out.data(), out.size()) == out.size();
    PXFile_Close(f);
    return ok;
}

tPXIni* PXIni_LoadConfig(const char* fileName)
{
    // Pointers to the old configuration are dead from here on. The new one stays owned by g_config
    // and is returned even when no file could be loaded.
    delete g_config;
    g_config = new tPXIni;
    g_config->LoadUserFirst(fileName);
    return g_config;
}

tPXIni* PXIni_GetConfig()
{
    return g_config;
}

tPXIni::tVariable* PXIni_FindVariable(const char* section, const char* name)
{
    if (!g_config)
        return nullptr;
    tPXIni::tSection* s = g_config->FindSection(section);
    return s ? s->FindVariable(name) : nullptr;
}
