#pragma once
// INI files: sections of "name = value ; comment" lines. Lists are newest
// first, so a file read and saved again comes out in reverse order.

#include <cstdint>

class tPXIni {
public:
    class tVariable {
    public:
        tVariable(const char* name, const char* value, const char* comment);
        ~tVariable();
        tVariable(const tVariable&) = delete;
        tVariable& operator=(const tVariable&) = delete;

        int GetInt() const;
        float GetFloat() const;
        void SetValue(const char* text);
        void SetInt(int n);

        const char* Name() const { return m_name; }
        const char* Value() const { return m_value; }
        const char* Comment() const { return m_comment; }
        tVariable* Next() const { return m_next; }

    private:
        friend class tPXIni;
        char* m_name;
        char* m_comment;
        char* m_value;
        tVariable* m_next = nullptr;
    };

    class tSection {
    public:
        explicit tSection(const char* name);
        ~tSection();
        tSection(const tSection&) = delete;
        tSection& operator=(const tSection&) = delete;

        tVariable* FindVariable(const char* name) const;
        tVariable* AddVariable(const char* name, const char* value, const char* comment);
        const char* Name() const { return m_name; }
        tVariable* First() const { return m_first; }
        tSection* Next() const { return m_next; }

    private:
        friend class tPXIni;
        char* m_name;
        tVariable* m_first = nullptr;
        tSection* m_next = nullptr;
    };

    tPXIni() = default;
    ~tPXIni() { Clear(); }
    tPXIni(const tPXIni&) = delete;
    tPXIni& operator=(const tPXIni&) = delete;

    // Reads a file through the mount list (a confined data name).
    bool Load(const char* fileName);
    // The user's copy (in the configuration folder) first, then the mount
    // list.
    void LoadUserFirst(const char* fileName);
    // Writes into the user's configuration folder; false without one.
    bool Save(const char* fileName) const;
    // Parses text already in memory.
    bool LoadText(const char* text, uint64_t size);

    tSection* FindSection(const char* name) const;
    tSection* AddSection(const char* name);
    tSection* First() const { return m_first; }
    void Clear();

private:
    tSection* m_first = nullptr;
};

tPXIni* PXIni_LoadConfig(const char* fileName);
tPXIni* PXIni_GetConfig();
tPXIni::tVariable* PXIni_FindVariable(const char* section, const char* name);
