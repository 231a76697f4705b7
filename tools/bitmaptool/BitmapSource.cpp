/*
 * Turns a PNG or .bmp file into a Picture and derives further texel buffers from it. LoadPicture
 * reads the whole file into Picture::file, chooses a loader by the leading bytes, and the loader
 * fills size, RGBA texels and, for indexed pictures, indices and palette from those bytes.
 * BoxFilter and PadPicture work on plain RGBA buffers, return new ones, and rely on the caller's
 * width and height matching the data.
 */
#include "tools/bitmaptool/BitmapSource.h"

#include "tools/common/ToolWriter.h"

#include <png.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace bitmaptool {

namespace {

// Sizes are stored as signed 16-bit values.
constexpr uint32_t kMaxSide = 32767;

// No bounds check: the caller must know that b holds at + 1. LoadBmp's 54-byte minimum covers its
// header reads, the last of which ends at byte 49.
uint32_t Le16(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8;
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at)
{
    return Le16(b, at) | Le16(b, at + 2) << 16;
}

bool LoadPng(Picture* p, std::string* error)
{
    png_image image;
    // libpng's simplified API wants the structure zeroed and its version set before the first
    // call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, p->file.data(), p->file.size())) {
        *error = std::string("not a readable PNG: ") + image.message;
        return false;
    }
    if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide) {
        // The begin call has allocated reader state that the finish call would release; leaving
        // before that call means freeing it here.
        png_image_free(&image);
        *error = "picture size out of range (1 to 32767 texels a side)";
        return false;
    }
    p->width = image.width;
    p->height = image.height;
    // Both flags must be read now: the format describes the file only until it is overwritten with
    // the wanted output format below.
    p->alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    const bool indexed = (image.format & PNG_FORMAT_FLAG_COLORMAP) != 0;
    image.format = PNG_FORMAT_RGBA;
    p->rgba.resize(size_t(p->width) * p->height * 4);
    // A row stride of 0 means tightly packed rows, which is what the size of rgba assumes.
    if (!png_image_finish_read(&image, nullptr, p->rgba.data(), 0, nullptr)) {
        *error = std::string("broken PNG data: ") + image.message;
        return false;
    }
    if (!indexed)
        return true;
    // The same file once more for its palette indices.
    png_image again;
    std::memset(&again, 0, sizeof again);
    again.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&again, p->file.data(), p->file.size())) {
        *error = std::string("not a readable PNG: ") + again.message;
        return false;
    }
    again.format = PNG_FORMAT_RGBA_COLORMAP;
    p->indices.resize(size_t(p->width) * p->height);
    p->palette.resize(PNG_IMAGE_COLORMAP_SIZE(again));
    if (!png_image_finish_read(&again, nullptr, p->indices.data(), 0, p->palette.data())) {
        *error = std::string("broken PNG data: ") + again.message;
        return false;
    }
    // After the read colormap_entries tells how many entries are in use, so the table, sized
    // beforehand for the possible maximum, is cut to them.
    p->palette.resize(size_t(again.colormap_entries) * 4);
    return true;
}

bool LoadBmp(Picture* p, std::string* error)
{
    const std::vector<uint8_t>& b = p->file;
    // 14 bytes of file header and 40 of info header make 54. The size test comes first so that the
    // read at 14 stays inside the buffer.
    if (b.size() < 54 || Le32(b, 14) < 40) {
        *error = "not a .bmp file this tool reads (header too short)";
        return false;
    }
    const uint32_t dataAt = Le32(b, 10);
    const int32_t w = int32_t(Le32(b, 18));
    const int32_t hRaw = int32_t(Le32(b, 22));
    const uint32_t bits = Le16(b, 28);
    const uint32_t compression = Le32(b, 30);
    const bool topDown = hRaw < 0;
    // Widened before negating, since -2147483648 has no positive counterpart in 32 bits; the range
    // check below then refuses it.
    const int64_t h = topDown ? -int64_t(hRaw) : hRaw;
    if (Le16(b, 26) != 1 || compression != 0 || (bits != 8 && bits != 24 && bits != 32)) {
        *error = "only uncompressed 8, 24 and 32-bit .bmp files are read";
        return false;
    }
    if (w <= 0 || h <= 0 || uint32_t(w) > kMaxSide || h > kMaxSide) {
        *error = "picture size out of range (1 to 32767 texels a side)";
        return false;
    }
    // Rows are padded to 4 bytes: 5 texels of 24 bits take 15 bytes and are stored in 16.
    const size_t stride = (size_t(w) * bits / 8 + 3) & ~size_t(3);
    // dataAt is checked first, so the subtraction cannot wrap below zero.
    if (dataAt > b.size() || stride * size_t(h) > b.size() - dataAt) {
        *error = ".bmp pixel data runs past the end of the file";
        return false;
    }
    p->width = uint32_t(w);
    p->height = uint32_t(h);
    p->rgba.assign(size_t(w) * size_t(h) * 4, 0);
    if (bits == 8) {
        // A count of 0 stands for the full 256 entries; larger counts are cut to 256, the most an
        // 8-bit index can reach.
        uint32_t colours = Le32(b, 46);
        if (colours == 0 || colours > 256)
            colours = 256;
        const size_t tableAt = 14 + Le32(b, 14);
        // The table has to end at or before the pixel data, which itself starts within the file,
        // so the reads below stay in bounds.
        if (tableAt > dataAt || size_t(colours) * 4 > dataAt - tableAt) {
            *error = ".bmp colour table runs past the pixel data";
            return false;
        }
        p->palette.resize(size_t(colours) * 4);
        for (uint32_t i = 0; i < colours; ++i) {
            const uint8_t* e = &b[tableAt + i * 4];  // blue, green, red, unused
            const uint8_t rgba[4] = {e[2], e[1], e[0], 255};
            std::memcpy(&p->palette[i * 4], rgba, 4);
        }
        p->indices.resize(size_t(w) * size_t(h));
    }
    bool anyAlpha = false;
    for (int64_t y = 0; y < h; ++y) {
        // Output rows run from the top. In a bottom-up file of height 3, y = 0 takes stored row 2.
        const uint8_t* row = &b[dataAt + stride * size_t(topDown ? y : h - 1 - y)];
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* o = &p->rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
            if (bits == 8) {
                const uint8_t index = row[x];
                // A table may be shorter than 256 entries: with 16 of them, index 16 gives 64 >=
                // 64 and the file is refused.
                if (size_t(index) * 4 >= p->palette.size()) {
                    *error = ".bmp texel names a colour outside its table";
                    return false;
                }
                p->indices[size_t(y) * size_t(w) + size_t(x)] = index;
                std::memcpy(o, &p->palette[size_t(index) * 4], 4);
            } else {
                const uint8_t* t = row + size_t(x) * (bits / 8);
                o[0] = t[2];
                o[1] = t[1];
                o[2] = t[0];
                o[3] = bits == 32 ? t[3] : 255;
                anyAlpha |= bits == 32 && t[3] != 0;
            }
        }
    }
    // A 32-bit file whose fourth bytes are all zero keeps no alpha.
    if (bits == 32 && !anyAlpha)
        for (size_t i = 3; i < p->rgba.size(); i += 4)
            p->rgba[i] = 255;
    // 8-bit tables get alpha 255 for each entry, so only a 32-bit file can report alpha.
    p->alpha = bits == 32 && anyAlpha;
    return true;
}

}  // namespace

// The Picture is reset first, so a reused one carries nothing over. After a failure it may be
// partly filled; look at the result before using it. The loaders' messages get the path put in
// front here.
bool LoadPicture(const std::string& path, Picture* out, std::string* error)
{
    *out = Picture();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot open " + path;
        return false;
    }
    out->file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    bool ok;
    if (out->file.size() >= 8 && std::memcmp(out->file.data(), kPngSignature, 8) == 0) {
        out->png = true;
        ok = LoadPng(out, error);
    } else if (out->file.size() >= 2 && out->file[0] == 'B' && out->file[1] == 'M') {
        ok = LoadBmp(out, error);
    } else {
        *error = "neither a PNG nor a .bmp file";
        ok = false;
    }
    if (!ok)
        *error = path + ": " + *error;
    return ok;
}

std::vector<uint8_t> BoxFilter(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height)
{
    // An odd side loses its last column or row: width 5 gives 2 texels, made from columns 0 to 3.
    const uint32_t w = width > 1 ? width / 2 : 1, h = height > 1 ? height / 2 : 1;
    const uint32_t sx = width > 1 ? 2 : 1, sy = height > 1 ? 2 : 1;
    std::vector<uint8_t> out(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (uint32_t c = 0; c < 4; ++c) {
                uint32_t sum = 0;
                for (uint32_t dy = 0; dy < sy; ++dy)
                    for (uint32_t dx = 0; dx < sx; ++dx)
                        sum += rgba[((size_t(y) * sy + dy) * width + size_t(x) * sx + dx) * 4 + c];
                const uint32_t n = sx * sy;
                // Adding n / 2 rounds to nearest: 1 + 2 + 2 + 2 = 7 gives (7 + 2) / 4 = 2. Alpha
                // is averaged like the colours and does not weight them.
                out[(size_t(y) * w + x) * 4 + c] = uint8_t((sum + n / 2) / n);
            }
    return out;
}

// The target sides must be at least the source sides. Rows are copied one at a time because they
// start at different offsets in the two buffers.
std::vector<uint8_t> PadPicture(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height, uint32_t toWidth,
                                uint32_t toHeight)
{
    std::vector<uint8_t> out(size_t(toWidth) * toHeight * 4, 0);
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(&out[size_t(y) * toWidth * 4], &rgba[size_t(y) * width * 4], size_t(width) * 4);
    return out;
}

}  // namespace bitmaptool
