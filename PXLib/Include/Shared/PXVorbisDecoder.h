#pragma once
// Decodes an Ogg Vorbis file image held in memory into interleaved signed
// 16-bit PCM, a requested number of frames at a time. The image is fed to the
// Ogg sync layer 512 bytes at a time and never read past its length.

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <cstdint>

class tPXVorbisDecoder {
public:
    using tCallback = void (*)(void* userData, int success, int32_t userValue);
    enum : int { kMore = 1, kEnd = 2, kFailed = 3 };

    tPXVorbisDecoder();
    ~tPXVorbisDecoder();
    tPXVorbisDecoder(const tPXVorbisDecoder&) = delete;
    tPXVorbisDecoder& operator=(const tPXVorbisDecoder&) = delete;

    void AllocateBuffers();
    void FreeBuffers();
    void Reset();
    // Parses the headers; returns the callback's result (0 without one), and
    // leaves HeadersParsed false on failure.
    int Open(const uint8_t* image, uint32_t length, bool failAtOnce, tCallback callback, void* userData,
             bool loop, int32_t userValue);
    // Decodes up to `wanted` frames into out; 1 more to come, 2 the end (also
    // when fewer than wanted were delivered), 3 the data could not be fed.
    int Read(int16_t* out, uint32_t wanted, uint32_t* delivered);

    int GetChannels() const { return m_headersParsed ? m_info.channels : 0; }
    int GetSampleRate() const { return m_sampleRate; }
    int GetBitrate() const { return m_bitrate; }
    bool HeadersParsed() const { return m_headersParsed != 0; }
    uint32_t ChunkFrames() const { return m_chunkFrames; }
    uint32_t TotalFrames() const { return m_totalFrames; }
    bool IsLooping() const { return m_loop != 0; }

    // One float sample as 16 bits: x 32767 + 0.5, limited, truncated toward zero.
    static int16_t ConvertSample(float sample);

private:
    bool Feed();
    bool ParseHeaders();
    uint32_t Decode(int16_t* out, uint32_t wanted);
    bool TakePage();

    uint8_t m_hasData = 0, m_headersParsed = 0, m_end = 0, m_lastPage = 0;
    ogg_sync_state m_sync{};
    ogg_stream_state m_stream{};
    ogg_page m_page{};
    ogg_packet m_packet{};
    vorbis_info m_info{};
    vorbis_comment m_comment{};
    vorbis_dsp_state m_dsp{};
    vorbis_block m_block{};
    int32_t m_userValue = 0;
    tCallback m_callback = nullptr;
    int16_t* m_convert = nullptr;  // 4096 bytes
    uint32_t m_chunkFrames = 0;
    uint8_t* m_readBuffer = nullptr;  // 16384 bytes
    uint8_t m_loop = 0;
    void* m_userData = nullptr;
    uint8_t m_packetInProgress = 0;
    const uint8_t* m_image = nullptr;
    uint32_t m_position = 0;
    uint32_t m_length = 0;
    int32_t m_sampleRate = 0;
    int32_t m_bitrate = 0;
    uint32_t m_totalFrames = 0;
    // What the libraries have set up, so Reset clears only that.
    uint8_t m_syncInit = 0, m_streamInit = 0, m_infoInit = 0, m_dspInit = 0, m_blockInit = 0;
};
