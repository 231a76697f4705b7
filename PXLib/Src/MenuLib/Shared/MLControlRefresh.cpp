// The base control's conditions on data-source variables (tests and their
// write-back), visibility and the re-reading of bound values.

#include "MenuLib/MLControl.h"
#include "MenuLib/MLDataType.h"

#include "MenuLib/MLMenu.h"
#include "MenuLib/MLScreen.h"
#include "PXAsset.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

namespace {
// Screen that gets a layout request when a refresh changes visibility or shown values. It may be
// null, so both UpdateVisibility and Refresh test it before use, and it is a plain pointer that
// holds no reference.
tMLScreen* g_mlRefreshingScreen = nullptr;

// Kind that FindTableRow looks for; a control of this kind counts as a row there only if it also
// has a data binding.
constexpr int32_t kMLRefreshTableRowKind = 6;

// Codes are packed as four-bit fields in m_conditionOps: visibility in bits 0-3, checked in bits
// 4-7, disabled in bits 8-11. With 0x061 the control is visible on "not", checked on "equal" and
// disabled on "none". All sixteen values fit the field exactly, so a further code would need wider
// fields.
enum : int32_t {
    kMLCondNone = 0,
    kMLCondNot = 1,
    kMLCondLess = 2,
    kMLCondLessEqual = 3,
    kMLCondGreater = 4,
    kMLCondGreaterEqual = 5,
    kMLCondEqual = 6,
    kMLCondNotEqual = 7,
    kMLCondAnd = 8,
    kMLCondOr = 9,
    kMLCondNotAnd = 10,
    kMLCondNotRow = 11,
    kMLCondBit = 12,
    kMLCondNotBit = 13,
    kMLCondAlways = 14,
    kMLCondRow = 15,
};

// The word of an integer variable or of its array element; null when the
// element lies outside the array or the block.
uint32_t* MLRefreshValueWord(tPXVars* vars, const tPXVars::tEntry* e, int32_t row)
{
    uint32_t* values = vars->Values();
    const int32_t words = vars->TotalWords();
    if (!values || e->offset < 0 || e->offset >= words)
        return nullptr;
    // A scalar has one word at its offset, so the row is ignored for it.
    const uint32_t type = e->Type();
    if (type != tPXVars::kVarSize12 && type != tPXVars::kVarSize13)
        return values + e->offset;
    // An array keeps its element count at its offset and the elements right behind it. With offset
    // 10 and count 3, row 2 is word 13 and row 3 is refused; the last test also stops a count that
    // reaches past the block.
    const int32_t count = int32_t(values[e->offset]);
    if (row < 0 || row >= count || e->offset + 1 + row >= words)
        return nullptr;
    return values + e->offset + 1 + row;
}

// Shared by the integer and float paths. The mask and bit codes are handled in EvaluateCondition
// for integers, so a float variable tested with one of them ends in the default and gives false.
template <class T>
bool MLRefreshCompare(int32_t op, T v, T p, int32_t row, bool hasRow)
{
    switch (op) {
    case kMLCondNone: return v != T(0);
    case kMLCondNot: return v == T(0);
    case kMLCondLess: return v < p;
    case kMLCondLessEqual: return v <= p;
    case kMLCondGreater: return v > p;
    case kMLCondGreaterEqual: return v >= p;
    case kMLCondEqual: return v == p;
    case kMLCondNotEqual: return v != p;
    // With no row, "not this row" holds and "this row" fails, which keeps the two codes exact
    // opposites.
    case kMLCondNotRow: return !hasRow || v != T(row);
    case kMLCondAlways: return true;
    case kMLCondRow: return hasRow && v == T(row);
    default: return false;
    }
}
}  // namespace

// Stores the bare pointer, so the caller has to replace or clear it before the screen is
// destroyed.
void MLControl_SetRefreshingScreen(tMLScreen* screen)
{
    g_mlRefreshingScreen = screen;
}

tMLScreen* MLControl_GetRefreshingScreen()
{
    return g_mlRefreshingScreen;
}

const char* MenuLib_ReadDSString(tPXVars* vars, const tPXVars::tEntry* e, int32_t row)
{
    const uint32_t* word = vars && e ? MLRefreshValueWord(vars, e, row) : nullptr;
    // GetStringAt takes a word index into the block, so the checked pointer is turned back into
    // one by subtracting the block's start.
    return word ? vars->GetStringAt(int32_t(word - vars->Values())) : nullptr;
}

bool MenuLib_NamesDSVariable(const char* text)
{
    tPXVars* vars = nullptr;
    // The slash test comes first so that ordinary text without a path is rejected before any
    // lookup.
    return text && std::strchr(text, '/') && MenuLib_FindDSVariable(text, &vars);
}

tPXVars::tEntry* MenuLib_FindDSVariable(const char* reference, tPXVars** vars)
{
    // Cleared up front so that every failing return leaves the caller with a null block; it is
    // filled in only together with a found entry.
    if (vars)
        *vars = nullptr;
    if (!reference)
        return nullptr;
    // The later of the two separators splits the reference: "a/b/Title" looks for the variable
    // "Title" in the block "a/b".
    const char* slash = std::max(std::strrchr(reference, '/'), std::strrchr(reference, '\\'));
    if (!slash)
        return nullptr;
    tPXVars* block = MenuLib_FindVars(std::string(reference, size_t(slash - reference)).c_str());
    tPXVars::tEntry* e = block ? block->FindByName(slash + 1) : nullptr;
    if (e && vars)
        *vars = block;
    return e;
}

uint64_t tMLBindingRef::NextStamp()
{
    // The first stamp handed out is 1. Relaxed order is enough because the stamps need only be
    // distinct; no other memory is published through them.
    static std::atomic<uint64_t> stamp{0};
    return stamp.fetch_add(1, std::memory_order_relaxed) + 1;
}

const std::string& tMLBindingRef::Empty()
{
    // The caller receives a reference, so the string must outlive the call. Being local, it is
    // built at first use and is available during static initialisation too.
    static const std::string empty;
    return empty;
}

tMLBindingRef& tMLBindingRef::Set(std::string&& text)
{
    // Empty text is kept as a null pointer, so an unset binding owns no string.
    if (text.empty()) {
        delete m_text;
        m_text = nullptr;
    } else if (m_text) {
        *m_text = std::move(text);
    } else {
        m_text = new std::string(std::move(text));
    }
    // Renewed even when the text is the same, so a stamp that ResolveBindingAgain recorded earlier
    // no longer equals this one.
    m_stamp = NextStamp();
    return *this;
}

// Looks the binding up from scratch and fills its cache slot only on success. Any failure leaves
// the slot without a source and *vars null. Unlike in MenuLib_FindDSVariable, vars must not be
// null here.
tPXVars::tEntry* tMLBaseControl::ResolveBindingAgain(int32_t which, const tMLBindingRef& ref, tPXVars** vars)
{
    tBindingCache& c = m_bindingCache[which];
    // The slot's old reference goes first, and its pointers with it, since the entry points into
    // the asset being let go.
    if (c.source) {
        c.source->DropRef();
        c.source = nullptr;
        c.entry = nullptr;
    }
    *vars = nullptr;
    const char* text = ref.c_str();
    const char* slash = std::max(std::strrchr(text, '/'), std::strrchr(text, '\\'));
    if (!slash)
        return nullptr;
    tPXAsset* asset = PXAssetPool_GetAsset(std::string(text, size_t(slash - text)).c_str(), 0, false);
    tPXAssetEx* ex = asset ? asset->GetAssetEx() : nullptr;
    tPXVars::tEntry* e = ex ? ex->Vars().FindByName(slash + 1) : nullptr;
    if (!e)
        return nullptr;
    // The cached entry and block live inside the asset, so the slot holds a reference for as long
    // as it keeps them. It is taken after the last failing return and is paired with the DropRef
    // above or in ReleaseBindings.
    asset->AddRef();
    c.stamp = ref.Stamp();
    c.source = asset;
    c.entry = e;
    c.vars = &ex->Vars();
    *vars = c.vars;
    return e;
}

void tMLBaseControl::ReleaseBindings()
{
    for (tBindingCache& c : m_bindingCache) {
        if (c.source)
            c.source->DropRef();
        // Resetting the slot keeps a second call from dropping the same reference twice.
        c = tBindingCache{};
    }
}

// The search starts at the control itself, so a row finds itself, and the nearest enclosing row
// wins when tables are nested.
tMLBaseControl* tMLBaseControl::FindTableRow()
{
    for (tMLBaseControl* c = this; c; c = c->m_parent)
        if (c->GetKind() == kMLRefreshTableRowKind && !c->m_dataBinding.empty())
            return c;
    return nullptr;
}

// Picks the array element for a bound array. Without the flag, or with no enclosing row, the
// control's own m_selectFnParam is the index.
int32_t tMLBaseControl::GetRowIndex()
{
    if (m_flags & kArrayIndexFromRow)
        if (tMLBaseControl* row = FindTableRow())
            return row->m_selectFnParam;
    return m_selectFnParam;
}

// An unresolved variable makes every condition false, even "always", so a control whose visibility
// binding cannot be found is hidden.
bool tMLBaseControl::EvaluateCondition(tPXVars::tEntry* e, tPXVars* vars, int32_t op, int32_t p)
{
    if (!e || !vars)
        return false;
    op &= 15;
    // The row conditions compare with the enclosing table row or, failing that, the direct parent.
    // This is separate from GetRowIndex, which chooses the array element to read.
    tMLBaseControl* rowControl = FindTableRow();
    if (!rowControl)
        rowControl = m_parent;
    const bool hasRow = rowControl != nullptr;
    const int32_t row = hasRow ? rowControl->m_selectFnParam : 0;
    const uint32_t type = e->Type();
    // Strings are tested for emptiness alone, and a missing element counts as empty. Codes other
    // than "not" and "always" all ask for a non-empty text, whatever p is.
    if (type == tPXVars::kStringRef || type == tPXVars::kStringOwned || type == tPXVars::kVarSize13) {
        const char* text = MenuLib_ReadDSString(vars, e, GetRowIndex());
        const bool empty = !text || !*text;
        if (op == kMLCondNot)
            return empty;
        if (op == kMLCondAlways)
            return true;
        return !empty;
    }
    if (type == tPXVars::kInt || type == tPXVars::kVarSize12) {
        const uint32_t* word = MLRefreshValueWord(vars, e, GetRowIndex());
        if (!word)
            return false;
        const int32_t v = int32_t(*word);
        switch (op) {
        // Here p is a mask: with p 6, a value of 4 passes because they share bit 2, while 9 does
        // not.
        case kMLCondAnd: return (v & p) != 0;
        case kMLCondOr: return (v | p) != 0;
        case kMLCondNotAnd: return (v & p) == 0;
        // Here p is a bit number, so value 4 passes for p 2. The range test comes before the shift
        // because shifting by 32 or more is undefined; outside the range "bit" is false and "not
        // bit" true.
        case kMLCondBit: return p >= 0 && p < 32 && (uint32_t(v) >> p & 1u) != 0;
        case kMLCondNotBit: return !(p >= 0 && p < 32 && (uint32_t(v) >> p & 1u) != 0);
        default: return MLRefreshCompare<int32_t>(op, v, p, row, hasRow);
        }
    }
    if (type == tPXVars::kFrac) {
        const uint32_t* word = MLRefreshValueWord(vars, e, 0);
        if (!word)
            return false;
        float v;
        // Copying the bytes reads the word as a float without breaking the aliasing rules.
        std::memcpy(&v, word, 4);
        return MLRefreshCompare<float>(op, v, float(p), row, hasRow);
    }
    return false;
}

// The reverse of EvaluateCondition: stores a value meant to make the condition come out as wanted.
// If it already does, nothing is written, so a 7 tested for non-zero is not flattened to 1.
void tMLBaseControl::WriteCondition(tPXVars::tEntry* e, tPXVars* vars, int32_t op, bool wanted, int32_t p)
{
    if (!e || !vars || EvaluateCondition(e, vars, op, p) == wanted)
        return;
    op &= 15;
    tMLBaseControl* rowControl = FindTableRow();
    if (!rowControl)
        rowControl = m_parent;
    // With no row or parent there is no index to write.
    if ((op == kMLCondNotRow || op == kMLCondRow) && !rowControl)
        return;
    const int32_t r = rowControl ? rowControl->m_selectFnParam : 0;
    const uint32_t type = e->Type();
    if (type == tPXVars::kInt || type == tPXVars::kVarSize12) {
        uint32_t* word = MLRefreshValueWord(vars, e, GetRowIndex());
        if (!word)
            return;
        const int32_t v = int32_t(*word);
        const int32_t w = wanted ? 1 : 0;
        // "Not this row" writes the row's index with its lowest bit flipped;
        // "this row" (and "not this row" unwanted) the index itself.
        const int32_t rowValue = wanted ? r : (r == 0 ? 1 : 0);
        const int32_t notRowValue = wanted ? (r ^ 1) : r;
        const uint32_t bit = p >= 0 && p < 32 ? 1u << p : 0u;
        int32_t out;
        switch (op) {
        case kMLCondNone: out = w; break;
        case kMLCondNot: out = 1 - w; break;
        // Making an equality false takes some other value: 0, or 1 when p is itself 0. So p 5
        // unwanted writes 0, and p 0 unwanted writes 1.
        case kMLCondEqual: out = wanted ? p : (p == 0 ? 1 : 0); break;
        case kMLCondNotEqual: out = wanted ? (p == 0 ? 1 : 0) : p; break;
        // The mask codes change only the bits of p: with p 6, 9 becomes 15 when wanted and 15
        // becomes 9 when not.
        case kMLCondAnd: out = wanted ? (v | p) : (v & ~p); break;
        case kMLCondNotAnd: out = wanted ? (v & ~p) : (v | p); break;
        case kMLCondBit: out = wanted ? int32_t(bit) : 0; break;
        case kMLCondNotBit: out = wanted ? 0 : int32_t(bit); break;
        case kMLCondRow: out = rowValue; break;
        case kMLCondNotRow: out = notRowValue; break;
        // The ordering tests, "or" and "always" name no single value to store, so the variable is
        // left as it is.
        default: return;
        }
        *word = uint32_t(out);
        return;
    }
    if (type == tPXVars::kFrac) {
        float out;
        const float rowValue = wanted ? float(r) : (r == 0 ? 1.0f : 0.0f);
        const float notRowValue = wanted ? 1.0f - float(r) : float(r);
        switch (op) {
        case kMLCondNone: out = wanted ? 1.0f : 0.0f; break;
        case kMLCondNot: out = wanted ? 0.0f : 1.0f; break;
        case kMLCondEqual: out = wanted ? float(p) : (p == 0 ? 1.0f : 0.0f); break;
        case kMLCondNotEqual: out = wanted ? (p == 0 ? 1.0f : 0.0f) : float(p); break;
        case kMLCondRow: out = rowValue; break;
        case kMLCondNotRow: out = notRowValue; break;
        default: return;
        }
        vars->SetFloat(e->id, out);
    }
    // Strings are never written.
}

// The low two bits of m_state hold one of four states, 3 being disabled. Enabling clears them only
// from 3, so a highlight of 1 or 2 survives a refresh that finds the control enabled.
void tMLBaseControl::SetDisabled(bool disabled)
{
    if (disabled)
        m_state = uint8_t((m_state & ~3) | 3);
    else if ((m_state & 3) == 3)
        m_state = uint8_t(m_state & ~3);
}

void tMLBaseControl::SetVisible(bool visible)
{
    // Nothing is stored for a control that follows another; the flag set below lasts until
    // UpdateVisibility derives it again from the followed control.
    if (m_flags & kVisibleFollowsControl) {
    } else if (!m_visibleBinding.empty()) {
        tPXVars* vars = nullptr;
        tPXVars::tEntry* e = ResolveBinding(kBindVisible, m_visibleBinding, &vars);
        WriteCondition(e, vars, m_conditionOps & 15, visible, m_selectFnParam);
    } else {
        // With no binding, the condition code itself remembers the choice, and UpdateVisibility
        // reads it back. The checked and disabled fields stay: 0x361 becomes 0x366 when shown and
        // 0x367 when hidden.
        m_conditionOps = uint16_t((m_conditionOps & ~0xFu) | (visible ? kMLCondEqual : kMLCondNotEqual));
    }
    if (IsVisible() != visible) {
        SetFlag(kVisible, visible);
        OnShownChanged(visible, false);
    }
}

// Works out kVisible again and returns whether the caller should refresh the control. That is also
// true for a hidden control whose transition is still running.
bool tMLBaseControl::UpdateVisibility()
{
    const int32_t op = m_conditionOps & 15;
    bool result;
    if ((m_flags & kVisibleFollowsControl) && m_visibleControl) {
        const tMLBaseControl* f = m_visibleControl;
        if (m_flags2 & kVisibleFollowsHighlight) {
            const int32_t h = f->m_state & 3;
            result = h == 1 || h == 2;
        } else {
            result = f->IsChecked();
        }
        // When following a control, "not" is the one code that matters; the others leave the
        // result as it is.
        if (op == kMLCondNot)
            result = !result;
        if (m_flags & kCopyStateFromVisible)
            m_state = f->m_state;
    } else if (!m_visibleBinding.empty()) {
        tPXVars* vars = nullptr;
        tPXVars::tEntry* e = ResolveBinding(kBindVisible, m_visibleBinding, &vars);
        result = EvaluateCondition(e, vars, op, m_selectFnParam);
    } else {
        // These two codes hide an unbound control and the rest show it, in line with what
        // SetVisible stores.
        result = op != kMLCondNot && op != kMLCondNotEqual;
    }
    const bool was = IsVisible();
    // Clearing on the way in as well as out means a control that has just appeared does not start
    // highlighted.
    if (!result || !was) {
        // An over or clicked highlight goes; checked and disabled stay.
        const int32_t h = m_state & 3;
        if (h == 1 || h == 2)
            m_state = uint8_t(m_state & ~3);
    }
    // This can only turn a shown control into a hidden one: its root must also be that of the
    // current screen.
    if (result && (m_flags & kVisibleIfCurrent)) {
        tMLScreen* current = MenuLib_GetCurrentScreen();
        result = current && current->GetRoot() == GetRoot();
    }
    SetFlag(kVisible, result);
    if (!result && !(m_flags & kTransitionHidden))
        m_transition = 0;
    // The flag is already updated here, so OnShownChanged runs with the new state in place.
    if (result != was) {
        OnShownChanged(result, false);
        if (g_mlRefreshingScreen)
            g_mlRefreshingScreen->AddRefreshFlags(tMLScreen::kLayoutOnce);
    }
    return result || ((m_flags & kTransitionHidden) && m_transition > 0);
}

// A stale, forced or kTextUpdate control reads its bindings again and then refreshes its children.
// Any other control just passes the call down.
void tMLBaseControl::Refresh(bool force)
{
    if (m_flags & kStale) {
        m_flags &= ~kStale;
    } else if (!force && !(m_flags & kTextUpdate)) {
        // Hidden children are skipped but marked stale, so the first refresh to reach them once
        // shown does the full work even without force.
        for (tMLBaseControl* c = m_child; c; c = c->m_next) {
            if (c->IsShown())
                c->Refresh(false);
            else
                c->m_flags |= kStale;
        }
        return;
    }
    tPXVars* vars = nullptr;
    if (!m_stateSetBinding.empty()) {
        tPXVars::tEntry* e = ResolveBinding(kBindStateSet, m_stateSetBinding, &vars);
        // Only integer words are taken, and only their low byte: 258 gives state set 2.
        if (e && (e->Type() == tPXVars::kInt || e->Type() == tPXVars::kVarSize12))
            if (const uint32_t* word = MLRefreshValueWord(vars, e, GetRowIndex()))
                m_stateSet = uint8_t(*word);
    }
    if (!m_checkedBinding.empty()) {
        tPXVars::tEntry* e = ResolveBinding(kBindChecked, m_checkedBinding, &vars);
        const bool checked = EvaluateCondition(e, vars, (m_conditionOps >> 4) & 15, m_selectFnParam);
        if (checked != IsChecked())
            SetChecked(checked);
    }
    if (!m_disabledBinding.empty()) {
        tPXVars::tEntry* e = ResolveBinding(kBindDisabled, m_disabledBinding, &vars);
        SetDisabled(EvaluateCondition(e, vars, (m_conditionOps >> 8) & 15, m_selectFnParam));
    }
    bool changed = false;
    if (const tDataType* type = GetDataType()) {
        // SetDataType is run again to set up the text before Update writes to it.
        if (!m_hasText)
            SetDataType(m_dataType);
        changed = type->Update(this);
    }
    // Visibility is settled before a child is refreshed, so a hidden subtree costs one test and a
    // stale mark.
    for (tMLBaseControl* c = m_child; c; c = c->m_next) {
        if (c->UpdateVisibility())
            c->Refresh(true);
        else
            c->m_flags |= kStale;
    }
    if (changed && g_mlRefreshingScreen)
        g_mlRefreshingScreen->AddRefreshFlags(tMLScreen::kLayoutOnce);
}

const tMLBaseControl::tDataType* tMLBaseControl::GetDataType() const
{
    return m_dataType == tDataType::kNone ? nullptr : tDataType::Get(m_dataType);
}

// Asks for zero text capacity where a data type had set it, sparing controls with sub text, and
// then goes through the whole subtree.
void tMLBaseControl::ReleaseResources()
{
    const tDataType* type = GetDataType();
    if (type && type->GetTextSize() != 0 && !m_hasSubText)
        SetTextCapacity(0, 0, false, false);
    for (tMLBaseControl* c = m_child; c; c = c->m_next)
        c->ReleaseResources();
}

void tMLBaseControl::SetDataType(int32_t index)
{
    // An index with no registered type is stored as kNone, so m_dataType does not keep an unknown
    // index.
    const tDataType* type = index == tDataType::kNone ? nullptr : tDataType::Get(index);
    if (!type) {
        m_dataType = uint8_t(tDataType::kNone);
        return;
    }
    // Negative sizes pass this test too; the size-setting types use them and still need InitText
    // to seed m_dataCache. Capacity is set before InitText because that writes the first text.
    if (type->GetTextSize() != 0) {
        SetTextCapacity(type->GetTextSize(), m_subTextCapacity, true, true);
        type->InitText(this);
    }
    m_dataType = uint8_t(index);
}

