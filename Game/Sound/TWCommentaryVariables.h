#pragma once
// The commentary's condition variables: named values of the state of play
// (the current golfer's shot, card, ball and pin, the round and the game
// settings) that the commentary lines' conditions test.

#include <cstdint>

// Registers every variable once; later calls do nothing.
void TWCommentaryVariables_Register();

// The ranking of a golfer's score among the others' (0 leads by two or
// more, 1 leads by one, 2 to 4 second to fourth); `others` in list order,
// `mine` null when the golfer is not in the list.
int32_t TWCommentaryVariables_Rank(const int32_t* others, int32_t count, const int32_t* mine, bool emptyList,
                                   int32_t emptyValue);
