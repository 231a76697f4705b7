/*
 * Encodes a described image into PNG bytes in memory and decodes PNG bytes into packed pixels of
 * four bytes each, both through libpng's I/O callbacks with no file on disk. The two directions
 * share no state: a call makes its own png and info structs and destroys them on the normal and on
 * the error path. libpng reports an error by jumping back to the setjmp point of the running
 * function, which then returns an empty vector, so callers must treat an empty result as failure.
 */
#pragma once
// Reference PNG files and pixels from libpng, for the engine PNG reader's
// tests and benchmark: libpng writes images of any kind and reads files back
// as RGBA (expanded, stripped to 8 bits, grey to RGB, tRNS to alpha).

#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace pngref {

using Bytes = std::vector<uint8_t>;

// Block kinds to ask zlib for; kLibraryDefault also keeps libpng's own filter choice.
enum Blocks { kStored, kFixed, kDynamic, kLibraryDefault };

// The writer takes the row stride as rows.size() / height, so height must not be zero and rows
// must hold that many equally long rows. A row of 10 pixels at depth 1 packs into 2 bytes.
struct Image {
    int colourType;
    int depth;
    int width;
    int height;
    Bytes rows;       // packed rows as written
    Bytes palette;    // red, green, blue
    Bytes paletteAlpha;
    bool key = false;
    png_color_16 keyColour{};
};

inline void WriteCallback(png_structp png, png_bytep data, png_size_t size)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}
inline void FlushCallback(png_structp) {}

inline Bytes WriteWithLibpng(const Image& im, bool interlace, Blocks blocks)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
                return {};
    }
    png_set_write_fn(png, &out, WriteCallback, FlushCallback);
    png_set_IHDR(png, info, png_uint_32(im.width), png_uint_32(im.height), im.depth, im.colourType,
                 interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!im.palette.empty())
        png_set_PLTE(png, info, reinterpret_cast<png_const_colorp>(im.palette.data()), int(im.palette.size() / 3));
    if (!im.paletteAlpha.empty())
        png_set_tRNS(png, info, im.paletteAlpha.data(), int(im.paletteAlpha.size()), nullptr);
    if (im.key)
        png_set_tRNS(png, info, nullptr, 1, &im.keyColour);
    if (blocks != kLibraryDefault) {
        png_set_filter(png, 0, PNG_ALL_FILTERS);
        png_set_compression_buffer_size(png, 300);  // several IDAT chunks
    }
    // Level 0 makes zlib store without compressing and Z_FIXED rules out dynamic Huffman codes.
    // Level 9 leaves zlib to pick the cheapest coding block by block.
    if (blocks == kStored)
        png_set_compression_level(png, 0);
    else if (blocks == kFixed)
        png_set_compression_strategy(png, Z_FIXED);
    else if (blocks == kDynamic)
        png_set_compression_level(png, 9);
    png_write_info(png, info);
    const size_t stride = im.rows.size() / size_t(im.height);
    std::vector<png_bytep> rows;
    for (int y = 0; y < im.height; ++y)
        rows.push_back(const_cast<png_bytep>(im.rows.data() + stride * size_t(y)));
    // libpng runs the Adam7 passes itself here, so the same full-size row pointers serve with and
    // without interlacing.
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

struct Reader {
    const Bytes* data;
    size_t pos;
};
inline void ReadCallback(png_structp png, png_bytep out, png_size_t size)
{
    auto* r = static_cast<Reader*>(png_get_io_ptr(png));
    // A truncated file ends in the reader's setjmp branch instead of decoding leftover memory.
    if (r->pos + size > r->data->size())
        png_error(png, "short");
    std::memcpy(out, r->data->data() + r->pos, size);
    r->pos += size;
}

// libpng's RGBA: expanded, stripped to 8 bits, grey to RGB, tRNS to alpha.
inline Bytes ReadWithLibpng(const Bytes& file)
{
    Reader r{&file, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Bytes pixels;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
                return {};
    }
    png_set_read_fn(png, &r, ReadCallback);
    png_read_info(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    // Adds an opaque alpha byte only where expansion gave none, so a row is w * 4 bytes in either
    // case, which the buffer below relies on.
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const size_t w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    pixels.resize(w * h * 4);
    std::vector<png_bytep> rows;
    for (size_t y = 0; y < h; ++y)
        rows.push_back(pixels.data() + y * w * 4);
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return pixels;
}

}  // namespace pngref
