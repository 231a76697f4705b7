// The device-resource list: walk orders, unlinking, and the release and
// rebuild of default-pool resources around a reset in the device's call log.
#include "MSD3DResource.h"

#include "PXLib/Src/PXScreen/PC/msd3d.h"
#include "PXScreen.h"
#include "Platform/D3D9/D3D9Recording.h"
#include "Platform/D3D9/D3D9System.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace plat::d3d;

// Filled by the callbacks below. A test clears it just before the walk it wants to check.
std::vector<std::string> g_walk;

// Holds one default-pool render target while the device is there.
class tTarget final : public MSD3DResource {
public:
    explicit tTarget(const char* name) : MSD3DResource(name), m_name(name) {}
    // Reason 1 is this class's own mark for destruction. It releases the surface but is kept out
    // of g_walk, so targets that are deleted or go out of scope add no entries to the expected
    // walks.
    ~tTarget() override { OnDeviceLost(1); }
    bool OnDeviceReset(int32_t reason) override
    {
        g_walk.push_back(std::string("reset ") + m_name + " " + std::to_string(reason));
        Device* device = PXScreen_GetDevice();
        // A target that already has its surface answers true and makes no second one. Without a
        // device it answers false, and the walk is still expected to go on to the next resource.
        if (!device || m_surface)
            return device != nullptr;
        return Succeeded(device->CreateRenderTarget(16, 16, D3DFMT_A8R8G8B8, 0, 0, false, &m_surface, nullptr));
    }
    bool OnDeviceLost(int32_t reason) override
    {
        if (reason != 1)
            g_walk.push_back(std::string("lost ") + m_name + " " + std::to_string(reason));
        if (m_surface)
            m_surface->Release();
        // Cleared because the destructor comes through here again after a walk has released the
        // surface; a stale pointer would be released twice.
        m_surface = nullptr;
        return true;
    }

private:
    const char* m_name;
    Surface* m_surface = nullptr;
};

TEST(MSD3DResourceList, WalksInCreationOrderAndUnlinks)
{
    // Counts are compared with this start value, since other resources of the process may already
    // be on the list.
    const int32_t count = MSD3DResource_GetCount();
    MSD3DResource* oldest = MSD3DResource_GetOldest();
    g_walk.clear();
    {
        tTarget a("A"), b("B"), c("C");
        EXPECT_EQ(MSD3DResource_GetCount(), count + 3);
        EXPECT_FALSE(a.IsBitmap());
        MSD3DResource_RestoreAll(2);
        MSD3DResource_InvalidateAll(3);
        EXPECT_EQ(g_walk, (std::vector<std::string>{"reset A 2", "reset B 2", "reset C 2", "lost C 3", "lost B 3",
                                                    "lost A 3"}));
        EXPECT_EQ(MSD3DResource_CheckAll(), nullptr);

        // M is created between C and D, so deleting it has to join C and D directly. Left on the
        // list are A, B, C and D, hence count + 4.
        auto* middle = new tTarget("M");
        tTarget d("D");
        delete middle;
        EXPECT_EQ(c.m_newer, &d) << "neighbours of a destroyed resource are linked both ways";
        EXPECT_EQ(d.m_older, &c);
        EXPECT_EQ(MSD3DResource_GetNewest(), &d);
        EXPECT_EQ(MSD3DResource_GetCount(), count + 4);
    }
    EXPECT_EQ(MSD3DResource_GetCount(), count);
    EXPECT_EQ(MSD3DResource_GetOldest(), oldest);
    // Both ends can become empty only if nothing else was on the list at the start.
    if (!oldest) {
        auto* only = new tTarget("only");
        EXPECT_EQ(MSD3DResource_GetOldest(), only);
        EXPECT_EQ(MSD3DResource_GetNewest(), only);
        delete only;
        EXPECT_EQ(MSD3DResource_GetOldest(), nullptr) << "the only resource gone empties both ends";
        EXPECT_EQ(MSD3DResource_GetNewest(), nullptr);
    }
}

// A resource whose callbacks drop another: as a model's reset that rebinds a
// texture and so lets go of the last reference to a render target.
class tDropper final : public MSD3DResource {
public:
    tDropper(const char* name, tTarget** victim) : MSD3DResource(name), m_name(name), m_victim(victim) {}
    bool OnDeviceReset(int32_t) override { return Drop("reset "); }
    bool OnDeviceLost(int32_t) override { return Drop("lost "); }

private:
    bool Drop(const char* what)
    {
        g_walk.push_back(what + std::string(m_name));
        // Takes the victim off the list in the middle of the walk. A walk that had fetched its
        // next resource before this callback would step onto the deleted one. Deleting null does
        // nothing, so a later callback is harmless.
        delete *m_victim;
        *m_victim = nullptr;
        return true;
    }
    const char* m_name;
    tTarget** m_victim;
};

TEST(MSD3DResourceList, AWalkGoesOnPastAResourceACallbackDestroys)
{
    // Each way, the dropper's neighbour is the next one the walk would visit.
    const struct {
        bool reset;
        std::vector<std::string> walk;
    } cases[] = {
        {true, {"reset D", "reset C 2"}},
        {false, {"lost D", "lost C 3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reset ? "reset" : "lost");
        g_walk.clear();
        tTarget* victim = nullptr;
        std::unique_ptr<tTarget> first, last;
        std::unique_ptr<tDropper> dropper;
        // A reset walks from oldest to newest, so D, V, C puts the victim right after the dropper.
        // A loss walks the other way and needs the order C, V, D.
        if (c.reset) {
            dropper = std::make_unique<tDropper>("D", &victim);
            victim = new tTarget("V");
            last = std::make_unique<tTarget>("C");
        } else {
            first = std::make_unique<tTarget>("C");
            victim = new tTarget("V");
            dropper = std::make_unique<tDropper>("D", &victim);
        }
        const int32_t count = MSD3DResource_GetCount();
        if (c.reset)
            MSD3DResource_RestoreAll(2);
        else
            MSD3DResource_InvalidateAll(3);
        // Other resources of the process may be on the list: only ours count.
        std::vector<std::string> ours;
        // Entries of V are kept too, so that a visit to the destroyed victim would make the
        // comparison fail. Its deletion leaves no entry, being logged under reason 1.
        for (const std::string& w : g_walk)
            if (w.find(" D") != std::string::npos || w.find(" C") != std::string::npos || w.find(" V") != std::string::npos)
                ours.push_back(w);
        EXPECT_EQ(ours, c.walk);
        EXPECT_EQ(victim, nullptr);
        EXPECT_EQ(MSD3DResource_GetCount(), count - 1);
    }
}

TEST(MSD3DResourceList, ResetReleasesNewestFirstAndRebuildsOldestFirst)
{
    CallLog log;
    System* system = CreateRecordingSystem(Script(), &log);
    PXScreen_SetHeadlessSystem(system);
    // Drops the reference this test got from creating the system; the screen goes on using it
    // under its own.
    system->Release();
    PXScreen_SetBackEnd(PXSCREEN_NULL);
    ASSERT_TRUE(PXScreen_Create(0));
    auto* device = dynamic_cast<RecordingDevice*>(PXScreen_GetDevice());
    ASSERT_NE(device, nullptr);
    {
        // The inner block ends the targets before PXScreen_Destroy takes the device down.
        // Constructing a target makes no surface, so OnDeviceReset is called by hand.
        tTarget a("A"), b("B");
        a.OnDeviceReset(2);
        b.OnDeviceReset(2);
        g_walk.clear();
        device->LoseDevice(1);
        // The device was told to stay lost for one test: this call uses it up, and the next one
        // answers that a reset is possible.
        device->TestCooperativeLevel();
        ASSERT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
        PresentParameters params{};
        params.BackBufferWidth = 640;
        params.BackBufferHeight = 480;
        params.BackBufferFormat = D3DFMT_X8R8G8B8;
        // The recording device, like Direct3D 9, refuses a reset while default-pool resources
        // exist. That makes the success of ResetEnvironment below a proof that the targets were
        // released first.
        EXPECT_NE(device->Reset(&params), D3D_OK) << "default-pool targets still alive";
        log.Clear();
        // The application's reset: its own surfaces and the list's
        // resources go, the device resets, everything comes back.
        ASSERT_EQ(PXD3D_Globals().ResetEnvironment(), D3D_OK);
        EXPECT_EQ(g_walk, (std::vector<std::string>{"lost B 3", "lost A 3", "reset A 3", "reset B 3"}));
        const std::vector<std::string> calls = log.Only({"Reset", "CreateRenderTarget"});
        // One reset, then one render target each for A and B. The failed reset above is not among
        // them because the log was cleared after it.
        ASSERT_EQ(calls.size(), 3u);
        EXPECT_EQ(CallLog::Method(calls[0]), "Reset");
        EXPECT_EQ(CallLog::Method(calls[1]), "CreateRenderTarget");
        EXPECT_EQ(CallLog::Method(calls[2]), "CreateRenderTarget");
    }
    PXScreen_Destroy();
    PXScreen_SetHeadlessSystem(nullptr);
    PXScreen_SetBackEnd(PXSCREEN_AUTO);
}

}  // namespace
