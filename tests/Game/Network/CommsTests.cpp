// The comms component: registry replacement and removal, local delivery to
// the owner entity, the refusals, and the session lookup skipping the dead.

#include "Game/Components/TWShotInstance.h"
#include "Game/Network/TWCommsComponent.h"
#include "Game/Network/TWShotListComponent.h"
#include "Game/Network/TWSessionEntity.h"
#include "SessionFixture.h"

#include <algorithm>
#include <cstring>

namespace {

// Counts destroyed messages, which is how the tests see that the component owns what is registered
// and when it deletes it.
int g_destroyed = 0;

// The smallest record the message template takes: a fixed size, a Write of exactly that many bytes
// and a Read that refuses shorter input and leaves the value as it was.
struct tCounted {
    static constexpr size_t kSize = 4;
    int32_t value = 0;
    void Write(uint8_t out[kSize]) const { std::memcpy(out, &value, 4); }
    bool Read(const uint8_t* in, size_t size)
    {
        if (size < kSize)
            return false;
        std::memcpy(&value, in, 4);
        return true;
    }
};

class tCountedMessage : public tTWNetMessageGeneric<tCounted> {
public:
    using tTWNetMessageGeneric<tCounted>::tTWNetMessageGeneric;
    ~tCountedMessage() override { ++g_destroyed; }
};

void* g_seen = nullptr;
int g_calls = 0;
// Keeps the pointer itself rather than a copy, so a test can tell whether the sender's own record
// arrived.
bool Seen(void* data)
{
    g_seen = data;
    ++g_calls;
    return true;
}

struct tCompletion {
    int calls = 0;
    // Starts as true, so a false seen in a test must have come from the callback.
    bool delivered = true;
};
void Complete(bool delivered, void* user)
{
    auto* c = static_cast<tCompletion*>(user);
    ++c->calls;
    c->delivered = delivered;
}

} // namespace

class CommsTest : public SessionTest {
protected:
    // The counters are process-wide and go back to zero for each test.
    void SetUp() override
    {
        g_destroyed = 0;
        g_seen = nullptr;
        g_calls = 0;
        m_owner = Track(new tCGEntity(tCGHash("COMMS_OWNER")));
        m_comms = m_owner->GetOrCreateComponent<tTWCommsComponent>();
    }
    tCGEntity* m_owner = nullptr;
    tTWCommsComponent* m_comms = nullptr;
};

// Replacement goes by name and keeps the position; removal goes by object. Three messages are
// registered and one destroyed, which leaves two.
TEST_F(CommsTest, SecondMessageOfANameTakesTheFirstOnesPlace)
{
    auto* first = new tCountedMessage("MSG_A", m_owner, 0);
    auto* other = new tCountedMessage("MSG_B", m_owner, 0);
    auto* second = new tCountedMessage("MSG_A", m_owner, 2);
    m_comms->RegisterMessage(first);
    m_comms->RegisterMessage(other);
    m_comms->RegisterMessage(second);
    EXPECT_EQ(g_destroyed, 1);
    ASSERT_EQ(m_comms->GetMessageCount(), 2u);
    EXPECT_EQ(m_comms->GetMessage(0), second);
    EXPECT_EQ(m_comms->GetMessage(1), other);
    EXPECT_EQ(m_comms->FindMessage(tCGHash("MSG_A")), second);

    // Has a registered name but was never registered itself. It lives on the stack, so a removal
    // by name would delete the wrong object; the counts must not move.
    tCountedMessage stranger("MSG_A", m_owner, 0);
    m_comms->UnregisterMessage(&stranger);
    m_comms->UnregisterMessage(nullptr);
    EXPECT_EQ(m_comms->GetMessageCount(), 2u);
    EXPECT_EQ(g_destroyed, 1);

    m_comms->UnregisterMessage(other);
    EXPECT_EQ(g_destroyed, 2);
    EXPECT_EQ(m_comms->GetMessageCount(), 1u);
    EXPECT_EQ(m_comms->FindMessage(tCGHash("MSG_B")), nullptr);
}

// A mode 0 message stays on this machine: the handler runs inside Send, on the caller's own
// record, and the completion follows before Send returns.
TEST_F(CommsTest, SendHandsTheSendersPointerToTheOwnersHandler)
{
    m_comms->RegisterMessage(new tCountedMessage("MSG_A", m_owner, 0));
    m_comms->SetMessageHandler(tCGHash("MSG_A"), &Seen);
    tCounted record;
    tCompletion done;
    EXPECT_TRUE(m_comms->Send(tCGHash("MSG_A"), &record, &Complete, &done));
    EXPECT_EQ(g_seen, &record);
    EXPECT_EQ(done.calls, 1);
    EXPECT_TRUE(done.delivered);

    // Without a handler the event is offered and declined; still delivered.
    m_comms->SetMessageHandler(tCGHash("MSG_A"), nullptr);
    EXPECT_FALSE(m_comms->HandleEvent(tCGHash("MSG_A"), &record));
    EXPECT_TRUE(m_comms->Send(tCGHash("MSG_A"), &record, nullptr, nullptr));
    // Still the one call from the first Send, as the handler was taken away before the second.
    EXPECT_EQ(g_calls, 1);
}

TEST_F(CommsTest, NeverRegisteredNameOrDeadOwnerReportsFalse)
{
    tCompletion done;
    tCounted record;
    // A refused send still runs its completion, once, so a caller waiting on it is not left
    // hanging.
    EXPECT_FALSE(m_comms->Send(tCGHash("MSG_NEVER"), &record, &Complete, &done));
    EXPECT_EQ(done.calls, 1);
    EXPECT_FALSE(done.delivered);

    tCGEntity* gone = Track(new tCGEntity(tCGHash("GONE_OWNER")));
    m_comms->RegisterMessage(new tCountedMessage("MSG_GONE", gone, 0));
    gone->Kill();
    // Sets delivered back to true, so the false below belongs to this second send.
    done = {};
    // The owner is killed but not yet swept away, so the refusal has to come from its dead state,
    // not from a missing entity.
    EXPECT_FALSE(m_comms->Send(tCGHash("MSG_GONE"), &record, &Complete, &done));
    EXPECT_EQ(done.calls, 1);
    EXPECT_FALSE(done.delivered);
}

TEST_F(CommsTest, GetSkipsADeadSessionEntity)
{
    // Both entities have the same name and a comms component, so being alive is all that tells
    // them apart.
    tCGEntity* dead = Track(new tCGEntity(tCGHash("TWSessionEntity")));
    dead->GetOrCreateComponent<tTWCommsComponent>();
    tCGEntity* live = Track(new tCGEntity(tCGHash("TWSessionEntity")));
    tTWCommsComponent* wanted = live->GetOrCreateComponent<tTWCommsComponent>();
    dead->Kill();
    EXPECT_EQ(tTWCommsComponent::Get(), wanted);
    live->Kill();
    EXPECT_EQ(tTWCommsComponent::Get(), nullptr);
}

TEST_F(CommsTest, StrokeRecordReachesTheGameEntityOnceUnchanged)
{
    Track(new tTWSessionEntity(tCGHash("TWSessionEntity")));
    tTWCommsComponent* comms = tTWCommsComponent::Get();
    ASSERT_NE(comms, nullptr);
    // The session entity may bring messages of its own, so the end of the test compares with this
    // count rather than with zero.
    const size_t before = comms->GetMessageCount();

    tCGEntity* game = Track(new tCGEntity(tCGHash("GAME_ENTITY")));
    auto* shots = new tTWShotListComponent(game);
    // Adding the list is enough to get its message registered with the session's comms component,
    // with the game entity as owner.
    game->AddComponent(shots);
    tTWNetMessage* message = comms->FindMessage(tCGHash("MSG_NETWORK_SHOT_INSTANCE"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->GetMode(), 2);
    EXPECT_EQ(message->GetOwnerEntity(), game);

    // The record goes out once and its local copy is listed unchanged
    // apart from the list's own flags.
    tTWShotInstance shot;
    shot.m_golfer = 1;
    shot.m_hole = 4;
    shot.m_stroke = 2;
    shot.m_rest = pvector(12.0f, -4.0f, 0.5f);
    shot.m_seed = 99;
    shots->AddLocalShot(shot);
    // The same stroke again: it must be neither sent nor listed a second time, so both counts stay
    // at 1.
    shots->AddLocalShot(shot);
    EXPECT_EQ(shots->GetSentCount(), 1);
    ASSERT_EQ(shots->GetCount(), 1u);
    tTWShotInstance expected = shot;
    expected.SetFlag(tTWShotInstance::kFlagLocalCopy);
    // Compares the written images rather than the objects, so padding bytes in memory cannot upset
    // the result.
    uint8_t a[tTWShotInstance::kSize], b[tTWShotInstance::kSize];
    expected.Write(a);
    shots->GetShot(0).Write(b);
    EXPECT_EQ(std::memcmp(a, b, sizeof a), 0);

    // Killing the game entity takes its message out again.
    game->Kill();
    CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
    // The sweep has deleted the entity, so the fixture's list must let go of the pointer before
    // its own cleanup.
    m_entities.erase(std::find(m_entities.begin(), m_entities.end(), game));
    EXPECT_EQ(comms->FindMessage(tCGHash("MSG_NETWORK_SHOT_INSTANCE")), nullptr);
    EXPECT_EQ(comms->GetMessageCount(), before);
}
