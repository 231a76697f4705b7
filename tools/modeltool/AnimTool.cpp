// The model tool's animation mode: every animation of one glTF file into one
// animation list and its tree, named after the file unless --name is given.
// --compressed stores translation, rotation and scale keys in their short
// forms; --remapped gives each channel a sub-header and stores its distinct
// keys once with a frame table.
#include "tools/modeltool/AnimTool.h"

#include "tools/common/ToolWriter.h"
#include "tools/modeltool/AnimWriter.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

namespace modeltool {

// Runs the conversion in memory from the glTF file to the asset bytes and writes the output last,
// so a failed import or encoding leaves an existing output file as it was. Returns 0 on success, 1
// when the conversion or the writing fails and 2 for a wrong command line.
int AnimCommand(int argc, char** argv)
{
    std::vector<std::string> files;
    std::string name;
    AnimKeyForm form;
    // Parsing starts at 2, after the program name and the mode word.
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--compressed")
            form.compressed = true;
        else if (a == "--remapped")
            form.remapped = true;
        else if (a == "--name" && i + 1 < argc)
            name = argv[++i];
        else if (a.rfind("--", 0) == 0)
            return std::fprintf(stderr, "modeltool: unknown option %s\n", a.c_str()), 2;
        else
            files.push_back(a);
    }
    // The order matters: the first path is read and the second is written.
    if (files.size() != 2)
        return std::fprintf(stderr, "modeltool: anim needs one glTF file and the output file\n"), 2;
    // The stem drops folder and extension, so "anims/walk.glb" gives "walk".
    if (name.empty())
        name = std::filesystem::path(files[0]).stem().string();
    if (name.size() > 255)
        return std::fprintf(stderr, "modeltool: the name takes at most 255 characters\n"), 2;
    AnimDocument doc;
    std::string error;
    std::vector<uint8_t> bytes;
    if (!ImportAnimationsFile(files[0], &doc, &error) || !WriteAnimAsset(doc, name, form, &bytes, &error)) {
        std::fprintf(stderr, "modeltool: %s: %s\n", files[0].c_str(), error.c_str());
        return 1;
    }
    if (!tools::WriteFile(files[1], bytes)) {
        std::fprintf(stderr, "modeltool: cannot write %s\n", files[1].c_str());
        return 1;
    }
    return 0;
}

namespace {

// Rebuilds the blank-separated path that Groups split into words, by putting each parent's name in
// front: "run" under "hero" becomes "hero run". It stops at the parent index -1, and g must be a
// valid group index.
std::string FullName(const ReadAnimList& l, int g)
{
    std::string s = l.groups[size_t(g)].name;
    for (int p = l.groups[size_t(g)].parent; p >= 0; p = l.groups[size_t(p)].parent)
        s = l.groups[size_t(p)].name + " " + s;
    return s;
}

}  // namespace

// Prints what ReadAnimAsset decoded. A failure is printed in place of the list and not returned,
// so the caller can go on with its dump.
void DumpAnimList(const std::vector<uint8_t>& file, const std::string& name)
{
    ReadAnimList l;
    std::string error;
    if (!ReadAnimAsset(file, name, &l, &error)) {
        std::printf("    (%s)\n", error.c_str());
        return;
    }
    for (size_t s = 0; s < l.skeletons.size(); ++s) {
        std::printf("    skeleton %zu, %zu bones:\n", s, l.skeletons[s].size());
        for (size_t b = 0; b < l.skeletons[s].size(); ++b) {
            const AnimBone& bone = l.skeletons[s][b];
            std::printf("      %zu %s parent %d mirror %d at (%g %g %g)\n", b, bone.name.c_str(), bone.parent,
                        bone.mirror, bone.translation[0], bone.translation[1], bone.translation[2]);
        }
    }
    for (size_t i = 0; i < l.anims.size(); ++i) {
        const ReadAnimEntry& a = l.anims[i];
        // Several entries may refer to the same data record, so the lookup goes through the
        // entry's index and not through i.
        const ReadAnimData& d = l.data[a.data];
        std::printf("    animation %zu id %u flags 0x%x cue %g %g: skeleton %d, %u frames at %g, %zu-byte keys, %zu root "
                    "records\n",
                    i, a.id, a.flags, a.cue[0], a.cue[1], d.skeleton, d.frames, d.rate, d.block.size(), d.roots.size());
        for (const AnimEventTrack& t : d.tracks) {
            std::printf("      track \"%s\":", t.name.c_str());
            for (const AnimEvent& e : t.events)
                std::printf(" %g \"%s\" 0x%x %g %g;", e.frame, e.name.c_str(), e.data, e.value, e.duration);
            std::printf("\n");
        }
    }
    for (size_t g = 0; g < l.groups.size(); ++g) {
        std::printf("    group \"%s\":", FullName(l, int(g)).c_str());
        // The numbers are indices into the animation list, the same ones printed after "animation"
        // above.
        for (int16_t v : l.groups[g].variants)
            std::printf(" %d", v);
        std::printf("\n");
    }
}

}  // namespace modeltool
