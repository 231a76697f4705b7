// Writes the demo pictures as PNG files drawn from simple shapes, so no binary
// picture lives in the repository; bitmaptool turns them into bitmap assets.
//   mkpicture <out.png> wrenfield|course|white|black|cursor|activity|pad|mask
//   mkpicture <out.png> shot_target|shot_target_over   (the aim label's card)
//   mkpicture <out.png> menu_<picture>   (the menus' frames, button faces in
//       their state suffixes, scroll-bar parts, tab ends, slider segment, strip)
//   mkpicture <out.tga> white|black      (the renderer's plain image files)
//   mkpicture <out.bmp> wrenfield|course (the start-up list's pictures until the
//                                          shell shows bitmap assets)
#include "PXBmp.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// Sky over a green with a flag on it; the course picture is wider, with a
// second swell in the green and a yellow flag.
void DrawLogo(bool course, int w, int h, std::vector<uint8_t>* rgba)
{
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &(*rgba)[(size_t(y) * w + x) * 4];
            const float fx = float(x) / float(w), fy = float(y) / float(h);
            float r = 0.35f + 0.3f * fy, g = 0.6f + 0.2f * fy, b = 0.95f - 0.3f * fy;
            const float hill = 0.62f + 0.08f * std::sin(fx * 6.2831f * (course ? 2.0f : 1.0f));
            if (fy > hill) {
                r = 0.15f;
                g = 0.55f + 0.2f * (fy - hill);
                b = 0.2f;
            }
            const float dx = fx - 0.5f, dy = fy - (hill + 0.04f);
            if (dx * dx * 4.0f + dy * dy * 16.0f < 0.004f) {
                r = 0.9f;
                g = 0.95f;
                b = 0.9f;
            }
            if (std::fabs(fx - 0.55f) < 0.006f && fy > hill - 0.3f && fy < hill)
                r = g = b = 0.95f;
            if (fx > 0.556f && fx < 0.62f && fy > hill - 0.3f && fy < hill - 0.22f) {
                r = course ? 0.95f : 0.9f;
                g = course ? 0.8f : 0.1f;
                b = 0.1f;
            }
            p[0] = uint8_t(r * 255.0f);
            p[1] = uint8_t(g * 255.0f);
            p[2] = uint8_t(b * 255.0f);
            p[3] = 0xFF;
        }
    }
}

// Uncompressed 32-bit, top row first.
bool WriteTga(const char* path, int w, int h, const std::vector<uint8_t>& rgba)
{
    uint8_t header[18] = {};
    header[2] = 2;
    header[12] = uint8_t(w);
    header[13] = uint8_t(w >> 8);
    header[14] = uint8_t(h);
    header[15] = uint8_t(h >> 8);
    header[16] = 32;
    header[17] = 0x28;  // 8 alpha bits, top-left origin
    std::vector<uint8_t> bytes(header, header + 18);
    for (size_t i = 0; i < rgba.size(); i += 4)
        bytes.insert(bytes.end(), {rgba[i + 2], rgba[i + 1], rgba[i], rgba[i + 3]});
    FILE* f = std::fopen(path, "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

// An RGBA picture as a PNG file; the process's exit code.
int WritePng(const char* path, int w, int h, const std::vector<uint8_t>& rgba)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = uint32_t(w);
    image.height = uint32_t(h);
    image.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&image, path, 0, rgba.data(), 0, nullptr) ? 0 : 1;
}

// The mouse cursor: a 32 x 32 white ring with a dark rim and a dot in the
// middle (the cursor is drawn centred on the pointer), clear elsewhere.
int WriteCursor(const char* path)
{
    const int n = 32;
    std::vector<uint8_t> rgba(size_t(n) * n * 4, 0);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const float dx = float(x) + 0.5f - 16.0f, dy = float(y) + 0.5f - 16.0f;
            const float d = std::sqrt(dx * dx + dy * dy);
            uint8_t* p = &rgba[(size_t(y) * n + x) * 4];
            const bool rim = (d >= 11.0f && d < 12.0f) || (d >= 14.0f && d < 15.0f);
            const bool ring = (d >= 12.0f && d < 14.0f) || d < 2.5f;
            if (ring || rim) {
                const uint8_t v = ring ? 0xFF : 0x20;
                p[0] = p[1] = p[2] = v;
                p[3] = 0xFF;
            }
        }
    }
    return WritePng(path, n, n, rgba);
}

// The "working" picture shown while a menu picture is being made: 64 x 64,
// eight dots on a ring fading from white to grey, clear elsewhere.
int WriteActivity(const char* path)
{
    const int n = 64;
    std::vector<uint8_t> rgba(size_t(n) * n * 4, 0);
    for (int dot = 0; dot < 8; ++dot) {
        const float angle = float(dot) * 0.7853982f;
        const float cx = 32.0f + 22.0f * std::cos(angle), cy = 32.0f + 22.0f * std::sin(angle);
        const uint8_t v = uint8_t(255 - dot * 20);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const float dx = float(x) + 0.5f - cx, dy = float(y) + 0.5f - cy;
                if (dx * dx + dy * dy >= 36.0f)
                    continue;
                uint8_t* p = &rgba[(size_t(y) * n + x) * 4];
                p[0] = p[1] = p[2] = v;
                p[3] = 0xFF;
            }
    }
    return WritePng(path, n, n, rgba);
}

// The characters' lighting gradient: 256 x 4, the lit term from left (in
// shadow) to right (facing the light) in three soft bands, cool to warm.
int WriteGradient(const char* path)
{
    const int w = 256, h = 4;
    std::vector<uint8_t> rgba(size_t(w) * h * 4, 0xFF);
    for (int x = 0; x < w; ++x) {
        const float t = float(x) / float(w - 1);
        const float band = t < 0.35f ? 0.35f : t < 0.7f ? 0.7f : 1.0f;
        const float soft = band - 0.08f * (band - t) / 0.35f;
        const uint8_t r = uint8_t(std::lround(255.0f * soft));
        const uint8_t g = uint8_t(std::lround(245.0f * soft));
        const uint8_t b = uint8_t(std::lround(230.0f * soft + 25.0f * (1.0f - soft)));
        for (int y = 0; y < h; ++y) {
            uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
            p[0] = r;
            p[1] = g;
            p[2] = b;
        }
    }
    return WritePng(path, w, h, rgba);
}

// The crowd's pictures: "crowd", the spectators' cloth (64 x 64, light grey
// with a soft weave), and "colour_lookup", 256 hues across by three shades
// down (the rows the colour table's shade byte picks), 256 x 4.
int WriteCrowd(const char* path, bool lookup)
{
    const int w = lookup ? 256 : 64, h = lookup ? 4 : 64;
    std::vector<uint8_t> rgba(size_t(w) * h * 4, 0xFF);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
            if (!lookup) {
                const uint8_t v = uint8_t(200 + ((x ^ y) & 3) * 12);
                p[0] = p[1] = p[2] = v;
                continue;
            }
            // Hue around the wheel, darker down the rows.
            const float hue = float(x) / 256.0f * 6.0f;
            const float shade = 1.0f - 0.3f * float(y < 3 ? y : 2);
            const float f = hue - std::floor(hue);
            const int sector = int(hue) % 6;
            float r = 0, g = 0, b = 0;
            switch (sector) {
            case 0: r = 1, g = f; break;
            case 1: r = 1 - f, g = 1; break;
            case 2: g = 1, b = f; break;
            case 3: g = 1 - f, b = 1; break;
            case 4: r = f, b = 1; break;
            default: r = 1, b = 1 - f; break;
            }
            p[0] = uint8_t(std::lround(255.0f * shade * (0.25f + 0.75f * r)));
            p[1] = uint8_t(std::lround(255.0f * shade * (0.25f + 0.75f * g)));
            p[2] = uint8_t(std::lround(255.0f * shade * (0.25f + 0.75f * b)));
        }
    return WritePng(path, w, h, rgba);
}

// The card behind the shot target's label: 128 x 128, a light strip for the
// height line (rows 16-42; its baseline is row 34) over a dark translucent
// body for the distance and power lines (baselines 64 and 80), a rim round
// both; the highlighted card has a yellow rim. Clear outside the card
// (columns 12-115, rows 14-108).
int WriteShotTargetCard(const char* path, bool over)
{
    const int n = 128;
    std::vector<uint8_t> rgba(size_t(n) * n * 4, 0);
    for (int y = 14; y <= 108; ++y) {
        for (int x = 12; x <= 115; ++x) {
            uint8_t* p = &rgba[(size_t(y) * n + x) * 4];
            const bool rim = x < 14 || x > 113 || y < 16 || y > 106;
            if (rim) {
                p[0] = 0xFF;
                p[1] = over ? 0xD0 : 0xFF;
                p[2] = over ? 0x20 : 0xFF;
                p[3] = 0xFF;
            } else if (y <= 42) {
                p[0] = p[1] = p[2] = 0xE8;
                p[3] = 0xE0;
            } else {
                p[0] = 0x18;
                p[1] = 0x30;
                p[2] = 0x20;
                p[3] = 0xB0;
            }
        }
    }
    return WritePng(path, n, n, rgba);
}

// A controller's mark under a player slot: 32 x 32, a white pad (a rounded
// body with two grips, a dark cross on the left and two dark buttons on the
// right), clear elsewhere. The slot screen tints it by what the pad does there.
int WritePad(const char* path)
{
    const int n = 32;
    std::vector<uint8_t> rgba(size_t(n) * n * 4, 0);
    const auto inEllipse = [](float x, float y, float cx, float cy, float rx, float ry) {
        const float dx = (x - cx) / rx, dy = (y - cy) / ry;
        return dx * dx + dy * dy < 1.0f;
    };
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float fx = float(x) + 0.5f, fy = float(y) + 0.5f;
            const bool body = inEllipse(fx, fy, 16.0f, 14.0f, 14.0f, 7.0f) || inEllipse(fx, fy, 8.0f, 19.0f, 5.0f, 8.0f) ||
                              inEllipse(fx, fy, 24.0f, 19.0f, 5.0f, 8.0f);
            if (!body)
                continue;
            const bool cross = (std::fabs(fx - 9.0f) < 1.5f && std::fabs(fy - 14.0f) < 4.0f) ||
                               (std::fabs(fy - 14.0f) < 1.5f && std::fabs(fx - 9.0f) < 4.0f);
            const bool button = inEllipse(fx, fy, 21.5f, 15.5f, 1.8f, 1.8f) || inEllipse(fx, fy, 25.0f, 12.5f, 1.8f, 1.8f);
            uint8_t* p = &rgba[(size_t(y) * n + x) * 4];
            p[0] = p[1] = p[2] = cross || button ? 0x30 : 0xFF;
            p[3] = 0xFF;
        }
    return WritePng(path, n, n, rgba);
}

// The menus' pictures. Faces are white where the style's state colour should
// show through (the menus tint pictures by it) and carry their rims and
// bevels in greys, so one set of faces serves every colour scheme.
struct tMenuPicturePixel {
    uint8_t r, g, b, a;
};

// A rim of `width` texels in one colour round a w x h picture.
bool MenuRim(int x, int y, int w, int h, int from, int width)
{
    const int d = std::min(std::min(x, y), std::min(w - 1 - x, h - 1 - y));
    return d >= from && d < from + width;
}

// Button faces, 32 x 32 (cut 10 texels from every side): a 4-texel outer rim,
// a 4-texel bevel, white inside. Over has a gold rim, clicked a sunken bevel,
// disabled a flat grey rim, checked a green rim.
tMenuPicturePixel MenuButtonFace(const std::string& state, int x, int y)
{
    const int n = 32;
    tMenuPicturePixel p{0xFF, 0xFF, 0xFF, 0xFF};
    const bool upperLeft = x + y < n - 1;
    if (MenuRim(x, y, n, n, 0, 4)) {
        if (state == "over")
            p = {0xFF, 0xD0, 0x40, 0xFF};
        else if (state == "disabled")
            p = {0x70, 0x70, 0x70, 0xFF};
        else if (state == "checked")
            p = {0x40, 0xC0, 0x40, 0xFF};
        else
            p = {0x30, 0x30, 0x30, 0xFF};
    } else if (MenuRim(x, y, n, n, 4, 4)) {
        const bool sunken = state == "clicked";
        const uint8_t light = state == "disabled" ? 0xC0 : 0xE8, shade = state == "disabled" ? 0xC0 : 0x90;
        const uint8_t v = upperLeft != sunken ? light : shade;
        p = {v, v, v, 0xFF};
    }
    return p;
}

int WriteMenuPicture(const char* path, const std::string& name)
{
    int w = 32, h = 32;
    if (name == "menu_scroll_top" || name == "menu_scroll_bottom" || name == "menu_strip" ||
        name == "menu_slider_segment")
        w = h = 16;
    if (name == "menu_scroll_body")
        w = 12;
    if (name == "menu_scroll_thumb")
        w = h = 12;
    if (name == "menu_tab_first" || name == "menu_tab_last")
        h = 24;
    std::vector<uint8_t> rgba(size_t(w) * h * 4, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            tMenuPicturePixel p{0xFF, 0xFF, 0xFF, 0xFF};
            if (name.rfind("menu_button", 0) == 0) {
                const std::string state = name.size() > 12 ? name.substr(12) : "";
                p = MenuButtonFace(state, x, y);
            } else if (name == "menu_frame") {
                // A panel frame (cut 12): light outer line, dark groove, white inside.
                if (MenuRim(x, y, w, h, 0, 3))
                    p = {0xD0, 0xD0, 0xE0, 0xFF};
                else if (MenuRim(x, y, w, h, 3, 3))
                    p = {0x60, 0x60, 0x70, 0xFF};
            } else if (name == "menu_scroll_body") {
                // The bar's trough (cut 4 at both ends): darker at its sides.
                const uint8_t v = x < 2 || x > 9 ? 0x90 : 0xFF;
                p = {v, v, v, 0xFF};
            } else if (name == "menu_scroll_thumb") {
                // The thumb (cut 4 every side): a grey rim round a white grip.
                if (MenuRim(x, y, w, h, 0, 2))
                    p = {0x50, 0x50, 0x50, 0xFF};
                else if (y >= 4 && y <= 7 && (y & 1) == 0 && x >= 3 && x <= 8)
                    p = {0xA0, 0xA0, 0xA0, 0xFF};
            } else if (name == "menu_scroll_top" || name == "menu_scroll_bottom") {
                // An arrow pointing up (top part) or down (bottom part), clear round it.
                const int row = name == "menu_scroll_top" ? y : h - 1 - y;
                const int half = row - 3;
                const bool inside = row >= 3 && row <= 11 && std::abs(2 * x + 1 - w) <= 2 * half + 1;
                p = inside ? tMenuPicturePixel{0xFF, 0xFF, 0xFF, 0xFF} : tMenuPicturePixel{0, 0, 0, 0};
            } else if (name == "menu_tab_first" || name == "menu_tab_last") {
                // A tab end (cut 12 across, 8 down): the outer corners rounded by a
                // radius of 10, a dark rim, white inside; the inner side is square.
                const int ex = name == "menu_tab_first" ? x : w - 1 - x;
                const float r = 10.0f;
                float cx = float(ex) + 0.5f, cy = float(y) + 0.5f, d = 0.0f;
                const bool corner = cx < r && (cy < r || cy > float(h) - r);
                if (corner) {
                    const float oy = cy < r ? r : float(h) - r;
                    d = std::sqrt((cx - r) * (cx - r) + (cy - oy) * (cy - oy));
                }
                if (corner && d > r)
                    p = {0, 0, 0, 0};
                else if ((corner && d > r - 2.0f) || ex < 2 || y < 2 || y >= h - 2)
                    p = {0x30, 0x30, 0x30, 0xFF};
            } else if (name == "menu_slider_segment") {
                // A bar segment (cut 4 across): a bright top line over a shaded body.
                const uint8_t v = y < 3 ? 0xFF : y > 12 ? 0xA0 : 0xD8;
                p = {v, v, v, 0xFF};
            } else if (name == "menu_strip") {
                // A tiled strip: white diagonal stripes on grey, repeating every 16 texels.
                const uint8_t v = ((x + y) & 15) < 8 ? 0xFF : 0x80;
                p = {v, v, v, 0xFF};
            } else {
                return 2;
            }
            uint8_t* out = &rgba[(size_t(y) * w + x) * 4];
            out[0] = p.r;
            out[1] = p.g;
            out[2] = p.b;
            out[3] = p.a;
        }
    return WritePng(path, w, h, rgba);
}

// The screen wipe's panel: deep green with pale diagonal bands, 64 x 64,
// repeating.
int WriteWipePanel(const char* path)
{
    const int n = 64;
    std::vector<uint8_t> rgba(size_t(n) * n * 4, 0xFF);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            uint8_t* p = &rgba[(size_t(y) * n + x) * 4];
            const bool band = ((x + y) / 8) % 4 == 0;
            p[0] = band ? 0x9C : 0x14;
            p[1] = band ? 0xC8 : 0x50;
            p[2] = band ? 0x8C : 0x28;
        }
    return WritePng(path, n, n, rgba);
}

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const std::string style = argv[2];
    if (style == "cursor")
        return WriteCursor(argv[1]);
    if (style == "activity")
        return WriteActivity(argv[1]);
    if (style == "pad")
        return WritePad(argv[1]);
    if (style == "gradient")
        return WriteGradient(argv[1]);
    if (style == "shot_target" || style == "shot_target_over")
        return WriteShotTargetCard(argv[1], style == "shot_target_over");
    if (style == "wipe_panel")
        return WriteWipePanel(argv[1]);
    if (style == "crowd" || style == "colour_lookup")
        return WriteCrowd(argv[1], style == "colour_lookup");
    if (style.rfind("menu_", 0) == 0)
        return WriteMenuPicture(argv[1], style);
    const bool logo = style == "wrenfield" || style == "course";
    const bool mask = style == "mask";
    if (!logo && !mask && style != "white" && style != "black")
        return 2;
    const int w = style == "wrenfield" ? 320 : style == "course" ? 400 : 8;
    const int h = style == "wrenfield" ? 240 : style == "course" ? 160 : 8;
    std::vector<uint8_t> rgba(size_t(w) * h * 4, style == "black" ? 0 : 0xFF);
    for (size_t i = 3; i < rgba.size(); i += 4)
        rgba[i] = 0xFF;
    if (logo)
        DrawLogo(style == "course", w, h, &rgba);
    // A colour-replacement mask: red 0 (left alone) on the left half, red 200
    // (the second colour of a two-colour list) on the right.
    if (mask)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
                p[0] = x < w / 2 ? 0 : 200;
                p[1] = p[2] = 0;
            }
    const std::string path = argv[1];
    const std::string extension = path.size() > 4 ? path.substr(path.size() - 4) : "";
    if (extension == ".tga")
        return WriteTga(argv[1], w, h, rgba) ? 0 : 1;
    if (extension == ".bmp") {
        std::vector<uint8_t> bgra(rgba);
        for (size_t i = 0; i < bgra.size(); i += 4)
            std::swap(bgra[i], bgra[i + 2]);
        return PXBitmap_WriteBmp(argv[1], w, h, bgra.data(), w * 4) ? 0 : 1;
    }
    return WritePng(argv[1], w, h, rgba);
}
