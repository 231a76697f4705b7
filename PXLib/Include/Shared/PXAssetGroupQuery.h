#pragma once
// The engine's answer to the remote command "!AssetGetGroup": the names and
// type codes of a group's assets and the names and sizes of its sub-groups,
// so a remote tool can browse the asset tree.
//
// Reply (32-bit little-endian words, offsets from the start):
//   0 format 1, 4 asset count n, 8 sub-group count m, 12 offset of the asset
//   records (24, or 0 without assets), 16 offset of the group records
//   (24 + 40 n, or 0 without sub-groups), 20 offset of the path
//   (24 + 40 (n + m)); the records; the group's path, NUL-ended. Length
//   28 + 40 (n + m) + the path length rounded down to a multiple of 4.

#include <cstdint>
#include <memory>
#include <vector>

#include "PXComm.h"

class tPXAssetGroup;

// An asset record (type code) or a group record (its assets plus its
// sub-groups), then the name's hash and its 32 bytes.
struct tPXAssetGroupRecord {
    uint32_t value;
    uint32_t hash;
    char name[32];
};
static_assert(sizeof(tPXAssetGroupRecord) == 40);

// The reply of a group; returns its length.
uint32_t PXAssetGroupQuery_Build(tPXAssetGroup* group, std::vector<uint8_t>* out);
// The handler: the payload text names the group (from the thread's current
// group); the reply, or the command's own payload when there is no such
// group, goes back on the command's connection.
void PXAssetGroupQuery_Handle(tPXComm::tCommand* command, void* userData);
// Registers the handler for "!AssetGetGroup" (start-up; once).
void PXAssetGroupQuery_Startup();

// A reply received: a copy of its bytes with the records and the path found
// in it. Names are always NUL-ended.
struct tPXAssetGroupReply {
    std::vector<uint8_t> bytes;
    uint32_t format = 0;
    uint32_t assetCount = 0;
    uint32_t groupCount = 0;
    const tPXAssetGroupRecord* assets = nullptr;  // null without assets
    const tPXAssetGroupRecord* groups = nullptr;  // null without sub-groups
    const char* path = nullptr;
};
// Null for a length of 0 or less, or when the counts, the offsets or the
// path do not fit the length.
std::unique_ptr<tPXAssetGroupReply> PXAssetGroupQuery_Decode(const uint8_t* bytes, int32_t length);
