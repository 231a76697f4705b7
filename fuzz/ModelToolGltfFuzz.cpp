// Feeds arbitrary bytes (glTF text or .glb) to modeltool's glTF import; every
// document that imports is written out as an asset file, and once more as a
// colliding model (with its triangle tree) when it fits one.
#include "tools/modeltool/GltfImport.h"
#include "tools/modeltool/ModelWriter.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<modeltool::NamedDocument> docs(1);
    docs[0].name = "fuzz";
    std::string error;
    if (modeltool::ImportGltfBytes(data, size, &docs[0].doc, &error)) {
        const std::vector<uint8_t> bytes = modeltool::WriteAsset(docs, {});
        if (bytes.size() < 16)
            __builtin_trap();
        modeltool::WriteOptions colliding;
        colliding.flags = 0x20100;
        if (modeltool::Fits(docs[0].doc, colliding, &error) && modeltool::WriteAsset(docs, colliding).size() < 16)
            __builtin_trap();
    }
    return 0;
}
