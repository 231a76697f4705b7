// dragtable: writes the ball's drag and lift tables ("Data\Drag.dat").
// Usage: dragtable <output file>

#include "tools/common/ToolWriter.h"
#include "tools/dragtable/DragModel.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: dragtable <output Drag.dat>\n");
        return 2;
    }
    static float drag[dragmodel::kRows][dragmodel::kColumns];
    static float lift[dragmodel::kRows][dragmodel::kColumns];
    dragmodel::BuildTables(drag, lift);
    tools::ByteWriter w(false);
    for (const auto& row : drag)
        for (float v : row)
            w.F32(v);
    for (const auto& row : lift)
        for (float v : row)
            w.F32(v);
    // Two further tables of the same shape that nothing reads.
    w.Zeros(2 * dragmodel::kRows * dragmodel::kColumns * 4);
    if (w.Pos() != 20800) {
        std::fprintf(stderr, "dragtable: wrote %zu bytes, 20800 expected\n", w.Pos());
        return 1;
    }
    return tools::WriteFile(argv[1], w.Bytes()) ? 0 : 1;
}
