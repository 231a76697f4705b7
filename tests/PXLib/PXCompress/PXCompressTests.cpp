/*
 * Checks the compressor against hand-written streams, round trips and a second decoder. Compress
 * and Expand wrap the library calls, and Expand turns the returned end pointer into a length. The
 * early tests pin the stream layout byte by byte; ReferenceExpand later reads that same layout one
 * item at a time, and the library decoder must give its bytes, its result and its progress reports
 * on intact and damaged streams, under several limits. The progress callbacks receive only a
 * count, so they record into globals that a test has to clear before each run.
 */
#include "PXCompress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Compress(const std::vector<uint8_t>& in)
{
    std::vector<uint8_t> out(PXCompress_Bound(in.size()));
    uint32_t length = 0;
    // EXPECT and not ASSERT: the fatal checks of gtest cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(PXCompress_Compress(in.data(), uint32_t(in.size()), out.data(), &length, 10, nullptr, nullptr, nullptr));
    out.resize(length);
    return out;
}

std::vector<uint8_t> Expand(const std::vector<uint8_t>& stream, int64_t size)
{
    std::vector<uint8_t> out(size_t(size) + 1, 0xCD);
    uint8_t* end = PXCompress_Decompress(stream.data(), stream.size(), out.data(), size, nullptr);
    EXPECT_NE(end, nullptr);
    // A refused stream gives an empty vector here, so the subtraction never meets a null end.
    out.resize(end ? size_t(end - out.data()) : 0);
    return out;
}

std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, not a failure; the caller has to test
    // for it.
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(PXCompress, SingleByteStreamLayout)
{
    const std::vector<uint8_t> s = Compress({0x41});
    // Four bytes of flags, one literal and the three bytes of the end item. Flags are used from
    // the lowest bit up: 0 for the literal, then 1 1 for the end.
    ASSERT_EQ(s.size(), 8u);
    const uint32_t flags = s[0] | (s[1] << 8) | (s[2] << 16) | (uint32_t(s[3]) << 24);
    EXPECT_EQ(flags & 1u, 0u);
    EXPECT_EQ(flags & 6u, 6u);
    EXPECT_EQ(s[4], 0x41);
    EXPECT_EQ(s[5], 0);
    EXPECT_EQ(s[6], 0);
    EXPECT_EQ(s[7], 1);
}

TEST(PXCompress, RunBecomesLiteralCopyLiteral)
{
    const std::vector<uint8_t> run(100, 'z');
    const std::vector<uint8_t> s = Compress(run);
    // Flags: literal 0, long copy 1 1, literal 0, end 1 1.
    const uint32_t flags = s[0] | (s[1] << 8) | (s[2] << 16) | (uint32_t(s[3]) << 24);
    EXPECT_EQ(flags & 0x3Fu, 0x36u);
    // Literal z, word (offset -1) << 3, byte 98 - 2, literal z, end bytes.
    const std::vector<uint8_t> items(s.begin() + 4, s.end());
    // The word is 0xFFF8: its upper 13 bits are 8191, and 8192 - 8191 is distance 1. Its low three
    // bits are 0, so the length comes from the next byte, 96 + 2 = 98. With a literal on either
    // side that makes 100.
    EXPECT_EQ(items, (std::vector<uint8_t>{'z', 0xF8, 0xFF, 96, 'z', 0, 0, 1}));
    EXPECT_EQ(Expand(s, 100), run);
}

TEST(PXCompress, RoundTripsRandomZeroTextAndRealFiles)
{
    std::mt19937 rng(7);
    std::vector<std::vector<uint8_t>> inputs;
    // The sizes 31 to 33 lie around the 32 bits of a flag word. After 31 literals, for example,
    // one bit is left, so the two flags of the end item fall in different words.
    for (size_t n : {1u, 2u, 3u, 31u, 32u, 33u, 1000u, 70000u, 300000u}) {
        std::vector<uint8_t> r(n);
        for (auto& b : r)
            b = uint8_t(rng());
        inputs.push_back(r);
        inputs.push_back(std::vector<uint8_t>(n, 0));
    }
    // Text with long-distance repeats (every copy kind) and real binaries.
    std::string text;
    for (int i = 0; text.size() < 200000; ++i)
        text += "line " + std::to_string(i % 977) + " of the course data, hole " + std::to_string(i % 18) + "\n";
    inputs.emplace_back(text.begin(), text.end());
    for (const char* file : {"/tests/PXLibTests", "/tools/wadtool/wadtool"}) {
        std::vector<uint8_t> bytes = ReadAll(std::string(WF_TEST_BINARY_DIR) + file);
        if (bytes.size() > 4000000)
            bytes.resize(4000000);
        // A binary that was not built is left out, and the test still runs on the other inputs.
        if (!bytes.empty())
            inputs.push_back(bytes);
    }
    for (const auto& in : inputs) {
        const std::vector<uint8_t> s = Compress(in);
        ASSERT_LE(s.size(), PXCompress_Bound(in.size()));
        EXPECT_EQ(PXCompress_MeasureDecompressed(s.data(), s.size()), int64_t(in.size()));
        EXPECT_EQ(Expand(s, int64_t(in.size())), in) << "size " << in.size();
        // Unlimited expansion into an exact buffer gives the same bytes.
        std::vector<uint8_t> exact(in.size());
        // A limit of -1 means none: only the end item stops the decoder, and the returned pointer
        // is one past the last byte written.
        EXPECT_EQ(PXCompress_Decompress(s.data(), s.size(), exact.data(), -1, nullptr), exact.data() + in.size());
        EXPECT_EQ(exact, in);
    }
}

TEST(PXCompress, LimitStopsExactly)
{
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += "abc" + std::to_string(i % 37);
    const std::vector<uint8_t> in(text.begin(), text.end());
    const std::vector<uint8_t> s = Compress(in);
    // The input is 9458 bytes long, so each limit cuts it short. Reaching the limit counts as
    // success: the end pointer is out + limit, which for 0 is the start of the buffer.
    for (int64_t limit : {0, 1, 7, 100, 1234}) {
        std::vector<uint8_t> out(size_t(limit) + 16, 0xEE);
        uint8_t* end = PXCompress_Decompress(s.data(), s.size(), out.data(), limit, nullptr);
        ASSERT_NE(end, nullptr);
        EXPECT_EQ(end - out.data(), limit);
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + limit, in.begin()));
        EXPECT_EQ(out[size_t(limit)], 0xEE);
    }
}

// 27 literals and a long copy of 129 bytes from 16 back end 4 bytes before
// a limit of 160, as many as the stream holds: the copy moves 16 bytes at a
// time, and none of it may land past the limit.
TEST(PXCompress, WideCopiesNeverWritePastTheLimit)
{
    // Read as a little-endian word this is 0x18000000: bits 0 to 26 are the literals, bits 27 and
    // 28 the long copy, bits 29 to 31 three more literals.
    std::vector<uint8_t> s = {0x00, 0x00, 0x00, 0x18};  // 27 literals, a long copy, 3 literals
    for (int i = 0; i < 27; ++i)
        s.push_back(uint8_t('a' + i));
    s.insert(s.end(), {0x80, 0xFF, 0x7F});  // distance 8192 - 8176, 127 + 2 bytes
    // The next flag word stands right after z, since z used the 32nd bit. Its value 0x06 is 0 for
    // w, then 1 1 for the end. The output is 27 + 129 + 3 + 1 = 160 bytes.
    s.insert(s.end(), {'x', 'y', 'z', 0x06, 0, 0, 0, 'w', 0, 0, 1});  // flags: a literal, the end
    s.resize(s.size() + 32, 0);  // bytes after the end are never read
    std::vector<uint8_t> want;
    for (int i = 0; i < 27; ++i)
        want.push_back(uint8_t('a' + i));
    // The copy is longer than its distance of 16, so it reads bytes it has just written; building
    // the expected bytes one by one repeats the last 16 literals in the same way.
    for (int i = 27; i < 156; ++i)
        want.push_back(want[size_t(i - 16)]);
    want.insert(want.end(), {'x', 'y', 'z', 'w'});
    ASSERT_EQ(PXCompress_MeasureDecompressed(s.data(), s.size()), 160);
    std::vector<uint8_t> out(160 + 32, 0xEE);
    uint8_t* end = PXCompress_Decompress(s.data(), s.size(), out.data(), 160, nullptr);
    ASSERT_EQ(end, out.data() + 160);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), out.begin()));
    EXPECT_EQ(std::count(out.begin() + 160, out.end(), 0xEE), 32);
}

TEST(PXCompress, DamagedStreamsAreRefused)
{
    std::vector<uint8_t> text(5000);
    // The four letters move up by one every 500 bytes, which gives long repeats with fresh bytes
    // between them.
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = uint8_t("golf"[i % 4] + i / 500);
    const std::vector<uint8_t> s = Compress(text);
    std::vector<uint8_t> out(text.size());
    // Every truncation fails cleanly (cut to nothing it is the empty stream).
    for (size_t cut = 1; cut + 1 < s.size(); cut += 7) {
        EXPECT_EQ(PXCompress_Decompress(s.data(), cut, out.data(), int64_t(out.size()), nullptr), nullptr);
        EXPECT_EQ(PXCompress_MeasureDecompressed(s.data(), cut), -1);
    }
    // A copy before the first byte: flags 1,0 (short copy) at the start.
    const std::vector<uint8_t> before = {0x01, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0};
    // The byte 0xFF means distance 256 - 255 = 1, but nothing has been written yet.
    EXPECT_EQ(PXCompress_Decompress(before.data(), before.size(), out.data(), int64_t(out.size()), nullptr), nullptr);
    EXPECT_EQ(PXCompress_Decode(before.data(), out.data(), int32_t(before.size()), 1, int32_t(out.size()), nullptr),
              -1);
}

// A stream of no bytes is the stream of no bytes: every reader agrees.
TEST(PXCompress, EmptyStreamsExpandToNothing)
{
    const uint8_t some[4] = {0xAB, 0xCD, 0xEF, 0x01};
    std::vector<uint8_t> out(8, 0xEE);
    // With a length of 0 the pointer must not matter, be it null or four bytes that make no valid
    // stream.
    for (const uint8_t* source : {static_cast<const uint8_t*>(nullptr), some}) {
        EXPECT_EQ(PXCompress_MeasureDecompressed(source, 0), 0);
        EXPECT_EQ(PXCompress_Decompress(source, 0, out.data(), int64_t(out.size()), nullptr), out.data());
        EXPECT_EQ(PXCompress_Decompress(source, 0, out.data(), -1, nullptr), out.data());
        EXPECT_EQ(PXCompress_DecodedSize(source, 0, 1), 0);
        EXPECT_EQ(PXCompress_Decode(source, out.data(), 0, 1, int32_t(out.size()), nullptr), 0);
        EXPECT_EQ(PXCompress_Decode(source, out.data(), 0, 0, int32_t(out.size()), nullptr), 0);
    }
    // The fill value must survive every call above, the unlimited one included.
    EXPECT_EQ(out, std::vector<uint8_t>(8, 0xEE));
    // A null source that claims bytes is not a stream.
    EXPECT_EQ(PXCompress_MeasureDecompressed(nullptr, 4), -1);
    EXPECT_EQ(PXCompress_Decompress(nullptr, 4, out.data(), -1, nullptr), nullptr);
}

// A byte-at-a-time decoder written straight from the stream layout: the
// bytes written and the number produced, or -1 for a refused stream.
int64_t ReferenceExpand(const std::vector<uint8_t>& s, uint8_t* dst, uint64_t lim, std::vector<int32_t>* reports)
{
    if (s.size() < 4)
        return -1;
    size_t p = 0;
    auto byte = [&](uint32_t& v) {
        if (p >= s.size())
            return false;
        v = s[p++];
        return true;
    };
    auto word = [&](uint32_t& v) {
        uint32_t a = 0, b = 0;
        if (!byte(a) || !byte(b))
            return false;
        v = a | (b << 8);
        return true;
    };
    auto flagWord = [&](uint32_t& v) {
        uint32_t a = 0, b = 0;
        // Testing for four bytes first means a partial flag word is refused whole; p never passes
        // s.size(), so the subtraction cannot wrap.
        if (s.size() - p < 4 || !word(a) || !word(b))
            return false;
        v = a | (b << 16);
        return true;
    };
    uint32_t flags = 0;
    flagWord(flags);
    int bits = 32;
    // The next flag word is read as soon as the 32nd bit is used, not when another bit is needed.
    // That fixes its place in the stream: it may come between the two flags of a copy and that
    // copy's bytes.
    auto consume = [&] {
        flags >>= 1;
        if (--bits > 0)
            return true;
        bits = 32;
        return flagWord(flags);
    };
    uint64_t o = 0, reported = 0;
    for (uint32_t item = 0;; ++item) {
        // A report comes before items 0, 256, 512 and so on, with the bytes written since the last
        // one, so the first is 0. Items are counted, not bytes.
        if (reports && item % 256 == 0) {
            reports->push_back(int32_t(o - reported));
            reported = o;
        }
        uint32_t v = 0;
        if (!(flags & 1)) {
            // The limit is tested before the literal is read, so a stream that breaks off here
            // still succeeds.
            if (o >= lim)
                return int64_t(o);
            if (!byte(v))
                return -1;
            dst[o++] = uint8_t(v);
            if (!consume())
                return -1;
            continue;
        }
        if (!consume())
            return -1;
        uint64_t distance = 0, length = 0;
        if (flags & 1) {
            if (!word(v))
                return -1;
            distance = 8192 - (v >> 3);
            length = (v & 7) + 2;
            // Low bits 1 to 7 give lengths 3 to 9. With 0 a further byte follows: 2 to 127 give
            // lengths 4 to 129, 0 takes the length from another word, 1 is the end, and the top
            // bit adds 8192 to the distance.
            if ((v & 7) == 0) {
                uint32_t c = 0;
                if (!byte(c))
                    return -1;
                if (c & 0x80)
                    distance += 8192;
                // The end has to be seen before the distance check: its bytes 0, 0, 1 decode to
                // distance 8192, which would refuse any shorter output.
                if ((c & 0x7F) == 1)
                    return int64_t(o);
                length = (c & 0x7F) + 2;
                if ((c & 0x7F) == 0 && !word(v))
                    return -1;
                if ((c & 0x7F) == 0)
                    length = v;
            }
            if (distance > o)
                return -1;
            // Reaching the limit ends the copy but not the decoding. The next item is still read,
            // so damage there can turn the result into -1.
            for (uint64_t i = 0; i < length && o < lim; ++i, ++o)
                dst[o] = dst[o - distance];
            if (!consume())
                return -1;
            continue;
        }
        if (!byte(v))
            return -1;
        distance = 256 - v;
        if (distance > o)
            return -1;
        // A short copy writes 2 bytes, then one flag adds 2 more and another adds 1, so flags 1
        // and 1 make 5. Unlike a long copy it returns at once when it needs a byte past the limit.
        for (int part = 0; part < 3; ++part) {
            if (part > 0 && !(flags & 1)) {
                if (!consume())
                    return -1;
                continue;
            }
            for (int i = 0; i < (part == 2 ? 1 : 2); ++i, ++o) {
                if (o >= lim)
                    return int64_t(o);
                dst[o] = dst[o - distance];
            }
            if (!consume())
                return -1;
        }
    }
}

std::vector<int32_t> g_reports;
void RecordProgress(int32_t n)
{
    g_reports.push_back(n);
}

TEST(PXCompress, DecoderMatchesTheByteAtATimeDecoder)
{
    // Streams of every copy kind, decoded whole, under limits and damaged.
    std::mt19937 rng(99);
    std::vector<std::vector<uint8_t>> inputs;
    std::string text;
    for (int i = 0; text.size() < 60000; ++i)
        text += "tee " + std::to_string(i % 311) + std::string(size_t(i % 23), 'a' + char(i % 5)) + "\n";
    inputs.emplace_back(text.begin(), text.end());
    std::vector<uint8_t> mixed(40000);
    for (size_t i = 0; i < mixed.size(); ++i)
        mixed[i] = (i / 700) % 2 ? uint8_t(rng()) : uint8_t(i / 3 % 7);
    inputs.push_back(mixed);
    // Short repeats close by, as in program code: mostly short copies.
    std::vector<uint8_t> near(50000);
    // The test i > 300 keeps the index in range, as the source lies 1 to 250 bytes back.
    for (size_t i = 0; i < near.size(); ++i)
        near[i] = i > 300 && rng() % 3 ? near[i - 1 - rng() % 250] : uint8_t(rng() % 40);
    inputs.push_back(near);
    // One copy has a 16-bit length, at most 65535, so this run cannot be a single copy.
    inputs.push_back(std::vector<uint8_t>(70000, 9));
    // Patterns of every period up to 17 repeated for 17 to 140 bytes:
    // long copies from close by.
    std::vector<uint8_t> periods;
    for (int k = 0; k < 400; ++k) {
        const size_t period = 1 + size_t(k % 17), start = periods.size();
        for (size_t i = 0; i < period; ++i)
            periods.push_back(uint8_t(rng()));
        for (size_t i = 0, n = 17 + rng() % 124; i < n; ++i)
            periods.push_back(periods[start + i % period]);
    }
    inputs.push_back(periods);
    for (const auto& in : inputs) {
        const std::vector<uint8_t> s = Compress(in);
        std::vector<std::vector<uint8_t>> streams = {s};
        for (int k = 0; k < 300; ++k) {
            std::vector<uint8_t> d = s;
            // Flipped bits may still form a valid stream, so the test expects agreement with the
            // reference, not refusal.
            for (int flips = 1 + int(rng() % 4); flips > 0; --flips)
                d[rng() % d.size()] ^= uint8_t(1u << (rng() % 8));
            // At least four bytes stay, so the reference never gets the empty stream, on which the
            // two decoders differ.
            if (k % 3 == 0)
                d.resize(4 + rng() % (d.size() - 4));
            streams.push_back(d);
        }
        for (size_t k = 0; k < streams.size(); ++k) {
            const auto& d = streams[k];
            for (int64_t limit : {int64_t(-1), int64_t(in.size()), int64_t(in.size() / 3 + 5), int64_t(1000), int64_t(1),
                                  int64_t(0)}) {
                SCOPED_TRACE("stream " + std::to_string(k) + " limit " + std::to_string(limit));
                // Without a limit only a stream of known size has a buffer.
                const int64_t measured = PXCompress_MeasureDecompressed(d.data(), d.size());
                if (limit < 0 && measured < 0)
                    continue;
                const uint64_t lim = limit < 0 ? UINT64_MAX : uint64_t(limit);
                // A damaged stream can measure longer than the input it came from, so the larger
                // of size and limit counts, with spare bytes behind it.
                const size_t room = size_t(std::max<int64_t>({measured, limit, 0})) + 64;
                std::vector<uint8_t> want(room, 0xAB), got(room, 0xAB);
                std::vector<int32_t> wantReports;
                const int64_t n = ReferenceExpand(d, want.data(), lim, &wantReports);
                if (limit < 0) {
                    EXPECT_EQ(measured, n);
                }
                // With a progress callback and without one (the faster way).
                g_reports.clear();
                uint8_t* end = PXCompress_Decompress(d.data(), d.size(), got.data(), limit, &RecordProgress);
                ASSERT_EQ(end ? end - got.data() : -1, n);
                // For a refused stream only the refusal must match; the bytes written before it
                // are not compared.
                if (n >= 0) {
                    ASSERT_TRUE(std::equal(want.begin(), want.begin() + n, got.begin()));
                    ASSERT_EQ(g_reports, wantReports);
                }
                // Filled again so that the second run cannot pass on bytes left by the first.
                std::fill(got.begin(), got.end(), 0xAB);
                end = PXCompress_Decompress(d.data(), d.size(), got.data(), limit, nullptr);
                ASSERT_EQ(end ? end - got.data() : -1, n);
                if (n < 0)
                    continue;
                ASSERT_TRUE(std::equal(want.begin(), want.begin() + n, got.begin()));
                if (limit >= 0) {
                    ASSERT_EQ(got[size_t(limit)], 0xAB);
                }
            }
        }
    }
}

TEST(PXCompress, EncodeDecodeMethods)
{
    const std::vector<uint8_t> in = {1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3};
    std::vector<uint8_t> buf(64), out(64);
    // Method 0 stores the bytes unchanged in size, method 1 compresses. An unknown method gives
    // -1, and so does compressing no bytes, although decoding none gives 0.
    EXPECT_EQ(PXCompress_Encode(in.data(), buf.data(), 12, 0), 12);
    EXPECT_EQ(PXCompress_Decode(buf.data(), out.data(), 12, 0, -1, nullptr), 12);
    const int32_t n = PXCompress_Encode(in.data(), buf.data(), 12, 1);
    ASSERT_GT(n, 0);
    EXPECT_EQ(PXCompress_DecodedSize(buf.data(), n, 1), 12);
    EXPECT_EQ(PXCompress_Decode(buf.data(), out.data(), n, 1, 12, nullptr), 12);
    EXPECT_TRUE(std::equal(in.begin(), in.end(), out.begin()));
    EXPECT_EQ(PXCompress_Encode(in.data(), buf.data(), 12, 2), -1);
    EXPECT_EQ(PXCompress_Encode(in.data(), buf.data(), 0, 1), -1);
}

int g_progressCalls = 0;
void CountProgress(int32_t)
{
    ++g_progressCalls;
}

TEST(PXCompress, ProgressIsReportedElevenTimes)
{
    std::vector<uint8_t> in(200000);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = uint8_t(i * 7 / 3);
    std::vector<uint8_t> out(PXCompress_Bound(in.size()));
    uint32_t length = 0;
    g_progressCalls = 0;
    ASSERT_TRUE(PXCompress_Compress(in.data(), uint32_t(in.size()), out.data(), &length, 10, nullptr, nullptr,
                                    &CountProgress));
    EXPECT_EQ(g_progressCalls, 11);
}

}  // namespace
