// The course placement list: what is written reads back field for field; a
// bad record is refused with a message naming it while the rest is kept; a
// list whose layout does not hold is refused whole.

#include "Shared/Utilities/SHPlacements.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

namespace {

// Values no record may carry: the spoiled cases put these, and minus infinity, into single fields,
// and the reader has to refuse each such record as not finite.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Sets just the fields named here; the others keep what a new tShape holds. The read-back test
// compares whole shapes byte by byte, so those other fields must survive the round trip too.
tSHPlacements::tShape Shape(int32_t kind, float z, float radius, float length = 0.0f, float angle = 0.0f)
{
    tSHPlacements::tShape s;
    s.kind = kind;
    s.position[2] = z;
    s.dimensions[0] = radius;
    s.dimensions[1] = length;
    s.angles[0] = angle;
    return s;
}

// Two tree types, two objects, three trees.
tSHPlacements Sample()
{
    // The counts of this sample are built into the tests: 2 tree types with 3 + 2 = 5 shapes, 2
    // objects and 3 trees. Changing one means changing the expected size and the case table as
    // well.
    tSHPlacements list;
    list.treeTypes = {{"broadleaf", {Shape(1, 0, 20, 200), Shape(1, 170, 10, 120, 50), Shape(0, 300, 150)}},
                      {"shrub", {Shape(0, 50, 70), Shape(0, 40, 45)}}};
    tSHPlacements::tObject bench;
    bench.name = "bench";
    bench.position = pvector(-26300, -11000, 12.5f);
    bench.heading = 3.14159f;
    bench.extra[1] = 2.0f;
    // Copied from the bench, so heading and extra are the same and only name and x tell the two
    // objects apart.
    tSHPlacements::tObject sign = bench;
    sign.name = "sign";
    sign.position.x = -27700;
    list.objects = {bench, sign};
    for (int i = 0; i < 3; ++i) {
        tSHPlacements::tFoliage f;
        // Trees alternate between the types: 0, 1, 0 at x = 0, 1000, 2000. An odd thousand
        // therefore marks a shrub, which lets a tree's type be checked after types have been
        // dropped.
        f.treeType = i % 2;
        f.position = pvector(1000.0f * float(i), -500.0f, 20.0f);
        f.rotation = 0.5f * float(i);
        f.size = 1.0f + 0.1f * float(i);
        f.lightMask = 1 << i;
        f.distance = 100.0f * float(i);
        list.foliage.push_back(f);
    }
    return list;
}

// Accepts the empty string as well, so an object without a name has to be refused by the reader
// itself and not by this check.
bool Known(const char* name) { return std::string(name) != "mystery"; }

// Hands the same name check to the reader twice, for its two kinds of names. The list is returned
// even when reading fails, so that its error messages can be looked at.
tSHPlacements Read(const std::vector<uint8_t>& bytes, bool* ok = nullptr)
{
    tSHPlacements out;
    const bool read = SHPlacements_Read(bytes.data(), bytes.size(), &out, Known, Known);
    if (ok)
        *ok = read;
    return out;
}

TEST(SHPlacements, WrittenListReadsBackFieldForField)
{
    const tSHPlacements list = Sample();
    const std::vector<uint8_t> bytes = SHPlacements_Write(list);
    // The exact sum means that the file holds nothing but the header and its records, with no
    // filler between or after them.
    EXPECT_EQ(bytes.size(), kPlacementHeaderBytes + 2 * kPlacementTreeTypeBytes + 5 * kPlacementShapeBytes +
                                2 * kPlacementObjectBytes + 3 * kPlacementFoliageBytes);
    bool ok = false;
    const tSHPlacements back = Read(bytes, &ok);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(back.errors.empty());
    ASSERT_EQ(back.treeTypes.size(), 2u);
    for (size_t t = 0; t < 2; ++t) {
        EXPECT_EQ(back.treeTypes[t].name, list.treeTypes[t].name);
        ASSERT_EQ(back.treeTypes[t].shapes.size(), list.treeTypes[t].shapes.size());
        // One comparison covers all fields of the shape, including those Shape() does not set.
        for (size_t s = 0; s < list.treeTypes[t].shapes.size(); ++s)
            EXPECT_EQ(std::memcmp(&back.treeTypes[t].shapes[s], &list.treeTypes[t].shapes[s], sizeof(tSHPlacements::tShape)), 0);
    }
    ASSERT_EQ(back.objects.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(back.objects[i].name, list.objects[i].name);
        EXPECT_EQ(back.objects[i].position.x, list.objects[i].position.x);
        EXPECT_EQ(back.objects[i].position.z, list.objects[i].position.z);
        EXPECT_EQ(back.objects[i].heading, list.objects[i].heading);
        EXPECT_EQ(back.objects[i].extra[1], list.objects[i].extra[1]);
    }
    ASSERT_EQ(back.foliage.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const tSHPlacements::tFoliage &a = back.foliage[i], &b = list.foliage[i];
        EXPECT_EQ(a.treeType, b.treeType);
        EXPECT_EQ(a.position.x, b.position.x);
        EXPECT_EQ(a.position.y, b.position.y);
        EXPECT_EQ(a.rotation, b.rotation);
        EXPECT_EQ(a.size, b.size);
        EXPECT_EQ(a.lightMask, b.lightMask);
        EXPECT_EQ(a.distance, b.distance);
    }
}

// One bad record among good ones: it goes with a message naming it, the
// rest stays, and trees keep pointing at their own type.
TEST(SHPlacements, BadRecordsAreRefusedAndTheRestKept)
{
    // The four counts are what must be left after the one spoiled record is gone. Refusing the
    // broadleaf type takes its 3 shapes and the trees 0 and 2 along, which leaves 1 type, 2 shapes
    // and 1 tree, with 1 + 2 = 3 messages.
    struct tCase {
        const char* what;
        std::function<void(tSHPlacements&)> spoil;
        size_t types, shapes, objects, foliage;
        const char* message;
        size_t errors = 1;  // a refused tree type takes its trees along
    };
    const tCase cases[] = {
        {"unknown model", [](tSHPlacements& l) { l.objects[0].name = "mystery"; }, 2, 5, 1, 3, "unknown model"},
        {"object without a name", [](tSHPlacements& l) { l.objects[1].name = ""; }, 2, 5, 1, 3, "unknown model"},
        {"unknown tree type", [](tSHPlacements& l) { l.treeTypes[0].name = "mystery"; }, 1, 2, 2, 1, "unknown tree",
         3},
        {"tree index past the types", [](tSHPlacements& l) { l.foliage[1].treeType = 2; }, 2, 5, 2, 2,
         "unknown tree type 2"},
        {"negative tree index", [](tSHPlacements& l) { l.foliage[2].treeType = -1; }, 2, 5, 2, 2,
         "unknown tree type -1"},
        {"shape kind 3", [](tSHPlacements& l) { l.treeTypes[0].shapes[1].kind = 3; }, 2, 4, 2, 3, "kind 3"},
        {"shape kind -1", [](tSHPlacements& l) { l.treeTypes[1].shapes[0].kind = -1; }, 2, 4, 2, 3, "kind -1"},
        {"shape radius not finite", [](tSHPlacements& l) { l.treeTypes[0].shapes[2].dimensions[0] = kInf; }, 2, 4,
         2, 3, "not finite"},
        {"shape angle not finite", [](tSHPlacements& l) { l.treeTypes[0].shapes[1].angles[2] = kNaN; }, 2, 4, 2, 3,
         "not finite"},
        {"object position not finite", [](tSHPlacements& l) { l.objects[0].position.y = kNaN; }, 2, 5, 1, 3,
         "not finite"},
        {"object heading not finite", [](tSHPlacements& l) { l.objects[1].heading = -kInf; }, 2, 5, 1, 3,
         "not finite"},
        {"tree size not finite", [](tSHPlacements& l) { l.foliage[0].size = kNaN; }, 2, 5, 2, 2, "not finite"},
        {"tree position not finite", [](tSHPlacements& l) { l.foliage[2].position.z = kInf; }, 2, 5, 2, 2,
         "not finite"},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case spoils a fresh sample, so the damage of one does not carry over to the next.
        tSHPlacements list = Sample();
        c.spoil(list);
        bool ok = false;
        // The writer has to pass the spoiled values through unchecked, since it is the reader's
        // refusal that is looked at. Reading still succeeds as a whole.
        const tSHPlacements back = Read(SHPlacements_Write(list), &ok);
        ASSERT_TRUE(ok);
        ASSERT_EQ(back.errors.size(), c.errors);
        // Only the first message is compared; for a refused tree type the messages about its trees
        // are merely counted.
        EXPECT_NE(back.errors[0].find(c.message), std::string::npos) << back.errors[0];
        EXPECT_EQ(back.treeTypes.size(), c.types);
        size_t shapes = 0;
        for (const auto& t : back.treeTypes)
            shapes += t.shapes.size();
        EXPECT_EQ(shapes, c.shapes);
        EXPECT_EQ(back.objects.size(), c.objects);
        ASSERT_EQ(back.foliage.size(), c.foliage);
        // When the broadleaf type goes, the shrub type moves from index 1 to 0, and the remaining
        // tree must be renumbered with it. Names are compared because the old index would no
        // longer tell. No case changes x, so it still identifies the tree.
        for (const tSHPlacements::tFoliage& f : back.foliage) {
            ASSERT_GE(f.treeType, 0);
            ASSERT_LT(size_t(f.treeType), back.treeTypes.size());
            // Each tree keeps its own kind: the shrubs stand at odd thousands.
            const bool shrub = int(f.position.x / 1000.0f) % 2 == 1;
            EXPECT_EQ(back.treeTypes[size_t(f.treeType)].name, shrub ? "shrub" : "broadleaf");
        }
    }
}

// A layout that does not hold refuses the whole list, saying why.
TEST(SHPlacements, BrokenListsAreRefusedWhole)
{
    const std::vector<uint8_t> good = SHPlacements_Write(Sample());
    // Overwrites four bytes of a good list at the given offset, lowest byte first: 0x12345678
    // becomes 78 56 34 12. All else stays valid, so the refusal can come from this one field.
    auto patch = [&](size_t at, uint32_t v) {
        std::vector<uint8_t> b = good;
        for (int i = 0; i < 4; ++i)
            b[at + size_t(i)] = uint8_t(v >> (8 * i));
        return b;
    };
    const std::vector<uint8_t> trailing = [&] {
        std::vector<uint8_t> b = good;
        b.push_back(0);
        return b;
    }();
    // The 19 byte case ends one byte short of the foliage count at offset 16. The huge counts
    // check that sizes are not worked out in 32 bits: 0x40000000 records of 4 bytes would already
    // wrap round to 0.
    struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } const cases[] = {
        {"empty", {}},
        {"short header", std::vector<uint8_t>(good.begin(), good.begin() + 19)},
        {"magic", patch(0, 0x12345678u)},
        {"version", patch(4, 2)},
        {"tree type count", patch(8, 0xFFFFFFFFu)},
        {"object count", patch(12, 3)},
        {"foliage count", patch(16, 0x40000000u)},
        {"shape count", patch(kPlacementHeaderBytes + kPlacementNameBytes, 0x7FFFFFFFu)},
        {"cut in the foliage", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"cut in the shapes", std::vector<uint8_t>(good.begin(), good.begin() + 100)},
        {"trailing byte", trailing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts out true, so that the false expected below must come from the reader.
        bool ok = true;
        const tSHPlacements back = Read(c.bytes, &ok);
        EXPECT_FALSE(ok);
        // A list that breaks off late has good records before the break; those must not be handed
        // out either.
        EXPECT_TRUE(back.treeTypes.empty() && back.objects.empty() && back.foliage.empty());
        ASSERT_EQ(back.errors.size(), 1u);
        // Finding the prefix at position 0 means that the message begins with it.
        EXPECT_EQ(back.errors[0].rfind("placement list refused: ", 0), 0u) << back.errors[0];
    }
    tSHPlacements out;
    // No bytes at all and no name checks passed: the reader must refuse this without touching the
    // null pointer.
    EXPECT_FALSE(SHPlacements_Read(nullptr, 0, &out));
}

}  // namespace
