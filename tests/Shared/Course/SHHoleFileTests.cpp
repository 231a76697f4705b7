// The hole data file: what is written reads back value for value in either
// byte order; the versions select the optional parts; the boundary, type-2
// areas and per-hole lists follow the file order; bad files fail whole.

#include "Shared/Course/SHHoleFile.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Builds one spline record with fixed bounds, so a test varies just the surface, hole mask, type
// and position. In holes, bit n stands for hole n counted from 1, so 1 << 1 is hole 1 and bit 0 is
// not a hole.
tSHSplineRecord Area(int32_t surface, int32_t holes, int32_t type, float x, float y)
{
    tSHSplineRecord s;
    s.surface = surface;
    s.kind = 1;
    s.holes = holes;
    s.type = type;
    s.centre[0] = x;
    s.centre[1] = y;
    s.axis1[0] = 1;
    s.axis2[1] = 1;
    s.sizeAlongFirst = 200;
    s.sizeAlongSecond = 100;
    s.ceiling = 500;
    s.level = -20;
    // Seven points are one start point plus two groups of three, the shape of a curve of two
    // segments. Each step adds 10 to x and takes 1 from y, so every point differs and a swapped or
    // skipped one shows: with x = 10, points[2].x is 30.
    for (int i = 0; i < 7; ++i)
        s.points.push_back(pvector2(x + float(i * 10), y - float(i)));
    return s;
}

// A full file with something in each optional part. Most values depend on their index, so a record
// read from the wrong place gives a wrong number instead of passing by chance.
tSHHoleFile Sample()
{
    tSHHoleFile f;
    for (int h = 0; h < kSHHoleCount; ++h) {
        tSHHoleRecord& hole = f.holes[size_t(h)];
        // Both hole versions occur in one file: entries 0 to 8 are version 2 and 9 to 17 version
        // 1. The reader therefore has to choose the layout hole by hole.
        hole.version = h < 9 ? 2 : 1;
        hole.flyBy.duration = 4000 + h;
        hole.flyBy.target = pvector(float(h), 2, 3);
        hole.flyBy.baseHeight = 900;
        // The other sixteen holes keep empty key and crowd lists, which covers the zero-count case
        // next to the filled one.
        if (h < 2) {
            for (int k = 0; k < 3; ++k) {
                tSHFlyByKeyRecord key;
                key.time = 2000 * k;
                key.fov = 45 + float(k);
                key.heightOffset = 100 * float(k);
                key.orientation = pquat(0, 0, 0.1f * float(k), 1);
                hole.flyBy.keys.push_back(key);
            }
            hole.flyBy.track = Area(0, 0, 0, 100, 100);
            // The groups differ in length, two points and one, so a reader that assumed a common
            // size would lose its place.
            hole.crowdGroups = {{pvector(1, 2, 3), pvector(4, 5, 6)}, {pvector(7, 8, 9)}};
        }
    }
    // One spline of each type, 0, 1 and 2. The middle one belongs to holes 1 and 18, the two ends
    // of the hole range, through two bits in one mask.
    f.splines = {Area(4, 1 << 1, 0, 0, 0), Area(7, (1 << 1) | (1 << 18), 1, 10, 0), Area(5, 1 << 2, 2, 20, 0)};
    f.splines[2].infoVersion = 3;
    // Area gave this spline a level of -20, but bounds of version 1 do not store it. It has to
    // come back as 0, unlike the level of splines[1].
    f.splines[2].boundsVersion = 1;
    tSHObjectRecord bench;
    // Copies five letters and no terminator. The later string compare works because the rest of
    // the name field is already zero.
    std::memcpy(bench.name, "bench", 5);
    bench.position = pvector(-26300, -11000, 12.5f);
    bench.heading = 3.0f;
    bench.extra[1] = 2.0f;
    f.objects = {bench};
    tSHFoliageRecord tree;
    tree.treeType = 2;
    tree.position = pvector(5, 6, 7);
    tree.rotation = 0.5f;
    tree.size = 1.1f;
    tree.lightMask = 5;
    tree.distance = 3000;
    f.foliage = {tree, tree};
    return f;
}

TEST(SHHoleFile, BothByteOrdersReadBackTheSameValues)
{
    const tSHHoleFile sample = Sample();
    const std::vector<uint8_t> little = SHHoleFile_Write(sample, false);
    const std::vector<uint8_t> big = SHHoleFile_Write(sample, true);
    ASSERT_EQ(little.size(), big.size());
    // The tag is a 32-bit word like the others, so "ROOT" appears reversed in the little-endian
    // file.
    EXPECT_EQ(0, std::memcmp(little.data(), "TOOR", 4));
    EXPECT_EQ(0, std::memcmp(big.data(), "ROOT", 4));
    // The read call is not told the byte order, so it must work it out from the bytes. Both files
    // have to lead to the same values.
    for (const std::vector<uint8_t>* bytes : {&little, &big}) {
        tSHHoleFile f;
        ASSERT_TRUE(SHHoleFile_Read(bytes->data(), bytes->size(), &f));
        // Written again, the values give the same bytes.
        EXPECT_EQ(little, SHHoleFile_Write(f, false));
        EXPECT_EQ(3, f.version);
        EXPECT_EQ(4001, f.holes[1].flyBy.duration);
        ASSERT_EQ(3u, f.holes[1].flyBy.keys.size());
        EXPECT_EQ(4000, f.holes[1].flyBy.keys[2].time);
        EXPECT_FLOAT_EQ(0.2f, f.holes[1].flyBy.keys[2].orientation.z);
        ASSERT_EQ(7u, f.holes[0].flyBy.track.points.size());
        ASSERT_EQ(2u, f.holes[0].crowdGroups.size());
        EXPECT_EQ(6.0f, f.holes[0].crowdGroups[0][1].z);
        ASSERT_EQ(3u, f.splines.size());
        EXPECT_EQ(-20.0f, f.splines[1].level);
        EXPECT_EQ(0.0f, f.splines[2].level);  // bounds version 1 has no heights
        EXPECT_EQ(30.0f, f.splines[1].points[2].x);
        ASSERT_EQ(1u, f.objects.size());
        EXPECT_STREQ("bench", f.objects[0].name);
        EXPECT_EQ(2.0f, f.objects[0].extra[1]);
        ASSERT_EQ(2u, f.foliage.size());
        EXPECT_EQ(5, f.foliage[1].lightMask);
        EXPECT_FLOAT_EQ(1.1f, f.foliage[1].size);
    }
    // Word for word the same file, each word reversed; the name bytes stand as they are.
    // OBJS (header, count, one object) then FOLG (header, count, two trees) end the file.
    const size_t nameAt = little.size() - (16 + 4 + 2 * 32) - (16 + 4 + 56) + 16 + 4;
    // The trees' chunk takes 16 + 4 + 64 = 84 bytes and the object's 16 + 4 + 56 = 76, so the
    // object's name starts 140 bytes before the end. The file is made of whole words, so stepping
    // by 4 keeps i on word starts.
    for (size_t i = 0; i + 4 <= little.size(); i += 4) {
        const bool inName = i >= nameAt && i < nameAt + 32;
        for (size_t b = 0; b < 4; ++b)
            ASSERT_EQ(little[i + b], big[i + (inName ? b : 3 - b)]) << i;
    }
}

// The same full sample is written at each file version: splines need version 2, objects and
// foliage version 3. Crowd groups depend on the hole's own version instead, so they survive even
// in a version 1 file.
TEST(SHHoleFile, VersionsSelectTheOptionalParts)
{
    for (int32_t version : {1, 2, 3}) {
        tSHHoleFile sample = Sample();
        sample.version = version;
        const std::vector<uint8_t> bytes = SHHoleFile_Write(sample, false);
        tSHHoleFile f;
        ASSERT_TRUE(SHHoleFile_Read(bytes.data(), bytes.size(), &f)) << version;
        EXPECT_EQ(version >= 2 ? 3u : 0u, f.splines.size()) << version;
        EXPECT_EQ(version >= 3 ? 1u : 0u, f.objects.size()) << version;
        EXPECT_EQ(version >= 3 ? 2u : 0u, f.foliage.size()) << version;
        // Holes of version 1 carry no crowd, and the next hole follows directly.
        EXPECT_EQ(2u, f.holes[1].crowdGroups.size());
        EXPECT_TRUE(f.holes[10].crowdGroups.empty());
        // The last hole is the sensitive one: a wrong size for any earlier hole would shift it,
        // and 4000 + 17 would not come out.
        EXPECT_EQ(4017, f.holes[17].flyBy.duration);
    }
}

// Reading also builds the index, whose entries are positions in splines. Here 0 is the boundary, 1
// the spare type 1 and 2 to 102 the type-2 splines, of which the first hundred, 2 to 101, become
// areas.
TEST(SHHoleFile, BoundaryAreasAndHoleListsFollowFileOrder)
{
    tSHHoleFile sample = Sample();
    sample.splines.clear();
    sample.splines.push_back(Area(1, 1 << 3, 1, 0, 0));                // the boundary
    sample.splines.push_back(Area(1, (1 << 1) | (1 << 18), 1, 0, 0));  // a second type 1: neither
    for (int i = 0; i < 101; ++i)
        sample.splines.push_back(Area(1, 1 << 4, 2, float(i), 0));
    const std::vector<uint8_t> bytes = SHHoleFile_Write(sample, true);
    tSHHoleFile f;
    ASSERT_TRUE(SHHoleFile_Read(bytes.data(), bytes.size(), &f));
    EXPECT_EQ(0, f.boundary);
    ASSERT_EQ(100u, f.areas.size());
    EXPECT_EQ(2, f.areas.front());
    EXPECT_EQ(101, f.areas.back());  // the 101st type 2 (spline 102) is no area
    // Hole lists start at 0 for hole 1. The second type-1 spline still joins the lists of holes 1
    // and 18, and the limit of a hundred areas does not shorten a hole's list: hole 4 keeps all
    // 101.
    EXPECT_EQ(std::vector<int>{1}, f.holeSplines[0]);
    EXPECT_EQ(std::vector<int>{1}, f.holeSplines[17]);
    EXPECT_EQ(std::vector<int>{0}, f.holeSplines[2]);
    EXPECT_EQ(101u, f.holeSplines[3].size());
}

TEST(SHHoleFile, HolesAreCompleteWithThreeTeesAFairwayAndOneGreen)
{
    // Surfaces: 1 tee, 2 fairway, 3 green, 4 a tee that is also green (counts as tee only), 5 rough.
    const auto flags = [](int32_t id) -> uint32_t {
        switch (id) {
        case 1: return kSHSurfaceTee;
        case 2: return kSHSurfaceFairway;
        case 3: return kSHSurfaceGreen;
        case 4: return kSHSurfaceTee | kSHSurfaceGreen;
        default: return 0;
        }
    };
    // The counts of tees and greens are exact: two or four tees fail, as do no green or two.
    // Fairways need at least one, so two of them pass, and the rough is ignored.
    struct {
        std::vector<int32_t> surfaces;
        bool complete;
    } cases[] = {{{1, 1, 1, 2, 3}, true},    {{1, 1, 4, 2, 2, 3, 5}, true}, {{1, 1, 2, 3}, false},
                 {{1, 1, 1, 1, 2, 3}, false}, {{1, 1, 1, 3}, false},        {{1, 1, 1, 2, 3, 3}, false},
                 {{1, 1, 1, 2}, false}};
    for (const auto& c : cases) {
        tSHHoleFile f;
        for (int32_t s : c.surfaces)
            f.splines.push_back(Area(s, 1 << 5, 0, 0, 0));
        // These splines are pushed by hand and not read from a file, so the index has to be built
        // before the hole is checked.
        SHHoleFile_Index(&f);
        EXPECT_EQ(c.complete, SHHoleFile_CheckHole(f, 5, flags).Complete()) << c.surfaces.size();
        // No spline carries bit 4, so hole 4 is incomplete whatever hole 5 holds.
        EXPECT_FALSE(SHHoleFile_CheckHole(f, 4, flags).Complete());
    }
}

TEST(SHHoleFile, BadFilesFailWhole)
{
    const std::vector<uint8_t> bytes = SHHoleFile_Write(Sample(), false);
    // Cut anywhere (every 4th length to keep it short): never read past the end.
    for (size_t size = 0; size < bytes.size(); size += 4) {
        const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(size));
        tSHHoleFile f;
        EXPECT_FALSE(SHHoleFile_Read(cut.data(), cut.size(), &f)) << size;
        // A failed read must leave nothing behind, even when the cut comes after the holes and
        // splines were complete.
        EXPECT_TRUE(f.splines.empty() && f.objects.empty() && f.holes[0].flyBy.keys.empty()) << size;
    }
    // A count larger than the bytes left fails before anything is allocated for it.
    std::vector<uint8_t> huge = bytes;
    // This lies 144 bytes before the end, one word ahead of the object's name. The next check
    // confirms the offset by finding the low byte of a count of 1.
    const size_t objs = bytes.size() - (4 + 2 * 32) - 16 - (4 + 56);  // OBJS's count word
    ASSERT_EQ(1u, huge[objs]);
    // In little-endian order the fourth byte is the highest, so the count becomes 0x7F000001. It
    // is still positive as a signed number, so a test for negative counts alone would not catch
    // it.
    huge[objs + 3] = 0x7F;
    tSHHoleFile f;
    EXPECT_FALSE(SHHoleFile_Read(huge.data(), huge.size(), &f));
}

TEST(SHHoleFile, CrowdGroupsKeepAHundredAndOddKeysAreZero)
{
    tSHHoleFile sample = Sample();
    sample.holes[0].crowdGroups[0].assign(150, pvector(1, 1, 1));
    // Marks the last point that should be kept, index 99, to show that the first hundred of the
    // 150 survive and not some other hundred.
    sample.holes[0].crowdGroups[0][99].z = 99;
    std::vector<uint8_t> bytes = SHHoleFile_Write(sample, false);
    // Hole 1's last key becomes a bare "JKEY" chunk: entered, left unread, its values zero.
    const int32_t ikey = SHChunk_Tag("IKEY");
    // Zero can mean "not found" because offset 0 holds the file's own tag.
    size_t third = 0;
    for (size_t i = 0, seen = 0; i + 4 <= bytes.size() && !third; i += 4) {
        int32_t w;
        std::memcpy(&w, &bytes[i], 4);
        if (w == ikey && ++seen == 3)
            third = i;
    }
    ASSERT_NE(0u, third);
    // The tag is stored reversed, so its first letter is the fourth byte. The erase below then
    // removes the payload and keeps the 16-byte header.
    bytes[third + 3] = 'J';
    bytes.erase(bytes.begin() + long(third + 16), bytes.begin() + long(third + 16 + kSHFlyByKeyPayloadBytes));
    tSHHoleFile f;
    ASSERT_TRUE(SHHoleFile_Read(bytes.data(), bytes.size(), &f));
    ASSERT_EQ(100u, f.holes[0].crowdGroups[0].size());
    EXPECT_EQ(99.0f, f.holes[0].crowdGroups[0][99].z);
    // The odd key still takes its place in the list, so the count stays 3. Its orientation is all
    // zero, w included, and not the identity rotation.
    ASSERT_EQ(3u, f.holes[0].flyBy.keys.size());
    EXPECT_TRUE(f.holes[0].flyBy.keys[1].present);
    const tSHFlyByKeyRecord& odd = f.holes[0].flyBy.keys[2];
    EXPECT_FALSE(odd.present);
    EXPECT_TRUE(odd.time == 0 && odd.fov == 0 && odd.heightOffset == 0 && odd.orientation.w == 0);
    // The track and the objects come later in the file, so they show that reading picked up at the
    // right place after the empty key.
    EXPECT_EQ(7u, f.holes[0].flyBy.track.points.size());
    EXPECT_EQ(1u, f.objects.size());
}

}  // namespace
