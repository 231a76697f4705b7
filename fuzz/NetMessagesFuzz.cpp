// Arbitrary received bytes read as each message the session registers,
// through a view buffer as a transport would hand them over; whatever is
// read must write back out to the same image.

#include "CoreGame/Code/CGEntity.h"
#include "Game/Components/TWRoundGolfer.h"
#include "Game/Components/TWShotInstance.h"
#include "Game/Network/TWShotListComponent.h"
#include "Game/Network/TWNetMessage.h"
#include "Game/Network/TWNetMessages.h"
#include "Game/settings/TWGameSettings.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Reads the bytes as a T, writes the result out, reads that back as a second message and compares
// the two payloads as written images.
template <class T>
void ReadAs(const uint8_t* data, size_t size)
{
    tTWNetMessageGeneric<T> message("MSG_FUZZ", nullptr, 0);
    // The copy is exactly as long as the input, so a read past its end leaves the allocation and
    // shows under an address checker.
    std::vector<uint8_t> bytes(data, data + size);
    tTWNetBuffer view(bytes.data(), uint32_t(bytes.size()), uint32_t(bytes.size()));
    const uint32_t read = message.ReadFrom(view);
    // Whether or not the read succeeded, the buffer must keep start <= read <= end <= start +
    // capacity.
    if (view.m_read < view.m_start || view.m_read > view.m_end || view.m_end > view.m_start + view.m_capacity)
        __builtin_trap();
    // Zero means refused, which only an input shorter than the record may be: with a kSize of 12,
    // 11 bytes may be refused but 12 or more may not.
    if (read == 0) {
        if (size >= T::kSize)
            __builtin_trap();
        return;
    }
    tTWNetBuffer out(message.GetPayloadSize());
    if (message.WriteTo(out, message.GetPayload()) != T::kSize)
        __builtin_trap();
    // Starts at the first written byte and spans just what was written. It is built on out's own
    // memory, so out has to outlive it.
    tTWNetBuffer again(out.m_start, out.m_capacity, uint32_t(out.m_end - out.m_start));
    tTWNetMessageGeneric<T> second("MSG_FUZZ", nullptr, 0);
    if (second.ReadFrom(again) != T::kSize)
        __builtin_trap();
    // Comparing written images instead of the objects keeps padding bytes, which may differ
    // between equal payloads, out of the result.
    uint8_t a[T::kSize], b[T::kSize];
    message.Payload().Write(a);
    second.Payload().Write(b);
    if (std::memcmp(a, b, T::kSize) != 0)
        __builtin_trap();
}

// Golfers 0 (this machine's human), 1 (a computer) and 2 (another
// machine's human) for the shot list.
class tFuzzGolfer : public tTWRoundGolfer {
public:
    tFuzzGolfer(int32_t index, bool local, bool human) : m_index(index), m_local(local), m_human(human) {}
    int32_t GetGolferIndex() const override { return m_index; }
    bool IsLocal() const override { return m_local; }
    bool IsHuman() const override { return m_human; }
    tTWGolferCardComponent* GetCard() override { return nullptr; }
    tTWShotInstance* GetCurrentShot() override { return &m_shot; }
    bool IsBallInHole() override { return false; }
    bool IsBallOnGreen() override { return false; }
    float GetDistanceToPin() override { return 0.0f; }

private:
    int32_t m_index;
    bool m_local, m_human;
    tTWShotInstance m_shot;
};

class tFuzzRoster : public tTWRoundRoster {
public:
    int32_t GetGolferCount() override { return 3; }
    // An index outside 0 to 2 gives null instead of an address beyond the array.
    tTWRoundGolfer* GetGolfer(int32_t i) override { return i >= 0 && i < 3 ? &m_golfers[i] : nullptr; }

private:
    tFuzzGolfer m_golfers[3] = {{0, true, true}, {1, true, false}, {2, false, true}};
};

// The received shot as the game entity hands it to its shot list: listed
// only when it passes the received checks, never for this machine's human,
// and always marked received.
void ListReceivedShot(const uint8_t* data, size_t size)
{
    // These three live across inputs and are built in this order, because the list's initialiser
    // uses both the entity and the roster.
    static tFuzzRoster roster;
    static tCGEntity* game = new tCGEntity(tCGHash("GAME_ENTITY"));
    static tTWShotListComponent* list = [] {
        auto* l = new tTWShotListComponent(game, &roster);
        game->AddComponent(l);
        return l;
    }();
    tTWNetMessageGeneric<tTWShotInstance> message("MSG_FUZZ", nullptr, 0);
    std::vector<uint8_t> bytes(data, data + size);
    tTWNetBuffer view(bytes.data(), uint32_t(bytes.size()), uint32_t(bytes.size()));
    if (message.ReadFrom(view) == 0)
        return;
    // The list still holds what an earlier input left, so without this the counts below would not
    // belong to this shot.
    list->Clear();
    game->SendEvent(tCGHash(tTWShotListComponent::kMessageName), message.GetPayload());
    // One event may list one shot at most; none is also fine, as the shot may have been turned
    // down.
    if (list->GetCount() > 1)
        __builtin_trap();
    if (list->GetCount() == 1) {
        const tTWShotInstance& listed = list->GetShot(0);
        if (!listed.IsValidReceived() || listed.m_golfer == 0 || !listed.HasFlag(tTWShotInstance::kFlagReceived) ||
            listed.HasFlag(tTWShotInstance::kFlagLocalCopy))
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    ReadAs<tTWShotInstance>(data, size);
    ListReceivedShot(data, size);
    ReadAs<tTWMessagePlayerSettings>(data, size);
    ReadAs<tTWGameSettings>(data, size);
    ReadAs<tTWMessagePlayerAllocation>(data, size);
    ReadAs<tTWMessagePlayerAllocationRequest>(data, size);
    ReadAs<tTWMessagePlayerQuitting>(data, size);
    ReadAs<tTWMessagePlayerKickRequest>(data, size);
    return 0;
}
