#pragma once
// tPXPostProcess: a chain of full-screen image passes. A chain has a source
// image and passes appended in order; each pass draws one material, built
// at run time around a named shader, as a screen rectangle into its own
// render target, reading the previous pass's target (or the source) and up
// to two further images. The last pass may draw straight into the current
// target instead. Every target comes from one pool of 16 shared targets
// "PostProcessRenderTarget%d" in the group "//PostProcess"; the pass
// materials are "PostProcessMaterial%d" there, numbered from 1 for the run.

#include <cstdint>

class tPXBitmap;
class tPXMaterial;

enum : uint32_t {
    PXPOSTPROCESS_TOSCREEN = 0x01,    // no target: drawn by DrawToScreen, skipped by Render
    PXPOSTPROCESS_NOCLEAR = 0x02,     // the target keeps its content before the draw
    PXPOSTPROCESS_FEEDBACK = 0x04,    // texture 2 is the pass's own target (last frame's value)
    PXPOSTPROCESS_FLOAT = 0x08,       // a 32-bit float single-channel target
};

constexpr int32_t kPXPostProcess_PoolSize = 16;

class tPXPostProcess {
public:
    struct tPass {
        uint32_t flags = 0;
        tPXMaterial* material = nullptr;
        tPXBitmap* target = nullptr;
    };

    // A chain of at most maxPasses passes reading `source`, or a pool target
    // of width x height when it is null.
    static tPXPostProcess* Create(int32_t width, int32_t height, uint16_t maxPasses, tPXBitmap* source);
    virtual ~tPXPostProcess();
    virtual void Init(int32_t width, int32_t height, uint16_t maxPasses, tPXBitmap* source);

    // Appends a pass drawing `shader` into a width x height target (none with
    // PXPOSTPROCESS_TOSCREEN); ignored once the chain is full.
    void AddPass(const char* shader, int32_t width, int32_t height, uint32_t flags, tPXBitmap* second,
                 tPXBitmap* third);
    const tPass* GetPass(uint32_t index) const { return index < m_count ? &m_passes[index] : nullptr; }
    uint16_t GetPassCount() const { return m_count; }
    tPXBitmap* GetSource() const { return m_source; }

    // The source becomes the current target (with the shared depth surface),
    // cleared to `colour`; EndCapture resolves it and goes back.
    void BeginCapture(uint32_t colour);
    void EndCapture();
    // Every pass that has a target and an input, in order.
    void Render();
    // The last pass over the whole current target, unless its input is
    // missing.
    void DrawToScreen();
    // Gives the targets back to the pool and frees the chain.
    void Destroy();

    // A pool target of the size rounded down to multiples of 16 (at least
    // 16), or null when all 16 are held.
    static tPXBitmap* AcquireTarget(int32_t width, int32_t height, bool floatFormat);
    static void ReleaseTarget(tPXBitmap* bitmap);
    // The pool's slot i, null when free.
    static tPXBitmap* PoolSlot(int32_t i);

private:
    tPXPostProcess() = default;
    // What pass `index` reads: the previous pass's target, or the source.
    tPXBitmap* Input(uint32_t index) const;
    tPXMaterial* BuildMaterial(const char* shader, tPXBitmap* input, tPXBitmap* second, tPXBitmap* third);

    tPass* m_passes = nullptr;
    uint16_t m_count = 0;
    uint16_t m_capacity = 0;
    tPXBitmap* m_source = nullptr;
};
