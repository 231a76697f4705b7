/*
 * Keeps up to eight cursors in one table and creates them on demand. An update copies the engine
 * cursor, then derives button edges from the previous update's buttons and a pick ray from the
 * menu camera. Clicks, drawing and picking read those stored results, so the cursors must be
 * updated before they are queried in a frame.
 */
#include "Game/Input/TWCursor.h"

#include "MenuLib/MLMenu.h"
#include "PXAsset.h"
#include "PXBitmap.h"
#include "PXCamera.h"
#include "Shared/Utilities/SHDebugDraw.h"
#include "Shared/Utilities/SHUtilities.h"

namespace {
tTWCursor* g_cursors[8] = {};
// Shared by the cursors: the first one constructed loads the file into its own block, and the
// later ones just look the bitmap up. They therefore have to be deleted together.
bool g_fileLoaded = false;
}  // namespace

tTWCursor::tTWCursor(int32_t)
{
    tPXAssetGroup* previous = PXAssetPool_GetCurrentGroup();
    PXAssetPool_CreateGroup("//cursor", true);
    if (!g_fileLoaded) {
        g_fileLoaded = true;
        // The asset file "//gui/cursor/cursor": files are named from the data
        // folder, which takes no leading separators.
        PXAssetPool_LoadFile("gui/cursor/cursor", &m_block, 0);
    }
    // Find keeps no reference of its own: the asset block holds the bitmap.
    m_bitmap = tPXBitmap::Find("//cursor/cursor");
    // Puts back the group that was current on entry, so the caller's later loads don't go to the
    // cursor group.
    PXAssetPool_SetCurrentGroup(previous);
    m_followMotion = 0;
}

tTWCursor::~tTWCursor()
{
    m_block.ReleaseAll();
    PXAssetPool_DeleteGroup("//cursor");
}

void tTWCursor::Update()
{
    tPXCursor* engine = PXCursor_GetInstance();
    engine->Update();
    const float keptX = m_x, keptY = m_y;
    CopyFrom(engine);
    tPXCursorI::Update();
    // Without a user the cursor follows the mouse once the mouse has told
    // its place; until then it stays where it is (the middle of the screen),
    // not at the window's corner.
    if (m_user < 0 && !engine->IsOverridden()) {
        m_x = keptX;
        m_y = keptY;
    }
    if (m_user < 0) {
        m_noInput = 1;
        m_pointerPresent = 0;
    } else {
        tPXInput::tUser* user = tPXInput::GetInstance()->GetUser(m_user);
        m_pointerPresent = uint8_t(m_state.flags & 1u);
        m_noInput = user && user->IsConnected() ? 0 : 1;
    }
    // The order matters: the old buttons must be saved before they are replaced. With 0b011 before
    // and 0b110 now, newly pressed is 0b100 and newly released is 0b001.
    m_previous = m_held;
    m_held = GetButtons();
    m_newlyPressed = m_held & ~m_previous;
    m_newlyReleased = m_previous & ~m_held;
    pxcamera* camera = tMLMenuManager::Get()->GetCamera();
    if (camera) {
        m_pickOrigin = camera->position;
        SH_ScreenToWorld(m_x, m_y, 100000.0f, &m_pickEnd, camera);
    } else {
        // Without a camera the ray runs straight along z through the screen position.
        m_pickOrigin = pvector(m_x, m_y, -1000.0f);
        m_pickEnd = pvector(m_x, m_y, 100000.0f);
    }
}

void tTWCursor::GetWorldRay(pvector* origin, pvector* end)
{
    *origin = m_pickOrigin;
    *end = m_pickEnd;
}

void tTWCursor::Draw()
{
    if (m_bitmap) {
        // Centres the image on the cursor: a bitmap 64 wide at x = 100 is drawn from x = 68.
        m_bitmap->Draw2D(m_x - float(m_bitmap->GetImageWidth()) * 0.5f,
                         m_y - float(m_bitmap->GetImageHeight()) * 0.5f, 3, 0xFFFFFFFFu);
        return;
    }
    SHDebugDraw_ResetState(0);
    SHDebugDraw_SetColour(255, 255, 255, 255);
    SHDebugDraw_Rect(m_x, m_y, 32.0f, 32.0f, true);
}

tTWCursor* TWCursor_GetInstance(int32_t index)
{
    if (index < 0 || index >= 8)
        return nullptr;
    if (index == 0 && !g_cursors[0])
        g_cursors[0] = new tTWCursor(0);
    return g_cursors[index];
}

tTWCursor* TWCursor_Assign(int32_t index, int32_t user, bool pointerPresent, bool hidden)
{
    if (index < 0 || index >= 8)
        return nullptr;
    if (!g_cursors[index])
        g_cursors[index] = new tTWCursor(index);
    tTWCursor* c = g_cursors[index];
    c->SetUser(user);
    c->SetPointerPresent(pointerPresent);
    c->SetHidden(hidden);
    tMLMenuManager::Get()->SetSlotListener(index, c);
    return c;
}

void TWCursor_DrawAll()
{
    for (tTWCursor* c : g_cursors)
        if (c && c->IsPointerPresent())
            c->Draw();
}

void TWCursor_UpdateAll()
{
    for (tTWCursor* c : g_cursors)
        if (c)
            c->Update();
}

void TWCursor_ResetAll()
{
    TWCursor_GetInstance(0)->SetUser(-1);
    for (int32_t i = 1; i < 8; ++i)
        if (g_cursors[i])
            g_cursors[i]->SetHidden(true);
}

void TWCursor_DeleteAll()
{
    for (tTWCursor*& c : g_cursors) {
        // The menu manager must drop its pointer before the cursor is deleted. The slot index
        // comes from the element's address within the array.
        if (c)
            tMLMenuManager::Get()->SetSlotListener(int32_t(&c - g_cursors), nullptr);
        delete c;
        c = nullptr;
    }
    // Lets the next cursor constructed load the file again.
    g_fileLoaded = false;
}
