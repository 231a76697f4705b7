#pragma once
// The process-wide sound object. Until the sound layer is built the only
// implementation is the silent one, which holds its 256 handles and plays
// nothing.

#include <cstdint>

class tPXSnd {
public:
    virtual ~tPXSnd() = default;
    // Pauses (1) or resumes (0) a group of playing sounds; group 0 is all.
    virtual void PauseGroup(int32_t group, int32_t pause) = 0;
    virtual bool IsPaused(int32_t group) const = 0;
};

class tPXSndNull final : public tPXSnd {
public:
    tPXSndNull();
    ~tPXSndNull() override;
    void PauseGroup(int32_t group, int32_t pause) override;
    bool IsPaused(int32_t group) const override;

private:
    uint32_t* m_handles = nullptr;
    bool m_paused = false;
};

// The object, made on first use.
tPXSnd* PXSnd_GetInstance();
// Clears the process-wide pointer, then deletes the object (null is fine).
void PXSnd_Delete(tPXSnd* sound);
