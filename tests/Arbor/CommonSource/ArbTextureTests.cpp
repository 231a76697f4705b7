// The forest's texture cache on the recording device.

#include "ArbForestFixture.h"

#include <cstring>

namespace {

using namespace plat::d3d;

// A 2 x 2 32-bit uncompressed TGA, top row first.

uint32_t FirstTexel(Texture* t)
{
    LockedRect lr{};
    EXPECT_EQ(t->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    uint32_t c = 0;
    // The four bytes are read as one number, alpha in the top byte and blue in the lowest, so
    // opaque white reads 0xFFFFFFFF.
    std::memcpy(&c, lr.pBits, 4);
    t->UnlockRect(0);
    return c;
}

class ArbTextures : public arbtest::ForestLayerTest {};

TEST_F(ArbTextures, OneFileIsOneDeviceTextureReleasedAtTheLastUnload)
{
    Write("Trees\\bark.tga", arbtest::Tga2x2());
    CArbTexture a, b;
    ASSERT_TRUE(a.Load("Trees\\bark.tga", true, false));
    // The second argument differs from the first load's, yet both must share one texture: the flag
    // does not split the cache entry.
    ASSERT_TRUE(b.Load("Trees\\bark.tga", false, false));
    EXPECT_EQ(Count("CreateTexture"), 1u);
    ASSERT_EQ(a.GetTexture(), b.GetTexture());
    EXPECT_EQ(a.GetMinFilter(), 2);
    EXPECT_EQ(a.GetMagFilter(), 0);
    EXPECT_EQ(CArbTexture::CacheSize(), 1);
    Texture* shared = a.GetTexture();
    // A 2 x 2 image halves once to 1 x 1, hence two levels.
    EXPECT_EQ(shared->GetLevelCount(), 2u) << "a complete mip chain";
    // The extra reference keeps the pointer valid across the Unload and lets Release return what
    // is left. One remains while b still holds the texture, so the cache keeps a single device
    // reference however many objects share it.
    shared->AddRef();
    a.Unload();
    EXPECT_EQ(shared->Release(), 1u) << "still held by the cache";
    shared->AddRef();
    b.Unload();
    EXPECT_EQ(shared->Release(), 0u) << "released at the second Unload";
    EXPECT_EQ(CArbTexture::CacheSize(), 0);

    // Letter case makes another entry.
    Write("Trees\\Bark.tga", arbtest::Tga2x2());
    ASSERT_TRUE(a.Load("Trees\\bark.tga", true, true));
    ASSERT_TRUE(b.Load("Trees\\Bark.tga", true, true));
    EXPECT_EQ(CArbTexture::CacheSize(), 2);
    EXPECT_NE(a.GetTexture(), b.GetTexture());
}

TEST_F(ArbTextures, MissingOrUndecodableFilesGiveTheWhiteTexture)
{
    Write("broken.dds", "DDS not really");
    for (const char* name : {"missing.dds", "broken.dds", ""}) {
        CArbTexture t;
        EXPECT_FALSE(t.Load(name, true, true)) << name;
        ASSERT_NE(t.GetTexture(), nullptr) << name;
        EXPECT_EQ(t.GetName(), "white") << name;
        SurfaceDesc desc{};
        t.GetTexture()->GetLevelDesc(0, &desc);
        EXPECT_EQ(desc.Width, 4u);
        EXPECT_EQ(FirstTexel(t.GetTexture()), 0xFFFFFFFFu) << name;
        CArbTexture white;
        // The colour overload finds the entry the failed load is holding, so the fallback is an
        // ordinary named entry.
        EXPECT_TRUE(white.Load("white", 0xFFFFFFFFu));
        EXPECT_EQ(white.GetTexture(), t.GetTexture()) << "one cache entry";
    }
    // No pass called Unload, so the destructors gave the entry back, also for the object whose
    // Load returned false.
    EXPECT_EQ(CArbTexture::CacheSize(), 0);
}

TEST_F(ArbTextures, ColourTexturesAndUnbalancedUnloads)
{
    CArbTexture clear;
    // Colours are passed with alpha in the lowest byte, while the texel has it in the highest:
    // 0xFFFFFF00 becomes 0x00FFFFFF.
    ASSERT_TRUE(clear.Load("clear", 0xFFFFFF00u));
    EXPECT_EQ(FirstTexel(clear.GetTexture()), 0x00FFFFFFu) << "white, alpha 0";
    EXPECT_EQ(clear.GetTexture()->GetLevelCount(), 3u);
    EXPECT_EQ(clear.GetMinFilter(), 0);

    CArbTexture never;
    never.Unload();  // nothing to give back
    EXPECT_TRUE(arbtest::Reports().empty());

    // A second Unload gives nothing back twice, and a Load over a held
    // texture gives the held one back first.
    CArbTexture other;
    ASSERT_TRUE(other.Load("clear", 0x00000000u));
    other.Unload();
    other.Unload();
    // Had the second Unload counted, it would have taken the reference `clear` still holds and the
    // size would be 0.
    EXPECT_EQ(CArbTexture::CacheSize(), 1);
    ASSERT_TRUE(other.Load("clear", 0u));
    // `other` holds "clear" again here. If this Load kept that hold, the entry would outlive
    // clear.Unload() and the size would be 2.
    ASSERT_TRUE(other.Load("red", 0xFF0000FFu));
    clear.Unload();
    EXPECT_EQ(CArbTexture::CacheSize(), 1) << "only red is left";
    EXPECT_TRUE(arbtest::Reports().empty());
}

TEST_F(ArbTextures, BindSetsFiltersAndStageOperation)
{
    CArbTexture t;
    ASSERT_TRUE(t.Load("grey", 0x808080FFu));
    // Drops the calls made while loading, so that just those of Bind are counted.
    log.Clear();
    t.Bind(1);
    const std::vector<std::string> calls = log.Only({"SetTexture", "SetSamplerState", "SetTextureStageState"});
    ASSERT_EQ(calls.size(), 5u);
    // The stage operation comes last, after the texture and sampler calls; binding to stage 0
    // below leaves it out.
    EXPECT_NE(calls[4].find("COLOROP"), std::string::npos) << calls[4];
    log.Clear();
    t.Bind(0);
    EXPECT_EQ(Count("SetTextureStageState"), 0u);
}

}  // namespace
