/*
 * Decodes an Ogg Vorbis image held in memory into interleaved 16-bit PCM. Open has ParseHeaders
 * read the header packets; after that Read pulls frames through Decode and calls Feed when the
 * buffered pages run out. Data passes from the image to ogg pages and packets, then through
 * libvorbis floats and the convert buffer to the caller's array. AllocateBuffers has to run before
 * Read, since Decode yields nothing without the convert buffer. The image is not copied, so it
 * must outlive the decoding.
 */
#include "PXVorbisDecoder.h"

#include "VRMem.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr uint32_t kFeedBytes = 512;
constexpr uint32_t kConvertBytes = 4096;
constexpr uint32_t kReadBufferBytes = 16384;
}  // namespace

tPXVorbisDecoder::tPXVorbisDecoder() = default;

tPXVorbisDecoder::~tPXVorbisDecoder()
{
    Reset();
    FreeBuffers();
}

void tPXVorbisDecoder::AllocateBuffers()
{
    if (!m_readBuffer)
        m_readBuffer = static_cast<uint8_t*>(VRMem_Alloc(kReadBufferBytes, VRMEM_TYPE_NORMAL, __LINE__, __FILE__));
    if (!m_convert)
        m_convert = static_cast<int16_t*>(VRMem_Alloc(kConvertBytes, VRMEM_TYPE_NORMAL, __LINE__, __FILE__));
}

void tPXVorbisDecoder::FreeBuffers()
{
    if (m_readBuffer)
        VRMem_Free(m_readBuffer);
    if (m_convert)
        VRMem_Free(m_convert);
    m_readBuffer = nullptr;
    m_convert = nullptr;
}

// Tears down in dependency order: the block relies on the DSP state, which in turn points at the
// info. Each flag marks a structure that was really initialised, so a decoder whose Open stopped
// halfway can be reset too, and a second Reset clears nothing twice.
void tPXVorbisDecoder::Reset()
{
    if (m_blockInit)
        vorbis_block_clear(&m_block);
    if (m_dspInit)
        vorbis_dsp_clear(&m_dsp);
    if (m_streamInit)
        ogg_stream_clear(&m_stream);
    if (m_infoInit) {
        vorbis_comment_clear(&m_comment);
        vorbis_info_clear(&m_info);
    }
    if (m_syncInit)
        ogg_sync_clear(&m_sync);
    m_syncInit = m_streamInit = m_infoInit = m_dspInit = m_blockInit = 0;
    m_hasData = m_headersParsed = m_end = m_lastPage = m_packetInProgress = 0;
    m_page = {};
    m_packet = {};
    m_image = nullptr;
    m_position = m_length = 0;
    m_sampleRate = m_bitrate = 0;
    m_totalFrames = 0;
    m_chunkFrames = 0;
}

int16_t tPXVorbisDecoder::ConvertSample(float sample)
{
    // Adding 0.5 and truncating rounds positive samples to nearest. The clamp precedes the cast
    // because converting an out-of-range float is undefined. 1.0 gives 32767.5, clamped to 32767;
    // -1.0 gives -32766.5, which becomes -32766.
    float v = sample * 32767.0f + 0.5f;
    v = std::clamp(v, -32768.0f, 32767.0f);
    return static_cast<int16_t>(v);
}

bool tPXVorbisDecoder::Feed()
{
    // The last piece is shorter: a 1300-byte image goes in as 512, 512 and 276 bytes, after which
    // n is 0.
    const uint32_t n = std::min(kFeedBytes, m_length - m_position);
    if (n == 0)
        return false;
    char* buffer = ogg_sync_buffer(&m_sync, n);
    if (!buffer)
        return false;
    std::memcpy(buffer, m_image + m_position, n);
    m_position += n;
    ogg_sync_wrote(&m_sync, n);
    return true;
}

// The outcome goes to the callback as 1 or 0 before Open returns; the return value is 0 either
// way. Earlier state is not cleared here, so a used decoder needs Reset first.
int tPXVorbisDecoder::Open(const uint8_t* image, uint32_t length, bool failAtOnce, tCallback callback,
                           void* userData, bool loop, int32_t userValue)
{
    m_callback = callback;
    m_userValue = userValue;
    m_loop = loop ? 1 : 0;
    m_image = image;
    m_length = image ? length : 0;
    m_userData = userData;
    m_position = 0;
    m_end = m_lastPage = 0;
    if (failAtOnce)
        return callback ? (callback(userData, 0, userValue), 0) : 0;
    ogg_sync_init(&m_sync);
    m_syncInit = 1;
    const bool ok = ParseHeaders();
    if (!ok)
        m_end = 1;
    if (callback)
        callback(userData, ok ? 1 : 0, userValue);
    return 0;
}

bool tPXVorbisDecoder::ParseHeaders()
{
    // The first page has to fit whole in these 512 bytes, as nothing more is fed before it is
    // taken.
    if (!Feed() || ogg_sync_pageout(&m_sync, &m_page) != 1)
        return false;
    ogg_stream_init(&m_stream, ogg_page_serialno(&m_page));
    m_streamInit = 1;
    vorbis_info_init(&m_info);
    vorbis_comment_init(&m_comment);
    m_infoInit = 1;
    if (ogg_stream_pagein(&m_stream, &m_page) < 0 || ogg_stream_packetout(&m_stream, &m_packet) != 1 ||
        vorbis_synthesis_headerin(&m_info, &m_comment, &m_packet) < 0)
        return false;
    int headers = 0;
    while (headers < 2) {
        const int page = ogg_sync_pageout(&m_sync, &m_page);
        if (page < 0)
            continue;
        if (page == 0) {
            if (!Feed())
                return false;
            continue;
        }
        if (ogg_stream_pagein(&m_stream, &m_page) < 0)
            return false;
        while (headers < 2) {
            const int packet = ogg_stream_packetout(&m_stream, &m_packet);
            if (packet == 0)
                break;
            if (packet < 0 || vorbis_synthesis_headerin(&m_info, &m_comment, &m_packet) < 0)
                return false;
            ++headers;
        }
    }
    if (m_info.channels < 1 || m_info.channels > 8)
        return false;
    m_sampleRate = m_info.rate;
    m_bitrate = m_info.bitrate_nominal ? m_info.bitrate_nominal
                                       : m_info.bitrate_lower + (m_info.bitrate_upper - m_info.bitrate_lower) / 2;
    // Limits a chunk to 512 bytes of 16-bit samples: stereo gives 128 frames, eight channels give
    // 32.
    m_chunkFrames = (512 / m_info.channels) / 2;
    if (vorbis_synthesis_init(&m_dsp, &m_info) == 0) {
        m_dspInit = 1;
        vorbis_block_init(&m_dsp, &m_block);
        m_blockInit = 1;
    } else {
        return false;
    }
    m_packetInProgress = 0;
    m_headersParsed = 1;
    m_hasData = 1;
    return true;
}

bool tPXVorbisDecoder::TakePage()
{
    for (;;) {
        const int r = ogg_sync_pageout(&m_sync, &m_page);
        if (r == 0)
            return false;
        if (r > 0) {
            ogg_stream_pagein(&m_stream, &m_page);
            return true;
        }
    }
}

uint32_t tPXVorbisDecoder::Decode(int16_t* out, uint32_t wanted)
{
    if (m_end || !m_headersParsed || !m_convert)
        return 0;
    const int channels = m_info.channels;
    uint32_t done = 0;
    // A pending packet still has samples in libvorbis, so decoding resumes there without a new
    // page.
    if (!m_packetInProgress && !TakePage())
        return 0;
    for (;;) {
        float** pcm = nullptr;
        int n;
        while ((n = vorbis_synthesis_pcmout(&m_dsp, &pcm)) > 0) {
            const uint32_t count = std::min<uint32_t>(uint32_t(n), m_chunkFrames);
            for (uint32_t f = 0; f < count; ++f)
                for (int c = 0; c < channels; ++c)
                    m_convert[f * channels + c] = ConvertSample(pcm[c][f]);
            // With stereo and wanted at 300, two chunks of 128 are copied whole, then 44 frames of
            // a third. Only those 44 are reported as read, so libvorbis keeps the other 84 for the
            // next call.
            if (done + count > wanted) {
                const uint32_t missing = wanted - done;
                m_packetInProgress = 1;
                std::memcpy(out + size_t(done) * channels, m_convert, size_t(missing) * channels * 2);
                vorbis_synthesis_read(&m_dsp, int(missing));
                if (ogg_page_eos(&m_page))
                    m_lastPage = 1;
                // At least one frame is left over here, so an end already noted for the last page
                // is withdrawn until it is read.
                m_end = 0;
                return wanted;
            }
            std::memcpy(out + size_t(done) * channels, m_convert, size_t(count) * channels * 2);
            vorbis_synthesis_read(&m_dsp, int(count));
            done += count;
        }
        m_packetInProgress = 0;
        if (!m_lastPage && ogg_page_eos(&m_page))
            m_lastPage = 1;
        m_end = m_lastPage;
        const int packet = ogg_stream_packetout(&m_stream, &m_packet);
        if (packet == 1) {
            if (vorbis_synthesis(&m_block, &m_packet) == 0)
                vorbis_synthesis_blockin(&m_dsp, &m_block);
            continue;
        }
        if (m_end || !TakePage())
            return done;
    }
}

// Counts are frames per channel. kEnd can come with frames, so the caller must look at *delivered
// then too; on kFailed it stays 0.
int tPXVorbisDecoder::Read(int16_t* out, uint32_t wanted, uint32_t* delivered)
{
    *delivered = 0;
    if (m_end)
        return kEnd;
    uint32_t total = 0;
    for (;;) {
        const uint32_t got = Decode(out + size_t(total) * std::max(1, GetChannels()), wanted - total);
        total += got;
        if (total == wanted) {
            *delivered = wanted;
            m_totalFrames += wanted;
            // With no packet pending, Decode has also used up the buffered pages, so nothing can
            // follow a fully fed image.
            if (m_position >= m_length && !m_packetInProgress)
                m_end = 1;
            return m_end ? kEnd : kMore;
        }
        if (m_end)
            break;
        if (m_position >= m_length) {
            if (!m_packetInProgress && got == 0)
                m_end = 1;
        } else if (!Feed()) {
            return kFailed;
        }
    }
    *delivered = total;
    m_totalFrames += total;
    return kEnd;
}
