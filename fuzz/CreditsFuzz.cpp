// Arbitrary bytes read as a credits list: every row's entries lie in the
// store, each text ends inside it, styles stay 0..8, and the store is never
// larger than the input.

#include "Game/FrontEnd/TWScreenCredits.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

const char* CreditsFuzzLookup(const char* key)
{
    return key[0] == 'a' ? "a text from the table" : nullptr;
}

void CreditsFuzzCheck(const tCreditsList& list, int32_t entry, size_t store)
{
    if (entry < 0)
        return;
    if (size_t(entry) >= store || list.GetStyle(entry) > 8)
        __builtin_trap();
    const char* text = list.GetText(entry);
    if (!std::memchr(text, 0, store - size_t(entry) - 1))
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tCreditsList list;
    list.Read(data, size, &CreditsFuzzLookup);
    if (list.GetStoreSize() > size)
        __builtin_trap();
    for (int32_t r = 0; r < list.GetRowCount(); ++r) {
        const tCreditsList::tRow& row = list.GetRow(r);
        if (row.first < 0)
            __builtin_trap();
        CreditsFuzzCheck(list, row.first, list.GetStoreSize());
        CreditsFuzzCheck(list, row.second, list.GetStoreSize());
    }
    return 0;
}
