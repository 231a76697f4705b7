// texgen as the build runs it: PNG files of the asked size and kind, the
// same bytes for the same arguments, and exit 1 for what it refuses.

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// A path prefix rather than a folder: each test appends its own file name, and the pictures stay
// on disk until the next run overwrites them.
const std::string kTexgenOut = std::string(WF_TEST_BINARY_DIR) + "/texgen_test_";

// The whole argument list arrives as one string and the shell splits it at spaces. The error text
// is thrown away, so the exit code is what a test can judge by.
int RunTexgen(const std::string& args)
{
    const int status = std::system((std::string(WF_TEXGEN) + " " + args + " 2>/dev/null").c_str());
    // std::system returns a packed wait status, not the exit code itself. A run that did not exit
    // normally gives -1, which matches neither the 0 nor the 1 the tests expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file that cannot be opened reads as an empty string, which the refusal test relies on. Two
// missing files would therefore compare equal, so callers assert the exit codes before comparing.
std::string ReadBytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

struct TexgenImage {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

// Decodes any PNG to 8-bit RGBA in libpng's two steps: the first reads the header, the second the
// pixels. libpng fills in 255 where the file has no alpha, so the alpha checks work for either
// sort of file.
bool ReadPng(const std::string& path, TexgenImage* out)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    // The format has to be set before PNG_IMAGE_SIZE, which counts bytes from it: 64 by 32 texels
    // at 4 bytes is 8192.
    image.format = PNG_FORMAT_RGBA;
    out->width = image.width;
    out->height = image.height;
    out->rgba.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows, the layout the index sums in the tests assume.
    return png_image_finish_read(&image, nullptr, out->rgba.data(), 0, nullptr) != 0;
}

TEST(Texgen, KindsMakeTheirImagesTheSameEveryTime)
{
    for (const char* kind : {"bark_diffuse", "bark_detail", "bark_normal", "leaf"}) {
        SCOPED_TRACE(kind);
        const std::string a = kTexgenOut + kind + "_a.png", b = kTexgenOut + kind + "_b.png", c = kTexgenOut + kind + "_c.png";
        // The arguments are kind, width, height, seed and output. Files a and b share seed 7 and
        // must match; c differs from them in the seed alone.
        ASSERT_EQ(RunTexgen(std::string(kind) + " 64 32 7 " + a), 0);
        ASSERT_EQ(RunTexgen(std::string(kind) + " 64 32 7 " + b), 0);
        ASSERT_EQ(RunTexgen(std::string(kind) + " 64 32 8 " + c), 0);
        // Comparing the files and not the decoded pixels also catches a difference in the
        // encoding, such as a stored time.
        EXPECT_EQ(ReadBytes(a), ReadBytes(b));
        EXPECT_NE(ReadBytes(a), ReadBytes(c)) << "another seed, another image";
        TexgenImage image;
        ASSERT_TRUE(ReadPng(a, &image));
        EXPECT_EQ(image.width, 64u);
        EXPECT_EQ(image.height, 32u);
        // Each comparison below adds 0 or 1, so these count texels. Alpha from 1 to 254 falls in
        // neither of the first two, which is how the sums further down detect partial alpha.
        size_t clear = 0, opaque = 0, blueUp = 0;
        for (size_t i = 0; i < image.rgba.size(); i += 4) {
            clear += image.rgba[i + 3] == 0;
            opaque += image.rgba[i + 3] == 255;
            blueUp += image.rgba[i + 2] > 128;
        }
        const size_t texels = image.rgba.size() / 4;
        // With 2048 texels a fifth is 409, so blade and surroundings must each cover at least 410.
        // The exact sum then rules out soft edges.
        if (std::string(kind) == "leaf") {
            EXPECT_GT(clear, texels / 5) << "the cut-out around the blade";
            EXPECT_GT(opaque, texels / 5) << "the blade";
            EXPECT_EQ(clear + opaque, texels);
        } else {
            EXPECT_EQ(opaque, texels);
        }
        // A normal's component from -1 to 1 is stored as 0 to 255, so blue above 128 means a
        // positive z.
        if (std::string(kind) == "bark_normal") {
            EXPECT_EQ(blueUp, texels) << "normals face out of the surface";
        }
        if (std::string(kind) == "bark_diffuse") {
            EXPECT_GT(image.rgba[0], image.rgba[2]) << "brown: more red than blue";
        }
    }
}

TEST(Texgen, GroundKindsMakeTheirPicturesFromTheirParameters)
{
    struct Case {
        const char* kind;
        // Passed after the output path as key=value words, the place where texgen takes a kind's
        // own parameters.
        std::string params;
    };
    const Case cases[] = {
        {"noise", "colour=58A63E spread=10"},
        {"stripes", "colour=FFFFFF colour2=B4B4B4 bands=1"},
        {"chequer", "colour=FFFFFF colour2=BEBEBE cells=2"},
        {"ripple", "colour=7C94A8 waves=6"},
        {"plain", "colour=80808040"},
        {"blades", "colour=5A9C3E blades=12"},
        {"blades_normal", "blades=12"},
        {"spot", "colour=FFFFFF"},
        {"ring", "colour=FFFFFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::string a = kTexgenOut + c.kind + "_a.png", b = kTexgenOut + c.kind + "_b.png";
        ASSERT_EQ(RunTexgen(std::string(c.kind) + " 64 32 9 " + a + " " + c.params), 0);
        ASSERT_EQ(RunTexgen(std::string(c.kind) + " 64 32 9 " + b + " " + c.params), 0);
        EXPECT_EQ(ReadBytes(a), ReadBytes(b));
        TexgenImage image;
        ASSERT_TRUE(ReadPng(a, &image));
        EXPECT_EQ(image.width, 64u);
        EXPECT_EQ(image.height, 32u);
        // Gives the texel's red byte, with green, blue and alpha at [1] to [3]. For example (10,
        // 5) starts at byte (5 * 64 + 10) * 4 = 1320.
        const auto at = [&image](uint32_t x, uint32_t y) { return &image.rgba[(size_t(y) * image.width + x) * 4]; };
        const std::string kind = c.kind;
        if (kind == "stripes") {
            // The first colour on the left half, the second on the right.
            EXPECT_GT(at(10, 10)[0], at(50, 10)[0] + 40);
        } else if (kind == "chequer") {
            // With two cells each way the borders lie at x = 32 and y = 16, and the points sit
            // well inside the cells. The colours differ by 255 - 190 = 65, so a margin of 40
            // leaves room for some variation.
            EXPECT_GT(at(10, 5)[0], at(50, 5)[0] + 40);
            EXPECT_GT(at(50, 25)[0], at(10, 25)[0] + 40) << "the next row starts with the other colour";
        } else if (kind == "plain") {
            // Eight digits carry the alpha last: 80808040 is grey 0x80 with alpha 0x40.
            EXPECT_EQ(at(3, 3)[0], 0x80);
            EXPECT_EQ(at(3, 3)[3], 0x40);
        } else if (kind == "blades") {
            size_t clear = 0, opaque = 0;
            for (size_t i = 3; i < image.rgba.size(); i += 4) {
                clear += image.rgba[i] == 0;
                opaque += image.rgba[i] == 255;
            }
            EXPECT_GT(clear, 0u);
            EXPECT_GT(opaque, 0u);
            EXPECT_EQ(clear + opaque, image.rgba.size() / 4) << "alpha is all or nothing";
            EXPECT_GT(at(32, 31)[1], at(32, 31)[0]) << "green";
        } else if (kind == "blades_normal") {
            // The assertion inside the loop ends the test at the first bad texel instead of
            // reporting each one.
            for (size_t i = 2; i < image.rgba.size(); i += 4)
                ASSERT_GT(image.rgba[i], 128) << "normals face out of the card";
        } else if (kind == "noise") {
            // The colour asked for has red 0x58 = 88 and green 0xA6 = 166, a gap of 78 that a
            // spread of 10 should not close.
            EXPECT_GT(at(5, 5)[1], at(5, 5)[0]) << "around the green asked for";
        } else if (kind == "spot") {
            EXPECT_EQ(at(32, 16)[3], 255) << "opaque in the middle";
            EXPECT_EQ(at(0, 0)[3], 0) << "clear past the rim";
            // These points lie 16 and 24 texels right of the middle, where the edge is 32 away.
            EXPECT_GT(at(48, 16)[3], at(56, 16)[3]) << "fading outward";
        } else if (kind == "ring") {
            EXPECT_EQ(at(32, 16)[3], 0) << "clear inside";
            EXPECT_EQ(at(0, 0)[3], 0) << "clear outside";
            EXPECT_GT(at(57, 16)[3], 200) << "the ring near the rim";
        }
    }
}

// The sky's pictures: clouds covering as much of the picture as asked, and
// a gradient from the first colour (alpha too) at the top to the second.
TEST(Texgen, SkyKindsCoverAndBlendAsAsked)
{
    // Returns the share of thick texels (alpha above 128) and of fully clear ones; thin cloud
    // counts as neither. It uses EXPECT throughout because a gtest ASSERT cannot return from a
    // function that has a result.
    const auto cloudCover = [](int cover) {
        const std::string a = kTexgenOut + "clouds_" + std::to_string(cover) + ".png";
        EXPECT_EQ(RunTexgen("clouds 64 64 5 " + a + " colour=F0F0F0 cover=" + std::to_string(cover)), 0);
        TexgenImage image;
        EXPECT_TRUE(ReadPng(a, &image));
        size_t thick = 0, clear = 0;
        for (size_t i = 3; i < image.rgba.size(); i += 4) {
            thick += image.rgba[i] > 128;
            clear += image.rgba[i] == 0;
        }
        const size_t n = image.rgba.size() / 4;
        // An image that failed to load has no texels; the guard then gives shares of 0 instead of
        // dividing by zero.
        return std::pair<double, double>(n ? double(thick) / double(n) : 0.0, n ? double(clear) / double(n) : 0.0);
    };
    // Exact equality is sound here, since 4096 / 4096 is exactly 1.0.
    EXPECT_EQ(cloudCover(0).second, 1.0) << "no cover: all clear";
    const auto some = cloudCover(30), most = cloudCover(90);
    EXPECT_GT(some.first, 0.05);
    EXPECT_GT(some.second, 0.3) << "scattered clouds with sky between";
    EXPECT_GT(most.first, 0.75) << "an overcast picture is nearly all cloud";
    EXPECT_GT(most.first, some.first + 0.3);

    const std::string g = kTexgenOut + "gradient.png";
    ASSERT_EQ(RunTexgen("gradient 8 64 0 " + g + " colour=FFFFFF00 colour2=C0D0E0FF"), 0);
    TexgenImage image;
    ASSERT_TRUE(ReadPng(g, &image));
    // Takes a row and a channel and looks at the first column only. The int result keeps the
    // comparisons below signed.
    const auto at = [&image](uint32_t y, int c) { return int(image.rgba[size_t(y) * image.width * 4 + size_t(c)]); };
    // Over 64 rows the alpha climbs by about 255 / 64 = 4 a row, so the end rows may miss the end
    // colours by up to one step.
    EXPECT_LE(at(0, 3), 4) << "clear at the top";
    EXPECT_GE(at(63, 3), 251) << "opaque at the bottom";
    EXPECT_NEAR(at(63, 0), 0xC0, 4);
    EXPECT_NEAR(at(63, 2), 0xE0, 4);
    EXPECT_NEAR(at(32, 3), 128, 6) << "halfway between";
}

TEST(Texgen, RefusesWhatItCannotMake)
{
    const std::string out = kTexgenOut + "refused.png";
    struct Case {
        const char* what;
        std::string args;
    };
    const Case cases[] = {
        {"unknown kind", "moss 16 16 1 " + out},
        {"width past 4096", "leaf 4097 16 1 " + out},
        {"height 0", "leaf 16 0 1 " + out},
        {"size not a number", "leaf 16x 16 1 " + out},
        {"negative seed", "leaf 16 16 -1 " + out},
        {"no output file", "leaf 16 16 1"},
        {"nothing at all", ""},
        {"unwritable output", "leaf 16 16 1 /nonexistent-folder/x.png"},
        {"missing parameter", "stripes 16 16 1 " + out + " colour=FFFFFF bands=2"},
        {"unknown parameter", "noise 16 16 1 " + out + " colour=FFFFFF spread=2 hue=3"},
        {"parameter given twice", "plain 16 16 1 " + out + " colour=FFFFFFFF colour=000000FF"},
        {"bad colour", "ripple 16 16 1 " + out + " colour=FFZZFF waves=2"},
        {"count out of range", "chequer 16 16 1 " + out + " colour=FFFFFF colour2=000000 cells=0"},
        {"parameter for a kind without", "leaf 16 16 1 " + out + " colour=FFFFFF"},
        {"cover past 100", "clouds 16 16 1 " + out + " colour=FFFFFF cover=101"},
        {"opaque kind with an alpha", "clouds 16 16 1 " + out + " colour=FFFFFFFF cover=10"},
        {"gradient without its alpha", "gradient 16 16 1 " + out + " colour=FFFFFF colour2=000000FF"},
        {"ground kind past 4096", "noise 4097 16 1 " + out + " colour=FFFFFF spread=2"},
    };
    for (const Case& c : cases) {
        // A file left by an earlier case or run would otherwise look like output from this one.
        std::remove(out.c_str());
        // Exactly 1 is required, so a crash or a program the shell cannot find does not pass as a
        // refusal.
        EXPECT_EQ(RunTexgen(c.args), 1) << c.what;
        EXPECT_TRUE(ReadBytes(out).empty()) << c.what;
    }
    // The other side of the limit from the 4097 case, with the smallest height that is not
    // refused.
    EXPECT_EQ(RunTexgen("leaf 4096 1 1 " + out), 0) << "4096 is allowed";
}

}  // namespace
