/*
 * Opens an AVI through one Source interface over a descriptor or a memory block, and builds such
 * files in memory. Open hands the source to Parse, which walks the top-level chunks, noting where
 * the movie data and index lie, and fills the chunk tables only afterwards, since TakeChunk needs
 * stream numbers and block size from the headers. GetFrame and ReadAudio then look up those tables
 * and fetch the bytes from the source. For writing, AddFrame gathers movie data and index entries,
 * and Finish wraps what has been added so far in headers built from the totals.
 */
#include "Platform/Video/PlatAvi.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace plat::avi {

namespace {

// FourCC puts the first character in the low byte, so these compare directly with what AviLe32
// reads.
constexpr uint32_t kAviRiff = FourCC("RIFF");
constexpr uint32_t kAviForm = FourCC("AVI ");
constexpr uint32_t kAviList = FourCC("LIST");
constexpr uint32_t kAviHdrl = FourCC("hdrl");
constexpr uint32_t kAviAvih = FourCC("avih");
constexpr uint32_t kAviStrl = FourCC("strl");
constexpr uint32_t kAviStrh = FourCC("strh");
constexpr uint32_t kAviStrf = FourCC("strf");
constexpr uint32_t kAviMovi = FourCC("movi");
constexpr uint32_t kAviRec = FourCC("rec ");
constexpr uint32_t kAviIdx1 = FourCC("idx1");
constexpr uint32_t kAviJunk = FourCC("JUNK");
constexpr uint32_t kAviVids = FourCC("vids");
constexpr uint32_t kAviAuds = FourCC("auds");

// Fixed sizes of the stored headers.
constexpr uint32_t kAviMainHeaderSize = 56;     // avih
constexpr uint32_t kAviStreamHeaderSize = 56;   // strh with its frame rectangle
constexpr uint32_t kAviStreamHeaderMin = 48;    // strh without it
constexpr uint32_t kAviBitmapHeaderSize = 40;   // BITMAPINFOHEADER
constexpr uint32_t kAviWaveFormatSize = 18;     // WAVEFORMATEX with cbSize
constexpr uint32_t kAviWaveFormatMin = 16;      // PCMWAVEFORMAT
constexpr uint32_t kAviIndexEntrySize = 16;     // idx1 entry
// 'avih' is 14 four-byte fields; 'strh' is 48 bytes plus four 2-byte rectangle values, 56 in all.
static_assert(kAviMainHeaderSize == 14 * 4 && kAviStreamHeaderSize == 12 * 4 + 4 * 2 + 4 * 0);
static_assert(kAviBitmapHeaderSize == 3 * 4 + 2 * 2 + 6 * 4 && kAviWaveFormatSize == 2 + 2 + 4 + 4 + 2 + 2 + 2);

uint16_t AviLe16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

// Assembled byte by byte, so neither the host's byte order nor the alignment of p matters.
uint32_t AviLe32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

std::string AviCodeText(uint32_t code)
{
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i) {
        const char c = char((code >> (8 * i)) & 0xFF);
        s[size_t(i)] = c >= 32 && c < 127 ? c : '?';
    }
    return s;
}

// Owns the descriptor from construction on. The size is the one seen at opening; if the file
// shrinks later, pread returns 0 and Read fails.
class AviFileSource : public Source {
public:
    AviFileSource(int fd, uint64_t size) : m_fd(fd), m_size(size) {}
    ~AviFileSource() override { ::close(m_fd); }
    uint64_t Size() const override { return m_size; }
    bool Read(uint64_t offset, void* out, size_t size) const override
    {
        // Subtracting avoids the wrap that offset + size could suffer: of 100 bytes, reading 20 at
        // 90 fails because 20 > 10. The offset test has to come first, or the subtraction itself
        // would wrap.
        if (offset > m_size || size > m_size - offset)
            return false;
        auto* p = static_cast<uint8_t*>(out);
        // pread may deliver less than asked, so this repeats until all is in. A failure can leave
        // out partly filled.
        while (size > 0) {
            const ssize_t n = ::pread(m_fd, p, size, off_t(offset));
            if (n <= 0)
                return false;
            p += n, size -= size_t(n), offset += uint64_t(n);
        }
        return true;
    }

private:
    int m_fd;
    uint64_t m_size;
};

// Borrows the block without copying or freeing it, so the caller must keep it alive as long as a
// Reader opened on it.
class AviMemorySource : public Source {
public:
    AviMemorySource(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    uint64_t Size() const override { return m_size; }
    bool Read(uint64_t offset, void* out, size_t size) const override
    {
        if (offset > m_size || size > m_size - offset)
            return false;
        // memcpy needs valid pointers even for zero bytes, and m_data may be null when the source
        // is empty.
        if (size)
            std::memcpy(out, m_data + offset, size);
        return true;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
};

bool AviFail(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
    return false;
}

// A chunk header: code and size, its data after it.
struct AviChunkHeader {
    uint32_t id = 0;
    uint32_t size = 0;
};

// False when no header fits before end and also when the chunk's data would run past it; this is
// what stops the walking loops. A cut-off chunk thus ends a walk without an error of its own, and
// after true the data lies wholly inside end.
bool AviReadChunkHeader(const Source& source, uint64_t offset, uint64_t end, AviChunkHeader* out)
{
    uint8_t b[8];
    if (offset + 8 > end || !source.Read(offset, b, 8))
        return false;
    out->id = AviLe32(b);
    out->size = AviLe32(b + 4);
    return uint64_t(out->size) <= end - offset - 8;
}

// Data is padded to an even length and the pad byte is not in the size: a 3-byte chunk at 100 puts
// the next header at 100 + 8 + 3 + 1 = 112.
uint64_t AviNextChunk(uint64_t offset, uint32_t size)
{
    return offset + 8 + size + (size & 1);
}

// The stream number of a movie chunk code ("00db": stream 0), -1 when the
// code does not start with two digits.
int AviStreamOf(uint32_t id)
{
    // The first character is in the low byte: "01wb" gives a = 0 and b = 1, stream 1.
    const int a = int(id & 0xFF) - '0', b = int((id >> 8) & 0xFF) - '0';
    if (a < 0 || a > 9 || b < 0 || b > 9)
        return -1;
    return a * 10 + b;
}

// The last two characters, which tell the kind of data: "00db" leaves kAviDb.
uint32_t AviTwoCC(uint32_t id)
{
    return id >> 16;
}
constexpr uint32_t kAviDb = uint32_t('d') | uint32_t('b') << 8;
constexpr uint32_t kAviDc = uint32_t('d') | uint32_t('c') << 8;
constexpr uint32_t kAviWb = uint32_t('w') | uint32_t('b') << 8;

}  // namespace

std::unique_ptr<Reader> Reader::OpenFile(const char* path, std::string* error)
{
    const int fd = path ? ::open(path, O_RDONLY | O_CLOEXEC) : -1;
    if (fd < 0) {
        AviFail(error, std::string("cannot open ") + (path ? path : "(null)"));
        return nullptr;
    }
    struct stat st {};
    // open with O_RDONLY also succeeds on a directory, hence this test. No source owns fd yet, so
    // it is closed by hand.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        AviFail(error, std::string(path) + " is not a file");
        return nullptr;
    }
    // From here the source owns fd; if Parse fails, destroying the reader closes it.
    return Open(std::make_unique<AviFileSource>(fd, uint64_t(st.st_size)), error);
}

std::unique_ptr<Reader> Reader::OpenMemory(const uint8_t* data, size_t size, std::string* error)
{
    // A null pointer becomes an empty block, which Parse rejects when it asks for the first 12
    // bytes.
    return Open(std::make_unique<AviMemorySource>(data, data ? size : 0), error);
}

std::unique_ptr<Reader> Reader::Open(std::unique_ptr<Source> source, std::string* error)
{
    std::unique_ptr<Reader> reader(new Reader());
    reader->m_source = std::move(source);
    if (!reader->Parse(error))
        return nullptr;
    return reader;
}

Reader::~Reader() = default;

// The index and movie data are interpreted after the loop, so the order of 'hdrl', 'movi' and
// 'idx1' in the file does not matter. The first of each counts and later ones are passed over.
bool Reader::Parse(std::string* error)
{
    const Source& s = *m_source;
    uint8_t head[12];
    if (!s.Read(0, head, 12) || AviLe32(head) != kAviRiff || AviLe32(head + 8) != kAviForm)
        return AviFail(error, "not a RIFF AVI file");
    // The RIFF size leaves out its own 8 header bytes. The smaller bound ignores anything after
    // the RIFF chunk and tolerates a stored size larger than the file.
    const uint64_t end = std::min<uint64_t>(s.Size(), uint64_t(AviLe32(head + 4)) + 8);
    bool headers = false;
    uint64_t indexAt = 0, indexEnd = 0;
    AviChunkHeader c;
    for (uint64_t at = 12; AviReadChunkHeader(s, at, end, &c); at = AviNextChunk(at, c.size)) {
        if (c.id == kAviList) {
            uint8_t type[4];
            if (c.size < 4 || !s.Read(at + 8, type, 4))
                return AviFail(error, "a list without its type");
            const uint32_t listType = AviLe32(type);
            if (listType == kAviHdrl && !headers) {
                // A list's data begins with its 4-byte type, so its first chunk is at at + 8 + 4.
                if (!ParseHeaders(at + 12, at + 8 + c.size, error))
                    return false;
                headers = true;
            } else if (listType == kAviMovi && !m_movieEnd) {
                // Points at the 'movi' code, not at the first chunk, because index offsets may be
                // counted from there. The end cannot be 0 once set, so it doubles as the mark that
                // the list was found.
                m_movieStart = at + 8;
                m_movieEnd = at + 8 + c.size;
            }
        } else if (c.id == kAviIdx1 && !indexEnd) {
            indexAt = at + 8;
            indexEnd = at + 8 + c.size;
        }
    }
    if (!headers)
        return AviFail(error, "no 'hdrl' header list");
    if (m_videoStream < 0)
        return AviFail(error, "no video stream");
    if (!m_movieEnd)
        return AviFail(error, "no 'movi' list");
    if (!indexEnd || !ReadIndex(indexAt, indexEnd)) {
        // ReadIndex can give up after TakeChunk has already filled part of the tables; without
        // clearing them the walk would enter those chunks a second time.
        m_frames.clear();
        m_audioChunks.clear();
        m_audioStarts.clear();
        m_audioBytes = 0;
        WalkMovie(m_movieStart + 4, m_movieEnd, 0);
    }
    if (m_frames.empty())
        return AviFail(error, "no video frames");
    // Counts the chunks found; the frame total in the file's headers is not consulted.
    m_video.length = uint32_t(std::min<size_t>(m_frames.size(), 0xFFFFFFFFu));
    // The stream test guards the division below: without an audio stream blockAlign and
    // m_audioBytes are both 0, and the size test alone would pass.
    m_hasAudio = m_audioStream >= 0 && m_audioBytes >= m_audio.blockAlign;
    if (m_hasAudio)
        m_audio.length = m_audioBytes / m_audio.blockAlign;
    return true;
}

// Only stream lists matter here; 'avih' is skipped because the values needed are all in 'strh' and
// 'strf'.
bool Reader::ParseHeaders(uint64_t offset, uint64_t end, std::string* error)
{
    const Source& s = *m_source;
    AviChunkHeader c;
    for (uint64_t at = offset; AviReadChunkHeader(s, at, end, &c); at = AviNextChunk(at, c.size)) {
        uint8_t type[4];
        if (c.id == kAviList && c.size >= 4 && s.Read(at + 8, type, 4) && AviLe32(type) == kAviStrl) {
            if (!ParseStreamList(at + 12, at + 8 + c.size, error))
                return false;
        }
    }
    return true;
}

bool Reader::ParseStreamList(uint64_t offset, uint64_t end, std::string* error)
{
    const Source& s = *m_source;
    // Every stream list takes a number, even one that ends up unused, because the digits in movie
    // chunk codes count all of them.
    const int number = m_streams++;
    uint8_t strh[kAviStreamHeaderSize] = {};
    uint8_t strf[kAviBitmapHeaderSize] = {};
    uint32_t strhSize = 0, strfSize = 0;
    AviChunkHeader c;
    for (uint64_t at = offset; AviReadChunkHeader(s, at, end, &c); at = AviNextChunk(at, c.size)) {
        if (c.id == kAviStrh && !strhSize) {
            // Longer headers are accepted, but only the leading bytes that fit the buffer are
            // read.
            strhSize = std::min<uint32_t>(c.size, kAviStreamHeaderSize);
            if (!s.Read(at + 8, strh, strhSize))
                return AviFail(error, "unreadable stream header");
        } else if (c.id == kAviStrf && !strfSize) {
            strfSize = std::min<uint32_t>(c.size, kAviBitmapHeaderSize);
            if (!s.Read(at + 8, strf, strfSize))
                return AviFail(error, "unreadable stream format");
        }
    }
    // Holds for every kind of stream, so a list with a short header fails the file even if its
    // stream would not be used.
    if (strhSize < kAviStreamHeaderMin)
        return AviFail(error, "stream " + std::to_string(number) + " has no stream header");
    const uint32_t type = AviLe32(strh);
    const uint32_t scale = AviLe32(strh + 20), rate = AviLe32(strh + 24);
    if (type == kAviVids && m_videoStream < 0) {
        if (strfSize < kAviBitmapHeaderSize)
            return AviFail(error, "the video stream has no bitmap format");
        const int32_t width = int32_t(AviLe32(strf + 4));
        const int32_t height = int32_t(AviLe32(strf + 8));
        const uint16_t bits = AviLe16(strf + 14);
        const uint32_t compression = AviLe32(strf + 16);
        if (compression != 0)
            return AviFail(error, "compressed video ('" + AviCodeText(compression) + "') is not supported");
        if (bits != 16 && bits != 24 && bits != 32)
            return AviFail(error, std::to_string(bits) + "-bit video is not supported");
        // Testing the range before the negation below also rules out INT32_MIN, which has no
        // positive counterpart. With both limits a frame is at most 8192 * 4 * 8192 = 2^28 bytes,
        // so the 32-bit product in GetFrame cannot overflow.
        if (width <= 0 || width > kMaxDimension || height == 0 || height < -kMaxDimension || height > kMaxDimension)
            return AviFail(error, "video size " + std::to_string(width) + " x " + std::to_string(height) +
                                   " is out of range");
        // SampleToTime divides by rate and TimeToSample by scale.
        if (scale == 0 || rate == 0)
            return AviFail(error, "the video stream has no rate");
        m_video.width = width;
        m_video.height = height < 0 ? -height : height;
        m_video.topDown = height < 0;
        m_video.bitCount = bits;
        m_video.scale = scale;
        m_video.rate = rate;
        // Rounds the row's bits up to whole 32-bit words: 10 pixels of 24 bits are 240 bits, (240
        // + 31) / 32 = 8 words, 32 bytes.
        m_video.stride = (uint32_t(width) * bits + 31) / 32 * 4;
        m_videoStream = number;
    } else if (type == kAviAuds && m_audioStream < 0) {
        if (strfSize < kAviWaveFormatMin)
            return AviFail(error, "the audio stream has no wave format");
        const uint16_t tag = AviLe16(strf), channels = AviLe16(strf + 2), align = AviLe16(strf + 12),
                       bits = AviLe16(strf + 14);
        const uint32_t samplesPerSec = AviLe32(strf + 4);
        if (tag != 1)
            return AviFail(error, "compressed audio (format " + std::to_string(tag) + ") is not supported");
        // align must follow from the other two, as in 2 * 16 / 8 = 4. That leaves only 1, 2 or 4,
        // so TakeChunk can divide by it and ReadAudio can cut its buffer into whole samples.
        if (channels < 1 || channels > 2 || (bits != 8 && bits != 16) || align != channels * bits / 8 ||
            samplesPerSec == 0 || samplesPerSec > 192000)
            return AviFail(error, "unsupported PCM format: " + std::to_string(channels) + " channels, " +
                                   std::to_string(bits) + " bits, " + std::to_string(samplesPerSec) + " Hz");
        m_audio.channels = channels;
        m_audio.bitsPerSample = bits;
        m_audio.blockAlign = align;
        m_audio.samplesPerSec = samplesPerSec;
        m_audioStream = number;
    }
    return true;
}

// Both ReadIndex and WalkMovie enter chunks through here, and the order of the calls becomes the
// playing order.
void Reader::TakeChunk(uint32_t id, uint64_t offset, uint32_t size)
{
    const int stream = AviStreamOf(id);
    // Must precede the comparisons: m_audioStream is -1 when there is no audio, and a code without
    // digits would match it.
    if (stream < 0)
        return;
    const uint32_t kind = AviTwoCC(id);
    if (stream == m_videoStream && (kind == kAviDb || kind == kAviDc)) {
        // Empty chunks are entered too, because each one takes up a sample number; GetFrame finds
        // the picture to show for them.
        m_frames.push_back({offset, size});
    } else if (stream == m_audioStream && kind == kAviWb) {
        // Drops a trailing partial sample and leaves out chunks with nothing whole, so the starts
        // strictly rise. With a block of 4, chunks of 10 and 8 bytes are entered as 8 and 8, with
        // starts 0 and 8.
        const uint32_t whole = size - size % m_audio.blockAlign;
        if (!whole)
            return;
        m_audioChunks.push_back({offset, whole});
        m_audioStarts.push_back(m_audioBytes);
        m_audioBytes += whole;
    }
}

// One entry that disagrees with the chunk it points at rejects the whole index, and Parse then
// walks the movie instead. Entries taken before the failure stay in the tables for Parse to clear.
bool Reader::ReadIndex(uint64_t offset, uint64_t end)
{
    const Source& s = *m_source;
    const uint64_t count = (end - offset) / kAviIndexEntrySize;
    if (count == 0)
        return false;
    // Offsets count from the 'movi' code, or (some writers) from the file's
    // start: the first entry of a stream of ours decides.
    int64_t base = -1;
    uint8_t e[kAviIndexEntrySize];
    AviChunkHeader c;
    // With 'movi' at 500, an offset of 4 matches at 504 and sets base to 500. An offset of 504 is
    // first tried at 1004, and if the same code is not found there, at 504, which sets base to 0.
    for (uint64_t i = 0; i < count && base < 0; ++i) {
        if (!s.Read(offset + i * kAviIndexEntrySize, e, kAviIndexEntrySize))
            return false;
        const uint32_t id = AviLe32(e), at = AviLe32(e + 8);
        if (AviStreamOf(id) < 0)
            continue;
        for (uint64_t candidate : {m_movieStart, uint64_t(0)}) {
            if (AviReadChunkHeader(s, candidate + at, m_movieEnd, &c) && c.id == id && candidate + at >= m_movieStart + 4) {
                base = int64_t(candidate);
                break;
            }
        }
        // Only the first entry with a stream number gets a try; if neither base fits it, the index
        // is refused.
        if (base < 0)
            return false;
    }
    if (base < 0)
        return false;
    for (uint64_t i = 0; i < count; ++i) {
        if (!s.Read(offset + i * kAviIndexEntrySize, e, kAviIndexEntrySize))
            return false;
        const uint32_t id = AviLe32(e), at = AviLe32(e + 8), size = AviLe32(e + 12);
        if (AviStreamOf(id) < 0)
            continue;  // 'rec ' lists and the like
        const uint64_t position = uint64_t(base) + at;
        // The position must lie past the 'movi' code, and the header found there must repeat the
        // entry's code and size, which also keeps the data inside the list.
        if (position < m_movieStart + 4 || !AviReadChunkHeader(s, position, m_movieEnd, &c) || c.id != id ||
            c.size != size)
            return false;
        TakeChunk(id, position + 8, size);
    }
    // An index without entries for the video stream is refused too, so the walk can look for
    // frames.
    return !m_frames.empty();
}

bool Reader::WalkMovie(uint64_t offset, uint64_t end, int depth)
{
    const Source& s = *m_source;
    AviChunkHeader c;
    for (uint64_t at = offset; AviReadChunkHeader(s, at, end, &c); at = AviNextChunk(at, c.size)) {
        if (c.id == kAviList) {
            uint8_t type[4];
            // Only 'rec ' lists are entered. The depth limit bounds the recursion on files that
            // nest them; deeper lists are skipped whole.
            if (depth < kMaxListDepth && c.size >= 4 && s.Read(at + 8, type, 4) && AviLe32(type) == kAviRec)
                WalkMovie(at + 12, at + 8 + c.size, depth + 1);
        } else if (c.id != kAviJunk) {
            TakeChunk(c.id, at + 8, c.size);
        }
    }
    return true;
}

int64_t Reader::SampleToTime(int64_t sample) const
{
    if (sample <= 0 || m_video.rate == 0)
        return 0;
    // The product can exceed 64 bits, hence __int128. At rate 30000 and scale 1001, sample 30
    // gives 30 * 1001 * 1000 / 30000 = 1001 ms.
    const __int128 t = __int128(sample) * m_video.scale * 1000 / m_video.rate;
    return t > INT64_MAX ? INT64_MAX : int64_t(t);
}

// The reverse of SampleToTime, also rounded down: at rate 30 and scale 1, 1500 ms gives 1500 * 30
// / 1000 = sample 45. The result is not limited to the stream's length; GetFrame clamps it.
int64_t Reader::TimeToSample(int64_t milliseconds) const
{
    if (milliseconds <= 0 || m_video.scale == 0)
        return 0;
    const __int128 n = __int128(milliseconds) * m_video.rate / (__int128(m_video.scale) * 1000);
    return n > INT64_MAX ? INT64_MAX : int64_t(n);
}

const uint8_t* Reader::GetFrame(int64_t sample)
{
    if (m_frames.empty())
        return nullptr;
    sample = std::clamp<int64_t>(sample, 0, int64_t(m_frames.size()) - 1);
    // An empty chunk repeats the frame before it.
    int64_t stored = sample;
    // If samples 4 and 5 are empty, asking for 5 steps back to 3. The cache is keyed by this
    // stored sample, so repeats cost no new read.
    while (stored > 0 && m_frames[size_t(stored)].size == 0)
        --stored;
    if (stored == m_frameSample)
        return m_frame.data();
    const uint32_t bytes = m_video.stride * uint32_t(m_video.height);
    m_frame.resize(bytes);
    const Chunk& chunk = m_frames[size_t(stored)];
    // The search stopped at sample 0 and that is empty as well, so there is nothing to repeat and
    // the frame is all zeros.
    if (chunk.size == 0) {
        std::fill(m_frame.begin(), m_frame.end(), uint8_t(0));
    } else {
        // A short chunk fails before m_frame's pixels are touched, so the cached frame remains
        // valid. Bytes beyond a full frame are ignored.
        if (chunk.size < bytes)
            return nullptr;
        uint8_t* into = m_frame.data();
        // Bottom-up frames are read straight into m_frame; top-down ones go through m_stored, as
        // their rows are copied in reverse.
        if (m_video.topDown) {
            m_stored.resize(bytes);
            into = m_stored.data();
        }
        if (!m_source->Read(chunk.offset, into, bytes)) {
            // The read may have overwritten part of m_frame, so the cached sample must be
            // forgotten or a later call would return damaged pixels.
            m_frameSample = -1;
            return nullptr;
        }
        if (m_video.topDown) {
            const uint32_t rows = uint32_t(m_video.height);
            for (uint32_t y = 0; y < rows; ++y)
                std::memcpy(&m_frame[size_t(y) * m_video.stride], &m_stored[size_t(rows - 1 - y) * m_video.stride],
                            m_video.stride);
        }
    }
    m_frameSample = stored;
    return m_frame.data();
}

uint32_t Reader::ReadAudio(uint64_t start, int16_t* out, uint32_t bytes) const
{
    if (!m_hasAudio || !out || start >= m_audio.length)
        return 0;
    // Output samples are always 16 bits wide, so this can differ from blockAlign: 8-bit mono is
    // stored in 1 byte and takes 2 in out.
    const uint32_t outBlock = m_audio.channels * 2u;
    const uint64_t want = std::min<uint64_t>(bytes / outBlock, m_audio.length - start);
    uint64_t position = start * m_audio.blockAlign;
    const uint64_t endPosition = position + want * m_audio.blockAlign;
    // Finds the first chunk starting after position; the one before it holds position. With starts
    // 0, 100 and 300, position 100 gives 2, then k = 1.
    size_t k = size_t(std::upper_bound(m_audioStarts.begin(), m_audioStarts.end(), position) - m_audioStarts.begin());
    if (k == 0)
        return 0;
    --k;
    uint8_t piece[4096];
    int16_t* to = out;
    while (position < endPosition && k < m_audioChunks.size()) {
        const Chunk& chunk = m_audioChunks[k];
        const uint64_t inChunk = position - m_audioStarts[k];
        // Stops at the end of the chunk, the request or the buffer. All three, like position, are
        // multiples of blockAlign (4096 divides by 1, 2 and 4), so no sample is split between
        // pieces.
        const uint64_t take = std::min<uint64_t>({chunk.size - inChunk, endPosition - position, sizeof piece});
        // Pieces already converted still count in the result after a failed read.
        if (!m_source->Read(chunk.offset + inChunk, piece, size_t(take)))
            break;
        if (m_audio.bitsPerSample == 8) {
            // 8-bit PCM is unsigned around 128: 0 becomes -32768, 128 becomes 0 and 255 becomes
            // 32512.
            for (uint64_t i = 0; i < take; ++i)
                *to++ = int16_t((int(piece[i]) - 128) * 256);
        } else {
            for (uint64_t i = 0; i + 1 < take; i += 2)
                *to++ = int16_t(AviLe16(piece + i));
        }
        position += take;
        if (position - m_audioStarts[k] >= chunk.size)
            ++k;
    }
    const uint64_t read = (position - start * m_audio.blockAlign) / m_audio.blockAlign;
    return uint32_t(read);
}

// Appends to out without clearing it. The form type is printed but not tested, so any RIFF data
// can be listed, even when Reader would refuse it.
bool Reader::Dump(const uint8_t* data, size_t size, std::string* out)
{
    AviMemorySource s(data, size);
    uint8_t head[12];
    if (!s.Read(0, head, 12) || AviLe32(head) != kAviRiff)
        return false;
    const uint64_t end = std::min<uint64_t>(size, uint64_t(AviLe32(head + 4)) + 8);
    char line[128];
    std::snprintf(line, sizeof line, "RIFF '%s' %u\n", AviCodeText(AviLe32(head + 8)).c_str(), AviLe32(head + 4));
    *out += line;
    struct Walk {
        static void Run(const Source& s, uint64_t at, uint64_t end, int depth, std::string* out)
        {
            AviChunkHeader c;
            char text[160];
            for (; AviReadChunkHeader(s, at, end, &c); at = AviNextChunk(at, c.size)) {
                uint8_t type[4];
                const std::string indent(size_t(depth) * 2 + 2, ' ');
                if (c.id == kAviList && c.size >= 4 && s.Read(at + 8, type, 4)) {
                    std::snprintf(text, sizeof text, "%sLIST '%s' %u at %llu\n", indent.c_str(),
                                  AviCodeText(AviLe32(type)).c_str(), c.size, static_cast<unsigned long long>(at));
                    *out += text;
                    // A list at the depth limit still gets its own line, but its contents are not
                    // listed.
                    if (depth < kMaxListDepth)
                        Run(s, at + 12, at + 8 + c.size, depth + 1, out);
                } else {
                    std::snprintf(text, sizeof text, "%s'%s' %u at %llu\n", indent.c_str(), AviCodeText(c.id).c_str(),
                                  c.size, static_cast<unsigned long long>(at));
                    *out += text;
                }
            }
        }
    };
    Walk::Run(s, 12, end, 0, out);
    return true;
}

// ---- Writer ------------------------------------------------------------------

namespace {

void AviPut16(std::vector<uint8_t>& v, uint16_t x)
{
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}

void AviPut32(std::vector<uint8_t>& v, uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v.push_back(uint8_t(x >> (8 * i)));
}

// Overwrites 4 bytes that must already exist; AviClose uses it to fill in a size reserved by
// AviOpen.
void AviPatch32(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v[at + size_t(i)] = uint8_t(x >> (8 * i));
}

// Opens a chunk (or a list with its type); returns where its size goes.
size_t AviOpen(std::vector<uint8_t>& v, uint32_t id, uint32_t listType = 0)
{
    AviPut32(v, id);
    const size_t at = v.size();
    AviPut32(v, 0);
    if (listType)
        AviPut32(v, listType);
    return at;
}

// The size counts everything after its own field, including a list type. The pad byte is added
// after patching, so it counts only in the enclosing chunk; nested chunks must therefore be closed
// innermost first.
void AviClose(std::vector<uint8_t>& v, size_t sizeAt)
{
    AviPatch32(v, sizeAt, uint32_t(v.size() - sizeAt - 4));
    if (v.size() & 1)
        v.push_back(0);
}

// Builds the code that AviStreamOf and AviTwoCC take apart. There is room for two digits, so
// stream must be 0 to 99.
uint32_t AviStreamCode(int stream, uint32_t twoCC)
{
    return uint32_t('0' + stream / 10) | uint32_t('0' + stream % 10) << 8 | twoCC << 16;
}

}  // namespace

Writer::Writer(const Options& options) : m_options(options)
{
    m_stride = (uint32_t(std::max(options.width, 0)) * options.bitCount + 31) / 32 * 4;
}

void Writer::Chunk(uint32_t id, const uint8_t* data, uint32_t size)
{
    // Recorded before the header is appended. m_movie leaves out the 'movi' code, so 4 is added
    // and the first chunk gets offset 4.
    m_index.push_back({id, uint32_t(m_movie.size() + 4), size});
    AviPut32(m_movie, id);
    AviPut32(m_movie, size);
    if (size)
        m_movie.insert(m_movie.end(), data, data + size);
    if (size & 1)
        m_movie.push_back(0);
}

void Writer::AddFrame(const uint8_t* pixels, const uint8_t* audio, uint32_t audioBytes)
{
    size_t record = 0, recordEntry = 0;
    if (m_options.records) {
        // The record's own entry points at its "LIST" code, from 'movi'.
        record = AviOpen(m_movie, kAviList, kAviRec);
        // No extra 4 is needed here: record is the place of the size field, 4 past the "LIST"
        // code, which equals that code's distance from 'movi'. The size stays 0 until the record
        // is closed.
        recordEntry = m_index.size();
        m_index.push_back({kAviRec, uint32_t(record), 0});
    }
    // Null pixels write an empty chunk, which the reader shows as a repeat of the frame before.
    Chunk(AviStreamCode(0, kAviDb), pixels, pixels ? FrameBytes() : 0);
    if (m_options.junk && m_frames == 0) {
        const uint8_t zeros[6] = {};
        AviPut32(m_movie, kAviJunk);
        AviPut32(m_movie, sizeof zeros);
        m_movie.insert(m_movie.end(), zeros, zeros + sizeof zeros);
    }
    if (m_options.audioChannels && audio && audioBytes) {
        Chunk(AviStreamCode(1, kAviWb), audio, audioBytes);
        m_audioBytes += audioBytes;
    }
    if (m_options.records) {
        AviClose(m_movie, record);
        m_index[recordEntry].size = uint32_t(m_movie.size() - record - 4);
    }
    ++m_frames;
}

// Builds a new buffer and changes no member, so frames may still be added and Finish called again.
std::vector<uint8_t> Writer::Finish()
{
    const Options& o = m_options;
    const bool audio = o.audioChannels > 0;
    const uint16_t align = uint16_t(o.audioChannels * o.audioBits / 8);
    std::vector<uint8_t> v;
    const size_t riff = AviOpen(v, kAviRiff, kAviForm);
    const size_t hdrl = AviOpen(v, kAviList, kAviHdrl);
    {
        const size_t avih = AviOpen(v, kAviAvih);
        // Microseconds per frame: scale 1 and rate 30 give 33333. The product is taken in 64 bits
        // because scale * 1000000 soon outgrows 32.
        AviPut32(v, o.rate ? uint32_t(uint64_t(o.scale) * 1000000 / o.rate) : 0);
        AviPut32(v, 0);
        AviPut32(v, 0);
        // Set exactly when an 'idx1' chunk is appended below.
        AviPut32(v, o.index ? 0x10u : 0u);
        AviPut32(v, m_frames);
        AviPut32(v, 0);
        AviPut32(v, audio ? 2 : 1);
        AviPut32(v, FrameBytes());
        AviPut32(v, uint32_t(o.width));
        AviPut32(v, uint32_t(o.height));
        for (int i = 0; i < 4; ++i)
            AviPut32(v, 0);
        AviClose(v, avih);
    }
    // Writes the field order ParseStreamList relies on: scale lands at byte 20 and rate at byte 24
    // of the data.
    auto streamHeader = [&](uint32_t type, uint32_t scale, uint32_t rate, uint32_t length, uint32_t buffer,
                            uint32_t sampleSize, bool frame) {
        const size_t strh = AviOpen(v, kAviStrh);
        AviPut32(v, type);
        AviPut32(v, type == kAviVids ? FourCC("DIB ") : 0);
        AviPut32(v, 0);
        AviPut16(v, 0);
        AviPut16(v, 0);
        AviPut32(v, 0);
        AviPut32(v, scale);
        AviPut32(v, rate);
        AviPut32(v, 0);
        AviPut32(v, length);
        AviPut32(v, buffer);
        AviPut32(v, 0xFFFFFFFFu);
        AviPut32(v, sampleSize);
        AviPut16(v, 0);
        AviPut16(v, 0);
        AviPut16(v, frame ? uint16_t(o.width) : 0);
        AviPut16(v, frame ? uint16_t(o.height) : 0);
        AviClose(v, strh);
    };
    {
        const size_t strl = AviOpen(v, kAviList, kAviStrl);
        streamHeader(kAviVids, o.scale, o.rate, m_frames, FrameBytes(), 0, true);
        const size_t strf = AviOpen(v, kAviStrf);
        AviPut32(v, kAviBitmapHeaderSize);
        AviPut32(v, uint32_t(o.width));
        // The sign carries the row order; ParseStreamList turns a negative height back into
        // topDown.
        AviPut32(v, uint32_t(o.topDown ? -o.height : o.height));
        AviPut16(v, 1);
        AviPut16(v, o.bitCount);
        AviPut32(v, 0);
        AviPut32(v, FrameBytes());
        for (int i = 0; i < 4; ++i)
            AviPut32(v, 0);
        AviClose(v, strf);
        AviClose(v, strl);
    }
    if (audio) {
        const size_t strl = AviOpen(v, kAviList, kAviStrl);
        const uint32_t samples = align ? uint32_t(m_audioBytes / align) : 0;
        // Rate over scale must come out as samples a second: 16-bit mono at 22050 Hz gives 44100 /
        // 2.
        streamHeader(kAviAuds, align, o.audioRate * align, samples, 16384, align, false);
        const size_t strf = AviOpen(v, kAviStrf);
        AviPut16(v, 1);
        AviPut16(v, o.audioChannels);
        AviPut32(v, o.audioRate);
        AviPut32(v, o.audioRate * align);
        AviPut16(v, align);
        AviPut16(v, o.audioBits);
        AviPut16(v, 0);
        AviClose(v, strf);
        AviClose(v, strl);
    }
    AviClose(v, hdrl);
    if (o.junk) {
        const size_t junk = AviOpen(v, kAviJunk);
        v.insert(v.end(), 12, uint8_t(0));
        AviClose(v, junk);
    }
    const size_t movi = AviOpen(v, kAviList, kAviMovi);
    // Goes directly after the 'movi' code, which is what makes the offsets stored in m_index
    // correct.
    v.insert(v.end(), m_movie.begin(), m_movie.end());
    AviClose(v, movi);
    if (o.index) {
        const size_t idx1 = AviOpen(v, kAviIdx1);
        for (const Entry& e : m_index) {
            // Record entries go out under "LIST", which does not start with digits, so ReadIndex
            // passes over them.
            AviPut32(v, e.id == kAviRec ? kAviList : e.id);
            AviPut32(v, e.id == kAviRec ? 0u : 0x10u);
            AviPut32(v, e.offset);
            AviPut32(v, e.size);
        }
        AviClose(v, idx1);
    }
    AviClose(v, riff);
    return v;
}

}  // namespace plat::avi
