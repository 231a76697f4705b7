// Messages and their buffer: the wire image of each record, the room and
// short-read checks, and the buffer's pointers staying in order.

#include "Game/Components/TWShotInstance.h"
#include "Game/Network/TWNetMessage.h"
#include "Game/Network/TWNetMessages.h"
#include "Game/settings/TWGameSettings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Checks that messages turn their records into a fixed byte image and back, and that the buffer
// refuses whatever does not fit. WriteTo appends a given record at m_end, ReadFrom takes bytes
// from m_read into the message's own payload, and both return the byte count, or 0 on refusal.
// This helper holds the buffer's rule, start <= read <= end <= start + capacity, which must be
// true after a refusal as much as after a success.
void ExpectOrdered(const tTWNetBuffer& b)
{
    EXPECT_LE(b.m_start, b.m_read);
    EXPECT_LE(b.m_read, b.m_end);
    EXPECT_LE(b.m_end, b.m_start + b.m_capacity);
}

// Fields are given telling values so that one dropped on the way back would leave the receiving
// payload's image different from the expected one.
tTWShotInstance SampleShot()
{
    tTWShotInstance shot;
    shot.m_start = pvector(1.5f, -2.25f, 300.0f);
    shot.m_rest = pvector(10.0f, 20.0f, 30.0f);
    shot.m_golfer = 2;
    shot.m_stroke = 3;
    shot.m_hole = 7;
    shot.m_flags = tTWShotInstance::kFlagHoled | tTWShotInstance::kFlagSent;
    shot.m_swingPower = 0.875f;
    shot.m_seed = 0x12345678;
    shot.m_wind = pvector(0.5f, 0.25f, 0.0f);
    return shot;
}

// Puts the value together from single bytes, lowest first, so the check depends on neither the
// host's byte order nor alignment. Four bytes of 0xFF give -1. Each byte is widened to unsigned
// before shifting, so a high top byte cannot overflow a signed int.
int32_t I32At(const uint8_t* p, size_t offset)
{
    return int32_t(uint32_t(p[offset]) | uint32_t(p[offset + 1]) << 8 | uint32_t(p[offset + 2]) << 16 |
                   uint32_t(p[offset + 3]) << 24);
}

} // namespace

TEST(NetMessage, ShotRecordRoundTripsThroughOwningBufferAndView)
{
    tTWNetMessageGeneric<tTWShotInstance> message("MSG_NETWORK_SHOT_INSTANCE", nullptr, 2);
    const tTWShotInstance shot = SampleShot();

    // The payload has to start on a 16-byte boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(message.GetPayload()) % 16, 0u);
    tTWNetBuffer out(message.GetPayloadSize());
    ASSERT_EQ(out.m_capacity, 224u);
    EXPECT_EQ(message.WriteTo(out, &shot), 224u);
    ExpectOrdered(out);
    uint8_t expected[tTWShotInstance::kSize];
    shot.Write(expected);
    ASSERT_EQ(out.Remaining(), 224u);
    EXPECT_EQ(std::memcmp(out.m_read, expected, 224), 0);

    // The received bytes live in separate memory, as a packet's would. The view only points into
    // this vector and does not free it, so the vector must outlive the view.
    std::vector<uint8_t> received(out.m_read, out.m_end);
    tTWNetBuffer view(received.data(), uint32_t(received.size()), uint32_t(received.size()));
    EXPECT_EQ(view.m_ownsStorage, 0);
    EXPECT_EQ(message.ReadFrom(view), 224u);
    ExpectOrdered(view);
    EXPECT_EQ(view.Remaining(), 0u);
    uint8_t back[tTWShotInstance::kSize];
    message.Payload().Write(back);
    EXPECT_EQ(std::memcmp(back, expected, 224), 0);
}

TEST(NetMessage, WriteNeedsRoomForTheWholePayload)
{
    tTWNetMessageGeneric<tTWShotInstance> message("MSG_NETWORK_SHOT_INSTANCE", nullptr, 2);
    const tTWShotInstance shot = SampleShot();
    // One byte short of the 224 the shot needs. The write is all or nothing: m_end stays at the
    // start and no partial record is left behind.
    tTWNetBuffer tight(223);
    EXPECT_EQ(message.WriteTo(tight, &shot), 0u);
    EXPECT_EQ(tight.m_end, tight.m_start);
    ExpectOrdered(tight);

    // A raw write past the room is refused the same way.
    uint8_t bytes[8] = {};
    tTWNetBuffer small(4);
    EXPECT_FALSE(small.WriteBytes(bytes, 5));
    // The refused write of 5 used up no room, so 4 bytes still fit exactly. The read of 5 that
    // follows fails because only 4 are held.
    EXPECT_TRUE(small.WriteBytes(bytes, 4));
    EXPECT_FALSE(small.ReadBytes(bytes, 5));
    ExpectOrdered(small);
}

TEST(NetMessage, ShortPacketLeavesThePayloadAsItWas)
{
    tTWNetMessageGeneric<tTWMessagePlayerSettings> message("MSG_NETWORK_PLAYER_SETTINGS", nullptr, 2);
    // Values unlike both the defaults and the 0xAB filler, so even a partly copied packet would
    // change the image compared below.
    message.Payload().m_playerId = 77;
    message.Payload().m_slot.SetName("Before");
    uint8_t before[tTWMessagePlayerSettings::kSize];
    message.Payload().Write(before);

    std::vector<uint8_t> packet(175, 0xAB);
    // The record takes 176 bytes and the packet has 175. The refused read must also leave m_read
    // where it was, so nothing is consumed.
    tTWNetBuffer view(packet.data(), 175, 175);
    EXPECT_EQ(message.ReadFrom(view), 0u);
    EXPECT_EQ(view.m_read, view.m_start);
    uint8_t after[tTWMessagePlayerSettings::kSize];
    message.Payload().Write(after);
    EXPECT_EQ(std::memcmp(before, after, sizeof before), 0);

    // A view never claims more bytes than its room.
    tTWNetBuffer odd(packet.data(), 100, 175);
    ExpectOrdered(odd);
    EXPECT_EQ(odd.Remaining(), 100u);
}

TEST(NetMessage, DefaultPlayerSettingsImageIsFixed)
{
    tTWNetMessageGeneric<tTWMessagePlayerSettings> message("MSG_NETWORK_PLAYER_SETTINGS", nullptr, 2);
    tTWMessagePlayerSettings record;
    record.m_playerId = 5;
    tTWNetBuffer out(message.GetPayloadSize());
    ASSERT_EQ(message.WriteTo(out, &record), 176u);
    const uint8_t* p = out.m_start;

    EXPECT_EQ(I32At(p, 0), 5);
    const uint8_t* s = p + 4;  // the controller-slot record
    const struct {
        size_t offset;
        int32_t value;
    } ints[] = {{0, 0}, {4, 0}, {8, 0}, {12, -1}, {16, 0}, {20, 0}, {24, -1}, {28, 2}, {116, 0}, {160, 0}, {164, 0}, {168, 0}};
    for (const auto& c : ints)
        EXPECT_EQ(I32At(s, c.offset), c.value) << "offset " << c.offset;
    for (int n = 1; n <= 7; ++n) {
        // Seven entries of three integers, 12 bytes each, from offset 32. Entry 7 starts at 32 + 6
        // * 12 = 104 and ends at 116, where the next integer of the table above lies.
        const size_t at = 32 + size_t(n - 1) * 12;
        EXPECT_EQ(I32At(s, at), n);
        EXPECT_EQ(I32At(s, at + 4), 1);
        EXPECT_EQ(I32At(s, at + 8), 1);
    }
    EXPECT_EQ(s[120], 0);
    EXPECT_EQ(s[124], 0);
    // Together with byte 124 this covers everything up to the integer at 160. Zeros here keep
    // leftover memory out of the image.
    for (size_t i = 125; i < 160; ++i)
        EXPECT_EQ(s[i], 0) << "byte " << i;
}

TEST(NetMessage, RecordSizesAndModes)
{
    tTWNetMessageGeneric<tTWGameSettings> rules("MSG_NETWORK_GAME_SETTINGS", nullptr, 1);
    // The name plays no part in the size, which comes from the record type alone, so short names
    // do here.
    tTWNetMessageGeneric<tTWMessagePlayerAllocation> allocation("A", nullptr, 1);
    tTWNetMessageGeneric<tTWMessagePlayerAllocationRequest> request("B", nullptr, 0);
    tTWNetMessageGeneric<tTWMessagePlayerQuitting> quitting("C", nullptr, 0);
    tTWNetMessageGeneric<tTWMessagePlayerKickRequest> kick("D", nullptr, 1);
    EXPECT_EQ(rules.GetPayloadSize(), 76u);
    EXPECT_EQ(allocation.GetPayloadSize(), 16u);
    EXPECT_EQ(request.GetPayloadSize(), 8u);
    EXPECT_EQ(quitting.GetPayloadSize(), 8u);
    EXPECT_EQ(kick.GetPayloadSize(), 4u);
    EXPECT_EQ(rules.GetMode(), 1);
    EXPECT_STREQ(rules.GetNameText(), "MSG_NETWORK_GAME_SETTINGS");
    EXPECT_EQ(rules.GetNameId(), tCGHash("MSG_NETWORK_GAME_SETTINGS"));

    tTWMessagePlayerQuitting q;
    // A negative number shows that the sign survives the trip through the bytes.
    q.m_player = -3;
    q.m_flag = 1;
    tTWNetBuffer out(8);
    ASSERT_EQ(quitting.WriteTo(out, &q), 8u);
    // Reads back from the buffer just written: m_read still stands at the start, so the 8 written
    // bytes are exactly what is left to read.
    EXPECT_EQ(quitting.ReadFrom(out), 8u);
    EXPECT_EQ(quitting.Payload().m_player, -3);
    EXPECT_EQ(quitting.Payload().m_flag, 1);
}
