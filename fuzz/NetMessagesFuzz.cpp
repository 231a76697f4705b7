// Arbitrary received bytes read as each message the session registers,
// through a view buffer as a transport would hand them over; whatever is
// read must write back out to the same image.

#include "Game/Components/TWShotInstance.h"
#include "Game/Network/TWNetMessage.h"
#include "Game/Network/TWNetMessages.h"
#include "Game/settings/TWGameSettings.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

template <class T>
void ReadAs(const uint8_t* data, size_t size)
{
    tTWNetMessageGeneric<T> message("MSG_FUZZ", nullptr, 0);
    std::vector<uint8_t> bytes(data, data + size);
    tTWNetBuffer view(bytes.data(), uint32_t(bytes.size()), uint32_t(bytes.size()));
    const uint32_t read = message.ReadFrom(view);
    if (view.m_read < view.m_start || view.m_read > view.m_end || view.m_end > view.m_start + view.m_capacity)
        __builtin_trap();
    if (read == 0) {
        if (size >= T::kSize)
            __builtin_trap();
        return;
    }
    tTWNetBuffer out(message.GetPayloadSize());
    if (message.WriteTo(out, message.GetPayload()) != T::kSize)
        __builtin_trap();
    tTWNetBuffer again(out.m_start, out.m_capacity, uint32_t(out.m_end - out.m_start));
    tTWNetMessageGeneric<T> second("MSG_FUZZ", nullptr, 0);
    if (second.ReadFrom(again) != T::kSize)
        __builtin_trap();
    uint8_t a[T::kSize], b[T::kSize];
    message.Payload().Write(a);
    second.Payload().Write(b);
    if (std::memcmp(a, b, T::kSize) != 0)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    ReadAs<tTWShotInstance>(data, size);
    ReadAs<tTWMessagePlayerSettings>(data, size);
    ReadAs<tTWGameSettings>(data, size);
    ReadAs<tTWMessagePlayerAllocation>(data, size);
    ReadAs<tTWMessagePlayerAllocationRequest>(data, size);
    ReadAs<tTWMessagePlayerQuitting>(data, size);
    ReadAs<tTWMessagePlayerKickRequest>(data, size);
    return 0;
}
