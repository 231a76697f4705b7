/*
 * Draws trees in software into a grid of billboard cells, packs leaf and frond pictures into one
 * map, and encodes the results for the runtime. DrawTree computes a tree, projects its branches,
 * fronds and leaves once per viewing direction, and fills one atlas row plus that row's texture
 * corners. For the leaf map, the names from LeafPictureNames go to PackLeafComposite, whose places
 * LeafCardCorners and FrondCorners turn into coordinates. WithComposites appends such coordinates
 * and the map names to the tree's bytes, and EncodeDds turns a finished picture into a texture
 * file. Pictures come from a callback as pointers that are kept while a function works, so they
 * must stay valid until it returns.
 */
#include "tools/treeatlas/TreeAtlas.h"

#include <png.h>
#include <squish.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Arbor/Include/ArborRT.h"
#include "tools/common/ToolWriter.h"

namespace treeatlas {
namespace {

constexpr float kAtlasPi = 3.14159265358979f;
// Pixels whose alpha is below the forest's alpha test stay empty.
constexpr int kAtlasAlphaCut = 84;
// The seed the game computes its trees with.
constexpr int kAtlasTreeSeed = 1;

// A triangle corner after projection. The view is parallel, so plain barycentric weights
// interpolate these fields without a perspective divide.
struct AtlasVertex {
    float x, y, depth;  // pixel position in the atlas, distance toward the eye
    float u, v;         // picture coordinates
    float n[3];         // normal in billboard axes (right, up, toward the eye)
};

// One viewing direction and the cell it draws into. right and toward are perpendicular horizontal
// unit vectors, and z is up. width and height are the tree's extent, which is stretched to fill a
// square cell, so the two axes scale independently.
struct AtlasView {
    float right[2], toward[2];
    float width, height;
    int cellX, cellY;

    // Picture rows run downward, so z is flipped: a point on the z axis at p[2] = 0 lands at
    // mid-cell on the bottom edge, and one at p[2] = height lands on the top edge.
    AtlasVertex Project(const float* p, float u, float v, const float* n) const
    {
        AtlasVertex out;
        out.x = float(cellX) + (( p[0] * right[0] + p[1] * right[1]) / width + 0.5f) * float(kCell);
        out.y = float(cellY) + (1.0f - p[2] / height) * float(kCell);
        out.depth = p[0] * toward[0] + p[1] * toward[1];
        out.u = u, out.v = v;
        const float nr = n[0] * right[0] + n[1] * right[1], nt = n[0] * toward[0] + n[1] * toward[1];
        const float len = std::sqrt(nr * nr + n[2] * n[2] + nt * nt);
        // Normals may come in at any length, as those from AtlasLeaves do. A zero normal avoids
        // the division here and is turned toward the eye below.
        const float k = len > 0.0f ? 1.0f / len : 0.0f;
        out.n[0] = nr * k, out.n[1] = n[2] * k, out.n[2] = nt * k;
        if (len == 0.0f)
            out.n[2] = 1.0f;
        return out;
    }
};

// One tree's surfaces: a flat colour or a picture, alpha-tested.
struct AtlasSurface {
    // Not owned. Null means the flat colour alone; otherwise each texel is multiplied by the
    // colour.
    const Picture* picture = nullptr;
    uint8_t colour[4] = {128, 96, 64, 255};
};

// The depth buffer has one float per atlas pixel and means something only where the diffuse alpha
// is already nonzero.
struct AtlasTarget {
    Atlases& out;
    std::vector<float>& depth;
    int x0, y0;  // the cell's corner
};

// Takes the nearest texel, repeating the picture outside 0..1, and tints it with the surface
// colour.
void AtlasSample(const AtlasSurface& s, float u, float v, float* rgba)
{
    for (int k = 0; k < 4; ++k)
        rgba[k] = float(s.colour[k]) / 255.0f;
    if (!s.picture || s.picture->width < 1 || s.picture->height < 1)
        return;
    // Subtracting the floor wraps negatives too: -0.25 becomes 0.75. For a tiny negative u the
    // result can round to exactly 1, which would index one texel past the row, so the index is
    // clamped.
    const float fu = u - std::floor(u), fv = v - std::floor(v);
    const int x = std::min(s.picture->width - 1, int(fu * float(s.picture->width)));
    const int y = std::min(s.picture->height - 1, int(fv * float(s.picture->height)));
    const uint8_t* t = &s.picture->rgba[(size_t(y) * size_t(s.picture->width) + size_t(x)) * 4];
    for (int k = 0; k < 4; ++k)
        rgba[k] *= float(t[k]) / 255.0f;
}

// Adding 0.5 before the cut rounds to nearest: 0.5 becomes 128, the middle value of the normal
// picture.
uint8_t AtlasByte(float f) { return uint8_t(std::clamp(f, 0.0f, 1.0f) * 255.0f + 0.5f); }

// Tests each pixel for coverage, then depth, then alpha, and writes the survivors to all three
// pictures at the same index, so the pictures keep identical outlines.
void AtlasTriangle(AtlasTarget& t, const AtlasVertex& a, const AtlasVertex& b, const AtlasVertex& c,
                   const AtlasSurface& s)
{
    // Twice the signed area. The weights below are divided by it, so they come out positive inside
    // for either winding and both sides of a surface are drawn. Slivers are dropped before they
    // can blow up that division.
    const float area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    if (std::fabs(area) < 1e-8f)
        return;
    // The bounds are clipped to the cell, because parts that overhang the billboard would
    // otherwise paint into a neighbouring tree or view.
    const int minX = std::max(t.x0, int(std::floor(std::min({a.x, b.x, c.x}))));
    const int maxX = std::min(t.x0 + kCell - 1, int(std::ceil(std::max({a.x, b.x, c.x}))));
    const int minY = std::max(t.y0, int(std::floor(std::min({a.y, b.y, c.y}))));
    const int maxY = std::min(t.y0 + kCell - 1, int(std::ceil(std::max({a.y, b.y, c.y}))));
    // The lit copy's sun: from above and in front of the billboard.
    static const float kSun[3] = {0.0f, 0.8f, 0.6f};
    for (int y = minY; y <= maxY; ++y)
        for (int x = minX; x <= maxX; ++x) {
            const float px = float(x) + 0.5f, py = float(y) + 0.5f;
            const float wa = ((b.x - px) * (c.y - py) - (b.y - py) * (c.x - px)) / area;
            const float wb = ((c.x - px) * (a.y - py) - (c.y - py) * (a.x - px)) / area;
            const float wc = 1.0f - wa - wb;
            if (wa < 0.0f || wb < 0.0f || wc < 0.0f)
                continue;
            const size_t i = size_t(y) * kAtlasSide + size_t(x);
            const float depth = wa * a.depth + wb * b.depth + wc * c.depth;
            // An opaque alpha marks a pixel as taken. On an empty one the stored depth is ignored,
            // so parts behind the trunk axis, whose depth is negative, still get drawn. At equal
            // depth the first surface stays.
            if (t.out.diffuse.rgba[i * 4 + 3] != 0 && depth <= t.depth[i])
                continue;
            float rgba[4];
            AtlasSample(s, wa * a.u + wb * b.u + wc * c.u, wa * a.v + wb * b.v + wc * c.v, rgba);
            // Rejected before the depth is stored, so a hole in a leaf does not hide what lies
            // behind it. A rounded alpha of 83 is dropped and 84 is kept.
            if (AtlasByte(rgba[3]) < kAtlasAlphaCut)
                continue;
            float n[3];
            for (int k = 0; k < 3; ++k)
                n[k] = wa * a.n[k] + wb * b.n[k] + wc * c.n[k];
            // Blending unit normals shortens them, and opposite ones can cancel to zero, so the
            // length is restored where there is one.
            const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            for (float& f : n)
                f = len > 0.0f ? f / len : 0.0f;
            // Light runs from 0.45, facing away from the sun, to 1.0. A normal straight at the eye
            // gives 0.45 + 0.55 * 0.6 = 0.78.
            const float light = 0.45f + 0.55f * std::max(0.0f, n[0] * kSun[0] + n[1] * kSun[1] + n[2] * kSun[2]);
            t.depth[i] = depth;
            for (int k = 0; k < 3; ++k) {
                t.out.diffuse.rgba[i * 4 + size_t(k)] = AtlasByte(rgba[k]);
                t.out.normal.rgba[i * 4 + size_t(k)] = AtlasByte(n[k] * 0.5f + 0.5f);
                t.out.lit.rgba[i * 4 + size_t(k)] = AtlasByte(rgba[k] * light);
            }
            // Partly transparent texels that passed the cut become fully opaque, and this is also
            // the mark the depth test reads for later triangles.
            t.out.diffuse.rgba[i * 4 + 3] = t.out.normal.rgba[i * 4 + 3] = t.out.lit.rgba[i * 4 + 3] = 255;
        }
}

// Draws level 0 of a strip set. A set lacking strips or positions adds nothing, while missing
// texture coordinates read as 0 and missing normals as straight up.
void AtlasStrips(AtlasTarget& t, const AtlasView& view, const CArborRT::SStripSet& s, const AtlasSurface& surface)
{
    if (s.lodCount < 1 || !s.stripCounts || !s.stripLengths || !s.strips || !s.positions)
        return;
    static const float kUp[3] = {0, 0, 1};
    auto vertex = [&](int i) {
        const float* uv = s.texCoords[0] ? s.texCoords[0] + size_t(i) * 2 : nullptr;
        return view.Project(s.positions + size_t(i) * 3, uv ? uv[0] : 0.0f, uv ? uv[1] : 0.0f,
                            s.normals ? s.normals + size_t(i) * 3 : kUp);
    };
    for (int strip = 0; strip < s.stripCounts[0]; ++strip) {
        const int32_t* index = s.strips[0][strip];
        for (int i = 0; i + 2 < s.stripLengths[0][strip]; ++i) {
            // A strip of n indices yields n - 2 triangles. Those with a repeated index have no
            // area and are skipped before any projection. The alternating winding of a strip needs
            // no correction, since AtlasTriangle accepts both.
            if (index[i] == index[i + 1] || index[i + 1] == index[i + 2] || index[i] == index[i + 2])
                continue;
            AtlasTriangle(t, vertex(index[i]), vertex(index[i + 1]), vertex(index[i + 2]), surface);
        }
    }
}

// Draws each leaf as a flat card facing the eye. The corners move only along the view's right axis
// and z, so all four share the depth of the leaf's centre.
void AtlasLeaves(AtlasTarget& t, const AtlasView& view, const CArborRT::SGeometry::SLeaf& leaf,
                 const std::vector<AtlasSurface>& maps, const float* crownCentre)
{
    if (!leaf.centers || !leaf.cards || !leaf.cardIndices)
        return;
    // Corners 0..3 of a card: left top, right top, right bottom, left bottom.
    static const float kSide[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
    for (int i = 0; i < leaf.leafCount; ++i) {
        const CArborRT::SLeafCard& card = leaf.cards[leaf.cardIndices[i]];
        if (!card.texCoords || card.width <= 0.0f)
            continue;
        const float* c = leaf.centers + size_t(i) * 3;
        // A crown reads as round: its leaves face out from its centre.
        const float n[3] = {c[0] - crownCentre[0], c[1] - crownCentre[1], c[2] - crownCentre[2]};
        // Two texture entries (as grown and mirrored) per leaf map.
        const int map = leaf.mapIndices ? leaf.mapIndices[i] / 2 : 0;
        // Index 5 selects map 2. A number outside the list falls back to the default flat colour
        // instead of reading past the end. The surface is a copy, so the tint below stays with
        // this leaf.
        AtlasSurface surface = map >= 0 && size_t(map) < maps.size() ? maps[size_t(map)] : AtlasSurface{};
        if (leaf.colors) {
            // The first of the leaf's four colour words is used, low byte first: 0x204060 tints by
            // 96, 64, 32. Alpha keeps the surface's own value.
            const uint32_t w = leaf.colors[size_t(i) * 4];
            for (int k = 0; k < 3; ++k)
                surface.colour[k] = uint8_t(w >> (8 * k));
        }
        AtlasVertex v[4];
        for (int k = 0; k < 4; ++k) {
            const float h = 0.5f * card.width * kSide[k][0], up = 0.5f * card.height * kSide[k][1];
            const float p[3] = {c[0] + view.right[0] * h, c[1] + view.right[1] * h, c[2] + up};
            v[k] = view.Project(p, card.texCoords[k * 2], card.texCoords[k * 2 + 1], n);
        }
        // Both halves share the diagonal from corner 0 to corner 2, and the order matches kSide
        // and the card's texture coordinates.
        AtlasTriangle(t, v[0], v[1], v[2], surface);
        AtlasTriangle(t, v[0], v[2], v[3], surface);
    }
}

// A missing name or picture gives the default brown. With average set only the mean colour is
// kept, otherwise the surface keeps the pointer to the picture.
AtlasSurface AtlasSurfaceOf(const char* name, PictureSource pictures, void* context, bool average)
{
    AtlasSurface s;
    const Picture* p = name && *name ? pictures(name, context) : nullptr;
    if (!p || p->width < 1)
        return s;
    if (!average) {
        s.picture = p;
        // White leaves the picture's colours unchanged; AtlasLeaves may replace it with a leaf's
        // tint.
        std::fill(s.colour, s.colour + 4, uint8_t(255));
        return s;
    }
    // Bark far off is its picture's mean colour.
    uint64_t sum[3] = {};
    // Every texel counts equally, whatever its alpha. The sums are 64-bit because a white 8192 x
    // 8192 picture already exceeds 32 bits.
    const size_t texels = size_t(p->width) * size_t(p->height);
    for (size_t i = 0; i < texels; ++i)
        for (int k = 0; k < 3; ++k)
            sum[k] += p->rgba[i * 4 + size_t(k)];
    for (int k = 0; k < 3; ++k)
        s.colour[k] = uint8_t(sum[k] / texels);
    s.colour[3] = 255;
    return s;
}

}  // namespace

// Uses libpng's simplified reader, which converts the file's own layout to 8-bit RGBA. When this
// returns false, out may already have been resized, so its contents count only on success.
bool ReadPng(const std::string& path, Picture* out)
{
    std::vector<uint8_t> file;
    if (!tools::ReadFile(path, &file))
        return false;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    bool ok = png_image_begin_read_from_memory(&image, file.data(), file.size());
    if (ok) {
        // The format must be set between the two read calls: PNG_IMAGE_SIZE and the final read
        // both depend on it.
        image.format = PNG_FORMAT_RGBA;
        out->width = int(image.width), out->height = int(image.height);
        out->rgba.resize(PNG_IMAGE_SIZE(image));
        ok = png_image_finish_read(&image, nullptr, out->rgba.data(), 0, nullptr);
    }
    png_image_free(&image);
    return ok;
}

// Zero alpha is what marks a pixel as empty for AtlasTriangle, so this must come before the first
// drawing. DrawTree does it itself when the atlases have no pixels yet.
void ClearAtlases(Atlases& out)
{
    for (Picture* p : {&out.diffuse, &out.normal, &out.lit}) {
        p->width = p->height = kAtlasSide;
        p->rgba.assign(size_t(kAtlasSide) * kAtlasSide * 4, 0);
    }
    out.coords.clear();
}

// Every check comes before the first triangle, so a tree that fails leaves its row as it was.
// Depth starts over at each call while the atlas keeps its pixels, so a row is expected to be
// clear when its tree is drawn.
bool DrawTree(const std::vector<uint8_t>& atr, int row, PictureSource pictures, void* context, Atlases& out,
              std::string* error)
{
    if (row < 0 || row >= kMaxTrees) {
        *error = "the atlas holds " + std::to_string(kMaxTrees) + " trees";
        return false;
    }
    if (out.diffuse.rgba.empty())
        ClearAtlases(out);
    CArborRT tree;
    if (!tree.LoadTree(atr.data(), atr.size())) {
        *error = CArborRT::GetCurrentError();
        return false;
    }
    tree.SetBranchLightingMethod(0);
    tree.SetLeafLightingMethod(0);
    tree.SetFrondLightingMethod(0);
    if (!tree.Compute(nullptr, kAtlasTreeSeed, true)) {
        *error = "the tree does not compute";
        return false;
    }
    CArborRT::SGeometry g;
    tree.GetGeometry(g, CArborRT::kBranches | CArborRT::kFronds | CArborRT::kLeaves | CArborRT::kBillboard);
    const float width = g.billboard.width, height = g.billboard.height;
    // Written as negations so that NaN is refused along with zero and negative sizes; Project
    // divides by both.
    if (!(width > 0.0f) || !(height > 0.0f)) {
        *error = "the tree has no extent";
        return false;
    }
    CArborRT::SMapBank bank;
    tree.GetMapBank(bank);
    const AtlasSurface bark = AtlasSurfaceOf(bank.branchMaps ? bank.branchMaps[0] : nullptr, pictures, context, true);
    // The first frond map serves all fronds of the tree.
    const AtlasSurface frond = AtlasSurfaceOf(bank.frondCount ? bank.frondMaps[0][0] : nullptr, pictures, context, false);
    std::vector<AtlasSurface> leafMaps;
    // A map without a picture still takes an entry, since AtlasLeaves finds maps by position.
    for (uint32_t i = 0; i < bank.leafCount; ++i)
        leafMaps.push_back(AtlasSurfaceOf(bank.leafMaps[i][0], pictures, context, false));
    float box[6] = {};
    tree.GetBoundingBox(box);
    // The point the leaves face away from: the middle of the box horizontally, and 60% of its top
    // height, so a top at 10 gives 6.
    const float crown[3] = {(box[0] + box[3]) * 0.5f, (box[1] + box[4]) * 0.5f, box[5] * 0.6f};

    // One buffer serves all images of the row, because clipping to the cells keeps them from
    // touching each other's pixels.
    std::vector<float> depth(size_t(kAtlasSide) * kAtlasSide, 0.0f);
    std::vector<float> coords;
    for (int image = 0; image < kImages; ++image) {
        // Image i is shown while the eye's azimuth about the tree lies in
        // [i, i + 1) x 360 / kImages degrees: it is drawn from the middle.
        const float a = (float(image) + 0.5f) * 2.0f * kAtlasPi / float(kImages);
        // With the eye at azimuth 90 degrees, toward is (0, 1) and right is (-1, 0). The column
        // selects the image and the row selects the tree.
        AtlasView view{{-std::sin(a), std::cos(a)}, {std::cos(a), std::sin(a)}, width, height, image * kCell, row * kCell};
        AtlasTarget target{out, depth, view.cellX, view.cellY};
        AtlasStrips(target, view, g.branches, bark);
        AtlasStrips(target, view, g.fronds, frond);
        if (g.leafLodCount > 0 && g.leaves)
            AtlasLeaves(target, view, g.leaves[0], leafMaps, crown);
        // Corners: 0 top right, 1 top left, 2 bottom left, 3 bottom right.
        // The runtime reads the trees with its texture flip, which negates t.
        const float uL = float(view.cellX) / kAtlasSide, uR = float(view.cellX + kCell) / kAtlasSide;
        const float vT = float(view.cellY) / kAtlasSide, vB = float(view.cellY + kCell) / kAtlasSide;
        // Eight floats per image, four (s, t) pairs in the corner order above, appended image
        // after image.
        const float corners[8] = {uR, -vT, uL, -vT, uL, -vB, uR, -vB};
        coords.insert(coords.end(), corners, corners + 8);
    }
    // Rows may arrive in any order: drawing row 3 first makes four entries, with 0 to 2 left
    // empty.
    if (out.coords.size() <= size_t(row))
        out.coords.resize(size_t(row) + 1);
    out.coords[size_t(row)] = coords;
    return true;
}

// names and places run in parallel. The returned pointer leads into places and does not survive
// the next packing.
const LeafPlace* LeafComposite::Find(const std::string& name) const
{
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name)
            return &places[i];
    return nullptr;
}

// Appends to both lists without clearing them. Maps without a name become empty strings, so for
// lists that start empty a position equals the map's index in the tree.
bool LeafPictureNames(const std::vector<uint8_t>& atr, std::vector<std::string>* leaves,
                      std::vector<std::string>* fronds)
{
    CArborRT tree;
    if (!tree.LoadTree(atr.data(), atr.size()))
        return false;
    CArborRT::SMapBank bank;
    tree.GetMapBank(bank);
    for (uint32_t i = 0; i < bank.leafCount; ++i)
        leaves->push_back(bank.leafMaps[i][0] ? bank.leafMaps[i][0] : "");
    for (uint32_t i = 0; i < bank.frondCount; ++i)
        fronds->push_back(bank.frondMaps[i][0] ? bank.frondMaps[i][0] : "");
    return true;
}

// Packs each distinct name once. On failure names and places may hold only part of the list, and
// the picture is not rebuilt.
bool PackLeafComposite(const std::vector<std::string>& names, PictureSource pictures, void* context,
                       LeafComposite& out, std::string* error)
{
    // Mip levels down to an eighth of a picture stay clear of its neighbours.
    constexpr int kGutter = 8, kSide = 512, kLargestHeight = 4096;
    static const Picture kWhitePatch{4, 4, std::vector<uint8_t>(4 * 4 * 4, 255)};
    std::vector<std::pair<std::string, const Picture*>> todo;
    for (const std::string& name : names) {
        if (std::any_of(todo.begin(), todo.end(), [&](const auto& t) { return t.first == name; }))
            continue;
        const Picture* p = name.empty() ? nullptr : pictures(name, context);
        todo.emplace_back(name, p && p->width > 0 && p->height > 0 ? p : &kWhitePatch);
    }
    // Tallest first, on shelves across the map.
    std::stable_sort(todo.begin(), todo.end(),
                     [](const auto& a, const auto& b) { return a.second->height > b.second->height; });
    out.names.clear();
    out.places.clear();
    // x and y are the next free corner, and shelf is the tallest picture on the current shelf.
    int x = kGutter, y = kGutter, shelf = 0;
    for (const auto& [name, p] : todo) {
        // With a gutter on both sides the widest picture that fits is 512 - 16 = 496 pixels.
        if (p->width + 2 * kGutter > kSide) {
            *error = "the picture " + name + " is wider than the leaf map";
            return false;
        }
        // After a 256-wide picture at x = 8 the next starts at 272. Another of that width would
        // need 272 + 256 + 8 = 536, so it opens a new shelf below the tallest one so far.
        if (x + p->width + kGutter > kSide) {
            x = kGutter;
            y += shelf + kGutter;
            shelf = 0;
        }
        out.names.push_back(name);
        out.places.push_back({x, y, p->width, p->height});
        x += p->width + kGutter;
        shelf = std::max(shelf, p->height);
    }
    int height = kSide;
    // Doubling from 512 keeps the height a power of two: a need of 600 gives 1024.
    while (height < y + shelf + kGutter)
        height *= 2;
    if (height > kLargestHeight) {
        *error = "the leaf pictures do not fit the leaf map";
        return false;
    }
    out.picture.width = kSide, out.picture.height = height;
    out.picture.rgba.assign(size_t(kSide) * size_t(height) * 4, 0);
    for (size_t i = 0; i < todo.size(); ++i) {
        const Picture& p = *todo[i].second;
        const LeafPlace& at = out.places[i];
        for (int row = 0; row < p.height; ++row)
            std::memcpy(&out.picture.rgba[(size_t(at.y + row) * size_t(kSide) + size_t(at.x)) * 4],
                        &p.rgba[size_t(row) * size_t(p.width) * 4], size_t(p.width) * 4);
    }
    return true;
}

namespace {

// A place's edges in map coordinates, half a texel inside; t is given
// negated, as the runtime's texture flip reads it.
struct LeafEdges {
    float left, right, top, bottom;
};
// The half texel keeps bilinear filtering at full size inside the picture: x = 8 and width 64 in a
// 512-wide map give 8.5 / 512 and 71.5 / 512.
LeafEdges LeafEdgesOf(const LeafComposite& map, const LeafPlace& at)
{
    const float w = float(map.picture.width), h = float(map.picture.height);
    return {(float(at.x) + 0.5f) / w, (float(at.x + at.width) - 0.5f) / w, -(float(at.y) + 0.5f) / h,
            -(float(at.y + at.height) - 0.5f) / h};
}

}  // namespace

// Left top, right top, right bottom, left bottom: the corner order AtlasLeaves uses for cards.
std::vector<float> LeafCardCorners(const LeafComposite& map, const LeafPlace& place)
{
    const LeafEdges e = LeafEdgesOf(map, place);
    return {e.left, e.top, e.right, e.top, e.right, e.bottom, e.left, e.bottom};
}

// Starts at the right top and goes to the left, the order DrawTree uses for billboards, so it is
// not interchangeable with LeafCardCorners.
std::vector<float> FrondCorners(const LeafComposite& map, const LeafPlace& place)
{
    const LeafEdges e = LeafEdgesOf(map, place);
    return {e.right, e.top, e.left, e.top, e.left, e.bottom, e.right, e.bottom};
}

// Uses no random state, so each run gives the same picture.
Picture SelfShadowPicture()
{
    // Value noise on a 16 x 16 lattice that wraps, smoothed, then cut into
    // patches of shade between 0.55 and full light.
    constexpr int kSide = 256, kLattice = 16;
    // Hashes a lattice point to 0..1. The masks make column 16 read as column 0, which lets the
    // picture tile without a seam, and they keep the products within int.
    auto lattice = [](int i, int j) {
        uint32_t h = uint32_t((i & (kLattice - 1)) * 73856093) ^ uint32_t((j & (kLattice - 1)) * 19349663);
        h = (h ^ (h >> 13)) * 0x5bd1e995u;
        h ^= h >> 15;
        return float(h & 0xFFFF) / 65535.0f;
    };
    // The slope is zero at both ends, so neighbouring lattice cells meet without a visible crease.
    auto smooth = [](float f) { return f * f * (3.0f - 2.0f * f); };
    Picture p;
    p.width = p.height = kSide;
    p.rgba.resize(size_t(kSide) * kSide * 4);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            // Each lattice cell spans 16 pixels: x = 24 gives 1.5, so the blend is halfway between
            // columns 1 and 2.
            const float fx = float(x) * kLattice / kSide, fy = float(y) * kLattice / kSide;
            const int ix = int(fx), iy = int(fy);
            const float sx = smooth(fx - float(ix)), sy = smooth(fy - float(iy));
            const float top = lattice(ix, iy) + (lattice(ix + 1, iy) - lattice(ix, iy)) * sx;
            const float bottom = lattice(ix, iy + 1) + (lattice(ix + 1, iy + 1) - lattice(ix, iy + 1)) * sx;
            const float n = top + (bottom - top) * sy;
            // Noise up to 0.35 gives full shade, 0.65 and above gives full light, and 0.5 lies
            // midway at 0.775, stored as 198.
            const float light = 0.55f + 0.45f * smooth(std::clamp((n - 0.35f) / 0.3f, 0.0f, 1.0f));
            uint8_t* px = &p.rgba[(size_t(y) * kSide + size_t(x)) * 4];
            px[0] = px[1] = px[2] = AtlasByte(light);
            px[3] = 255;
        }
    return p;
}

// The tree's own bytes come first and unchanged; the tokens that follow are written in a fixed
// order, with optional parts left out whole.
std::vector<uint8_t> WithComposites(const std::vector<uint8_t>& atr, const TreeComposites& c)
{
    tools::ByteWriter w;
    w.Raw(atr.data(), atr.size());
    auto text = [&](const std::string& s) {
        w.I32(int32_t(s.size()));
        w.Raw(s);
    };
    // The count is in groups of eight floats, four corners each, so 16 values are written as 2.
    // The lists must be multiples of eight or the count would disagree with the data. An empty
    // list writes no token either.
    auto coords = [&](int32_t token, const std::vector<float>& values) {
        if (values.empty())
            return;
        w.I32(token);
        w.I32(int32_t(values.size() / 8));
        for (float f : values)
            w.F32(f);
    };
    w.I32(10000);
    coords(10002, c.leaves);
    coords(10003, c.billboards);
    coords(10004, c.fronds);
    if (!c.leafMap.empty()) {
        w.I32(10005);
        text(c.leafMap);
    }
    w.I32(10001);
    w.I32(60000);
    // The leaf map's name goes out a second time here, under the same condition as above, so both
    // mentions appear or neither does.
    if (!c.leafMap.empty()) {
        w.I32(60005);
        w.I32(70000);
        w.I32(70002);
        text(c.leafMap);
        w.I32(70001);
    }
    // Unlike the leaf and self-shadow maps, the billboard pair is written even when its names are
    // empty.
    w.I32(60009);
    w.I32(70000);
    w.I32(70002);
    text(c.billboardDiffuse);
    w.I32(70004);
    text(c.billboardNormal);
    w.I32(70001);
    if (!c.selfShadowMap.empty()) {
        w.I32(60006);
        text(c.selfShadowMap);
    }
    w.I32(60001);
    return w.Bytes();
}

// Expects a picture at least one pixel on each side. The 128 bytes of magic and header are
// followed by the levels, largest first, without gaps.
std::vector<uint8_t> EncodeDds(const Picture& picture)
{
    constexpr uint32_t kCaps = 0x1, kHeight = 0x2, kWidth = 0x4, kPixelFormat = 0x1000, kMipCount = 0x20000,
                       kLinearSize = 0x80000;
    constexpr uint32_t kFourCc = 0x4, kComplex = 0x8, kTexture = 0x1000, kMipMap = 0x400000;
    // The whole mip chain, each level the 2 x 2 mean of the one above, so
    // loading needs no filtering of its own.
    std::vector<Picture> levels{picture};
    // Runs until both sides are 1: 256 x 64 gives nine levels. A side that reaches 1 stays there
    // while the other keeps halving.
    while (levels.back().width > 1 || levels.back().height > 1) {
        const Picture& above = levels.back();
        Picture next;
        next.width = std::max(1, above.width / 2), next.height = std::max(1, above.height / 2);
        next.rgba.resize(size_t(next.width) * size_t(next.height) * 4);
        for (int y = 0; y < next.height; ++y)
            for (int x = 0; x < next.width; ++x)
                for (int k = 0; k < 4; ++k) {
                    int sum = 0;
                    for (int dy = 0; dy < 2; ++dy)
                        for (int dx = 0; dx < 2; ++dx) {
                            // The clamp matters once a side is 1: the same texel is then read
                            // twice and the mean stays right.
                            const int sx = std::min(above.width - 1, 2 * x + dx), sy = std::min(above.height - 1, 2 * y + dy);
                            sum += above.rgba[(size_t(sy) * size_t(above.width) + size_t(sx)) * 4 + size_t(k)];
                        }
                    // Adding 2 rounds the mean to nearest: a sum of 7 gives 2.
                    next.rgba[(size_t(y) * size_t(next.width) + size_t(x)) * 4 + size_t(k)] = uint8_t((sum + 2) / 4);
                }
        levels.push_back(std::move(next));
    }
    tools::ByteWriter w;
    w.Raw("DDS ", 4);
    w.U32(124);
    w.U32(kCaps | kHeight | kWidth | kPixelFormat | kMipCount | kLinearSize);
    w.U32(uint32_t(picture.height));
    w.U32(uint32_t(picture.width));
    w.U32(uint32_t(squish::GetStorageRequirements(picture.width, picture.height, squish::kDxt5)));
    w.U32(0);  // depth
    w.U32(uint32_t(levels.size()));
    w.Zeros(11 * 4);
    w.U32(32);  // pixel format
    w.U32(kFourCc);
    w.Raw("DXT5", 4);
    w.Zeros(5 * 4);
    w.U32(kTexture | kComplex | kMipMap);
    w.Zeros(4 * 4);
    for (const Picture& level : levels) {
        // The space is appended first and the address taken afterwards, because growing the buffer
        // may move it. A block covers 4 x 4 pixels in 16 bytes, so even the 1 x 1 level takes 16.
        const size_t at = w.Pos();
        w.Zeros(size_t(squish::GetStorageRequirements(level.width, level.height, squish::kDxt5)));
        squish::CompressImage(level.rgba.data(), level.width, level.height, w.Bytes().data() + at,
                              squish::kDxt5 | squish::kColourRangeFit);
    }
    return w.Bytes();
}

}  // namespace treeatlas
