// particletool: particle asset files.
//
//   particletool menu OUT.ast
//   particletool build DESCRIPTION.txt OUT.ast
//   particletool dump FILE.ast
//
// menu writes the menus' demo emitter "demoitem_spark": yellow sparks
// streaming up while its item's animation lets it emit. build compiles a
// text description (ParticleText.h) of forces, planes, polygon lists and
// emitters; dump prints the description of a file of them, which build turns
// back into the same bytes. The course's ground effects are such a
// description, data/Particles/particles01_models.txt.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "tools/particletool/ParticleText.h"

#include <iterator>
#include <sstream>

int main(int argc, char** argv)
{
    const bool menu = argc == 3 && std::strcmp(argv[1], "menu") == 0;
    const bool build = argc == 4 && std::strcmp(argv[1], "build") == 0;
    const bool dump = argc == 3 && std::strcmp(argv[1], "dump") == 0;
    if (!menu && !build && !dump) {
        std::fprintf(stderr, "usage: particletool menu OUT.ast | build DESCRIPTION.txt OUT.ast | dump FILE.ast\n");
        return 2;
    }
    if (dump || build) {
        std::ifstream in(argv[2], std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in && !in.eof()) {
            std::fprintf(stderr, "particletool: cannot read %s\n", argv[2]);
            return 1;
        }
        std::string error;
        if (dump) {
            std::string text;
            if (!particles::DescribeFile(std::vector<uint8_t>(bytes.begin(), bytes.end()), &text, &error)) {
                std::fprintf(stderr, "particletool: %s: %s\n", argv[2], error.c_str());
                return 1;
            }
            std::fputs(text.c_str(), stdout);
            return 0;
        }
        ast::FileBuilder f;
        if (!particles::CompileText(bytes, f, &error)) {
            std::fprintf(stderr, "particletool: %s: %s\n", argv[2], error.c_str());
            return 1;
        }
        std::ofstream out(argv[3], std::ios::binary);
        out.write(reinterpret_cast<const char*>(f.Bytes().data()), std::streamsize(f.Bytes().size()));
        if (!out) {
            std::fprintf(stderr, "particletool: cannot write %s\n", argv[3]);
            return 1;
        }
        return 0;
    }
    ast::FileBuilder f;
    f.BeginBlock();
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
