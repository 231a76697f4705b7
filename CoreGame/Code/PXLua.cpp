/*
 * Hosts the program's single Lua state and lets native code look up, call, read and change script
 * data. Lookups, constant access, table filling and binding changes are written as body functions
 * with a context struct, which Protect runs through a trampoline kept in the registry; results
 * come back in the context or on the stack. PXLua_Init has to succeed first: until then the
 * functions that use the shared state do nothing or return a fallback. A script call goes from
 * PXLua_PushGlobalPath through the argument pushes to PXLua_Call, while bound objects live in the
 * global table entities and are read back by tag.
 */
#include "CoreGame/Code/PXLua.h"

#include "PXFile.h"
#include "PXSys.h"
#include "VRMem.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <lualib.h>
}

// Every body run under Protect() may be left by a Lua error (a longjmp), so
// bodies hold only trivially destructible locals.

namespace {

lua_State* g_state = nullptr;
// Only goes up, so a binding's name is not handed out again when the binding dies; counting starts
// at ENT00000000 and a repeat needs the 32-bit count to wrap.
uint32_t g_bindingCounter = 0;
int g_trampolineRef = LUA_NOREF;

const char kConstantTextKey[] = "PXLua.ConstantText";

// Lua's memory lives on the engine heap: Normal memory, 4-byte alignment.
void* PXLua_Alloc(void*, void* block, size_t oldSize, size_t newSize)
{
    // Rounds up to a multiple of 4, so 5 becomes 8 and 8 stays 8; a request of 0 stays 0 and takes
    // the free path that Lua's allocator contract asks for.
    const size_t rounded = (newSize + 3u) & ~static_cast<size_t>(3u);
    tVRMem_Heap* heap = VRMem_GetHeap();
    if (rounded == 0) {
        if (block)
            heap->Release(block);
        return nullptr;
    }
    void* moved = heap->Realloc(block, rounded, VRMEM_TYPE_NORMAL | VRMem_AlignFlags(2), __LINE__, __FILE__);
    // Lua counts on a shrink never failing; the old block still serves.
    if (!moved && block && newSize <= oldSize)
        return block;
    return moved;
}

// Expects the error value on top of the stack and leaves it there, so callers remove it: Protect
// and PXLua_RunChunk pop it, PXLua_Call drops it with lua_settop.
void ReportError(lua_State* L)
{
    const char* text = lua_tostring(L, -1);
    PXSys_Print("Lua error: %s\n", text ? text : "(error object is not a string)");
}

struct tThunk {
    int (*body)(lua_State*, void*);
    void* context;
};

// Lua can call only a lua_CFunction, so this one adapter stands in for the bodies: its single
// argument is a light userdata pointing at the tThunk in Protect's frame, which carries the real
// function and its context.
int Trampoline(lua_State* L)
{
    tThunk* thunk = static_cast<tThunk*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    return thunk->body(L, thunk->context);
}

// Runs body protected and keeps nresults of its results. On an error the text
// is reported and popped, and the stack is as before.
bool Protect(int (*body)(lua_State*, void*), void* context, int nresults)
{
    lua_State* L = g_state;
    tThunk thunk{body, context};
    // The trampoline is fetched from the registry rather than pushed afresh, since creating a C
    // closure allocates and could raise an error here, outside the pcall.
    lua_rawgeti(L, LUA_REGISTRYINDEX, g_trampolineRef);
    lua_pushlightuserdata(L, &thunk);
    if (lua_pcall(L, 1, nresults, 0) != 0) {
        ReportError(L);
        lua_pop(L, 1);
        return false;
    }
    return true;
}

// Only tables and values with a metatable can be indexed without an error.
bool Indexable(lua_State* L, int index)
{
    if (lua_istable(L, index))
        return true;
    if (lua_isnoneornil(L, index))
        return false;
    if (!lua_getmetatable(L, index))
        return false;
    // lua_getmetatable pushes the metatable it found, so one pop restores the stack; strings get
    // this far because the string library gives them a shared metatable.
    lua_pop(L, 1);
    return true;
}

// Copies [start, start+len) into out; false when it does not fit or is empty.
bool CopySegment(char* out, const char* start, size_t len)
{
    // One byte is kept for the terminator, so the longest segment accepted has kPXLuaNameSize - 1
    // characters; the empty case turns away paths such as a..b.
    if (len == 0 || len >= kPXLuaNameSize)
        return false;
    std::memcpy(out, start, len);
    out[len] = '\0';
    return true;
}

// --- dotted lookup ---------------------------------------------------------

struct tPathLookup {
    const char* path;
    bool found;
};

// Leaves exactly one value, the one found or nil, to match the single result its caller asks for;
// found tells the two apart. For a.b.c the value on top goes from the globals to a, then b, and
// the loop ends with c.
int PathLookupBody(lua_State* L, void* context)
{
    tPathLookup* lookup = static_cast<tPathLookup*>(context);
    lookup->found = false;
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    const char* p = lookup->path;
    char segment[kPXLuaNameSize];
    for (;;) {
        const char* start = p;
        while (*p && *p != '.')
            ++p;
        // The index test comes before lua_getfield because indexing a plain number or boolean
        // would raise an error, while here it is an ordinary miss.
        if (!CopySegment(segment, start, static_cast<size_t>(p - start)) || !Indexable(L, -1)) {
            lua_pushnil(L);
            return 1;
        }
        lua_getfield(L, -1, segment);
        lua_remove(L, -2);
        if (lua_isnil(L, -1))
            return 1;
        if (*p == '\0') {
            lookup->found = true;
            return 1;
        }
        ++p;
    }
}

// --- constant paths ----------------------------------------------------------

struct tConstant {
    const char* path;
    int kind;  // 0 bool, 1 int, 2 float, 3 string
    bool set;
    bool boolValue;
    int32_t intValue;
    float floatValue;
    const char* stringValue;
    bool found;
};

// Reads the index of an index step starting at '['; -1 when it does not parse.
int32_t ParseIndex(const char* p)
{
    ++p;
    char* end = nullptr;
    // Cleared first because strtol sets errno on overflow but does not reset it on success; an old
    // error would otherwise reject a good index.
    errno = 0;
    long v = std::strtol(p, &end, 10);
    if (end == p || errno != 0 || v < INT32_MIN || v > INT32_MAX)
        return -1;
    return static_cast<int32_t>(v);
}

// Walks the path from the globals. With lastName, stops before the last step
// and leaves its container on the stack (lastIndex -1 for a name step, else
// the index). Without, leaves the value. Either way true, or false with
// nothing left on the stack.
bool ResolveConstantPath(lua_State* L, const char* path, char* lastName, int32_t* lastIndex)
{
    // With lastName, Cfg.Levels[2] reads Cfg and Levels, then stops with Levels on the stack and
    // lastIndex 2; Cfg.Speed stops with Cfg on the stack and lastName Speed. Without lastName both
    // read one step further.
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    const char* p = path;
    if (*p == '\0') {
        lua_pop(L, 1);
        return false;
    }
    char name[kPXLuaNameSize];
    while (*p) {
        const char* start = p;
        while (*p && *p != '.' && *p != '[')
            ++p;
        if (!CopySegment(name, start, static_cast<size_t>(p - start))) {
            lua_pop(L, 1);
            return false;
        }
        // A write needs the container and not the old value, which may not exist yet, so the last
        // name is handed back unread.
        if (lastName && *p == '\0') {
            std::memcpy(lastName, name, kPXLuaNameSize);
            *lastIndex = -1;
            return true;
        }
        if (!Indexable(L, -1)) {
            lua_pop(L, 1);
            return false;
        }
        lua_getfield(L, -1, name);
        lua_remove(L, -2);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            return false;
        }
        // A loop, because index steps can follow each other: Grid[2][3] reads Grid, then entry 2,
        // then entry 3 of that.
        while (*p == '[') {
            const char* stepStart = p;
            const int32_t index = ParseIndex(p);
            while (*p && *p != ']')
                ++p;
            if (*p)
                ++p;  // the character after an index step
            if (lastName && *p == '\0') {
                size_t len = static_cast<size_t>(p - stepStart);
                if (len >= kPXLuaNameSize)
                    len = kPXLuaNameSize - 1;
                std::memcpy(lastName, stepStart, len);
                lastName[len] = '\0';
                *lastIndex = index;
                return true;
            }
            // Index steps need a real table, since lua_rawgeti bypasses metatables; name steps go
            // through lua_getfield and honour __index.
            if (!lua_istable(L, -1)) {
                lua_pop(L, 1);
                return false;
            }
            lua_rawgeti(L, -1, index);
            lua_remove(L, -2);
            if (lua_isnil(L, -1)) {
                lua_pop(L, 1);
                return false;
            }
        }
        if (*p == '.')
            ++p;
    }
    return true;
}

int ConstantBody(lua_State* L, void* context)
{
    tConstant* c = static_cast<tConstant*>(context);
    c->found = false;
    if (!c->set) {
        if (!ResolveConstantPath(L, c->path, nullptr, nullptr))
            return 0;
        switch (c->kind) {
        case 0:
            if (lua_isboolean(L, -1)) {
                c->boolValue = lua_toboolean(L, -1) != 0;
                c->found = true;
            }
            break;
        case 1:
            // lua_isnumber also accepts a string that converts, so the text 12 reads as the number
            // 12.
            if (lua_isnumber(L, -1)) {
                c->intValue = static_cast<int32_t>(lua_tointeger(L, -1));
                c->found = true;
            }
            break;
        case 2:
            if (lua_isnumber(L, -1)) {
                c->floatValue = static_cast<float>(lua_tonumber(L, -1));
                c->found = true;
            }
            break;
        default:
            // Tested with lua_type because lua_isstring is also true for numbers, whose text needs
            // the separate handling below.
            if (lua_type(L, -1) == LUA_TSTRING) {
                c->stringValue = lua_tostring(L, -1);  // held by its table
                c->found = true;
            } else if (lua_type(L, -1) == LUA_TNUMBER) {
                // The text form belongs to no table: keep it in the registry
                // until the next such read.
                lua_pushvalue(L, -1);
                // Turns the pushed copy into a string in place, leaving the number in its table
                // alone; lua_setfield then pops the copy, so it is fetched back from the registry
                // to get its address.
                lua_tostring(L, -1);
                lua_setfield(L, LUA_REGISTRYINDEX, kConstantTextKey);
                lua_getfield(L, LUA_REGISTRYINDEX, kConstantTextKey);
                // Such texts share one registry slot, so a later string read of another number
                // replaces this one; a caller that keeps it must copy it.
                c->stringValue = lua_tostring(L, -1);
                c->found = true;
            }
            break;
        }
        return 0;
    }
    char lastName[kPXLuaNameSize];
    int32_t lastIndex = -1;
    if (!ResolveConstantPath(L, c->path, lastName, &lastIndex))
        return 0;
    // The container must be a real table, and tables on the way are not created: setting Cfg.New.X
    // while Cfg.New is nil changes nothing.
    if (!lua_istable(L, -1))
        return 0;
    switch (c->kind) {
    case 0:
        lua_pushboolean(L, c->boolValue);
        break;
    case 1:
        lua_pushinteger(L, c->intValue);
        break;
    case 2:
        lua_pushnumber(L, c->floatValue);
        break;
    default:
        if (c->stringValue)
            lua_pushstring(L, c->stringValue);
        else
            lua_pushnil(L);
        break;
    }
    if (lastIndex == -1)
        lua_setfield(L, -2, lastName);
    else
        lua_rawseti(L, -2, lastIndex);
    c->found = true;
    return 0;
}

bool RunConstant(tConstant& c, const char* label)
{
    if (!g_state || !c.path)
        return false;
    tPXLuaStackGuard guard(g_state, label);
    return Protect(ConstantBody, &c, 0) && c.found;
}

// --- tables ------------------------------------------------------------------

struct tTableFill {
    const char* table;
    const void* entries;
    int kind;  // 0 bool, 1 int, 2 float, 3 string, 4 functions
};

int TableFillBody(lua_State* L, void* context)
{
    tTableFill* fill = static_cast<tTableFill*>(context);
    if (fill->kind == 4) {
        // luaL_register creates the table when it is missing, whereas the value kinds below need
        // it to exist; for a table no script has made, the functions go in first.
        luaL_register(L, fill->table, static_cast<const luaL_Reg*>(fill->entries));
        return 0;
    }
    lua_getfield(L, LUA_GLOBALSINDEX, fill->table);
    if (!lua_istable(L, -1))
        return 0;
    switch (fill->kind) {
    case 0:
        // The entry arrays carry no length: an entry with a null name ends them, and without it
        // the loop would run past the end.
        for (auto* e = static_cast<const tPXLuaBoolEntry*>(fill->entries); e->name; ++e) {
            lua_pushboolean(L, e->value);
            lua_setfield(L, -2, e->name);
        }
        break;
    case 1:
        for (auto* e = static_cast<const tPXLuaIntEntry*>(fill->entries); e->name; ++e) {
            lua_pushinteger(L, e->value);
            lua_setfield(L, -2, e->name);
        }
        break;
    case 2:
        for (auto* e = static_cast<const tPXLuaFloatEntry*>(fill->entries); e->name; ++e) {
            lua_pushnumber(L, e->value);
            lua_setfield(L, -2, e->name);
        }
        break;
    default:
        for (auto* e = static_cast<const tPXLuaStringEntry*>(fill->entries); e->name; ++e) {
            if (e->value)
                lua_pushstring(L, e->value);
            else
                lua_pushnil(L);
            lua_setfield(L, -2, e->name);
        }
        break;
    }
    return 0;
}

void FillTable(const char* table, const void* entries, int kind, const char* label)
{
    if (!g_state || !table || !entries)
        return;
    tPXLuaStackGuard guard(g_state, label);
    tTableFill fill{table, entries, kind};
    Protect(TableFillBody, &fill, 0);
}

struct tGlobalSet {
    const char* name;
    tPXLuaProcedure procedure;  // null: set nil
};

// The procedure's address travels as the closure's first upvalue, so this one function serves the
// globals made by GlobalSetBody. Arguments from the script are ignored and nothing is returned to
// it.
int CallProcedure(lua_State* L)
{
    void* p = lua_touserdata(L, lua_upvalueindex(1));
    tPXLuaProcedure procedure = reinterpret_cast<tPXLuaProcedure>(p);
    if (procedure)
        procedure();
    return 0;
}

int GlobalSetBody(lua_State* L, void* context)
{
    tGlobalSet* g = static_cast<tGlobalSet*>(context);
    if (g->procedure) {
        lua_pushlightuserdata(L, reinterpret_cast<void*>(g->procedure));
        lua_pushcclosure(L, CallProcedure, 1);
    } else {
        lua_pushnil(L);
    }
    lua_setfield(L, LUA_GLOBALSINDEX, g->name);
    return 0;
}

// --- bindings ----------------------------------------------------------------

struct tBindingOp {
    const char* name;
    void* object;
    uint32_t tag;
    int op;  // 0 create, 1 remove, 2 push
};

// Each path returns one value, as the callers ask Protect for one: the table or nil for a push,
// nil for create and remove. If a script has replaced entities with something that is not a table,
// nothing is changed.
int BindingBody(lua_State* L, void* context)
{
    tBindingOp* b = static_cast<tBindingOp*>(context);
    lua_getfield(L, LUA_GLOBALSINDEX, "entities");
    if (!lua_istable(L, -1)) {
        lua_pushnil(L);
        return 1;
    }
    switch (b->op) {
    case 0:
        // PXLua_GetBoundObjectEx depends on this layout: slot 0 holds the object pointer and slot
        // 1 the tag.
        lua_createtable(L, 2, 0);
        lua_pushlightuserdata(L, b->object);
        lua_rawseti(L, -2, 0);
        // Pushed as a lua_Number because lua_pushinteger could turn a tag above 2147483647
        // negative where lua_Integer has 32 bits.
        lua_pushnumber(L, static_cast<lua_Number>(b->tag));
        lua_rawseti(L, -2, 1);
        lua_setfield(L, -2, b->name);
        lua_pushnil(L);
        return 1;
    case 1:
        // Scripts may still hold the table: clear its object so no native
        // can reach the destroyed object through it.
        lua_getfield(L, -1, b->name);
        if (lua_istable(L, -1)) {
            lua_pushnil(L);
            lua_rawseti(L, -2, 0);
        }
        lua_pop(L, 1);
        lua_pushnil(L);
        lua_setfield(L, -2, b->name);
        lua_pushnil(L);
        return 1;
    default:
        lua_getfield(L, -1, b->name);
        return 1;
    }
}

// --- script sandbox ------------------------------------------------------------

bool IsBinaryChunk(const char* text, size_t size)
{
    // Lua picks its bytecode loader by this same first byte, so testing one character matches its
    // own choice; empty text counts as source.
    return size > 0 && text[0] == LUA_SIGNATURE[0];
}

// Follows the convention of Lua's own load functions: the chunk alone on success, otherwise nil
// followed by the message. lua_insert moves the nil beneath the message that is already on top.
int LoadResult(lua_State* L, int status)
{
    if (status == 0)
        return 1;
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
}

// loadstring(text [, chunkname]) for source text only.
int SafeLoadString(lua_State* L)
{
    size_t size = 0;
    const char* text = luaL_checklstring(L, 1, &size);
    const char* chunkName = luaL_optstring(L, 2, text);
    if (IsBinaryChunk(text, size)) {
        lua_pushnil(L);
        lua_pushliteral(L, "precompiled chunks are not accepted");
        return 2;
    }
    return LoadResult(L, luaL_loadbuffer(L, text, size, chunkName));
}

// load(reader [, chunkname]): the pieces are gathered first so the chunk can
// be checked before it is compiled.
int SafeLoad(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TFUNCTION);
    const char* chunkName = luaL_optstring(L, 2, "=(load)");
    lua_settop(L, 2);
    luaL_Buffer buffer;
    luaL_buffinit(L, &buffer);
    for (;;) {
        lua_pushvalue(L, 1);
        lua_call(L, 0, 1);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            break;
        }
        if (!lua_isstring(L, -1))
            return luaL_error(L, "reader function must return a string");
        // An empty piece ends the input just as nil does, which is also how Lua's own load
        // behaves.
        if (lua_objlen(L, -1) == 0) {
            lua_pop(L, 1);
            break;
        }
        luaL_addvalue(&buffer);
    }
    luaL_pushresult(&buffer);
    size_t size = 0;
    const char* text = lua_tolstring(L, -1, &size);
    if (IsBinaryChunk(text, size)) {
        lua_pushnil(L);
        lua_pushliteral(L, "precompiled chunks are not accepted");
        return 2;
    }
    return LoadResult(L, luaL_loadbuffer(L, text, size, chunkName));
}

int OpenLibrariesBody(lua_State* L, void*)
{
    const lua_CFunction openers[] = {luaopen_base, luaopen_math, luaopen_string};
    const char* names[] = {"", LUA_MATHLIBNAME, LUA_STRLIBNAME};
    for (int i = 0; i < 3; ++i) {
        lua_pushcfunction(L, openers[i]);
        lua_pushstring(L, names[i]);
        lua_call(L, 1, 0);
    }
    // Nothing reachable from a script may read a file or load bytecode.
    lua_pushnil(L);
    lua_setfield(L, LUA_GLOBALSINDEX, "dofile");
    lua_pushnil(L);
    lua_setfield(L, LUA_GLOBALSINDEX, "loadfile");
    lua_pushcfunction(L, SafeLoadString);
    lua_setfield(L, LUA_GLOBALSINDEX, "loadstring");
    lua_pushcfunction(L, SafeLoad);
    lua_setfield(L, LUA_GLOBALSINDEX, "load");
    lua_newtable(L);
    lua_setfield(L, LUA_GLOBALSINDEX, "entities");
    return 0;
}

struct tChunk {
    const char* text;
    size_t size;
    const char* name;
};

}  // namespace

// --- state -------------------------------------------------------------------------

bool PXLua_Init()
{
    if (g_state)
        return true;
    lua_State* L = lua_newstate(PXLua_Alloc, nullptr);
    if (!L)
        return false;
    lua_pushcfunction(L, Trampoline);
    g_trampolineRef = luaL_ref(L, LUA_REGISTRYINDEX);
    g_state = L;
    if (!Protect(OpenLibrariesBody, nullptr, 0)) {
        // A state without its libraries is worse than none.
        lua_close(L);
        // Both globals go back to their starting values, so the other functions see no state and a
        // later PXLua_Init can try again.
        g_state = nullptr;
        g_trampolineRef = LUA_NOREF;
        return false;
    }
    return true;
}

lua_State* PXLua_GetState()
{
    return g_state;
}

void PXLua_SetAppVersion(const char* info, int32_t major, int32_t minor, int32_t dot)
{
    if (!g_state)
        return;
    struct tVersion {
        const char* info;
        int32_t major, minor, dot;
    } version{info, major, minor, dot};
    tPXLuaStackGuard guard(g_state, "SET_APP_VERSION");
    // A lambda without captures converts to the plain function pointer that Protect takes, which
    // is why the version data travels through the context.
    Protect(
        [](lua_State* L, void* context) -> int {
            auto* v = static_cast<tVersion*>(context);
            lua_createtable(L, 0, 4);
            if (v->info)
                lua_pushstring(L, v->info);
            else
                lua_pushnil(L);
            lua_setfield(L, -2, "Info");
            lua_pushinteger(L, v->major);
            lua_setfield(L, -2, "Major");
            lua_pushinteger(L, v->minor);
            lua_setfield(L, -2, "Minor");
            lua_pushinteger(L, v->dot);
            lua_setfield(L, -2, "Dot");
            lua_setfield(L, LUA_GLOBALSINDEX, "AppVersion");
            return 0;
        },
        &version, 0);
}

// --- calls -----------------------------------------------------------------------

bool PXLua_PushGlobalPath(const char* path)
{
    if (!g_state || !path)
        return false;
    tPathLookup lookup{path, false};
    if (!Protect(PathLookupBody, &lookup, 1))
        return false;
    // PathLookupBody left a nil in this case; popping it means a false return leaves the stack as
    // it was. A global holding the value false still counts as found.
    if (!lookup.found) {
        lua_pop(g_state, 1);
        return false;
    }
    return true;
}

int PXLua_Call(int nargs)
{
    lua_State* L = g_state;
    if (!L)
        return -1;
    // The function sits below its arguments: with 5 values and nargs 2 it is at index 3, so base
    // is 2 and the stack ends at height 2. A negative base means too few values were pushed, and
    // no call is made.
    const int base = lua_gettop(L) - nargs - 1;
    if (base < 0)
        return -1;
    const int status = lua_pcall(L, nargs, LUA_MULTRET, 0);
    if (status != 0)
        ReportError(L);
    // Results are never read; dropping them keeps the stack from growing.
    lua_settop(L, base);
    return status;
}

void PXLua_PushInteger(int32_t value)
{
    if (g_state)
        lua_pushinteger(g_state, value);
}

void PXLua_PushFloat(float value)
{
    if (g_state)
        lua_pushnumber(g_state, value);
}

void PXLua_PushBool(bool value)
{
    if (g_state)
        lua_pushboolean(g_state, value);
}

void PXLua_PushString(const char* text)
{
    if (!g_state)
        return;
    if (text)
        lua_pushstring(g_state, text);
    else
        lua_pushnil(g_state);
}

void PXLua_PushNil()
{
    if (g_state)
        lua_pushnil(g_state);
}

int32_t PXLua_ToInteger(int index)
{
    // Text that converts to a number passes this test; other values give 0, which the caller
    // cannot tell from a real 0.
    if (!g_state || !lua_isnumber(g_state, index))
        return 0;
    return static_cast<int32_t>(lua_tointeger(g_state, index));
}

float PXLua_ToFloat()
{
    if (!g_state || !lua_isnumber(g_state, -1))
        return 0.0f;
    return static_cast<float>(lua_tonumber(g_state, -1));
}

bool PXLua_ToBool()
{
    return g_state && lua_toboolean(g_state, -1) != 0;
}

bool PXLua_ReadBool(lua_State* L, int index)
{
    // Lua's truth rule applies: nil, false and a missing argument read as false, while 0 and an
    // empty string read as true.
    return lua_toboolean(L, index) != 0;
}

bool PXLua_ReadOptBool(lua_State* L, int index, bool defaultValue)
{
    // An explicit false is kept; only a missing argument or nil takes the default.
    if (lua_isnoneornil(L, index))
        return defaultValue;
    return PXLua_ReadBool(L, index);
}

void* PXLua_GetBoundObject(int index, uint32_t tag)
{
    return PXLua_GetBoundObjectEx(index, tag, nullptr);
}

void* PXLua_GetBoundObjectEx(int index, uint32_t tag, uint32_t* outTag)
{
    lua_State* L = g_state;
    if (!L || !lua_istable(L, index))
        return nullptr;
    // Raw reads: a script's metatable cannot run code or raise errors here.
    lua_rawgeti(L, index, 1);
    if (!lua_isnumber(L, -1)) {
        lua_pop(L, 1);
        return nullptr;
    }
    const lua_Number number = lua_tonumber(L, -1);
    lua_pop(L, 1);
    // Only a number that converts to an integer can be a tag; NaN, the
    // infinities and huge values name no object.
    if (!(number > -9223372036854775808.0 && number < 9223372036854775808.0))
        return nullptr;
    // Goes through int64_t because casting a negative double straight to uint32_t is undefined;
    // 7.9 gives 7 and -1 gives 4294967295.
    const uint32_t found = static_cast<uint32_t>(static_cast<int64_t>(number));
    // A tag of 0 accepts whatever tag is found, and outTag then tells the caller which one it was.
    if (tag != 0 && found != tag)
        return nullptr;
    if (outTag)
        *outTag = found;
    // Unbinding sets slot 0 to nil, so a table that a script kept gives null here, although outTag
    // has already been written.
    lua_rawgeti(L, index, 0);
    void* object = lua_isuserdata(L, -1) ? lua_touserdata(L, -1) : nullptr;
    lua_pop(L, 1);
    return object;
}

uint32_t PXLua_NextBindingNumber()
{
    return g_bindingCounter++;
}

// --- constants ---------------------------------------------------------------------

bool PXLua_GetConstantBool(const char* path, bool defaultValue)
{
    tConstant c{path, 0, false, false, 0, 0.0f, nullptr, false};
    return RunConstant(c, "GET_CONSTANT_BOOL") ? c.boolValue : defaultValue;
}

int32_t PXLua_GetConstantInt(const char* path, int32_t defaultValue)
{
    tConstant c{path, 1, false, false, 0, 0.0f, nullptr, false};
    return RunConstant(c, "GET_CONSTANT_INT") ? c.intValue : defaultValue;
}

float PXLua_GetConstantFloat(const char* path, float defaultValue)
{
    tConstant c{path, 2, false, false, 0, 0.0f, nullptr, false};
    return RunConstant(c, "GET_CONSTANT_FLOAT") ? c.floatValue : defaultValue;
}

const char* PXLua_GetConstantString(const char* path, const char* defaultValue)
{
    tConstant c{path, 3, false, false, 0, 0.0f, nullptr, false};
    return RunConstant(c, "GET_CONSTANT_STRING") ? c.stringValue : defaultValue;
}

void PXLua_SetConstantBool(const char* path, bool value)
{
    tConstant c{path, 0, true, value, 0, 0.0f, nullptr, false};
    // The caller is not told of a failed write: a missing container is passed over in silence,
    // while a Lua error is printed by Protect.
    RunConstant(c, "SET_CONSTANT_BOOL");
}

void PXLua_SetConstantInt(const char* path, int32_t value)
{
    tConstant c{path, 1, true, false, value, 0.0f, nullptr, false};
    RunConstant(c, "SET_CONSTANT_INT");
}

void PXLua_SetConstantFloat(const char* path, float value)
{
    tConstant c{path, 2, true, false, 0, value, nullptr, false};
    RunConstant(c, "SET_CONSTANT_FLOAT");
}

void PXLua_SetConstantString(const char* path, const char* value)
{
    tConstant c{path, 3, true, false, 0, 0.0f, value, false};
    RunConstant(c, "SET_CONSTANT_STRING");
}

// --- tables and globals ----------------------------------------------------------

void PXLua_AddFunctionsToTable(const char* table, const luaL_Reg* functions)
{
    FillTable(table, functions, 4, "ADD_FUNCTIONS_TO_TABLE");
}

void PXLua_AddBoolValuesToTable(const char* table, const tPXLuaBoolEntry* entries)
{
    FillTable(table, entries, 0, "ADD_BOOL_VALUES_TO_TABLE");
}

void PXLua_AddIntValuesToTable(const char* table, const tPXLuaIntEntry* entries)
{
    FillTable(table, entries, 1, "ADD_INT_VALUES_TO_TABLE");
}

void PXLua_AddFloatValuesToTable(const char* table, const tPXLuaFloatEntry* entries)
{
    FillTable(table, entries, 2, "ADD_INT_VALUES_TO_TABLE");
}

void PXLua_AddStringValuesToTable(const char* table, const tPXLuaStringEntry* entries)
{
    FillTable(table, entries, 3, "ADD_STRING_VALUES_TO_TABLE");
}

void PXLua_RegisterGlobalFunction(const char* name, tPXLuaProcedure procedure)
{
    if (!g_state || !name || !procedure)
        return;
    tPXLuaStackGuard guard(g_state, "REGISTER_GLOBAL_FUNCTION");
    tGlobalSet g{name, procedure};
    Protect(GlobalSetBody, &g, 0);
}

void PXLua_DeleteGlobalTable(const char* name)
{
    if (!g_state || !name)
        return;
    tPXLuaStackGuard guard(g_state, "DELETE_GLOBAL_TABLE");
    // A null procedure makes GlobalSetBody store nil, so this removes a global of any type, not
    // just a table.
    tGlobalSet g{name, nullptr};
    Protect(GlobalSetBody, &g, 0);
}

// --- chunks ------------------------------------------------------------------------

bool PXLua_RunChunk(const char* text, size_t size, const char* chunkName)
{
    lua_State* L = g_state;
    if (!L || !text)
        return false;
    // Tested here as well because luaL_loadbuffer itself accepts bytecode, and native callers do
    // not pass through SafeLoadString or SafeLoad.
    if (IsBinaryChunk(text, size)) {
        PXSys_Print("Lua error: %s: precompiled chunks are not accepted\n", chunkName ? chunkName : "?");
        return false;
    }
    if (luaL_loadbuffer(L, text, size, chunkName) != 0) {
        ReportError(L);
        lua_pop(L, 1);
        return false;
    }
    // luaL_loadbuffer left the compiled chunk on the stack as a function, so it is called with no
    // arguments; PXLua_Call reports an error and drops the results.
    return PXLua_Call(0) == 0;
}

bool PXLua_LoadFile(const char* path)
{
    if (!g_state || !path)
        return false;
    const size_t length = std::strlen(path);
    // Room for the @ in front and the terminator behind: a\b.lua has 7 characters and needs 9
    // bytes to become @a/b.lua.
    char* name = static_cast<char*>(VRMem_Alloc(length + 2, VRMEM_TYPE_NORMAL, __LINE__, __FILE__));
    if (!name)
        return false;
    // The leading @ tells Lua that the chunk name is a file name, which its messages then show in
    // front of the line number.
    name[0] = '@';
    for (size_t i = 0; i <= length; ++i)
        name[i + 1] = path[i] == '\\' ? '/' : path[i];

    // One zero byte after the text, so the chunk is also a C string.
    void* text = nullptr;
    const uint64_t size = PXFile_Load(path, 0x80200000u, &text, 1);
    bool ran = false;
    if (size > 0 && text)
        ran = PXLua_RunChunk(static_cast<const char*>(text), static_cast<size_t>(size), name);
    // Lua has compiled the text and copied the name by now, so both buffers can be released
    // whether or not the chunk ran.
    if (text)
        PXFile_Free(text);
    VRMem_Free(name);
    return ran;
}

// --- stack guard and bindings ----------------------------------------------------

tPXLuaStackGuard::tPXLuaStackGuard(lua_State* L, const char* label)
    : m_state(L), m_label(label), m_height(L ? lua_gettop(L) : 0)
{
}

tPXLuaStackGuard::~tPXLuaStackGuard()
{
    // Cuts the stack back to its height on entry, which also discards the one result that binding
    // and unbinding ask Protect for.
    if (m_state)
        lua_settop(m_state, m_height);
}

tPXLuaBindGeneric::tPXLuaBindGeneric(void* object, uint32_t tag) : m_object(object)
{
    std::snprintf(m_name, sizeof m_name, "ENT%08u", PXLua_NextBindingNumber());
    if (!g_state)
        return;
    tPXLuaStackGuard guard(g_state, "BIND");
    tBindingOp op{m_name, object, tag, 0};
    Protect(BindingBody, &op, 1);
}

tPXLuaBindGeneric::~tPXLuaBindGeneric()
{
    if (!g_state)
        return;
    tPXLuaStackGuard guard(g_state, "UNBIND");
    // Removal goes by name alone, so a binding made before PXLua_Init, which never got a table,
    // finds nothing to clear.
    tBindingOp op{m_name, m_object, 0, 1};
    Protect(BindingBody, &op, 1);
}

void tPXLuaBindGeneric::PushTable() const
{
    if (!g_state)
        return;
    // There is no stack guard here, since the table must stay on the stack for the caller. On a
    // Lua error nil takes its place, so one value is pushed whenever a state exists.
    tBindingOp op{m_name, m_object, 0, 2};
    if (!Protect(BindingBody, &op, 1))
        lua_pushnil(g_state);
}
