// texgen KIND WIDTH HEIGHT SEED OUT.png
//
// Procedural textures as 8-bit RGBA PNG files, the same bytes for the same
// arguments. Kinds:
//   bark_diffuse  brown bark with vertical furrows (tiles in both directions)
//   bark_detail   grey fine grain around mid-grey, for a detail layer
//   bark_normal   the furrows' normal map, 0.5 + 0.5 n in red, green, blue
//   leaf          a green leaf cut-out: alpha 255 inside the blade, 0 outside
// Sizes are 1 to 4096. Anything else, or a missing argument, exits with 1.

#include <png.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kTexgenMaxSide = 4096;

uint32_t TexgenHash(uint32_t x, uint32_t y, uint32_t seed)
{
    uint32_t h = x * 0x8DA6B343u ^ y * 0xD8163841u ^ seed * 0xCB1AB31Fu;
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    h ^= h >> 15;
    return h;
}

float TexgenLattice(int x, int y, int periodX, int periodY, uint32_t seed)
{
    const int wx = ((x % periodX) + periodX) % periodX, wy = ((y % periodY) + periodY) % periodY;
    return float(TexgenHash(uint32_t(wx), uint32_t(wy), seed) & 0xFFFF) / 65535.0f;
}

// Value noise with a smooth blend, wrapping every period cells.
float TexgenNoise(float u, float v, int periodX, int periodY, uint32_t seed)
{
    const int x0 = int(std::floor(u)), y0 = int(std::floor(v));
    float fx = u - float(x0), fy = v - float(y0);
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    const float a = TexgenLattice(x0, y0, periodX, periodY, seed), b = TexgenLattice(x0 + 1, y0, periodX, periodY, seed);
    const float c = TexgenLattice(x0, y0 + 1, periodX, periodY, seed), d = TexgenLattice(x0 + 1, y0 + 1, periodX, periodY, seed);
    return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
}

// Bark height 0..1 at texture coordinates (s, t) in 0..1: furrows along t.
float TexgenBarkHeight(float s, float t, uint32_t seed)
{
    float h = 0, amplitude = 0.55f, total = 0;
    int cellsX = 12, cellsY = 3;
    for (int octave = 0; octave < 4; ++octave) {
        h += amplitude * TexgenNoise(s * float(cellsX), t * float(cellsY), cellsX, cellsY, seed + uint32_t(octave));
        total += amplitude;
        amplitude *= 0.5f;
        cellsX *= 2;
        cellsY *= 2;
    }
    h /= total;
    // Ridges: furrows are the low lines of the noise.
    return 1.0f - std::fabs(2.0f * h - 1.0f);
}

uint8_t TexgenByte(float v)
{
    return uint8_t(std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255.0f));
}

bool TexgenWritePng(const char* path, int w, int h, const std::vector<uint8_t>& rgba)
{
    FILE* f = std::fopen(path, "wb");
    if (!f)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y)
        png_write_row(png, &rgba[size_t(y) * size_t(w) * 4]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

bool TexgenNumber(const char* text, long low, long high, long* out)
{
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno || !end || *end || end == text || v < low || v > high)
        return false;
    *out = v;
    return true;
}

int TexgenUsage(const char* why)
{
    std::fprintf(stderr, "texgen: %s\nusage: texgen bark_diffuse|bark_detail|bark_normal|leaf WIDTH HEIGHT SEED OUT.png\n", why);
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 6)
        return TexgenUsage("expected a kind, a width, a height, a seed and an output file");
    const std::string kind = argv[1];
    long w = 0, h = 0, seedValue = 0;
    if (!TexgenNumber(argv[2], 1, kTexgenMaxSide, &w) || !TexgenNumber(argv[3], 1, kTexgenMaxSide, &h))
        return TexgenUsage("sizes are whole numbers from 1 to 4096");
    if (!TexgenNumber(argv[4], 0, 0x7FFFFFFF, &seedValue))
        return TexgenUsage("the seed is a whole number from 0 to 2147483647");
    if (kind != "bark_diffuse" && kind != "bark_detail" && kind != "bark_normal" && kind != "leaf")
        return TexgenUsage(("unknown kind '" + kind + "'").c_str());
    const uint32_t seed = uint32_t(seedValue);
    std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x) {
            const float s = (float(x) + 0.5f) / float(w), t = (float(y) + 0.5f) / float(h);
            uint8_t* px = &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
            float r = 0, g = 0, b = 0, a = 1;
            if (kind == "bark_diffuse") {
                const float v = 0.55f + 0.45f * TexgenBarkHeight(s, t, seed);
                r = 0.42f * v;
                g = 0.31f * v;
                b = 0.20f * v;
            } else if (kind == "bark_detail") {
                const float v = 0.5f + 0.25f * (TexgenNoise(s * 64, t * 64, 64, 64, seed) - 0.5f) +
                                0.15f * (TexgenNoise(s * 128, t * 128, 128, 128, seed + 9) - 0.5f);
                r = g = b = v;
            } else if (kind == "bark_normal") {
                const float ds = 1.0f / float(w), dt = 1.0f / float(h), strength = 4.0f;
                const float nx = -(TexgenBarkHeight(s + ds, t, seed) - TexgenBarkHeight(s - ds, t, seed)) * strength;
                const float ny = -(TexgenBarkHeight(s, t + dt, seed) - TexgenBarkHeight(s, t - dt, seed)) * strength;
                const float len = std::sqrt(nx * nx + ny * ny + 1.0f);
                r = 0.5f + 0.5f * nx / len;
                g = 0.5f + 0.5f * ny / len;
                b = 0.5f + 0.5f / len;
            } else {
                // A blade from the stem (t = 1) to the tip (t = 0), widest at
                // t = 0.55, with a lighter midrib.
                const float along = 1.0f - t;
                const float half = 0.42f * std::sin(3.14159265f * std::pow(along, 0.8f));
                const float across = std::fabs(s - 0.5f);
                const bool inside = along > 0.04f && across < half;
                const float vary = 0.85f + 0.3f * TexgenNoise(s * 8, t * 8, 8, 8, seed);
                const float rib = across < 0.012f ? 1.25f : 1.0f;
                r = 0.18f * vary * rib;
                g = 0.42f * vary * rib;
                b = 0.12f * vary * rib;
                a = inside ? 1.0f : 0.0f;
            }
            px[0] = TexgenByte(r);
            px[1] = TexgenByte(g);
            px[2] = TexgenByte(b);
            px[3] = TexgenByte(a);
        }
    if (!TexgenWritePng(argv[5], int(w), int(h), rgba)) {
        std::fprintf(stderr, "texgen: cannot write '%s'\n", argv[5]);
        return 1;
    }
    return 0;
}
