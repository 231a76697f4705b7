/*
 * Builds the byte images of effect banks, platform files, wave banks, sound banks and settings,
 * reads and writes WAV, synthesises simple sounds and encodes Ogg Vorbis. ParseEntries turns text
 * into entries, and its platform result tells the caller whether WriteBank or WritePlatform should
 * lay them out; both go through WriteTables. ReadWav and Synth yield interleaved 16-bit samples,
 * the layout the WAV, wave bank and Ogg writers take. The writers return bytes in memory, and only
 * WriteAllOrNone touches the disk. No state is kept between calls.
 */
#include "tools/soundtool/SoundWriter.h"

#include "tools/common/ToolWriter.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace tools::sound {

namespace {
constexpr float kPi = 3.14159265358979f;

// Entries, their variable tables, then every text.
std::vector<uint8_t> WriteTables(const std::vector<Entry>& entries, bool platform)
{
    ByteWriter w;
    // Text offsets are unknown until the tables are written, so each text field goes out as 0 and
    // its position is kept here for patching.
    std::vector<std::pair<size_t, std::string>> texts;  // field to patch, text
    if (platform) {
        w.Raw("PXF", 4);
        w.U32(0);
        w.U32(0);
    } else {
        w.U32(0x45494400);
        w.U32(0);
        w.U32(0);
        w.U32(0);
    }
    w.U32(uint32_t(entries.size()));
    // Offset of the first variable table from the file start; 16 and 20 must equal the bytes the
    // loop below writes per entry. In a bank with one entry of two variables, 20 header bytes and
    // a 20-byte entry put the table at 40, and the texts begin at 40 + 16 + 32 = 88.
    uint32_t table = uint32_t(w.Pos() + entries.size() * (platform ? 16 : 20));
    for (const Entry& e : entries) {
        w.U32(0);
        if (platform) {
            w.U32(e.key);
            w.U32(0);
        } else {
            texts.push_back({w.Pos(), e.name});
            w.U32(0);
            w.U32(e.key);
        }
        w.U32(table);
        if (!platform)
            w.U32(0);
        // Must agree with the table loop below: a 16-byte head, then 16 bytes per variable.
        table += uint32_t(16 + 16 * e.vars.size());
    }
    for (const Entry& e : entries) {
        w.U32(0);
        w.U32(uint32_t(e.vars.size()));
        w.U32(0);
        w.U32(0);
        for (const Var& v : e.vars) {
            texts.push_back({w.Pos(), v.name});
            w.U32(0);
            w.U32(v.flags);
            w.U32(v.code);
            // Flag 0x20 makes the value a text, stored as an offset like the name. Otherwise the
            // same four bytes hold a float, so the record size does not change.
            if (v.flags & 0x20) {
                texts.push_back({w.Pos(), v.text});
                w.U32(0);
            } else {
                w.F32(v.value);
            }
        }
    }
    // Each text lands at the current end of the data and its field receives that offset. Equal
    // texts are stored again, not shared.
    for (const auto& [field, text] : texts) {
        w.PatchU32(field, uint32_t(w.Pos()));
        w.CString(text);
    }
    return w.Bytes();
}

// Linear congruential generator modulo 2^32. The low bits of such a generator repeat quickly, so
// the bottom eight are dropped and 24 bits are returned.
uint32_t NextNoise(uint32_t* seed)
{
    *seed = *seed * 1664525u + 1013904223u;
    return *seed >> 8;
}

// Writes a fixed 32-byte name padded with zeros. At most 31 characters are copied, so a terminator
// remains; a longer name is cut without an error.
void Name32(ByteWriter& w, const std::string& name)
{
    char field[32] = {};
    std::strncpy(field, name.c_str(), 31);
    w.Raw(field, 32);
}
}  // namespace

// Packs up to four characters with the first in the highest byte and zeros after the last: "AB"
// gives 0x41420000. Characters past the fourth are ignored, which is why ParseEntries refuses
// longer codes.
uint32_t Code(const std::string& text)
{
    uint32_t code = 0;
    for (size_t i = 0; i < 4; ++i)
        code = (code << 8) | (i < text.size() ? uint8_t(text[i]) : 0);
    return code;
}

std::vector<uint8_t> WriteBank(const std::vector<Entry>& entries)
{
    return WriteTables(entries, false);
}

std::vector<uint8_t> WritePlatform(const std::vector<Entry>& entries)
{
    return WriteTables(entries, true);
}

// Reads one entry or variable per line, each 'var' belonging to the latest entry. It stops at the
// first error, naming the line; entries read so far then stay in the vector, and platform is set
// only on success. The vector is not cleared first, so pass an empty one.
bool ParseEntries(const std::string& text, std::vector<Entry>* entries, bool* platform, std::string* error)
{
    std::istringstream in(text);
    std::string line;
    int number = 0;
    // Used as a bit mask, so the value 3 means both kinds have appeared.
    int kinds = 0;  // 1 effects, 2 modules
    auto fail = [&](const std::string& why) {
        *error = "line " + std::to_string(number) + ": " + why;
        return false;
    };
    // Returns 0 for an unknown module, and the caller treats 0 as the error.
    auto key = [](const std::string& m) { return m == "CUES" ? kKeyCues : (m == "OGG" ? kKeyOgg : 0u); };
    while (std::getline(in, line)) {
        ++number;
        std::istringstream fields(line);
        std::string word, a, b, c, d, extra;
        if (!(fields >> word) || word[0] == '#')
            continue;
        if (word == "effect" || word == "module") {
            const bool effect = word == "effect";
            if (!(fields >> a) || (effect && !(fields >> b)))
                return fail("'" + word + "' needs " + (effect ? "a name and a module" : "a module"));
            if (fields >> extra)
                return fail("unexpected '" + extra + "' after " + word);
            const std::string& module = effect ? b : a;
            if (!key(module))
                return fail("unknown module '" + module + "' (CUES or OGG)");
            kinds |= effect ? 1 : 2;
            if (kinds == 3)
                return fail("effects and modules cannot share one file");
            // For a module line, a is the module word itself, so it doubles as the name used in
            // error messages; the platform layout does not store it.
            entries->push_back({a, key(module), {}});
        } else if (word == "var") {
            if (entries->empty())
                return fail("'var' before any effect or module");
            if (!(fields >> a >> b >> c))
                return fail("'var' needs NAME FLAGS CODE VALUE");
            // Takes the rest of the line, so a text value may contain spaces. Trailing white space
            // is then trimmed, including the carriage return of a CRLF line.
            std::getline(fields >> std::ws, d);
            while (!d.empty() && std::isspace(uint8_t(d.back())))
                d.pop_back();
            char* end = nullptr;
            const unsigned long flags = std::strtoul(b.c_str(), &end, 0);
            // Base 0 accepts decimal, 0x hex and leading-zero octal. The minus sign needs its own
            // test because strtoul accepts it and wraps the number; an overflowing number
            // saturates and fails the mask test.
            if (*end || b[0] == '-' || (flags & ~static_cast<unsigned long>(kVarFlags)))
                return fail("bad flags '" + b + "' (a number of 0x04, 0x10, 0x20)");
            if (c.size() > 4)
                return fail("code '" + c + "' is longer than four characters");
            // A lone "-" stands for no code and is stored as 0.
            Var v{a, uint32_t(flags), Code(c == "-" ? "" : c), 0.0f, {}};
            if (d.empty())
                return fail("'var " + a + "' has no value");
            if (v.flags & 0x20) {
                v.text = d;
            } else {
                v.value = std::strtof(d.c_str(), &end);
                // Rejects trailing characters as well as infinities and NaN; a number too large
                // for a float becomes infinite and fails here too.
                if (*end || !std::isfinite(v.value))
                    return fail("value '" + d + "' is not a number");
            }
            if (entries->back().vars.size() == kMaxVars)
                return fail("more than " + std::to_string(kMaxVars) + " variables in '" + entries->back().name + "'");
            entries->back().vars.push_back(v);
        } else {
            return fail("unknown keyword '" + word + "'");
        }
    }
    if (entries->empty()) {
        *error = "no effect or module";
        return false;
    }
    *platform = kinds == 2;
    return true;
}

// The layout is an 8-byte head followed by 36 bytes per setting, a 32-byte name and its float.
std::vector<uint8_t> WriteSettings(const std::vector<std::pair<std::string, float>>& globals)
{
    ByteWriter w;
    w.Raw("CGS1", 4);
    w.U32(uint32_t(globals.size()));
    for (const auto& [name, value] : globals) {
        Name32(w, name);
        w.F32(value);
    }
    return w.Bytes();
}

std::vector<uint8_t> WriteWav(const Wave& wave)
{
    const uint32_t dataBytes = uint32_t(wave.pcm.size() * 2);
    ByteWriter w;
    w.Raw("RIFF", 4);
    // The RIFF size leaves out its own 8-byte head, so it is 36 plus the sample bytes. Two bytes
    // per sample keep the data length even, so no pad byte is needed.
    w.U32(4 + 8 + 16 + 8 + dataBytes);
    w.Raw("WAVE", 4);
    w.Raw("fmt ", 4);
    w.U32(16);
    w.U16(1);
    w.U16(wave.channels);
    w.U32(wave.rate);
    w.U32(wave.rate * wave.channels * 2);
    w.U16(uint16_t(wave.channels * 2));
    w.U16(16);
    w.Raw("data", 4);
    w.U32(dataBytes);
    for (int16_t s : wave.pcm)
        w.I16(s);
    return w.Bytes();
}

// Walks the chunks until the first 'data' chunk, skipping unknown ones. Channels and rate are
// stored as soon as 'fmt ' passes, so a later failure can leave them changed while the samples are
// untouched.
bool ReadWav(const std::vector<uint8_t>& bytes, Wave* wave, std::string* error)
{
    // These readers do no bounds check; each use below must first have shown that the bytes exist.
    auto u16 = [&](size_t at) { return uint16_t(bytes[at] | bytes[at + 1] << 8); };
    auto u32 = [&](size_t at) { return uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16; };
    auto fail = [&](const std::string& why) {
        *error = why;
        return false;
    };
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return fail("not a RIFF/WAVE file");
    // Held in 64 bits so that adding 8 cannot wrap. Bytes after the RIFF end are ignored.
    const uint64_t riffEnd = uint64_t(u32(4)) + 8;
    if (riffEnd > bytes.size())
        return fail("RIFF size " + std::to_string(u32(4)) + " runs past the end of the file");
    bool haveFormat = false;
    uint16_t blockAlign = 0;
    for (uint64_t at = 12; at < riffEnd;) {
        if (riffEnd - at < 8)
            return fail("chunk header runs past the end of the RIFF data");
        const std::string id(reinterpret_cast<const char*>(bytes.data() + at), 4);
        const uint32_t size = u32(size_t(at) + 4);
        const uint64_t body = at + 8;
        // Compared by subtraction against the space left; the header check above guarantees that
        // body does not exceed riffEnd.
        if (size > riffEnd - body)
            return fail("chunk '" + id + "' runs past the end of the RIFF data");
        if (id == "fmt ") {
            if (size < 16)
                return fail("'fmt ' chunk of " + std::to_string(size) + " bytes is too short");
            const uint16_t format = u16(size_t(body));
            const uint16_t channels = u16(size_t(body) + 2);
            const uint32_t rate = u32(size_t(body) + 4);
            const uint32_t byteRate = u32(size_t(body) + 8);
            blockAlign = u16(size_t(body) + 12);
            const uint16_t bits = u16(size_t(body) + 14);
            if (format != 1)
                return fail("format " + std::to_string(format) + " is not plain PCM; only 16-bit PCM is read");
            if (bits != 16)
                return fail(std::to_string(bits) + "-bit samples; only 16-bit PCM is read");
            if (channels != 1 && channels != 2)
                return fail(std::to_string(channels) + " channels; a wave bank holds 1 or 2");
            if (rate < kMinRate || rate > kMaxRate)
                return fail("rate " + std::to_string(rate) + " Hz outside " + std::to_string(kMinRate) + ".." +
                            std::to_string(kMaxRate));
            // Past this check blockAlign is 2 or 4, so the remainder taken for the 'data' chunk
            // never divides by zero.
            if (blockAlign != channels * 2 || byteRate != rate * blockAlign)
                return fail("block align or byte rate does not match 16-bit PCM of " + std::to_string(channels) +
                            " channels");
            wave->channels = channels;
            wave->rate = rate;
            haveFormat = true;
        } else if (id == "data") {
            if (!haveFormat)
                return fail("'data' chunk before the 'fmt ' chunk");
            if (size % blockAlign)
                return fail("'data' chunk of " + std::to_string(size) + " bytes is not a whole number of frames");
            if (size == 0)
                return fail("'data' chunk holds no samples");
            wave->pcm.resize(size / 2);
            for (size_t i = 0; i < wave->pcm.size(); ++i)
                wave->pcm[i] = int16_t(u16(size_t(body) + 2 * i));
            return true;
        }
        // Chunks start on even offsets, so an odd size is followed by one pad byte: a 5-byte body
        // advances by 6.
        at = body + size + (size & 1);
    }
    return fail(haveFormat ? "no 'data' chunk" : "no 'fmt ' chunk");
}

std::vector<uint8_t> WriteWaveBank(const std::string& name, const std::vector<Wave>& waves)
{
    ByteWriter w;
    w.Raw("CWB1", 4);
    w.U32(uint32_t(waves.size()));
    Name32(w, name);
    // Sample offsets count from the file start, after a 40-byte head and 16 bytes per wave. Two
    // mono waves of 100 samples start at 72 and 272. The samples must be written in the same order
    // as the records.
    uint32_t offset = uint32_t(40 + 16 * waves.size());
    for (const Wave& wave : waves) {
        w.U16(wave.channels);
        w.U16(0);
        w.U32(wave.rate);
        w.U32(uint32_t(wave.pcm.size() / wave.channels));
        w.U32(offset);
        offset += uint32_t(wave.pcm.size() * 2);
    }
    for (const Wave& wave : waves)
        for (int16_t s : wave.pcm)
            w.I16(s);
    return w.Bytes();
}

// Each cue takes 48 bytes after a 40-byte head, and refers to its wave by number within the named
// wave bank.
std::vector<uint8_t> WriteSoundBank(const std::string& waveBankName, const std::vector<Cue>& cues)
{
    ByteWriter w;
    w.Raw("CSB1", 4);
    w.U32(uint32_t(cues.size()));
    Name32(w, waveBankName);
    for (const Cue& c : cues) {
        Name32(w, c.name);
        w.U16(c.wave);
        w.U16(c.loops);
        w.F32(c.gain);
        w.U32(c.releaseMs);
        w.Zeros(4);
    }
    return w.Bytes();
}

// Writes the files in order. When one fails, those written before it are deleted and the later
// ones are not tried.
bool WriteAllOrNone(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files)
{
    for (size_t i = 0; i < files.size(); ++i)
        if (!WriteFile(files[i].first, files[i].second)) {
            for (size_t j = 0; j < i; ++j)
                std::remove(files[j].first.c_str());
            return false;
        }
    return true;
}

// Generates interleaved samples by running an oscillator or noise source and shaping it with an
// envelope chosen by kind. An unknown kind gives a steady sine at freq. The seed is fixed, so
// noise repeats exactly from call to call.
std::vector<int16_t> Synth(const std::string& kind, float freq, uint32_t ms, float amplitude, int channels,
                           uint32_t rate)
{
    // Multiplies in 64 bits: 100000 ms at 44100 Hz gives 4.41 billion, more than 32 bits hold.
    const uint32_t frames = uint32_t(uint64_t(ms) * rate / 1000);
    std::vector<int16_t> pcm(size_t(frames) * channels);
    uint32_t seed = 12345;
    float phase = 0.0f;
    for (uint32_t f = 0; f < frames; ++f) {
        const float t = float(f) / float(rate);
        const float progress = float(f) / float(frames);
        float v = 0.0f;
        float hz = freq;
        // The sweep climbs two octaves, from freq to four times freq. The chirp wavers by 30
        // percent nine times a second and alternates each quarter second between 1.25 and 1 times
        // its pitch; rate must be at least 4 or the quarter length is 0.
        if (kind == "sweep")
            hz = freq * std::pow(4.0f, progress);
        else if (kind == "groan")
            hz = freq * (1.0f - 0.5f * progress);
        else if (kind == "chirp")
            hz = freq * (1.0f + 0.3f * std::sin(2.0f * kPi * 9.0f * t)) * ((f / (rate / 4)) % 2 ? 1.0f : 1.25f);
        // Phase is accumulated rather than computed from t, so a changing pitch bends the wave
        // without jumps. Taking off a full turn keeps the float small and precise.
        phase += 2.0f * kPi * hz / float(rate);
        if (phase > 2.0f * kPi)
            phase -= 2.0f * kPi;
        const bool noisy = kind == "noise" || kind == "claps" || kind == "cheer";
        if (noisy)
            v = float(int(NextNoise(&seed) & 0xFFFF) - 32768) / 32768.0f;
        else
            v = std::sin(phase);
        // The thud decays to about 0.0025 of its level by the end. Claps restart their decay at
        // every period, and a freq below 1 counts as one clap a second. The cheer rises over the
        // first quarter and fades over the last third.
        if (kind == "thud")
            v *= std::exp(-6.0f * progress);
        else if (kind == "claps")  // freq claps a second, each a sharp decaying burst
            v *= std::exp(-40.0f * std::fmod(t * std::max(freq, 1.0f), 1.0f));
        else if (kind == "cheer")  // swells, holds and dies away
            v *= std::min(1.0f, 4.0f * progress) * std::min(1.0f, 3.0f * (1.0f - progress));
        else if (kind == "groan")  // falls an octave, fading
            v *= 1.0f - progress;
        for (int c = 0; c < channels; ++c) {
            // The second channel runs at 0.8 of the first so each side can be told apart.
            const float s = c == 1 ? v * 0.8f : v;
            // Clamping comes before scaling, so a large amplitude flattens the peaks instead of
            // overflowing 16 bits.
            pcm[size_t(f) * channels + c] = int16_t(std::lrint(std::clamp(s * amplitude, -1.0f, 1.0f) * 32767.0f));
        }
    }
    return pcm;
}

// Encodes interleaved samples as one Ogg Vorbis stream with variable bit rate and appends it to
// out, which is not cleared. Returns false, with out unchanged, when the encoder refuses the
// channels, rate or quality.
bool EncodeOgg(const std::vector<int16_t>& pcm, int channels, uint32_t rate, float quality, std::vector<uint8_t>* out)
{
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, channels, long(rate), quality) != 0) {
        vorbis_info_clear(&vi);
        return false;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 0x57464721);
    ogg_packet header, comment, code;
    vorbis_analysis_headerout(&vd, &vc, &header, &comment, &code);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comment);
    ogg_stream_packetin(&os, &code);
    ogg_page page;
    auto append = [&](const ogg_page& p) {
        out->insert(out->end(), p.header, p.header + p.header_len);
        out->insert(out->end(), p.body, p.body + p.body_len);
    };
    // Flushing forces the three header packets out now, because Vorbis audio must begin on a fresh
    // page. The page points into the stream's own memory, so append copies it before the next
    // call.
    while (ogg_stream_flush(&os, &page))
        append(page);
    const size_t frames = pcm.size() / channels;
    size_t done = 0;
    bool eos = false;
    while (!eos) {
        const size_t n = std::min<size_t>(1024, frames - done);
        if (n == 0) {
            // Writing zero frames tells the encoder the input has ended. It then releases its
            // remaining blocks and marks the last packet, which sets the end flag on the final
            // page and stops the outer loop.
            vorbis_analysis_wrote(&vd, 0);
        } else {
            float** buffer = vorbis_analysis_buffer(&vd, int(n));
            for (size_t f = 0; f < n; ++f)
                for (int c = 0; c < channels; ++c)
                    buffer[c][f] = float(pcm[(done + f) * channels + c]) / 32768.0f;
            vorbis_analysis_wrote(&vd, int(n));
            done += n;
        }
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet)) {
                ogg_stream_packetin(&os, &packet);
                // A page comes out only when enough data has gathered or the stream ends, so many
                // packets yield none.
                while (!eos && ogg_stream_pageout(&os, &page)) {
                    append(page);
                    eos = ogg_page_eos(&page) != 0;
                }
            }
        }
    }
    // The info structure goes last because the analysis state still refers to it.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return true;
}

}  // namespace tools::sound
