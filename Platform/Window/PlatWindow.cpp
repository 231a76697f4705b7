/*
 * Wraps one SDL window behind an event interface in the Win32 manner. PumpEvents first delivers
 * what was posted, then drains SDL's queue through Translate, which turns SDL events into
 * WindowEvents. Key presses are checked against the accelerators, and Dispatch runs the
 * process-wide hooks first, then either the modal handler or the window's own handlers. Windows,
 * hooks and registered message names are shared in one registry under a mutex, and each window's
 * posted queue has its own lock; handlers and accelerators have none and belong to the pumping
 * thread. Create sets up video, window and GL context in that order, and Destroy undoes as much of
 * it as was done.
 */
#include "Platform/Window/PlatWindow.h"

#include "Platform/Kernel/PlatMessageBox.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <cstring>

namespace plat {

namespace {

// The window message boxes are shown over (one window at a time).
std::atomic<SDL_Window*> g_boxOwner{nullptr};
// What was installed before Create; Destroy puts both back.
std::atomic<MessageBoxPresenter> g_previousPresenter{nullptr};
std::atomic<MessageBoxAsker> g_previousAsker{nullptr};

void PresentBox(const char* text, const char* caption)
{
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, g_boxOwner.load());
}

// True only for Yes. If the box cannot be shown the answer is No, so callers cannot mistake a
// failure for consent.
bool AskBox(const char* text, const char* caption, MessageBoxIcon icon)
{
    // SDL's boxes know three icons; a question shows as information.
    uint32_t flags = SDL_MESSAGEBOX_INFORMATION;
    if (icon == MessageBoxIcon::Error)
        flags = SDL_MESSAGEBOX_ERROR;
    else if (icon == MessageBoxIcon::Warning)
        flags = SDL_MESSAGEBOX_WARNING;
    // The ids 1 and 0 are what SDL writes to `chosen`. Enter picks Yes and Escape picks No.
    const SDL_MessageBoxButtonData buttons[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Yes"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "No"},
    };
    const SDL_MessageBoxData data{flags, g_boxOwner.load(), caption, text, 2, buttons, nullptr};
    int chosen = 0;
    return SDL_ShowMessageBox(&data, &chosen) == 0 && chosen == 1;
}

// The arrow: '#' black, '.' white, blanks let the screen through.
constexpr const char* kArrow[] = {
    "#",           "##",          "#.#",         "#..#",        "#...#",       "#....#",
    "#.....#",     "#......#",    "#.......#",   "#........#",  "#.....#####", "#..#..#",
    "#.# #..#",    "##  #..#",    "#    #..#",   "     #..#",   "      ##",
};

CursorImage MakeArrow()
{
    CursorImage c;
    // A set mask bit lets the screen through, so the image starts fully transparent and the loop
    // cuts the arrow out of it.
    std::memset(c.andMask, 0xFF, sizeof c.andMask);
    for (size_t y = 0; y < sizeof kArrow / sizeof kArrow[0]; ++y) {
        for (size_t x = 0; kArrow[y][x]; ++x) {
            const char p = kArrow[y][x];
            if (p == ' ')
                continue;
            const size_t i = y * CursorImage::kSize + x;
            // Bits run from the highest down: pixel 10 is in byte 1, where 0x80 >> 2 clears 0x20.
            c.andMask[i / 8] &= uint8_t(~(0x80u >> (i % 8)));
            c.colour[i] = p == '.' ? 0x00FFFFFFu : 0;
        }
    }
    return c;
}

// Decodes the next UTF-8 code point; invalid bytes come out one by one.
uint32_t NextCodePoint(const char** p)
{
    const auto* s = reinterpret_cast<const unsigned char*>(*p);
    uint32_t c = s[0];
    // The lead byte tells how many bytes follow. A stray continuation byte, 0x80 to 0xBF, gets
    // none and is returned as it is.
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    // Strips the length marker: the mask is 0x1F, 0x0F or 0x07 for one, two or three following
    // bytes. For C3 A9 this leaves 3, and (3 << 6) | 0x29 is 0xE9.
    if (c >= 0xC0)
        c &= 0x3F >> extra;
    int i = 1;
    for (; i <= extra; ++i) {
        // The terminating zero fails this test too, so a sequence cut short does not read past the
        // end of the string.
        if ((s[i] & 0xC0) != 0x80)
            break;
        c = (c << 6) | (s[i] & 0x3F);
    }
    if (i <= extra) {
        *p += 1;
        // Returns the untouched lead byte, since c has already been masked, and moves on by one so
        // that the bytes after it are decoded afresh.
        return s[0];
    }
    *p += extra + 1;
    return c;
}

// Left and right keys give the same flag, and lock states are dropped; otherwise Caps Lock would
// defeat the exact comparison in FindAccelerator.
uint32_t Modifiers(uint16_t mod)
{
    uint32_t m = 0;
    if (mod & KMOD_SHIFT)
        m |= kModShift;
    if (mod & KMOD_CTRL)
        m |= kModControl;
    if (mod & KMOD_ALT)
        m |= kModAlt;
    return m;
}

}  // namespace

// Ranges with consecutive codes are computed and the rest looked up. An unknown key gives 0 with
// the extended flag false; `extended` may be null.
uint32_t VirtualKeyFromSdl(int32_t key, bool* extended)
{
    bool ext = false;
    uint32_t vk = 0;
    // SDL's letter codes are lower-case ASCII while virtual keys are upper case: 's' is 18 past
    // 'a' and becomes 'S'.
    if (key >= SDLK_a && key <= SDLK_z)
        vk = 'A' + uint32_t(key - SDLK_a);
    else if (key >= SDLK_0 && key <= SDLK_9)
        vk = '0' + uint32_t(key - SDLK_0);
    else if (key >= SDLK_F1 && key <= SDLK_F12)
        vk = 0x70 + uint32_t(key - SDLK_F1);
    else if (key >= SDLK_KP_1 && key <= SDLK_KP_9)
        vk = 0x61 + uint32_t(key - SDLK_KP_1);
    else {
        struct Row {
            int32_t sdl;
            uint32_t vk;
            bool ext;
        };
        // Keypad 0 is here because SDL numbers it after keypad 9, outside the range above. Some
        // codes appear twice: the two Enter keys, and the left and right Ctrl and Alt, differ only
        // in the extended flag, while both Shift keys give the same result.
        static constexpr Row kRows[] = {
            {SDLK_RETURN, 0x0D, false},   {SDLK_ESCAPE, 0x1B, false},     {SDLK_BACKSPACE, 0x08, false},
            {SDLK_TAB, 0x09, false},      {SDLK_SPACE, 0x20, false},      {SDLK_LSHIFT, 0x10, false},
            {SDLK_RSHIFT, 0x10, false},   {SDLK_LCTRL, 0x11, false},      {SDLK_RCTRL, 0x11, true},
            {SDLK_LALT, 0x12, false},     {SDLK_RALT, 0x12, true},        {SDLK_PAUSE, 0x13, false},
            {SDLK_CAPSLOCK, 0x14, false}, {SDLK_PAGEUP, 0x21, true},      {SDLK_PAGEDOWN, 0x22, true},
            {SDLK_END, 0x23, true},       {SDLK_HOME, 0x24, true},        {SDLK_LEFT, 0x25, true},
            {SDLK_UP, 0x26, true},        {SDLK_RIGHT, 0x27, true},       {SDLK_DOWN, 0x28, true},
            {SDLK_PRINTSCREEN, 0x2C, true}, {SDLK_INSERT, 0x2D, true},    {SDLK_DELETE, 0x2E, true},
            {SDLK_LGUI, 0x5B, true},      {SDLK_RGUI, 0x5C, true},        {SDLK_APPLICATION, 0x5D, true},
            {SDLK_KP_0, 0x60, false},     {SDLK_KP_MULTIPLY, 0x6A, false}, {SDLK_KP_PLUS, 0x6B, false},
            {SDLK_KP_MINUS, 0x6D, false}, {SDLK_KP_PERIOD, 0x6E, false},  {SDLK_KP_DIVIDE, 0x6F, true},
            {SDLK_KP_ENTER, 0x0D, true},  {SDLK_NUMLOCKCLEAR, 0x90, true}, {SDLK_SCROLLLOCK, 0x91, false},
            {SDLK_SEMICOLON, 0xBA, false}, {SDLK_EQUALS, 0xBB, false},    {SDLK_COMMA, 0xBC, false},
            {SDLK_MINUS, 0xBD, false},    {SDLK_PERIOD, 0xBE, false},     {SDLK_SLASH, 0xBF, false},
            {SDLK_BACKQUOTE, 0xC0, false}, {SDLK_LEFTBRACKET, 0xDB, false}, {SDLK_BACKSLASH, 0xDC, false},
            {SDLK_RIGHTBRACKET, 0xDD, false}, {SDLK_QUOTE, 0xDE, false},
        };
        for (const Row& r : kRows)
            if (r.sdl == key) {
                vk = r.vk;
                ext = r.ext;
                break;
            }
    }
    if (extended)
        *extended = ext;
    return vk;
}

namespace {

// `lock` guards all the other members, so every access has to take it first.
struct tWindowRegistry {
    std::mutex lock;
    std::vector<Window*> windows;
    std::vector<std::pair<int, WindowHandler>> hooks;
    int nextHook = 1;
    std::vector<std::string> messages;  // id 0xC000 + index, names in lower case
};

// The static is initialised once even if several threads get here together.
tWindowRegistry& Registry()
{
    // Never destroyed: windows may outlive the static destructors' order.
    static tWindowRegistry& r = *new tWindowRegistry;
    return r;
}

}  // namespace

// Names are compared without regard to case, and the same name gets the same id for the life of
// the process: the first is 0xC000, the second 0xC001. An id is a position in the list, so entries
// must not be removed or reordered. 0 means a null or empty name.
uint32_t RegisterWindowMessage(const char* name)
{
    if (!name || !*name)
        return 0;
    std::string key(name);
    for (char& c : key)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    tWindowRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.lock);
    for (size_t i = 0; i < r.messages.size(); ++i)
        if (r.messages[i] == key)
            return uint32_t(0xC000u + i);
    r.messages.push_back(key);
    return uint32_t(0xC000u + r.messages.size() - 1);
}

// Hooks see the events of every window, in the order they were added. Ids count up from 1 and are
// not given out again after removal.
int AddMessageHook(WindowHandler hook)
{
    tWindowRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.hooks.emplace_back(r.nextHook, std::move(hook));
    return r.nextHook++;
}

// An unknown id is ignored. A Dispatch already under way works on its own copy, so it may still
// call the hook after this returns.
void RemoveMessageHook(int id)
{
    tWindowRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.lock);
    for (size_t i = 0; i < r.hooks.size(); ++i)
        if (r.hooks[i].first == id) {
            r.hooks.erase(r.hooks.begin() + std::ptrdiff_t(i));
            return;
        }
}

// Queues a copy for each window, to be delivered at that window's next pump. The registry lock
// stays held so that no window can leave the list meanwhile; PostEvent takes the queue's lock
// inside it, and code holding a queue's lock must therefore not ask for the registry's.
void BroadcastEvent(const WindowEvent& e)
{
    tWindowRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.lock);
    for (Window* w : r.windows)
        w->PostEvent(e);
}

// Registered from construction on, so a window receives broadcasts even before Create; PumpEvents
// delivers them without video.
Window::Window()
{
    tWindowRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.windows.push_back(this);
}

Window::~Window()
{
    Destroy();
    tWindowRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.lock);
    // Taken off the list before the members are destroyed, or a broadcast could post into a dead
    // queue.
    r.windows.erase(std::remove(r.windows.begin(), r.windows.end(), this), r.windows.end());
}

// Shrinks a size into the area and keeps its shape; it does not enlarge. 1600 by 1200 in an area
// of 1280 by 720: 1600 * 720 is less than 1200 * 1280, so height is the limit and the result is
// 960 by 720.
void FitToArea(int* width, int* height, int areaWidth, int areaHeight)
{
    // 64 bits, so the products below do not overflow; at least 1, so the divisions are defined.
    const int64_t w = std::max(*width, 1), h = std::max(*height, 1);
    areaWidth = std::max(areaWidth, kMinimumWindowSize);
    areaHeight = std::max(areaHeight, kMinimumWindowSize);
    // Returns with the size untouched, so a size that is already small is not raised to the
    // minimum here.
    if (w <= areaWidth && h <= areaHeight)
        return;
    // Bound by whichever side runs out first.
    if (w * areaHeight <= h * areaWidth) {
        *height = areaHeight;
        *width = int(w * areaHeight / h);
    } else {
        *width = areaWidth;
        *height = int(h * areaWidth / w);
    }
    *width = std::max(*width, kMinimumWindowSize);
    *height = std::max(*height, kMinimumWindowSize);
}

namespace {
// The work area is the display's usable part (no panels or docks); the
// frame the window manager adds comes out of it too.
void FitWindowToWorkArea(SDL_Window* window)
{
    // SDL answers a negative index on failure; display 0 is used then.
    const int display = std::max(SDL_GetWindowDisplayIndex(window), 0);
    SDL_Rect area{};
    if (SDL_GetDisplayUsableBounds(display, &area) != 0 || area.w <= 0 || area.h <= 0)
        return;
    int top = 0, left = 0, bottom = 0, right = 0;
    // Where the border sizes cannot be had, the frame counts as nothing and the full area is used.
    if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0)
        top = left = bottom = right = 0;
    const int areaWidth = area.w - left - right;
    const int areaHeight = area.h - top - bottom;
    int width = 0, height = 0;
    SDL_GetWindowSize(window, &width, &height);
    int fitWidth = width, fitHeight = height;
    FitToArea(&fitWidth, &fitHeight, areaWidth, areaHeight);
    if (fitWidth != width || fitHeight != height)
        SDL_SetWindowSize(window, fitWidth, fitHeight);
    // SDL positions the client area, so the left and top borders are added. With a 1920 wide area
    // at 0 and borders of 4, 1912 remain, and a window 1280 wide starts at 4 + 316 = 320.
    SDL_SetWindowPosition(window, area.x + left + std::max(areaWidth - fitWidth, 0) / 2,
                          area.y + top + std::max(areaHeight - fitHeight, 0) / 2);
}
}  // namespace

// Calling it again replaces the existing window. On failure it returns false with SDL's message in
// `error`, which may be null, and Destroy clears away whatever was already set up.
bool Window::Create(const WindowDesc& desc, std::string* error)
{
    Destroy();
    SDL_SetHint("SDL_VIDEO_X11_WMCLASS", kWindowClassName);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (error)
            *error = SDL_GetError();
        return false;
    }
    // Records that this object holds one count on SDL's video subsystem, which Destroy must give
    // back exactly once.
    videoInit_ = true;
    Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI;
    if (desc.hidden)
        flags |= SDL_WINDOW_HIDDEN;
    if (desc.resizable)
        flags |= SDL_WINDOW_RESIZABLE;
    if (desc.fullScreen)
        flags |= SDL_WINDOW_FULLSCREEN;
    if (desc.openGL) {
        flags |= SDL_WINDOW_OPENGL;
        // SDL reads these attributes when it creates the window and the context, so they have to
        // be set before SDL_CreateWindow.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    }
    window_ = SDL_CreateWindow(desc.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, desc.width,
                               desc.height, flags);
    if (!window_) {
        // The message is fetched before Destroy, whose own SDL calls could replace it.
        if (error)
            *error = SDL_GetError();
        Destroy();
        return false;
    }
    windowId_ = SDL_GetWindowID(window_);
    if (desc.openGL) {
        gl_ = SDL_GL_CreateContext(window_);
        if (!gl_) {
            if (error)
                *error = std::string("OpenGL 4.5 core context: ") + SDL_GetError();
            Destroy();
            return false;
        }
    }
    if (desc.fitWorkArea && !desc.fullScreen)
        FitWindowToWorkArea(window_);
    // The owner is stored before the two functions are installed, so a box shown from then on has
    // this window as its parent.
    g_boxOwner.store(window_);
    g_previousPresenter.store(SetMessageBoxPresenter(&PresentBox));
    g_previousAsker.store(SetMessageBoxAsker(&AskBox));
    // Drags stop at the minimum; the size asked for at creation stands.
    if (desc.resizable)
        SDL_SetWindowMinimumSize(window_, kMinimumWindowSize, kMinimumWindowSize);
    // Turns on SDL_TEXTINPUT events, the source of the printable Char events.
    SDL_StartTextInput();
    return true;
}

// Can be called repeatedly and on a window only partly created, since each step checks what
// exists. Order matters: the message boxes let go of the window first, the GL context goes before
// its window, and the video subsystem comes last.
void Window::Destroy()
{
    if (window_) {
        SDL_Window* expected = window_;
        // Restores the earlier functions only if the boxes still belong to this window; if another
        // window has taken them over, its setup stays. A failed exchange overwrites `expected`,
        // hence the copy of window_.
        if (g_boxOwner.compare_exchange_strong(expected, nullptr)) {
            SetMessageBoxPresenter(g_previousPresenter.exchange(nullptr));
            SetMessageBoxAsker(g_previousAsker.exchange(nullptr));
        }
        SDL_SetWindowMouseRect(window_, nullptr);
    }
    if (gl_) {
        SDL_GL_DeleteContext(static_cast<SDL_GLContext>(gl_));
        gl_ = nullptr;
    }
    if (window_) {
        SDL_DestroyWindow(window_);
        window_ = nullptr;
    }
    windowId_ = 0;
    if (videoInit_) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        videoInit_ = false;
        // The last part handed back: SDL frees what it keeps for them.
        if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0)
            SDL_Quit();
    }
}

// Handlers run in the order they were added. The list has no lock, so changes belong on the thread
// that dispatches.
int Window::AddHandler(WindowHandler handler)
{
    const int id = nextHandlerId_++;
    handlers_.emplace_back(id, std::move(handler));
    return id;
}

void Window::RemoveHandler(int id)
{
    for (auto it = handlers_.begin(); it != handlers_.end(); ++it)
        if (it->first == id) {
            // Erasing invalidates the iterator, so the loop must end here.
            handlers_.erase(it);
            return;
        }
}

// Hooks see every event, even while a modal handler is set; that handler then keeps the event from
// the ordinary handlers.
void Window::Dispatch(const WindowEvent& e)
{
    std::vector<std::pair<int, WindowHandler>> hooks;
    {
        tWindowRegistry& r = Registry();
        std::lock_guard<std::mutex> guard(r.lock);
        // Copied under the lock and run without it: a hook may add or remove hooks or broadcast,
        // each of which takes the same non-recursive mutex.
        hooks = r.hooks;
    }
    for (const auto& [id, hook] : hooks)
        if (hook)
            hook(e);
    if (modal_) {
        // Called through a copy, so the handler may clear or replace modal_ while it is running.
        const WindowHandler modal = modal_;
        modal(e);
        return;
    }
    // A copy, so handlers may add or remove handlers while running.
    const auto chain = handlers_;
    for (const auto& [id, h] : chain)
        if (h)
            h(e);
}

const CursorImage& ClassCursor()
{
    static const CursorImage arrow = MakeArrow();
    return arrow;
}

// May be called from any thread while the window exists; the event waits for the window's own pump
// and no handler runs here.
void Window::PostEvent(const WindowEvent& e)
{
    std::lock_guard<std::mutex> lock(postedLock_);
    posted_.push_back(e);
}

void Window::PostCommand(uint32_t command, uintptr_t parameter)
{
    WindowEvent e;
    e.type = WindowEventType::Command;
    e.command = command;
    e.parameter = parameter;
    PostEvent(e);
}

void Window::SetAccelerators(std::vector<Accelerator> table) { accelerators_ = std::move(table); }

// Modifiers must match exactly: an entry for Ctrl+S does not fire on Ctrl+Shift+S. The first match
// wins, and the pointer is good only until SetAccelerators replaces the table.
const Accelerator* Window::FindAccelerator(const WindowEvent& e) const
{
    // A modal dialog has the keys to itself.
    if (e.type != WindowEventType::KeyDown || modal_)
        return nullptr;
    for (const Accelerator& a : accelerators_)
        if (a.virtualKey == e.virtualKey && a.modifiers == e.modifiers)
            return &a;
    return nullptr;
}

void Window::TranslateAndDispatch(const WindowEvent& e)
{
    if (const Accelerator* a = FindAccelerator(e)) {
        WindowEvent c;
        c.type = WindowEventType::Command;
        // Copied out before Dispatch, because a handler may replace the table that `a` points
        // into.
        c.command = a->command;
        c.parameter = 1;  // from an accelerator, as WM_COMMAND's high word says
        Dispatch(c);
        return;
    }
    Dispatch(e);
}

// Delivers what was posted before this pump; false when a Quit was among it.
bool Window::DeliverPosted()
{
    std::deque<WindowEvent> batch;
    {
        std::lock_guard<std::mutex> lock(postedLock_);
        // Taking the whole queue at once lets handlers post without a deadlock. What they post
        // waits for the next pump, so a handler that keeps posting cannot hold this loop for ever.
        batch.swap(posted_);
    }
    bool quit = false;
    for (const WindowEvent& e : batch) {
        // A Quit is still dispatched, and the events behind it are delivered as well.
        quit |= e.type == WindowEventType::Quit;
        TranslateAndDispatch(e);
    }
    return !quit;
}

// `raw` must point to an SDL_Event. Events of other windows are dropped, and `quit` is only ever
// set here, so one flag can collect the answer over many events.
void Window::Translate(const void* raw, bool* quit)
{
    const SDL_Event& ev = *static_cast<const SDL_Event*>(raw);
    WindowEvent e;
    switch (ev.type) {
    case SDL_QUIT:
        *quit = true;
        e.type = WindowEventType::Quit;
        Dispatch(e);
        return;
    case SDL_WINDOWEVENT:
        if (ev.window.windowID != windowId_)
            return;
        switch (ev.window.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_FOCUS_LOST:
            e.type = WindowEventType::Activate;
            e.active = ev.window.event == SDL_WINDOWEVENT_FOCUS_GAINED;
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            // SDL reports a finished size change: the new size, then the
            // end of the resize.
            e.type = WindowEventType::Size;
            SDL_GetWindowSize(window_, &e.width, &e.height);
            // The same event goes out twice: here with the state of the window, then as EndResize
            // through the shared Dispatch below. Both carry the same size.
            e.sizeKind = (SDL_GetWindowFlags(window_) & SDL_WINDOW_MAXIMIZED) ? SizeKind::Maximized : SizeKind::Restored;
            Dispatch(e);
            e.sizeKind = SizeKind::EndResize;
            break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
            e.type = WindowEventType::Size;
            SDL_GetWindowSize(window_, &e.width, &e.height);
            e.sizeKind = ev.window.event == SDL_WINDOWEVENT_MAXIMIZED ? SizeKind::Maximized : SizeKind::Restored;
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
            e.type = WindowEventType::Size;
            e.minimized = true;
            e.sizeKind = SizeKind::Minimized;
            break;
        case SDL_WINDOWEVENT_CLOSE:
            e.type = WindowEventType::Close;
            break;
        case SDL_WINDOWEVENT_LEAVE:
            e.type = WindowEventType::MouseLeave;
            break;
        default:
            // Returns instead of breaking, so that a window event with no counterpart does not go
            // out untyped.
            return;
        }
        Dispatch(e);
        return;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        // SDL gives window id 0 when no window has the keyboard focus; such keys are accepted too.
        if (ev.key.windowID != windowId_ && ev.key.windowID != 0)
            return;
        e.type = ev.type == SDL_KEYDOWN ? WindowEventType::KeyDown : WindowEventType::KeyUp;
        // The virtual key follows the keyboard layout, while the scan code names the physical key.
        e.virtualKey = VirtualKeyFromSdl(ev.key.keysym.sym, &e.extended);
        e.scanCode = uint32_t(ev.key.keysym.scancode);
        e.repeat = ev.key.repeat != 0;
        e.modifiers = Modifiers(ev.key.keysym.mod);
        // An accelerator's key goes out as its command, without a character.
        if (FindAccelerator(e)) {
            TranslateAndDispatch(e);
            return;
        }
        Dispatch(e);
        // Text input carries printable characters only; the control
        // characters WM_CHAR also delivers come from their keys.
        if (ev.type == SDL_KEYDOWN) {
            uint32_t ch = 0;
            // Enter thus sends KeyDown and then Char 13. The keypad's Enter maps to the same
            // virtual key and does likewise.
            switch (e.virtualKey) {
            case 0x08: ch = 8; break;
            case 0x09: ch = 9; break;
            case 0x0D: ch = 13; break;
            case 0x1B: ch = 27; break;
            default: break;
            }
            if (ch) {
                WindowEvent c;
                c.type = WindowEventType::Char;
                c.character = ch;
                c.repeat = e.repeat;
                Dispatch(c);
            }
        }
        return;
    }
    case SDL_TEXTINPUT: {
        if (ev.text.windowID != windowId_ && ev.text.windowID != 0)
            return;
        const size_t len = strnlen(ev.text.text, sizeof(ev.text.text));
        const char* p = ev.text.text;
        // One SDL text event can hold several characters; each code point becomes a Char event of
        // its own.
        while (p < ev.text.text + len) {
            WindowEvent c;
            c.type = WindowEventType::Char;
            c.character = NextCodePoint(&p);
            Dispatch(c);
        }
        return;
    }
    case SDL_MOUSEMOTION:
        if (ev.motion.windowID != windowId_)
            return;
        e.type = WindowEventType::MouseMove;
        e.x = ev.motion.x;
        e.y = ev.motion.y;
        Dispatch(e);
        return;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        if (ev.button.windowID != windowId_)
            return;
        static constexpr int kButton[] = {-1, 0, 2, 1, 3, 4};  // SDL 1 left, 2 middle, 3 right, 4/5 x1/x2
        // Keeps the index inside kButton; slot 0 is only a filler, as SDL counts buttons from 1.
        if (ev.button.button < 1 || ev.button.button > 5)
            return;
        e.type = WindowEventType::MouseButton;
        e.button = kButton[ev.button.button];
        e.pressed = ev.type == SDL_MOUSEBUTTONDOWN;
        e.x = ev.button.x;
        e.y = ev.button.y;
        Dispatch(e);
        return;
    }
    case SDL_MOUSEWHEEL:
        if (ev.wheel.windowID != windowId_)
            return;
        e.type = WindowEventType::MouseWheel;
        // 120 a notch, as in Win32. A flipped wheel is negated first: y of -2 gives -240 normally
        // and 240 when flipped.
        e.wheelDelta = (ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -ev.wheel.y : ev.wheel.y) * 120;
        // A purely sideways scroll has no vertical part and is dropped.
        if (e.wheelDelta == 0)
            return;
        Dispatch(e);
        return;
    default:
        return;
    }
}

// Returns false once a Quit was posted or SDL reported one, but still empties SDL's queue. Without
// video only posted events are delivered.
bool Window::PumpEvents()
{
    bool quit = !DeliverPosted();
    if (!videoInit_)
        return !quit;
    SDL_Event ev;
    while (SDL_PollEvent(&ev))
        Translate(&ev, &quit);
    return !quit;
}

bool Window::WaitEvents(int timeoutMs)
{
    bool quit = false;
    bool pending;
    {
        std::lock_guard<std::mutex> lock(postedLock_);
        pending = !posted_.empty();
    }
    SDL_Event ev;
    // Skips the wait if something is already posted. The event SDL hands back has left its queue,
    // so it must be translated here or it would be lost.
    if (!pending && videoInit_ && SDL_WaitEventTimeout(&ev, timeoutMs))
        Translate(&ev, &quit);
    // PumpEvents stands first so that it runs even when the awaited event was already a quit.
    return PumpEvents() && !quit;
}

void Window::SetTitle(const std::string& title)
{
    if (window_)
        SDL_SetWindowTitle(window_, title.c_str());
}

std::string Window::Title() const { return window_ ? SDL_GetWindowTitle(window_) : ""; }

// With GL the size is in pixels, otherwise in window units: on a display scaled by two, an 800 by
// 600 GL window answers 1600 by 1200. Without a window both are 0, and either pointer may be null.
void Window::ClientSize(int* width, int* height) const
{
    int w = 0, h = 0;
    if (window_) {
        if (gl_)
            SDL_GL_GetDrawableSize(window_, &w, &h);
        else
            SDL_GetWindowSize(window_, &w, &h);
    }
    if (width)
        *width = w;
    if (height)
        *height = h;
}

void Window::SetClientSize(int width, int height)
{
    if (window_)
        SDL_SetWindowSize(window_, std::max(width, kMinimumWindowSize), std::max(height, kMinimumWindowSize));
}

// In window units rather than pixels; right and bottom lie just past the last column and row.
WindowRect Window::GetClientScreenRect() const
{
    WindowRect r;
    if (!window_)
        return r;
    int w = 0, h = 0;
    SDL_GetWindowPosition(window_, &r.left, &r.top);
    SDL_GetWindowSize(window_, &w, &h);
    r.right = r.left + w;
    r.bottom = r.top + h;
    return r;
}

WindowRect Window::GetWindowRect() const
{
    WindowRect r = GetClientScreenRect();
    int top = 0, left = 0, bottom = 0, right = 0;
    // If SDL cannot tell the borders, the client rectangle is returned unchanged.
    if (window_ && SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) == 0) {
        r.left -= left;
        r.top -= top;
        r.right += right;
        r.bottom += bottom;
    }
    return r;
}

WindowRect Window::GetScreenRect() const
{
    WindowRect r;
    SDL_Rect b{};
    // The display the window is on, or the first one if there is no window or SDL cannot tell.
    const int display = window_ ? SDL_GetWindowDisplayIndex(window_) : 0;
    if (videoInit_ && SDL_GetDisplayBounds(display < 0 ? 0 : display, &b) == 0) {
        r.left = b.x;
        r.top = b.y;
        r.right = b.x + b.w;
        r.bottom = b.y + b.h;
    }
    return r;
}

void Window::SetFullScreen(bool fullScreen)
{
    if (window_)
        SDL_SetWindowFullscreen(window_, fullScreen ? SDL_WINDOW_FULLSCREEN : 0);
}

// Sets SDL's cursor state for the whole process. Calls are not counted, so one show undoes any
// number of hides.
void Window::ShowCursor(bool show) { SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE); }

bool Window::CursorShown() const { return SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE; }

// `r` holds x, y, width and height in window coordinates, not two corners. Null lifts the limit.
bool Window::ClipCursor(const int* r)
{
    if (!window_)
        return false;
    if (!r)
        return SDL_SetWindowMouseRect(window_, nullptr) == 0;
    const SDL_Rect rect{r[0], r[1], r[2], r[3]};
    return SDL_SetWindowMouseRect(window_, &rect) == 0;
}

void Window::SetCursorPos(int x, int y)
{
    if (window_)
        SDL_WarpMouseInWindow(window_, x, y);
}

bool Window::MakeCurrent() { return gl_ && SDL_GL_MakeCurrent(window_, static_cast<SDL_GLContext>(gl_)) == 0; }

void* Window::GetGLProcAddress(const char* name) const { return gl_ ? SDL_GL_GetProcAddress(name) : nullptr; }

// The argument is a set of codes, not a count: 4 gives an interval of 3 and 8 gives 4. Unlisted
// values, 0 and 1 among them, give 1.
int SwapIntervalFor(uint32_t presentInterval)
{
    switch (presentInterval) {
    case 0x80000000u: return 0;
    case 2: return 2;
    case 4: return 3;
    case 8: return 4;
    default: return 1;
    }
}

bool Window::SetPresentInterval(uint32_t presentInterval)
{
    // SDL applies the interval to the current context, so this window's has to be made current
    // first.
    if (!gl_ || !MakeCurrent())
        return false;
    const int n = SwapIntervalFor(presentInterval);
    if (SDL_GL_SetSwapInterval(n) == 0)
        return true;
    // A driver may refuse longer intervals, so those fall back to 1. When 0 or 1 itself is
    // refused, the call fails.
    return n > 1 && SDL_GL_SetSwapInterval(1) == 0;
}

void Window::SetClearColour(uint8_t r, uint8_t g, uint8_t b)
{
    clear_[0] = r;
    clear_[1] = g;
    clear_[2] = b;
}

// With GL it shows what was drawn. Without it the window is filled with the clear colour, and the
// surface is fetched anew each time because a resize invalidates the old one.
bool Window::Present()
{
    if (!window_)
        return false;
    if (gl_) {
        SDL_GL_SwapWindow(window_);
        return true;
    }
    SDL_Surface* s = SDL_GetWindowSurface(window_);
    if (!s)
        return false;
    SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, clear_[0], clear_[1], clear_[2]));
    return SDL_UpdateWindowSurface(window_) == 0;
}

// Delivers packed RGB, three bytes a pixel, top row first. `width` and `height` must not be null
// and are written only on success, while `rgb` may have been resized by a call that fails later.
bool Window::ReadPixels(std::vector<uint8_t>* rgb, int* width, int* height, std::string* error)
{
    auto fail = [&](const std::string& m) {
        if (error)
            *error = m;
        return false;
    };
    if (!window_)
        return fail("no window");
    int w = 0, h = 0;
    ClientSize(&w, &h);
    if (w <= 0 || h <= 0)
        return fail("empty client area");
    rgb->assign(size_t(w) * size_t(h) * 3, 0);
    if (gl_) {
        using ReadBufferFn = void (*)(unsigned);
        using PixelStoreFn = void (*)(unsigned, int);
        using ReadPixelsFn = void (*)(int, int, int, int, unsigned, unsigned, void*);
        auto readBuffer = reinterpret_cast<ReadBufferFn>(SDL_GL_GetProcAddress("glReadBuffer"));
        auto pixelStore = reinterpret_cast<PixelStoreFn>(SDL_GL_GetProcAddress("glPixelStorei"));
        auto readPixels = reinterpret_cast<ReadPixelsFn>(SDL_GL_GetProcAddress("glReadPixels"));
        if (!readBuffer || !pixelStore || !readPixels || !MakeCurrent())
            return fail("GL read-back unavailable");
        constexpr unsigned kBack = 0x0405, kPackAlignment = 0x0D05, kRgb = 0x1907, kUnsignedByte = 0x1401;
        std::vector<uint8_t> bottomUp(rgb->size());
        // Reads the back buffer, so it belongs between drawing and Present; after a swap its
        // contents are undefined.
        readBuffer(kBack);
        // GL pads rows to 4 bytes by default: a row of 5 pixels would take 16 bytes instead of 15
        // and no longer fit `row`.
        pixelStore(kPackAlignment, 1);
        readPixels(0, 0, w, h, kRgb, kUnsignedByte, bottomUp.data());
        const size_t row = size_t(w) * 3;
        // GL's first row is the bottom one: with 3 rows, output row 0 is copied from row 2.
        for (int y = 0; y < h; ++y)
            std::memcpy(rgb->data() + size_t(y) * row, bottomUp.data() + size_t(h - 1 - y) * row, row);
    } else {
        SDL_Surface* s = SDL_GetWindowSurface(window_);
        if (!s)
            return fail(SDL_GetError());
        // The surface can differ from the reported client size, so only the part both cover is
        // read.
        w = std::min(w, s->w);
        h = std::min(h, s->h);
        rgb->resize(size_t(w) * size_t(h) * 3);
        SDL_Surface* conv = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGB24, 0);
        if (!conv)
            return fail(SDL_GetError());
        SDL_LockSurface(conv);
        // Copied row by row because the surface's pitch may be larger than w * 3.
        for (int y = 0; y < h; ++y)
            std::memcpy(rgb->data() + size_t(y) * size_t(w) * 3,
                        static_cast<const uint8_t*>(conv->pixels) + size_t(y) * size_t(conv->pitch), size_t(w) * 3);
        SDL_UnlockSurface(conv);
        SDL_FreeSurface(conv);
    }
    *width = w;
    *height = h;
    return true;
}

bool Window::SaveScreenshot(const std::string& path, std::string* error)
{
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    if (!ReadPixels(&rgb, &w, &h, error))
        return false;
    // The surface uses rgb's memory without copying it, so rgb must stay alive and unchanged until
    // SDL_FreeSurface.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(rgb.data(), w, h, 24, w * 3, SDL_PIXELFORMAT_RGB24);
    if (!s) {
        if (error)
            *error = SDL_GetError();
        return false;
    }
    const bool ok = SDL_SaveBMP(s, path.c_str()) == 0;
    // The error text is taken before the surface is freed, so that a later SDL call cannot replace
    // it.
    if (!ok && error)
        *error = SDL_GetError();
    SDL_FreeSurface(s);
    return ok;
}

}  // namespace plat
