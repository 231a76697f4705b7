#pragma once
// Profile-name entry: the player types a name into a text control of a
// front-end screen. The control's text carries a cursor token; keys insert
// and delete around it, Enter accepts and Escape cancels. While an entry
// runs the menus see no buttons.

#include <cstdint>
#include <string>

class tMLBaseControl;

class tTWTextEntry {
public:
    // Where the codes come from: the next typed character (0 when none) and
    // the code of the editing key held now (Home 4, Left 1, Right 2, End 5,
    // Delete 127; 0 when none).
    class tKeySource {
    public:
        virtual ~tKeySource() = default;
        virtual uint16_t NextChar() = 0;
        virtual int32_t HeldCode() = 0;
    };

    static tTWTextEntry& Get();
    tTWTextEntry();

    void Reset();
    void BindControl(tMLBaseControl* control);
    tMLBaseControl* GetControl() const { return m_control; }
    void Start();
    void Update();
    void Apply(int32_t code);
    bool IsFinished() const { return m_finished != 0; }
    void Finish() { m_finished = 1; }
    bool IsCancelled() const { return m_cancelled != 0; }
    void SetCancelled(bool cancelled) { m_cancelled = cancelled ? 1 : 0; }
    const char* GetText() const { return m_plain; }
    void ClearText() { m_plain[0] = 0; }
    // The keys (null: the keyboard of the input manager).
    void SetKeySource(tKeySource* source) { m_source = source; }
    static const char* CursorToken() { return "{//Screens/cursor_on}"; }
    static bool IsAllowed(uint32_t code);

private:
    uint8_t m_finished = 1;
    uint8_t m_cancelled = 0;
    char m_plain[256] = {};
    tMLBaseControl* m_control = nullptr;
    uint8_t m_fresh = 1;
    int32_t m_previousCode = 0;
    uint32_t m_lastApplied = 0;
    tKeySource* m_source = nullptr;
};
