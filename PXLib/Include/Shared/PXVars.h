#pragma once
// Variable sets: blocks of named, typed values addressed by a four-character
// id, optionally showing a parent block's variables first (a child keeps its
// own copy of the parent's values). Extended assets carry one such block.
//
// Values live in 32-bit words. A string value's word holds an index into the
// block's own string table (0 = no string), never a pointer, so a block reads
// the same file form on every word size.

#include "PXAsset.h"

#include <cstdint>
#include <vector>

class tPXFileReader;

class tPXVars {
public:
    enum : uint32_t {
        kNone = 0,
        kStringRef = 1,
        kInt = 2,
        kFrac = 3,
        kVector2 = 4,
        kVector3 = 5,
        kVector4 = 6,
        kMatrix22 = 7,
        kMatrix33 = 8,
        kMatrix43 = 9,
        kMatrix44 = 10,
        kData = 11,
        kVarSize12 = 12,
        kVarSize13 = 13,
        kFourWords = 14,
        kStringOwned = 15,
    };

    struct tEntry {
        const char* name;
        uint32_t id;
        int16_t offset;  // in words from the start of the value array
        uint16_t type;   // bits 12..15 type, 0..11 flags
        uint32_t Type() const { return uint32_t(type) >> 12; }
    };

    // A static descriptor row; a table ends with a null name.
    struct tDesc {
        uint32_t type;
        const char* name;
        uint32_t id;
        uint16_t flags;
        uint16_t count;  // elements of a variable-size value
    };

    explicit tPXVars(tPXVars* parent = nullptr) : m_parent(parent) {}
    virtual bool ReadUnlistedVariable(tPXFileReader& reader, uint32_t id);
    virtual tPXVars* GetParent() { return m_parent; }
    virtual ~tPXVars();
    tPXVars(const tPXVars&) = delete;
    tPXVars& operator=(const tPXVars&) = delete;

    // Size (negative: variable) and alignment in words of a value type.
    static int32_t TypeSize(uint32_t type);
    static int32_t TypeAlign(uint32_t type);
    static bool IsString(uint32_t type) { return type == kStringRef || type == kStringOwned; }

    bool Init(int32_t entryCount, uint32_t valueBytes);
    // Null when the index is out of range or the block has no room left.
    tEntry* DefineVar(int32_t index, uint32_t type, const char* name, uint32_t id, uint16_t flags,
                      const void* initial, uint16_t count);
    bool InitFromTable(const tDesc* table);
    bool InitFromTableEx(const tDesc* table);
    void Free();

    tEntry* FindById(uint32_t id);
    tEntry* FindByName(const char* name);
    tEntry* GetEntry(int32_t index);
    int32_t CountAll();
    int32_t OwnCount() const { return m_count; }
    int32_t TotalWords() const { return m_parentWords + m_words; }

    int32_t GetInt(uint32_t id);
    float GetFloat(uint32_t id);
    void GetVector4(float out[4], uint32_t id);
    void SetInt(uint32_t id, int32_t value);
    void SetFloat(uint32_t id, float value);
    // Reference strings keep the caller's pointer; owned strings a copy.
    void SetString(uint32_t id, const char* text);
    const char* GetString(uint32_t id);
    const char* GetStringAt(int32_t offset) const;
    // Element `index` of a string array: a copy of the text (false when the
    // entry is no string array or the index lies outside it).
    bool SetStringElement(const tEntry* entry, int32_t index, const char* text);
    // Element `index` of an integer array (false when the entry is no
    // integer array or the index lies outside it); reading such an element
    // gives 0.
    bool SetIntElement(const tEntry* entry, int32_t index, int32_t value);
    int32_t GetIntElement(const tEntry* entry, int32_t index) const;
    void SetVector4(tEntry* entry, const float value[4]);
    void SetMatrix44(tEntry* entry, const float value[16]);
    uint32_t* Values() { return m_values; }
    uint32_t ValueBytes() const { return uint32_t(TotalWords()) * 4u; }

    // Version 2 variable block of an asset file.
    bool Load(tPXFileReader& reader, uint32_t size, uint32_t version);

    // The debug listing, one line per call.
    void Dump(void (*line)(const char* text, void* user), void* user);

private:
    struct tString {
        const char* text;
        bool owned;
    };
    uint32_t AddString(const char* text, bool owned);
    void SetStringAt(int32_t offset, uint32_t type, const char* text);
    // The word of element `index` of an array entry of `type`, or null.
    uint32_t* ArrayElement(const tEntry* e, uint32_t type, int32_t index);
    bool AllocValues(int32_t ownWords);
    int32_t ValueSize(const tEntry& e) const;
    bool ReadValue(tPXFileReader& reader, uint32_t type, int32_t offset, int32_t limit, int32_t* used,
                   std::vector<std::pair<int32_t, uint32_t>>* fixups);

    tPXVars* m_parent;
    int16_t m_count = 0;
    int16_t m_words = 0;
    tEntry* m_entries = nullptr;
    uint32_t* m_values = nullptr;
    int32_t m_parentWords = 0;
    std::vector<tString> m_strings;
    char* m_stringArea = nullptr;
};

// An asset carrying a variable block; its type carries the default block.
class tPXAssetEx : public tPXAsset {
public:
    static constexpr uint32_t TypeCode = PXAsset_Code("ASTX");

    class tType : public tPXAsset::tType {
    public:
        tType(uint32_t code, const char* name, const tPXVars::tDesc* defaults = nullptr);
        tPXAsset* Create(const char* name) override;
        tPXVars m_vars;
    };

    tPXAssetEx(const char* name, tType* type);
    tPXAssetEx* GetAssetEx() override { return this; }
    void DebugDump(int32_t x, int32_t y) override;
    uint32_t GetObjectSize() override { return m_vars.ValueBytes() + 80; }
    bool Load(tPXFileReader& reader, uint32_t size, uint32_t version) override;
    tPXAsset::tType* GetType() override { return m_type; }
    tPXVars& Vars() { return m_vars; }

private:
    tType* m_type;
    tPXVars m_vars;
};

// "AssetEx", "AssetVector" and "AssetMatrix".
tPXAssetEx::tType* PXAssetEx_GetType();
tPXAssetEx::tType* PXAssetVector_GetType();
tPXAssetEx::tType* PXAssetMatrix_GetType();
// Registers the three types (start-up; safe to call again).
void PXAssetEx_RegisterTypes();
