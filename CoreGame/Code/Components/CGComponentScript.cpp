/*
 * Connects an entity with Lua in both directions. An event id or the entity's release leads to a
 * stored function name, and the CGScript functions at the end push that function, the entity's
 * table and any text before the call. The typed getters and setters reach fields of the same table
 * through one shared helper. Both directions depend on the binding made in the constructor and on
 * a live Lua state.
 */
#include "CoreGame/Code/Components/CGComponentScript.h"

#include <cstring>
#include <new>

namespace {

// Checks the length before touching the buffer, so a refused name leaves the old one in place. The
// terminator needs a place too: kPXLuaNameSize - 1 characters fit, kPXLuaNameSize do not. Null
// counts as the empty name and clears the buffer.
bool CopyName(char (&out)[kPXLuaNameSize], const char* name)
{
    const size_t len = name ? std::strlen(name) : 0;
    if (len >= kPXLuaNameSize)
        return false;
    if (len)
        std::memcpy(out, name, len);
    out[len] = '\0';
    return true;
}

enum eFieldKind { kFieldBool, kFieldInt, kFieldFloat, kFieldString };

// A write uses the one value member that matches kind; a read uses field alone.
struct tFieldOp {
    const char* field;
    eFieldKind kind;
    bool boolValue;
    int32_t intValue;
    float floatValue;
    const char* stringValue;
};

const char kFieldTextKey[] = "CGScript.FieldText";

}  // namespace

tCGComponentScript::tCGComponentScript(tCGEntity* owner) : tCGComponentFamily<tCGComponentScript>(owner)
{
    // Null after a failed allocation: getters then return their default, setters do nothing and
    // CGScript_PushEntity pushes nil.
    m_binding = new (std::nothrow) tPXLuaBind<tCGComponentScript, kBindTag>(this);
}

tCGComponentScript::~tCGComponentScript()
{
    delete m_binding;
}

void tCGComponentScript::Release()
{
    // Called here and not in the destructor, which deletes the binding: the function still
    // receives the entity's table.
    CallFunction(m_onDelete);
}

bool tCGComponentScript::HandleEvent(tCGHash id, void* data)
{
    for (const auto& [key, entry] : m_handlers) {
        if (key != id)
            continue;
        // The data is read as zero-terminated text, so passData suits only events that carry such
        // text. Without data the handler still runs, with the table alone.
        if (!data || !entry.passData)
            CallFunction(entry.functionName);
        else
            CallFunctionWithText(entry.functionName, static_cast<const char*>(data));
    }
    return false;
}

bool tCGComponentScript::SetProperty(const char* name, const char* value)
{
    if (!name || std::strcmp(name, "on_delete") != 0)
        return false;
    // A null or empty value clears the name, and Release then calls nothing.
    return CopyName(m_onDelete, value);
}

void tCGComponentScript::CallFunction(const char* name)
{
    if (name && *name)
        CGScript_CallFunction(name, GetEntity());
}

void tCGComponentScript::CallFunctionWithText(const char* name, const char* text)
{
    if (name && *name)
        CGScript_CallFunctionWithText(name, GetEntity(), text);
}

bool tCGComponentScript::SetHandler(tCGHash id, const char* functionName, bool passData)
{
    // The entry is completed before the map is touched, so a refused name leaves an earlier
    // handler of this id as it was; an accepted one replaces it.
    tFunctionNameMapEntry entry{};
    if (!CopyName(entry.functionName, functionName))
        return false;
    entry.passData = passData;
    m_handlers[id] = entry;
    return true;
}

tCGHash tCGComponentScript::RegisterHandler(const char* functionName)
{
    // Message names are entered too: events carry the ids of "MSG_" names, so
    // leaving them out would make every message handler unreachable.
    const tCGHash id(functionName);
    SetHandler(id, functionName, false);
    return id;
}

void tCGComponentScript::RemoveHandler(tCGHash id)
{
    m_handlers.erase(id);
}

// --- fields of the entity's table ------------------------------------------------

namespace {

// Runs with the entity's table on top of the stack; leaves any result there.
void FieldOp(lua_State* L, tFieldOp& op, bool set)
{
    if (!lua_istable(L, -1))
        return;
    if (set) {
        // The table starts at -1; the key moves it to -2 and the value to -3, the index lua_rawset
        // needs. That call pops key and value again.
        lua_pushstring(L, op.field);
        switch (op.kind) {
        case kFieldBool:
            lua_pushboolean(L, op.boolValue);
            break;
        case kFieldInt:
            lua_pushinteger(L, op.intValue);
            break;
        case kFieldFloat:
            lua_pushnumber(L, op.floatValue);
            break;
        case kFieldString:
            // A null string writes nil, which removes the field, so later getters return their
            // default.
            if (op.stringValue)
                lua_pushstring(L, op.stringValue);
            else
                lua_pushnil(L);
            break;
        }
        // Raw: the binding's own table; a script's metatable runs no code here.
        lua_rawset(L, -3);
        return;
    }
    lua_pushstring(L, op.field);
    lua_rawget(L, -2);
}

// Writes one field of the entity's script table.
void WriteField(lua_State* L, tPXLuaBindGeneric* binding, const char* tag, tFieldOp op)
{
    tPXLuaStackGuard guard(L, tag);
    binding->PushTable();
    FieldOp(L, op, true);
}

// Leaves the field's value on the stack; false when the table or the value
// is missing (the caller's stack guard restores the stack either way).
bool PushField(lua_State* L, tPXLuaBindGeneric* binding, tFieldOp op)
{
    binding->PushTable();
    // Tested before FieldOp, which would return silently and leave the non-table value on top,
    // where it would pass for the field's value.
    if (!lua_istable(L, -1))
        return false;
    FieldOp(L, op, false);
    return !lua_isnil(L, -1);
}

}  // namespace

void tCGComponentScript::SetBoolValue(const char* field, bool value)
{
    if (lua_State* L = PXLua_GetState(); L && m_binding && field)
        WriteField(L, m_binding, "SET_BOOL_VALUE", {field, kFieldBool, value, 0, 0.0f, nullptr});
}

void tCGComponentScript::SetIntValue(const char* field, int32_t value)
{
    if (lua_State* L = PXLua_GetState(); L && m_binding && field)
        WriteField(L, m_binding, "SET_INT_VALUE", {field, kFieldInt, false, value, 0.0f, nullptr});
}

void tCGComponentScript::SetFloatValue(const char* field, float value)
{
    if (lua_State* L = PXLua_GetState(); L && m_binding && field)
        WriteField(L, m_binding, "SET_FLOAT_VALUE", {field, kFieldFloat, false, 0, value, nullptr});
}

void tCGComponentScript::SetStringValue(const char* field, const char* value)
{
    if (lua_State* L = PXLua_GetState(); L && m_binding && field)
        WriteField(L, m_binding, "SET_STRING_VALUE", {field, kFieldString, false, 0, 0.0f, value});
}

bool tCGComponentScript::GetBoolValue(const char* field, bool defaultValue)
{
    lua_State* L = PXLua_GetState();
    if (!L || !m_binding || !field)
        return defaultValue;
    tPXLuaStackGuard guard(L, "GET_BOOL_VALUE");
    if (!PushField(L, m_binding, {field, kFieldBool, false, 0, 0.0f, nullptr}))
        return defaultValue;
    // The default stands for an absent field only. Another type reads as false, even a number 1,
    // which Lua itself counts as true.
    return lua_isboolean(L, -1) ? lua_toboolean(L, -1) != 0 : false;
}

int32_t tCGComponentScript::GetIntValue(const char* field, int32_t defaultValue)
{
    lua_State* L = PXLua_GetState();
    if (!L || !m_binding || !field)
        return defaultValue;
    tPXLuaStackGuard guard(L, "GET_INT_VALUE");
    if (!PushField(L, m_binding, {field, kFieldInt, false, 0, 0.0f, nullptr}))
        return defaultValue;
    // lua_isnumber also accepts a string that converts, so "12" reads as 12; other types give 0.
    return lua_isnumber(L, -1) ? static_cast<int32_t>(lua_tointeger(L, -1)) : 0;
}

float tCGComponentScript::GetFloatValue(const char* field, float defaultValue)
{
    lua_State* L = PXLua_GetState();
    if (!L || !m_binding || !field)
        return defaultValue;
    tPXLuaStackGuard guard(L, "GET_FLOAT_VALUE");
    if (!PushField(L, m_binding, {field, kFieldFloat, false, 0, 0.0f, nullptr}))
        return defaultValue;
    return lua_isnumber(L, -1) ? static_cast<float>(lua_tonumber(L, -1)) : 0.0f;
}

const char* tCGComponentScript::GetStringValue(const char* field, const char* defaultValue)
{
    lua_State* L = PXLua_GetState();
    if (!L || !m_binding || !field)
        return defaultValue;
    tPXLuaStackGuard guard(L, "GET_STRING_VALUE");
    if (!PushField(L, m_binding, {field, kFieldString, false, 0, 0.0f, nullptr}))
        return defaultValue;
    // The exact type is asked because lua_isstring is true for numbers as well. A real string is
    // held by the table, so its pointer outlasts the stack guard.
    if (lua_type(L, -1) == LUA_TSTRING)
        return lua_tostring(L, -1);
    if (lua_type(L, -1) == LUA_TNUMBER) {
        // The text form belongs to no table: park it in the registry.
        lua_tostring(L, -1);
        // lua_tostring turned the stack slot itself into a string. lua_setfield pops it, hence the
        // second fetch; the next number read replaces the parked text.
        lua_setfield(L, LUA_REGISTRYINDEX, kFieldTextKey);
        lua_getfield(L, LUA_REGISTRYINDEX, kFieldTextKey);
        return lua_tostring(L, -1);
    }
    return nullptr;
}

// --- entity glue -----------------------------------------------------------------

tCGComponentScript* tCGEntity::GetScriptComponent()
{
    return GetOrCreateComponent<tCGComponentScript>();
}

void CGScript_PushEntity(tCGEntity* entity)
{
    lua_State* L = PXLua_GetState();
    if (!L)
        return;
    tCGComponentScript* script = entity ? entity->GetScriptComponent() : nullptr;
    if (script && script->GetBinding())
        script->GetBinding()->PushTable();
    else
        lua_pushnil(L);
}

bool CGScript_CallFunction(const char* name, tCGEntity* entity)
{
    if (!PXLua_PushGlobalPath(name))
        return false;
    // The function is already on the stack and its arguments follow; the count given to PXLua_Call
    // must match them.
    CGScript_PushEntity(entity);
    PXLua_Call(1);
    return true;
}

bool CGScript_CallFunctionWithText(const char* name, tCGEntity* entity, const char* text)
{
    if (!PXLua_PushGlobalPath(name))
        return false;
    CGScript_PushEntity(entity);
    PXLua_PushString(text);
    PXLua_Call(2);
    return true;
}
