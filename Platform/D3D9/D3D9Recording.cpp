/*
 * Implements a device whose creation failures, loss, reset and occlusion answers come from the
 * owning system's Script. It goes from Ok to Lost, then by polling to NotReset, and a successful
 * reset returns it to Ok.
 */
#include "Platform/D3D9/D3D9Recording.h"

namespace plat::d3d {

namespace {

class RecordingSystem final : public ScriptedSystem {
public:
    using ScriptedSystem::ScriptedSystem;

protected:
    Result MakeDevice(const PresentParameters& params, uint32_t, Device** device) override
    {
        *device = new RecordingDevice(params, this, m_log);
        return D3D_OK;
    }
};

} // namespace

RecordingDevice::RecordingDevice(const PresentParameters& params, ScriptedSystem* owner, CallLog* log)
    : BaseDevice(params, owner->script().caps, log), m_owner(owner), m_script(&owner->script())
{
    // m_script points at the owner's script, so the owner must live as long as the device.
    m_owner->AddRef();
}

RecordingDevice::~RecordingDevice()
{
    m_owner->Release();
}

void RecordingDevice::LoseDevice(uint32_t lostPolls)
{
    m_state = State::Lost;
    // At least 1, because CooperativeLevel decrements before it tests and 0 would wrap round.
    m_lostPolls = lostPolls == 0 ? 1 : lostPolls;
    if (logging())
        Log("<device lost>");
}

Result RecordingDevice::CooperativeLevel()
{
    switch (m_state) {
    case State::Ok:
        return D3D_OK;
    case State::Lost:
        // The poll that reaches zero still answers DEVICELOST: with 2, two polls say lost and the
        // third says not reset.
        if (--m_lostPolls == 0)
            m_state = State::NotReset;
        return D3DERR_DEVICELOST;
    case State::NotReset:
        return D3DERR_DEVICENOTRESET;
    }
    return D3D_OK;
}

Result RecordingDevice::CreationFailure(const char*)
{
    if (m_script->failResourceCreations == 0)
        return D3D_OK;
    // Counts down: at 2, the next two creations fail and the third succeeds.
    --m_script->failResourceCreations;
    return m_script->resourceFailure;
}

Result RecordingDevice::DoReset(const PresentParameters&)
{
    if (m_state == State::Lost)
        return D3DERR_DEVICELOST;
    // Each attempt uses up one queued result. A failure leaves the state alone; a success or an
    // empty queue goes on to Ok.
    if (!m_script->resetResults.empty()) {
        const Result r = m_script->resetResults.front();
        m_script->resetResults.pop_front();
        if (Failed(r))
            return r;
    }
    m_state = State::Ok;
    return D3D_OK;
}

Result RecordingDevice::DoPresent()
{
    ++m_presents;
    return D3D_OK;
}

void RecordingDevice::OnQueryEnd(QueryImpl& query)
{
    if (query.GetType() == D3DQUERYTYPE_OCCLUSION) {
        query.pendingPolls = m_script->occlusionPendingPolls;
        query.result = m_script->occlusionSamples;
    }
}

System* CreateRecordingSystem(Script script, CallLog* log)
{
    return new RecordingSystem(std::move(script), log);
}

System* CreateNullSystem(Script script)
{
    return new RecordingSystem(std::move(script), nullptr);
}

} // namespace plat::d3d
