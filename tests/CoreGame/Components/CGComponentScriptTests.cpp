/*
 * Checks how entities and Lua scripts reach each other through the script component. Named Lua
 * functions run when an entity is killed or sent an event, fields written to an entity's table
 * read back with conversions, and native functions get from a table to the engine object behind
 * it. The tests define functions with Run, make entities with new, then read Lua globals or the
 * captured output to see what happened. Lua has to be up before entities are made, and the
 * entities have to be gone before the base fixture checks the stack height.
 */
#include "CoreGame/CoreGameTestUtil.h"
#include "CoreGame/LuaTestUtil.h"
#include "CoreGame/Code/CGNamedIds.h"
#include "CoreGame/Code/Components/CGComponentScript.h"

#include <string>

namespace {

// LuaTest and FrameworkTest both derive from testing::Test, so the fixture inherits the first and
// holds the second as a member whose steps it calls by hand.
class CGComponentScriptTest : public cgtest::LuaTest {
protected:
    void SetUp() override
    {
        // Lua starts first, so entities made by a test have a state to keep their tables in.
        LuaTest::SetUp();
        framework.SetUpForScripts();
    }
    void TearDown() override
    {
        // Deletes leftover entities while Lua's capture sink is still attached. Only then does the
        // base compare the stack height with the one from SetUp, so an unbalanced push in between
        // is caught too.
        framework.TearDownForScripts();
        LuaTest::TearDown();
    }
    // SetUp and TearDown are protected in FrameworkTest, hence the public wrappers. TestBody is
    // pure virtual in testing::Test and needs a body before this struct can be a member.
    struct tFramework : cgtest::FrameworkTest {
        void SetUpForScripts() { SetUp(); }
        void TearDownForScripts() { TearDown(); }
        void TestBody() override {}
    } framework;
};

int EntitiesCount(lua_State* L)
{
    int n = 0;
    lua_getglobal(L, "entities");
    // A nil key makes lua_next start at the first entry.
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        ++n;
        // Drops the value but keeps the key, which lua_next needs to find the following entry.
        lua_pop(L, 1);
    }
    // At the end lua_next has popped the key and pushed nothing, so just the table is left to
    // remove.
    lua_pop(L, 1);
    return n;
}

// A native function a script calls with an entity's table: finds the engine
// object behind it and sends the entity an event.
int NativeKick(lua_State* L)
{
    // Gives null when argument 1 is not a table bound under this tag, such as the number 42, or
    // when the entity behind the table has been deleted. luaL_error then leaves the function by a
    // jump, so the code below it can rely on script.
    auto* script = static_cast<tCGComponentScript*>(PXLua_GetBoundObject(1, tCGComponentScript::kBindTag));
    if (!script)
        return luaL_error(L, "not an entity");
    // The script receives SendEvent's answer as its one result, true when the entity accepted the
    // message.
    lua_pushboolean(L, script->GetEntity()->SendEvent(MSG_KICKED, nullptr));
    return 1;
}

// Accepts MSG_KICKED and refuses other messages, so the count and the returned bool together show
// that the event arrived.
class tKickable : public tCGEntity {
public:
    using tCGEntity::tCGEntity;
    bool HandleMessage(tCGHash id, void*) override
    {
        if (id == MSG_KICKED)
            ++kicks;
        return id == MSG_KICKED;
    }
    int kicks = 0;
};

}  // namespace

TEST_F(CGComponentScriptTest, OnDeleteRunsTheNamedFunctionWithTheEntityTable)
{
    // The first line of this chunk runs before the error on the second, so deleted is already 0
    // when the corrected chunk below defines the function without setting it again.
    EXPECT_FALSE(Run("Hole = nil; deleted = 0\n"
                     "function Hole.OnDelete(e) deleted = deleted + 1; seen = e.tag end"));
    // The chunk above fails (Hole is nil): the error is reported, the game goes on.
    EXPECT_NE(capture.text.find("Hole"), std::string::npos);
    ASSERT_TRUE(Run("Hole = {}\n"
                    "function Hole.OnDelete(e) deleted = deleted + 1; seen = e.tag end"));

    auto* quiet = new tCGEntity(tCGHash("quiet"));
    quiet->GetScriptComponent();
    quiet->Kill();  // empty on-delete name: nothing is called
    // A result of 0 rather than the default -1 shows that the global exists and that no call
    // raised it.
    EXPECT_EQ(PXLua_GetConstantInt("deleted", -1), 0);

    auto* e = new tCGEntity(tCGHash("flag"));
    tCGComponentScript* script = e->GetScriptComponent();
    // Property names are matched with their case: the wrong spelling is refused and leaves the
    // stored name empty.
    EXPECT_FALSE(e->SetProperty("On_Delete", "Hole.OnDelete"));
    EXPECT_STREQ(script->GetOnDeleteName(), "");
    EXPECT_TRUE(e->SetProperty("on_delete", "Hole.OnDelete"));
    // The value goes into the same table that OnDelete receives as e, which is how seen becomes
    // "pin".
    script->SetStringValue("tag", "pin");
    e->Kill();
    // A second Kill on an entity that is already dead must not run the function again, so the
    // count stays at 1.
    e->Kill();
    EXPECT_EQ(PXLua_GetConstantInt("deleted", -1), 1);
    EXPECT_STREQ(PXLua_GetConstantString("seen", ""), "pin");

    // A name no script defines is skipped.
    auto* other = new tCGEntity(tCGHash("other"));
    other->SetProperty("on_delete", "Nobody.Here");
    other->GetScriptComponent();
    other->Kill();
    EXPECT_EQ(PXLua_GetConstantInt("deleted", -1), 1);

    // Over-long names are refused rather than cut.
    EXPECT_FALSE(other->SetProperty("on_delete", std::string(64, 'x').c_str()));
}

TEST_F(CGComponentScriptTest, EventHandlersGetTheTextWhenAsked)
{
    ASSERT_TRUE(Run("calls = ''\n"
                    "function OnFade(e, text) calls = calls .. '[' .. type(e) .. ',' .. tostring(text) .. ']' end"));
    auto* e = new tCGEntity(tCGHash("fade"));
    tCGComponentScript* script = e->GetScriptComponent();
    // The final true asks for the event's data to be passed on as text, the second argument of
    // OnFade.
    EXPECT_TRUE(script->SetHandler(MSG_FADE_ON, "OnFade", true));
    char data[] = "slow";
    // SendEvent answers false although the handler ran, so the calls string is the proof that it
    // did.
    EXPECT_FALSE(e->SendEvent(MSG_FADE_ON, data));
    EXPECT_FALSE(e->SendEvent(MSG_FADE_ON, nullptr));
    // Nothing handles MSG_FADE_OFF yet, so this send adds no third entry to calls. The null data
    // of the send before it shows up as nil.
    EXPECT_FALSE(e->SendEvent(MSG_FADE_OFF, data));
    EXPECT_STREQ(PXLua_GetConstantString("calls", ""), "[table,slow][table,nil]");

    // Registers by the message's name and returns its hash, which brings the handler count to 2.
    EXPECT_EQ(script->RegisterHandler("MSG_FADE_OFF"), MSG_FADE_OFF);
    EXPECT_EQ(script->GetHandlers().size(), 2u);
    script->RemoveHandler(MSG_FADE_ON);
    EXPECT_EQ(script->GetHandlers().size(), 1u);
    EXPECT_FALSE(script->SetHandler(MSG_FADE_ON, std::string(80, 'f').c_str(), false));
}

TEST_F(CGComponentScriptTest, TableFields)
{
    auto* e = new tCGEntity(tCGHash("fields"));
    tCGComponentScript* s = e->GetScriptComponent();
    s->SetIntValue("strokes", 4);
    s->SetFloatValue("speed", 1.5f);
    s->SetBoolValue("holed", true);
    s->SetStringValue("club", "putter");
    EXPECT_EQ(s->GetIntValue("strokes", -1), 4);
    EXPECT_FLOAT_EQ(s->GetFloatValue("speed", -1.0f), 1.5f);
    EXPECT_TRUE(s->GetBoolValue("holed", false));
    EXPECT_STREQ(s->GetStringValue("club", ""), "putter");
    // A number read as a string is converted, so 4 gives "4".
    EXPECT_STREQ(s->GetStringValue("strokes", ""), "4");
    EXPECT_EQ(s->GetIntValue("missing", 9), 9);
    EXPECT_STREQ(s->GetStringValue("missing", "dflt"), "dflt");

    // Builds a nested table by hand: entities, then the entity's own table found by its binding
    // name, then the new field. lua_setfield pops the new table, leaving two values to pop.
    ASSERT_TRUE(PXLua_PushGlobalPath("entities"));
    lua_getfield(L, -1, s->GetBinding()->GetName());
    lua_newtable(L);
    lua_setfield(L, -2, "nested");
    lua_pop(L, 2);
    // The default covers a missing field only. A field that is present with an unsuitable type
    // gives 0, false or a null string instead.
    EXPECT_EQ(s->GetIntValue("nested", 9), 0);
    EXPECT_FALSE(s->GetBoolValue("strokes", true));
    EXPECT_EQ(s->GetStringValue("nested", "dflt"), nullptr);
}

TEST_F(CGComponentScriptTest, EachEntityHasItsOwnTableUntilDeleted)
{
    const int before = EntitiesCount(L);
    auto* a = new tCGEntity(tCGHash("a"));
    auto* b = new tCGEntity(tCGHash("b"));
    CGScript_PushEntity(a);
    CGScript_PushEntity(b);
    // Compares the two tables by identity, without calling metamethods.
    EXPECT_FALSE(lua_rawequal(L, -1, -2));
    // b was pushed last, so a's table is at -2.
    EXPECT_EQ(PXLua_GetBoundObject(-2, tCGComponentScript::kBindTag), a->GetScriptComponent());
    lua_pop(L, 2);
    // A null entity still pushes one value, nil, so callers pop the same amount either way.
    CGScript_PushEntity(nullptr);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);
    EXPECT_EQ(EntitiesCount(L), before + 2);
    a->Kill();
    EXPECT_EQ(EntitiesCount(L), before + 2);  // killed, not yet deleted
    CGEntity_DeleteDeadEntities(4, 1);
    EXPECT_EQ(EntitiesCount(L), before + 1);
    CGScript_PushEntity(b);
    // Tag 0 asks for no particular kind of object.
    EXPECT_EQ(PXLua_GetBoundObject(-1, 0), b->GetScriptComponent());
    lua_pop(L, 1);
}

TEST_F(CGComponentScriptTest, ScriptsCallBoundEngineObjects)
{
    static const luaL_Reg functions[] = {{"Kick", NativeKick}, {nullptr, nullptr}};
    PXLua_AddFunctionsToTable("Engine", functions);
    EXPECT_FALSE(Run("Referee = nil; function Referee.Send(e) result = Engine.Kick(e) end"));
    ASSERT_TRUE(Run("Referee = {}\n"
                    "function Referee.Send(e) result = Engine.Kick(e) end\n"
                    "function Referee.Bad(e) Engine.Kick(42) end"));
    auto* golfer = new tKickable(tCGHash("golfer"));
    // True means the function was found and called. Referee.Bad below also gives true although it
    // raises an error, while a missing name gives false.
    EXPECT_TRUE(CGScript_CallFunction("Referee.Send", golfer));
    EXPECT_EQ(golfer->kicks, 1);
    EXPECT_TRUE(PXLua_GetConstantBool("result", false));
    // A native that rejects its argument raises an error the layer catches.
    EXPECT_TRUE(CGScript_CallFunction("Referee.Bad", golfer));
    EXPECT_NE(capture.text.find("not an entity"), std::string::npos);
    EXPECT_FALSE(CGScript_CallFunction("Referee.Missing", golfer));
    // Neither the rejected argument nor the missing function reached the golfer, so the count has
    // not moved.
    EXPECT_EQ(golfer->kicks, 1);

    // A script that kept an entity's table cannot reach the object once the
    // entity is gone.
    ASSERT_TRUE(Run("function Referee.Keep(e) kept = e end\n"
                    "function Referee.Late() late = Engine.Kick(kept) end"));
    // The global kept holds on to the table, so Lua cannot collect it when the entity goes.
    CGScript_CallFunction("Referee.Keep", golfer);
    golfer->Kill();
    CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
    // Referee.Bad already put "not an entity" in the capture; without this clear the last check
    // would pass on that old text.
    capture.text.clear();
    ASSERT_TRUE(PXLua_PushGlobalPath("Referee.Late"));
    EXPECT_NE(PXLua_Call(0), 0);
    EXPECT_NE(capture.text.find("not an entity"), std::string::npos);
}
