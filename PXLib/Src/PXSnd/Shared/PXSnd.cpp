/*
 * Runs the platform-independent side of sound: banks of named effects, a fixed pool of handles,
 * channel volumes and listeners. LoadBank checks a bank image, ties its entries to platform
 * entries and has their modules make effects. CreateHandle finds an effect by name and binds a
 * pooled handle to a back-end handle made from it. Variable and position setters just record
 * values and flags; Update then runs fades, scheduled commands and ramps and passes on what
 * changed. Names and texts point into the loaded images, which must outlive the entries. Methods
 * nest under one lock, so its thread must be able to take it again.
 */
#include "PXSnd.h"

#include "PXDebug.h"
#include "PXDebugRemote.h"
#include "PXFile.h"
#include "VRMem.h"
#include "PXRandom.h"
#include "PXSysServices.h"

#include <cmath>
#include <cstring>
#include <strings.h>

// One timed change of a variable, held in a handle's m_ramps list. Ramps of the same name wait for
// each other: the first in the list runs, and the next starts once it has been removed. startTime
// is set when the ramp begins, not when it is queued.
struct tPXSnd_Ramp {
    char name[32];
    float target;
    float start;
    uint8_t started;
    uint8_t done;
    uint32_t startTime;
    uint32_t duration;
    tPXSnd_Ramp* next;
    tPXSnd_Ramp* prev;
};

// A command that falls due once delay milliseconds have passed since queued. word holds one of
// kCommandWords, the longest of which takes 8 bytes with its NUL.
struct tPXSnd_Command {
    char word[12];
    uint32_t queued;
    uint32_t delay;
    tPXSnd_Command* next;
    tPXSnd_Command* prev;
};

namespace {
tPXSnd* g_sound = nullptr;
// Channel volumes and listeners belong to the process and not to a tPXSndI. They outlast
// PXSnd_Delete, and a new system takes its fade targets from them.
float g_channelVolume[kPXSndChannels];
bool g_channelsFilled = false;
tPXSnd_Listener g_listeners[kPXSndListeners];
bool g_listenersFilled = false;

// Indexed by the state number in GetStateName, so the order must follow the state values.
const char* const kStateNames[] = {"WAITING", "BUFFERING", "READY", "SPOOLING", "PLAYING", "FINISHED", "INTERRUPTED"};
// The position of a word is its case number in ProcessSchedule; the two must be changed together.
const char* const kCommandWords[] = {"STOP", "START", "PAUSE", "UNPAUSE", "RELEASE"};

using Guard = tPXMutexLock;

uint32_t ReadU32(const uint8_t* p)
{
    // Builds the value byte by byte, lowest first, so it works at odd addresses and in either host
    // byte order: 78 56 34 12 gives 0x12345678.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

float ReadF32(const uint8_t* p)
{
    const uint32_t bits = ReadU32(p);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// A text at an offset of the image: inside it and NUL-ended before its end.
const char* TextAt(const uint8_t* image, uint32_t size, uint32_t offset)
{
    // The range test comes first, so the subtraction cannot wrap and memchr stays within the
    // image.
    if (offset >= size || !std::memchr(image + offset, 0, size - offset))
        return nullptr;
    return reinterpret_cast<const char*>(image + offset);
}

// Reads a variable table at `offset`; false when any part of it lies outside
// the image or it holds more values than a handle has.
bool ParseTable(const uint8_t* image, uint32_t size, uint32_t offset, tPXSnd_VariableTable* table)
{
    // Testing offset against size first keeps size - offset from wrapping below zero.
    if (offset > size || size - offset < kPXSndVarTableHeaderSize)
        return false;
    const uint32_t count = ReadU32(image + offset + 4);
    // Dividing the remaining bytes by the record size avoids a product that could overflow with a
    // huge count.
    if (count > kPXSndValues || count > (size - offset - kPXSndVarTableHeaderSize) / kPXSndVarDefSize)
        return false;
    table->defs.clear();
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* d = image + offset + kPXSndVarTableHeaderSize + i * kPXSndVarDefSize;
        tPXSnd_VariableDef def{};
        def.name = TextAt(image, size, ReadU32(d));
        // The override bit and the top byte are cleared because LoadBank uses them for the index
        // of a replaced module variable; a value from the file would point at the wrong slot.
        def.flags = ReadU32(d + 4) & ~(kPXSndVarOverride | 0xFF000000u);
        def.code = ReadU32(d + 8);
        if (!def.name)
            return false;
        // The field at byte 12 has two readings: a text offset when the text flag is set,
        // otherwise the bits of a float.
        if (def.flags & kPXSndVarText) {
            def.text = TextAt(image, size, ReadU32(d + 12));
            if (!def.text)
                return false;
        } else {
            def.value = ReadF32(d + 12);
        }
        table->defs.push_back(def);
    }
    return true;
}

int CommandIndex(const char* name)
{
    for (int i = 0; i < 5; ++i)
        if (strcasecmp(name, kCommandWords[i]) == 0)
            return i;
    return -1;
}

char Upper(char c)
{
    return (c >= 'a' && c <= 'z') ? char(c - 32) : c;
}

// Compares a requested name with an entry name: 0 no match, 1 exact, 2 a
// wildcard match ('#' reached, '%' used or the limit reached).
int MatchName(const char* requested, const char* name, int limit, int* matched)
{
    bool anyFromHere = false;
    for (int i = 0;; ++i) {
        *matched = i;
        // A limit of 0 means no limit. FindEffect passes the length reached by the first match, so
        // later candidates are compared over just that many characters.
        if (limit > 0 && i == limit)
            return 2;
        const char r = Upper(requested[i]);
        const char n = Upper(name[i]);
        // Tested before the end of the entry name, so "STEP#" matches "STEP01" and also plain
        // "STEP", with matched at 4 in both cases.
        if (r == '#')
            return 2;
        if (r == '\0')
            return n == '\0' ? (anyFromHere ? 2 : 1) : 0;
        if (n == '\0')
            return 0;
        // After a '%' the characters are no longer compared, but the lengths still count: without
        // a limit "STEP%" matches "STEP3" and not "STEP35".
        if (anyFromHere)
            continue;
        if (r == '%') {
            if (n < '0' || n > '9')
                return 0;
            anyFromHere = true;
            continue;
        }
        if (r != n)
            return 0;
    }
}

// Fills each table once. Repeated calls leave volumes and listeners as they are, so callers can
// run it before each use.
void FillProcessTables()
{
    if (!g_channelsFilled) {
        for (float& v : g_channelVolume)
            v = 1.0f;
        g_channelsFilled = true;
    }
    if (!g_listenersFilled) {
        for (tPXSnd_Listener& l : g_listeners) {
            PXMatrix_Copy(&l.transform, PXMatrix_GetIdentity());
            PXMatrix_Copy(&l.inverse, PXMatrix_GetIdentity());
            l.velocity = pvector();
            l.active = 0;
        }
        g_listenersFilled = true;
    }
}
}  // namespace

// Counts the variables that need a value slot of their own; an override reuses the slot of the
// module variable it replaces.
int tPXSnd_VariableTable::NonOverrideCount() const
{
    int n = 0;
    for (const tPXSnd_VariableDef& d : defs)
        n += (d.flags & kPXSndVarOverride) ? 0 : 1;
    return n;
}

// The entry's own table is searched before the platform table, so an entry's value hides the
// module's default of the same name. Case is ignored.
const tPXSnd_VariableDef* PXSnd_FindVariable(const tPXSnd_EffectEntry* entry, const char* name)
{
    if (!entry || !name)
        return nullptr;
    for (const tPXSnd_VariableDef& d : entry->table.defs)
        if (strcasecmp(d.name, name) == 0)
            return &d;
    if (entry->platform)
        for (const tPXSnd_VariableDef& d : entry->platform->table.defs)
            if (strcasecmp(d.name, name) == 0)
                return &d;
    return nullptr;
}

// Gives null both for a missing variable and for one that holds a number; PXSnd_GetValue likewise
// falls back for a text.
const char* PXSnd_GetText(const tPXSnd_EffectEntry* entry, const char* name)
{
    const tPXSnd_VariableDef* d = PXSnd_FindVariable(entry, name);
    return (d && (d->flags & kPXSndVarText)) ? d->text : nullptr;
}

float PXSnd_GetValue(const tPXSnd_EffectEntry* entry, const char* name, float fallback)
{
    const tPXSnd_VariableDef* d = PXSnd_FindVariable(entry, name);
    return (d && !(d->flags & kPXSndVarText)) ? d->value : fallback;
}

float PXSnd_GetCurrentChannelVolume(int channel)
{
    return (channel >= 0 && channel < kPXSndChannels) ? g_channelVolume[channel] : 0.0f;
}

const tPXSnd_Listener* PXSnd_GetListener(int index)
{
    FillProcessTables();
    return (index >= 0 && index < kPXSndListeners) ? &g_listeners[index] : nullptr;
}

// --- handles ----------------------------------------------------------------

tPXSnd_IHandle::~tPXSnd_IHandle()
{
    ClearSchedule();
}

// Value slots hold the module's variables first, then the entry's own ones in table order. With 5
// module variables and an entry that has A, an override of module variable 2, and B, the slots are
// 5, 2 and 6. Bind and PushValues count the same way and must stay in step with this.
int tPXSnd_IHandle::FindValueIndex(const char* name, const tPXSnd_VariableDef** found) const
{
    if (!m_entry || !name)
        return -1;
    const int moduleCount = m_entry->platform ? int(m_entry->platform->table.defs.size()) : 0;
    int before = 0;
    for (const tPXSnd_VariableDef& d : m_entry->table.defs) {
        if (strcasecmp(d.name, name) == 0) {
            if (found)
                *found = &d;
            // An override carries its module slot in the top byte of its flags, where LoadBank put
            // it.
            return (d.flags & kPXSndVarOverride) ? int(d.flags >> 24) : before + moduleCount;
        }
        if (!(d.flags & kPXSndVarOverride))
            ++before;
    }
    if (m_entry->platform) {
        const auto& defs = m_entry->platform->table.defs;
        for (size_t i = 0; i < defs.size(); ++i)
            if (strcasecmp(defs[i].name, name) == 0) {
                if (found)
                    *found = &defs[i];
                return int(i);
            }
    }
    return -1;
}

// "ISPAUSED" is answered by the back end and, unlike the other names, must match in case. When the
// result is false, *value is left untouched.
bool tPXSnd_IHandle::GetVariable(const char* name, float* value)
{
    Guard guard(m_system->Lock());
    if (name && std::strcmp(name, "ISPAUSED") == 0) {
        if (!m_backEnd)
            return false;
        *value = m_backEnd->m_paused ? 1.0f : 0.0f;
        return true;
    }
    const int i = FindValueIndex(name, nullptr);
    if (i < 0 || i >= kPXSndValues)
        return false;
    *value = m_current[i];
    return true;
}

// Returns 0 when done, 1 for a read-only variable and 2 for an unknown one. The back end hears of
// a change later, when Start or Update calls PushValues; setting the same value again raises no
// flag.
int tPXSnd_IHandle::SetVariable(const char* name, float value)
{
    Guard guard(m_system->Lock());
    const tPXSnd_VariableDef* def = nullptr;
    const int i = FindValueIndex(name, &def);
    if (i < 0 || i >= kPXSndValues)
        return 2;
    if (def->flags & kPXSndVarReadOnly)
        return 1;
    if (m_current[i] != value) {
        m_current[i] = value;
        m_flags |= kPXSndChanged;
    }
    return 0;
}

void tPXSnd_IHandle::Pause(bool pause)
{
    Guard guard(m_system->Lock());
    if (m_backEnd)
        m_backEnd->Pause(pause);
}

void tPXSnd_IHandle::Stop(int mode)
{
    Guard guard(m_system->Lock());
    if (m_backEnd)
        m_backEnd->Stop(mode);
}

// The order matters: ChoosePositioning settles the flag that UpdatePosition branches on, and
// PushValues comes after it so that the volume includes the new distance factor. Play is last, so
// the sound starts with all of this applied.
void tPXSnd_IHandle::Start()
{
    Guard guard(m_system->Lock());
    if (!m_backEnd)
        return;
    m_backEnd->ChoosePositioning();
    if ((m_flags & kPXSndPositioned) && (m_flags & kPXSndMoved))
        UpdatePosition(0);
    if (m_flags & kPXSndChanged)
        PushValues();
    m_backEnd->Play();
    m_startTime = PXSys_GetTime();
}

// Returns the handle to the pool without deleting it: a null m_backEnd is what marks it as free.
// m_entry stays set, so RestartHandle can still find the name, until ForgetBank clears it.
void tPXSnd_IHandle::Release()
{
    Guard guard(m_system->Lock());
    if (m_entry && m_entry->single == this)
        m_entry->single = nullptr;
    if (m_backEnd) {
        // The member is cleared first, so the handle no longer refers to a back end that is being
        // destroyed.
        tPXSnd_ModHandle* backEnd = m_backEnd;
        m_backEnd = nullptr;
        backEnd->Release();
    }
    if (m_follows && m_follows->m_followedBy == this)
        m_follows->m_followedBy = nullptr;
    if (m_followedBy && m_followedBy->m_follows == this)
        m_followedBy->m_follows = nullptr;
    m_follows = m_followedBy = nullptr;
    ClearSchedule();
}

namespace {
// Each handle's state as the main thread last saw it while a remote host
// records or plays back (only the main thread writes it).
uint32_t g_seenStates[kPXSndHandles] = {};
}  // namespace

int tPXSnd_IHandle::GetState()
{
    // The sound threads move the state: the main thread sees it change where
    // a remote recording saw it (the wait, if any, runs outside the lock).
    const auto read = [](void* context) {
        auto* h = static_cast<tPXSnd_IHandle*>(context);
        Guard guard(h->m_system->Lock());
        return uint32_t(h->m_backEnd ? h->m_backEnd->GetState() : kPXSndReady);
    };
    // The subtraction gives the handle's place in the pool, so it holds just for handles that live
    // in m_system->m_handles.
    const uint32_t index = uint32_t(this - m_system->m_handles);
    return int(PXDebugRemote_SeeValue(kPXHandOffSoundState, index, &g_seenStates[index], read, this,
                                      tPXDebugRemote::kPassingValueWaitMs));
}

void tPXSnd_IHandle::SetOwnerData(void* data)
{
    m_ownerData = data;
}

// Records the position and marks the handle as positioned; the work relative to the listener waits
// for Start or Update. SetVelocity alone does not make a sound positioned.
void tPXSnd_IHandle::SetPosition(const pvector& position)
{
    Guard guard(m_system->Lock());
    m_position = position;
    m_flags |= kPXSndPositioned | kPXSndMoved;
}

void tPXSnd_IHandle::SetVelocity(const pvector& velocity)
{
    Guard guard(m_system->Lock());
    m_velocity = velocity;
    m_flags |= kPXSndMoved;
}

// Keeps the link one to one. This handle leaves the one it followed, and a handle that followed
// the new one loses its link. Null just ends the following.
void tPXSnd_IHandle::Follow(tPXSnd_Handle* otherHandle)
{
    Guard guard(m_system->Lock());
    auto* other = static_cast<tPXSnd_IHandle*>(otherHandle);
    if (m_follows && m_follows->m_followedBy == this)
        m_follows->m_followedBy = nullptr;
    if (other && other->m_followedBy && other->m_followedBy->m_follows == other)
        other->m_followedBy->m_follows = nullptr;
    m_follows = other;
    if (other)
        other->m_followedBy = this;
}

const char* tPXSnd_IHandle::GetStateName()
{
    const int state = GetState();
    return (state >= 0 && state <= 6) ? kStateNames[state] : "ERROR";
}

bool tPXSnd_IHandle::IsLooping()
{
    return (m_flags & kPXSndLooping) != 0;
}

uint32_t tPXSnd_IHandle::GetStartTime()
{
    return m_startTime;
}

bool tPXSnd_IHandle::IsValid()
{
    Guard guard(m_system->Lock());
    return m_backEnd != nullptr;
}

// Takes either a command word, to be run after ms, or a variable name, to be ramped to value over
// ms. Command words are tested first, so a variable of the same name cannot be ramped.
bool tPXSnd_IHandle::SetVariableOverTime(const char* name, float value, uint32_t ms, int /*reserved*/)
{
    Guard guard(m_system->Lock());
    if (!name)
        return false;
    const int command = CommandIndex(name);
    if (command < 0 && FindValueIndex(name, nullptr) < 0)
        return false;
    if (command >= 0) {
        auto* c = new tPXSnd_Command{};
        std::snprintf(c->word, sizeof c->word, "%s", kCommandWords[command]);
        c->queued = PXSys_GetTime();
        c->delay = ms;
        tPXSnd_Command** tail = &m_commands;
        tPXSnd_Command* prev = nullptr;
        // Walks to the end of the list, so commands that fall due in the same pass run in the
        // order they were queued.
        while (*tail) {
            prev = *tail;
            tail = &(*tail)->next;
        }
        c->prev = prev;
        *tail = c;
        return true;
    }
    // The name must fit the 32 bytes of a ramp with its NUL; a cut name would no longer find its
    // variable.
    if (std::strlen(name) >= 32)
        return false;
    float start = 0.0f;
    GetVariable(name, &start);
    tPXSnd_Ramp** tail = &m_ramps;
    tPXSnd_Ramp* prev = nullptr;
    while (*tail) {
        // A later ramp starts where the last queued one of that name ends. With a volume of 1.0, a
        // ramp to 0 followed by one to 0.5 makes the second run from 0 to 0.5, whatever the volume
        // is now.
        if (std::strcmp((*tail)->name, name) == 0)
            start = (*tail)->target;
        prev = *tail;
        tail = &(*tail)->next;
    }
    auto* r = new tPXSnd_Ramp{};
    std::snprintf(r->name, sizeof r->name, "%s", name);
    r->target = value;
    r->start = start;
    r->duration = ms;
    r->prev = prev;
    *tail = r;
    return true;
}

void tPXSnd_IHandle::ClearSchedule()
{
    while (m_ramps) {
        tPXSnd_Ramp* next = m_ramps->next;
        delete m_ramps;
        m_ramps = next;
    }
    while (m_commands) {
        tPXSnd_Command* next = m_commands->next;
        delete m_commands;
        m_commands = next;
    }
}

int tPXSnd_IHandle::GetBackEndValue()
{
    Guard guard(m_system->Lock());
    return m_backEnd ? m_backEnd->GetValue() : -1;
}

// Runs due commands, then moves the ramps. False means that a RELEASE command ran and freed both
// lists, so the caller must leave the handle alone for this pass.
bool tPXSnd_IHandle::ProcessSchedule(uint32_t now)
{
    for (tPXSnd_Command* c = m_commands; c;) {
        tPXSnd_Command* next = c->next;
        // The command is unlinked and deleted before it runs, because Release clears the whole
        // list and would otherwise delete it a second time.
        if (PXSys_TimeDiff(c->queued, now) >= c->delay) {
            (c->prev ? c->prev->next : m_commands) = c->next;
            if (c->next)
                c->next->prev = c->prev;
            const int command = CommandIndex(c->word);
            delete c;
            switch (command) {
            case 0: Stop(0); break;
            case 1: Start(); break;
            case 2: Pause(true); break;
            case 3: Pause(false); break;
            case 4: Release(); return false;
            default: break;
            }
        }
        c = next;
    }
    for (tPXSnd_Ramp* r = m_ramps; r; r = r->next) {
        bool first = true;
        // Finished ramps stay in the list until the loop below, so a waiting ramp of the same name
        // begins on the next pass at the earliest.
        for (tPXSnd_Ramp* e = m_ramps; e != r; e = e->next)
            if (std::strcmp(e->name, r->name) == 0)
                first = false;
        if (!first || r->done)
            continue;
        // The first pass just sets the start value and the clock. Time spent waiting in the queue
        // is thus not taken off the duration.
        if (!r->started) {
            r->startTime = now;
            r->started = 1;
            SetVariable(r->name, r->start);
            continue;
        }
        const uint32_t e = PXSys_TimeDiff(r->startTime, now);
        float value = r->target;
        // A ramp from 0 to 1 over 200 ms gives 0.25 after 50 ms. With a duration of 0 the test
        // fails at once, so the target is set without a division by zero.
        if (e < r->duration)
            value = r->start + (r->target - r->start) * float(e) / float(r->duration);
        else
            r->done = 1;
        SetVariable(r->name, value);
    }
    for (tPXSnd_Ramp* r = m_ramps; r;) {
        tPXSnd_Ramp* next = r->next;
        if (r->done) {
            (r->prev ? r->prev->next : m_ramps) = r->next;
            if (r->next)
                r->next->prev = r->prev;
            delete r;
        }
        r = next;
    }
    return true;
}

// Relies on the module's first three variables being the volume, the channel number and a further
// factor. With 0.8, a channel at 0.5, a factor of 1 and a distance factor of 0.5 the result is
// 0.2. A channel out of range is silent.
float tPXSnd_IHandle::ComputeVolume(const float* values) const
{
    const float channel = values[1];
    const float channelVolume =
        (channel >= 0.0f && channel < float(kPXSndChannels)) ? g_channelVolume[int(channel)] : 0.0f;
    return values[0] * channelVolume * values[2] * m_distanceFactor;
}

// Sends what differs between m_current and m_applied. Slots 0 to 2 are not sent singly but joined
// into one volume, under the code of the module's first variable; the others go out one by one if
// they are marked as parameters.
void tPXSnd_IHandle::PushValues()
{
    if (!m_backEnd || !m_entry || !m_entry->platform || m_entry->platform->table.defs.empty())
        return;
    for (int i = 0; i < 3; ++i)
        m_applied[i] = m_current[i];
    const float volume = ComputeVolume(m_applied);
    if (volume != m_lastVolume) {
        m_lastVolume = volume;
        m_backEnd->SetParameter(m_entry->platform->table.defs[0].code, volume);
    }
    m_backEnd->BeginParameters();
    const auto& module = m_entry->platform->table.defs;
    int index = int(module.size());
    for (const tPXSnd_VariableDef& d : m_entry->table.defs) {
        // Overrides lie in module slots, which the second loop covers. Counting them here would
        // shift the slots of the entry's own variables.
        if (d.flags & kPXSndVarOverride)
            continue;
        if (index < kPXSndValues && (d.flags & kPXSndVarParameter) && m_current[index] != m_applied[index]) {
            m_backEnd->SetParameter(d.code, m_current[index]);
            m_applied[index] = m_current[index];
        }
        ++index;
    }
    for (size_t i = 3; i < module.size(); ++i)
        if ((module[i].flags & kPXSndVarParameter) && m_current[i] != m_applied[i]) {
            m_backEnd->SetParameter(module[i].code, m_current[i]);
            m_applied[i] = m_current[i];
        }
    m_backEnd->EndParameters();
    m_flags &= uint8_t(~kPXSndChanged);
}

// Brings position and velocity into the listener's space. Without the distance model the back end
// gets them as they are; with it, a distance factor for the volume and a pan are worked out here.
void tPXSnd_IHandle::UpdatePosition(int listenerIndex)
{
    FillProcessTables();
    const tPXSnd_Listener& listener = g_listeners[listenerIndex];
    pvector rel;
    pvector relVelocity;
    PXMath_Vec3Transform(&rel, &m_position, &listener.inverse);
    PXMath_Vec3TransformNormal(&relVelocity, &m_velocity, &listener.inverse);
    relVelocity.x += listener.velocity.x;
    relVelocity.y += listener.velocity.y;
    relVelocity.z += listener.velocity.z;
    // This path leaves the distance factor at its old value, as the back end does the placing.
    if (!(m_flags & kPXSndDistanceModel)) {
        if (m_backEnd)
            m_backEnd->SetRelativePosition(rel, relVelocity);
        m_flags &= uint8_t(~kPXSndMoved);
        return;
    }
    const float square = rel.x * rel.x + rel.y * rel.y + rel.z * rel.z;
    const float d = (square > -1e-6f && square < 1e-6f) ? 1e-8f : std::sqrt(square);
    // Slot 3 is the inner distance and slot 4 the outer one, whose sign chooses what happens
    // beyond it. A negative value cuts the sound to 0 there; a positive one keeps the lowest
    // factor. With 0 the branch is not entered, so there is no division by zero.
    const float outer = std::fabs(m_current[4]);
    const float inner = m_current[3];
    float factor = 0.0f;
    if (outer > d || m_current[4] > 0.0f) {
        const float dd = std::max(d, inner);
        // With inner 10 and outer 100, a distance of 40 gives 1 - 30/100 = 0.7. Up to 10 it is 1,
        // and from 100 on it stays at 0.1.
        factor = 1.0f - (std::min(outer, dd) - inner) / outer;
        // A turn has 4096 steps, and the mask brings negative angles into range: -1024 becomes
        // 3072.
        int a = int(std::atan2(rel.x, rel.z) * 4096.0f / (2.0f * 3.14159265f)) & 4095;
        const int32_t p = 127 * (a < 2048 ? a : 4096 - a) / 2048;
        if (p != m_pan) {
            m_pan = p;
            if (m_backEnd)
                m_backEnd->SetPan(float(64 - p) / 64.0f);
        }
    }
    if (factor != m_distanceFactor) {
        m_distanceFactor = factor;
        // With a change pending, the volume is left to PushValues, which will use the new factor
        // anyway. Otherwise it is worked out from the values already applied and sent at once.
        if (!(m_flags & kPXSndChanged) && m_backEnd && m_entry && m_entry->platform &&
            !m_entry->platform->table.defs.empty()) {
            const float volume = ComputeVolume(m_applied);
            if (volume != m_lastVolume) {
                m_lastVolume = volume;
                m_backEnd->SetParameter(m_entry->platform->table.defs[0].code, volume);
            }
        }
    }
    m_flags &= uint8_t(~kPXSndMoved);
}

// Prepares a free handle for an entry: module defaults first, then the entry's values over them,
// then a back end. Bit 0x01 of flags asks for looping and 0x02 for an immediate start. False means
// that no back end could be made, and the handle then still counts as free.
bool tPXSnd_IHandle::Bind(tPXSnd_EffectEntry* entry, float volume, uint32_t flags)
{
    m_entry = entry;
    for (int i = 0; i < kPXSndValues; ++i)
        m_current[i] = m_applied[i] = 0.0f;
    if (entry->platform) {
        const auto& module = entry->platform->table.defs;
        for (size_t i = 0; i < module.size() && i < kPXSndValues; ++i)
            m_current[i] = (module[i].flags & kPXSndVarText) ? 0.0f : module[i].value;
    }
    const int moduleCount = entry->platform ? int(entry->platform->table.defs.size()) : 0;
    int own = moduleCount;
    for (const tPXSnd_VariableDef& d : entry->table.defs) {
        // Own variables are numbered on from the module's, as in FindValueIndex, and overrides go
        // to the module slot in their top byte.
        const int i = (d.flags & kPXSndVarOverride) ? int(d.flags >> 24) : own++;
        if (i >= kPXSndValues)
            continue;
        if (d.flags & kPXSndVarText) {
            m_current[i] = m_applied[i] = 0.0f;
        } else {
            m_current[i] = d.value;
            // Made to differ from the current value, so that the first PushValues sends it even
            // when it is 0.
            m_applied[i] = d.value + 1.0f;
        }
    }
    m_current[0] *= volume;
    m_flags = kPXSndChanged | kPXSndMoved | kPXSndDistanceModel | ((flags & 0x01) ? kPXSndLooping : 0);
    // m_entry and the values are already set, because the back end's constructor may read them
    // through its owner.
    m_backEnd = entry->effect ? entry->effect->CreateHandle(this) : nullptr;
    // A volume that does not come out of normal values, so the first PushValues sends the real
    // one.
    m_lastVolume = -1.0f;
    m_distanceFactor = 1.0f;
    PushValues();
    m_startTime = 0;
    // Removes commands and ramps that a former user of this pooled handle left behind.
    ClearSchedule();
    // UpdatePosition gives 0 to 127, so 128 makes the first pan differ and be sent.
    m_pan = 128;
    if ((flags & 0x02) && m_backEnd)
        Start();
    return m_backEnd != nullptr;
}

// --- banks ------------------------------------------------------------------

const char* tPXSnd_EffectIterator::GetName()
{
    return m_index < m_bank->m_entries.size() ? m_bank->m_entries[m_index].name : nullptr;
}

bool tPXSnd_EffectIterator::Next()
{
    // Written with + 1 so that an empty bank also returns false. At the end the iterator stays on
    // the last entry.
    if (m_index + 1 >= m_bank->m_entries.size())
        return false;
    ++m_index;
    return true;
}

// ForgetBank must come before the image is freed, since entry names and texts point into it. A
// bank dropped while loading has no owner yet and skips that step.
tPXSnd_Block::~tPXSnd_Block()
{
    if (m_owner)
        m_owner->ForgetBank(this);
    PXFile_Free(m_image);
}

tPXSnd_EffectIterator* tPXSnd_Block::CreateIterator()
{
    return new tPXSnd_EffectIterator(this);
}

const char* tPXSnd_Block::GetEffectName(int index)
{
    return (index >= 0 && size_t(index) < m_entries.size()) ? m_entries[index].name : nullptr;
}

int tPXSnd_Block::GetEffectCount()
{
    return int(m_entries.size());
}

tPXSnd_Block* tPXSnd_Block::GetNext()
{
    return m_next;
}

// --- the sound system -------------------------------------------------------

tPXSndNull::tPXSndNull()
{
    m_handles = new tPXSnd_IHandle[kPXSndHandles];
}

tPXSndNull::~tPXSndNull()
{
    delete[] m_handles;
}

// Modules must be registered before LoadPlatformFile, which ties entries to them by key. Without a
// platform the constructor stops early, and PXSnd_GetInstance then uses a tPXSndNull instead.
tPXSndI::tPXSndI()
{
    FillProcessTables();
    for (tPXSnd_IHandle& h : m_handles)
        h.m_system = this;
    m_platform = PXSnd_CreatePlatform(this);
    if (!m_platform)
        return;
    LoadPlatformFile();
    // Targets start at the present volumes, so the first Update does not fade anything.
    for (int i = 0; i < kPXSndChannels; ++i)
        m_targets[i] = g_channelVolume[i];
    m_positionalMode = m_platform->GetPositionalMode(-1);
}

tPXSndI::~tPXSndI()
{
    // The loop ends because the destructor of a bank takes it out of m_banks through ForgetBank.
    // Banks go before the platform, as their effects are released into its modules.
    while (m_banks)
        delete m_banks;
    if (m_platform) {
        m_platform->Shutdown();
        delete m_platform;
    }
    PXFile_Free(m_platformImage);
}

// A second module with the same key is ignored, so a key stands for one module in
// LoadPlatformFile.
void tPXSndI::RegisterModule(tPXSnd_Module* module)
{
    Guard guard(m_lock);
    for (tPXSnd_Module* m = m_modules; m; m = m->m_next)
        if (m->m_key == module->m_key)
            return;
    module->m_next = m_modules;
    m_modules = module;
}

void tPXSndI::LoadPlatformFile()
{
    void* block = nullptr;
    const uint64_t size = PXFile_Load(m_platform->GetDefinitionFileName(), VRMEM_TYPE_NORMAL, &block, 0);
    if (size == 0 || size > 0x7FFFFFFF) {
        PXFile_Free(block);
        return;
    }
    const auto* image = static_cast<const uint8_t*>(block);
    const uint32_t bytes = uint32_t(size);
    // The count is read just when the header fits, so a shorter file is refused without reading
    // past its end.
    const uint32_t count = bytes >= kPXSndPlatformHeaderSize ? ReadU32(image + 12) : 0;
    if (bytes < kPXSndPlatformHeaderSize || count > (bytes - kPXSndPlatformHeaderSize) / kPXSndPlatformEntrySize) {
        PXDebug_Printf("PXSnd: platform definition file is damaged\n");
        PXFile_Free(block);
        return;
    }
    std::vector<tPXSnd_PlatformEntry> entries;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = image + kPXSndPlatformHeaderSize + i * kPXSndPlatformEntrySize;
        tPXSnd_PlatformEntry entry{ReadU32(e + 4), nullptr, {}, int(i)};
        // An entry whose key has no module keeps a null one; LoadBank then passes over the effects
        // that need it.
        for (tPXSnd_Module* m = m_modules; m; m = m->m_next)
            if (m->m_key == entry.key)
                entry.module = m;
        if (!ParseTable(image, bytes, ReadU32(e + 12), &entry.table)) {
            PXDebug_Printf("PXSnd: platform definition file is damaged\n");
            PXFile_Free(block);
            return;
        }
        entries.push_back(std::move(entry));
    }
    // Taken over once the whole file has parsed, so a damaged file leaves the list empty. Bank
    // entries later point at these elements, so the vector must not change after this.
    m_platformEntries = std::move(entries);
    m_platformImage = static_cast<uint8_t*>(block);
}

tPXSnd_Block* tPXSndI::LoadBank(const char* name)
{
    return LoadBank(name, false);
}

tPXSnd_Block* tPXSndI::LoadHiddenBank(const char* name)
{
    return LoadBank(name, true);
}

// A hidden bank is fully loaded, but FindEffect passes it over until this call.
void tPXSndI::ShowBank(tPXSnd_Block* bank)
{
    if (!bank)
        return;
    Guard guard(m_lock);
    bank->m_hidden = 0;
    for (tPXSnd_Module* m = m_modules; m; m = m->m_next)
        m->BanksChanged();
}

// Works in passes: check and parse, weigh, clear the counted names, make the effects, link in. The
// lock is held just for the progress counts and the linking, not while files load. A failure
// undoes the load and returns null.
tPXSnd_Block* tPXSndI::LoadBank(const char* name, bool hidden)
{
    if (!name || !m_platform)
        return nullptr;
    char fileName[kPXFileMaxPath];
    if (std::strchr(name, '.') && !PXFile_IsConfinedName(name))
        return nullptr;
    // A name with a dot is used as it stands; otherwise the EID extension is added.
    if (std::strchr(name, '.'))
        std::snprintf(fileName, sizeof fileName, "%s", name);
    else
        PXFile_DefaultExtension(name, "EID", fileName, sizeof fileName);
    if (!PXFile_IsConfinedName(fileName)) {
        PXDebug_Printf("PXSnd: bank name '%s' leaves the data folder\n", name);
        return nullptr;
    }
    void* block = nullptr;
    const uint64_t size = PXFile_Load(fileName, VRMEM_TYPE_NORMAL, &block, 0);
    if (size == 0 || size > 0x7FFFFFFF) {
        PXFile_Free(block);
        return nullptr;
    }
    auto* image = static_cast<uint8_t*>(block);
    const uint32_t bytes = uint32_t(size);
    auto refuse = [&](const char* why) -> tPXSnd_Block* {
        PXDebug_Printf("PXSnd: bank '%s' refused: %s\n", fileName, why);
        PXFile_Free(block);
        return nullptr;
    };
    if (bytes < kPXSndBankHeaderSize || ReadU32(image) != kPXSndBankMagic)
        return refuse("not a bank");
    const uint32_t count = ReadU32(image + 16);
    // Same division as in ParseTable, against overflow with a large count.
    if (count > (bytes - kPXSndBankHeaderSize) / kPXSndEntrySize)
        return refuse("entry table runs past the end");

    auto* bank = new tPXSnd_Block;
    bank->m_image = image;
    bank->m_size = bytes;
    // Sized once here, because effects, handles and the single links keep pointers to the entries.
    bank->m_entries.resize(count);
    auto drop = [&](const char* why) -> tPXSnd_Block* {
        for (tPXSnd_EffectEntry& e : bank->m_entries)
            if (e.effect)
                e.effect->Release();
        // Set to null because refuse frees the same block; otherwise the destructor would free it
        // too.
        bank->m_image = nullptr;
        delete bank;
        return refuse(why);
    };
    int32_t total = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = image + kPXSndBankHeaderSize + i * kPXSndEntrySize;
        tPXSnd_EffectEntry& entry = bank->m_entries[i];
        entry = {};
        entry.bank = bank;
        const char* entryName = TextAt(image, bytes, ReadU32(e + 4));
        if (!entryName || !ParseTable(image, bytes, ReadU32(e + 12), &entry.table))
            return drop("entry outside the file");
        const uint32_t key = ReadU32(e + 8);
        for (tPXSnd_PlatformEntry& p : m_platformEntries)
            if (p.key == key) {
                if (p.module)
                    entry.platform = &p;
                break;
            }
        // The entry stays without name and effect, so lookups skip it, but it keeps its place and
        // counts in GetEffectCount.
        if (!entry.platform)
            continue;
        entry.name = entryName;
        const auto& module = entry.platform->table.defs;
        for (tPXSnd_VariableDef& d : entry.table.defs)
            for (size_t m = 0; m < module.size(); ++m)
                if (strcasecmp(d.name, module[m].name) == 0) {
                    // A match with module variable 2 puts 0x02000000 into the flags, so the slot
                    // can be read back with a shift by 24.
                    d.flags |= kPXSndVarOverride | (uint32_t(m) << 24);
                    break;
                }
        // Both kinds share one value array: 5 module variables and 3 own ones take 8 slots, while
        // overrides take none.
        if (int(module.size()) + entry.table.NonOverrideCount() > kPXSndValues)
            return drop("more than 31 values");
        total += entry.platform->module->GetLoadWeight(&entry);
    }
    {
        Guard guard(m_lock);
        m_progress[1] += total;
    }
    // Has to come between weighing and making: the weighing may leave names without banks in a
    // module, which CreateEffect would take for loaded ones.
    for (tPXSnd_EffectEntry& entry : bank->m_entries)
        if (entry.platform)
            entry.platform->module->AfterPreload();
    for (uint32_t i = 0; i < count; ++i) {
        tPXSnd_EffectEntry& entry = bank->m_entries[i];
        if (!entry.platform)
            continue;
        entry.effect = entry.platform->module->CreateEffect(&entry, fileName, int(i));
        if (!entry.effect)
            return drop("an effect cannot be made");
        Guard guard(m_lock);
        m_progress[0] += entry.platform->module->GetLoadWeight(nullptr);
    }
    Guard guard(m_lock);
    bank->m_owner = this;
    bank->m_hidden = hidden ? 1 : 0;
    bank->m_next = m_banks;
    // Linked in when complete, so lookups do not meet a half-made bank. Being put in front, it is
    // searched before older banks.
    m_banks = bank;
    for (tPXSnd_Module* m = m_modules; m; m = m->m_next)
        m->BanksChanged();
    return bank;
}

// Undoes a bank from the outside in: live handles first, as their back ends use the effects, then
// the effects. After that even released handles lose m_entry, which Release leaves set and which
// would point into freed memory.
void tPXSndI::ForgetBank(tPXSnd_Block* bank)
{
    Guard guard(m_lock);
    for (tPXSnd_IHandle& h : m_handles)
        if (h.m_backEnd && h.m_entry && h.m_entry->bank == bank)
            h.Release();
    for (tPXSnd_EffectEntry& e : bank->m_entries) {
        if (e.effect)
            e.effect->Release();
        e.effect = nullptr;
    }
    for (tPXSnd_IHandle& h : m_handles)
        if (h.m_entry && h.m_entry->bank == bank)
            h.m_entry = nullptr;
    for (tPXSnd_Block** p = &m_banks; *p; p = &(*p)->m_next)
        if (*p == bank) {
            *p = bank->m_next;
            break;
        }
    for (tPXSnd_Module* m = m_modules; m; m = m->m_next)
        m->BanksChanged();
}

tPXSnd_Block* tPXSndI::GetFirstBank()
{
    Guard guard(m_lock);
    return m_banks;
}

// Searches the newest bank first, and the first entry that matches decides. An exact match is
// returned as it is; a wildcard match leads to a weighted draw within that bank. Such a draw also
// changes the weights, so a wildcard passed to StopEffect or PauseAll shifts later choices too.
tPXSnd_EffectEntry* tPXSndI::FindEffect(const char* name)
{
    Guard guard(m_lock);
    if (!name)
        return nullptr;
    for (tPXSnd_Block* bank = m_banks; bank; bank = bank->m_next) {
        if (bank->m_hidden)
            continue;
        auto& entries = bank->m_entries;
        for (size_t i = 0; i < entries.size(); ++i) {
            if (!entries[i].effect || !entries[i].name)
                continue;
            int length = 0;
            const int match = MatchName(name, entries[i].name, 0, &length);
            if (match == 0)
                continue;
            if (match == 1)
                return &entries[i];
            std::vector<tPXSnd_EffectEntry*> candidates;
            float total = 0.0f;
            // Entry i matches itself again under the limit, so the list is not empty and back()
            // below is valid.
            for (size_t j = i; j < entries.size(); ++j) {
                int unused = 0;
                if (!entries[j].name || MatchName(name, entries[j].name, length, &unused) != 2)
                    continue;
                candidates.push_back(&entries[j]);
                total += PXSnd_GetValue(&entries[j], "WEIGHTING", 1.0f);
            }
            const float r = PXRandom_Float(total);
            // Stands for a draw that falls in none of the half-open ranges, such as r equal to
            // total.
            tPXSnd_EffectEntry* chosen = candidates.back();
            float sum = 0.0f;
            for (tPXSnd_EffectEntry* c : candidates) {
                const float w = PXSnd_GetValue(c, "WEIGHTING", 1.0f);
                // With three weights of 1 and r = 1.4 the ranges are 0 to 1, 1 to 2 and 2 to 3, so
                // the second is chosen.
                if (sum <= r && r < sum + w) {
                    chosen = c;
                    break;
                }
                sum += w;
            }
            auto* weight = const_cast<tPXSnd_VariableDef*>(PXSnd_FindVariable(chosen, "WEIGHTING"));
            if (weight && !(weight->flags & kPXSndVarText)) {
                // Half of the chosen weight is shared among the others, which makes a quick repeat
                // less likely and keeps their sum: 1, 1, 1 becomes 1.25, 0.5, 1.25.
                const float half = weight->value / 2.0f;
                std::vector<tPXSnd_VariableDef*> others;
                for (tPXSnd_EffectEntry* c : candidates) {
                    auto* w = const_cast<tPXSnd_VariableDef*>(PXSnd_FindVariable(c, "WEIGHTING"));
                    // Entries without a weight of their own may share the platform's variable, so
                    // the halved one is kept out of the list by address.
                    if (c != chosen && w && w != weight && !(w->flags & kPXSndVarText))
                        others.push_back(w);
                }
                weight->value = half;
                for (tPXSnd_VariableDef* w : others)
                    w->value += half / float(others.size());
            }
            return chosen;
        }
    }
    return nullptr;
}

// Searches round the pool from where the last search ended. The handle found is not reserved, so
// Bind must follow under the same lock. Null means that all handles are busy.
tPXSnd_IHandle* tPXSndI::TakeFreeHandle()
{
    for (int n = 0; n < kPXSndHandles; ++n) {
        if (!m_handles[m_cursor].m_backEnd)
            return &m_handles[m_cursor];
        m_cursor = (m_cursor + 1) % kPXSndHandles;
    }
    return nullptr;
}

tPXSnd_Handle* tPXSndI::CreateHandle(const char* name, float volume, uint32_t flags)
{
    Guard guard(m_lock);
    tPXSnd_EffectEntry* entry = FindEffect(name);
    if (!entry)
        return nullptr;
    tPXSnd_IHandle* handle = TakeFreeHandle();
    if (!handle)
        return nullptr;
    volume = volume < 0.0f ? 0.0f : (volume > 1.0f ? 1.0f : volume);
    return handle->Bind(entry, volume, flags) ? handle : nullptr;
}

tPXSnd_Handle* tPXSndI::CreateSingleHandle(const char* name, float volume, uint32_t flags)
{
    Guard guard(m_lock);
    tPXSnd_EffectEntry* entry = FindEffect(name);
    if (!entry)
        return nullptr;
    // A single effect reuses its handle: the running sound is released and the same handle bound
    // again. Release clears entry->single, so it is set anew below, after Bind has succeeded.
    tPXSnd_IHandle* handle = entry->single;
    if (handle)
        handle->Release();
    else
        handle = TakeFreeHandle();
    if (!handle || !handle->Bind(entry, volume, flags))
        return nullptr;
    entry->single = handle;
    return handle;
}

tPXSnd_Handle* tPXSndI::StopEffect(const char* name, int mode)
{
    Guard guard(m_lock);
    tPXSnd_EffectEntry* entry = FindEffect(name);
    if (!entry || !entry->single)
        return nullptr;
    entry->single->Stop(mode);
    return entry->single;
}

void tPXSndI::PauseAll(const char* name, bool pause)
{
    Guard guard(m_lock);
    tPXSnd_EffectEntry* entry = name ? FindEffect(name) : nullptr;
    for (tPXSnd_IHandle& h : m_handles)
        if (h.m_backEnd && (!entry || h.m_entry == entry))
            h.Pause(pause);
}

void tPXSndI::StopAll(const char* name, int mode)
{
    Guard guard(m_lock);
    tPXSnd_EffectEntry* entry = name ? FindEffect(name) : nullptr;
    for (tPXSnd_IHandle& h : m_handles)
        if (h.m_backEnd && (!entry || h.m_entry == entry))
            h.Stop(mode);
    if (!entry)
        for (tPXSnd_Module* m = m_modules; m; m = m->m_next)
            m->BanksChanged();
}

// The order lets one pass finish the work: fades and schedules raise the changed flag,
// UpdatePosition renews the distance factor, and PushValues then sends the result.
void tPXSndI::Update()
{
    Guard guard(m_lock);
    for (tPXSnd_Module* m = m_modules; m; m = m->m_next)
        m->Update();
    for (int c = 0; c < kPXSndChannels; ++c) {
        const float current = g_channelVolume[c];
        const float target = m_targets[c];
        if (current == target)
            continue;
        float next = target;
        // A fade moves by 0.01 per call, so its speed depends on how often Update runs; from 0.5
        // to 1.0 takes about 50 calls. A smaller remainder goes straight to the target without
        // overshooting.
        if (current <= target - 0.01f)
            next = current + 0.01f;
        else if (current >= target + 0.01f)
            next = current - 0.01f;
        SetChannelVolumeNow(c, next);
    }
    const uint32_t now = PXSys_GetTime();
    for (tPXSnd_IHandle& h : m_handles) {
        // Schedules run for free handles as well; the back end is tested afterwards because a
        // command may just have released it.
        if (!h.ProcessSchedule(now) || !h.m_backEnd)
            continue;
        if ((h.m_flags & kPXSndPositioned) && h.m_backEnd->GetState() == kPXSndPlaying)
            h.UpdatePosition(0);
        if (h.m_flags & kPXSndChanged)
            h.PushValues();
    }
}

void tPXSndI::RefreshPositionalMode()
{
    Guard guard(m_lock);
    m_positionalMode = m_platform->GetPositionalMode(-1);
}

int tPXSndI::GetPositionalMode()
{
    return m_positionalMode;
}

float tPXSndI::GetChannelVolume(int channel)
{
    Guard guard(m_lock);
    return PXSnd_GetCurrentChannelVolume(channel);
}

// Channel -1 means all channels; 4 reports a bad number. The target is not touched, so after a
// call to this alone Update fades back to m_targets. Live handles on the channel are flagged to
// have their volume worked out again.
int tPXSndI::SetChannelVolumeNow(int channel, float volume)
{
    Guard guard(m_lock);
    if (channel < -1 || channel >= kPXSndChannels)
        return 4;
    for (int c = 0; c < kPXSndChannels; ++c)
        if (channel == -1 || c == channel)
            g_channelVolume[c] = volume;
    for (tPXSnd_IHandle& h : m_handles)
        if (h.m_backEnd && (channel == -1 || int(h.m_current[1]) == channel))
            h.m_flags |= kPXSndChanged;
    return 0;
}

int tPXSndI::SetChannelTarget(int channel, float volume)
{
    Guard guard(m_lock);
    if (channel < -1 || channel >= kPXSndChannels)
        return 4;
    for (int c = 0; c < kPXSndChannels; ++c)
        if (channel == -1 || c == channel)
            m_targets[c] = volume;
    return 0;
}

// Sets volume and target together, so Update has nothing to fade afterwards.
int tPXSndI::SetChannelVolume(int channel, float volume)
{
    Guard guard(m_lock);
    const int result = SetChannelVolumeNow(channel, volume);
    if (result == 0)
        SetChannelTarget(channel, volume);
    return result;
}

// A negative index sets all listeners. A null transform makes them inactive and keeps the old
// matrices. The inverse is worked out here once, so UpdatePosition need not do it for each sound.
void tPXSndI::SetListener(int index, const msmatrix* transform)
{
    Guard guard(m_lock);
    FillProcessTables();
    for (int i = 0; i < kPXSndListeners; ++i) {
        if (index >= 0 && i != index)
            continue;
        tPXSnd_Listener& l = g_listeners[i];
        l.active = transform ? 1 : 0;
        if (transform) {
            PXMatrix_Copy(&l.transform, transform);
            PXMatrix_Inverse(&l.inverse, transform);
        }
    }
}

void tPXSndI::SetListenerVelocity(int index, const pvector* velocity)
{
    Guard guard(m_lock);
    FillProcessTables();
    if (index >= 0 && index < kPXSndListeners && velocity)
        g_listeners[index].velocity = *velocity;
}

void tPXSndI::ReleaseSingleHandles()
{
    Guard guard(m_lock);
    for (tPXSnd_IHandle& h : m_handles)
        if (h.m_entry && h.m_entry->single == &h) {
            h.m_entry->single = nullptr;
            h.Release();
        }
}

const char* tPXSndI::GetHandleEffectName(tPXSnd_Handle* handle)
{
    Guard guard(m_lock);
    auto* h = static_cast<tPXSnd_IHandle*>(handle);
    return (h && h->m_entry) ? h->m_entry->name : nullptr;
}

void tPXSndI::PlatformPassThrough1(int value)
{
    m_platform->PassThrough1(value);
}

tPXSnd_Handle* tPXSndI::RestartHandle(tPXSnd_Handle* handle, uint32_t flags)
{
    Guard guard(m_lock);
    auto* h = static_cast<tPXSnd_IHandle*>(handle);
    if (!h || !h->m_entry || !h->m_entry->name)
        return nullptr;
    // Read before Bind, which resets the values. The back end is released directly and not through
    // Release, so follow links and entry->single stay in place.
    float volume = 1.0f;
    h->GetVariable("VOL", &volume);
    if (h->m_backEnd) {
        tPXSnd_ModHandle* backEnd = h->m_backEnd;
        h->m_backEnd = nullptr;
        backEnd->Release();
    }
    tPXSnd_EffectEntry* entry = FindEffect(h->m_entry->name);
    if (!entry || !h->Bind(entry, volume, flags))
        return nullptr;
    return h;
}

void tPXSndI::PlatformPassThrough2(int a, int b)
{
    m_platform->PassThrough2(a, b);
}

void tPXSndI::SetGlobalVariable(const char* name, float value)
{
    m_platform->SetGlobalVariable(name, value);
}

namespace {
int (*g_sndDebugPage)(tPXSnd* snd) = nullptr;
}  // namespace

void PXSnd_SetDebugMenu(int (*page)(tPXSnd* snd))
{
    g_sndDebugPage = page;
}

int tPXSndI::ShowDebugMenu(int32_t /*value*/)
{
    return g_sndDebugPage ? g_sndDebugPage(this) : 2;
}

int tPXSndI::GetEffectCount()
{
    Guard guard(m_lock);
    int n = 0;
    for (tPXSnd_Block* b = m_banks; b; b = b->m_next)
        n += int(b->m_entries.size());
    return n;
}

// Counts through the banks from the newest on: with 10 entries in the first, index 12 is entry 2
// of the second. Loading another bank therefore shifts the numbers.
tPXSnd_EffectEntry* tPXSndI::GetEffect(int index)
{
    Guard guard(m_lock);
    for (tPXSnd_Block* b = m_banks; b && index >= 0; b = b->m_next) {
        if (size_t(index) < b->m_entries.size())
            return &b->m_entries[index];
        index -= int(b->m_entries.size());
    }
    return nullptr;
}

bool PXSnd_Exists()
{
    return g_sound != nullptr;
}

// Creates the system on first use. Without a platform the caller gets a tPXSndNull, so the result
// is not null.
tPXSnd* PXSnd_GetInstance()
{
    if (!g_sound) {
        auto* sound = new tPXSndI;
        if (sound->HasPlatform()) {
            g_sound = sound;
        } else {
            delete sound;
            g_sound = new tPXSndNull;
        }
    }
    return g_sound;
}

void PXSnd_Delete(tPXSnd* sound)
{
    // Cleared first, so PXSnd_Exists already says no while the destructor runs.
    g_sound = nullptr;
    delete sound;
}
