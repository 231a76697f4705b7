// The chunk-file reader: the byte order comes from the first word, a
// mismatched tag still enters its chunk and reads just its header, and bad
// images (cut short, nested too deep, counts larger than the bytes) fail the
// reader instead of reading past the image.

#include "Shared/Course/SHChunkReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Words and raw bytes in one byte order, by hand.
struct tChunkBytes {
    // Set this before the first word is added: bytes already stored are not reordered.
    bool big = false;
    std::vector<uint8_t> bytes;

    // Shifts out one byte at a time, so the result doesn't depend on the host's byte order.
    // 0x11223344 becomes 11 22 33 44 when big and 44 33 22 11 when little.
    tChunkBytes& Word(uint32_t w)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(w >> (big ? 24 - 8 * i : 8 * i)));
        return *this;
    }
    tChunkBytes& Float(float f)
    {
        uint32_t w;
        // Copies the bit pattern rather than converting the value, so floats pass through the same
        // byte ordering as integers.
        std::memcpy(&w, &f, 4);
        return Word(w);
    }
    // A header is four words, 16 bytes: tag, version, a zero and the count. The tag is written as
    // a number, so its letters come out reversed in a little-endian image.
    tChunkBytes& Header(const char* tag, uint32_t version, uint32_t count)
    {
        return Word(uint32_t(SHChunk_Tag(tag))).Word(version).Word(0).Word(count);
    }
    // Raw bytes keep their order in both kinds of image. The explicit length lets a zero byte
    // stand inside the text.
    tChunkBytes& Raw(const char* s, size_t n)
    {
        bytes.insert(bytes.end(), s, s + n);
        return *this;
    }
};

// ROOT v3 { NAME v2 count 7: int -5, float 2.5, vec3 (1,2,3), quat (0.5,0,0,1), 8 raw bytes }
std::vector<uint8_t> Sample(bool big)
{
    tChunkBytes b;
    b.big = big;
    // The two headers take 32 bytes and the payload 4 + 4 + 12 + 16 + 8 = 44, so the image is 76
    // bytes long.
    b.Header("ROOT", 3, 1).Header("NAME", 2, 7).Word(uint32_t(-5)).Float(2.5f);
    b.Float(1).Float(2).Float(3).Float(0.5f).Float(0).Float(0).Float(1).Raw("tree\0abc", 8);
    return b.bytes;
}

TEST(SHChunkReader, BothByteOrdersReadAlike)
{
    const std::vector<uint8_t> little = Sample(false), big = Sample(true);
    // Checks the hand-made images themselves first, so a mistake in the builder isn't taken for
    // one in the reader.
    ASSERT_EQ(0, std::memcmp(little.data(), "TOOR", 4));
    ASSERT_EQ(0, std::memcmp(big.data(), "ROOT", 4));
    for (const std::vector<uint8_t>* image : {&little, &big}) {
        tSHChunkReader reader(image->data(), image->size());
        // Swapping is expected just when the image's order differs from the host's: on a
        // little-endian host, for the big image.
        EXPECT_EQ(image == &big ? !kSHChunkBigEndianHost : kSHChunkBigEndianHost, reader.Swapped());
        EXPECT_EQ(kSHChunkRootTag, reader.Root().tag);
        EXPECT_EQ(3, reader.Root().version);
        // The constructor has already entered ROOT, so the depth starts at 1 and the next header
        // to read is NAME's.
        EXPECT_EQ(1, reader.Depth());
        tSHChunkHeader h;
        ASSERT_TRUE(reader.EnterChunk(&h, "NAME"));
        EXPECT_EQ(2, h.version);
        EXPECT_EQ(7, h.count);
        int32_t i = 0;
        float f = 0;
        pvector v(9, 9, 9);
        // The image holds three floats for the vector, so the 9 shows whether ReadVector3 clears w
        // itself.
        v.w = 9;
        pquat q(9, 9, 9, 9);
        char name[8];
        // The reads must follow the order in which Sample wrote the values, because each one
        // continues where the last ended.
        ASSERT_TRUE(reader.ReadInt32(&i) && reader.ReadFloat(&f) && reader.ReadVector3(&v) && reader.ReadQuat(&q) &&
                    reader.ReadBytes(name, 8));
        EXPECT_EQ(-5, i);
        EXPECT_EQ(2.5f, f);
        EXPECT_TRUE(v.x == 1 && v.y == 2 && v.z == 3 && v.w == 0);
        EXPECT_TRUE(q.x == 0.5f && q.y == 0 && q.z == 0 && q.w == 1);
        // Compared by length, since a string comparison would stop at the zero after "tree".
        EXPECT_EQ(0, std::memcmp(name, "tree\0abc", 8));
        reader.LeaveChunk();
        EXPECT_EQ(image->size(), reader.Position());
        EXPECT_FALSE(reader.Failed());
    }
}

TEST(SHChunkReader, MismatchEntersAndReadsOnlyTheHeader)
{
    const std::vector<uint8_t> image = Sample(false);
    tSHChunkReader reader(image.data(), image.size());
    const size_t before = reader.Position();
    tSHChunkHeader h;
    EXPECT_FALSE(reader.EnterChunk(&h, "HOLE"));
    // Position goes from 16, past ROOT's header, to 32, the start of NAME's payload.
    EXPECT_EQ(before + 16, reader.Position());
    // The chunk counts as entered although the answer was false, so a caller must call LeaveChunk
    // after a mismatch too.
    EXPECT_EQ(2, reader.Depth());
    EXPECT_TRUE(tSHChunkReader::MatchesTag(h, "NAME"));
    reader.LeaveChunk();
    EXPECT_EQ(1, reader.Depth());
    // Leaving lowers the depth but doesn't skip the unread payload; the position stays at 32.
    EXPECT_EQ(before + 16, reader.Position());
    EXPECT_FALSE(reader.Failed());
}

TEST(SHChunkReader, AnythingButRootSwitchesSwapping)
{
    const char junk[] = "not a chunk file at all";
    tSHChunkReader reader(junk, sizeof(junk));
    // The first word isn't ROOT in the host's order, so the reader takes the image for the other
    // order. The text's 24 bytes, with its closing zero, are enough for a root header, so nothing
    // fails yet.
    EXPECT_NE(kSHChunkBigEndianHost, reader.Swapped());
    EXPECT_FALSE(reader.Failed());
}

TEST(SHChunkReader, EveryCutImageFailsInsteadOfReadingPastItsEnd)
{
    const std::vector<uint8_t> image = Sample(true);
    // Runs from 0 to 75 bytes, so the cut falls in turn within ROOT's header, NAME's header and
    // each value. The full 76 bytes are left out, as they would succeed.
    for (size_t size = 0; size < image.size(); ++size) {
        // An exact-size copy, so that a read past the end is seen by sanitizers too.
        std::vector<uint8_t> cut(image.begin(), image.begin() + long(size));
        tSHChunkReader reader(cut.data(), cut.size());
        tSHChunkHeader h;
        int32_t i = 0;
        float f = 0;
        pvector v;
        pquat q;
        char name[8];
        // The chain stops at the first failure: with 20 bytes EnterChunk already answers false,
        // with 34 it is ReadInt32.
        const bool all = reader.EnterChunk(&h, "NAME") && reader.ReadInt32(&i) && reader.ReadFloat(&f) &&
                         reader.ReadVector3(&v) && reader.ReadQuat(&q) && reader.ReadBytes(name, 8);
        EXPECT_FALSE(all) << size;
        EXPECT_TRUE(reader.Failed()) << size;
        // Once failed, every read answers false with zeroes.
        i = 7;
        EXPECT_FALSE(reader.ReadInt32(&i));
        EXPECT_EQ(0, i);
        reader.LeaveChunk();
    }
}

TEST(SHChunkReader, NestingStopsAtOneHundred)
{
    for (int levels : {kSHChunkMaxDepth, kSHChunkMaxDepth + 1}) {
        tChunkBytes b;
        b.Header("ROOT", 1, 1);
        // ROOT is the first level, so counting starts at 1: a hundred levels need 99 nested
        // headers.
        for (int i = 1; i < levels; ++i)
            b.Header("NEST", 1, 1);
        tSHChunkReader reader(b.bytes.data(), b.bytes.size());
        bool all = true;
        // EnterChunk stands before "&& all" so that it is called at every level, even after a
        // failure. The other way round, the later calls would be skipped.
        for (int i = 1; i < levels; ++i)
            all = reader.EnterChunk(nullptr, "NEST") && all;
        EXPECT_EQ(levels == kSHChunkMaxDepth, all) << levels;
        EXPECT_EQ(levels != kSHChunkMaxDepth, reader.Failed()) << levels;
        // The refused level is counted as well, giving a depth of 101, so the same number of
        // LeaveChunk calls leads back to ROOT in both runs.
        EXPECT_EQ(levels, reader.Depth());
        for (int i = 1; i < levels; ++i)
            reader.LeaveChunk();
        EXPECT_EQ(1, reader.Depth());
    }
}

TEST(SHChunkReader, CountsAreCheckedAgainstTheBytesLeft)
{
    const std::vector<uint8_t> image = Sample(false);  // 44 payload bytes after NAME's header
    // 11 x 4 and 4 x 11 fill the 44 bytes exactly; 12 x 4 = 48 and 5 x 9 = 45 are too many. Zero
    // elements fit and a negative count doesn't. 0x7FFFFFFF x 16 needs more than 32 bits: cut to a
    // signed 32-bit number it would be -16 and seem to fit.
    struct {
        int32_t count;
        size_t each;
        bool fits;
    } cases[] = {{0, 16, true}, {11, 4, true}, {12, 4, false}, {-1, 4, false}, {0x7FFFFFFF, 16, false},
                 {4, 11, true}, {5, 9, false}};
    for (const auto& c : cases) {
        // A failed reader stays failed, so each case needs a fresh one.
        tSHChunkReader reader(image.data(), image.size());
        ASSERT_TRUE(reader.EnterChunk(nullptr, "NAME"));
        EXPECT_EQ(c.fits, reader.CheckCount(c.count, c.each, "test")) << c.count << " x " << c.each;
        // A refused count fails the reader itself, so later reads fail even if the caller ignores
        // the answer.
        EXPECT_EQ(!c.fits, reader.Failed());
        reader.LeaveChunk();
    }
}

}  // namespace
