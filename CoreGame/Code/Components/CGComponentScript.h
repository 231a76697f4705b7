#pragma once
// tCGComponentScript: ties an entity to Lua. The entity gets a table in
// "entities"; its "on_delete" function runs when the entity is killed, and
// functions registered for event ids run when the entity receives them.

#include "CoreGame/Code/CGAlloc.h"
#include "CoreGame/Code/CGEntity.h"
#include "CoreGame/Code/PXLua.h"

class tCGComponentScript : public tCGComponentFamily<tCGComponentScript> {
public:
    static constexpr uint32_t kBindTag = PXLua_FourCC("ENTY");

    struct tFunctionNameMapEntry {
        char functionName[kPXLuaNameSize];  // a dotted path
        bool passData;                      // event data goes along as a text
    };
    using tHandlerMap = tCGMap<tCGHash, tFunctionNameMapEntry>;

    explicit tCGComponentScript(tCGEntity* owner);
    ~tCGComponentScript() override;

    static tCGHash GetTypeName()
    {
        static const tCGHash id("tCGComponentScript");
        return id;
    }

    void Release() override;
    bool HandleEvent(tCGHash id, void* data) override;
    bool SetProperty(const char* name, const char* value) override;

    void CallFunction(const char* name);
    void CallFunctionWithText(const char* name, const char* text);

    // Names must be shorter than kPXLuaNameSize; longer ones are refused
    // (false) and change nothing.
    bool SetHandler(tCGHash id, const char* functionName, bool passData);
    tCGHash RegisterHandler(const char* functionName);
    void RemoveHandler(tCGHash id);
    const tHandlerMap& GetHandlers() const { return m_handlers; }
    const char* GetOnDeleteName() const { return m_onDelete; }

    // Fields of the entity's Lua table.
    void SetBoolValue(const char* field, bool value);
    void SetIntValue(const char* field, int32_t value);
    void SetFloatValue(const char* field, float value);
    void SetStringValue(const char* field, const char* value);
    bool GetBoolValue(const char* field, bool defaultValue);
    int32_t GetIntValue(const char* field, int32_t defaultValue);
    float GetFloatValue(const char* field, float defaultValue);
    // A string stays owned by Lua while the table holds it; a number's text
    // form until the next GetStringValue.
    const char* GetStringValue(const char* field, const char* defaultValue);

    tPXLuaBindGeneric* GetBinding() const { return m_binding; }

private:
    tHandlerMap m_handlers;
    char m_onDelete[kPXLuaNameSize] = {};
    tPXLuaBind<tCGComponentScript, kBindTag>* m_binding = nullptr;
};

// Pushes the entity's table (creating its script component), nil for null.
void CGScript_PushEntity(tCGEntity* entity);
// Calls the function at the dotted path with the entity's table (and the
// text); true when the function exists.
bool CGScript_CallFunction(const char* name, tCGEntity* entity);
bool CGScript_CallFunctionWithText(const char* name, tCGEntity* entity, const char* text);
