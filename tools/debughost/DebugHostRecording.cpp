/*
 * Turns a list of remote events into one flat byte image and back, and stores that image as a
 * file. Saving encodes first and then writes; loading gathers the bytes and leaves their
 * validation to the decoder. Both directions must keep the same layout: magic, version and count,
 * then 8 bytes per event. No state is kept between calls.
 */
#include "DebugHostRecording.h"

#include <cstdio>
#include <cstring>

#include "PXComm.h"

std::vector<uint8_t> DebugHost_EncodeRecording(const std::vector<tPXRemoteEvent>& events)
{
    std::vector<uint8_t> bytes(kDebugHostHeader + 8 * events.size());
    uint8_t* at = bytes.data();
    tPXComm::WriteBytes(&at, kDebugHostMagic, 4);
    tPXComm::Write32(&at, kDebugHostVersion);
    tPXComm::Write32(&at, uint32_t(events.size()));
    for (const tPXRemoteEvent& e : events) {
        tPXComm::Write8(&at, e.kind);
        tPXComm::Write8(&at, e.random);
        tPXComm::Write16(&at, 0);
        tPXComm::Write32(&at, e.value);
    }
    return bytes;
}

bool DebugHost_DecodeRecording(const uint8_t* data, size_t size, std::vector<tPXRemoteEvent>* out)
{
    if (!data || size < kDebugHostHeader || std::memcmp(data, kDebugHostMagic, 4) != 0)
        return false;
    const uint8_t* at = data + 4;
    if (tPXComm::Read32(&at) != kDebugHostVersion)
        return false;
    const uint32_t count = tPXComm::Read32(&at);
    // The cap bounds the allocation below, and the exact length test refuses cut files as well as
    // trailing bytes: 3 events need 12 + 24 = 36 bytes.
    if (count > kDebugHostMaxEvents || size - kDebugHostHeader != size_t(count) * 8)
        return false;
    std::vector<tPXRemoteEvent> events(count);
    for (tPXRemoteEvent& e : events) {
        e.kind = tPXComm::Read8(&at);
        e.random = tPXComm::Read8(&at);
        e.unused[0] = e.unused[1] = 0;
        tPXComm::Read16(&at);
        e.value = tPXComm::Read32(&at);
    }
    *out = std::move(events);
    return true;
}

bool DebugHost_SaveRecording(const std::string& path, const std::vector<tPXRemoteEvent>& events)
{
    const std::vector<uint8_t> bytes = DebugHost_EncodeRecording(events);
    // Written under another name and renamed at the end, so a failed write leaves an earlier
    // recording in place.
    const std::string temporary = path + ".tmp";
    FILE* f = std::fopen(temporary.c_str(), "wb");
    if (!f)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first in the test so that the file is closed after a short write too; its final
    // flush can also fail.
    if (std::fclose(f) != 0 || !written) {
        std::remove(temporary.c_str());
        return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

bool DebugHost_LoadRecording(const std::string& path, std::vector<tPXRemoteEvent>* out)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) {
        bytes.insert(bytes.end(), chunk, chunk + n);
        // Longer than any valid recording; the decoder will refuse the length, so reading on is
        // pointless.
        if (bytes.size() > kDebugHostHeader + size_t(kDebugHostMaxEvents) * 8)
            break;
    }
    std::fclose(f);
    return DebugHost_DecodeRecording(bytes.data(), bytes.size(), out);
}
