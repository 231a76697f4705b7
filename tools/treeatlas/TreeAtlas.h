#pragma once
// The forest's billboard atlases. Each tree is drawn on the CPU, seen from
// kImages azimuths, into one cell of a row of its own: the diffuse atlas
// (colour, alpha where the tree covers), the normal atlas (the billboard's
// right, up and toward-the-eye axes in red, green and blue) and a copy of the
// diffuse lit by a fixed sun for drawing without shaders. The same trees and
// pictures give the same bytes every run.

#include <cstdint>
#include <string>
#include <vector>

namespace treeatlas {

constexpr int kImages = 8;     // azimuths per tree
constexpr int kCell = 128;     // pixels of one image, square
constexpr int kAtlasSide = 1024;
constexpr int kMaxTrees = kAtlasSide / kCell;

// A picture as 8-bit RGBA rows, top row first.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

// Reads a PNG file as RGBA; false when it cannot be read or decoded.
bool ReadPng(const std::string& path, Picture* out);

// Looks a picture up by the name a tree's map bank gives it; null when absent.
using PictureSource = const Picture* (*)(const std::string& name, void* context);

struct Atlases {
    Picture diffuse, normal, lit;
    // Per tree, kImages images of 8 floats: the corners' coordinates as the
    // runtime reads them (before its texture flip).
    std::vector<std::vector<float>> coords;
};

// Draws tree `row` (its .atr bytes) into the atlases. False with `error` set
// when the tree does not load or compute, or the row is past the atlas.
bool DrawTree(const std::vector<uint8_t>& atr, int row, PictureSource pictures, void* context, Atlases& out,
              std::string* error);
void ClearAtlases(Atlases& out);

// The tree's bytes with its billboard coordinates (section 10000) and a map
// bank naming the diffuse and normal atlases appended.
std::vector<uint8_t> WithBillboards(const std::vector<uint8_t>& atr, const std::vector<float>& coords,
                                    const std::string& diffuseName, const std::string& normalName);

// A DDS file of one DXT5 level.
std::vector<uint8_t> EncodeDds(const Picture& picture);

}  // namespace treeatlas
