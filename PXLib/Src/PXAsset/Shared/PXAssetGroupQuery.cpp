/*
 * Answers requests for the contents of an asset group and decodes such answers. The registered
 * handler takes a path from the command, finds the group and lets the build step write a block of
 * little-endian words: a header, a table of assets, a table of child groups and the path text.
 * Decoding checks a block of that layout, copies it and returns pointers into the copy. Builder
 * and decoder share the header and record sizes, so a change of layout has to be made in both.
 */
#include "PXAssetGroupQuery.h"

#include "PXAsset.h"
#include "PXAssetGroup.h"

#include <cstring>
#include <string>

namespace {

// Six words: format, asset count, group count, then the offsets of the assets, the groups and the
// path.
constexpr uint32_t kHeader = 24;
constexpr uint32_t kRecord = sizeof(tPXAssetGroupRecord);

void PutLE(uint8_t* at, uint32_t v)
{
    at[0] = uint8_t(v);
    at[1] = uint8_t(v >> 8);
    at[2] = uint8_t(v >> 16);
    at[3] = uint8_t(v >> 24);
}

uint32_t GetLE(const uint8_t* at)
{
    return uint32_t(at[0]) | (uint32_t(at[1]) << 8) | (uint32_t(at[2]) << 16) | (uint32_t(at[3]) << 24);
}

// Decode overlays tPXAssetGroupRecord on these bytes, so the order of value, hash and text must
// match that struct.
void PutRecord(uint8_t* at, uint32_t value, const tPXIndex& name)
{
    PutLE(at, value);
    PutLE(at + 4, name.hash);
    std::memcpy(at + 8, name.text, sizeof name.text);
}

}  // namespace

uint32_t PXAssetGroupQuery_Build(tPXAssetGroup* group, std::vector<uint8_t>* out)
{
    out->clear();
    if (!group)
        return 0;
    // Held until the block is complete, so that the counts, the tables and the path describe the
    // same state of the group.
    PXAssetPool_Lock();
    const uint32_t n = uint32_t(group->AssetCount());
    const uint32_t m = uint32_t(group->CountChildren());
    const int32_t pathSize = group->GetPath(nullptr, 0, nullptr);
    std::vector<char> path(size_t(pathSize > 0 ? pathSize : 1), '\0');
    group->GetPath(path.data(), int32_t(path.size()), nullptr);
    const uint32_t length = uint32_t(std::strlen(path.data()));
    const uint32_t pathAt = kHeader + kRecord * (n + m);
    // Reserves the path plus at least one zero and keeps the size a multiple of 4 for whole-word
    // tables: a length of 6 takes 8 bytes, a length of 8 takes 12.
    out->assign(size_t(pathAt) + 4 + (length & ~3u), 0);
    uint8_t* b = out->data();
    PutLE(b, 1);
    PutLE(b + 4, n);
    PutLE(b + 8, m);
    // An empty table has offset 0; Decode checks the count first and ignores the offset then.
    PutLE(b + 12, n ? kHeader : 0);
    PutLE(b + 16, m ? kHeader + kRecord * n : 0);
    PutLE(b + 20, pathAt);
    std::memcpy(b + pathAt, path.data(), length);
    uint8_t* at = b + kHeader;
    tPXAssetIterator assets(group, false);
    for (uint32_t i = 0; i < n; ++i, at += kRecord) {
        tPXAsset* a = assets.Next();
        if (!a)
            break;
        PutRecord(at, a->GetTypeCode(), a->GetIndex());
    }
    at = b + kHeader + kRecord * n;
    // For a child group the value is the number of its assets plus its direct children, where an
    // asset record carries the type code.
    for (tPXAssetGroup* g = group->FirstChild(); g; g = g->NextSibling(), at += kRecord)
        PutRecord(at, uint32_t(g->AssetCount() + g->CountChildren()), g->GetIndex());
    PXAssetPool_Unlock();
    return uint32_t(out->size());
}

void PXAssetGroupQuery_Handle(tPXComm::tCommand* command, void* userData)
{
    (void)userData;
    if (!command)
        return;
    // The payload is the path text; it need not be NUL-ended.
    const char* text = reinterpret_cast<const char*>(command->payload);
    // The length is bounded by the payload size and stops at an earlier zero. Copying into a
    // string supplies the terminator that the path reader needs.
    const std::string path(text ? text : "", text ? strnlen(text, size_t(command->header.payloadSize)) : 0);
    if (tPXAssetGroup* group = text ? PXAssetPool_FindGroup(path.c_str()) : nullptr) {
        std::vector<uint8_t> reply;
        if (PXAssetGroupQuery_Build(group, &reply) > 0) {
            auto* owned = new uint8_t[reply.size()];
            std::memcpy(owned, reply.data(), reply.size());
            command->SetPayload(owned, int32_t(reply.size()), true);
        }
    }
    // A path that names no group is answered too, with the payload left as it arrived.
    if (command->payload)
        command->Answer();
}

void PXAssetGroupQuery_Startup()
{
    // Constructed on the first call only, so calling this function again registers nothing more.
    static tPXComm::tCommandHandler handler("!AssetGetGroup", &PXAssetGroupQuery_Handle, nullptr);
}

// Returns null for a block that is too short, has a table outside its bounds or has an
// unterminated path. The result owns a copy of the bytes, so the input may be freed afterwards,
// but its table and path pointers are valid only as long as the reply lives.
std::unique_ptr<tPXAssetGroupReply> PXAssetGroupQuery_Decode(const uint8_t* bytes, int32_t length)
{
    if (!bytes || length < int32_t(kHeader))
        return nullptr;
    const uint64_t size = uint64_t(length);
    const uint32_t n = GetLE(bytes + 4), m = GetLE(bytes + 8);
    const uint32_t assetsAt = GetLE(bytes + 12), groupsAt = GetLE(bytes + 16), pathAt = GetLE(bytes + 20);
    // Each table must lie inside the reply on a word boundary, and a table
    // that is not empty must have an offset.
    auto fits = [&](uint32_t at, uint32_t count) {
        if (count == 0)
            return true;
        // The sum is made in 64 bits, since a large count times the record size would wrap in 32
        // and pass the test.
        return at >= kHeader && at % 4 == 0 && uint64_t(at) + uint64_t(count) * kRecord <= size;
    };
    if (!fits(assetsAt, n) || !fits(groupsAt, m) || pathAt < kHeader || pathAt >= size)
        return nullptr;
    if (!std::memchr(bytes + pathAt, 0, size_t(size - pathAt)))
        return nullptr;
    auto reply = std::make_unique<tPXAssetGroupReply>();
    reply->bytes.assign(bytes, bytes + size);
    uint8_t* b = reply->bytes.data();
    // The words in host order, every name NUL-ended.
    for (uint32_t at = 0; at < kHeader; at += 4)
        *reinterpret_cast<uint32_t*>(b + at) = GetLE(b + at);
    auto table = [&](uint32_t at, uint32_t count) -> const tPXAssetGroupRecord* {
        if (count == 0)
            return nullptr;
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t* r = b + at + size_t(i) * kRecord;
            const uint32_t value = GetLE(r), hash = GetLE(r + 4);
            std::memcpy(r, &value, 4);
            std::memcpy(r + 4, &hash, 4);
            r[kRecord - 1] = 0;
        }
        return reinterpret_cast<const tPXAssetGroupRecord*>(b + at);
    };
    // Read from the input, because the words in the copy are in host order by now.
    reply->format = GetLE(bytes);
    reply->assetCount = n;
    reply->groupCount = m;
    reply->assets = table(assetsAt, n);
    reply->groups = table(groupsAt, m);
    reply->path = reinterpret_cast<const char*>(b + pathAt);
    return reply;
}
