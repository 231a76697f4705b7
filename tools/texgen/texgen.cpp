// texgen KIND WIDTH HEIGHT SEED OUT.png [NAME=VALUE...]
//
// Procedural textures as 8-bit RGBA PNG files, the same bytes for the same
// arguments. Kinds (parameters after the file; those listed are required):
//   bark_diffuse  brown bark with vertical furrows (tiles in both directions)
//   bark_detail   grey fine grain around mid-grey, for a detail layer
//   bark_normal   the furrows' normal map, 0.5 + 0.5 n in red, green, blue
//   leaf          a green leaf cut-out: alpha 255 inside the blade, 0 outside
//   noise         colour=RRGGBB spread=0..100: tiling grain around the colour
//                 (grass, sand, dirt), spread percent up and down
//   stripes       colour=RRGGBB colour2=RRGGBB bands=N: N pairs of mowing
//                 bands across the width, the first colour first
//   chequer       colour=RRGGBB colour2=RRGGBB cells=N: N by N squares
//   ripple        colour=RRGGBB waves=N: tiling wave crests lighter than the
//                 colour (water)
//   plain         colour=RRGGBBAA: one colour (detail and blend maps)
//   blades        colour=RRGGBB blades=N: a card of N grass blades from the
//                 foot (bottom) to the tips, alpha 255 on a blade, 0 beside
//   blades_normal blades=N: the same card's normals, 0.5 + 0.5 n
//   spot          colour=RRGGBB: a soft round dot, opaque in the middle and
//                 fading to clear at the rim (particle sprites, marks)
//   ring          colour=RRGGBB: a soft ring near the rim, clear inside and
//                 outside (a ripple on water)
//   clouds        colour=RRGGBB cover=0..100: tiling puffs of cloud in the
//                 colour, opaque where they are thick and clear between
//                 them, covering about `cover` percent of the picture (0 is
//                 all clear)
//   gradient      colour=RRGGBBAA colour2=RRGGBBAA: the first colour along
//                 the top row, the second along the bottom, blended between
// Sizes are 1 to 4096. Anything else, an unknown or missing parameter or a
// missing argument exits with 1 and writes nothing.

#include <png.h>

#include <algorithm>
#include <cctype>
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
    std::fprintf(stderr,
                 "texgen: %s\nusage: texgen KIND WIDTH HEIGHT SEED OUT.png [NAME=VALUE...]\n"
                 "kinds: bark_diffuse bark_detail bark_normal leaf (no parameters); noise colour= spread=;\n"
                 "stripes colour= colour2= bands=; chequer colour= colour2= cells=; ripple colour= waves=;\n"
                 "plain colour=RRGGBBAA; blades colour= blades=; blades_normal blades=;\n"
                 "spot colour=; ring colour=\n",
                 why);
    return 1;
}

// A kind's parameters: their names, in the order they are asked for.
struct tTexgenKind {
    const char* name;
    const char* params[3];
};

const tTexgenKind kTexgenKinds[] = {
    {"bark_diffuse", {}},
    {"bark_detail", {}},
    {"bark_normal", {}},
    {"leaf", {}},
    {"noise", {"colour", "spread"}},
    {"stripes", {"colour", "colour2", "bands"}},
    {"chequer", {"colour", "colour2", "cells"}},
    {"ripple", {"colour", "waves"}},
    {"plain", {"colour"}},
    {"blades", {"colour", "blades"}},
    {"blades_normal", {"blades"}},
    {"spot", {"colour"}},
    {"ring", {"colour"}},
    {"clouds", {"colour", "cover"}},
    {"gradient", {"colour", "colour2"}},
};

// A colour of six (RGB, opaque) or eight (RGBA) hex digits.
bool TexgenColour(const std::string& text, float out[4])
{
    if (text.size() != 6 && text.size() != 8)
        return false;
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    const unsigned long v = std::strtoul(text.c_str(), nullptr, 16);
    const int shift = text.size() == 8 ? 8 : 0;
    out[0] = float((v >> (16 + shift)) & 0xFF) / 255.0f;
    out[1] = float((v >> (8 + shift)) & 0xFF) / 255.0f;
    out[2] = float((v >> shift) & 0xFF) / 255.0f;
    out[3] = text.size() == 8 ? float(v & 0xFF) / 255.0f : 1.0f;
    return true;
}

// The blades of a card: where blade i stands across the card (0..1), its
// half width at the foot and its height (0..1 of the card).
struct tTexgenBlade {
    float centre, half, height, lean;
};

std::vector<tTexgenBlade> TexgenBlades(int count, uint32_t seed)
{
    std::vector<tTexgenBlade> blades(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const auto r = [&](uint32_t k) { return float(TexgenHash(uint32_t(i), k, seed) & 0xFFFF) / 65535.0f; };
        blades[size_t(i)] = {(float(i) + 0.2f + 0.6f * r(1)) / float(count), 0.35f / float(count) + 0.1f / float(count) * r(2),
                             0.55f + 0.43f * r(3), (r(4) - 0.5f) * 0.6f / float(count)};
    }
    return blades;
}

// Coverage of the card at (s, t) (t = 0 at the tips' side, 1 at the foot)
// and the slope of the blade found there across the card (-1..1).
float TexgenBladeAt(const std::vector<tTexgenBlade>& blades, float s, float t, float* across)
{
    const float up = 1.0f - t;  // height above the foot
    for (const tTexgenBlade& b : blades) {
        if (up > b.height)
            continue;
        const float k = up / b.height;
        const float half = b.half * (1.0f - k);
        const float centre = b.centre + b.lean * k * k;
        const float d = s - centre;
        if (std::fabs(d) < half) {
            *across = d / half;
            return 1.0f;
        }
    }
    *across = 0.0f;
    return 0.0f;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 6)
        return TexgenUsage("expected a kind, a width, a height, a seed and an output file");
    const std::string kind = argv[1];
    long w = 0, h = 0, seedValue = 0;
    if (!TexgenNumber(argv[2], 1, kTexgenMaxSide, &w) || !TexgenNumber(argv[3], 1, kTexgenMaxSide, &h))
        return TexgenUsage("sizes are whole numbers from 1 to 4096");
    if (!TexgenNumber(argv[4], 0, 0x7FFFFFFF, &seedValue))
        return TexgenUsage("the seed is a whole number from 0 to 2147483647");
    const tTexgenKind* known = nullptr;
    for (const tTexgenKind& k : kTexgenKinds)
        if (kind == k.name)
            known = &k;
    if (!known)
        return TexgenUsage(("unknown kind '" + kind + "'").c_str());
    // NAME=VALUE parameters: each one the kind asks for, once; all of them.
    std::string values[3];
    for (int i = 6; i < argc; ++i) {
        const char* eq = std::strchr(argv[i], '=');
        const std::string name = eq ? std::string(argv[i], size_t(eq - argv[i])) : std::string(argv[i]);
        int at = -1;
        for (int p = 0; p < 3; ++p)
            if (known->params[p] && name == known->params[p])
                at = p;
        if (!eq || at < 0 || !values[at].empty() || !eq[1])
            return TexgenUsage(("kind '" + kind + "' takes no parameter '" + argv[i] + "' here").c_str());
        values[at] = eq + 1;
    }
    float colour[4] = {0, 0, 0, 1}, colour2[4] = {0, 0, 0, 1};
    long count = 0;
    for (int p = 0; p < 3 && known->params[p]; ++p) {
        const std::string name = known->params[p];
        if (values[p].empty())
            return TexgenUsage(("kind '" + kind + "' needs " + name + "=").c_str());
        bool ok;
        // Plain and gradient pictures take an alpha; the others are opaque.
        const size_t digits = kind == "plain" || kind == "gradient" ? 8 : 6;
        const bool percent = name == "spread" || name == "cover";
        if (name == "colour")
            ok = TexgenColour(values[p], colour) && (kind == "plain" || values[p].size() == digits);
        else if (name == "colour2")
            ok = TexgenColour(values[p], colour2) && values[p].size() == digits;
        else
            ok = TexgenNumber(values[p].c_str(), percent ? 0 : 1, percent ? 100 : 256, &count);
        if (!ok)
            return TexgenUsage(("bad value for " + name + ": '" + values[p] + "'").c_str());
    }
    const uint32_t seed = uint32_t(seedValue);
    const std::vector<tTexgenBlade> blades =
        kind == "blades" || kind == "blades_normal" ? TexgenBlades(int(count), seed) : std::vector<tTexgenBlade>();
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
            } else if (kind == "noise") {
                const float n = 0.6f * TexgenNoise(s * 16, t * 16, 16, 16, seed) +
                                0.4f * TexgenNoise(s * 64, t * 64, 64, 64, seed + 5);
                const float v = 1.0f + (2.0f * n - 1.0f) * float(count) / 100.0f;
                r = colour[0] * v;
                g = colour[1] * v;
                b = colour[2] * v;
            } else if (kind == "stripes" || kind == "chequer") {
                const int band = int(s * float(2 * count));
                const int row = kind == "chequer" ? int(t * float(count)) : 0;
                const int column = kind == "chequer" ? int(s * float(count)) : band;
                const float* c = ((column + row) & 1) ? colour2 : colour;
                const float v = 0.97f + 0.06f * TexgenNoise(s * 32, t * 32, 32, 32, seed);
                r = c[0] * v;
                g = c[1] * v;
                b = c[2] * v;
            } else if (kind == "ripple") {
                const float n = TexgenNoise(s * 8, t * 8, 8, 8, seed);
                const float wave = 0.5f + 0.5f * std::sin(6.2831853f * (float(count) * (s + t) + 0.5f * n));
                const float v = 0.85f + 0.3f * wave * wave;
                r = colour[0] * v;
                g = colour[1] * v;
                b = colour[2] * v;
            } else if (kind == "spot" || kind == "ring") {
                // Distance from the middle: 0 there, 1 at the rim.
                const float dx = 2.0f * s - 1.0f, dy = 2.0f * t - 1.0f;
                const float d = std::sqrt(dx * dx + dy * dy);
                const float n = 0.9f + 0.2f * TexgenNoise(s * 8, t * 8, 8, 8, seed);
                r = colour[0] * n;
                g = colour[1] * n;
                b = colour[2] * n;
                if (kind == "spot") {
                    const float k = std::clamp((1.0f - d) / 0.5f, 0.0f, 1.0f);
                    a = k * k * (3.0f - 2.0f * k);
                } else {
                    const float k = std::clamp(1.0f - std::fabs(d - 0.8f) / 0.15f, 0.0f, 1.0f);
                    a = k * k * (3.0f - 2.0f * k);
                }
            } else if (kind == "clouds") {
                // Four octaves of noise; the thickest `cover` percent of it
                // is cloud, thinning to clear over a soft edge, lit a little
                // where it is thickest.
                float n = 0, amplitude = 0.5f, total = 0;
                for (int octave = 0, cells = 4; octave < 4; ++octave, cells *= 2, amplitude *= 0.5f) {
                    n += amplitude * TexgenNoise(s * float(cells), t * float(cells), cells, cells, seed + uint32_t(octave));
                    total += amplitude;
                }
                n /= total;
                const float threshold = 0.72f - 0.5f * float(count) / 100.0f;
                const float k = count ? std::clamp((n - threshold) / 0.12f, 0.0f, 1.0f) : 0.0f;
                const float v = 0.88f + 0.12f * k;
                r = colour[0] * v;
                g = colour[1] * v;
                b = colour[2] * v;
                a = k * k * (3.0f - 2.0f * k);
            } else if (kind == "gradient") {
                for (int c = 0; c < 4; ++c) {
                    const float value = colour[c] + (colour2[c] - colour[c]) * t;
                    (c == 0 ? r : c == 1 ? g : c == 2 ? b : a) = value;
                }
            } else if (kind == "plain") {
                r = colour[0];
                g = colour[1];
                b = colour[2];
                a = colour[3];
            } else if (kind == "blades" || kind == "blades_normal") {
                float across = 0.0f;
                const float cover = TexgenBladeAt(blades, s, t, &across);
                if (kind == "blades") {
                    // Darker at the foot, lighter toward the tips.
                    const float v = (0.7f + 0.45f * (1.0f - t)) * (0.9f + 0.2f * TexgenNoise(s * 16, t * 4, 16, 4, seed));
                    r = colour[0] * v;
                    g = colour[1] * v;
                    b = colour[2] * v;
                    a = cover;
                } else {
                    // Each blade is folded along its middle: its normal tilts
                    // toward its edges.
                    const float nx = 0.6f * across;
                    const float len = std::sqrt(nx * nx + 1.0f);
                    r = 0.5f + 0.5f * nx / len;
                    g = 0.5f;
                    b = 0.5f + 0.5f / len;
                }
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
