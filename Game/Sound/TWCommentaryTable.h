#pragma once
// The commentary tables' names: each category a row may name and the three
// speakers, and the walk over a table's rows that hands each one's first six
// cells on (missing cells empty). The commentator keeps the rows whose
// category and speaker are known; tools/commentarytool reads the same way.

#include <cstdint>

class tCSVFile;

// The category id of a table's category name (exact), 0 when none.
int32_t TWCommentary_CategoryId(const char* name);
// 0 "Comm 1", 1 "Comm 2", 2 "QW"; -1 for anything else.
int32_t TWCommentary_SpeakerId(const char* name);

// A row's cells, each at most kTWCommentaryCellChars - 1 characters.
constexpr uint32_t kTWCommentaryCellChars = 384;
using tTWCommentaryRowVisit = void (*)(void* context, const char* cells[6]);
// Reads every row of the table from its start; the number of rows.
uint32_t TWCommentary_ReadRows(tCSVFile* reader, tTWCommentaryRowVisit visit, void* context);
