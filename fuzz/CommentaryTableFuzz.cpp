// Arbitrary bytes read as a commentary table: every kept line has a known
// category and speaker, NUL-terminated cells within their fields and a cue
// that ends in '#' unless it was cut; requests for every category over what
// was read pick nothing unsafe (no sound manager: no cue is made).

#include "Game/Sound/TWCommentator.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tTWCommentatorComponent commentator(nullptr);
    commentator.LoadTableMemory(data, uint32_t(size));
    for (const tTWCommentaryLine* l = commentator.GetLines(); l; l = l->next) {
        if (l->category < 1 || l->category > 73 || l->speaker < 0 || l->speaker > 2)
            __builtin_trap();
        if (!std::memchr(l->text, 0, sizeof l->text) || !std::memchr(l->condition, 0, sizeof l->condition))
            __builtin_trap();
        const size_t cue = strnlen(l->cue, sizeof l->cue);
        if (cue == sizeof l->cue || (cue < sizeof l->cue - 1 && l->cue[cue - 1] != '#'))
            __builtin_trap();
    }
    for (int32_t category = 0; category <= 74; ++category)
        commentator.PlayCategory(category, (category & 1) != 0);
    commentator.StopAll(true);
    return 0;
}
