/*
 * Checks how a position component joins orientation and position into a world matrix, splits a
 * whole transform back into the two, and writes its debug lines. Matrices are row-major with the
 * translation in row 3, and Rows and ExpectMatrix let the tests state them as plain 4 by 4 arrays.
 */
#include "CoreGame/CoreGameTestUtil.h"
#include "CoreGame/Code/Components/CGComponentPosition.h"

#include <cstring>

namespace {

class CGComponentPositionTest : public cgtest::FrameworkTest {};

// The array is taken by reference, so sizeof(rows) covers all 16 floats rather than a pointer.
msmatrix Rows(const float (&rows)[4][4])
{
    msmatrix m;
    std::memcpy(m.m, rows, sizeof(rows));
    return m;
}

void ExpectMatrix(const msmatrix& got, const float (&want)[4][4])
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_FLOAT_EQ(got.m[r][c], want[r][c]) << "row " << r << " column " << c;
}

TEST_F(CGComponentPositionTest, WorldMatrixTakesTheOrientationRowsAndThePosition)
{
    auto* e = new tCGEntity(tCGHash("P"));
    auto* p = e->GetOrCreateComponent<tCGComponentPosition>();
    ASSERT_NE(p, nullptr);

    msmatrix world;
    // Before anything is set, the component stands at the origin, unturned.
    p->GetWorldMatrix(world);
    ExpectMatrix(world, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}});

    // The orientation's row 3 and w column never reach the world matrix.
    p->SetWorldOrientation(Rows({{0, 1, 0, 7}, {-1, 0, 0, 7}, {0, 0, 2, 7}, {9, 9, 9, 9}}));
    // The position's w of 5 does not reach the matrix either: its last element stays 1.
    p->SetWorldPosition(pvector(1, 2, 3, 5));
    p->GetWorldMatrix(world);
    ExpectMatrix(world, {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 2, 0}, {1, 2, 3, 1}});

    // A whole transform splits into position and orientation.
    p->SetWorldTransform(Rows({{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {10, 20, 30, 1}}));
    pvector at;
    p->GetWorldPosition(at);
    EXPECT_EQ(at.x, 10.0f);
    EXPECT_EQ(at.y, 20.0f);
    EXPECT_EQ(at.z, 30.0f);
    // The orientation comes back with row 3 as (0, 0, 0, 1), so the translation (10, 20, 30) is
    // held in the position alone.
    msmatrix orientation;
    p->GetWorldOrientation(orientation);
    ExpectMatrix(orientation, {{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {0, 0, 0, 1}});
    p->GetWorldMatrix(world);
    ExpectMatrix(world, {{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {10, 20, 30, 1}});
}

TEST_F(CGComponentPositionTest, DebugLinesAreBoundedToTheirBuffers)
{
    auto* e = new tCGEntity(tCGHash("P"));
    auto* p = e->GetOrCreateComponent<tCGComponentPosition>();
    p->SetWorldPosition(pvector(1.5f, 0.0f, -2.0f));
    struct Case {
        unsigned line;
        size_t size;
        const char* want;
    };
    const Case cases[] = {
        {0, 64, "Parent: No"},     {1, 64, "World X: 1.50"}, {2, 64, "World Y: 0.00"},
        {3, 64, "World Z: -2.00"}, {4, 64, "untouched"},     {3, 8, "World Z"},
        {1, 1, ""},
    };
    for (const Case& c : cases) {
        char buffer[64], before[64];
        // Gives the bytes after the sentinel string a known value before the snapshot is taken.
        std::memset(buffer, '#', sizeof(buffer));
        std::strcpy(buffer, "untouched");
        std::memcpy(before, buffer, sizeof(buffer));
        p->DebugText(c.line, buffer, c.size);
        EXPECT_STREQ(buffer, c.want) << "line " << c.line << " size " << c.size;
        // Compares the bytes from c.size to the end with the snapshot, so a write past the stated
        // size shows up. With size 64 there are none left to compare.
        EXPECT_EQ(std::memcmp(buffer + c.size, before + c.size, sizeof(buffer) - c.size), 0) << "size " << c.size;
    }
}

}  // namespace
