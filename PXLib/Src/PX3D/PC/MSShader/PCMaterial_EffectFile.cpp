// Effect files: the line parser, variables, fix-ups and binding to the
// render-state machine.

#include "PCMaterial_EffectFile.h"

#include <strings.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string_view>

#include "MS3DDevice.h"
#include "MSInclude.h"
#include "PCBitmap.h"
#include "PXBitmap.h"
#include "PXDebug.h"
#include "PXIni.h"

namespace {

// ---------------------------------------------------------------- debug output

std::mutex g_sinkLock;
// Read and replaced only under g_sinkLock; while it is null, messages go to PXDebug_Printf.
tMSEffectDebugSink g_sink = nullptr;
// Handed back to the sink unchanged with every message; set together with g_sink under the lock,
// so the two always belong together.
void* g_sinkUser = nullptr;

// ---------------------------------------------------------------- text helpers

bool IsSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimLeft(std::string_view s)
{
    while (!s.empty() && IsSpaceOrTab(s.front()))
        s.remove_prefix(1);
    return s;
}

std::string_view Trim(std::string_view s)
{
    s = TrimLeft(s);
    while (!s.empty() && (IsSpaceOrTab(s.back())))
        s.remove_suffix(1);
    return s;
}

// The character after the word must not continue a name: "texture tA" starts with the word
// texture, "textureCUBE tA" does not.
bool StartsWithWord(std::string_view line, std::string_view word)
{
    if (line.size() < word.size() || line.substr(0, word.size()) != word)
        return false;
    return line.size() == word.size() || !(std::isalnum(uint8_t(line[word.size()])) || line[word.size()] == '_');
}

bool StartsNoCase(std::string_view s, std::string_view prefix)
{
    return s.size() >= prefix.size() && strncasecmp(s.data(), prefix.data(), prefix.size()) == 0;
}

bool IsNameChar(char c) { return std::isalnum(uint8_t(c)) || c == '_'; }

// The next word made of name characters, skipping blanks before it.
std::string_view NextName(std::string_view* s)
{
    *s = TrimLeft(*s);
    // If no name character follows the blanks, the result is empty and only the blanks are
    // consumed; callers test for that.
    size_t n = 0;
    while (n < s->size() && IsNameChar((*s)[n]))
        ++n;
    std::string_view word = s->substr(0, n);
    s->remove_prefix(n);
    return word;
}

// The text up to the first ';' (or all of it), trimmed.
std::string_view CutSemicolon(std::string_view s)
{
    size_t semi = s.find(';');
    return Trim(semi == std::string_view::npos ? s : s.substr(0, semi));
}

void CopyName(char* out, size_t size, std::string_view name)
{
    // A view has no terminator, so the precision limits what is read; names longer than size - 1
    // are cut.
    snprintf(out, size, "%.*s", int(std::min(name.size(), size - 1)), name.data());
}

// Skips an operator word such as "=" after a state name.
std::string_view SkipOperator(std::string_view s)
{
    s = TrimLeft(s);
    // The stop characters are those that can begin a value, so "= -1" leaves "-1" and "=.5" leaves
    // ".5".
    while (!s.empty() && !IsSpaceOrTab(s.front()) && !IsNameChar(s.front()) && s.front() != '(' && s.front() != '<' &&
           s.front() != '-' && s.front() != '.')
        s.remove_prefix(1);
    return TrimLeft(s);
}

// Converts a state value: ';' cut, a #define of the include files put in its
// place, then read by the state's kind.
uint32_t StateValue(std::string_view text, int kind)
{
    // The semicolon and blanks go first, so that the define lookup sees the bare value.
    std::string value(CutSemicolon(text));
    MSInclude_Get().SubstituteDefine(&value);
    return MS3DState_TextToValue(value.c_str(), kind);
}

// ---------------------------------------------------------------- the line reader

class tLineReader {
public:
    // A null text is read as an empty one whatever length came with it. The text is not copied and
    // must outlive the reader and the lines it returns.
    tLineReader(const char* text, size_t length) : m_text(text ? text : ""), m_length(text ? length : 0) {}
    // The next non-empty line; false at the end. Lines longer than the limit
    // are skipped with a debug line.
    bool Next(std::string_view* line)
    {
        while (m_pos < m_length) {
            size_t start = m_pos;
            // A zero byte ends a line like a line break does, and reading continues behind it up
            // to the given length.
            while (m_pos < m_length && m_text[m_pos] != '\r' && m_text[m_pos] != '\n' && m_text[m_pos] != '\0')
                ++m_pos;
            size_t end = m_pos;
            if (m_pos < m_length)
                ++m_pos;
            ++m_lineNumber;
            // "\r\n" ends two pieces, the second of them empty, and is dropped here like a blank
            // line.
            if (end == start)
                continue;
            if (end - start > kPCMaterial_LineMax) {
                MSEffect_Debug("Effect line %u longer than %zu characters skipped\n", m_lineNumber,
                               kPCMaterial_LineMax);
                continue;
            }
            *line = std::string_view(m_text + start, end - start);
            return true;
        }
        return false;
    }

private:
    const char* m_text;
    size_t m_length;
    size_t m_pos = 0;
    unsigned m_lineNumber = 0;
};

// ---------------------------------------------------------------- state names

// The row whose device name, less its prefix, is `name` (any case: pass
// lines are upper-cased before, sampler lines are not); -1 for none.
template <class Name>
int FindState(std::string_view name, int count, Name rowName)
{
    for (int i = 0; i < count; ++i) {
        const char* full = rowName(i);
        // The prefix runs to the first underscore, so D3DRS_ZENABLE is found as ZENABLE. Comparing
        // the lengths keeps a mere beginning of a name from matching, and rows without a name are
        // passed over.
        const char* bare = full ? strchr(full, '_') : nullptr;
        if (bare && strlen(bare + 1) == name.size() && strncasecmp(bare + 1, name.data(), name.size()) == 0)
            return i;
    }
    return -1;
}

int FindRenderState(std::string_view name)
{
    return FindState(name, kMS3DState_RenderStateCount, [](int i) {
        // This row gets its name here instead of from the table, so that effect text can address
        // it as ALPHATOCOVERAGE.
        return i == kMS3DState_AlphaToCoverageRow ? "D3DRS_ALPHATOCOVERAGE" : MS3DState_GetRenderStateRow(i).name;
    });
}

int FindStageState(std::string_view name)
{
    return FindState(name, kMS3DState_TextureStageStateCount,
                     [](int i) { return MS3DState_GetTextureStageStateRow(i).name; });
}

int FindSamplerState(std::string_view name)
{
    return FindState(name, kMS3DState_SamplerStateCount, [](int i) { return MS3DState_GetSamplerStateRow(i).name; });
}

bool ConfigTest(int32_t left, std::string_view op, int32_t right, bool* known)
{
    *known = true;
    // `known` tells a failed comparison from an operator that was not recognised; ReadAnnotations
    // disables a technique only for the first.
    if (op == "=" || op == "==")
        return left == right;
    if (op == "!=")
        return left != right;
    if (op == "<=")
        return left <= right;
    if (op == ">=")
        return left >= right;
    if (op == "<")
        return left < right;
    if (op == ">")
        return left > right;
    *known = false;
    return true;
}

// The text between the quotes after `word` in `text`, or empty.
bool QuotedAfter(std::string_view text, size_t at, std::string_view* out)
{
    // The quotes need not follow `at` directly; the first pair behind it is taken. `out` is not
    // written on failure.
    size_t open = text.find('"', at);
    if (open == std::string_view::npos)
        return false;
    size_t close = text.find('"', open + 1);
    if (close == std::string_view::npos)
        return false;
    *out = text.substr(open + 1, close - open - 1);
    return true;
}

bool HasWord(std::string_view text, std::string_view word)
{
    for (size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
        // Both neighbours must be no name characters, so FOG is not found inside NOFOG. The search
        // then goes on one character later, as a whole word may still follow.
        bool before = at == 0 || !IsNameChar(text[at - 1]);
        bool after = at + word.size() >= text.size() || !IsNameChar(text[at + word.size()]);
        if (before && after)
            return true;
    }
    return false;
}

// The text after "WORD = " in `text` (blanks around '=' optional).
bool ValueAfter(std::string_view text, std::string_view word, std::string_view* out)
{
    for (size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
        if (at > 0 && IsNameChar(text[at - 1]))
            continue;
        std::string_view rest = TrimLeft(text.substr(at + word.size()));
        // The word must be followed by '=', so COLOR does not match "COLORS = 1". In "COLOR = 1
        // TEXCOORD = 2" the value of COLOR is "1".
        if (rest.empty() || rest.front() != '=')
            continue;
        rest = TrimLeft(rest.substr(1));
        size_t n = 0;
        while (n < rest.size() && !IsSpaceOrTab(rest[n]) && rest[n] != '"' && rest[n] != ';')
            ++n;
        *out = rest.substr(0, n);
        return true;
    }
    return false;
}

// Fills a technique from its joined annotation text. An annotation that is absent leaves its field
// as the technique was created, and text in an unknown form is passed over.
void ReadAnnotations(tPCMaterial_Technique* t, std::string_view text)
{
    if (HasWord(text, "MultiTarget"))
        t->multiTarget = true;
    std::string_view value;
    if (ValueAfter(text, "WorldSpace", &value))
        t->worldSpace = strtof(std::string(value).c_str(), nullptr);
    size_t at = text.find("Config");
    std::string_view quoted;
    if (at != std::string_view::npos && QuotedAfter(text, at, &quoted)) {
        std::string_view rest = quoted;
        std::string_view key = NextName(&rest);
        rest = TrimLeft(rest);
        size_t n = 0;
        // The operator ends at a blank, a digit or '-', so blanks around it are optional: "Foo>=2"
        // splits into Foo, ">=" and 2.
        while (n < rest.size() && !IsSpaceOrTab(rest[n]) && !std::isdigit(uint8_t(rest[n])) && rest[n] != '-')
            ++n;
        std::string_view op = rest.substr(0, n);
        int32_t right = int32_t(strtol(std::string(TrimLeft(rest.substr(n))).c_str(), nullptr, 0));
        // A setting the ini does not have leaves the technique enabled, as does an unknown
        // operator.
        const tPXIni::tVariable* v = key.empty() ? nullptr : PXIni_FindVariable("config", std::string(key).c_str());
        bool known = false;
        if (v && !ConfigTest(v->GetInt(), op, right, &known) && known)
            t->enabled = false;
    }
    at = text.find("UserTexture");
    if (at != std::string_view::npos && QuotedAfter(text, at, &quoted))
        CopyName(t->userTexture, sizeof t->userTexture, quoted);
    at = text.find("MSInterface");
    if (at != std::string_view::npos && QuotedAfter(text, at, &quoted)) {
        static const struct {
            const char* word;
            uint32_t flag;
        } kWords[] = {{"PPL", kMSInterface_PPL},         {"PSIZE", kMSInterface_PSIZE},
                      {"NOLIGHTING", kMSInterface_NOLIGHTING}, {"NOFOG", kMSInterface_NOFOG},
                      {"AUTORGB", kMSInterface_AUTORGB}, {"AUTOUV", kMSInterface_AUTOUV}};
        // The quoted list is complete in itself: a listed word sets its flag and a missing one
        // clears it. Without an MSInterface annotation the flags are not touched.
        for (const auto& w : kWords) {
            if (HasWord(quoted, w.word))
                t->interfaceFlags |= w.flag;
            else
                t->interfaceFlags &= ~w.flag;
        }
        if (ValueAfter(quoted, "COLOR", &value))
            t->colorRegister = uint32_t(strtoul(std::string(value).c_str(), nullptr, 0));
        if (ValueAfter(quoted, "TEXCOORD", &value))
            t->texCoordRegister = uint32_t(strtoul(std::string(value).c_str(), nullptr, 0));
        // Exactly four characters are packed with the first in the top byte, so "ABCD" becomes
        // 0x41424344; any other length is ignored.
        if (ValueAfter(quoted, "NORMALMAPTEXC", &value) && value.size() == 4) {
            t->normalMapTexCoord = (uint32_t(uint8_t(value[0])) << 24) | (uint32_t(uint8_t(value[1])) << 16) |
                                   (uint32_t(uint8_t(value[2])) << 8) | uint32_t(uint8_t(value[3]));
        }
    }
}

// Techniques and their passes each lose one reference; at zero they go.
void FreeTechnique(tPCMaterial_Technique* t)
{
    if (!t)
        return;
    // Passes are counted apart from their technique, and Instantiate adds one reference to each of
    // them, so every file that lists the technique gives back one of each.
    for (tPCMaterial_Pass* p = t->passes; p;) {
        // Taken before the pass may be deleted.
        tPCMaterial_Pass* next = p->next;
        if (--p->refCount <= 0)
            delete p;
        p = next;
    }
    if (--t->refCount <= 0)
        delete t;
}

}  // namespace

// ---------------------------------------------------------------- debug output

void MSEffect_SetDebugSink(tMSEffectDebugSink sink, void* user)
{
    std::lock_guard<std::mutex> hold(g_sinkLock);
    g_sink = sink;
    g_sinkUser = user;
}

void MSEffect_Debug(const char* format, ...)
{
    // Longer messages are cut to 1023 characters.
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The lock stays held during the sink call, so a sink cannot be replaced while it runs. The
    // mutex is not recursive: a sink must not call MSEffect_Debug or MSEffect_SetDebugSink.
    std::lock_guard<std::mutex> hold(g_sinkLock);
    if (g_sink)
        g_sink(text, g_sinkUser);
    else
        PXDebug_Printf("%s", text);
}

// ---------------------------------------------------------------- variables

tPCMaterial_Variable::tPCMaterial_Variable(uint32_t k, const char* n) : kind(k)
{
    snprintf(name, sizeof name, "%s", n ? n : "");
}

// The variable holds one reference on its bitmap. Setting the same bitmap again changes no count,
// and null releases the old one.
void tPCMaterial_Texture::SetBitmap(tPXBitmap* b)
{
    if (b == bitmap)
        return;
    // The new bitmap is referenced before the old one is released, so the old one's release cannot
    // take the new one with it.
    if (b)
        b->AddRef();
    tPXBitmap* old = bitmap;
    bitmap = b;
    if (old)
        old->DropRef();
}

tPCMaterial_Variable* tPCMaterial_Texture::Clone() const
{
    auto* t = new tPCMaterial_Texture(name);
    // Going through SetBitmap gives the clone a reference of its own. The link to a sampler is not
    // copied here; Instantiate sets it once all variables exist.
    t->SetBitmap(bitmap);
    return t;
}

tPCMaterial_Variable* tPCMaterial_Sampler::Clone() const
{
    auto* s = new tPCMaterial_Sampler(name);
    snprintf(s->textureName, sizeof s->textureName, "%s", textureName);
    // The clone has its own state block, so texture fix-ups of an instance must point at this one
    // and not at the source's.
    s->states.Copy(states);
    return s;
}

// `value` points at the object's own storage until SetMatrix supplies another matrix; the storage
// starts as identity.
tPCMaterial_Matrix::tPCMaterial_Matrix(const char* n) : tPCMaterial_Variable(kPCMaterial_MatrixKind, n), value(&storage)
{
    storage = msmatrix();
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            storage.m[i][j] = i == j ? 1.0f : 0.0f;
}

tPCMaterial_Variable* tPCMaterial_Matrix::Clone() const
{
    auto* m = new tPCMaterial_Matrix(name);
    m->storage = storage;
    // A matrix using its own storage must point at the clone's storage, or it would depend on the
    // source object's lifetime. A matrix supplied from outside is shared by both.
    m->value = value == &storage ? &m->storage : value;
    return m;
}

// ---------------------------------------------------------------- fix-ups

namespace {

template <class T>
tPCMaterial_FixUp* CloneFixUp(const T& from, tPCMaterial_EffectFile& instance, uint32_t kind)
{
    // Looks the variable up again by name and kind in the instance, so the instance's variables
    // must have been cloned already. Null means there is none.
    tPCMaterial_Variable* v = instance.FindVariable(from.name, kind);
    if (!v)
        return nullptr;
    // The copy takes over target and other settings; the two pointers that belong to the source
    // file are replaced below.
    auto* c = new T(from);
    c->variable = v;
    c->next = nullptr;
    return c;
}

}  // namespace

void tPCMaterial_MatrixFixUp::Undo(tMS3DStateMachine& machine) { machine.SetTextureTransform(target, nullptr); }
tPCMaterial_FixUp* tPCMaterial_MatrixFixUp::Clone(tPCMaterial_EffectFile& instance) const
{
    return CloneFixUp(*this, instance, kPCMaterial_MatrixKind);
}
void tPCMaterial_MatrixFixUp::Apply(tMS3DStateMachine& machine)
{
    // The pointer is read at each Apply, so a matrix set after parsing is used from the next pass
    // on.
    machine.SetTextureTransform(target, static_cast<tPCMaterial_Matrix*>(variable)->value);
}

void tPCMaterial_TextureFixUp::Undo(tMS3DStateMachine& machine) { machine.SetTexture(target, nullptr); }
tPCMaterial_FixUp* tPCMaterial_TextureFixUp::Clone(tPCMaterial_EffectFile& instance) const
{
    auto* c = static_cast<tPCMaterial_TextureFixUp*>(CloneFixUp(*this, instance, kPCMaterial_TextureKind));
    if (c) {
        // The copied pointer still refers to the source file's sampler. It is looked up again
        // through the texture's link, which Instantiate has to re-bind before it clones the
        // fix-ups.
        auto* s = c->variable->linked ? instance.FindVariable(c->variable->linked->name, kPCMaterial_SamplerKind) : nullptr;
        c->samplerStates = s ? &static_cast<tPCMaterial_Sampler*>(s)->states : nullptr;
    }
    return c;
}
namespace {

// The sampler states a texture fix-up requests: the bitmap's, then the
// effect sampler's own over them, each state once with its last value.
// What goes in is kept per thread with what came out: the meshes of a model
// usually bind the same bitmap through the same sampler one after another.
struct tMergedSamplerStates {
    // Blocks with more entries than this are merged anew each time instead of being remembered.
    static constexpr uint32_t kMaxOwn = 16;
    bool valid = false;
    bool bitmap = false;
    uint8_t header[5] = {};
    uint32_t ownCount = 0;
    tMS3DStateBlock::SamplerState own[kMaxOwn];
    uint32_t count = 0;
    tMS3DSamplerValue states[kMS3DState_SamplerStateCount];

    // Gathers the header fields Merge reads. A further field used there must be added here too, or
    // Same would accept an outdated result.
    static void HeaderBytes(const tPXBitmapHeader& h, uint8_t (&out)[5])
    {
        out[0] = h.clampX;
        out[1] = h.clampY;
        out[2] = h.filterMode;
        out[3] = h.mipFilter;
        out[4] = h.mipBias;
    }
    // Compares contents, not addresses, so different bitmaps with equal settings share one result,
    // and a changed header or block is noticed. Without a bitmap the header bytes do not matter.
    bool Same(const tPXBitmap* b, const uint8_t (&h)[5], const tMS3DStateBlock* block) const
    {
        const uint32_t n = block ? block->samplerStateCount : 0;
        return valid && bitmap == (b != nullptr) && (!b || std::memcmp(header, h, sizeof header) == 0) &&
               ownCount == n && (n == 0 || std::memcmp(own, block->samplerStates, sizeof *own * n) == 0);
    }
    void Merge(const tPXBitmap* b, const uint8_t (&h)[5], const tMS3DStateBlock* block)
    {
        using namespace plat::d3d;
        int8_t at[kMS3DState_SamplerStateCount];  // each state's place in `states`, or -1
        std::fill(std::begin(at), std::end(at), int8_t(-1));
        count = 0;
        auto put = [&](uint32_t state, uint32_t value) {
            if (state >= uint32_t(kMS3DState_SamplerStateCount))
                return;  // no such state: the machine refuses it
            // The first value given for a state fixes its place and later ones only replace the
            // value, so `count` cannot pass the number of states.
            if (at[state] < 0) {
                at[state] = int8_t(count);
                states[count++].state = state;
            }
            states[at[state]].value = value;
        };
        // Without a bitmap none of these defaults go in, and only the sampler's own states are
        // requested.
        if (b) {
            const tPXBitmapHeader& hd = b->Header();
            put(D3DSAMP_ADDRESSU, hd.clampX ? D3DTADDRESS_CLAMP : D3DTADDRESS_WRAP);
            put(D3DSAMP_ADDRESSV, hd.clampY ? D3DTADDRESS_CLAMP : D3DTADDRESS_WRAP);
            // The device settings' filtering choice is not kept in this build: 1.
            put(D3DSAMP_MAXANISOTROPY, 1);
            const uint32_t filter = hd.filterMode == 1 ? D3DTEXF_LINEAR : D3DTEXF_POINT;
            put(D3DSAMP_MAGFILTER, filter);
            put(D3DSAMP_MINFILTER, filter);
            put(D3DSAMP_MIPFILTER, hd.mipFilter == 1 ? D3DTEXF_POINT : hd.mipFilter == 2 ? D3DTEXF_LINEAR : D3DTEXF_NONE);
            // Bytes 0 and 128 request no bias. Others count in steps of 1/32 around 128: 160 gives
            // 1.0 and 96 gives -1.0.
            if (hd.mipBias != 0 && hd.mipBias != 128) {
                float bias = (float(hd.mipBias) - 128.0f) / 32.0f;
                uint32_t bits;
                // The state takes a 32-bit word holding the float's bit pattern, not a converted
                // integer.
                memcpy(&bits, &bias, 4);
                put(D3DSAMP_MIPMAPLODBIAS, bits);
            }
        }
        // Coming after the bitmap's settings, these win. Entries for other samplers are left to
        // Apply, which sets them one by one.
        if (block)
            for (uint32_t i = 0; i < block->samplerStateCount; ++i)
                if (block->samplerStates[i].sampler == 0)
                    put(block->samplerStates[i].state, block->samplerStates[i].value);
        const uint32_t n = block ? block->samplerStateCount : 0;
        // An oversized block still gives a correct merge, but its entries do not fit in `own`, so
        // the next Same has to fail.
        valid = n <= kMaxOwn;
        bitmap = b != nullptr;
        std::memcpy(header, h, sizeof header);
        ownCount = n;
        if (valid && n)
            std::copy(block->samplerStates, block->samplerStates + n, own);
    }
};

}  // namespace

void tPCMaterial_TextureFixUp::Apply(tMS3DStateMachine& machine)
{
    tPXBitmap* bitmap = static_cast<tPCMaterial_Texture*>(variable)->bitmap;
    machine.SetTexture(target, bitmap ? bitmap->DeviceTexture() : nullptr);
    // One result per thread, shared by all texture fix-ups that run on it; no lock is needed.
    thread_local tMergedSamplerStates merged;
    // Stays all zero without a bitmap, a case Same tells apart by its own flag.
    uint8_t header[5] = {};
    if (bitmap)
        tMergedSamplerStates::HeaderBytes(bitmap->Header(), header);
    if (!merged.Same(bitmap, header, samplerStates))
        merged.Merge(bitmap, header, samplerStates);
    // States the effect gives other samplers, counted from this one.
    if (samplerStates)
        for (uint32_t i = 0; i < samplerStates->samplerStateCount; ++i) {
            const auto& s = samplerStates->samplerStates[i];
            // The sampler numbers are relative: an entry for sampler 1 under target 2 is set on
            // sampler 3.
            if (s.sampler != 0)
                machine.SetSamplerState(s.sampler + target, s.state, s.value);
        }
    machine.SetSamplerStates(target, merged.states, merged.count);
}

void tPCMaterial_TextureStageStateFixUp::Undo(tMS3DStateMachine& machine)
{
    // Stages from 4 upwards share the last column of the defaults.
    machine.SetTextureStageState(target, state, MS3DState_GetTextureStageStateRow(int(state)).defaults[std::min(target, 4u)]);
}
tPCMaterial_FixUp* tPCMaterial_TextureStageStateFixUp::Clone(tPCMaterial_EffectFile& instance) const
{
    return CloneFixUp(*this, instance, kPCMaterial_DWordKind);
}
void tPCMaterial_TextureStageStateFixUp::Apply(tMS3DStateMachine& machine)
{
    // The value is read at Apply, so a SetDWord made between two passes reaches the next one.
    machine.SetTextureStageState(target, state, static_cast<tPCMaterial_DWord*>(variable)->value);
}

void tPCMaterial_RenderStateFixUp::Undo(tMS3DStateMachine& machine)
{
    // For this kind `target` is a render state row, not a stage.
    machine.SetRenderState(target, machine.GetDefaultRenderState(target));
}
tPCMaterial_FixUp* tPCMaterial_RenderStateFixUp::Clone(tPCMaterial_EffectFile& instance) const
{
    return CloneFixUp(*this, instance, kPCMaterial_DWordKind);
}
void tPCMaterial_RenderStateFixUp::Apply(tMS3DStateMachine& machine)
{
    machine.SetRenderState(target, static_cast<tPCMaterial_DWord*>(variable)->value);
}

// ---------------------------------------------------------------- the parser

class tMSEffectParser {
public:
    // The text is only viewed and must stay alive until Run returns. The recorder turns state
    // calls into entries of a block, which is how samplers and passes are filled.
    tMSEffectParser(tPCMaterial_EffectFile* file, const char* text, size_t length)
        : m_file(file), m_reader(text, length), m_recorder(nullptr, false, false)
    {
    }

    // Declarations are recognised only at the very start of a line, since the line is not trimmed.
    // Their order matters: links and fix-ups search the variables read so far, so textures come
    // before samplers and both before techniques.
    void Run()
    {
        std::string_view line;
        while (m_reader.Next(&line)) {
            if (Trim(line) == ";")
                continue;
            if (StartsWithWord(line, "textureCUBE") || StartsWithWord(line, "texture")) {
                std::string_view rest = line.substr(line.find_first_of(" \t") == std::string_view::npos
                                                        ? line.size()
                                                        : line.find_first_of(" \t"));
                std::string_view name = NextName(&rest);
                // A texture declared again keeps the first variable, along with any sampler
                // already linked to it.
                if (!name.empty() && !m_file->FindVariable(std::string(name).c_str(), kPCMaterial_TextureKind))
                    m_file->AddVariable(new tPCMaterial_Texture(std::string(name).c_str()));
            } else if (StartsWithWord(line, "samplerCUBE") || StartsWithWord(line, "sampler")) {
                Sampler(line);
            } else if (StartsWithWord(line, "matrix")) {
                std::string_view rest = line.substr(6);
                std::string_view name = NextName(&rest);
                // Repeated names are not checked here; FindVariable returns the first match, so a
                // later one of the same kind is not found by name.
                if (!name.empty())
                    m_file->AddVariable(new tPCMaterial_Matrix(std::string(name).c_str()));
            } else if (StartsWithWord(line, "dword")) {
                std::string_view rest = line.substr(5);
                std::string_view name = NextName(&rest);
                rest = TrimLeft(rest);
                if (!name.empty() && !rest.empty() && rest.front() == '=') {
                    std::string value(CutSemicolon(rest.substr(1)));
                    // Base 0 accepts decimal, 0x and leading-zero octal, so "dword X = 0x10;"
                    // stores 16.
                    m_file->AddVariable(new tPCMaterial_DWord(std::string(name).c_str(),
                                                              uint32_t(strtoul(value.c_str(), nullptr, 0))));
                }
            } else if (StartsWithWord(line, "string")) {
                std::string_view rest = line.substr(6);
                std::string_view name = NextName(&rest);
                rest = TrimLeft(rest);
                if (!name.empty() && !rest.empty() && rest.front() == '=') {
                    std::string_view value = CutSemicolon(rest.substr(1));
                    // Quotes are removed only as a pair; any other value is stored as it stands.
                    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                        value = value.substr(1, value.size() - 2);
                    m_file->AddVariable(new tPCMaterial_String(std::string(name).c_str(), std::string(value)));
                }
            } else if (StartsWithWord(line, "technique")) {
                Technique(line);
            }
        }
    }

private:
    void Sampler(std::string_view line)
    {
        std::string_view rest = line.substr(line.find_first_of(" \t") == std::string_view::npos
                                                ? line.size()
                                                : line.find_first_of(" \t"));
        std::string_view name = NextName(&rest);
        if (name.empty())
            return;
        auto* sampler = new tPCMaterial_Sampler(std::string(name).c_str());
        // Added before the rest is looked at, so a sampler without a state block still exists and
        // simply has no states.
        m_file->AddVariable(sampler);
        rest = TrimLeft(rest);
        if (rest.empty() || rest.front() != '=')
            return;
        rest = rest.substr(1);
        if (NextName(&rest) != "sampler_state")
            return;
        // The block: "{", state lines, "};".
        m_recorder.BeginRecord(&sampler->states);
        std::string_view l;
        // State lines go into the sampler's block until the closing brace or the end of the text;
        // EndRecord is reached in both cases.
        while (m_reader.Next(&l)) {
            std::string_view t = TrimLeft(l);
            if (t.substr(0, 2) == "};" || t == "}")
                break;
            if (t == "{")
                continue;
            if (StartsWithWord(t, "Texture")) {
                std::string_view v = t.substr(7);
                // The name may stand in round or angle brackets, so "Texture = <tA>;" and "Texture
                // = (tA);" both give tA.
                size_t open = v.find_first_of("(<");
                if (open == std::string_view::npos)
                    continue;
                std::string_view inner = v.substr(open + 1);
                std::string_view texName = NextName(&inner);
                CopyName(sampler->textureName, sizeof sampler->textureName, texName);
                // This link is how a texture fix-up later finds the sampler states. It is made
                // only if the texture was declared above the sampler.
                if (tPCMaterial_Variable* tex = m_file->FindVariable(sampler->textureName, kPCMaterial_TextureKind))
                    tex->linked = sampler;
                continue;
            }
            std::string_view s = t;
            std::string_view stateName = NextName(&s);
            int state = FindSamplerState(stateName);
            if (state < 0)
                continue;
            // Recorded for sampler 0, meaning the sampler of whichever stage the texture is bound
            // to; the texture fix-up puts in the real number.
            m_recorder.SetSamplerState(0, uint32_t(state),
                                       StateValue(SkipOperator(s), MS3DState_GetSamplerStateRow(state).kind));
        }
        m_recorder.EndRecord();
    }

    void Technique(std::string_view line)
    {
        auto* t = new tPCMaterial_Technique;
        // The file owns the technique from here on, so the early return below leaks nothing.
        m_file->m_techniques.push_back(t);
        std::string_view rest = line.substr(9);
        CopyName(t->name, sizeof t->name, NextName(&rest));
        // Annotations up to the line "{".
        std::string annotations(rest);
        std::string_view l;
        bool open = false;
        while (m_reader.Next(&l)) {
            if (Trim(l) == "{") {
                open = true;
                break;
            }
            // Lines are joined with a blank, so that annotations spread over several lines read as
            // one text without words running together.
            annotations += ' ';
            annotations += l;
        }
        if (annotations.find('<') != std::string::npos)
            ReadAnnotations(t, annotations);
        // The text ended before an opening brace: the technique stays listed with its annotations
        // but has no passes.
        if (!open)
            return;
        // Appending at the tail keeps the passes in file order, which is the order GetPass counts
        // in.
        tPCMaterial_Pass** tail = &t->passes;
        while (m_reader.Next(&l)) {
            std::string_view s = TrimLeft(l);
            if (!s.empty() && s.front() == '}')
                break;
            if (StartsWithWord(s, "pass")) {
                auto* p = new tPCMaterial_Pass;
                std::string_view r = s.substr(4);
                CopyName(p->name, sizeof p->name, NextName(&r));
                *tail = p;
                tail = &p->next;
                ++t->passCount;
                Pass(p);
            }
        }
    }

    void Pass(tPCMaterial_Pass* p)
    {
        std::string_view l;
        if (!m_reader.Next(&l))
            return;
        // The line just read is consumed in either case; Technique continues with the one after
        // it.
        if (Trim(l) != "{") {
            // A pass without its own "{" line: read nothing more for it.
            return;
        }
        // A pass is itself a state block, so the plain state lines are recorded straight into it,
        // ready for ApplyBlock.
        m_recorder.BeginRecord(p);
        while (m_reader.Next(&l)) {
            std::string_view s = TrimLeft(l);
            if (!s.empty() && s.front() == '}')
                break;
            PassLine(p, s);
        }
        m_recorder.EndRecord();
    }

    // Expects the form "= compile vs_1_1 Main(", which gives profile vs_1_1 and entry Main. What
    // follows the bracket is not read, and a line of another form changes nothing.
    void ShaderLine(tPCMaterial_Pass* p, std::string_view s, bool pixel)
    {
        std::string_view r = SkipOperator(s);
        if (NextName(&r) != "compile")
            return;
        std::string_view profile = NextName(&r);
        std::string_view entry = NextName(&r);
        r = TrimLeft(r);
        if (profile.empty() || entry.empty() || r.empty() || r.front() != '(')
            return;
        // Skipped rather than cut, because a shortened name would ask for a different profile or
        // entry.
        if (profile.size() > kPCMaterial_ProfileMax || entry.size() > kPCMaterial_EntryMax) {
            MSEffect_Debug("Effect %s pass %s: shader %.*s %.*s too long, line skipped\n", m_file->m_name, p->name,
                           int(profile.size()), profile.data(), int(entry.size()), entry.data());
            return;
        }
        CopyName(pixel ? p->psProfile : p->vsProfile, kPCMaterial_ProfileMax + 1, profile);
        CopyName(pixel ? p->psEntry : p->vsEntry, kPCMaterial_EntryMax + 1, entry);
    }

    // Handles lines such as "Texture[1] = <tTexture1>;", which gives target 1 and the variable
    // tTexture1. PassLine has made sure that a '<' with a later '>' is present.
    void FixUpLine(tPCMaterial_Pass* p, std::string_view s)
    {
        std::string_view r = s;
        std::string_view keyword = NextName(&r);
        uint32_t target = 0;
        r = TrimLeft(r);
        if (!r.empty() && r.front() == '[') {
            // The number ends at the bracket by itself, as strtoul stops at the first character
            // that is no digit.
            target = uint32_t(strtoul(std::string(r.substr(1)).c_str(), nullptr, 0));
        }
        size_t lt = s.find('<'), gt = s.find('>', lt);
        std::string varName(Trim(s.substr(lt + 1, gt - lt - 1)));
        tPCMaterial_FixUp* f = nullptr;
        uint32_t kind = 0;
        if (keyword == "TextureTransform") {
            f = new tPCMaterial_MatrixFixUp;
            kind = kPCMaterial_MatrixKind;
        } else if (keyword == "Texture") {
            f = new tPCMaterial_TextureFixUp;
            kind = kPCMaterial_TextureKind;
        } else if (keyword == "ColorOp" || keyword == "AlphaOp" || keyword == "ColorArg1" || keyword == "ColorArg2") {
            auto* st = new tPCMaterial_TextureStageStateFixUp;
            st->state = keyword == "ColorOp"     ? plat::d3d::D3DTSS_COLOROP
                        : keyword == "AlphaOp"   ? plat::d3d::D3DTSS_ALPHAOP
                        : keyword == "ColorArg1" ? plat::d3d::D3DTSS_COLORARG1
                                                 : plat::d3d::D3DTSS_COLORARG2;
            f = st;
            kind = kPCMaterial_DWordKind;
        } else if (keyword == "TextureFactor") {
            f = new tPCMaterial_RenderStateFixUp;
            // There is no stage here: the target is the row of the render state that will take the
            // value.
            target = uint32_t(FindRenderState("TEXTUREFACTOR"));
            kind = kPCMaterial_DWordKind;
        } else {
            return;
        }
        // Owns the fix-up from here on, so the return for a missing variable frees it.
        std::unique_ptr<tPCMaterial_FixUp> owned(f);
        tPCMaterial_Variable* v = m_file->FindVariable(varName.c_str(), kind);
        if (!v) {
            MSEffect_Debug("Effect %s pass %s: fix-up %.*s names no variable %s, skipped\n", m_file->m_name,
                           p->name, int(keyword.size()), keyword.data(), varName.c_str());
            return;
        }
        CopyName(f->name, sizeof f->name, varName);
        f->target = target;
        f->variable = v;
        if (auto* tf = dynamic_cast<tPCMaterial_TextureFixUp*>(f)) {
            // The sampler is looked up by name through the texture's link. Without one the pointer
            // is null, and Apply uses the bitmap's settings alone.
            tPCMaterial_Variable* sampler =
                v->linked ? m_file->FindVariable(v->linked->name, kPCMaterial_SamplerKind) : nullptr;
            tf->samplerStates = sampler ? &static_cast<tPCMaterial_Sampler*>(sampler)->states : nullptr;
        }
        // The pass keeps an index and not a pointer, because instances share passes while each has
        // fix-ups of its own. Positions in this list must therefore never shift.
        p->fixUps.push_back(uint32_t(m_file->m_fixUpList.size()));
        if (!m_file->m_fixUpList.empty())
            m_file->m_fixUpList.back()->next = f;
        m_file->m_fixUpList.push_back(std::move(owned));
    }

    void PassLine(tPCMaterial_Pass* p, std::string_view s)
    {
        if (StartsWithWord(s, "VertexShader")) {
            ShaderLine(p, s.substr(12), false);
            return;
        }
        if (StartsWithWord(s, "PixelShader")) {
            // Pixel shaders are read only for effects whose name begins with "ms" in any case; for
            // others the line is dropped. The file's name must be set before parsing.
            if (StartsNoCase(m_file->m_name, "ms"))
                ShaderLine(p, s.substr(11), true);
            return;
        }
        // Tested before the line is upper-cased, since variable names are compared with their
        // case.
        size_t lt = s.find('<');
        if (lt != std::string_view::npos && s.find('>', lt) != std::string_view::npos) {
            FixUpLine(p, s);
            return;
        }
        std::string upper(s);
        for (char& c : upper)
            c = char(std::toupper(uint8_t(c)));
        std::string_view u = upper;
        std::string_view name = NextName(&u);
        u = TrimLeft(u);
        // A bracket after the name marks a texture stage state; without one the name is looked up
        // among the render states.
        if (!u.empty() && u.front() == '[') {
            int state = FindStageState(name);
            if (state < 0)
                return;
            uint32_t stage = uint32_t(strtoul(std::string(u.substr(1)).c_str(), nullptr, 0));
            size_t close = u.find(']');
            // The stage is checked before it serves as an array index and shift count below.
            if (close == std::string_view::npos || stage >= kMS3DState_StageCount)
                return;
            uint32_t value = StateValue(SkipOperator(u.substr(close + 1)), MS3DState_GetTextureStageStateRow(state).kind);
            m_recorder.SetTextureStageState(stage, uint32_t(state), value);
            if (state == plat::d3d::D3DTSS_TEXCOORDINDEX) {
                p->texCoordIndex[stage] = value;
                // The bit makes each stage count once: two lines for stage 2 set bit 4 and raise
                // the count by 1, while the stored index is that of the last line.
                if (!(p->texCoordSet & (1u << stage))) {
                    p->texCoordSet |= uint8_t(1u << stage);
                    ++p->texCoordCount;
                }
            }
            return;
        }
        int row = FindRenderState(name);
        if (row < 0)
            return;
        m_recorder.SetRenderState(uint32_t(row), StateValue(SkipOperator(u), MS3DState_GetRenderStateRow(row).kind));
    }

    tPCMaterial_EffectFile* m_file;
    tLineReader m_reader;
    tMS3DStateMachine m_recorder;  // never reaches a device
};

// ---------------------------------------------------------------- the file

tPCMaterial_Pass* tPCMaterial_Technique::GetPass(uint32_t index) const
{
    // An index past the last pass gives null, which BeginPass and EndPass test for.
    tPCMaterial_Pass* p = passes;
    for (uint32_t i = 0; p && i < index; ++i)
        p = p->next;
    return p;
}

tPCMaterial_EffectFile::~tPCMaterial_EffectFile()
{
    // Techniques may be shared with instances, so this only gives back the file's references; the
    // last file to go frees them.
    for (tPCMaterial_Technique* t : m_techniques)
        FreeTechnique(t);
}

tPCMaterial_Variable* tPCMaterial_EffectFile::AddVariable(tPCMaterial_Variable* v)
{
    // Takes ownership. Variables are only appended, and Instantiate relies on a copy having the
    // same order.
    m_variables.emplace_back(v);
    return v;
}

void tPCMaterial_EffectFile::RebuildFixUpArray()
{
    // The array mirrors the owning list slot by slot, null slots included, so that pass indexes
    // fit both. It must be rebuilt after the list changes, because BeginPass reads only the array.
    m_fixUps.clear();
    for (auto& f : m_fixUpList)
        m_fixUps.push_back(f.get());
}

tPCMaterial_Variable* tPCMaterial_EffectFile::FindVariable(const char* name, uint32_t kind) const
{
    if (!name)
        return nullptr;
    // The name ends at a blank or '>', so "tA>" finds tA. Variables of different kinds may share a
    // name, and a null name finds nothing.
    size_t n = strcspn(name, " \t>");
    for (const auto& v : m_variables) {
        if (v->kind == kind && strlen(v->name) == n && strncmp(v->name, name, n) == 0)
            return v.get();
    }
    return nullptr;
}

bool tPCMaterial_EffectFile::SetTexture(const char* name, tPXBitmap* bitmap)
{
    auto* t = static_cast<tPCMaterial_Texture*>(FindVariable(name, kPCMaterial_TextureKind));
    if (!t)
        return false;
    t->SetBitmap(bitmap);
    return true;
}

bool tPCMaterial_EffectFile::SetDWord(const char* name, uint32_t value)
{
    auto* d = static_cast<tPCMaterial_DWord*>(FindVariable(name, kPCMaterial_DWordKind));
    if (!d)
        return false;
    d->value = value;
    return true;
}

bool tPCMaterial_EffectFile::GetDWord(const char* name, uint32_t* value) const
{
    auto* d = static_cast<tPCMaterial_DWord*>(FindVariable(name, kPCMaterial_DWordKind));
    if (!d)
        return false;
    *value = d->value;
    return true;
}

bool tPCMaterial_EffectFile::SetMatrix(const char* name, const msmatrix* matrix)
{
    auto* m = static_cast<tPCMaterial_Matrix*>(FindVariable(name, kPCMaterial_MatrixKind));
    if (!m)
        return false;
    // The matrix is not copied: it must stay alive as long as passes use it, and later changes to
    // it are picked up. Null returns to the variable's own storage.
    m->value = matrix ? matrix : &m->storage;
    return true;
}

// Returns the existing sampler if there is one, in which case the texture name is not looked at.
// Otherwise it creates a sampler linked to a texture that is found or added.
tPCMaterial_Variable* tPCMaterial_EffectFile::FindOrAddSampler(const char* samplerName, const char* textureName)
{
    if (tPCMaterial_Variable* s = FindVariable(samplerName, kPCMaterial_SamplerKind))
        return s;
    char texName[kPCMaterial_VariableName + 1] = {};
    if (textureName && *textureName) {
        snprintf(texName, sizeof texName, "%s", textureName);
    } else {
        uint32_t used = 0;
        for (const auto& v : m_variables) {
            // Marks the digits in use, whatever the kind of the variable. With tTexture0 and
            // tTexture1 present the mask is 3 and the new name is tTexture2; when 0 to 6 are all
            // taken, 7 is used.
            if (strncmp(v->name, "tTexture", 8) == 0 && v->name[8] >= '0' && v->name[8] <= '7')
                used |= 1u << (v->name[8] - '0');
        }
        int digit = 0;
        while (digit < 7 && (used & (1u << digit)))
            ++digit;
        snprintf(texName, sizeof texName, "tTexture%d", digit);
    }
    tPCMaterial_Variable* tex = FindVariable(texName, kPCMaterial_TextureKind);
    if (!tex)
        tex = AddVariable(new tPCMaterial_Texture(texName));
    auto* sampler = new tPCMaterial_Sampler(samplerName);
    snprintf(sampler->textureName, sizeof sampler->textureName, "%s", texName);
    // A texture that already existed now points at the new sampler instead of its former one.
    tex->linked = sampler;
    return AddVariable(sampler);
}

// Makes a file that shares techniques and passes with this one but has its own variables and
// fix-ups, so its textures and values can be set independently. The caller receives ownership of
// the new file.
void tPCMaterial_EffectFile::Instantiate(tPCMaterial_EffectFile** instance,
                                         const tPCMaterial_EffectTextures* effect) const
{
    auto* copy = new tPCMaterial_EffectFile;
    snprintf(copy->m_name, sizeof copy->m_name, "%s", m_name);
    for (tPCMaterial_Technique* t : m_techniques) {
        // These references match what FreeTechnique gives back when the instance is destroyed.
        ++t->refCount;
        for (tPCMaterial_Pass* p = t->passes; p; p = p->next)
            ++p->refCount;
        copy->m_techniques.push_back(t);
    }
    copy->m_current = m_current;
    for (const auto& v : m_variables)
        copy->m_variables.emplace_back(v->Clone());
    // Links re-bound to the copies.
    for (size_t i = 0; i < m_variables.size(); ++i) {
        if (const tPCMaterial_Variable* l = m_variables[i]->linked)
            copy->m_variables[i]->linked = copy->FindVariable(l->name, l->kind);
    }
    // Every fix-up keeps its place in the array, so that the shared passes'
    // indexes stay right; a clone without its variable keeps a slot that does
    // nothing.
    for (const auto& f : m_fixUpList) {
        tPCMaterial_FixUp* c = f->Clone(*copy);
        if (!copy->m_fixUpList.empty() && c)
            copy->m_fixUpList.back()->next = c;
        copy->m_fixUpList.emplace_back(c);
    }
    copy->RebuildFixUpArray();
    // Binding comes last, as it searches the cloned variables by name.
    if (effect)
        copy->BindTextures(*effect);
    *instance = copy;
}

void tPCMaterial_EffectFile::BindTextures(const tPCMaterial_EffectTextures& effect)
{
    for (uint32_t i = 0; i < kMS3DState_StageCount; ++i) {
        // An empty stage, or one without a matching tTexture variable, is not remembered, so
        // RebindTextures will not reach it later either.
        if (!effect.stages[i])
            continue;
        char name[16];
        snprintf(name, sizeof name, "tTexture%u", i);
        auto* t = static_cast<tPCMaterial_Texture*>(FindVariable(name, kPCMaterial_TextureKind));
        if (!t)
            continue;
        t->SetBitmap(effect.stages[i]);
        // Remembered to spare RebindTextures the search by name. The pointer stays valid because
        // the file owns the variable.
        m_stageVariables[i] = t;
    }
}

void tPCMaterial_EffectFile::RebindTextures(const tPCMaterial_EffectTextures& effect)
{
    for (uint32_t i = 0; i < kMS3DState_StageCount; ++i) {
        // Unlike in BindTextures, a null stage counts here: it clears the bitmap of a remembered
        // variable.
        if (m_stageVariables[i])
            static_cast<tPCMaterial_Texture*>(m_stageVariables[i])->SetBitmap(effect.stages[i]);
    }
}

// The number of passes to run, each through BeginPass and EndPass with indexes from 0; with no
// technique selected it is 0.
uint32_t tPCMaterial_EffectFile::Begin() const { return m_current ? m_current->passCount : 0; }

void tPCMaterial_EffectFile::BeginPass(uint32_t index)
{
    tMS3DStateMachine* machine = MS3DState_GetMachine();
    tPCMaterial_Pass* p = m_current ? m_current->GetPass(index) : nullptr;
    if (!machine || !p)
        return;
    machine->StopRecord();
    // Fix-ups bring in the current values of the variables. The pass's own block follows them, and
    // the flush comes after both, so that it covers all the states set here.
    for (uint32_t i : p->fixUps) {
        if (i < m_fixUps.size() && m_fixUps[i])
            m_fixUps[i]->Apply(*machine);
    }
    machine->ApplyBlock(*p, 0);
    machine->Flush(kMS3DState_AllGroups, kMS3DState_SamplerCount);
}

void tPCMaterial_EffectFile::EndPass(uint32_t index)
{
    tMS3DStateMachine* machine = MS3DState_GetMachine();
    tPCMaterial_Pass* p = m_current ? m_current->GetPass(index) : nullptr;
    // Needs the index given to BeginPass, as it works from that pass's block. The Undo methods of
    // the fix-ups are not called here.
    if (machine && p)
        machine->RestoreBlock(*p, 0);
}

int tPCMaterial_EffectFile::ValidateTechnique(tPCMaterial_Technique* technique)
{
    tPCMaterial_Technique* t = technique ? technique : m_current;
    // Null stands for the current technique; with none selected either, the result is -1.
    return t ? MSMaterial_ValidateTechnique(t) : -1;
}

// Decides which techniques are valid and picks the current one. It works on the techniques
// themselves, so the valid flags it sets are also seen by files that share them.
void tPCMaterial_EffectFile::SelectTechnique()
{
    // Both shadow textures are released first; in an effect without these variables the calls do
    // nothing.
    SetTexture("tShadow", nullptr);
    SetTexture("tShadow2", nullptr);
    // Only the render thread's machine reaches the device; other threads
    // (the loader) go by the caps kept from the device's creation.
    tMS3DStateMachine* machine = MS3DState_GetMachine();
    const bool renderThread = machine && machine->ReachesDevice();
    tMS3DDevice* device = renderThread ? MS3DDevice_Get() : nullptr;
    plat::d3d::Caps caps;
    const bool haveCaps = MS3DDevice_GetCaps(&caps);
    if (haveCaps && device && device->GetD3DDevice()) {
        // The render thread: every technique validated in full.
        for (tPCMaterial_Technique* t : m_techniques) {
            MSMaterial_ValidateTechnique(t);
            device->GetD3DDevice()->SetPixelShader(nullptr);
        }
        // The loop above set the pixel shader directly on the device, past the state machine, so
        // the records of what is set there are cleared.
        MS3D_ClearStateRecords();
    } else {
        char vs[16] = "vs_0_0", ps[16] = "ps_0_0";
        if (haveCaps) {
            // The version's two low bytes are major and minor: 0xFFFE0300 gives "vs_3_0", in the
            // form profiles have in the effect text.
            snprintf(vs, sizeof vs, "vs_%u_%u", (caps.VertexShaderVersion >> 8) & 0xFF, caps.VertexShaderVersion & 0xFF);
            snprintf(ps, sizeof ps, "ps_%u_%u", (caps.PixelShaderVersion >> 8) & 0xFF, caps.PixelShaderVersion & 0xFF);
        }
        for (tPCMaterial_Technique* t : m_techniques) {
            bool valid = t->enabled;
            // Without caps no profile is compared and `enabled` alone decides.
            for (tPCMaterial_Pass* p = t->passes; p && valid && haveCaps; p = p->next) {
                // Text order serves as version order while the numbers have one digit: "vs_3_0"
                // sorts after "vs_2_0", so it fails on a device that offers 2.0. An empty profile
                // asks for nothing.
                if ((p->vsProfile[0] && strcmp(p->vsProfile, vs) > 0) || (p->psProfile[0] && strcmp(p->psProfile, ps) > 0))
                    valid = false;
            }
            t->valid = valid;
        }
    }
    // A current technique that is still valid is kept. Otherwise the first valid one in file order
    // is taken, and with none m_current stays null.
    if (!m_current || !m_current->valid) {
        m_current = nullptr;
        for (tPCMaterial_Technique* t : m_techniques) {
            if (t->valid) {
                m_current = t;
                break;
            }
        }
    }
    if (m_current) {
        char selfShadow[96], none[96];
        snprintf(selfShadow, sizeof selfShadow, "%sSelfShadow", m_name);
        snprintf(none, sizeof none, "%sNoneSelfShadow", m_name);
        // For an effect named msA, a choice of msASelfShadow is replaced by msANoneSelfShadow if
        // that one is valid; if not, the first choice stands.
        if (strcasecmp(m_current->name, selfShadow) == 0) {
            for (tPCMaterial_Technique* t : m_techniques) {
                if (t->valid && strcasecmp(t->name, none) == 0) {
                    m_current = t;
                    break;
                }
            }
        }
    }
}

int MSMaterial_ParseEffectFile(const char* name, const char* text, uint32_t length, tPCMaterial_EffectFile** file)
{
    auto* f = new tPCMaterial_EffectFile;
    if (name) {
        // The name ends at its first dot, so "msA.fx" becomes msA. It has to be set before Run,
        // which tests its first letters for pixel shader lines; SelectTechnique also builds
        // technique names from it.
        size_t n = strcspn(name, ".");
        snprintf(f->m_name, sizeof f->m_name, "%.*s", int(std::min<size_t>(n, sizeof f->m_name - 1)), name);
    }
    tMSEffectParser parser(f, text, length);
    parser.Run();
    // Needed once the parser has filled the list, as BeginPass works from the array.
    f->RebuildFixUpArray();
    f->SelectTechnique();
    *file = f;
    // This is the only result: lines that cannot be read are skipped, not reported as failure. The
    // caller owns the file, which may have no technique selected.
    return 0;
}
