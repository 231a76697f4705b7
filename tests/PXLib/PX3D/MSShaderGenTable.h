#pragma once
// The project's effect files as the shader generator's table test reads them:
// each ".sha" of data/MShader parsed by the effect-file reader, with its
// techniques and passes in plain form. Kept apart from the generator's header
// so the effect-file reader and the generator can each be included alone.

#include <cstdint>
#include <string>
#include <vector>

namespace wftest {

struct tShaPass {
    std::string name;
    std::string vsProfile, vsEntry, psProfile, psEntry;
};

struct tShaTechnique {
    std::string name;
    uint32_t msInterface = 0;  // the MSInterface words, in the reader's bits
    uint32_t colour = 0, texCoord = 0, normalMapTexC = 0;
    std::vector<tShaPass> passes;
};

struct tShaFile {
    std::string name;  // file name, e.g. "MSTextured.sha"
    std::string text;
    std::vector<tShaTechnique> techniques;
};

// Every ".sha" file of `folder`, sorted by name.
std::vector<tShaFile> LoadShaFiles(const std::string& folder);

// One effect of a demo material (data/Orvane/Materials.txt, built into the
// data folder) as the generator reads it.
struct tDemoEffect {
    std::string material;
    std::string shader;  // the shader asset's name, e.g. "mstextured"
    uint32_t flags = 0, flags2 = 0;
    struct {
        int32_t mode = 0;
        float value = 0.0f;
    } layers[8];
    struct {
        int32_t kind = -128, id = 0;
    } streams[16];
};

// Loads the demo materials from `dataDir` (the built data folder) on a
// recording device of pixel shader 3.0 and gives every effect; `names` is the
// source list the materials are named in. False with `error` set on failure.
bool LoadDemoEffects(const std::string& dataDir, const std::string& names, std::vector<tDemoEffect>* out,
                     std::string* error);

// The MSInterface bits of the effect-file reader, for converting.
uint32_t ShaInterfaceBit(const char* word);

}  // namespace wftest
