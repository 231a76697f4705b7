/*
 * Turns the text names used in the commentary tables into numbers and walks a table row by row.
 * The two lookups compare whole strings and report an unknown name by a value no known name has.
 * The row walk does no lookup or filtering itself: it passes the raw cell texts to a callback,
 * which decides what to keep.
 */
#include "Game/Sound/TWCommentaryTable.h"

#include "PXCSVFile.h"

#include <cstring>

namespace {

struct tCommentatorCategory {
    int32_t id;
    const char* name;
};

// Names are matched byte for byte, so case, double spaces and spellings such as "Chellenge End"
// are part of the key and must stay equal to the table's text. The ids are not consecutive (10,
// 11, 25 and 48 are absent), so an id is not an index into this array. None is 0, which the lookup
// returns for no match.
const tCommentatorCategory kCommentatorCategories[] = {
    {1, "During Shot"},
    {2, "Post Hole - Round Score"},
    {3, "Post Hole - Round Comment"},
    {4, "Post Hole - Round Comment - Getting Worse"},
    {5, "Post Hole - Round Comment - Improving"},
    {6, "Post Hole - Tourn Score"},
    {7, "Post Hole - Tourn Position"},
    {8, "Post Hole - Matchplay Scores"},
    {9, "Post Hole - Matchplay Comments"},
    {12, "Post Round - Single Comments"},
    {13, "Post Round - Tiebreaker"},
    {14, "Post Round - Tournament"},
    {15, "Post Shot - Landing Green"},
    {16, "Post Shot - Hit Flag"},
    {17, "Post Shot - Chip In"},
    {18, "Post Putt - Miss"},
    {19, "Post Putt - Miss - Wide"},
    {20, "Post Putt - Miss - Short"},
    {21, "Post Shot - Landing General"},
    {22, "Post Shot - Landing General - OB"},
    {23, "Welcome - By Course"},
    {24, "Welcome - By Course - Generic"},
    {26, "Welcome - Licensed Detail"},
    {27, "Welcome - Comm Intro"},
    {28, "Welcome - Weather"},
    {29, "Pre Shot - Hole Number"},
    {30, "Pre Shot - Hole Description - Par 3"},
    {31, "Pre Shot - Hole Description - Par 4"},
    {32, "Pre Shot - Hole Description - Par 5"},
    {33, "Pre Shot - Shot Count"},
    {34, "Pre Shot - Shot Distance"},
    {35, "Pre Shot - Pre Putt"},
    {36, "Pre Shot - Pre Putt - Par"},
    {37, "Pre Shot - Pre Putt - Birdie"},
    {38, "Pre Shot - Pre Putt - Eagle"},
    {39, "Pre Shot - Pre Putt - double Eagle"},
    {40, "Pre Shot - Pre Putt - Bogey"},
    {41, "Pre Shot - Pre Putt - Double Bogey"},
    {42, "Pre Shot - Pre Putt - Triple Bogey"},
    {43, "Pre Shot - Pre Putt - Halve Hole"},
    {44, "Pre Shot - Pre Putt - Win Hole"},
    {45, "Pre Shot - Putt Desc"},
    {46, "Pre Shot - Pre Putt Last"},
    {47, "Pre Shot - Pre Putt Tourn Posn"},
    {49, "Challenge Mode - Driving Test - Pre shot"},
    {50, "Challenge Mode - Driving Test - Pre Quarrow shot"},
    {51, "Challenge Mode - Driving test - Post Shot - Good"},
    {52, "Challenge Mode - Driving test - Post Shot - Average"},
    {53, "Challenge Mode - Driving test - Post Shot - Poor"},
    {54, "Chellenge End - Driving -Game Won"},
    {55, "Chellenge End - Driving -Game Lost"},
    {56, "Challenge Mode - Approach - Pre shot"},
    {57, "Challenge Mode - Appraoch Ordeal - Post Shot - Good"},
    {58, "Challenge Mode - Appraoch Ordeal - Post Shot - Average"},
    {59, "Challenge Mode - Appraoch Ordeal - Post Shot - Poor"},
    {60, "Chellenge End - Approach -Game Won"},
    {61, "Chellenge End - Approach -Game Lost"},
    {62, "Challenge Mode - in The Hole  - Pre shot"},
    {63, "Challenge Mode - Putting - Post Shot - Good"},
    {64, "Challenge Mode - Putting - Post Shot - Average"},
    {65, "Challenge Mode - Putting - Post Shot - Poor"},
    {66, "Chellenge End - Putting -Game Won"},
    {67, "Chellenge End - Putting -Game Lost"},
    {68, "Challenge Mode - Match - Pre shot"},
    {69, "Chellenge End - Match -Game Won"},
    {70, "Chellenge End - Match -Game Lost"},
    {71, "Chellenge End - Match -Game Drawn"},
    {72, "Chellenge End - Playoff"},
    {73, "Chellenge End - Sudden Death"},
};

}  // namespace

int32_t TWCommentary_CategoryId(const char* name)
{
    // strcmp must not be given a null pointer, so a null name is answered as an unknown one.
    if (!name)
        return 0;
    for (const tCommentatorCategory& c : kCommentatorCategories)
        if (std::strcmp(c.name, name) == 0)
            return c.id;
    return 0;
}

int32_t TWCommentary_SpeakerId(const char* name)
{
    static const char* const kSpeakers[] = {"Comm 1", "Comm 2", "QW"};
    // A null name ends the loop before its first comparison and gives -1. Zero could not mean
    // unknown here, since it is the first speaker.
    for (int32_t i = 0; name && i < 3; ++i)
        if (std::strcmp(kSpeakers[i], name) == 0)
            return i;
    return -1;
}

uint32_t TWCommentary_ReadRows(tCSVFile* reader, tTWCommentaryRowVisit visit, void* context)
{
    reader->Rewind();
    // One buffer serves the whole walk and is overwritten by each row, so the callback must copy
    // any text it wants to keep after it returns.
    char cells[6][kTWCommentaryCellChars];
    uint32_t rows = 0;
    while (reader->NextRow()) {
        const char* pointers[6];
        // Cells past the sixth are not read. A row with four cells still yields six valid
        // pointers, the last two to empty strings.
        for (uint32_t i = 0; i < 6; ++i) {
            // A missing cell is empty, never the previous row's.
            if (!reader->GetCell(i, cells[i], sizeof cells[i]))
                cells[i][0] = '\0';
            pointers[i] = cells[i];
        }
        visit(context, pointers);
        // Counts the rows visited, whatever the callback does with them.
        ++rows;
    }
    return rows;
}
