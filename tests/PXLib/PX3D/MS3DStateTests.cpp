/*
 * Drives the render-state machine on a recording device and compares the exact calls that arrive,
 * order included. Requests wait in the machine until a Flush sends those that differ from what the
 * device holds. Invalidate marks earlier requests for restoring, and the next Flush returns them
 * to their defaults unless they were requested again in between. State blocks record such requests
 * without sending them, to be applied and restored later. The machine belongs to the thread that
 * made it; other threads get one that does not reach the device. The table and text tests at the
 * end of their groups need no device.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "MS3DState.h"
#include "Platform/D3D9/D3D9Recording.h"
#include "Platform/D3D9/D3D9Resources.h"

using namespace plat::d3d;

namespace {

// Row indexes of the machine's render-state table.
constexpr uint32_t kZEnable = 1, kSrcBlend = 8, kDestBlend = 9, kCullMode = 10, kZFunc = 11, kAlphaRef = 12,
                   kAlphaFunc = 13, kAlphaBlendEnable = 15, kFogColor = 19, kBlendOp = 74;

// Owns one system, device and machine and three small textures. The log is cleared at the end of
// Create, so a test starts with a device at its defaults and an empty list of calls.
class StateMachineFixture : public ::testing::Test {
protected:
    void SetUp() override { Create(Script(), D3DCREATE_HARDWARE_VERTEXPROCESSING); }
    void TearDown() override
    {
        // The machine goes before the textures and the device it works with. Each final Release
        // must then return 0, so a reference kept by mistake anywhere fails the test.
        MS3DState_DestroyMachines();
        for (tMS3DTexture& t : textures) {
            if (t.texture)
                t.texture->Release();
            t.texture = nullptr;
        }
        if (device) {
            EXPECT_EQ(device->Release(), 0u);
        }
        if (system) {
            EXPECT_EQ(system->Release(), 0u);
        }
        // One test tears down by hand and creates everything again, so stale pointers must not
        // remain for the checks above.
        device = nullptr;
        system = nullptr;
    }
    void Create(Script script, uint32_t behaviour)
    {
        system = CreateRecordingSystem(std::move(script), &log);
        PresentParameters params;
        params.BackBufferWidth = 64;
        params.BackBufferHeight = 64;
        params.BackBufferFormat = D3DFMT_A8R8G8B8;
        ASSERT_EQ(system->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, behaviour, &params, &device), D3D_OK);
        machine = MS3DState_CreateMachines(device, (behaviour & D3DCREATE_MIXED_VERTEXPROCESSING) != 0);
        // Sends the whole default set, which brings the machine's idea of the device into line
        // with the device. Without it, the tests could not expect a matching request to send
        // nothing.
        machine->SetDeviceDefaults();
        for (tMS3DTexture& t : textures) {
            Texture* tex = nullptr;
            ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
            t.texture = tex;
        }
        log.Clear();
    }
    // Keeps the state calls and leaves out others such as resource creation, so that whole lists
    // can be compared.
    std::vector<std::string> States() const
    {
        return log.Only({"SetRenderState", "SetTextureStageState", "SetSamplerState", "SetTexture", "SetTransform",
                         "SetSoftwareVertexProcessing"});
    }
    // Builds the same # and number form by which the log names a resource, as the numbers are not
    // fixed in advance.
    std::string TextureName(int i) const
    {
        return "#" + std::to_string(ResourceId(textures[i].texture));
    }

    CallLog log;
    System* system = nullptr;
    Device* device = nullptr;
    tMS3DStateMachine* machine = nullptr;
    tMS3DTexture textures[3];
};

using Calls = std::vector<std::string>;

TEST_F(StateMachineFixture, DefaultsAreSentOnceAndMatchingRequestsSendNothing)
{
    log.Clear();
    machine->SetDeviceDefaults(0x00808080);
    const Calls all = States();
    // 77 render states (reserved rows never), 12 textures, 8 transforms,
    // 17 stage states x 8 stages, 13 sampler states x 12 samplers, then ambient.
    EXPECT_EQ(all.size(), 77u + 12 + 8 + 17 * 8 + 13 * 12 + 1);
    EXPECT_EQ(all.front(), "SetRenderState(D3DRS_ZENABLE, 1)");
    // The ambient comes from the argument, 0x00808080 = 8421504, and is sent after all the tables.
    EXPECT_EQ(all.back(), "SetRenderState(D3DRS_AMBIENT, 8421504)");

    log.Clear();
    machine->ClearStats();
    machine->SetRenderState(kCullMode, 2);       // the device's value
    machine->SetRenderState(kAlphaFunc, 5);
    machine->SetTextureStageState(0, D3DTSS_COLOROP, 4);
    machine->SetSamplerState(3, D3DSAMP_MINFILTER, 2);
    machine->Flush();
    EXPECT_EQ(States(), Calls{});
    EXPECT_EQ(machine->Stats().statesSent, 0u);

    // Neither value is the default 2, yet only the one standing at the Flush is sent; the 1 never
    // reaches the device.
    machine->SetRenderState(kCullMode, 1);
    machine->SetRenderState(kCullMode, 3);  // the last request wins
    machine->Flush();
    machine->Flush();  // nothing new
    EXPECT_EQ(States(), Calls{"SetRenderState(D3DRS_CULLMODE, 3)"});
}

TEST_F(StateMachineFixture, InvalidateRestoresOnlyDifferingDefaultsOfRequestedGroups)
{
    machine->SetRenderState(kSrcBlend, 5);
    machine->SetRenderState(kDestBlend, 6);
    machine->SetRenderState(kBlendOp, 1);  // equal to the default
    machine->SetRenderState(kAlphaRef, 0xFF);  // a value equal to the list's end mark
    machine->SetRenderState(kAlphaFunc, 7);
    machine->Flush();
    // Within a group the newest request goes out first, so DESTBLEND precedes SRCBLEND although it
    // was requested second. The blend operation already matches the device and is missing from the
    // list.
    EXPECT_EQ(States(), (Calls{"SetRenderState(D3DRS_DESTBLEND, 6)", "SetRenderState(D3DRS_SRCBLEND, 5)",
                               "SetRenderState(D3DRS_ALPHAFUNC, 7)", "SetRenderState(D3DRS_ALPHAREF, 255)"}));

    // Blending only: the new request wins, the other listed state goes back
    // to its default, the one equal to its default sends nothing.
    log.Clear();
    // Bit 1 selects the blending group, and the 0 leaves the samplers alone.
    machine->Invalidate(1u << 1, 0);
    machine->SetRenderState(kSrcBlend, 9);
    machine->Flush();
    EXPECT_EQ(States(), (Calls{"SetRenderState(D3DRS_DESTBLEND, 1)", "SetRenderState(D3DRS_SRCBLEND, 9)"}));
    EXPECT_EQ(machine->DeviceRenderState(kAlphaRef), 0xFFu);  // group 2 untouched

    // A group nobody requested since its restore: nothing.
    log.Clear();
    machine->Invalidate(1u << 3, 0);
    machine->Flush();
    EXPECT_EQ(States(), Calls{});

    // Everything back, including the 0xFF value.
    machine->Invalidate();
    machine->Flush();
    // DESTBLEND is absent because the earlier restore already put it back to 1. SRCBLEND goes from
    // 9 to 2, and the two alpha states return to 5 and 0.
    EXPECT_EQ(States(), (Calls{"SetRenderState(D3DRS_SRCBLEND, 2)", "SetRenderState(D3DRS_ALPHAFUNC, 5)",
                               "SetRenderState(D3DRS_ALPHAREF, 0)"}));
    log.Clear();
    machine->Flush();
    EXPECT_EQ(States(), Calls{});
}

TEST_F(StateMachineFixture, FlushWithFourSamplersLeavesTheRestWaiting)
{
    for (uint32_t s = 0; s < 12; ++s)
        machine->SetSamplerState(s, D3DSAMP_ADDRESSU, 3);
    for (uint32_t s = 0; s < 8; ++s)
        machine->SetTextureStageState(s, D3DTSS_COLOROP, 7);
    machine->SetTexture(2, &textures[0]);
    machine->SetTexture(5, &textures[1]);
    // The 4 limits samplers and stages alike to numbers 0 to 3. Texture 5 and the states of the
    // higher slots must stay pending and not get lost.
    machine->Flush(kMS3DState_AllGroups, 4);
    Calls expected;
    for (uint32_t s = 0; s < 4; ++s) {
        // For each slot the texture goes first, then its sampler states, then its stage states.
        if (s == 2)
            expected.push_back("SetTexture(2, " + TextureName(0) + ")");
        expected.push_back("SetSamplerState(" + std::to_string(s) + ", D3DSAMP_ADDRESSU, 3)");
        expected.push_back("SetTextureStageState(" + std::to_string(s) + ", D3DTSS_COLOROP, 7)");
    }
    EXPECT_EQ(States(), expected);

    log.Clear();
    machine->Flush();
    const Calls rest = States();
    // What waited: sampler states 4 to 11 (8), stage states 4 to 7 (4) and texture 5 (1). There
    // are 8 stages but 12 samplers, so the list ends with a sampler state that has no stage state
    // after it.
    EXPECT_EQ(rest.size(), 8u + 4 + 1);
    EXPECT_EQ(rest[0], "SetSamplerState(4, D3DSAMP_ADDRESSU, 3)");
    EXPECT_EQ(rest[2], "SetTexture(5, " + TextureName(1) + ")");
    EXPECT_EQ(rest.back(), "SetSamplerState(11, D3DSAMP_ADDRESSU, 3)");
}

TEST_F(StateMachineFixture, TexturesAndVertexSamplers)
{
    machine->SetTexture(258, &textures[0]);
    machine->SetSamplerState(258, D3DSAMP_MAGFILTER, 1);
    machine->SetTexture(1, &textures[1]);
    machine->Flush();
    // Sampler 258 was requested first but is sent after sampler 1: the vertex samplers follow the
    // ordinary ones.
    EXPECT_EQ(States(), (Calls{"SetTexture(1, " + TextureName(1) + ")", "SetTexture(258, " + TextureName(0) + ")",
                               "SetSamplerState(258, D3DSAMP_MAGFILTER, 1)"}));

    // After an invalidate the same texture is sent again; unrequested ones stay.
    log.Clear();
    // No render-state groups, and samplers 0 and 1. Texture 258 lies outside that range and is not
    // sent again.
    machine->Invalidate(0, 2);
    machine->SetTexture(1, &textures[1]);
    machine->Flush();
    EXPECT_EQ(States(), (Calls{"SetTexture(1, " + TextureName(1) + ")"}));
}

TEST_F(StateMachineFixture, TextureTransformsAreSentAtEveryRequestAndRestoredToIdentity)
{
    msmatrix m = *PXMatrix_GetIdentity();
    m.m[3][0] = 0.5f;
    machine->SetTextureTransform(1, &m);
    machine->Flush();
    // A comparison of pointers would miss this change, so each request has to count as new. The 17
    // in the log is D3DTS_TEXTURE0 (16) plus stage 1.
    m.m[3][0] = 0.25f;  // same pointer, new contents
    machine->SetTextureTransform(1, &m);
    machine->Flush();
    EXPECT_EQ(States(), (Calls{"SetTransform(17)", "SetTransform(17)"}));
    Matrix held;
    device->GetTransform(D3DTS_TEXTURE0 + 1, &held);
    EXPECT_EQ(held.m[3][0], 0.25f);

    log.Clear();
    // Even with no groups and no samplers selected, the texture transform is marked for restoring.
    // The first Flush sends identity and the second finds nothing to do.
    machine->Invalidate(0, 0);
    machine->Flush();
    machine->Flush();
    EXPECT_EQ(States(), Calls{"SetTransform(17)"});
    device->GetTransform(D3DTS_TEXTURE0 + 1, &held);
    EXPECT_EQ(held.m[3][0], 0.0f);
}

TEST_F(StateMachineFixture, StateIndexesOutsideTheTablesAreRefused)
{
    struct Case {
        const char* what;
        bool accepted;
        // Lambdas without captures convert to this plain function pointer, so each takes the
        // machine as its argument.
        bool (*call)(tMS3DStateMachine*);
    };
    // Covers the last accepted index beside the first refused one, reserved entries inside the
    // tables, and a huge index. Vertex samplers are accepted at 257, while 256 and 259 on either
    // side are refused.
    const Case cases[] = {
        {"render 84", true, [](tMS3DStateMachine* m) { return m->SetRenderState(84, 0); }},
        {"render 85", false, [](tMS3DStateMachine* m) { return m->SetRenderState(85, 0); }},
        {"render reserved 0", false, [](tMS3DStateMachine* m) { return m->SetRenderState(0, 1); }},
        {"render reserved 57", false, [](tMS3DStateMachine* m) { return m->SetRenderState(57, 1); }},
        {"render huge", false, [](tMS3DStateMachine* m) { return m->SetRenderState(0xFFFFFFFF, 1); }},
        {"stage 8", false, [](tMS3DStateMachine* m) { return m->SetTextureStageState(8, 1, 1); }},
        {"stage state 29", false, [](tMS3DStateMachine* m) { return m->SetTextureStageState(0, 29, 1); }},
        {"stage state reserved 12", false, [](tMS3DStateMachine* m) { return m->SetTextureStageState(0, 12, 1); }},
        {"sampler 12", false, [](tMS3DStateMachine* m) { return m->SetSamplerState(12, 1, 1); }},
        {"sampler 256", false, [](tMS3DStateMachine* m) { return m->SetSamplerState(256, 1, 1); }},
        {"sampler 259", false, [](tMS3DStateMachine* m) { return m->SetSamplerState(259, 1, 1); }},
        {"sampler 257", true, [](tMS3DStateMachine* m) { return m->SetSamplerState(257, 1, 3); }},
        {"sampler state 14", false, [](tMS3DStateMachine* m) { return m->SetSamplerState(0, 14, 1); }},
        {"texture 12", false, [](tMS3DStateMachine* m) { return m->SetTexture(12, nullptr); }},
        {"transform 8", false, [](tMS3DStateMachine* m) { return m->SetTextureTransform(8, PXMatrix_GetIdentity()); }},
        {"default render 90", false, [](tMS3DStateMachine* m) { return m->SetDefaultRenderState(90, 1); }},
        {"default sampler 0", false, [](tMS3DStateMachine* m) { return m->SetDefaultSamplerState(0, 1); }},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.call(machine), c.accepted) << c.what;
    machine->Flush();
    // Render state 84 is accepted too but asks for the value the device already holds. The refused
    // requests must leave nothing behind for the Flush to send.
    EXPECT_EQ(States(), Calls{"SetSamplerState(257, D3DSAMP_ADDRESSU, 3)"});
}

TEST_F(StateMachineFixture, BlocksRecordApplyAndRestore)
{
    tMS3DStateBlock block;
    // From here to EndRecord requests go into the block. The Flush after the recording shows that
    // they do not stay pending in the machine either.
    machine->BeginRecord(&block);
    machine->SetRenderState(kAlphaBlendEnable, 1);
    machine->SetRenderState(kSrcBlend, 5);
    machine->SetRenderState(kZFunc, 4);  // the default: not recorded
    machine->SetTextureStageState(1, D3DTSS_COLOROP, 4);
    machine->SetSamplerState(0, D3DSAMP_ADDRESSU, 3);
    machine->SetTexture(0, &textures[2]);
    machine->EndRecord();
    EXPECT_EQ(States(), Calls{});  // recording sends nothing
    EXPECT_EQ(block.renderStateCount, 2u);
    EXPECT_EQ(block.groupMask, (1u << 1) | (1u << 3) | (1u << 8));
    EXPECT_EQ(block.stageStateCount, 1u);
    EXPECT_EQ(block.samplerStateCount, 1u);
    EXPECT_EQ(block.textureCount, 1u);
    machine->Flush();
    EXPECT_EQ(States(), Calls{});

    tMS3DStateBlock copy;
    copy.Copy(block);
    // The copy must hold its own arrays, as it is still applied and restored after the original is
    // freed.
    block.Free();
    // The shift moves texture 0 and sampler 0 to 2, while the stage state stays on stage 1.
    machine->ApplyBlock(copy, 2);  // samplers moved by 2
    machine->Flush();
    EXPECT_EQ(States(), (Calls{"SetRenderState(D3DRS_SRCBLEND, 5)", "SetRenderState(D3DRS_ALPHABLENDENABLE, 1)",
                               "SetTextureStageState(1, D3DTSS_COLOROP, 4)", "SetTexture(2, " + TextureName(2) + ")",
                               "SetSamplerState(2, D3DSAMP_ADDRESSU, 3)"}));

    // Restore: the next user asks for source blend again; the rest goes back.
    log.Clear();
    // The shift must be the one used for applying, or other samplers would be restored. Source
    // blend is requested again before the Flush and therefore stays at 5 without a call; the
    // texture is not unset either.
    machine->RestoreBlock(copy, 2);
    machine->SetRenderState(kSrcBlend, 5);
    machine->Flush();
    EXPECT_EQ(States(), (Calls{"SetRenderState(D3DRS_ALPHABLENDENABLE, 0)", "SetTextureStageState(1, D3DTSS_COLOROP, 1)",
                               "SetSamplerState(2, D3DSAMP_ADDRESSU, 1)"}));
}

// A request for what is already requested leaves the machine as it was; one
// made while a restore is pending still cancels the restore.
TEST_F(StateMachineFixture, RepeatedRequestsChangeNothingButStillCancelARestore)
{
    machine->SetRenderState(kSrcBlend, 5);
    machine->SetSamplerState(1, D3DSAMP_ADDRESSU, 3);
    machine->SetSamplerState(258, D3DSAMP_ADDRESSU, 3);
    machine->SetTexture(1, &textures[0]);
    machine->Flush();
    log.Clear();

    // The serial stands still when a request changes nothing, so it can be compared to find out
    // whether the machine's requests have moved on.
    const uint64_t serial = machine->Serial();
    machine->SetRenderState(kSrcBlend, 5);
    machine->SetSamplerState(1, D3DSAMP_ADDRESSU, 3);
    machine->SetSamplerState(258, D3DSAMP_ADDRESSU, 3);
    machine->SetTexture(1, &textures[0]);
    EXPECT_EQ(machine->Serial(), serial);
    machine->Flush();
    EXPECT_EQ(States(), Calls{});

    // Restores pending for everything: asking again keeps the values on the
    // device, the next restore still takes them back.
    machine->Invalidate(kMS3DState_AllGroups, 2);
    machine->SetRenderState(kSrcBlend, 5);
    machine->SetSamplerState(1, D3DSAMP_ADDRESSU, 3);
    machine->Flush(kMS3DState_AllGroups, 2);
    // The repeated requests cancelled the pending restores, and the device already holds the
    // values, so there is nothing to send in either direction.
    EXPECT_EQ(States(), Calls{});
    EXPECT_EQ(machine->DeviceRenderState(kSrcBlend), 5u);
    machine->Invalidate(kMS3DState_AllGroups, 2);
    machine->Flush(kMS3DState_AllGroups, 2);
    EXPECT_EQ(States(), (Calls{"SetRenderState(D3DRS_SRCBLEND, 2)", "SetSamplerState(1, D3DSAMP_ADDRESSU, 1)"}));

    // The invalidated texture slot is empty: the same texture is sent again.
    log.Clear();
    machine->SetTexture(1, &textures[0]);
    machine->Flush();
    EXPECT_EQ(States(), Calls{"SetTexture(1, " + TextureName(0) + ")"});

    // Several states of one sampler at once; a refused one does not stop the rest.
    log.Clear();
    const tMS3DSamplerValue states[] = {{D3DSAMP_ADDRESSV, 3}, {99, 1}, {D3DSAMP_MINFILTER, 3}};
    // State 99 does not exist, so the call returns false, but the entries before and after it are
    // still taken. They go out newest first, MINFILTER before ADDRESSV.
    EXPECT_FALSE(machine->SetSamplerStates(1, states, 3));
    machine->Flush();
    EXPECT_EQ(States(), (Calls{"SetSamplerState(1, D3DSAMP_MINFILTER, 3)", "SetSamplerState(1, D3DSAMP_ADDRESSV, 3)"}));
}

TEST(MS3DStateTables, RowOfACodeIsTheFirstRowHoldingIt)
{
    for (uint32_t code = 0; code < 300; ++code) {
        // A plain scan from row 0 serves as the reference. It leaves -1 for a code that no row
        // holds, and the lookup must return the same.
        int first = -1;
        for (int i = 0; i < kMS3DState_RenderStateCount && first < 0; ++i)
            if (MS3DState_GetRenderStateRow(i).code == code)
                first = i;
        EXPECT_EQ(MS3DState_RenderStateRowOf(code), first) << code;
    }
    // The row for alpha to coverage can carry the same code further down the table, so the first
    // match has to win.
    EXPECT_EQ(MS3DState_RenderStateRowOf(D3DRS_POINTSIZE), 58);  // not the alpha-to-coverage row
    EXPECT_EQ(MS3DState_RenderStateRowOf(0x7FFFFFFFu), -1);      // reserved rows
}

TEST_F(StateMachineFixture, DefaultSettersChangeWhatRestoresSend)
{
    machine->SetDefaultRenderState(kZFunc, 5);
    machine->SetDefaultSamplerState(D3DSAMP_MAXANISOTROPY, 4);
    // A changed default differs from what the device holds and is sent by the next Flush without
    // any request. The limit of 1 lets the anisotropy reach sampler 0 and no other for now.
    machine->Flush(kMS3DState_AllGroups, 1);
    EXPECT_EQ(States(), (Calls{"SetRenderState(D3DRS_ZFUNC, 5)", "SetSamplerState(0, D3DSAMP_MAXANISOTROPY, 4)"}));
    EXPECT_EQ(machine->GetDefaultRenderState(kZFunc), 5u);
    EXPECT_EQ(machine->GetDefaultSamplerState(D3DSAMP_MAXANISOTROPY), 4u);
    log.Clear();
    machine->SetRenderState(kZFunc, 8);
    machine->Flush();
    machine->Invalidate();
    machine->Flush();
    // The restore goes to the new default 5 and not to the original 4. Filtering on render states
    // leaves out the sampler calls that the limited Flush above had held back.
    EXPECT_EQ(log.Only({"SetRenderState"}).back(), "SetRenderState(D3DRS_ZFUNC, 5)");
}

TEST_F(StateMachineFixture, AlphaToCoverageRowFollowsTheAdapter)
{
    // The last table row changes its state code with the adapter. Either POINTSIZE or
    // ADAPTIVETESS_Y carries the switch, each with its own value for on, and an adapter without
    // support gets 0 for both off and on.
    struct Case {
        uint32_t vendor;
        bool atoc;
        int32_t variable;
        const char* sent;  // row 84 at start
        uint32_t enable;
    };
    const Case cases[] = {
        {kVendorNeutral, false, 1, "SetRenderState(D3DRS_POINTSIZE, 810365505)", FOURCC_A2M1},
        {kVendor10DE, true, 1, "SetRenderState(D3DRS_ADAPTIVETESS_Y, 0)", FOURCC_ATOC},
        {kVendor10DE, false, 0, "SetRenderState(D3DRS_POINTSIZE, 0)", 0},
    };
    for (const Case& c : cases) {
        // The choice must come before the defaults are sent, since it decides which code and value
        // the last row sends.
        EXPECT_EQ(machine->ChooseAlphaToCoverage(c.vendor, c.atoc), c.variable);
        log.Clear();
        machine->SetDeviceDefaults();
        const Calls rs = log.Only({"SetRenderState"});
        // Row 84 is the last table row; the ambient follows it.
        ASSERT_GE(rs.size(), 2u);
        EXPECT_EQ(rs[rs.size() - 2], c.sent) << c.vendor;
        EXPECT_EQ(machine->AlphaToCoverageValue(true), c.enable);
    }
    EXPECT_EQ(FOURCC_A2M0, 810365505u);
}

TEST_F(StateMachineFixture, SoftwareVertexProcessingOnlyOnMixedDevices)
{
    machine->SetSoftwareVertexProcessing(true);
    // The fixture's first device does hardware processing only, so the request is dropped without
    // a call.
    EXPECT_EQ(States(), Calls{});

    // Replaces the fixture's device with a mixed one. The framework's own TearDown later releases
    // this second set.
    TearDown();
    log.Clear();
    Create(Script(), D3DCREATE_MIXED_VERTEXPROCESSING);
    machine->SetSoftwareVertexProcessing(true);
    machine->SetSoftwareVertexProcessing(true);
    machine->SetRenderState(kFogColor, 0xFF00FF00);
    machine->Invalidate(1u << 6, 0);  // a requested group was taken: back to hardware
    // The repeated request sends nothing. The fog colour was never flushed, so it does not appear,
    // but having been requested is enough for the Invalidate to switch back.
    EXPECT_EQ(States(), (Calls{"SetSoftwareVertexProcessing(1)", "SetSoftwareVertexProcessing(0)"}));
}

TEST_F(StateMachineFixture, OtherThreadsGetAMachineThatNeverReachesTheDevice)
{
    EXPECT_EQ(MS3DState_GetMachine(), machine);
    std::atomic<tMS3DStateMachine*> seen[2] = {nullptr, nullptr};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        // The index is captured by value because the loop goes on changing it while the thread
        // runs.
        threads.emplace_back([&, t] {
            tMS3DStateMachine* other = MS3DState_GetMachine();
            seen[t] = other;
            for (int i = 0; i < 200; ++i) {
                other->SetRenderState(kZEnable, uint32_t(i & 1));
                other->SetTexture(0, &textures[t]);
                other->Flush();
                other->Invalidate();
            }
        });
    }
    // The render thread keeps working meanwhile.
    for (int i = 0; i < 200; ++i) {
        machine->SetRenderState(kCullMode, 1 + uint32_t(i & 1));
        machine->Flush();
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_NE(seen[0].load(), machine);
    // Both threads are given the same second machine, not one each.
    EXPECT_EQ(seen[0].load(), seen[1].load());
    EXPECT_FALSE(seen[0].load()->ReachesDevice());
    // The counter rises although nothing arrives at the device, so it counts what the machine
    // processed and says nothing about device calls.
    EXPECT_GT(seen[0].load()->Stats().statesSent, 0u);
    // The value alternates between 1 and 2 and starts at 1 against a default of 2, so each of the
    // 200 rounds differs from the one before and sends exactly one call. A larger count would mean
    // that the other machine reached the device.
    EXPECT_EQ(log.Only({"SetRenderState"}).size(), 200u);
    EXPECT_EQ(log.Only({"SetTexture"}).size(), 0u);
}

TEST(MS3DStateText, ValuesFromText)
{
    struct Case {
        const char* text;
        int kind;
        uint32_t value;
    };
    // Names and hex prefixes match in either case. Parts joined by | are combined as bits: 2 | 256
    // = 258, and 0x20000 | 1 = 131073. A float gives its bit pattern, so 1.0 becomes 0x3F800000.
    // An unknown name or kind gives 0, which a caller cannot tell from a real 0 such as false.
    const Case cases[] = {
        {"lessequal", MS3DKIND_CMP, 4},
        {"0X10", MS3DKIND_NUMBER, 16},
        {"16", MS3DKIND_NUMBER, 16},
        {"TRUE", MS3DKIND_BOOL, 1},
        {"false", MS3DKIND_BOOL, 0},
        {"invsrcalpha", MS3DKIND_BLEND, 6},
        {"nosuchname", MS3DKIND_BLEND, 0},
        {"1.0", MS3DKIND_FLOAT, 0x3F800000},
        {"0x7", MS3DKIND_COLORWRITEENABLE, 7},
        {"count2|projected", MS3DKIND_TTFF, 258},
        {"cameraspaceposition|1", MS3DKIND_TCI, 131073},
        {"CCW", MS3DKIND_CULL, 3},
        {"lessequal", 99, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MS3DState_TextToValue(c.text, c.kind), c.value) << c.text;
}

} // namespace
