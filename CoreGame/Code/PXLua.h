#pragma once
// PXLua: the engine's layer over its one Lua 5.1 state. Engine objects appear
// in Lua as tables of the global "entities"; any module calls a script
// function by a dotted name. Every script hook is optional: a missing function
// is skipped. Main thread only.
//
// Scripts get the base library (with coroutines), math and string, nothing
// else. Nothing a script can call reads files or loads precompiled chunks:
// dofile and loadfile are removed, and load/loadstring take source text only.
// Every access that can run script code or raise a Lua error runs under a
// protected call; an error is reported through PXSys_Print with its text and
// the caller goes on.

#include <cstddef>
#include <cstdint>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

// Four-character tag, first character in the high byte.
constexpr uint32_t PXLua_FourCC(const char (&s)[5])
{
    return (static_cast<uint32_t>(static_cast<unsigned char>(s[0])) << 24) |
           (static_cast<uint32_t>(static_cast<unsigned char>(s[1])) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(s[2])) << 8) |
           static_cast<uint32_t>(static_cast<unsigned char>(s[3]));
}

// Longest path segment, function name or last name of a set path, NUL included.
constexpr size_t kPXLuaNameSize = 64;

// State and version. Init is idempotent; false when the state cannot be made
// (every other call then does nothing and finds nothing).
bool PXLua_Init();
lua_State* PXLua_GetState();
void PXLua_SetAppVersion(const char* info, int32_t major, int32_t minor, int32_t dot);

// Calling a script function: PushGlobalPath, push the arguments, Call.
// PushGlobalPath leaves the value pushed and returns true, or leaves the stack
// as it was. Call runs the function below nargs arguments protected, drops its
// results and returns 0; on an error it reports the text, pops it and returns
// non-zero. Either way the stack is back where it was before the push.
bool PXLua_PushGlobalPath(const char* path);
int PXLua_Call(int nargs);

void PXLua_PushInteger(int32_t value);
void PXLua_PushFloat(float value);
void PXLua_PushBool(bool value);
void PXLua_PushString(const char* text);  // nil for null
void PXLua_PushNil();

int32_t PXLua_ToInteger(int index);  // 0 when not a number
float PXLua_ToFloat();               // top of stack; 0 when not a number
bool PXLua_ToBool();                 // top of stack
bool PXLua_ReadBool(lua_State* L, int index);
bool PXLua_ReadOptBool(lua_State* L, int index, bool defaultValue);

// The engine object of a bound-object table at index, or null. tag 0 = any.
void* PXLua_GetBoundObject(int index, uint32_t tag);
void* PXLua_GetBoundObjectEx(int index, uint32_t tag, uint32_t* outTag);
uint32_t PXLua_NextBindingNumber();

// Constants by path: names joined by '.', raw integer elements as [n]
// (e.g. "cfg.list[2]"). Getters give the default on a missing value or a
// type mismatch. A string result stays owned by Lua: while its table holds
// it, or, for a number's text form, until the next GetConstantString.
bool PXLua_GetConstantBool(const char* path, bool defaultValue);
int32_t PXLua_GetConstantInt(const char* path, int32_t defaultValue);
float PXLua_GetConstantFloat(const char* path, float defaultValue);
const char* PXLua_GetConstantString(const char* path, const char* defaultValue);
void PXLua_SetConstantBool(const char* path, bool value);
void PXLua_SetConstantInt(const char* path, int32_t value);
void PXLua_SetConstantFloat(const char* path, float value);
void PXLua_SetConstantString(const char* path, const char* value);

// Table filling; each list ends with an entry whose name is null. The value
// lists need the global table to exist already (nothing happens otherwise).
struct tPXLuaBoolEntry {
    const char* name;
    bool value;
};
struct tPXLuaIntEntry {
    const char* name;
    int32_t value;
};
struct tPXLuaFloatEntry {
    const char* name;
    float value;
};
struct tPXLuaStringEntry {
    const char* name;
    const char* value;
};
void PXLua_AddFunctionsToTable(const char* table, const luaL_Reg* functions);
void PXLua_AddBoolValuesToTable(const char* table, const tPXLuaBoolEntry* entries);
void PXLua_AddIntValuesToTable(const char* table, const tPXLuaIntEntry* entries);
void PXLua_AddFloatValuesToTable(const char* table, const tPXLuaFloatEntry* entries);
void PXLua_AddStringValuesToTable(const char* table, const tPXLuaStringEntry* entries);

using tPXLuaProcedure = void (*)();
// Global name = a function that runs the procedure, ignoring its arguments.
void PXLua_RegisterGlobalFunction(const char* name, tPXLuaProcedure procedure);
void PXLua_DeleteGlobalTable(const char* name);

// Compiles source text as a chunk named chunkName and runs it protected.
// Precompiled chunks are refused. False on a compile or run error (reported).
bool PXLua_RunChunk(const char* text, size_t size, const char* chunkName);
// Loads a script file and runs it; the chunk is named "@" and the path with
// '\' turned into '/'. A missing or empty file does nothing.
bool PXLua_LoadFile(const char* path);

// Keeps the stack height of a labelled operation: whatever the operation
// leaves behind is dropped when the guard ends.
class tPXLuaStackGuard {
public:
    tPXLuaStackGuard(lua_State* L, const char* label);
    ~tPXLuaStackGuard();
    tPXLuaStackGuard(const tPXLuaStackGuard&) = delete;
    tPXLuaStackGuard& operator=(const tPXLuaStackGuard&) = delete;

private:
    lua_State* m_state;
    [[maybe_unused]] const char* m_label;  // for a debugger
    int m_height;
};

// An engine object's entry in "entities": entities[name] = {[0] = object as
// light userdata, [1] = type tag}. Names are "ENT%08d" of a counter that is
// never reused.
class tPXLuaBindGeneric {
public:
    tPXLuaBindGeneric(void* object, uint32_t tag);
    virtual ~tPXLuaBindGeneric();
    tPXLuaBindGeneric(const tPXLuaBindGeneric&) = delete;
    tPXLuaBindGeneric& operator=(const tPXLuaBindGeneric&) = delete;

    // Pushes entities[name], or nil once removed. Always pushes one value.
    void PushTable() const;
    const char* GetName() const { return m_name; }
    void* GetObject() const { return m_object; }

private:
    void* m_object;
    char m_name[16];  // "ENT" + up to 10 digits
};

template <class T>
class tPXLuaBindType : public tPXLuaBindGeneric {
public:
    tPXLuaBindType(T* object, uint32_t tag) : tPXLuaBindGeneric(object, tag) {}
};

template <class T, uint32_t Tag>
class tPXLuaBind : public tPXLuaBindType<T> {
public:
    explicit tPXLuaBind(T* object) : tPXLuaBindType<T>(object, Tag) {}
};
