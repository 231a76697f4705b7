#pragma once
// Uncompressed RIFF AVI movies: the reader the movie streams decode with, and
// a writer for the movie tool and tests.
//
// The reader takes the first video stream ('vids': uncompressed 16-, 24- or
// 32-bit frames, bottom-up or top-down) and the first audio stream ('auds':
// 8- or 16-bit PCM, one or two channels). Frames come from the 'idx1' index
// when it matches the file, else from a walk of the 'movi' list ('rec '
// lists entered, 'JUNK' and unknown chunks skipped). Frames are handed out
// bottom-up with rows rounded to 4 bytes, as packed device-independent
// bitmaps are; audio is handed out as 16-bit PCM (8-bit samples widened).
// Every header, format, list, chunk and index entry is checked against the
// file; anything else opens as an error.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat::avi {

constexpr uint32_t FourCC(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

// Limits of what is opened.
constexpr int32_t kMaxDimension = 8192;
constexpr int kMaxListDepth = 16;

struct VideoInfo {
    int32_t width = 0;
    int32_t height = 0;       // always positive
    uint16_t bitCount = 0;    // 16 (x1r5g5b5), 24 or 32
    bool topDown = false;     // as stored; frames are handed out bottom-up
    uint32_t scale = 1;       // the stream's rate is rate / scale samples a second
    uint32_t rate = 0;
    uint32_t length = 0;      // frames
    uint32_t stride = 0;      // bytes of a row, rounded up to 4
};

struct AudioInfo {
    uint16_t channels = 0;        // 1 or 2
    uint32_t samplesPerSec = 0;
    uint16_t bitsPerSample = 0;   // 8 or 16, as stored
    uint16_t blockAlign = 0;      // stored bytes of one sample (all channels)
    uint64_t length = 0;          // samples
};

// Where the reader's bytes come from: a file read with pread (several
// threads may read at once) or a block of memory.
class Source {
public:
    virtual ~Source() = default;
    virtual uint64_t Size() const = 0;
    // Reads exactly `size` bytes at `offset`; false when they are not there.
    virtual bool Read(uint64_t offset, void* out, size_t size) const = 0;
};

class Reader {
public:
    // Null with a message in `error` when the file cannot be opened or is
    // not an AVI of the kind described above.
    static std::unique_ptr<Reader> OpenFile(const char* path, std::string* error);
    static std::unique_ptr<Reader> OpenMemory(const uint8_t* data, size_t size, std::string* error);
    ~Reader();

    const VideoInfo& Video() const { return m_video; }
    bool HasAudio() const { return m_hasAudio; }
    const AudioInfo& Audio() const { return m_audio; }

    // Conversions of the video stream: milliseconds of a sample and the
    // sample shown at a time (rounded down).
    int64_t SampleToTime(int64_t sample) const;
    int64_t TimeToSample(int64_t milliseconds) const;

    // The frame of a sample (clamped into the stream), bottom-up rows
    // Video().stride apart; null when the frame cannot be read. Empty chunks
    // repeat the frame before. The pixels stay valid until the next call.
    // Main-thread use: one frame buffer.
    const uint8_t* GetFrame(int64_t sample);

    // Reads 16-bit PCM from audio sample `start` into `out` (at most `bytes`
    // bytes): as many whole samples as fit. Returns the samples read, 0 at
    // the end or on a read failure. Safe beside GetFrame on another thread.
    uint32_t ReadAudio(uint64_t start, int16_t* out, uint32_t bytes) const;

    // One line per chunk of the file (depth-indented), for the movie tool.
    static bool Dump(const uint8_t* data, size_t size, std::string* out);

private:
    struct Chunk {
        uint64_t offset;  // of the data
        uint32_t size;
    };
    Reader() = default;
    static std::unique_ptr<Reader> Open(std::unique_ptr<Source> source, std::string* error);
    bool Parse(std::string* error);
    bool ParseHeaders(uint64_t offset, uint64_t end, std::string* error);
    bool ParseStreamList(uint64_t offset, uint64_t end, std::string* error);
    bool ReadIndex(uint64_t offset, uint64_t end);
    bool WalkMovie(uint64_t offset, uint64_t end, int depth);
    void TakeChunk(uint32_t id, uint64_t offset, uint32_t size);

    std::unique_ptr<Source> m_source;
    VideoInfo m_video;
    AudioInfo m_audio;
    bool m_hasAudio = false;
    int m_streams = 0;
    int m_videoStream = -1;
    int m_audioStream = -1;
    uint64_t m_movieStart = 0;  // of the 'movi' code
    uint64_t m_movieEnd = 0;
    std::vector<Chunk> m_frames;
    std::vector<Chunk> m_audioChunks;
    std::vector<uint64_t> m_audioStarts;  // first stored byte of each audio chunk
    uint64_t m_audioBytes = 0;
    std::vector<uint8_t> m_frame;   // the frame handed out
    std::vector<uint8_t> m_stored;  // a frame as stored
    int64_t m_frameSample = -1;
};

// Writes an uncompressed AVI into memory: one video stream and an optional
// PCM audio stream, chunks in the order they are added, an 'idx1' index
// unless asked not to.
class Writer {
public:
    struct Options {
        int32_t width = 0;
        int32_t height = 0;
        uint16_t bitCount = 24;
        bool topDown = false;  // rows stored top-down (negative height)
        uint32_t rate = 30;
        uint32_t scale = 1;
        uint16_t audioChannels = 0;  // 0: no audio stream
        uint32_t audioRate = 22050;
        uint16_t audioBits = 16;
        bool index = true;
        bool junk = false;      // a 'JUNK' chunk before 'movi' and one inside it
        bool records = false;   // each frame and its audio in a 'rec ' list
    };
    explicit Writer(const Options& options);

    uint32_t FrameBytes() const { return m_stride * uint32_t(m_options.height); }
    uint32_t Stride() const { return m_stride; }
    // A frame of FrameBytes() bytes in the stored row order; audio (whole
    // samples) goes with it, in the same record when records are asked for.
    void AddFrame(const uint8_t* pixels, const uint8_t* audio = nullptr, uint32_t audioBytes = 0);
    std::vector<uint8_t> Finish();

private:
    struct Entry {
        uint32_t id;
        uint32_t offset;  // from the 'movi' code
        uint32_t size;
    };
    void Chunk(uint32_t id, const uint8_t* data, uint32_t size);
    Options m_options;
    uint32_t m_stride = 0;
    uint32_t m_frames = 0;
    uint64_t m_audioBytes = 0;
    std::vector<uint8_t> m_movie;  // the 'movi' list's contents after its code
    std::vector<Entry> m_index;
};

}  // namespace plat::avi
