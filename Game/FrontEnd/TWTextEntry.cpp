/*
 * Edits the text of one bound control a key at a time. The control's own text, cursor token
 * included, is the working state between calls, so nothing else may rewrite it during an entry.
 * Start opens an entry and takes the input lock. Update then has to run repeatedly: it fetches a
 * code, passes it to Apply and gives the lock back once the finished flag is set. Apply rebuilds
 * the text around the token and leaves a copy without it in m_plain, which GetText returns.
 */
#include "Game/FrontEnd/TWTextEntry.h"

#include "Game/FrontEnd/TWFrontEnd.h"
#include "MenuLib/MLControl.h"
#include "MenuLib/MLDataSource.h"
#include "MenuLib/MLMenu.h"
#include "MenuLib/MLScreen.h"
#include "PXInput.h"
#include "PXSysServices.h"
#include "PXText.h"

#include <cstdio>
#include <cstring>

namespace {
// The characters a name may hold.
const uint16_t kTextEntryAllowed[] = {
    0x27, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x30, 0x2D, 0x71, 0x77, 0x65, 0x72, 0x74, 0x79,
    0x75, 0x69, 0x6F, 0x70, 0x61, 0x73, 0x64, 0x66, 0x67, 0x68, 0x6A, 0x6B, 0x6C, 0x7A, 0x78, 0x63, 0x76, 0x62,
    0x6E, 0x6D, 0x5F, 0x20, 0x2E, 0x51, 0x57, 0x45, 0x52, 0x54, 0x59, 0x55, 0x49, 0x4F, 0x50, 0x41, 0x53, 0x44,
    0x46, 0x47, 0x48, 0x4A, 0x4B, 0x4C, 0x5A, 0x58, 0x43, 0x56, 0x42, 0x4E, 0x4D, 0xC7, 0xFC, 0xE9, 0xE2, 0xE4,
    0xE0, 0xE5, 0xE7, 0xEA, 0xEB, 0xE8, 0xEF, 0xEE, 0xEC, 0xC4, 0xC5, 0xC9, 0xE6, 0xC6, 0xF4, 0xF6, 0xF2, 0xFB,
    0xF9, 0xD6, 0xDC, 0xE1, 0xED, 0x8F, 0xFA, 0xF1, 0xD1, 0xD8, 0xDF, 0xF8, 0xDE, 0xFE, 0xF3, 0};
// Counted in encoded bytes, without the cursor token: a character that encodes to two bytes uses
// up two of the fifteen.
constexpr size_t kTextEntryLimit = 15;

// The keyboard of the input manager: its typed characters, and the editing
// keys held on it.
class tTextEntryKeyboard final : public tTWTextEntry::tKeySource {
public:
    uint16_t NextChar() override
    {
        tPXInput::tPort* port = Keyboard();
        return port ? port->GetChar() : 0;
    }
    int32_t HeldCode() override
    {
        tPXInput::tPort* port = Keyboard();
        if (!port)
            return 0;
        // Row order is priority: with 295 and 299 both held, code 4 is returned and code 1 is not
        // seen.
        static const int32_t kKeys[][2] = {{295, 4}, {299, 1}, {301, 2}, {303, 5}, {307, 127}};
        for (const auto& k : kKeys) {
            const int32_t s = port->GetKeyState(k[0]);
            if (s == 1 || s == 2 || s == 4)
                return k[1];
        }
        return 0;
    }

private:
    // Looks the port up again at each call, so no port pointer outlives the input manager. A null
    // result makes both callers report no key.
    static tPXInput::tPort* Keyboard()
    {
        if (!tPXInput::Exists())
            return nullptr;
        for (int32_t i = 0; i < 8; ++i) {
            tPXInput::tPort* port = tPXInput::GetInstance()->GetPort(i);
            if (port && port->GetControllerType() == 3)
                return port;
        }
        return nullptr;
    }
};
tTextEntryKeyboard g_textEntryKeyboard;

// Wipes slot 0 in the menus, so that a key which edited the name does not act as a menu button
// too.
void TextEntryClearSlot0()
{
    tMLMenuManager::Get()->SetSlotPressed(0, 0);
    tMLMenuManager::Get()->SetSlotHeld(0, 0);
}
}  // namespace

tTWTextEntry& tTWTextEntry::Get()
{
    static tTWTextEntry entry;
    return entry;
}

tTWTextEntry::tTWTextEntry()
{
    Reset();
    m_fresh = 1;
}

void tTWTextEntry::Reset()
{
    // No entry is running after this, so IsFinished is true until Start. The bound control and the
    // key source are kept.
    m_finished = 1;
    m_cancelled = 0;
    m_plain[0] = 0;
}

bool tTWTextEntry::IsAllowed(uint32_t code)
{
    // 0x8F is no letter of the engine's character set: it is refused.
    if (code == 0x8F)
        return false;
    // The table ends in 0, so code 0 never matches. It also lists 0x8F, which is why the test
    // above must come first.
    for (const uint16_t* c = kTextEntryAllowed; *c; ++c)
        if (*c == code)
            return true;
    return false;
}

void tTWTextEntry::BindControl(tMLBaseControl* control)
{
    m_control = control;
}

void tTWTextEntry::Start()
{
    m_finished = 0;
    m_plain[0] = 0;
    tMLMenuManager::Get()->SetInputLock(true, 0xFFC3FFFFu);
    m_lastApplied = FrontEnd_Now();
    m_previousCode = 0;
    if (m_control && m_fresh)
        m_control->SetTexts(CursorToken(), nullptr);
}

void tTWTextEntry::Update()
{
    tKeySource* source = m_source ? m_source : &g_textEntryKeyboard;
    // The first update of an entry empties the text and throws away characters typed before it.
    // The loop ends only when the source returns 0, which a custom key source must do.
    if (m_fresh) {
        Apply(3);
        m_fresh = 0;
        while (source->NextChar() != 0) {
        }
    }
    int32_t code = source->NextChar();
    if (code == 0)
        code = source->HeldCode();
    const uint32_t now = FrontEnd_Now();
    // A changed code acts at once; an unchanged one acts again only after more than 150 on the
    // PXSys_TimeDiff scale. Left held from 1000 acts then and next at the first update past 1150.
    // Code 13 never repeats.
    if (code != 0 && (code != m_previousCode || (PXSys_TimeDiff(m_lastApplied, now) > 150 && code != 13))) {
        Apply(code);
        m_lastApplied = now;
        TextEntryClearSlot0();
    }
    // Stored even when it is 0, so releasing a key and pressing it again counts as a new press.
    m_previousCode = code;
    // Finish() ends up here as well as Enter and Escape. The mask must match the one Start locked
    // with.
    if (m_finished) {
        m_fresh = 1;
        TextEntryClearSlot0();
        tMLMenuManager::Get()->SetInputLock(false, 0xFFC3FFFFu);
    }
}

void tTWTextEntry::Apply(int32_t code)
{
    // With nothing to edit the entry ends, which lets Update release the lock.
    if (!m_control) {
        m_finished = 1;
        return;
    }
    const std::string token = CursorToken();
    std::string text = m_control->GetText();
    size_t at = text.find(token);
    // Text without a token gets the cursor at its end.
    if (at == std::string::npos) {
        at = text.size();
        text += token;
    }
    std::string before = text.substr(0, at);
    std::string after = text.substr(at + token.size());
    // The cursor moves and deletes whole characters of the engine encoding.
    auto previous = [&before] {
        const char* start = before.c_str();
        return size_t(PXChar_Prev(start + before.size(), start) - start);
    };
    auto next = [&after] { return size_t(PXChar_Next(after.c_str()) - after.c_str()); };
    switch (code) {
    case 1:
        if (!before.empty()) {
            // With the cursor between "An" and "na", this moves one "n" across and leaves "A" and
            // "nna".
            const size_t p = previous();
            after = before.substr(p) + after;
            before.resize(p);
        }
        break;
    case 8:
    case 9:
        if (!before.empty())
            before.resize(previous());
        break;
    case 2:
        if (!after.empty()) {
            const size_t n = next();
            before += after.substr(0, n);
            after.erase(0, n);
        }
        break;
    case 3:
        before.clear();
        after.clear();
        break;
    case 4:
        after = before + after;
        before.clear();
        break;
    case 5:
        before += after;
        after.clear();
        break;
    case 10:
    case 13:
        m_cancelled = 0;
        m_finished = 1;
        break;
    case 27:
        m_cancelled = 1;
        m_finished = 1;
        break;
    case 127:
        if (!after.empty())
            after.erase(0, next());
        break;
    default:
        // Control codes not handled above fall through here and are ignored. A space is refused at
        // the very start of the name.
        if (code >= 32 && code != 127 && IsAllowed(uint32_t(code)) && !(code == ' ' && before.empty())) {
            char encoded[4] = {};
            const int n = PXChar_Encode(uint32_t(code), encoded);
            if (before.size() + after.size() + size_t(n) <= kTextEntryLimit) {
                before.append(encoded, size_t(n));
                const bool plainKey = (code >= '0' && code <= '9') || code == ' ' || code == '\'';
                if (!plainKey)
                    if (tMLGlobalDS* global = MenuLib_GetGlobalDS())
                        global->SetCapsLock(-1);
            }
        }
        break;
    }
    // Runs for unhandled and refused codes too, so the token is always put back.
    m_control->SetTexts((before + token + after).c_str(), nullptr);
    std::snprintf(m_plain, sizeof m_plain, "%s%s", before.c_str(), after.c_str());
    if (tMLScreen* screen = MenuLib_GetCurrentScreen())
        screen->AddRefreshFlags(8);
}
