#pragma once
// Window and events (the Win32 user/GDI role) over SDL2: the game's one
// window, its events turned into the messages the engine's handlers expect
// (activate, size, close, quit, keys and characters, mouse), the cursor,
// presentation and screenshots. Call from the thread that created the
// window (SDL's video thread rule).

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct SDL_Window;

namespace plat {

// The window class name the engine registers its window under.
constexpr const char* kWindowClassName = "D3D Window";

enum class WindowEventType : uint32_t {
    Activate,     // active: focus gained (1) or lost (0), as WM_ACTIVATEAPP
    Size,         // width, height of the client area; minimized when iconic
    Close,        // the user asked to close (WM_CLOSE); the window stays up
    Quit,         // the application is asked to end (WM_QUIT)
    KeyDown,      // virtualKey, scanCode, extended, repeat, modifiers
    KeyUp,
    Char,         // character: one code point of typed text (WM_CHAR)
    MouseMove,    // x, y in client pixels
    MouseButton,  // button 0 left, 1 right, 2 middle, 3 x1, 4 x2; pressed
    MouseWheel,   // wheelDelta in 120ths of a notch, positive away from user
    MouseLeave,   // the pointer left the client area (WM_MOUSELEAVE)
    Command,      // command, parameter: a menu, accelerator or posted command
    // Kinds SDL never sends; the engine and tests post them.
    SystemCommand,   // command: one of the kSysCommand values
    PowerBroadcast,  // command: one of the kPower values
    EnterMenuLoop,
    ExitMenuLoop,
    SetCursor,   // the pointer moved over the window; inClient: over the client area
    NcHitTest,   // which part of the window is at x, y (answer 1: the client area)
    Registered,  // command: a message id from RegisterWindowMessage
};

// How a Size event came about (WM_SIZE's kind, plus the end of a resize
// drag that WM_EXITSIZEMOVE reports).
enum class SizeKind : uint32_t { Restored, Minimized, Maximized, EndResize };

// System commands as they arrive (SC_*), and power broadcasts (PBT_*).
enum : uint32_t {
    kSysCommandSize = 0xF000,
    kSysCommandMove = 0xF010,
    kSysCommandMaximize = 0xF030,
    kSysCommandKeyMenu = 0xF100,
    kSysCommandScreenSave = 0xF140,
    kSysCommandMonitorPower = 0xF170,
};
enum : uint32_t { kPowerQuerySuspend = 0, kPowerResumeSuspend = 7 };

// The smallest client size the window can be dragged or set to.
constexpr int kMinimumWindowSize = 100;

enum : uint32_t { kModShift = 1, kModControl = 2, kModAlt = 4 };

struct WindowEvent {
    WindowEventType type = WindowEventType::Activate;
    bool active = false;
    int width = 0;
    int height = 0;
    bool minimized = false;
    SizeKind sizeKind = SizeKind::Restored;
    uint32_t command = 0;
    uintptr_t parameter = 0;
    uint32_t virtualKey = 0;  // Windows virtual-key code; 0 when unmapped
    uint32_t scanCode = 0;    // SDL scancode
    bool extended = false;    // the key's extended-key bit
    bool repeat = false;
    uint32_t modifiers = 0;
    uint32_t character = 0;
    int x = 0;
    int y = 0;
    int button = 0;
    bool pressed = false;
    int wheelDelta = 0;
    bool inClient = true;
};

using WindowHandler = std::function<void(const WindowEvent&)>;

// The id of a message known by name across the process (the same name, in
// any case, gives the same id); ids start at 0xC000. 0 for an empty name.
uint32_t RegisterWindowMessage(const char* name);

// Hooks see every event any window dispatches (posted, from the system or
// fed in) before its handlers do; they run on the dispatching thread.
int AddMessageHook(WindowHandler hook);
void RemoveMessageHook(int id);
// Posts the event to every window in the process (any thread).
void BroadcastEvent(const WindowEvent& e);

// A key (virtual-key code and exact modifiers) that becomes a command before
// its key-down reaches anyone.
struct Accelerator {
    uint32_t virtualKey = 0;
    uint32_t modifiers = 0;
    uint32_t command = 0;
};

struct WindowRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// A cursor as a 32x32 colour image with its mask: rows of four mask bytes,
// leftmost pixel in the top bit; a set AND bit lets the screen through.
// Monochrome cursors take their colour from the XOR bits (set = white).
struct CursorImage {
    static constexpr int kSize = 32;
    bool monochrome = false;
    int hotX = 0;
    int hotY = 0;
    uint32_t colour[kSize * kSize] = {};  // 0x00RRGGBB
    uint8_t andMask[kSize * kSize / 8] = {};
    uint8_t xorMask[kSize * kSize / 8] = {};
};

// The window class's cursor: the arrow, hot spot at its tip.
const CursorImage& ClassCursor();

struct WindowDesc {
    std::string title;
    int width = 640;
    int height = 480;
    bool fullScreen = false;
    bool resizable = false;
    bool hidden = false;
    // An OpenGL 4.5 core context for the device; without one, Present()
    // shows a cleared colour through SDL's window surface.
    bool openGL = true;
    // A window (not full screen) larger than the desktop's work area, frame
    // included, shrinks to fit it with its shape kept, and is centred in it.
    bool fitWorkArea = false;
};

// The largest size of the same shape as width x height that fits an area,
// never below kMinimumWindowSize; a size that fits already is kept.
void FitToArea(int* width, int* height, int areaWidth, int areaHeight);

class Window {
public:
    Window();
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // False when SDL has no video driver or the window cannot be made;
    // `error` says why. While a window is up, plat::MessageBox shows SDL
    // message boxes over it.
    bool Create(const WindowDesc& desc, std::string* error);
    void Destroy();
    bool IsOpen() const { return window_ != nullptr; }

    // Handlers run in the order added, for every event (a handler chain).
    int AddHandler(WindowHandler handler);
    void RemoveHandler(int id);

    // While set, events go to it alone instead of the handlers (a modal
    // dialog's loop); null gives them back.
    void SetModalHandler(WindowHandler handler) { modal_ = std::move(handler); }
    bool HasModalHandler() const { return bool(modal_); }

    // Dispatches every pending event; false once a quit was seen.
    bool PumpEvents();
    // Waits up to timeoutMs for an event, then pumps; false after quit.
    bool WaitEvents(int timeoutMs);
    // Feeds one event to the handlers as if it came from the system.
    void Dispatch(const WindowEvent& e);
    // Queues an event (any thread); the next pump delivers it, before the
    // system's events, key-downs through the accelerators.
    void PostEvent(const WindowEvent& e);
    void PostCommand(uint32_t command, uintptr_t parameter = 0);
    // Replaces the accelerator table (empty: none).
    void SetAccelerators(std::vector<Accelerator> table);
    // A key-down matching an accelerator goes out as its Command instead;
    // every other event as it is.
    void TranslateAndDispatch(const WindowEvent& e);

    void SetTitle(const std::string& title);
    std::string Title() const;
    void ClientSize(int* width, int* height) const;
    void SetClientSize(int width, int height);
    void SetFullScreen(bool fullScreen);
    // The window's outer rectangle and its client rectangle, in screen
    // coordinates; the rectangle of the display the window is on.
    WindowRect GetWindowRect() const;
    WindowRect GetClientScreenRect() const;
    WindowRect GetScreenRect() const;

    void ShowCursor(bool show);
    bool CursorShown() const;
    // Keeps the pointer inside the client rectangle given (null frees it).
    bool ClipCursor(const int* rectXYWH);
    void SetCursorPos(int x, int y);

    bool HasGL() const { return gl_ != nullptr; }
    bool MakeCurrent();
    void* GetGLProcAddress(const char* name) const;
    // Waits for that many vertical blanks per Present() (a present-interval
    // value: immediate 0x80000000, default 0, one 1, two 2, three 4, four 8).
    // A count the driver refuses falls back to one; false without GL.
    bool SetPresentInterval(uint32_t presentInterval);
    // Sets the colour Present() shows when there is no GL context.
    void SetClearColour(uint8_t r, uint8_t g, uint8_t b);
    // GL: swaps buffers; otherwise fills the window surface with the clear
    // colour and shows it.
    bool Present();

    // Writes the client area's pixels to a 24-bit .bmp at `path`. With GL
    // this reads the back buffer, so call it before Present().
    bool SaveScreenshot(const std::string& path, std::string* error);
    // The same pixels as tightly packed rows of RGB, top row first.
    bool ReadPixels(std::vector<uint8_t>* rgb, int* width, int* height, std::string* error);

    uint32_t SdlWindowId() const { return windowId_; }

private:
    void Translate(const void* sdlEvent, bool* quit);
    bool DeliverPosted();
    const Accelerator* FindAccelerator(const WindowEvent& e) const;

    SDL_Window* window_ = nullptr;
    void* gl_ = nullptr;
    uint32_t windowId_ = 0;
    bool videoInit_ = false;
    uint8_t clear_[3] = {0, 0, 0};
    int nextHandlerId_ = 1;
    std::vector<std::pair<int, WindowHandler>> handlers_;
    std::vector<Accelerator> accelerators_;
    WindowHandler modal_;
    std::mutex postedLock_;
    std::deque<WindowEvent> posted_;
};

// Vertical blanks per swap of a present-interval value: 0 for immediate,
// 1 for default and one, 2 to 4 for two to four; 1 for anything else.
int SwapIntervalFor(uint32_t presentInterval);

// Windows virtual-key code of an SDL keycode, with the extended-key flag;
// 0 for keys the engine has no code for.
uint32_t VirtualKeyFromSdl(int32_t sdlKeycode, bool* extended);

}  // namespace plat
