/*
 * Round-trips synthesized PCM through the Ogg encoder and the decoder under test, then checks
 * length, rate and noise, and what a reader gets at the end of a stream or from a cut or damaged
 * image. Encode and DecodeAll form the path for streams whose headers are whole; the other tests
 * drive the decoder by hand. The order of calls is AllocateBuffers, Open, then Read until the
 * result is no longer kMore.
 */
#include "PXVorbisDecoder.h"
#include "tools/soundtool/SoundWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {
namespace ts = tools::sound;

std::vector<uint8_t> Encode(const std::vector<int16_t>& pcm, int channels, uint32_t rate)
{
    std::vector<uint8_t> ogg;
    EXPECT_TRUE(ts::EncodeOgg(pcm, channels, rate, 0.5f, &ogg));
    return ogg;
}

std::vector<int16_t> DecodeAll(tPXVorbisDecoder& d, const std::vector<uint8_t>& ogg)
{
    d.AllocateBuffers();
    d.Open(ogg.data(), uint32_t(ogg.size()), false, nullptr, nullptr, false, 0);
    std::vector<int16_t> out;
    // Room for 8192 frames of two channels; a mono stream fills at most the first half.
    std::vector<int16_t> chunk(size_t(8192) * 2);
    uint32_t n = 0;
    int result = tPXVorbisDecoder::kMore;
    while (result == tPXVorbisDecoder::kMore) {
        result = d.Read(chunk.data(), 8192, &n);
        // Read counts frames, not samples, so 8192 stereo frames append 16384 values.
        out.insert(out.end(), chunk.begin(), chunk.begin() + ptrdiff_t(n) * d.GetChannels());
    }
    EXPECT_EQ(result, tPXVorbisDecoder::kEnd);
    return out;
}

TEST(PXVorbisDecoder, KnownSignalsDecodeToTheirLengthAboveThirtyDecibels)
{
    struct {
        const char* kind;
        int channels;
        uint32_t rate;
    } cases[] = {{"tone", 1, 44100}, {"tone", 2, 44100}, {"sweep", 1, 22050}, {"sweep", 2, 44100}};
    for (const auto& c : cases) {
        const std::vector<int16_t> source = ts::Synth(c.kind, 440, 1500, 0.5f, c.channels, c.rate);
        tPXVorbisDecoder d;
        // The encoded temporary lives until DecodeAll returns, so the image stays valid through
        // every Read.
        const std::vector<int16_t> decoded = DecodeAll(d, Encode(source, c.channels, c.rate));
        ASSERT_EQ(decoded.size(), source.size()) << c.kind << c.channels;
        EXPECT_EQ(d.GetSampleRate(), int(c.rate));
        // Both cases come to 256 samples a chunk: 128 frames times 2 channels, or 256 times 1.
        EXPECT_EQ(d.ChunkFrames(), c.channels == 2 ? 128u : 256u);
        double signal = 0, noise = 0;
        for (size_t i = 0; i < source.size(); ++i) {
            signal += double(source[i]) * source[i];
            noise += double(source[i] - decoded[i]) * (source[i] - decoded[i]);
        }
        // 30 dB means the signal's energy is at least 1000 times that of the error.
        EXPECT_GE(10.0 * std::log10(signal / noise), 30.0) << c.kind << c.channels;
    }
}

TEST(PXVorbisDecoder, AskingMoreThanTheStreamHoldsGivesWhatIsThereAndTheEnd)
{
    // 1000 ms at 5000 Hz gives 5000 mono frames, fewer than the 8192 asked for, so one Read drains
    // the stream and the next yields 0 frames.
    const std::vector<uint8_t> ogg = Encode(ts::Synth("tone", 440, 1000, 0.5f, 1, 5000), 1, 5000);
    tPXVorbisDecoder d;
    d.AllocateBuffers();
    d.Open(ogg.data(), uint32_t(ogg.size()), false, nullptr, nullptr, false, 0);
    std::vector<int16_t> out(8192);
    uint32_t n = 0;
    EXPECT_EQ(d.Read(out.data(), 8192, &n), tPXVorbisDecoder::kEnd);
    EXPECT_EQ(n, 5000u);
    EXPECT_EQ(d.Read(out.data(), 8192, &n), tPXVorbisDecoder::kEnd);
    EXPECT_EQ(n, 0u);
}

TEST(PXVorbisDecoder, SamplesConvertWithHalfAddedAndTruncated)
{
    EXPECT_EQ(tPXVorbisDecoder::ConvertSample(1.0f), 32767);
    EXPECT_EQ(tPXVorbisDecoder::ConvertSample(0.0f), 0);
    // Scaling gives -32767, adding a half gives -32766.5, and truncation towards zero leaves
    // -32766. Rounding to nearest would fail here.
    EXPECT_EQ(tPXVorbisDecoder::ConvertSample(-1.0f), -32766);
    EXPECT_EQ(tPXVorbisDecoder::ConvertSample(2.0f), 32767);
    // Input beyond full scale saturates at the int16 limits, so -2.0 reaches -32768 although -1.0
    // does not.
    EXPECT_EQ(tPXVorbisDecoder::ConvertSample(-2.0f), -32768);
}

TEST(PXVorbisDecoder, CutOrEmptyImagesFailWithoutReadingPastTheEnd)
{
    const std::vector<uint8_t> ogg = Encode(ts::Synth("tone", 440, 500, 0.5f, 2, 22050), 2, 22050);
    for (size_t cut : {size_t(0), size_t(20), size_t(200), size_t(1000), size_t(3000)}) {
        // An exact-size heap copy, so any read past it shows under the sanitizers.
        std::vector<uint8_t> image(ogg.begin(), ogg.begin() + ptrdiff_t(cut));
        tPXVorbisDecoder d;
        d.AllocateBuffers();
        // Starting at -1 tells a callback that never ran from one that reported failure with 0.
        int calls = 0, success = -1;
        d.Open(image.empty() ? nullptr : image.data(), uint32_t(image.size()), false,
               [](void* user, int ok, int32_t) { *static_cast<int*>(user) = ok; }, &success, false, 0);
        (void)calls;
        EXPECT_EQ(success, 0) << cut;
        EXPECT_FALSE(d.HeadersParsed()) << cut;
        std::vector<int16_t> out(1024 * 2);
        // Starts at 1 so that the 0 checked below must have been written by Read.
        uint32_t n = 1;
        EXPECT_EQ(d.Read(out.data(), 1024, &n), tPXVorbisDecoder::kEnd);
        EXPECT_EQ(n, 0u);
    }
}

TEST(PXVorbisDecoder, DamagedPagesAfterTheHeadersEndTheStreamSafely)
{
    std::vector<uint8_t> ogg = Encode(ts::Synth("noise", 0, 1000, 0.5f, 2, 22050), 2, 22050);
    // Damage starts halfway in and hits one byte in 97; the XOR with a non-zero value changes each
    // byte it touches.
    for (size_t i = ogg.size() / 2; i < ogg.size(); i += 97)
        ogg[i] ^= 0x5A;
    tPXVorbisDecoder d;
    const std::vector<int16_t> decoded = DecodeAll(d, ogg);
    // One second of stereo at 22050 Hz is 44100 samples; damage may shorten the output but must
    // not lengthen it.
    EXPECT_LE(decoded.size(), size_t(22050) * 2);
}

}  // namespace
