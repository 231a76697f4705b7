#pragma once
// Shared shader texts held in memory under file names ("MSCore.h",
// "MShader.h", "Shadow.h"), answering the shader compiler's #include
// requests and letting the effect-file reader replace a value by the text of
// a #define found in them. There is one include manager for the program.

#include "Platform/Shader/PlatShaderCompiler.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class tIncludeManager {
public:
    static constexpr int kMaxEntries = 32;
    static constexpr size_t kMaxName = 63;
    static constexpr size_t kOwnedSize = 4096;

    tIncludeManager() = default;
    tIncludeManager(const tIncludeManager&) = delete;
    tIncludeManager& operator=(const tIncludeManager&) = delete;
    virtual ~tIncludeManager() = default;

    // An existing entry of the name (any case) becomes current and null is
    // returned. Otherwise the name takes the first free entry, with `text`
    // (kept by pointer, not copied) or a new owned buffer of 4096 writable
    // bytes, becomes current, and its text is returned. Null as well when
    // all 32 entries are taken or the name is empty or too long; the current
    // entry then stays as it was.
    char* Register(const char* name, const char* text = nullptr);
    // Appends to the current entry's text. An owned buffer grows as needed
    // (earlier pointers to it are then stale: look the name up again); a
    // text given at registration is first copied into an owned buffer.
    // False without a current entry.
    bool Append(const char* text);
    // Empties the current entry's text.
    bool Empty();
    // The entry's text, or null.
    const char* Lookup(const char* name) const;

    // The compiler's include request: the entry's text and its length in
    // bytes (without the NUL). False for a name with no entry, which fails
    // the compile.
    virtual bool Open(plat::IncludeType type, const char* fileName, const void* parentData, const void** data,
                      uint32_t* bytes);
    virtual void Close(const void* data);
    // The include handler for a compile request: copies the entry's text.
    plat::ShaderIncludeOpener Opener();

    // Replaces `value` by the text after "#define <value> " in any entry,
    // up to the next blank, tab or newline; unchanged when no entry has it.
    void SubstituteDefine(std::string* value) const;

    // Registers "Shadow.h" and appends the shadow sampling choice for an
    // adapter of `vendorId` on a device whose depth-texture bits are given.
    void WriteShadowHeader(uint32_t depthTextureBits, uint32_t vendorId);

    // Entries in use.
    int Count() const;

private:
    struct Entry {
        char name[kMaxName + 1] = {};
        const char* text = nullptr;  // the owned buffer's data or the given text
        std::vector<char> owned;     // empty for a given text
        bool isOwned = false;
    };
    Entry* FindLocked(const char* name);
    const Entry* FindLocked(const char* name) const;

    mutable std::mutex m_lock;
    Entry m_entries[kMaxEntries];
    int m_count = 0;
    int m_current = -1;
};

// The program's include manager.
tIncludeManager& MSInclude_Get();
