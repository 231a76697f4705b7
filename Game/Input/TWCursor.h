#pragma once
// Game cursors: the engine cursor plus a bitmap, button edges and a ray into
// the 3D menu world. The game keeps up to eight, one per menu player slot.

#include "PXCursor.h"
#include "PXAssetGroup.h"

#include <cstdint>

class tPXBitmap;

class tTWCursor : public tPXCursorI {
public:
    explicit tTWCursor(int32_t index);
    ~tTWCursor() override;
    void Update() override;
    bool HasMoved() override { return m_hidden ? false : tPXCursorI::HasMoved(); }
    void GetWorldRay(pvector* origin, pvector* end);
    void Draw();
    bool WasClicked() const { return (m_newlyPressed >> 22) & 1u; }
    bool IsHeld() const { return (m_held >> 22) & 1u; }

    void SetHidden(bool hidden) { m_hidden = hidden ? 1 : 0; }
    bool IsHidden() const { return m_hidden != 0; }
    void SetPointerPresent(bool on) { m_pointerPresent = on ? 1 : 0; }
    bool IsPointerPresent() const { return m_pointerPresent != 0; }
    bool HasNoInput() const { return m_noInput != 0; }
    uint32_t GetNewlyPressed() const { return m_newlyPressed; }
    uint32_t GetNewlyReleased() const { return m_newlyReleased; }
    tPXBitmap* GetBitmap() const { return m_bitmap; }

private:
    pvector m_pickOrigin;
    pvector m_pickEnd;
    tPXAssetBlock m_block;
    tPXBitmap* m_bitmap = nullptr;
    uint32_t m_held = 0;
    uint32_t m_previous = 0;
    uint32_t m_newlyPressed = 0;
    uint32_t m_newlyReleased = 0;
    uint8_t m_hidden = 0;
    uint8_t m_noInput = 1;
    uint8_t m_pointerPresent = 0;
};

// Cursor 0 is made on first use; other indexes give what is stored (maybe null).
tTWCursor* TWCursor_GetInstance(int32_t index);
// Makes the cursor when missing, binds it to the user and registers it with
// the menu manager's slot.
tTWCursor* TWCursor_Assign(int32_t index, int32_t user, bool pointerPresent, bool hidden);
void TWCursor_DrawAll();
// Each frame: every cursor follows its user's pointer (or the engine
// cursor) and takes its button edges.
void TWCursor_UpdateAll();
void TWCursor_ResetAll();
// Deletes every game cursor (shutdown and tests).
void TWCursor_DeleteAll();
