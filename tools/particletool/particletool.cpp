// particletool: the course's ground effects as a particle asset file.
//
//   particletool effects OUT.ast
//   particletool menu OUT.ast
//
// effects writes the seven effects a ball leaves on the course (grass, sand
// and dirt struck and landing, the water splash) with the force and plane
// they share. The effects are sprites textured by the materials of
// "Particles/particles01_textures.ast" and coloured over their life.
// menu writes the menus' demo emitter "demoitem_spark": yellow sparks
// streaming up while its item's animation lets it emit.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "tools/particletool/ParticleEffects.h"

int main(int argc, char** argv)
{
    const bool effects = argc == 3 && std::strcmp(argv[1], "effects") == 0;
    const bool menu = argc == 3 && std::strcmp(argv[1], "menu") == 0;
    if (!effects && !menu) {
        std::fprintf(stderr, "usage: particletool effects|menu OUT.ast\n");
        return 2;
    }
    ast::FileBuilder f;
    f.BeginBlock();
    if (effects) {
        particles::WriteEffects(f);
    } else {
        particles::EmitterData spark;
        spark.maxParticles = 48;
        spark.lifespan = 0.8f;
        spark.emitRate = 60.0f;
        spark.emitSpeed = 120.0f;
        spark.emitVariation = 0.4f;
        spark.offAxisSpread = 0.4f;
        spark.offPlaneSpread = 3.14159265f;
        spark.size = 6.0f;
        spark.colourInterpolate = 2;
        const uint8_t start[4] = {255, 230, 60, 255}, end[4] = {255, 120, 0, 0};
        std::memcpy(spark.colours[0], start, 4);
        std::memcpy(spark.colours[1], start, 4);
        std::memcpy(spark.colours[2], end, 4);
        spark.WriteEntry(f, "demoitem_spark");
    }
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
