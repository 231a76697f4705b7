#pragma once
// Recording back end: every call goes to a CallLog, buffers and textures are
// real memory, and device loss, creation failures, caps and vendor answers
// follow a Script. The null back end is the same device without the log.

#include "Platform/D3D9/D3D9System.h"

namespace plat::d3d {

class RecordingDevice final : public BaseDevice {
public:
    RecordingDevice(const PresentParameters& params, ScriptedSystem* owner, CallLog* log);
    ~RecordingDevice() override;

    // Device loss as the engine meets it: TestCooperativeLevel answers DEVICELOST
    // `lostPolls` times (at least once), then DEVICENOTRESET until a Reset succeeds.
    void LoseDevice(uint32_t lostPolls = 1);
    bool lost() const { return m_state != State::Ok; }
    uint64_t presents() const { return m_presents; }

    void OnQueryEnd(QueryImpl& query) override;
    uint32_t GetAvailableTextureMem() override { return m_script->textureMemory; }

protected:
    Result CooperativeLevel() override;
    Result CreationFailure(const char* what) override;
    // Shaders count as resource creations too, so a script can refuse them.
    Result DoCreateVertexShader(VertexShaderImpl&) override { return CreationFailure("vertex shader"); }
    Result DoCreatePixelShader(PixelShaderImpl&) override { return CreationFailure("pixel shader"); }
    Result DoReset(const PresentParameters&) override;
    Result DoPresent() override;

private:
    enum class State { Ok, Lost, NotReset };
    ScriptedSystem* m_owner;  // holds a reference, as the real device does
    Script* m_script;
    State m_state = State::Ok;
    uint32_t m_lostPolls = 0;
    uint64_t m_presents = 0;
};

// A system whose devices log into `log` (which must outlive them).
System* CreateRecordingSystem(Script script, CallLog* log);
// A system whose devices record nothing.
System* CreateNullSystem(Script script = Script());

} // namespace plat::d3d
