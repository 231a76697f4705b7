#pragma once
// Compiles ".txt" record files (NUL-separated "key:text" records, '#'
// comments, 8-bit or already in the engine encoding) into ".dat" tables, and
// lists a ".dat". Header only, so the tool and the tests share it; the
// encoding step is the engine's own.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "PXText.h"
#include "tools/common/ToolWriter.h"

namespace textc {

// The records as the engine reads them: (key, text) in file order.
inline std::vector<std::pair<std::string, std::string>> ParseRecords(const std::string& file)
{
    std::vector<char> encoded;
    const size_t count = size_t(PXText_EncodeRecords(file.data(), file.size(), &encoded));
    const std::string text(encoded.begin(), encoded.end());
    std::vector<std::pair<std::string, std::string>> records;
    size_t p = 0;
    const size_t end = text.size() - 1;
    while (p < end && records.size() < count) {
        if (text[p] == '#') {
            while (p < end && text[p])
                ++p;
            ++p;
            continue;
        }
        const size_t keyStart = p;
        while (p < end && text[p] && text[p] != ':')
            ++p;
        const std::string key = text.substr(keyStart, p - keyStart);
        if (p < end && text[p] == ':') {
            ++p;
            const size_t textStart = p;
            while (p < end && text[p])
                ++p;
            records.push_back({key, text.substr(textStart, p - textStart)});
        } else {
            // No ':': the following record is the text.
            const size_t textStart = p + 1;
            size_t q = textStart;
            while (q < end && text[q] && text[q] != ':')
                ++q;
            records.push_back({key, textStart < end ? text.substr(textStart, q - textStart) : std::string()});
        }
        ++p;
    }
    return records;
}

// Builds the ".dat" image; duplicate keys keep their first text.
inline bool Compile(const std::string& file, std::vector<uint8_t>* out, std::string* error)
{
    auto records = ParseRecords(file);
    std::vector<std::pair<std::string, std::string>> unique;
    for (auto& r : records) {
        bool seen = false;
        for (auto& u : unique)
            seen = seen || u.first == r.first;
        if (!seen)
            unique.push_back(r);
    }
    if (unique.size() > 0xFFFF) {
        *error = "more than 65535 keys";
        return false;
    }
    std::vector<uint8_t> texts;
    std::vector<uint32_t> offsets;
    for (auto& u : unique) {
        offsets.push_back(uint32_t(texts.size()));
        texts.insert(texts.end(), u.second.begin(), u.second.end());
        texts.push_back(0);
    }
    if (texts.size() > 0xFFFFFF) {
        *error = "texts exceed 16 MB";
        return false;
    }
    std::vector<uint16_t> order(unique.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = uint16_t(i);
    std::stable_sort(order.begin(), order.end(), [&](uint16_t a, uint16_t b) {
        return std::strcmp(unique[a].first.c_str(), unique[b].first.c_str()) < 0;
    });
    std::vector<uint8_t> keys;
    std::vector<uint32_t> keyAt;
    for (uint16_t i : order) {
        keyAt.push_back(uint32_t(keys.size()));
        keys.insert(keys.end(), unique[i].first.begin(), unique[i].first.end());
        keys.push_back(0);
    }
    const bool wide = keys.size() > 0xFFFF;
    const uint32_t n = uint32_t(unique.size());
    tools::ByteWriter b;
    b.U16(wide ? 1 : 0);
    b.U16(uint16_t(n));
    b.U32(0);
    b.U32(n);
    b.U32(uint32_t(4 * n + texts.size()));
    b.U32(0);
    for (uint32_t o : offsets)
        b.U32(o | (1u << 24));
    b.Raw(texts.data(), texts.size());
    for (size_t k = 0; k < order.size(); ++k) {
        if (wide)
            b.U32(keyAt[k]);
        else
            b.U16(uint16_t(keyAt[k]));
        b.U16(order[k]);
    }
    b.Raw(keys.data(), keys.size());
    *out = std::move(b.Bytes());
    return true;
}

// UTF-8 text as 16-bit little-endian text behind its byte-order mark
// (FF FE); line ends become CR LF. False for bytes that are not UTF-8 or a
// character beyond 16 bits.
inline bool Utf8ToUtf16(const std::vector<uint8_t>& in, std::vector<uint8_t>* out, std::string* error)
{
    out->assign({0xFF, 0xFE});
    const std::string text(in.begin(), in.end());
    auto put = [out](uint32_t c) {
        out->push_back(uint8_t(c & 0xFF));
        out->push_back(uint8_t(c >> 8));
    };
    for (size_t p = 0; p < text.size();) {
        if (text[p] == '\r') {
            ++p;
            continue;
        }
        if (text[p] == '\n') {
            put('\r');
            put('\n');
            ++p;
            continue;
        }
        uint32_t c = 0;
        const int n = PXUtf8_Decode(&c, text.c_str() + p);
        if (n <= 0 || c > 0xFFFF) {
            *error = "not UTF-8 text of 16-bit characters at byte " + std::to_string(p);
            return false;
        }
        put(c);
        p += size_t(n);
    }
    return true;
}

}  // namespace textc
