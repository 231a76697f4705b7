#pragma once
// The debug host's recording file: the events of one recorded run (see
// docs/FORMATS.md, "Remote recording").

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "PXDebugRemote.h"

constexpr char kDebugHostMagic[4] = {'W', 'F', 'R', 'R'};
constexpr uint32_t kDebugHostVersion = 1;
constexpr size_t kDebugHostHeader = 12;
// No recording is longer than this (about three hours of a busy run).
constexpr uint32_t kDebugHostMaxEvents = 16u << 20;

std::vector<uint8_t> DebugHost_EncodeRecording(const std::vector<tPXRemoteEvent>& events);
// False (and out untouched) for a wrong magic or version, a count over the
// cap or one that does not match the length.
bool DebugHost_DecodeRecording(const uint8_t* data, size_t size, std::vector<tPXRemoteEvent>* out);
bool DebugHost_SaveRecording(const std::string& path, const std::vector<tPXRemoteEvent>& events);
bool DebugHost_LoadRecording(const std::string& path, std::vector<tPXRemoteEvent>* out);
