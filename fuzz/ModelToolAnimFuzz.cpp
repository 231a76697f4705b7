// Feeds arbitrary bytes (glTF text or .glb) to modeltool's glTF animation
// import; every document that imports is written in each key form and read
// back, and every key of every bone is decoded.
#include "tools/modeltool/AnimImport.h"
#include "tools/modeltool/AnimWriter.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    modeltool::AnimDocument doc;
    std::string error;
    if (!modeltool::ImportAnimationsBytes(data, size, &doc, &error))
        return 0;
    for (int form = 0; form < 4; ++form) {
        modeltool::AnimKeyForm f;
        f.compressed = form & 1;
        f.remapped = form & 2;
        std::vector<uint8_t> bytes;
        if (!modeltool::WriteAnimAsset(doc, "fuzz", f, &bytes, &error))
            continue;
        modeltool::ReadAnimList list;
        if (!modeltool::ReadAnimAsset(bytes, "fuzz", &list, &error) || list.anims.size() != doc.clips.size())
            __builtin_trap();
        for (const modeltool::ReadAnimData& d : list.data) {
            const size_t bones = list.skeletons.at(size_t(d.skeleton)).size();
            for (size_t b = 0; b < bones; ++b)
                for (uint32_t k = 0; k < d.frames; ++k) {
                    std::array<float, 4> v;
                    if (!modeltool::ReadAnimKey(d, b, 0, k, &v) || !modeltool::ReadAnimKey(d, b, 1, k, &v))
                        __builtin_trap();
                    modeltool::ReadAnimKey(d, b, 8, k, &v);
                    modeltool::ReadAnimKey(d, b, 14, k, &v);
                }
        }
    }
    return 0;
}
