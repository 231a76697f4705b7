#pragma once
// The menu library as the game main drives it, until the library itself is
// built: the manager's per-frame update and draw, the screen layout, the
// deferred go-to queue and screen lookup. No screen exists yet, so lookups
// answer null and the queue only remembers what was asked.

#include <cstdint>

class tPXAsset;

class tMLMenuManager {
public:
    static tMLMenuManager* Get();
    void Update(float frameTime);
    void Draw();
    void SetSlotCursor(int32_t slot, void* cursor);
    float GetScale() const { return m_scale; }
    uint32_t UpdateCount() const { return m_updates; }

private:
    float m_scale = 1.0f;
    uint32_t m_updates = 0;
    void* m_cursors[8] = {};
};

class tMLScreen {
public:
    // The screen at a path; null while no screen set is loaded.
    static tPXAsset* Find(const char* path, bool create);
};

void MenuLib_SetLayout(int32_t width, int32_t height, float horizontal, float vertical);
void MenuLib_QueueGoTo(tPXAsset* screen, int32_t argument, int32_t flag);
int32_t MenuLib_GetQueuedCount();
void MenuLib_GetLayout(int32_t out[4]);
