#pragma once
// Source pictures of bitmaptool: PNG (through libpng) and uncompressed .bmp
// files read into 8-bit RGBA, with the file's own palette kept for indexed
// pictures, and the box-filtered levels of a mip chain.

#include <cstdint>
#include <string>
#include <vector>

namespace bitmaptool {

struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;      // width x height x 4, top row first
    std::vector<uint8_t> indices;   // indexed sources: one palette index per texel
    std::vector<uint8_t> palette;   // indexed sources: entries of red, green, blue, alpha
    std::vector<uint8_t> file;      // the whole source file as read
    bool png = false;
    bool alpha = false;             // the source has an alpha channel or transparent entries
};

// Reads a .png or .bmp file (by its content); false with `error` set when the
// file cannot be read or is not a picture this tool takes.
bool LoadPicture(const std::string& path, Picture* out, std::string* error);

// The next mip level: each texel the rounded mean of the 2 x 2 block above it
// (of the 2 x 1 or 1 x 2 block once a side is 1).
std::vector<uint8_t> BoxFilter(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height);

// Texels copied into a larger, zero-filled picture (top-left aligned).
std::vector<uint8_t> PadPicture(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height, uint32_t toWidth,
                                uint32_t toHeight);

}  // namespace bitmaptool
