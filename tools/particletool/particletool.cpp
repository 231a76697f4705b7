// particletool: the course's ground effects as a particle asset file.
//
//   particletool effects OUT.ast
//
// writes the seven effects a ball leaves on the course (grass, sand and dirt
// struck and landing, the water splash) with the force and plane they share.
// The effects are untextured sprites coloured over their life.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "tools/particletool/ParticleEffects.h"

int main(int argc, char** argv)
{
    if (argc != 3 || std::strcmp(argv[1], "effects") != 0) {
        std::fprintf(stderr, "usage: particletool effects OUT.ast\n");
        return 2;
    }
    ast::FileBuilder f;
    f.BeginBlock();
    particles::WriteEffects(f);
    f.EndBlock();
    std::ofstream out(argv[2], std::ios::binary);
    const std::vector<uint8_t>& bytes = f.Bytes();
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "particletool: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
