// Fixed-function draws on the headless GL device against the values the
// lighting and texture-stage formulas give for the same state.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "Platform/D3D9/GLTestUtil.h"

using namespace plat::d3d;

namespace {

// Small vector helpers for working out expected values on the CPU, independently of the device.
struct V3 {
    float x, y, z;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// A zero vector comes back unchanged, which avoids a division by zero.
V3 Normalised(V3 a)
{
    const float l = std::sqrt(Dot(a, a));
    return l > 0 ? a * (1.0f / l) : a;
}

struct C4 {
    float r, g, b, a;
};
// Splits a packed 0xAARRGGBB colour into floats from 0 to 1. Alpha needs no mask because the shift
// leaves only its eight bits.
C4 FromArgb(uint32_t c)
{
    return {float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f, float(c & 0xFF) / 255.0f, float(c >> 24) / 255.0f};
}
float Sat(float v) { return std::clamp(v, 0.0f, 1.0f); }
C4 Sat(C4 c) { return {Sat(c.r), Sat(c.g), Sat(c.b), Sat(c.a)}; }
// Clamps before scaling, so an overbright channel cannot spill into its neighbour. Rounding is to
// nearest: 0.5 * 255 = 127.5 becomes 128, or 0x80.
uint32_t ToArgb(C4 c)
{
    auto b = [](float v) { return uint32_t(std::lround(Sat(v) * 255.0f)); };
    return (b(c.a) << 24) | (b(c.r) << 16) | (b(c.g) << 8) | b(c.b);
}

Matrix Identity()
{
    Matrix m{};
    for (int i = 0; i < 4; ++i)
        m.m[i][i] = 1.0f;
    return m;
}

// ---- Lighting ----

struct LitVertex {
    // The field order must follow kLitFvf: position, normal, diffuse, specular. The struct is
    // passed to the draw as raw memory with its size as the stride.
    float x, y, z, nx, ny, nz;
    uint32_t diffuse, specular;
};
constexpr uint32_t kLitFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR;

// One row of the lighting table. The defaults describe a white vertex facing the viewer, with all
// four material colours taken from the material, so a case sets only what it is about. The first
// four fields are filled by position in the table, so their order matters.
struct LightingCase {
    const char* name;
    std::vector<Light> lights;
    Material material;
    uint32_t ambient = 0;
    V3 normal{0, 0, -1};
    uint32_t diffuse = 0xFFFFFFFF, specular = 0;
    uint32_t diffuseSource = D3DMCS_MATERIAL, ambientSource = D3DMCS_MATERIAL, specularSource = D3DMCS_MATERIAL,
             emissiveSource = D3DMCS_MATERIAL;
    bool normalize = false, specularOn = false, localViewer = true;
};

Light Directional(V3 dir, C4 diffuse, C4 specular = {}, C4 ambient = {})
{
    Light l{};
    l.Type = D3DLIGHT_DIRECTIONAL;
    l.Direction = {dir.x, dir.y, dir.z};
    l.Diffuse = {diffuse.r, diffuse.g, diffuse.b, diffuse.a};
    l.Specular = {specular.r, specular.g, specular.b, specular.a};
    l.Ambient = {ambient.r, ambient.g, ambient.b, ambient.a};
    return l;
}
// Builds on Directional for the colours. The direction passed there is a placeholder: LightVertex
// uses a direction only for directional and spot lights, and Spot overwrites it.
Light Point(V3 pos, C4 diffuse, float range, float a0, float a1, float a2, C4 ambient = {})
{
    Light l = Directional({0, 0, 1}, diffuse, {}, ambient);
    l.Type = D3DLIGHT_POINT;
    l.Position = {pos.x, pos.y, pos.z};
    l.Range = range;
    l.Attenuation0 = a0;
    l.Attenuation1 = a1;
    l.Attenuation2 = a2;
    return l;
}
// Range 100 and attenuation 1, 0, 0 make the distance factor exactly 1 for the table's spots, so
// only the cone affects their strength.
Light Spot(V3 pos, V3 dir, C4 diffuse, float theta, float phi, float falloff)
{
    Light l = Point(pos, diffuse, 100.0f, 1.0f, 0.0f, 0.0f);
    l.Type = D3DLIGHT_SPOT;
    l.Direction = {dir.x, dir.y, dir.z};
    l.Theta = theta;
    l.Phi = phi;
    l.Falloff = falloff;
    return l;
}

// Diffuse and specular of one vertex by the lighting formulas (world, view
// and projection are identity, so eye space is the vertex space).
std::pair<C4, C4> LightVertex(const LightingCase& c, V3 p)
{
    // Picks a material colour from the vertex's diffuse colour, its specular colour or the
    // material itself, following the render state of the same meaning.
    auto source = [&](uint32_t s, const ColorValue& m) {
        if (s == D3DMCS_COLOR1)
            return FromArgb(c.diffuse);
        if (s == D3DMCS_COLOR2)
            return FromArgb(c.specular);
        return C4{m.r, m.g, m.b, m.a};
    };
    const C4 mD = source(c.diffuseSource, c.material.Diffuse), mA = source(c.ambientSource, c.material.Ambient),
             mS = source(c.specularSource, c.material.Specular), mE = source(c.emissiveSource, c.material.Emissive);
    const C4 ga = FromArgb(c.ambient);
    V3 amb{ga.r, ga.g, ga.b}, dif{}, spe{};
    // With normalisation off the normal's length scales the diffuse term, so it must be used as
    // given.
    const V3 n = c.normalize ? Normalised(c.normal) : c.normal;
    // The eye sits at the origin, so the local viewer looks from the vertex back to it. Otherwise
    // one fixed direction serves all vertices.
    const V3 view = c.localViewer ? Normalised(p * -1.0f) : V3{0, 0, -1};
    for (const Light& l : c.lights) {
        V3 L;
        float att = 1.0f;
        const V3 dir = Normalised({l.Direction.x, l.Direction.y, l.Direction.z});
        if (l.Type == D3DLIGHT_DIRECTIONAL) {
            // L points from the surface to the light, against the direction in which the light
            // shines.
            L = dir * -1.0f;
        } else {
            const V3 d = V3{l.Position.x, l.Position.y, l.Position.z} - p;
            const float dist = std::sqrt(Dot(d, d));
            // Needs a light that is not on the vertex, or the distance would be 0. The table's
            // positioned lights have negative z while the quad lies at 0.5.
            L = d * (1.0f / dist);
            // For the light at (0.5, 0.5, -1) and the vertex (1, 1, 0.5), dist squared is 2.75 and
            // dist about 1.658, giving 1 / (0.5 + 0.3 * 1.658 + 0.2 * 2.75), or about 0.65. Beyond
            // the range the light adds nothing at all.
            att = dist > l.Range ? 0.0f : 1.0f / (l.Attenuation0 + l.Attenuation1 * dist + l.Attenuation2 * dist * dist);
            if (l.Type == D3DLIGHT_SPOT) {
                // Theta and Phi are full cone angles, hence the halves. rho is the cosine between
                // the spot's axis and the ray to the vertex, so a larger rho means nearer the
                // axis.
                const float rho = Dot(L * -1.0f, dir), ct = std::cos(l.Theta / 2), cp = std::cos(l.Phi / 2);
                // Full strength inside the inner cone, none outside the outer one, a power curve
                // between. For the table's single spot at (0, 0, -1.5) and the corner (1, 1, 0.5),
                // rho is about 0.816 between 0.765 and 0.980, so the factor is about 0.24 to the
                // power 1.5, or 0.12.
                att *= rho > ct ? 1.0f : rho <= cp ? 0.0f : std::pow((rho - cp) / (ct - cp), l.Falloff);
            }
        }
        // Ambient is weakened by distance and cone but not by the normal, so it is added before
        // the facing test.
        amb = amb + V3{l.Ambient.r, l.Ambient.g, l.Ambient.b} * att;
        const float nl = Dot(n, L);
        // A light behind the surface gives neither diffuse nor specular, even if the half vector
        // would still yield a highlight.
        if (nl > 0) {
            dif = dif + V3{l.Diffuse.r, l.Diffuse.g, l.Diffuse.b} * (att * nl);
            if (c.specularOn) {
                // Uses the half vector between the viewer and the light. The clamp keeps a
                // negative base out of pow.
                const float nh = std::max(Dot(n, Normalised(view + L)), 0.0f);
                spe = spe + V3{l.Specular.r, l.Specular.g, l.Specular.b} * (att * std::pow(nh, c.material.Power));
            }
        }
    }
    // Global ambient is already in amb, so it is scaled by the material only once. Clamping
    // happens per vertex, before the colours are interpolated, and alpha comes from the diffuse
    // source alone.
    const C4 diffuse = Sat(C4{mE.r + mA.r * amb.x + mD.r * dif.x, mE.g + mA.g * amb.y + mD.g * dif.y, mE.b + mA.b * amb.z + mD.b * dif.z, mD.a});
    const C4 specular = Sat(C4{mS.r * spe.x, mS.g * spe.y, mS.b * spe.z, 0});
    return {diffuse, specular};
}

// Opens a device before each test and closes it afterwards, so render states set by one test do
// not reach the next.
class GLFixedTest : public wftest::GLDeviceTest {
protected:
    void SetUp() override { OpenDevice(); }
    void TearDown() override { CloseDevice(); }
};

// The quad covers the whole target (identity transforms, z 0.5); the pixel
// (15, 16) lies on the strip's shared edge from bottom-left to top-right, so
// it holds those two vertices' colours mixed at t = (x + 1) / 2.
TEST_F(GLFixedTest, LightingTableMatchesTheFormulas)
{
    Material m{};
    m.Diffuse = {0.8f, 0.6f, 0.4f, 1.0f};
    m.Ambient = {0.5f, 0.5f, 0.5f, 1.0f};
    m.Specular = {1.0f, 1.0f, 1.0f, 1.0f};
    m.Emissive = {0.05f, 0.0f, 0.1f, 1.0f};
    m.Power = 8.0f;
    const C4 white{1, 1, 1, 1};
    std::vector<LightingCase> cases;
    cases.push_back({"directional", {Directional({0.3f, -0.4f, 1.0f}, {0.9f, 0.7f, 0.5f, 1})}, m, 0xFF202020});
    cases.push_back({"point with attenuation", {Point({0.5f, 0.5f, -1.0f}, white, 10.0f, 0.5f, 0.3f, 0.2f, {0.2f, 0.1f, 0.0f, 1})}, m});
    // The corners are about 3.77 away with a range of 2, so even the light's own ambient must
    // vanish. What remains is emissive plus global ambient; red is 0.05 + 0.5 * 16/255, or about
    // 0.08.
    cases.push_back({"point out of range", {Point({0.0f, 0.0f, -3.0f}, white, 2.0f, 1.0f, 0.0f, 0.0f, {0.5f, 0.5f, 0.5f, 1})}, m, 0xFF101010});
    cases.push_back({"spot cone and penumbra", {Spot({0.0f, 0.0f, -1.5f}, {0.0f, 0.0f, 1.0f}, white, 0.4f, 1.4f, 1.5f)}, m});
    {
        // Three terms read vertex colours. For red: emissive 0.502, ambient 0.502 * 0.251 = 0.126
        // and diffuse 0.125 * 0.6 = 0.075 add up to about 0.70.
        LightingCase c{"material from vertex colours", {Directional({0.0f, 0.0f, 1.0f}, {0.6f, 0.6f, 0.6f, 1})}, m, 0xFF404040};
        c.diffuse = 0xFF20C040;
        c.specular = 0xFF804000;
        c.diffuseSource = D3DMCS_COLOR1;
        c.ambientSource = D3DMCS_COLOR2;
        c.emissiveSource = D3DMCS_COLOR2;
        cases.push_back(c);
    }
    {
        // With a local viewer the direction to the eye differs between the two corners, so their
        // highlights differ as well.
        LightingCase c{"specular, local viewer", {Directional({-0.2f, 0.3f, 1.0f}, {0.3f, 0.3f, 0.3f, 1}, {0.9f, 0.8f, 0.7f, 1})}, m};
        c.specularOn = true;
        cases.push_back(c);
    }
    {
        LightingCase c{"specular, orthogonal viewer", {Directional({0.4f, 0.1f, 1.0f}, {0.2f, 0.2f, 0.2f, 1}, {0.5f, 0.9f, 0.7f, 1})}, m};
        c.specularOn = true;
        c.localViewer = false;
        cases.push_back(c);
    }
    {
        LightingCase c{"eight lights, normalised normal", {}, m, 0xFF080808};
        // Mixes the types by index: directional for 0, 3 and 6, point for 1, 4 and 7, spot for 2
        // and 5. All eight slots are used at once.
        for (int i = 0; i < 8; ++i) {
            const float f = float(i) / 8.0f;
            if (i % 3 == 0)
                c.lights.push_back(Directional({f - 0.5f, 0.5f - f, 1.0f}, {0.1f, 0.05f + f * 0.1f, 0.1f, 1}));
            else if (i % 3 == 1)
                c.lights.push_back(Point({f, -f, -1.0f}, {0.12f, 0.1f, 0.05f, 1}, 5.0f, 0.8f, 0.2f, 0.1f));
            else
                c.lights.push_back(Spot({f - 0.5f, 0.2f, -1.0f}, {0.0f, -0.1f, 1.0f}, {0.1f, 0.1f, 0.15f, 1}, 0.5f, 1.5f, 1.0f));
        }
        // This normal is about 2.01 long, so skipping normalisation would roughly double the
        // diffuse light.
        c.normal = {0.2f, -0.1f, -2.0f};
        c.normalize = true;
        cases.push_back(c);
    }
    const Matrix id = Identity();
    // The cases share one device, so each pass sets all the states that vary in the table instead
    // of relying on the previous case.
    for (const LightingCase& c : cases) {
        SCOPED_TRACE(c.name);
        device->SetTransform(D3DTS_WORLD, &id);
        device->SetTransform(D3DTS_VIEW, &id);
        device->SetTransform(D3DTS_PROJECTION, &id);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_ZENABLE, 0);
        device->SetRenderState(D3DRS_LIGHTING, 1);
        device->SetRenderState(D3DRS_AMBIENT, c.ambient);
        device->SetRenderState(D3DRS_COLORVERTEX, 1);
        device->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, c.diffuseSource);
        device->SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, c.ambientSource);
        device->SetRenderState(D3DRS_SPECULARMATERIALSOURCE, c.specularSource);
        device->SetRenderState(D3DRS_EMISSIVEMATERIALSOURCE, c.emissiveSource);
        device->SetRenderState(D3DRS_NORMALIZENORMALS, c.normalize);
        device->SetRenderState(D3DRS_SPECULARENABLE, c.specularOn);
        device->SetRenderState(D3DRS_LOCALVIEWER, c.localViewer);
        device->SetMaterial(&c.material);
        // Visits all eight slots, not just those in use, so that lights left on by an earlier case
        // are switched off.
        for (uint32_t i = 0; i < 8; ++i) {
            if (i < c.lights.size())
                device->SetLight(i, &c.lights[i]);
            device->LightEnable(i, i < c.lights.size());
        }
        const V3 n = c.normal;
        const LitVertex quad[4] = {{-1, 1, 0.5f, n.x, n.y, n.z, c.diffuse, c.specular},
                                   {1, 1, 0.5f, n.x, n.y, n.z, c.diffuse, c.specular},
                                   {-1, -1, 0.5f, n.x, n.y, n.z, c.diffuse, c.specular},
                                   {1, -1, 0.5f, n.x, n.y, n.z, c.diffuse, c.specular}};
        device->BeginScene();
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        device->SetFVF(kLitFvf);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(LitVertex)), D3D_OK);
        device->EndScene();
        // Only the two ends of the shared edge matter for the probed pixel: bottom-left first,
        // then top-right, matching t growing from left to right.
        const auto [bd, bs] = LightVertex(c, {-1, -1, 0.5f});
        const auto [td, ts] = LightVertex(c, {1, 1, 0.5f});
        // The centre of pixel 15 is at x = 15.5 / 16 - 1 = -0.03125, so t is 0.484375, slightly
        // nearer the bottom-left vertex.
        const float t = (15.5f / 16.0f - 1.0f + 1.0f) / 2.0f;
        auto mix = [t](C4 a, C4 b) { return C4{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t}; };
        const C4 d = mix(bd, td), s = mix(bs, ts);
        // Stage 0 modulates by the (absent, white) texture; its alpha is the texture's.
        const uint32_t expected = ToArgb(Sat(C4{d.r + s.r, d.g + s.g, d.b + s.b, 1.0f}));
        const uint32_t got = Pixels()[16 * kSize + 15];
        EXPECT_TRUE(wftest::NearColour(got, expected, 2)) << std::hex << "got " << got << " expected " << expected;
    }
}

} // namespace

// ---- Texture stages ----

namespace {

// Settings of one stage, in the order op, argument 1, argument 2, argument 0. Argument 0 comes
// last because only the three-argument ops read it.
struct StageSetup {
    uint32_t colorOp, c1, c2, c0;
    uint32_t alphaOp, a1, a2, a0;
    uint32_t result = D3DTA_CURRENT;
    uint32_t constant = 0;
};

// The number of stages in the vector is the number switched on. The name is a bare pointer, so its
// text must outlive the case.
struct StageCase {
    const char* name;
    std::vector<StageSetup> stages;
};

struct StageInputs {
    C4 diffuse, specular, factor;
    std::array<C4, 8> texel;
};

// Resolves one argument to a colour: first the source, then the modifiers. The texel is picked by
// stage number, since each stage samples its own texture.
C4 Operand(uint32_t a, uint32_t stage, const StageInputs& in, C4 current, C4 temp, const StageSetup& s)
{
    C4 r{};
    switch (a & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE: r = in.diffuse; break;
    case D3DTA_CURRENT: r = current; break;
    case D3DTA_TEXTURE: r = in.texel[stage]; break;
    case D3DTA_TFACTOR: r = in.factor; break;
    case D3DTA_SPECULAR: r = in.specular; break;
    case D3DTA_TEMP: r = temp; break;
    case D3DTA_CONSTANT: r = FromArgb(s.constant); break;
    }
    // The complement comes before the alpha replicate, so with both flags an alpha of 0.25 gives
    // 0.75 in all four channels.
    if (a & D3DTA_COMPLEMENT)
        r = {1 - r.r, 1 - r.g, 1 - r.b, 1 - r.a};
    if (a & D3DTA_ALPHAREPLICATE)
        r = {r.a, r.a, r.a, r.a};
    return r;
}

// One channel of an op; `alpha` holds the arguments' alpha channels for the
// ops that read them.
float Channel(uint32_t op, float x0, float x1, float x2, float a1Alpha, float texAlpha, float diffAlpha, float factorAlpha, float curAlpha)
{
    switch (op) {
    case D3DTOP_SELECTARG1: return x1;
    case D3DTOP_SELECTARG2: return x2;
    case D3DTOP_MODULATE: return x1 * x2;
    case D3DTOP_MODULATE2X: return 2 * x1 * x2;
    case D3DTOP_MODULATE4X: return 4 * x1 * x2;
    case D3DTOP_ADD: return x1 + x2;
    // The 0.5 bias makes an argument act as a signed offset: 0.75 + 0.25 - 0.5 gives 0.5, lower
    // than the first argument.
    case D3DTOP_ADDSIGNED: return x1 + x2 - 0.5f;
    case D3DTOP_ADDSIGNED2X: return 2 * (x1 + x2 - 0.5f);
    case D3DTOP_SUBTRACT: return x1 - x2;
    case D3DTOP_ADDSMOOTH: return x1 + x2 - x1 * x2;
    case D3DTOP_BLENDDIFFUSEALPHA: return x1 * diffAlpha + x2 * (1 - diffAlpha);
    case D3DTOP_BLENDTEXTUREALPHA: return x1 * texAlpha + x2 * (1 - texAlpha);
    case D3DTOP_BLENDFACTORALPHA: return x1 * factorAlpha + x2 * (1 - factorAlpha);
    // Unlike the plain texture-alpha blend, the first argument is not multiplied, as it counts as
    // premultiplied by its alpha.
    case D3DTOP_BLENDTEXTUREALPHAPM: return x1 + x2 * (1 - texAlpha);
    case D3DTOP_BLENDCURRENTALPHA: return x1 * curAlpha + x2 * (1 - curAlpha);
    case D3DTOP_MODULATEALPHA_ADDCOLOR: return x1 + a1Alpha * x2;
    case D3DTOP_MODULATECOLOR_ADDALPHA: return x1 * x2 + a1Alpha;
    case D3DTOP_MODULATEINVALPHA_ADDCOLOR: return (1 - a1Alpha) * x2 + x1;
    case D3DTOP_MODULATEINVCOLOR_ADDALPHA: return (1 - x1) * x2 + a1Alpha;
    case D3DTOP_MULTIPLYADD: return x0 + x1 * x2;
    // Argument 0 is the blend factor: 1 gives argument 1 and 0 gives argument 2.
    case D3DTOP_LERP: return x0 * x1 + (1 - x0) * x2;
    }
    return 0;
}

// Reference model of the whole stage chain. Each stage reads CURRENT and TEMP as the stages before
// it left them and writes just one of the two; the final colour is whatever CURRENT holds at the
// end.
C4 Cascade(const std::vector<StageSetup>& stages, const StageInputs& in)
{
    // CURRENT begins as the vertex's diffuse colour, so stage 0 may use it as an argument. TEMP
    // begins as zero.
    C4 current = in.diffuse, temp{0, 0, 0, 0};
    for (uint32_t i = 0; i < stages.size(); ++i) {
        const StageSetup& s = stages[i];
        // All operands are fetched before anything is written, so a stage that writes to TEMP or
        // CURRENT still works with the old value.
        const C4 c0 = Operand(s.c0, i, in, current, temp, s), c1 = Operand(s.c1, i, in, current, temp, s),
                 c2 = Operand(s.c2, i, in, current, temp, s);
        const C4 a0 = Operand(s.a0, i, in, current, temp, s), a1 = Operand(s.a1, i, in, current, temp, s),
                 a2 = Operand(s.a2, i, in, current, temp, s);
        // Diffuse alpha stays that of the vertex through the whole chain, while current alpha
        // changes from stage to stage.
        const float ta = in.texel[i].a, da = in.diffuse.a, fa = in.factor.a, ca = current.a;
        C4 r;
        // The dot product fills alpha too and bypasses the alpha op. Arguments are expanded from
        // 0..1 around 0.5: two colours of (1, 0.5, 0.5) give 4 * 0.25 = 1.
        if (s.colorOp == D3DTOP_DOTPRODUCT3) {
            const float d = Sat(4 * ((c1.r - 0.5f) * (c2.r - 0.5f) + (c1.g - 0.5f) * (c2.g - 0.5f) + (c1.b - 0.5f) * (c2.b - 0.5f)));
            r = {d, d, d, d};
        } else {
            r.r = Channel(s.colorOp, c0.r, c1.r, c2.r, c1.a, ta, da, fa, ca);
            r.g = Channel(s.colorOp, c0.g, c1.g, c2.g, c1.a, ta, da, fa, ca);
            r.b = Channel(s.colorOp, c0.b, c1.b, c2.b, c1.a, ta, da, fa, ca);
            r.a = Channel(s.alphaOp, a0.a, a1.a, a2.a, a1.a, ta, da, fa, ca);
        }
        // Clamping after every stage affects later ones: 0.9 + 0.8 is passed on as 1, not 1.7, so
        // a following subtraction starts from 1.
        r = Sat(r);
        if (s.result == D3DTA_TEMP)
            temp = r;
        else
            current = r;
    }
    return current;
}

// Builds a stage with the same op and arguments for colour and alpha. A dot product gets a plain
// select as its alpha op, since its colour result replaces alpha anyway.
StageSetup Both(uint32_t op, uint32_t a1, uint32_t a2, uint32_t a0 = D3DTA_CURRENT)
{
    return {op, a1, a2, a0, op == D3DTOP_DOTPRODUCT3 ? uint32_t(D3DTOP_SELECTARG1) : op, a1, a2, a0};
}

} // namespace

TEST_F(GLFixedTest, TextureStageTableMatchesTheFormulas)
{
    const uint32_t kTexels[8] = {0xC0FF4020, 0x80208040, 0x40A0A0F0, 0xFF606060, 0x20FFFFFF, 0xFF102030, 0x90808080, 0x70C08040};
    const uint32_t diffuse = 0xB0A06030, specular = 0x50205080, factor = 0x60408020;
    std::vector<Texture*> textures;
    for (uint32_t i = 0; i < 8; ++i) {
        Texture* t = nullptr;
        // A 1x1 texture yields the same texel for any coordinate, so these cases test the stage
        // arithmetic and not the sampling.
        ASSERT_EQ(device->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
        LockedRect lr{};
        t->LockRect(0, &lr, nullptr, 0);
        *static_cast<uint32_t*>(lr.pBits) = kTexels[i];
        t->UnlockRect(0);
        textures.push_back(t);
    }
    StageInputs in{FromArgb(diffuse), FromArgb(specular), FromArgb(factor), {}};
    for (uint32_t i = 0; i < 8; ++i)
        in.texel[i] = FromArgb(kTexels[i]);

    std::vector<StageCase> cases;
    // Every drawn op over texture and diffuse, stage 0 alone.
    for (uint32_t op = D3DTOP_SELECTARG1; op <= D3DTOP_LERP; ++op) {
        // These ops have no entry in Channel. The bump-map op is checked separately at the end,
        // where validation must reject it.
        if (op == D3DTOP_PREMODULATE || op == D3DTOP_BUMPENVMAP || op == D3DTOP_BUMPENVMAPLUMINANCE)
            continue;
        // The case stores only a pointer to its name, so the buffers are static and there is one
        // per op; a single shared buffer would leave every case with the last name.
        static char names[32][24];
        std::snprintf(names[op], sizeof names[op], "op %u", op);
        // Specular as argument 0 matters only to the multiply-add and lerp ops.
        cases.push_back({names[op], {Both(op, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTA_SPECULAR)}});
    }
    // Every argument kind and modifier.
    cases.push_back({"specular argument", {Both(D3DTOP_ADD, D3DTA_SPECULAR, D3DTA_DIFFUSE)}});
    cases.push_back({"factor argument", {Both(D3DTOP_MODULATE, D3DTA_TFACTOR, D3DTA_TEXTURE)}});
    {
        StageSetup s = Both(D3DTOP_MODULATE2X, D3DTA_CONSTANT, D3DTA_DIFFUSE);
        s.constant = 0x80FF8000;
        cases.push_back({"constant argument", {s}});
    }
    // One modifier is put on each argument, so the two are checked in the same multiplication
    // without being combined on one operand.
    cases.push_back({"complement and alpha replicate",
                     {Both(D3DTOP_MODULATE, D3DTA_TEXTURE | D3DTA_COMPLEMENT, D3DTA_DIFFUSE | D3DTA_ALPHAREPLICATE)}});
    {
        // Stage 0 writes TEMP, stage 1 works on CURRENT (still diffuse), stage 2 adds TEMP back.
        StageSetup s0 = Both(D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_SPECULAR);
        // For red, TEMP becomes 255 * 32 / 255 = 32, stage 1 leaves 160 - 32 = 128 in CURRENT, and
        // stage 2 adds them to 160, or 0xA0. Had stage 0 overwritten CURRENT, the result would
        // differ.
        s0.result = D3DTA_TEMP;
        cases.push_back({"temp register across three stages",
                         {s0, Both(D3DTOP_SUBTRACT, D3DTA_CURRENT, D3DTA_TEXTURE), Both(D3DTOP_ADD, D3DTA_CURRENT, D3DTA_TEMP)}});
    }
    {
        // Chains eight different ops, each combining its own texture with the result so far;
        // diffuse serves as argument 0 for the multiply-add and the lerp.
        std::vector<StageSetup> all;
        const uint32_t ops[8] = {D3DTOP_MODULATE, D3DTOP_ADDSIGNED, D3DTOP_MULTIPLYADD, D3DTOP_LERP, D3DTOP_BLENDTEXTUREALPHA,
                                 D3DTOP_ADDSMOOTH, D3DTOP_MODULATE2X, D3DTOP_BLENDCURRENTALPHA};
        for (uint32_t op : ops)
            all.push_back(Both(op, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTA_DIFFUSE));
        cases.push_back({"eight stages", all});
    }
    // Stage 0 only loads its texel into CURRENT, which lets stage 1 take the dot product of two
    // different textures.
    cases.push_back({"dot product of two stages",
                     {Both(D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE), Both(D3DTOP_DOTPRODUCT3, D3DTA_TEXTURE, D3DTA_CURRENT)}});

    for (const StageCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t i = 0; i < 8; ++i) {
            const bool on = i < c.stages.size();
            // Stages beyond the case are disabled and their textures unbound, so a short case
            // after a long one does not inherit its stages.
            const StageSetup s = on ? c.stages[i] : StageSetup{D3DTOP_DISABLE, 0, 0, 0, D3DTOP_DISABLE, 0, 0, 0};
            device->SetTexture(i, on ? textures[i] : nullptr);
            device->SetTextureStageState(i, D3DTSS_COLOROP, s.colorOp);
            device->SetTextureStageState(i, D3DTSS_COLORARG1, s.c1);
            device->SetTextureStageState(i, D3DTSS_COLORARG2, s.c2);
            device->SetTextureStageState(i, D3DTSS_COLORARG0, s.c0);
            device->SetTextureStageState(i, D3DTSS_ALPHAOP, s.alphaOp);
            device->SetTextureStageState(i, D3DTSS_ALPHAARG1, s.a1);
            device->SetTextureStageState(i, D3DTSS_ALPHAARG2, s.a2);
            device->SetTextureStageState(i, D3DTSS_ALPHAARG0, s.a0);
            device->SetTextureStageState(i, D3DTSS_RESULTARG, s.result);
            device->SetTextureStageState(i, D3DTSS_CONSTANT, s.constant);
            // The vertex carries a single coordinate set, so every stage has to read set 0.
            device->SetTextureStageState(i, D3DTSS_TEXCOORDINDEX, 0);
        }
        device->SetRenderState(D3DRS_TEXTUREFACTOR, factor);
        device->SetRenderState(D3DRS_ZENABLE, 0);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        uint32_t passes = 0;
        // Each setup is validated before it is drawn, so an unsupported combination is reported as
        // such and not as a wrong colour.
        ASSERT_EQ(device->ValidateDevice(&passes), D3D_OK);
        struct V {
            float x, y, z, rhw;
            uint32_t diffuse, specular;
            float u, v;
        };
        // Pre-transformed coordinates bypass the matrices. Direct3D 9 puts pixel centres at whole
        // numbers, so running from -0.5 to 31.5 covers pixels 0 to 31 exactly.
        const V quad[4] = {{-0.5f, -0.5f, 0.5f, 1, diffuse, specular, 0.5f, 0.5f},
                           {31.5f, -0.5f, 0.5f, 1, diffuse, specular, 0.5f, 0.5f},
                           {-0.5f, 31.5f, 0.5f, 1, diffuse, specular, 0.5f, 0.5f},
                           {31.5f, 31.5f, 0.5f, 1, diffuse, specular, 0.5f, 0.5f}};
        device->BeginScene();
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V)), D3D_OK);
        device->EndScene();
        const uint32_t expected = ToArgb(Cascade(c.stages, in));
        const uint32_t got = Pixels()[16 * kSize + 16];
        EXPECT_TRUE(wftest::NearColour(got, expected, 2)) << std::hex << "got " << got << " expected " << expected;
    }
    // Each texture is unbound before the test gives up its own reference.
    for (uint32_t i = 0; i < 8; ++i) {
        device->SetTexture(i, nullptr);
        textures[i]->Release();
    }

    // What is not drawn is not offered, and fails validation.
    Caps caps{};
    device->GetDeviceCaps(&caps);
    // The caps mask gives op n bit n - 1, hence the subtraction in the shift.
    EXPECT_EQ(caps.TextureOpCaps & (1u << (D3DTOP_BUMPENVMAP - 1)), 0u);
    EXPECT_NE(caps.TextureOpCaps & (1u << (D3DTOP_MULTIPLYADD - 1)), 0u);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_BUMPENVMAP);
    // Starts at 7 so that the 0 expected below shows that the failing call wrote the count.
    uint32_t passes = 7;
    EXPECT_EQ(device->ValidateDevice(&passes), D3DERR_UNSUPPORTEDCOLOROPERATION);
    EXPECT_EQ(passes, 0u);
}

// ---- Texture coordinates and clip planes ----

namespace {

struct PlainVertex {
    float x, y, z, nx, ny, nz;
    float u, v;
};

// One way of producing texture coordinates, with the function that predicts them. The predictor is
// a plain function pointer, so the lambdas used for it cannot capture; they get the matrix, normal
// and vertex coordinates through the case argument.
struct CoordCase {
    const char* name;
    uint32_t texCoordIndex, transformFlags;
    Matrix matrix;
    V3 normal;
    float u, v;
    // Texture coordinate each probed pixel gets by the formulas, from the
    // pixel's position (x, y in -1..1 at z 0.5, the eye position).
    std::pair<float, float> (*expected)(float x, float y, const CoordCase&);
};

// Takes the 16 values row by row, so a translation sits in elements 12 to 14.
Matrix Rows(std::array<float, 16> v)
{
    Matrix m{};
    std::memcpy(m.m, v.data(), sizeof m.m);
    return m;
}

// Multiplies a row vector by a matrix, the Direct3D convention: each result component sums over
// one column, and the fourth row adds the translation when v[3] is 1.
std::array<float, 4> RowTimes(std::array<float, 4> v, const Matrix& m)
{
    std::array<float, 4> r{};
    for (int j = 0; j < 4; ++j)
        r[j] = v[0] * m.m[0][j] + v[1] * m.m[1][j] + v[2] * m.m[2][j] + v[3] * m.m[3][j];
    return r;
}

} // namespace

TEST_F(GLFixedTest, TextureCoordinatesAndClipPlanesMatchTheFormulas)
{
    // 2x2 texture: red, green / blue, white; point sampled.
    Texture* t = nullptr;
    ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    LockedRect lr{};
    t->LockRect(0, &lr, nullptr, 0);
    const uint32_t texels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    // Rows are copied one at a time because the locked pitch may be larger than the 8 bytes of a
    // row.
    for (int y = 0; y < 2; ++y)
        std::memcpy(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch, texels + y * 2, 8);
    t->UnlockRect(0);
    // Nearest sampling of a 2x2 image: each axis switches texel at 0.5, so (0.75, 0.25) picks
    // entry 1, green. Values outside 0..1 fall to the edge texel, which agrees with the clamp
    // addressing set below.
    auto texelAt = [&](float u, float v) { return texels[(v >= 0.5f ? 2 : 0) + (u >= 0.5f ? 1 : 0)]; };

    // Eye x, y in -1..1 to 0..1 with v growing downwards.
    const Matrix toUnit = Rows({0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 1, 0, 0.5f, 0.5f, 0, 1});
    // A two-component coordinate is extended to (u, v, 1, 0), so the third row translates it. The
    // table's u of 0.25 becomes 0.75 while v stays at 0.25, which moves the sample from red to
    // green.
    auto fromVertex = [](float, float, const CoordCase& c) {
        const auto r = RowTimes({c.u, c.v, 1, 0}, c.matrix);
        return std::pair{r[0], r[1]};
    };
    // The third component comes out as 2, so 0.75 becomes 0.375 and the sample is red; without the
    // division it would be white.
    auto projected = [](float, float, const CoordCase& c) {
        const auto r = RowTimes({c.u, c.v, 1, 0}, c.matrix);
        return std::pair{r[0] / r[2], r[1] / r[2]};
    };
    // The pixel's own position is the input. Pixel (25, 6) lies at about (0.594, 0.594), which
    // toUnit maps to (0.797, 0.203), the green texel.
    auto position = [](float x, float y, const CoordCase& c) {
        const auto r = RowTimes({x, y, 0.5f, 1}, c.matrix);
        return std::pair{r[0], r[1]};
    };
    // The normal is constant over the quad, so all probes agree: (0.6, -0.6) maps to (0.8, 0.8),
    // which is white.
    auto normal = [](float, float, const CoordCase& c) {
        const auto r = RowTimes({c.normal.x, c.normal.y, c.normal.z, 1}, c.matrix);
        return std::pair{r[0], r[1]};
    };
    // Reflects the direction from the eye about the normal. With the normal (0, 0, -1) only z
    // changes sign, so x and y keep the signs of the position and each quadrant gets its own
    // texel.
    auto reflection = [](float x, float y, const CoordCase& c) {
        const V3 e = Normalised({x, y, 0.5f}), n = c.normal;
        const V3 r = e - n * (2 * Dot(e, n));
        const auto m = RowTimes({r.x, r.y, r.z, 1}, c.matrix);
        return std::pair{m[0], m[1]};
    };
    const std::vector<CoordCase> cases = {
        {"2D transform translates by the third row", 0, D3DTTFF_COUNT2, Rows({1, 0, 0, 0, 0, 1, 0, 0, 0.5f, 0, 1, 0, 0, 0, 0, 1}), {0, 0, -1}, 0.25f, 0.25f, fromVertex},
        {"projected transform divides by the third", 0, D3DTTFF_COUNT3 | D3DTTFF_PROJECTED, Rows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1}), {0, 0, -1}, 0.75f, 0.75f, projected},
        {"camera-space position", D3DTSS_TCI_CAMERASPACEPOSITION, D3DTTFF_COUNT2, toUnit, {0, 0, -1}, 0, 0, position},
        {"camera-space normal", D3DTSS_TCI_CAMERASPACENORMAL, D3DTTFF_COUNT2, toUnit, {0.6f, -0.6f, -0.5f}, 0, 0, normal},
        {"camera-space reflection", D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR, D3DTTFF_COUNT2, toUnit, {0, 0, -1}, 0, 0, reflection},
    };
    const Matrix id = Identity();
    device->SetTransform(D3DTS_WORLD, &id);
    device->SetTransform(D3DTS_VIEW, &id);
    device->SetTransform(D3DTS_PROJECTION, &id);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ZENABLE, 0);
    device->SetTexture(0, t);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    // All four vertices share one normal and one coordinate pair, so differences across the target
    // can only come from generated coordinates. A failed assertion inside leaves just this lambda,
    // not the test.
    auto draw = [&](V3 n, float u, float v) {
        const PlainVertex quad[4] = {{-1, 1, 0.5f, n.x, n.y, n.z, u, v}, {1, 1, 0.5f, n.x, n.y, n.z, u, v},
                                     {-1, -1, 0.5f, n.x, n.y, n.z, u, v}, {1, -1, 0.5f, n.x, n.y, n.z, u, v}};
        device->BeginScene();
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(PlainVertex)), D3D_OK);
        device->EndScene();
    };
    // One pixel per quadrant, well away from the centre lines where the texel changes.
    const std::pair<uint32_t, uint32_t> probes[4] = {{6, 6}, {25, 6}, {6, 25}, {25, 25}};
    for (const CoordCase& c : cases) {
        SCOPED_TRACE(c.name);
        device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, c.texCoordIndex);
        device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, c.transformFlags);
        device->SetTransform(D3DTS_TEXTURE0, &c.matrix);
        draw(c.normal, c.u, c.v);
        const std::vector<uint32_t> px = Pixels();
        for (auto [x, y] : probes) {
            // Converts the pixel centre to -1..1 and flips y, because rows count downwards: column
            // 6 gives 6.5 / 16 - 1, about -0.594, and row 6 gives +0.594.
            const auto [u, v] = c.expected((float(x) + 0.5f) / 16.0f - 1.0f, 1.0f - (float(y) + 0.5f) / 16.0f, c);
            EXPECT_EQ(px[y * kSize + x], texelAt(u, v)) << x << "," << y << " u " << u << " v " << v;
        }
    }
    // Returns to plain vertex coordinates, as the clip-plane draw relies on its own pair to select
    // green.
    device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);

    // Clip planes in world space: the world moves the quad right by 0.25 and the view back, so
    // x >= 0.25 in the world and y >= 0 keep the top-right quarter of the screen.
    const Matrix shift = Rows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.25f, 0, 0, 1});
    device->SetTransform(D3DTS_WORLD, &shift);
    const Matrix back = Rows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -0.25f, 0, 0, 1});
    device->SetTransform(D3DTS_VIEW, &back);
    // A plane keeps points where the dot product with (x, y, z, 1) is not negative. For the first
    // that is x - 0.25 >= 0, which after the view's shift is the middle of the screen.
    const float right[4] = {1, 0, 0, -0.25f}, top[4] = {0, 1, 0, 0};
    device->SetClipPlane(0, right);
    device->SetClipPlane(3, top);
    // The mask has one bit per plane index: 1 for plane 0 and 8 for plane 3. Leaving a gap between
    // them checks that indices are honoured.
    device->SetRenderState(D3DRS_CLIPPLANEENABLE, 1u | 8u);
    draw({0, 0, -1}, 0.9f, 0.1f);  // green
    device->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    const std::vector<uint32_t> px = Pixels();
    // Only the quadrant inside both planes is drawn. The other three probes each fail at least one
    // plane and keep the clear colour.
    EXPECT_EQ(px[6 * kSize + 25], 0xFF00FF00u);
    EXPECT_EQ(px[6 * kSize + 6], 0xFF000000u);
    EXPECT_EQ(px[25 * kSize + 25], 0xFF000000u);
    EXPECT_EQ(px[25 * kSize + 6], 0xFF000000u);
    device->SetTexture(0, nullptr);
    t->Release();
}

// ---- Vertex blending ----

namespace {

struct BlendVertex {
    float x, y, z, weight;
    uint8_t index[4];
    uint32_t colour;
};
// The draw uses this size as its stride: 16 bytes for position and weight, 4 for the indices and 4
// for the colour, with no padding.
static_assert(sizeof(BlendVertex) == 24);

// One blending setup and the shift it should produce. In the cases without indexed blending the
// index bytes must have no effect.
struct BlendCase {
    const char* name;
    uint32_t vertexBlend, indexed, lastBeta;
    float weight;
    std::array<uint8_t, 4> index;
    float shift;  // where the triangle lands, in clip-space x
};

// With row vectors the offset belongs in the fourth row.
Matrix Translation(float x)
{
    Matrix m = Identity();
    m.m[3][0] = x;
    return m;
}

} // namespace

TEST_F(GLFixedTest, VertexBlendingMovesVerticesWithTheirWorldMatrices)
{
    // World matrix 0 leaves the triangle in the left half, 1 moves it right by 1, 15 by 0.5.
    const Matrix id = Identity(), one = Translation(1.0f), fifteen = Translation(0.5f);
    // Three matrices with distinct offsets let the landing place reveal which ones were used.
    device->SetTransform(D3DTS_WORLDMATRIX(0), &id);
    device->SetTransform(D3DTS_WORLDMATRIX(1), &one);
    device->SetTransform(D3DTS_WORLDMATRIX(15), &fifteen);
    device->SetTransform(D3DTS_VIEW, &id);
    device->SetTransform(D3DTS_PROJECTION, &id);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ZENABLE, 0);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    // One stored weight w goes to the first matrix and the remaining 1 - w to the second. Half
    // weights give 0.5 * 0 + 0.5 * 1 = 0.5; indexed with {15, 1}, weight 1 gives the 0.5 of matrix
    // 15 and weight 0 the 1.0 of matrix 1.
    const std::vector<BlendCase> cases = {
        {"blending off uses world matrix 0", D3DVBF_DISABLE, 0, D3DFVF_LASTBETA_UBYTE4, 0.0f, {1, 1, 1, 1}, 0.0f},
        {"weight 1 keeps matrix 0", D3DVBF_1WEIGHTS, 0, D3DFVF_LASTBETA_UBYTE4, 1.0f, {1, 1, 1, 1}, 0.0f},
        {"weight 0 leaves all to matrix 1", D3DVBF_1WEIGHTS, 0, D3DFVF_LASTBETA_UBYTE4, 0.0f, {0, 0, 0, 0}, 1.0f},
        {"half weights blend halfway", D3DVBF_1WEIGHTS, 0, D3DFVF_LASTBETA_UBYTE4, 0.5f, {0, 0, 0, 0}, 0.5f},
        {"indexed, no weights, index 1", D3DVBF_0WEIGHTS, 1, D3DFVF_LASTBETA_UBYTE4, 0.0f, {1, 0, 0, 0}, 1.0f},
        {"indexed, no weights, index 15", D3DVBF_0WEIGHTS, 1, D3DFVF_LASTBETA_UBYTE4, 0.0f, {15, 0, 0, 0}, 0.5f},
        {"indexed colour bytes, index 1", D3DVBF_0WEIGHTS, 1, D3DFVF_LASTBETA_D3DCOLOR, 0.0f, {1, 0, 0, 0}, 1.0f},
        {"indexed, weight 0 on index 0 leaves all to index 1", D3DVBF_1WEIGHTS, 1, D3DFVF_LASTBETA_UBYTE4, 0.0f, {15, 1, 0, 0}, 1.0f},
        {"indexed, weight 1 on the first index", D3DVBF_1WEIGHTS, 1, D3DFVF_LASTBETA_UBYTE4, 1.0f, {15, 1, 0, 0}, 0.5f},
    };
    // Probes at clip x -0.47, 0.03 and 0.53 on one row: the triangle covers exactly one.
    const uint32_t probeX[3] = {8, 16, 24}, probeY = 17;
    for (const BlendCase& c : cases) {
        SCOPED_TRACE(c.name);
        device->SetRenderState(D3DRS_VERTEXBLEND, c.vertexBlend);
        device->SetRenderState(D3DRS_INDEXEDVERTEXBLENDENABLE, c.indexed);
        // At the probed row, y is about -0.09 and the triangle spans roughly x -0.68 to -0.32.
        // Shifted by 0, 0.5 or 1 it therefore covers its own probe and clears the other two.
        BlendVertex tri[3] = {{-0.8f, -0.5f, 0.5f, c.weight, {}, 0xFF00FF00},
                              {-0.2f, -0.5f, 0.5f, c.weight, {}, 0xFF00FF00},
                              {-0.5f, 0.5f, 0.5f, c.weight, {}, 0xFF00FF00}};
        for (BlendVertex& v : tri)
            std::memcpy(v.index, c.index.data(), 4);
        device->BeginScene();
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        // The format declares two blend values after the position: the float weight, then four
        // index bytes in place of the last one. The case chooses whether those bytes are declared
        // as UBYTE4 or as a colour.
        device->SetFVF(D3DFVF_XYZB2 | c.lastBeta | D3DFVF_DIFFUSE);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(BlendVertex)), D3D_OK);
        device->EndScene();
        const std::vector<uint32_t> px = Pixels();
        for (uint32_t i = 0; i < 3; ++i) {
            // Probe i stands for a shift of i * 0.5, so a shift of 0.5 must light the middle probe
            // only. The small tolerance avoids comparing floats for equality.
            const bool covered = std::fabs(float(i) * 0.5f - c.shift) < 0.01f;
            EXPECT_EQ(px[probeY * kSize + probeX[i]], covered ? 0xFF00FF00u : 0xFF000000u) << "probe " << probeX[i];
        }
    }
    device->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_DISABLE);
    device->SetRenderState(D3DRS_INDEXEDVERTEXBLENDENABLE, 0);
}
