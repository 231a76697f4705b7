// Decodes arbitrary bytes as an "!AssetGetGroup" reply and reads every record
// and the path it finds.

#include "PXAssetGroupQuery.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto reply = PXAssetGroupQuery_Decode(data, int32_t(size > 0x7FFFFFFF ? 0x7FFFFFFF : size));
    if (!reply)
        return 0;
    size_t sum = std::strlen(reply->path);
    for (uint32_t i = 0; reply->assets && i < reply->assetCount; ++i)
        sum += std::strlen(reply->assets[i].name) + reply->assets[i].value;
    for (uint32_t i = 0; reply->groups && i < reply->groupCount; ++i)
        sum += std::strlen(reply->groups[i].name) + reply->groups[i].hash;
    (void)sum;
    return 0;
}
