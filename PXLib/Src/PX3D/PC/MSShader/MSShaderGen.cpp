// The generator: per-pass keys, the shared cache of compiled passes, fix-up
// lists from the compiled samplers, and device shaders on the render thread.

#include "MSShaderGen.h"

#include "MSInclude.h"
#include "MSShaderGenLocal.h"
#include "PXDebug.h"
#include "PXFile.h"
#include "PXThread.h"
#include "VRMem.h"

#include <algorithm>
#include <cctype>
#include <atomic>
#include <cstring>

namespace {

// Starts at 1 and only counts up; being atomic, it gives techniques built on different threads
// different ids.
std::atomic<uint32_t> g_techniqueIds{1};
tMShader* g_compiler = nullptr;
// Guards making, deleting and replacing g_compiler. The cache inside the compiler has its own
// lock, m_cacheLock, which is taken after this one where both are needed.
std::mutex g_compilerMake;

// Requests a state by its D3DRS code (codes without a row are dropped).
void RequestState(tMS3DStateMachine* machine, uint32_t code, uint32_t value)
{
    const int row = MS3DState_RenderStateRowOf(code);
    if (row >= 0)
        machine->SetRenderState(uint32_t(row), value);
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The sampler block of `name` in the "MSUser.h" text: "Texture = " and a
// name after the sampler's name, then the "state = value" lines up to "};".
bool FindUserSampler(const char* userText, std::string_view name, tMShaderSampler* out)
{
    if (!userText || name.empty())
        return false;
    const std::string_view text(userText);
    size_t at = 0;
    // Looks for the name as a whole word: a hit inside a longer identifier is passed over, so
    // "SamplerShadow" does not stop at "SamplerShadow0".
    while ((at = text.find(name, at)) != std::string_view::npos) {
        // The cast matters because isalnum is undefined for negative values, which a plain char
        // may hold.
        const bool startOk = at == 0 || !(std::isalnum(uint8_t(text[at - 1])) || text[at - 1] == '_');
        const size_t after = at + name.size();
        const bool endOk = after >= text.size() || !(std::isalnum(uint8_t(text[after])) || text[after] == '_');
        if (startOk && endOk)
            break;
        at = after;
    }
    if (at == std::string_view::npos)
        return false;
    // Without a closing "};" the block runs to the end of the text.
    const size_t blockEnd = text.find("};", at);
    const std::string_view block = text.substr(at, blockEnd == std::string_view::npos ? text.size() - at : blockEnd - at);
    const size_t tex = block.find("Texture = ");
    if (tex == std::string_view::npos)
        return false;
    out->name = std::string(name);
    out->texture.clear();
    // Starts after the 10 characters of "Texture = ". Leading spaces, '<' and '(' are skipped, and
    // the first other non-identifier character ends the name, so "Texture = <tShadow>;" gives
    // "tShadow".
    for (size_t i = tex + 10; i < block.size(); ++i) {
        const char c = block[i];
        if (std::isalnum(uint8_t(c)) || c == '_')
            out->texture += c;
        else if (!out->texture.empty())
            break;
        else if (c != '<' && c != '(' && c != ' ')
            break;
    }
    if (out->texture.empty())
        return false;
    // State lines after the opening brace: "Name = Value;".
    out->states.clear();
    // A block without a brace still counts as found; it simply has no states.
    const size_t open = block.find('{');
    if (open == std::string_view::npos)
        return true;
    size_t pos = open + 1;
    while (pos < block.size()) {
        // A semicolon or a line end closes a piece, and pieces without '=' are dropped. "
        // MinFilter = LINEAR;" becomes the pair "MinFilter" and "LINEAR" after trimming.
        size_t end = block.find_first_of(";\n", pos);
        if (end == std::string_view::npos)
            end = block.size();
        std::string_view line = block.substr(pos, end - pos);
        pos = end + 1;
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            continue;
        std::string_view state = line.substr(0, eq), value = line.substr(eq + 1);
        while (!state.empty() && IsSpace(state.front()))
            state.remove_prefix(1);
        while (!state.empty() && IsSpace(state.back()))
            state.remove_suffix(1);
        while (!value.empty() && IsSpace(value.front()))
            value.remove_prefix(1);
        while (!value.empty() && IsSpace(value.back()))
            value.remove_suffix(1);
        // The texture was already taken above, so its line must not appear again as a sampler
        // state.
        if (state.empty() || value.empty() || state == "Texture")
            continue;
        out->states.emplace_back(std::string(state), std::string(value));
    }
    return true;
}

}  // namespace

// Copies the loaded file into the string by its size and frees the loader's buffer at once. On
// failure the string is left as it was.
bool MShaderGen_LoadText(const char* path, std::string* text)
{
    void* buffer = nullptr;
    const uint64_t size = PXFile_Load(path, VRMEM_TYPE_NORMAL, &buffer, 1);
    if (!buffer)
        return false;
    text->assign(static_cast<const char*>(buffer), size_t(size));
    PXFile_Free(buffer);
    return true;
}

tMShaderTechnique::tMShaderTechnique() : id(g_techniqueIds.fetch_add(1)) {}

// The pointer leads into the samplers vector, so any later push_back on that vector can make it
// invalid. BuildFixUps takes a new one after adding.
tMShaderSampler* tMShaderEffectInstance::FindSampler(std::string_view name)
{
    for (tMShaderSampler& s : samplers)
        if (s.name == name)
            return &s;
    return nullptr;
}

std::pair<std::string, std::string>* tMShaderEffectInstance::FindTexture(std::string_view name)
{
    for (auto& t : textures)
        if (t.first == name)
            return &t;
    return nullptr;
}

// Keys that compare equal must hash alike, so only fields that take part in the comparison belong
// here. Each mixed value goes in as eight bytes, lowest first.
size_t tMShader::tKey::Hash() const
{
    // FNV-1a over the fields (the struct may hold padding, so field by field).
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](uint64_t v) {
        for (int i = 0; i < 8; ++i) {
            h ^= (v >> (8 * i)) & 0xFF;
            h *= 1099511628211ull;
        }
    };
    mix(technique);
    // Eight small fields share one word, each shifted to a byte of its own: techniqueIndex starts
    // at bit 0, bones at bit 56.
    mix(uint64_t(techniqueIndex) | uint64_t(passIndex) << 8 | uint64_t(instTexReg) << 16 |
        uint64_t(instColourReg) << 24 | uint64_t(vsMajor) << 32 | uint64_t(psMajor) << 40 |
        uint64_t(psMinor) << 48 | uint64_t(bones) << 56);
    const bool flags[] = {instPos,   instMatrix,   instUVOffset, instUVScale, instColourMod, instPickId, fixedFunction,
                          pointSize, colourStream, lighting,     perPixel,    skin,          fog,        colourMod,
                          edgeModel, dualQuaternion, texTransform};
    // Packs the flags into one word, one bit each, with the first in the list ending up highest.
    // With 17 flags, instPos lands in bit 16 and texTransform in bit 0.
    uint64_t f = 0;
    for (bool b : flags)
        f = f << 1 | (b ? 1 : 0);
    mix(f);
    const uint8_t regs[] = {numColour, numTexCoord, copyRGB, lightColour, autoUV,       autoSlots, worldPos,
                            normal,    tangent,     shadow0, shadow1,     light,        userTexCoord,
                            userCount, normalMapReg, uint8_t(normalMapComp[0]), uint8_t(normalMapComp[1])};
    for (uint8_t r : regs)
        mix(r);
    // Blend, source and slot of one layer go in together, so swapping two layers changes the hash.
    for (int i = 0; i < 7; ++i)
        mix(uint64_t(blend[i]) | uint64_t(texSource[i]) << 8 | uint64_t(texSlot[i]) << 16);
    mix(hookFeatures);
    return size_t(h);
}

// The base hook: no features, empty texts, default code kept.
namespace {
std::atomic<bool> g_defaultHookUsed{false};
bool DefaultText(std::string* text)
{
    text->clear();
    g_defaultHookUsed = true;
    return true;
}
}  // namespace

// Reports no features and clears the source text. GenerateShaders then skips ReadSourceOptions,
// and FindOrMake skips ReadSourceCode.
uint32_t tMShader::tMSOverload::Setup(const tMShaderMesh*, tMShaderMaterialEffect*, bool, tKey*, tDefineList*,
                                      std::string* source)
{
    if (source)
        source->clear();
    return 0;
}
bool tMShader::tMSOverload::PreMSTransform(const tKey&, std::string* t) { return DefaultText(t); }
void tMShader::tMSOverload::PostMSTransform(const tKey&, std::string* t) { DefaultText(t); }
bool tMShader::tMSOverload::PreMSFog(const tKey&, std::string* t) { return DefaultText(t); }
void tMShader::tMSOverload::PostMSFog(const tKey&, std::string* t) { DefaultText(t); }
bool tMShader::tMSOverload::PreMSVertexLighting(const tKey&, std::string* t) { return DefaultText(t); }
void tMShader::tMSOverload::PostMSVertexLighting(const tKey&, std::string* t) { DefaultText(t); }
bool tMShader::tMSOverload::PreMSShadowTransform(const tKey&, std::string* t) { return DefaultText(t); }
void tMShader::tMSOverload::PostMSShadowTransform(const tKey&, std::string* t) { DefaultText(t); }
bool tMShader::tMSOverload::PreMSProcessPixel(const tKey&, std::string* t) { return DefaultText(t); }
void tMShader::tMSOverload::PostMSProcessPixel(const tKey&, std::string* t) { DefaultText(t); }
bool tMShader::tMSOverload::PreMSShadow(const tKey&, std::string* t) { return DefaultText(t); }
void tMShader::tMSOverload::PostMSShadow(const tKey&, std::string* t) { DefaultText(t); }
bool tMShader::tMSOverload::PreMSPixelLighting(const tKey&, std::string* t) { return DefaultText(t); }
void tMShader::tMSOverload::PostMSPixelLighting(const tKey&, std::string* t) { DefaultText(t); }

// Drops every device shader of the cache when the device goes.
class tMShader::tDeviceLink final : public MSD3DResource {
public:
    explicit tDeviceLink(tMShader* owner) : MSD3DResource("MShader cache"), m_owner(owner) {}
    bool OnDeviceLost(int32_t) override
    {
        // InvalidateLocked expects this lock to be held. Only the device shaders are released; the
        // objects and their compiled code stay, so nothing has to be compiled again after the
        // reset.
        std::lock_guard<std::mutex> lock(m_owner->m_cacheLock);
        for (tMShaderObject* o = m_owner->m_head; o; o = o->m_next)
            o->InvalidateLocked();
        return true;
    }
    // Device shaders come back at each object's next use on the render thread.
    bool OnDeviceReset(int32_t) override { return true; }

private:
    // Not owned: the compiler owns this link through m_deviceLink and drops it first in its
    // destructor, so the pointer stays valid for the link's life.
    tMShader* m_owner;
};

// Fills the include table with the core, constants and user headers, plus the files the user
// header names, before any effect is compiled.
tMShader::tMShader() : m_compileLock(std::make_unique<tPXMutex>("MShader Compiler"))
{
    tIncludeManager& inc = MSInclude_Get();
    // A compiler made again reads the files afresh: an entry left from an
    // earlier compiler takes the text found now. Without the file an entry
    // keeps what it holds.
    auto registerText = [&inc](const char* name, const std::string& text, bool found) {
        // For an existing name Register returns null but makes that entry current, so Empty and
        // Append below reach the right one. A new entry whose file was missing ends up with an
        // empty text, and an include of it still resolves.
        const bool fresh = inc.Register(name) != nullptr;
        if (fresh || (found && inc.Lookup(name))) {
            inc.Empty();
            inc.Append(text.c_str());
        }
    };
    std::string core, constants, user;
    const bool haveCore = MShaderGen_LoadText("MShader/MSCore.h", &core);
    const bool haveConstants = MShaderGen_LoadText("MShader/MSConstants.h", &constants);
    registerText("MSCore.h", core, haveCore);
    registerText("MSConstants.h", constants, haveConstants);
    const bool haveUser = MShaderGen_LoadText("MShader/MSUser.h", &user);
    if (haveUser) {
        // Every file named between double quotes after an "#include".
        size_t at = 0;
        while ((at = user.find("#include", at)) != std::string::npos) {
            // Steps over the 8 characters of "#include", so each continue below moves on to the
            // next one instead of finding the same one again.
            at += 8;
            const size_t lineEnd = user.find('\n', at);
            const size_t open = user.find('"', at);
            // The quote must be on the same line. An include in angle brackets is skipped rather
            // than paired with a quote further down.
            if (open == std::string::npos || (lineEnd != std::string::npos && open > lineEnd))
                continue;
            const size_t close = user.find('"', open + 1);
            if (close == std::string::npos || (lineEnd != std::string::npos && close > lineEnd))
                continue;
            const std::string name = user.substr(open + 1, close - open - 1);
            std::string text;
            // The name comes out of a text file, so it is loaded only if PXFile_IsConfinedName
            // accepts it. Includes inside the loaded file are not followed here.
            if (PXFile_IsConfinedName(name.c_str()) && MShaderGen_LoadText(("MShader/" + name).c_str(), &text))
                registerText(name.c_str(), text, true);
        }
    }
    registerText("MSUser.h", haveUser ? user : std::string(), haveUser);
}

tMShader::~tMShader()
{
    // The link goes first, because its OnDeviceLost walks the object list that is about to be
    // deleted.
    m_deviceLink.reset();
    // Deletes the objects whatever their reference counts. The next pointer is read before the
    // delete, since it lives inside the object.
    for (tMShaderObject* o = m_head; o;) {
        tMShaderObject* next = o->m_next;
        delete o;
        o = next;
    }
}

tMShader* tMShader::GetCompiler()
{
    std::lock_guard<std::mutex> lock(g_compilerMake);
    if (!g_compiler)
        g_compiler = new tMShader();
    return g_compiler;
}

// Deletes the cached objects with the compiler. Arrays from GenerateShaders must be released
// before another compiler is made, as DropRefs would then touch deleted objects; while there is
// none, ReleaseShaders only frees the arrays.
void tMShader::Destroy()
{
    std::lock_guard<std::mutex> lock(g_compilerMake);
    delete g_compiler;
    g_compiler = nullptr;
}

// Acts only if the given device is the one in use, so a late call for an old device does not
// disturb its successor.
void tMShader::ForgetDevice(plat::d3d::Device* device)
{
    std::lock_guard<std::mutex> lock(g_compilerMake);
    if (g_compiler && device && g_compiler->m_device == device)
        g_compiler->SetDevice(nullptr);
}

// The result is never null: without a hook set, one shared base object answers with empty texts,
// so callers need no test.
tMShader::tMSOverload* tMShader::GetHook()
{
    static tMSOverload base;
    return m_hook ? m_hook : &base;
}

// Must be called on the thread that will create device shaders, because that thread is recorded as
// the render thread, even when the device is unchanged.
void tMShader::SetDevice(plat::d3d::Device* device)
{
    std::lock_guard<std::mutex> lock(m_cacheLock);
    // Shaders made by the previous device are useless to another one, so they are released before
    // the pointer changes. Each object makes its own again in Prepare.
    if (device != m_device)
        for (tMShaderObject* o = m_head; o; o = o->m_next)
            o->InvalidateLocked();
    m_device = device;
    m_renderThread = std::this_thread::get_id();
    if (device && !m_deviceLink)
        m_deviceLink = std::make_unique<tDeviceLink>(this);
}

// False on every thread while no device is set, so a true answer also means that m_device may be
// used.
bool tMShader::IsRenderThread() const
{
    return m_device && std::this_thread::get_id() == m_renderThread;
}

// Sets the bitmap that GenerateShaders will put in place of an instance's texture of this name.
// Changing an existing binding works even when the table is full; only a new name needs room.
bool tMShader::AddTextureBinding(const char* variable, const char* bitmap)
{
    if (!variable || !bitmap)
        return false;
    std::lock_guard<std::mutex> lock(m_cacheLock);
    for (auto& b : m_bindings)
        if (b.first == variable) {
            b.second = bitmap;
            return true;
        }
    if (int(m_bindings.size()) >= kMaxTextureBindings) {
        PXDebug_Printf("MShader: no room for the texture binding %s (%d in use)\n", variable, kMaxTextureBindings);
        return false;
    }
    m_bindings.emplace_back(variable, bitmap);
    return true;
}

void tMShader::RemoveTextureBinding(const char* variable)
{
    if (!variable)
        return;
    std::lock_guard<std::mutex> lock(m_cacheLock);
    m_bindings.erase(std::remove_if(m_bindings.begin(), m_bindings.end(),
                                    [variable](const auto& b) { return b.first == variable; }),
                     m_bindings.end());
}

std::string tMShader::GetTextureBinding(const char* variable) const
{
    std::lock_guard<std::mutex> lock(m_cacheLock);
    for (const auto& b : m_bindings)
        if (variable && b.first == variable)
            return b.second;
    return std::string();
}

std::string tMShader::LastErrors() const
{
    std::lock_guard<std::mutex> lock(m_cacheLock);
    return m_lastErrors;
}

// Takes m_cacheLock itself, so it must be called without it. FindOrMake holds only the compile
// lock at that point. LastErrors sees just the latest failure.
void tMShader::ReportErrors(const std::string& source, const std::string& entry, const std::string& errors)
{
    PXDebug_Printf("MShader: %s %s: %s", source.c_str(), entry.c_str(), errors.c_str());
    std::lock_guard<std::mutex> lock(m_cacheLock);
    m_lastErrors = errors;
}

// Register numbers count from 104, which leaves 152 up to the end of the 256. Works only on the
// render thread and with a device.
bool tMShader::SetUserConstants(uint32_t reg, const void* data, uint32_t bytes)
{
    constexpr uint32_t kUserBase = 104, kRegisters = 256;
    // Whole registers of four floats; the data is copied so the last
    // register's padding is never read from the caller.
    const uint32_t count = (bytes + 15) / 16;
    // Written as a subtraction so that reg + count cannot wrap; the test on reg before it keeps
    // the subtraction from going below zero. With reg 150 two registers are left, and a count of 3
    // is refused.
    if (!data || !IsRenderThread() || reg > kRegisters - kUserBase || count > kRegisters - kUserBase - reg)
        return false;
    // 20 bytes round up to 2 registers, which is 8 floats: 5 from the caller and 3 zeros.
    std::vector<float> padded(size_t(count) * 4, 0.0f);
    std::memcpy(padded.data(), data, bytes);
    return m_device->SetVertexShaderConstantF(kUserBase + reg, padded.data(), count) >= 0;
}

int tMShader::LiveObjects() const
{
    std::lock_guard<std::mutex> lock(m_cacheLock);
    return m_live;
}

// Looks in the cache first and compiles only on a miss. A hit adds a reference that the caller
// gives back through DropRefs or ReleaseShaders. Compiling happens without the cache lock, so
// lookups and draws on other threads are not held up by it.
tMShaderObject* tMShader::FindOrMake(const tKey& key, const tMShaderEffectFile& file, const tMShaderPass& pass,
                                     const tDefineList& hookDefines, const std::string& source)
{
    {
        std::lock_guard<std::mutex> lock(m_cacheLock);
        auto it = m_cache.find(key);
        if (it != m_cache.end()) {
            ++it->second->m_refs;
            return it->second;
        }
    }
    // Held until the function returns. This keeps two threads from compiling the same key, and
    // keeps the shared "MShader.h" entry from being rewritten while a compile still reads it.
    tPXMutexLock compile(*m_compileLock);
    {
        // Another thread may have made it while this one waited.
        std::lock_guard<std::mutex> lock(m_cacheLock);
        auto it = m_cache.find(key);
        if (it != m_cache.end()) {
            ++it->second->m_refs;
            return it->second;
        }
    }
    auto* object = new tMShaderObject(key);
    // A fixed-function key gets an object without any code; it is cached like the others, so
    // callers treat both kinds alike.
    if (!key.fixedFunction) {
        tSections sections;
        sections.Reset();
        tDefineList defines = hookDefines;
        if (!source.empty())
            ReadSourceCode(source, key, &defines, &sections);
        const std::string prelude = WritePrelude(key, defines, sections);
        tIncludeManager& inc = MSInclude_Get();
        // Register makes the entry current, or leaves another one current
        // when no entry is free: never empty that one.
        inc.Register("MShader.h");
        if (inc.Lookup("MShader.h")) {
            inc.Empty();
            inc.Append(prelude.c_str());
        }

        plat::ShaderCompileRequest request;
        request.text = file.text;
        request.sourceName = file.name.empty() ? "effect" : file.name;
        // Includes are answered from the in-memory table, which is how an effect that includes
        // "MShader.h" receives the prelude written just above.
        request.include = inc.Opener();
        request.entryPoint = pass.vsEntry;
        request.profile = pass.vsProfile;
        request.flags = plat::kCompileEnableBackwardsCompatibility;
        plat::ShaderCompileResult vs;
        ++m_compiles;
        // A failed compile leaves the pass without that code; its messages go
        // to the debug output.
        if (plat::CompileShader(request, &vs)) {
            object->m_vertex = vs.shader;
            // The pixel shader is compiled only after its vertex shader succeeded, and only if the
            // pass names a pixel profile. The request is reused, with entry point, profile and
            // flags replaced.
            if (!pass.psProfile.empty()) {
                request.entryPoint = pass.psEntry;
                request.profile = pass.psProfile;
                request.flags = key.psMajor < 2 ? plat::kCompileUseLegacyCompiler
                                                : plat::kCompileEnableBackwardsCompatibility;
                plat::ShaderCompileResult ps;
                ++m_compiles;
                if (plat::CompileShader(request, &ps))
                    object->m_pixel = ps.shader;
                else
                    ReportErrors(request.sourceName, pass.psEntry, ps.errors);
            }
        } else {
            ReportErrors(request.sourceName, pass.vsEntry, vs.errors);
        }
    }
    // An object whose compile failed is stored as well, so the same key is not compiled again at
    // each request.
    std::lock_guard<std::mutex> lock(m_cacheLock);
    // The list is what invalidation and the destructor walk, while the map serves lookups. Both
    // must hold each object, and both change under this lock.
    object->m_next = m_head;
    m_head = object;
    m_cache.emplace(key, object);
    ++m_live;
    return object;
}

// Adds the samplers that the key's shadow and tangent inputs call for, but leaves one the instance
// already has. A block in "MSUser.h" takes precedence over the default texture name.
void tMShader::BindShadowSamplers(const tKey& key, tMShaderEffectInstance* instance)
{
    const char* user = MSInclude_Get().Lookup("MSUser.h");
    auto add = [&](const char* name, const char* texture) {
        if (instance->FindSampler(name))
            return;
        tMShaderSampler s;
        // The search may fail after filling in part of the sampler, so both name and texture are
        // set again for the fallback, which carries no states.
        if (!FindUserSampler(user, name, &s)) {
            s.name = name;
            s.texture = texture;
        }
        instance->samplers.push_back(std::move(s));
    };
    if (key.shadow0 != tKey::kNone)
        add("SamplerShadow0", "tShadow");
    if (key.shadow1 != tKey::kNone)
        add("SamplerShadow1", "tShadow2");
    if (key.tangent != tKey::kNone)
        add("SamplerNormalMap", "tNormalMap");
}

void tMShader::BuildFixUps(tMShaderObject* object, const tMShaderPass& pass, tMShaderEffectInstance* instance,
                           tMShaderFixUpList* out)
{
    out->clear();
    // Without a compiled pixel shader there is no sampler table to read, so the pass's own list is
    // used unchanged.
    if (!object->m_pixel) {
        *out = pass.fixUps;
        return;
    }
    const char* user = MSInclude_Get().Lookup("MSUser.h");
    // Takes texture and states from the instance's sampler, else from a block in "MSUser.h", which
    // is then kept in the instance for later passes. With neither, only this one fix-up is left
    // out.
    auto addFixUp = [&](const plat::ConstantDesc& c, uint32_t target) {
        tMShaderSampler* s = instance->FindSampler(c.name);
        if (!s) {
            tMShaderSampler made;
            if (!FindUserSampler(user, c.name, &made)) {
                PXDebug_Printf("MShader: sampler %s has no block\n", c.name.c_str());
                return;
            }
            instance->samplers.push_back(std::move(made));
            // Taken after the push_back, which may have moved the vector's elements.
            s = &instance->samplers.back();
        }
        out->push_back({target, s->texture, s->states});
    };
    // Vertex samplers get an offset, because their registers start at 0 just like those of the
    // pixel shader; without it both would aim at the same targets.
    if (object->m_vertex)
        for (const plat::ConstantDesc& c : object->m_vertex->constants.Constants())
            if (c.type == plat::ParameterType::Sampler2D)
                addFixUp(c, c.registerIndex + kMS3DState_VertexSampler0);
    for (const plat::ConstantDesc& c : object->m_pixel->constants.Constants())
        if (c.type == plat::ParameterType::Sampler1D || c.type == plat::ParameterType::Sampler2D ||
            c.type == plat::ParameterType::SamplerCube)
            addFixUp(c, c.registerIndex);
}

// Returns the shaders of the first technique whose passes are all accepted, or null if there is
// none. The caller owns both arrays and hands them back to ReleaseShaders with the pass count. At
// most 32 techniques and 8 passes of each are looked at.
tMShaderObject** tMShader::GenerateShaders(tMShaderMesh* mesh, tMShaderMaterialEffect* material,
                                           tMShaderEffectInstance* instance, tMShaderFixUpList** fixUpsOut,
                                           int* passCount)
{
    if (fixUpsOut)
        *fixUpsOut = nullptr;
    if (passCount)
        *passCount = 0;
    if (!instance || !instance->file)
        return nullptr;
    const tMShaderEffectFile& file = *instance->file;
    const bool skinned = mesh && mesh->skinned;
    for (size_t ti = 0; ti < file.techniques.size() && ti < 32; ++ti) {
        const tMShaderTechnique& technique = file.techniques[ti];
        if (!technique.valid || technique.passes.empty())
            continue;
        const int count = int(std::min<size_t>(technique.passes.size(), 8));
        std::vector<tMShaderObject*> objects;
        bool refused = false;
        for (int pi = 0; pi < count; ++pi) {
            const tMShaderPass& pass = technique.passes[size_t(pi)];
            tKey key = BuildKey(mesh, material, technique, int(ti), pi);
            tDefineList defines;
            std::string source;
            if (!key.fixedFunction) {
                // Runs before the lookup because the hook may change the key. Its feature bits and
                // the options read from its source must be in the key too, or differently hooked
                // variants would share one object.
                key.hookFeatures = GetHook()->Setup(mesh, material, skinned, &key, &defines, &source);
                if (!source.empty())
                    ReadSourceOptions(source, &key);
            }
            tMShaderObject* object = FindOrMake(key, file, pass, defines, source);
            // Stored before Prepare is tried, so that a refused object is in the list and DropRefs
            // gives its reference back too.
            objects.push_back(object);
            // Only the render thread can create device shaders. On any other thread this step is
            // skipped, so a refusal by the device shows only later, when Prepare is called there.
            if (IsRenderThread() && !object->Prepare()) {
                refused = true;
                break;
            }
            if (mesh)
                mesh->fixedFunction = object->IsFixedFunction() ? 1 : 0;
            BindShadowSamplers(key, instance);
        }
        if (refused) {
            // Objects stay cached for other users; this technique lets go of them.
            DropRefs(objects.data(), int(objects.size()));
            continue;
        }
        auto* shaders = new tMShaderObject*[size_t(count)];
        auto* fixUps = new tMShaderFixUpList[size_t(count)];
        for (int pi = 0; pi < count; ++pi) {
            shaders[pi] = objects[size_t(pi)];
            BuildFixUps(shaders[pi], technique.passes[size_t(pi)], instance, &fixUps[pi]);
        }
        {
            // Bindings replace the bitmap of textures the instance already has; a name it does not
            // know is ignored. The lock is needed because bindings may be changed from other
            // threads.
            std::lock_guard<std::mutex> lock(m_cacheLock);
            for (const auto& b : m_bindings)
                if (auto* t = instance->FindTexture(b.first))
                    t->second = b.second;
        }
        if (fixUpsOut)
            *fixUpsOut = fixUps;
        else
            delete[] fixUps;
        if (passCount)
            *passCount = count;
        return shaders;
    }
    return nullptr;
}

// Lowers counts but deletes nothing. Null entries are skipped, and a count already at 0 stays
// there.
void tMShader::DropRefs(tMShaderObject* const* shaders, int count)
{
    tMShader* self = g_compiler;
    if (!shaders || !self)
        return;
    std::lock_guard<std::mutex> lock(self->m_cacheLock);
    for (int i = 0; i < count; ++i)
        if (shaders[i] && shaders[i]->m_refs > 0)
            --shaders[i]->m_refs;
}

void tMShader::ReleaseShaders(tMShaderObject** shaders, tMShaderFixUpList* fixUps, int count)
{
    // Objects whose count reaches 0 stay cached for the next generation.
    DropRefs(shaders, count);
    delete[] fixUps;
    delete[] shaders;
}

int tMShaderObject::RefCount() const
{
    tMShader* self = g_compiler;
    if (!self)
        return m_refs;
    std::lock_guard<std::mutex> lock(self->m_cacheLock);
    return m_refs;
}

// Releases the device shaders without taking the lock. Deletion comes from the compiler's
// destructor, where the cache is being taken down as a whole.
tMShaderObject::~tMShaderObject()
{
    InvalidateLocked();
}

// True means the pass can be drawn. False means the device refused the code, this is not the
// render thread, or there is no compiler.
bool tMShaderObject::Prepare()
{
    tMShader* self = g_compiler;
    if (!self)
        return false;
    // Made once: every later draw finds it without the lock.
    if (m_created.load(std::memory_order_acquire))
        return true;
    std::lock_guard<std::mutex> lock(self->m_cacheLock);
    return PrepareLocked();
}

bool tMShaderObject::PrepareLocked()
{
    tMShader* self = g_compiler;
    if (!m_vertex)
        return true;  // fixed function: nothing to make
    if (m_created.load(std::memory_order_relaxed))
        return true;
    // A refusal is remembered, so the device is not asked again at each draw; InvalidateLocked
    // clears it. Being on the wrong thread is not recorded, and a later call from the render
    // thread can still succeed.
    if (m_refused || !self->IsRenderThread())
        return false;
    plat::d3d::Device* device = self->m_device;
    if (device->CreateVertexShader(m_vertex->code.data(), &m_vs) < 0 || !m_vs) {
        m_vs = nullptr;
        m_refused = true;
        return false;
    }
    // Both shaders or neither: if the pixel shader fails, the vertex shader just made is released,
    // so no half-made pass is left behind.
    if (m_pixel && (device->CreatePixelShader(m_pixel->code.data(), &m_ps) < 0 || !m_ps)) {
        m_vs->Release();
        m_vs = nullptr;
        m_ps = nullptr;
        m_refused = true;
        return false;
    }
    // Set last, after both pointers are final, because Prepare reads it without the lock.
    m_created.store(true, std::memory_order_release);
    return true;
}

void tMShaderObject::Invalidate()
{
    tMShader* self = g_compiler;
    if (!self)
        return;
    std::lock_guard<std::mutex> lock(self->m_cacheLock);
    InvalidateLocked();
}

// The caller holds m_cacheLock, except during destruction. The compiled code is kept, so
// PrepareLocked can make the shaders again, and a past refusal is forgotten, since another device
// may accept them.
void tMShaderObject::InvalidateLocked()
{
    if (m_vs)
        m_vs->Release();
    if (m_ps)
        m_ps->Release();
    m_vs = nullptr;
    m_ps = nullptr;
    m_created.store(false, std::memory_order_release);
    m_refused = false;
}

// Fix-ups are passed to the callback first, even when there is no machine. The index picks the
// material layer and has to stay below 8, the same limit that GenerateShaders puts on passes.
void tMShaderObject::ApplyPass(tMS3DStateMachine* machine, const tMShaderFixUpList* fixUps,
                               const tMShaderMaterialEffect& material, int passIndex,
                               const std::function<void(const tMShaderFixUp&)>& apply)
{
    if (fixUps && apply)
        for (const tMShaderFixUp& f : *fixUps)
            apply(f);
    if (!machine || passIndex < 0 || passIndex >= 8)
        return;
    ApplyBlendStates(machine, material.materialFlags2, material.layers[passIndex].mode);
}

void tMShaderObject::ApplyBlendStates(tMS3DStateMachine* machine, uint32_t materialFlags2, int32_t mode)
{
    if (!machine)
        return;
    // D3DRS codes and blend values.
    constexpr uint32_t kZWrite = 14, kSrcBlend = 19, kDestBlend = 20, kAlphaBlend = 27, kColourWrite = 168,
                       kBlendOp = 171;
    constexpr uint32_t kZero = 1, kOne = 2, kSrcColour = 3, kSrcAlpha = 5, kInvSrcAlpha = 6, kRevSubtract = 3;
    const uint32_t depth = (materialFlags2 & kMShaderMat_BlendWritesDepth) ? 1 : 0;
    struct Row {
        uint32_t colourWrite, src, dest;
    };
    // Indexed by mode; row 0 is only a placeholder, since mode 0 returns before the lookup. A
    // colour write mask of 15 covers red, green, blue and alpha, while 7 leaves the alpha in the
    // target alone.
    static const Row kRows[8] = {
        {0, 0, 0},        {15, kOne, kOne},          {15, kOne, kOne},       {7, kSrcAlpha, kInvSrcAlpha},
        {7, kSrcAlpha, kInvSrcAlpha}, {7, kZero, kSrcColour}, {7, kOne, kSrcAlpha}, {7, kZero, kSrcAlpha},
    };
    // Mode 0 only switches blending off; factors, masks and depth writes stay as they were. Modes
    // outside 0 to 7 request nothing at all.
    if (mode == 0) {
        RequestState(machine, kAlphaBlend, 0);
        return;
    }
    if (mode < 1 || mode > 7)
        return;
    // Mode 3, for example, gives source alpha over inverse source alpha, writes colour without
    // alpha, and writes depth only if the material flag asks for it.
    const Row& r = kRows[mode];
    RequestState(machine, kColourWrite, r.colourWrite);
    RequestState(machine, kAlphaBlend, 1);
    RequestState(machine, kSrcBlend, r.src);
    RequestState(machine, kDestBlend, r.dest);
    RequestState(machine, kZWrite, depth);
    // Mode 2 has the same factors as mode 1, but the reversed subtraction takes the source away
    // from the target instead of adding it.
    if (mode == 2)
        RequestState(machine, kBlendOp, kRevSubtract);
}
