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

// The composite leaf map: every leaf and frond picture the trees name, each
// once, side by side with an empty gutter between them.
struct LeafPlace {
    int x = 0, y = 0, width = 0, height = 0;
};
struct LeafComposite {
    Picture picture;
    std::vector<std::string> names;  // in the order placed
    std::vector<LeafPlace> places;
    const LeafPlace* Find(const std::string& name) const;
};

// The leaf pictures (layer 0 of each leaf map, in order) and then the frond
// pictures a tree's map bank names; false when the tree does not load.
bool LeafPictureNames(const std::vector<uint8_t>& atr, std::vector<std::string>* leaves,
                      std::vector<std::string>* fronds);

// Packs the pictures of `names` (repeats once). A picture that cannot be read
// takes a small opaque white patch, so its leaves show their own colour.
// False when they do not fit the largest map.
bool PackLeafComposite(const std::vector<std::string>& names, PictureSource pictures, void* context,
                       LeafComposite& out, std::string* error);

// The 8 corner coordinates of a placed picture as the runtime reads them
// (before its texture flip): leaf cards start at their top left corner and
// go clockwise; fronds start at the top right and go anticlockwise.
std::vector<float> LeafCardCorners(const LeafComposite& map, const LeafPlace& place);
std::vector<float> FrondCorners(const LeafComposite& map, const LeafPlace& place);

// The forest's self-shadow map: soft patches of shade that tile both ways.
Picture SelfShadowPicture();

// What treeatlas adds to one tree: its billboard, leaf and frond coordinates
// (section 10000) and a map bank naming the composite maps.
struct TreeComposites {
    std::vector<float> billboards, leaves, fronds;
    std::string billboardDiffuse, billboardNormal, leafMap, selfShadowMap;
};
std::vector<uint8_t> WithComposites(const std::vector<uint8_t>& atr, const TreeComposites& c);

// A DDS file of one DXT5 level.
std::vector<uint8_t> EncodeDds(const Picture& picture);

}  // namespace treeatlas
