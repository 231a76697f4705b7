#pragma once
// Writer of asset files: blocks of plain, append and reference entries with
// their chunks, in either byte order, and version 2 variable blocks. The tool,
// the tests and the benchmark share it; the byte-order work is the content
// tools' shared writer.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/common/ToolWriter.h"

namespace ast {

constexpr uint32_t Code(const char (&s)[5])
{
    return tools::FourCC(s);
}

// A type or chunk code as four printable characters ('.' for the others).
inline std::string CodeText(uint32_t c)
{
    std::string s;
    for (int i = 3; i >= 0; --i) {
        const char ch = char(c >> (8 * i));
        s.push_back(ch >= 32 && ch < 127 ? ch : '.');
    }
    return s;
}

class Out : public tools::ByteWriter {
public:
    explicit Out(bool big = false) : ByteWriter(big) {}
    // Text, zero, padding to a multiple of 4 bytes counted from the text's
    // start (strings need not start on a 4-byte boundary of the file).
    void String(const std::string& s)
    {
        CString(s);
        Zeros((4 - (s.size() + 1) % 4) % 4);
    }
    void Patch32(size_t at, uint32_t v) { PatchU32(at, v); }
    bool Big() const { return BigEndian(); }
};

class FileBuilder {
public:
    explicit FileBuilder(bool big = false) : m_out(big) {}

    void BeginBlock(uint32_t version = 1)
    {
        m_out.U32(Code("PXAS"));
        m_out.U32(Code("SETF"));
        m_out.U32(version);
        m_countAt = m_out.Pos();
        m_out.U32(0);
        m_count = 0;
    }
    // count < 0: the number of entries written.
    void EndBlock(int64_t count = -1) { m_out.Patch32(m_countAt, count < 0 ? m_count : uint32_t(count)); }

    void BeginEntry(uint32_t type, const std::string& name, uint32_t version = 0, bool append = false)
    {
        if (append) {
            m_out.U32(Code("APP@"));
            m_out.U32(type);
        } else {
            m_out.U32(type);
        }
        m_out.U32(version);
        m_sizesAt = m_out.Pos();
        m_out.U32(0);
        m_out.U32(0);
        m_out.String(name);
        m_dataStart = m_out.Pos();
        m_chunksStart = 0;
        ++m_count;
    }
    // A reference entry; the new asset's reference data follows through Data().
    void Reference(const std::string& name, uint32_t refType, const std::string& path, uint32_t parameter,
                   uint32_t version = 0)
    {
        m_out.U32(Code("REF@"));
        m_out.U32(version);
        m_out.U32(0);
        m_out.U32(0);
        m_out.String(name);
        m_out.U32(refType);
        m_out.String(path);
        m_out.U32(parameter);
        m_sizesAt = 0;
        ++m_count;
    }
    Out& Data() { return m_out; }
    void BeginChunk(uint32_t code, uint32_t key, uint32_t version = 0)
    {
        if (!m_chunksStart)
            m_chunksStart = m_out.Pos();
        m_out.U32(code);
        m_out.U32(version);
        m_out.U32(key);
        m_chunkSizeAt = m_out.Pos();
        m_out.U32(0);
    }
    void EndChunk() { m_out.Patch32(m_chunkSizeAt, uint32_t(m_out.Pos() - m_chunkSizeAt - 4)); }
    void EndEntry()
    {
        if (!m_sizesAt)
            return;
        const size_t end = m_out.Pos();
        const size_t dataEnd = m_chunksStart ? m_chunksStart : end;
        m_out.Patch32(m_sizesAt, uint32_t(dataEnd - m_dataStart));
        m_out.Patch32(m_sizesAt + 4, uint32_t(end - dataEnd));
    }
    std::vector<uint8_t>& Bytes() { return m_out.Bytes(); }

private:
    Out m_out;
    size_t m_countAt = 0;
    uint32_t m_count = 0;
    size_t m_sizesAt = 0;
    size_t m_dataStart = 0;
    size_t m_chunksStart = 0;
    size_t m_chunkSizeAt = 0;
};

// A version 2 variable block: overrides of the parent's values, then the
// block's own variables, then the string area.
struct VarsBlock {
    struct Value {
        uint32_t type = 2;
        std::vector<uint32_t> words;  // fixed-size values, or the elements
        std::string text;             // string types
        bool variable = false;        // written as a count and the elements
    };
    struct Var {
        std::string name;
        uint32_t id = 0;
        uint16_t flags = 0;
        Value value;
    };
    std::vector<std::pair<uint32_t, Value>> overrides;
    std::vector<Var> vars;

    void Write(Out& out) const
    {
        std::string area;
        auto addText = [&](const std::string& s) {
            const uint32_t at = uint32_t(area.size());
            area += s;
            area.push_back(0);
            return at;
        };
        std::vector<uint32_t> nameAt, textAt, overrideTextAt;
        for (const Var& v : vars)
            nameAt.push_back(addText(v.name));
        for (const Var& v : vars)
            textAt.push_back(IsString(v.value.type) ? addText(v.value.text) : 0);
        for (const auto& o : overrides)
            overrideTextAt.push_back(IsString(o.second.type) ? addText(o.second.text) : 0);
        uint32_t words = 0;
        for (const Var& v : vars)
            words += Words(v.value);
        out.U16(uint16_t(vars.size()));
        out.U16(uint16_t(words));
        out.U32(uint32_t(area.size()));
        for (size_t i = 0; i < overrides.size(); ++i) {
            out.U32(overrides[i].first);
            WriteValue(out, overrides[i].second, overrideTextAt[i]);
        }
        out.U32(0xFFFFFFFFu);
        for (size_t i = 0; i < vars.size(); ++i) {
            out.U32(nameAt[i]);
            out.U32(vars[i].id);
            out.U32(uint32_t(vars[i].flags & 0x0FFF) | (vars[i].value.type << 12));
            WriteValue(out, vars[i].value, textAt[i]);
        }
        out.Raw(area.data(), area.size());
    }

    static bool IsString(uint32_t type) { return type == 1 || type == 15; }
    static uint32_t Words(const Value& v)
    {
        if (IsString(v.type))
            return 1;
        return uint32_t(v.words.size()) + (v.variable ? 1 : 0);
    }
    static void WriteValue(Out& out, const Value& v, uint32_t textAt)
    {
        if (IsString(v.type)) {
            out.U32(textAt);
            return;
        }
        if (v.variable)
            out.U32(uint32_t(v.words.size()));
        for (uint32_t w : v.words)
            out.U32(w);
    }
};

}  // namespace ast
