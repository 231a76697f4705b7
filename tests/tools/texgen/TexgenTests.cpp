// texgen as the build runs it: PNG files of the asked size and kind, the
// same bytes for the same arguments, and exit 1 for what it refuses.

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kTexgenOut = std::string(WF_TEST_BINARY_DIR) + "/texgen_test_";

int RunTexgen(const std::string& args)
{
    const int status = std::system((std::string(WF_TEXGEN) + " " + args + " 2>/dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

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

bool ReadPng(const std::string& path, TexgenImage* out)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_RGBA;
    out->width = image.width;
    out->height = image.height;
    out->rgba.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, out->rgba.data(), 0, nullptr) != 0;
}

TEST(Texgen, KindsMakeTheirImagesTheSameEveryTime)
{
    for (const char* kind : {"bark_diffuse", "bark_detail", "bark_normal", "leaf"}) {
        SCOPED_TRACE(kind);
        const std::string a = kTexgenOut + kind + "_a.png", b = kTexgenOut + kind + "_b.png", c = kTexgenOut + kind + "_c.png";
        ASSERT_EQ(RunTexgen(std::string(kind) + " 64 32 7 " + a), 0);
        ASSERT_EQ(RunTexgen(std::string(kind) + " 64 32 7 " + b), 0);
        ASSERT_EQ(RunTexgen(std::string(kind) + " 64 32 8 " + c), 0);
        EXPECT_EQ(ReadBytes(a), ReadBytes(b));
        EXPECT_NE(ReadBytes(a), ReadBytes(c)) << "another seed, another image";
        TexgenImage image;
        ASSERT_TRUE(ReadPng(a, &image));
        EXPECT_EQ(image.width, 64u);
        EXPECT_EQ(image.height, 32u);
        size_t clear = 0, opaque = 0, blueUp = 0;
        for (size_t i = 0; i < image.rgba.size(); i += 4) {
            clear += image.rgba[i + 3] == 0;
            opaque += image.rgba[i + 3] == 255;
            blueUp += image.rgba[i + 2] > 128;
        }
        const size_t texels = image.rgba.size() / 4;
        if (std::string(kind) == "leaf") {
            EXPECT_GT(clear, texels / 5) << "the cut-out around the blade";
            EXPECT_GT(opaque, texels / 5) << "the blade";
            EXPECT_EQ(clear + opaque, texels);
        } else {
            EXPECT_EQ(opaque, texels);
        }
        if (std::string(kind) == "bark_normal") {
            EXPECT_EQ(blueUp, texels) << "normals face out of the surface";
        }
        if (std::string(kind) == "bark_diffuse") {
            EXPECT_GT(image.rgba[0], image.rgba[2]) << "brown: more red than blue";
        }
    }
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
    };
    for (const Case& c : cases) {
        std::remove(out.c_str());
        EXPECT_EQ(RunTexgen(c.args), 1) << c.what;
        EXPECT_TRUE(ReadBytes(out).empty()) << c.what;
    }
    EXPECT_EQ(RunTexgen("leaf 4096 1 1 " + out), 0) << "4096 is allowed";
}

}  // namespace
