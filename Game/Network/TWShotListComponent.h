#pragma once
// tTWShotListComponent: the game entity's list of every shot of the game:
// the shots played here (kept as local copies and sent to the session as
// "MSG_NETWORK_SHOT_INSTANCE", the raw 224-byte record, re-sent by the host
// to every slot), the shots received from the other machines, and the shots
// the computer golfers' worker hands back. The round takes received shots
// from it to replay them and asks it whether a golfer holed out.

#include "CoreGame/Code/CGComponent.h"
#include "Game/Components/TWShotInstance.h"

#include <memory>
#include <vector>

class tTWNetMessage;
class tTWRoundRoster;

class tTWShotListComponent : public tCGComponentFamily<tTWShotListComponent> {
public:
    static tCGHash GetTypeName() { return tCGHash("tTWShotListComponent"); }
    static constexpr const char* kMessageName = "MSG_NETWORK_SHOT_INSTANCE";

    // Registers the message (owner the game entity, forwarding mode 2) with
    // the session's comms component when there is one. The roster answers
    // which golfer a record belongs to.
    explicit tTWShotListComponent(tCGEntity* owner, tTWRoundRoster* golfers = nullptr);
    // Unregisters the message when the comms component still holds it.
    ~tTWShotListComponent() override;

    void SetGolfers(tTWRoundRoster* golfers) { m_golfers = golfers; }

    // A shot played here: once only (the record is marked listed and sent),
    // a local copy is listed and the copy goes to the session.
    void AddLocalShot(tTWShotInstance& record);
    // A shot from the session or the computer golfers' worker. A local
    // human's own shot coming back is dropped; a computer golfer's is listed
    // with only the golfer needed; any other needs the session and the
    // golfer's slot. Records that fail the received checks are dropped.
    void AddReceivedShot(const tTWShotInstance& record);
    // A shot record arrived: it goes to AddReceivedShot.
    bool HandleEvent(tCGHash id, void* data) override;

    // First listed record, not a local copy, of that golfer and hole (-1:
    // any hole); null when none.
    tTWShotInstance* FindReceivedShot(int32_t golferIndex, int32_t hole);
    bool HasHoledShot(int32_t golferIndex, int32_t hole) const;
    // Received records of the hole, not yet taken, whose golfer is in the
    // list and has not finished the hole.
    int32_t CountReceivedShots(int32_t hole) const;
    void RemoveShotsOf(int32_t golferIndex);
    void Clear() { m_shots.clear(); }

    size_t GetCount() const { return m_shots.size(); }
    const tTWShotInstance& GetShot(size_t i) const { return *m_shots[i]; }
    // Messages this list has sent.
    int32_t GetSentCount() const { return m_sent; }

private:
    tTWNetMessage* m_message = nullptr;
    tTWRoundRoster* m_golfers = nullptr;
    std::vector<std::unique_ptr<tTWShotInstance>> m_shots;
    int32_t m_sent = 0;
};
