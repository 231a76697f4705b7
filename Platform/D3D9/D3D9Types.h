/*
 * Defines the Direct3D 9 vocabulary of this layer as compile-time constants, enumerations and
 * plain structs, with no shared state and no code that needs a set-up call. Callers fill records
 * such as PresentParameters or VertexElement with these codes, and an implementation reports back
 * through records such as Caps, SurfaceDesc and a signed Result. The small constexpr helpers pack
 * several fields into one 32-bit word (format codes, colours, shader versions, texture coordinate
 * sizes) or turn a number into an array slot. The k...Count values size arrays indexed directly by
 * the matching enumeration, so the two must change together.
 */
#pragma once
// Numeric codes and plain records of the 3D device layer. The values are the
// ones the engine and its data files use, so they must never be renumbered.

#include <cstddef>
#include <cstdint>

namespace plat::d3d {

using Result = int32_t;

// Four-character format codes: the first character sits in the LOW byte,
// because data files store them as little-endian 32-bit numbers.
constexpr uint32_t MakeFourCC(char a, char b, char c, char d)
{
    // Going through uint8_t keeps a character above 127 from being sign-extended over the other
    // bytes, and widening before the shift keeps the top byte out of the sign bit of an int.
    // 'D','X','T','1' gives 0x31545844, which lies in memory as the bytes 44 58 54 31.
    return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) | (uint32_t(uint8_t(d)) << 24);
}

// Failure codes have the top bit set and do not fit a positive int32_t, so they need this explicit
// cast. 0x8876086C becomes -2005530516, and that minus sign is what Failed tests.
constexpr Result kResult(uint32_t v) { return static_cast<Result>(v); }
constexpr Result D3D_OK = 0;
constexpr Result S_OK = 0;
// Positive, so Succeeded accepts it. Code that polls for a result has to compare with S_FALSE or
// S_OK itself to tell "not ready yet" from "done".
constexpr Result S_FALSE = 1;
constexpr Result E_FAIL = kResult(0x80004005u);
constexpr Result E_NOTIMPL = kResult(0x80004001u);
constexpr Result E_OUTOFMEMORY = kResult(0x8007000Eu);
constexpr Result E_INVALIDARG = kResult(0x80070057u);
constexpr Result D3DERR_OUTOFVIDEOMEMORY = kResult(0x8876017Cu);
constexpr Result D3DERR_WASSTILLDRAWING = kResult(0x8876021Cu);
constexpr Result D3DERR_UNSUPPORTEDCOLOROPERATION = kResult(0x88760819u);
constexpr Result D3DERR_UNSUPPORTEDALPHAOPERATION = kResult(0x8876081Bu);
constexpr Result D3DERR_CONFLICTINGRENDERSTATE = kResult(0x88760821u);
constexpr Result D3DERR_DRIVERINTERNALERROR = kResult(0x88760827u);
constexpr Result D3DERR_NOTFOUND = kResult(0x88760866u);
constexpr Result D3DERR_MOREDATA = kResult(0x88760867u);
// The two lost-device codes ask for different reactions: DEVICELOST means a reset cannot work yet,
// so wait and ask again; DEVICENOTRESET means the device is back and Reset may now be called.
constexpr Result D3DERR_DEVICELOST = kResult(0x88760868u);
constexpr Result D3DERR_DEVICENOTRESET = kResult(0x88760869u);
constexpr Result D3DERR_NOTAVAILABLE = kResult(0x8876086Au);
constexpr Result D3DERR_INVALIDDEVICE = kResult(0x8876086Bu);
constexpr Result D3DERR_INVALIDCALL = kResult(0x8876086Cu);
// Tests the sign only, so S_FALSE (1) counts as success just as S_OK (0) does. Comparing with
// D3D_OK is a stricter test.
constexpr bool Succeeded(Result r) { return r >= 0; }
constexpr bool Failed(Result r) { return r < 0; }

constexpr uint32_t D3D_SDK_VERSION = 32;
constexpr uint32_t D3DADAPTER_DEFAULT = 0;

// Device types and creation flags.
constexpr uint32_t D3DDEVTYPE_HAL = 1, D3DDEVTYPE_REF = 2, D3DDEVTYPE_SW = 3, D3DDEVTYPE_NULLREF = 4;
// The bits combine, but CreateDevice wants exactly one of the three vertex processing bits 0x20,
// 0x40 and 0x80. For example 0x44 (hardware, multithreaded) has one, while 0x60 has two and 0x04
// has none.
constexpr uint32_t D3DCREATE_FPU_PRESERVE = 0x02, D3DCREATE_MULTITHREADED = 0x04, D3DCREATE_PUREDEVICE = 0x10,
                   D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20, D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40,
                   D3DCREATE_MIXED_VERTEXPROCESSING = 0x80;

// Formats.
enum Format : uint32_t {
    D3DFMT_UNKNOWN = 0,
    // Names list the channels from the highest bits down to the lowest. A8R8G8B8 is therefore the
    // number 0xAARRGGBB and starts with the blue byte in little-endian memory, while A8B8G8R8
    // starts with red.
    D3DFMT_R8G8B8 = 20, D3DFMT_A8R8G8B8 = 21, D3DFMT_X8R8G8B8 = 22, D3DFMT_R5G6B5 = 23, D3DFMT_X1R5G5B5 = 24,
    D3DFMT_A1R5G5B5 = 25, D3DFMT_A4R4G4B4 = 26, D3DFMT_R3G3B2 = 27, D3DFMT_A8 = 28, D3DFMT_A8R3G3B2 = 29,
    D3DFMT_X4R4G4B4 = 30, D3DFMT_A2B10G10R10 = 31, D3DFMT_A8B8G8R8 = 32, D3DFMT_X8B8G8R8 = 33, D3DFMT_G16R16 = 34,
    D3DFMT_A2R10G10B10 = 35, D3DFMT_A16B16G16R16 = 36, D3DFMT_A8P8 = 40, D3DFMT_P8 = 41, D3DFMT_L8 = 50,
    D3DFMT_A8L8 = 51, D3DFMT_A4L4 = 52,
    D3DFMT_D16_LOCKABLE = 70, D3DFMT_D32 = 71, D3DFMT_D15S1 = 73, D3DFMT_D24S8 = 75, D3DFMT_D24X8 = 77,
    D3DFMT_D24X4S4 = 79, D3DFMT_D16 = 80, D3DFMT_D32F_LOCKABLE = 82, D3DFMT_D24FS8 = 83,
    // These three describe buffer contents, not pixels; they are the values expected in
    // BufferDesc::Format.
    D3DFMT_VERTEXDATA = 100, D3DFMT_INDEX16 = 101, D3DFMT_INDEX32 = 102,
    D3DFMT_R16F = 111, D3DFMT_G16R16F = 112, D3DFMT_A16B16G16R16F = 113, D3DFMT_R32F = 114, D3DFMT_G32R32F = 115,
    D3DFMT_A32B32G32R32F = 116,
    // Four-character codes are far larger than the numbered formats (DXT1 is 0x31545844), so both
    // kinds share one enumeration without clashing, but a table indexed by format is not
    // practical. DXT2 and DXT4 store blocks like DXT3 and DXT5, with colour already multiplied by
    // alpha.
    D3DFMT_DXT1 = MakeFourCC('D', 'X', 'T', '1'), D3DFMT_DXT2 = MakeFourCC('D', 'X', 'T', '2'),
    D3DFMT_DXT3 = MakeFourCC('D', 'X', 'T', '3'), D3DFMT_DXT4 = MakeFourCC('D', 'X', 'T', '4'),
    D3DFMT_DXT5 = MakeFourCC('D', 'X', 'T', '5'),
    // Vendor formats: asked about, never reported as supported here.
    FOURCC_DF16 = MakeFourCC('D', 'F', '1', '6'), FOURCC_DF24 = MakeFourCC('D', 'F', '2', '4'),
    FOURCC_ATOC = MakeFourCC('A', 'T', 'O', 'C'), FOURCC_A2M0 = MakeFourCC('A', '2', 'M', '0'),
    FOURCC_A2M1 = MakeFourCC('A', '2', 'M', '1'),
};

// In Direct3D 9 the pool decides what happens around a device reset: resources in DEFAULT must be
// released before Reset and created again after it, while those in the other pools survive.
enum Pool : uint32_t { D3DPOOL_DEFAULT = 0, D3DPOOL_MANAGED = 1, D3DPOOL_SYSTEMMEM = 2, D3DPOOL_SCRATCH = 3 };

// Bits that may be combined, within the Direct3D rules: render targets and depth surfaces must
// live in D3DPOOL_DEFAULT, and DYNAMIC cannot go with D3DPOOL_MANAGED.
constexpr uint32_t D3DUSAGE_RENDERTARGET = 0x1, D3DUSAGE_DEPTHSTENCIL = 0x2, D3DUSAGE_WRITEONLY = 0x8,
                   D3DUSAGE_SOFTWAREPROCESSING = 0x10, D3DUSAGE_DONOTCLIP = 0x20, D3DUSAGE_POINTS = 0x40,
                   D3DUSAGE_DYNAMIC = 0x200, D3DUSAGE_AUTOGENMIPMAP = 0x400;

// DISCARD asks for fresh memory and gives up the old contents; NOOVERWRITE promises not to touch
// data that earlier draws still use. Both are meant for DYNAMIC resources and avoid waiting for
// the GPU. With DONOTWAIT a busy resource answers D3DERR_WASSTILLDRAWING and the lock does not
// block.
constexpr uint32_t D3DLOCK_READONLY = 0x10, D3DLOCK_NOSYSLOCK = 0x800, D3DLOCK_NOOVERWRITE = 0x1000,
                   D3DLOCK_DISCARD = 0x2000, D3DLOCK_DONOTWAIT = 0x4000, D3DLOCK_NO_DIRTY_UPDATE = 0x8000;

// Numbering starts at 1, which leaves 0 free to mean "any type" in the scripted format answers.
enum ResourceType : uint32_t {
    D3DRTYPE_SURFACE = 1, D3DRTYPE_VOLUME = 2, D3DRTYPE_TEXTURE = 3, D3DRTYPE_VOLUMETEXTURE = 4,
    D3DRTYPE_CUBETEXTURE = 5, D3DRTYPE_VERTEXBUFFER = 6, D3DRTYPE_INDEXBUFFER = 7,
};

// The order encodes axis and sign: face / 2 is the axis (0 X, 1 Y, 2 Z) and face % 2 is 1 for the
// negative side. Face 3 gives axis 1, sign 1, so negative Y.
enum CubeFace : uint32_t {
    D3DCUBEMAP_FACE_POSITIVE_X = 0, D3DCUBEMAP_FACE_NEGATIVE_X = 1, D3DCUBEMAP_FACE_POSITIVE_Y = 2,
    D3DCUBEMAP_FACE_NEGATIVE_Y = 3, D3DCUBEMAP_FACE_POSITIVE_Z = 4, D3DCUBEMAP_FACE_NEGATIVE_Z = 5,
};

// Draw calls count primitives, so the vertex count depends on the type. Ten triangles take 30
// vertices as a list but 12 as a strip or fan; ten lines take 20 as a list and 11 as a strip.
enum PrimitiveType : uint32_t {
    D3DPT_POINTLIST = 1, D3DPT_LINELIST = 2, D3DPT_LINESTRIP = 3, D3DPT_TRIANGLELIST = 4,
    D3DPT_TRIANGLESTRIP = 5, D3DPT_TRIANGLEFAN = 6,
};

constexpr uint32_t D3DCLEAR_TARGET = 1, D3DCLEAR_ZBUFFER = 2, D3DCLEAR_STENCIL = 4;

// The numbers are sparse: texture stage n uses D3DTS_TEXTURE0 + n (16 to 23), and world matrices
// start at 256, so an array indexed by this value must reach past 256.
enum TransformState : uint32_t {
    D3DTS_VIEW = 2, D3DTS_PROJECTION = 3, D3DTS_TEXTURE0 = 16, D3DTS_TEXTURE7 = 23, D3DTS_WORLD = 256,
};
// Index 0 is the same slot as D3DTS_WORLD, and index 3 gives 259. The result is a plain uint32_t,
// so passing it as a TransformState needs a cast.
constexpr uint32_t D3DTS_WORLDMATRIX(uint32_t n) { return 256 + n; }

// Render states (the Direct3D numbering).
enum RenderState : uint32_t {
    // State values travel as raw 32-bit words. Settings that are fractions, such as fog start, fog
    // end, point size and depth bias, are passed as the bit pattern of a float, not as a converted
    // integer.
    D3DRS_ZENABLE = 7, D3DRS_FILLMODE = 8, D3DRS_SHADEMODE = 9, D3DRS_ZWRITEENABLE = 14,
    D3DRS_ALPHATESTENABLE = 15, D3DRS_LASTPIXEL = 16, D3DRS_SRCBLEND = 19, D3DRS_DESTBLEND = 20,
    D3DRS_CULLMODE = 22, D3DRS_ZFUNC = 23, D3DRS_ALPHAREF = 24, D3DRS_ALPHAFUNC = 25, D3DRS_DITHERENABLE = 26,
    D3DRS_ALPHABLENDENABLE = 27, D3DRS_FOGENABLE = 28, D3DRS_SPECULARENABLE = 29, D3DRS_FOGCOLOR = 34,
    D3DRS_FOGTABLEMODE = 35, D3DRS_FOGSTART = 36, D3DRS_FOGEND = 37, D3DRS_FOGDENSITY = 38,
    D3DRS_RANGEFOGENABLE = 48, D3DRS_STENCILENABLE = 52, D3DRS_STENCILFAIL = 53, D3DRS_STENCILZFAIL = 54,
    D3DRS_STENCILPASS = 55, D3DRS_STENCILFUNC = 56, D3DRS_STENCILREF = 57, D3DRS_STENCILMASK = 58,
    D3DRS_STENCILWRITEMASK = 59, D3DRS_TEXTUREFACTOR = 60, D3DRS_WRAP0 = 128, D3DRS_WRAP7 = 135,
    D3DRS_CLIPPING = 136, D3DRS_LIGHTING = 137, D3DRS_AMBIENT = 139, D3DRS_FOGVERTEXMODE = 140,
    D3DRS_COLORVERTEX = 141, D3DRS_LOCALVIEWER = 142, D3DRS_NORMALIZENORMALS = 143,
    D3DRS_DIFFUSEMATERIALSOURCE = 145, D3DRS_SPECULARMATERIALSOURCE = 146, D3DRS_AMBIENTMATERIALSOURCE = 147,
    D3DRS_EMISSIVEMATERIALSOURCE = 148, D3DRS_VERTEXBLEND = 151, D3DRS_CLIPPLANEENABLE = 152,
    D3DRS_POINTSIZE = 154, D3DRS_POINTSIZE_MIN = 155, D3DRS_POINTSPRITEENABLE = 156,
    D3DRS_POINTSCALEENABLE = 157, D3DRS_POINTSCALE_A = 158, D3DRS_POINTSCALE_B = 159, D3DRS_POINTSCALE_C = 160,
    D3DRS_MULTISAMPLEANTIALIAS = 161, D3DRS_MULTISAMPLEMASK = 162, D3DRS_PATCHEDGESTYLE = 163,
    D3DRS_DEBUGMONITORTOKEN = 165, D3DRS_POINTSIZE_MAX = 166, D3DRS_INDEXEDVERTEXBLENDENABLE = 167,
    D3DRS_COLORWRITEENABLE = 168, D3DRS_TWEENFACTOR = 170, D3DRS_BLENDOP = 171, D3DRS_POSITIONDEGREE = 172,
    D3DRS_NORMALDEGREE = 173, D3DRS_SCISSORTESTENABLE = 174, D3DRS_SLOPESCALEDEPTHBIAS = 175,
    D3DRS_ANTIALIASEDLINEENABLE = 176, D3DRS_MINTESSELLATIONLEVEL = 178, D3DRS_MAXTESSELLATIONLEVEL = 179,
    D3DRS_ADAPTIVETESS_X = 180, D3DRS_ADAPTIVETESS_Y = 181, D3DRS_ADAPTIVETESS_Z = 182,
    D3DRS_ADAPTIVETESS_W = 183, D3DRS_ENABLEADAPTIVETESSELLATION = 184, D3DRS_TWOSIDEDSTENCILMODE = 185,
    // The CCW_ states take effect only while D3DRS_TWOSIDEDSTENCILMODE is on. Colour write masks
    // are not consecutive: target 0 uses state 168, targets 1 to 3 use 190 to 192.
    D3DRS_CCW_STENCILFAIL = 186, D3DRS_CCW_STENCILZFAIL = 187, D3DRS_CCW_STENCILPASS = 188,
    D3DRS_CCW_STENCILFUNC = 189, D3DRS_COLORWRITEENABLE1 = 190, D3DRS_COLORWRITEENABLE2 = 191,
    D3DRS_COLORWRITEENABLE3 = 192, D3DRS_BLENDFACTOR = 193, D3DRS_SRGBWRITEENABLE = 194, D3DRS_DEPTHBIAS = 195,
    // The wrap states come in two runs, so WRAP0 + n is right only for n up to 7; wrap 9 is 198 +
    // (9 - 8) = 199. The separate alpha factors and operation matter only when
    // SEPARATEALPHABLENDENABLE is on; otherwise alpha follows the colour blend.
    D3DRS_WRAP8 = 198, D3DRS_WRAP15 = 205, D3DRS_SEPARATEALPHABLENDENABLE = 206, D3DRS_SRCBLENDALPHA = 207,
    D3DRS_DESTBLENDALPHA = 208, D3DRS_BLENDOPALPHA = 209,
};
// One more than the highest state, D3DRS_BLENDOPALPHA (209), so an array of this size can be
// indexed by the state itself, with the numbering gaps left as unused entries. A higher state
// would need a larger count.
constexpr uint32_t kRenderStateCount = 210;

enum TextureStageState : uint32_t {
    D3DTSS_COLOROP = 1, D3DTSS_COLORARG1 = 2, D3DTSS_COLORARG2 = 3, D3DTSS_ALPHAOP = 4, D3DTSS_ALPHAARG1 = 5,
    D3DTSS_ALPHAARG2 = 6, D3DTSS_BUMPENVMAT00 = 7, D3DTSS_BUMPENVMAT01 = 8, D3DTSS_BUMPENVMAT10 = 9,
    // TEXCOORDINDEX holds two things: the coordinate set in the low 16 bits and a D3DTSS_TCI_
    // generation mode above them. The bump matrix, scale and offset states carry float bit
    // patterns.
    D3DTSS_BUMPENVMAT11 = 10, D3DTSS_TEXCOORDINDEX = 11, D3DTSS_BUMPENVLSCALE = 22, D3DTSS_BUMPENVLOFFSET = 23,
    D3DTSS_TEXTURETRANSFORMFLAGS = 24, D3DTSS_COLORARG0 = 26, D3DTSS_ALPHAARG0 = 27, D3DTSS_RESULTARG = 28,
    D3DTSS_CONSTANT = 32,
};
// Highest stage state (D3DTSS_CONSTANT, 32) plus one; entry 0 and the gaps go unused.
constexpr uint32_t kTextureStageStateCount = 33;
// Matches the eight texture transforms D3DTS_TEXTURE0 to D3DTS_TEXTURE7. These fixed-function
// stages are fewer than the 16 pixel samplers, so the two limits are not interchangeable.
constexpr uint32_t kTextureStageCount = 8;

enum SamplerState : uint32_t {
    D3DSAMP_ADDRESSU = 1, D3DSAMP_ADDRESSV = 2, D3DSAMP_ADDRESSW = 3, D3DSAMP_BORDERCOLOR = 4,
    // MIPMAPLODBIAS carries float bits. MAXMIPLEVEL names the most detailed level that may be
    // used, so 0 allows the whole chain and 2 skips the two largest levels.
    D3DSAMP_MAGFILTER = 5, D3DSAMP_MINFILTER = 6, D3DSAMP_MIPFILTER = 7, D3DSAMP_MIPMAPLODBIAS = 8,
    D3DSAMP_MAXMIPLEVEL = 9, D3DSAMP_MAXANISOTROPY = 10, D3DSAMP_SRGBTEXTURE = 11, D3DSAMP_ELEMENTINDEX = 12,
    D3DSAMP_DMAPOFFSET = 13,
};
constexpr uint32_t kSamplerStateCount = 14;
// Pixel samplers 0..15, then the displacement and four vertex samplers.
constexpr uint32_t D3DDMAPSAMPLER = 256, D3DVERTEXTEXTURESAMPLER0 = 257, D3DVERTEXTEXTURESAMPLER1 = 258,
                   D3DVERTEXTEXTURESAMPLER2 = 259, D3DVERTEXTEXTURESAMPLER3 = 260;
constexpr uint32_t kPixelSamplerCount = 16;
// Comes to 21, one more than the largest slot SamplerSlot returns, so arrays of this size accept
// each non-negative result.
constexpr uint32_t kSamplerSlotCount = kPixelSamplerCount + 5; // 16 pixel, dmap, 4 vertex
// Maps a sampler number (0..15, 256..260) to a slot, or -1.
constexpr int SamplerSlot(uint32_t sampler)
{
    // Closes the gap between the two number ranges: 15 stays 15, 256 becomes 16 + 256 - 256 = 16,
    // and 260 becomes 20. Numbers from 16 to 255 and above 260 give -1, which callers must check
    // before indexing.
    return sampler < kPixelSamplerCount ? int(sampler)
        : (sampler >= D3DDMAPSAMPLER && sampler <= D3DVERTEXTEXTURESAMPLER3) ? int(kPixelSamplerCount + sampler - D3DDMAPSAMPLER)
                                                                            : -1;
}

// Enumerations used as state values.
enum : uint32_t { D3DZB_FALSE = 0, D3DZB_TRUE = 1, D3DZB_USEW = 2 };
enum : uint32_t { D3DFILL_POINT = 1, D3DFILL_WIREFRAME = 2, D3DFILL_SOLID = 3 };
enum : uint32_t { D3DSHADE_FLAT = 1, D3DSHADE_GOURAUD = 2, D3DSHADE_PHONG = 3 };
// The name tells which winding is thrown away, not which is kept: D3DCULL_CCW drops
// counter-clockwise triangles.
enum : uint32_t { D3DCULL_NONE = 1, D3DCULL_CW = 2, D3DCULL_CCW = 3 };
enum : uint32_t {
    // Value minus one is a three-bit mask: 1 passes on less, 2 on equal, 4 on greater. LESSEQUAL
    // is 4, and 4 - 1 = 3 = less + equal; NOTEQUAL is 6, and 5 = less + greater.
    D3DCMP_NEVER = 1, D3DCMP_LESS = 2, D3DCMP_EQUAL = 3, D3DCMP_LESSEQUAL = 4, D3DCMP_GREATER = 5,
    D3DCMP_NOTEQUAL = 6, D3DCMP_GREATEREQUAL = 7, D3DCMP_ALWAYS = 8,
};
enum : uint32_t {
    D3DBLEND_ZERO = 1, D3DBLEND_ONE = 2, D3DBLEND_SRCCOLOR = 3, D3DBLEND_INVSRCCOLOR = 4, D3DBLEND_SRCALPHA = 5,
    D3DBLEND_INVSRCALPHA = 6, D3DBLEND_DESTALPHA = 7, D3DBLEND_INVDESTALPHA = 8, D3DBLEND_DESTCOLOR = 9,
    D3DBLEND_INVDESTCOLOR = 10, D3DBLEND_SRCALPHASAT = 11, D3DBLEND_BOTHSRCALPHA = 12,
    D3DBLEND_BOTHINVSRCALPHA = 13, D3DBLEND_BLENDFACTOR = 14, D3DBLEND_INVBLENDFACTOR = 15,
};
// SUBTRACT is source minus destination and REVSUBTRACT is destination minus source. MIN and MAX
// ignore the blend factors.
enum : uint32_t { D3DBLENDOP_ADD = 1, D3DBLENDOP_SUBTRACT = 2, D3DBLENDOP_REVSUBTRACT = 3, D3DBLENDOP_MIN = 4, D3DBLENDOP_MAX = 5 };
enum : uint32_t {
    // The SAT forms stop at the ends of the range while INCR and DECR wrap: with 8 stencil bits,
    // 255 stays 255 under INCRSAT and becomes 0 under INCR.
    D3DSTENCILOP_KEEP = 1, D3DSTENCILOP_ZERO = 2, D3DSTENCILOP_REPLACE = 3, D3DSTENCILOP_INCRSAT = 4,
    D3DSTENCILOP_DECRSAT = 5, D3DSTENCILOP_INVERT = 6, D3DSTENCILOP_INCR = 7, D3DSTENCILOP_DECR = 8,
};
enum : uint32_t { D3DFOG_NONE = 0, D3DFOG_EXP = 1, D3DFOG_EXP2 = 2, D3DFOG_LINEAR = 3 };
enum : uint32_t { D3DMCS_MATERIAL = 0, D3DMCS_COLOR1 = 1, D3DMCS_COLOR2 = 2 };
enum : uint32_t { D3DPATCHEDGE_DISCRETE = 0, D3DPATCHEDGE_CONTINUOUS = 1 };
enum : uint32_t {
    D3DTEXF_NONE = 0, D3DTEXF_POINT = 1, D3DTEXF_LINEAR = 2, D3DTEXF_ANISOTROPIC = 3, D3DTEXF_PYRAMIDALQUAD = 6,
    D3DTEXF_GAUSSIANQUAD = 7, D3DTEXF_CONVOLUTIONMONO = 8,
};
// The count is of weights stored in the vertex; the last matrix gets one minus their sum, so
// 1WEIGHTS blends two matrices. 0WEIGHTS uses a single matrix at full weight and has its own
// value, 256, because 0 already means blending is off.
enum : uint32_t { D3DVBF_DISABLE = 0, D3DVBF_1WEIGHTS = 1, D3DVBF_2WEIGHTS = 2, D3DVBF_3WEIGHTS = 3, D3DVBF_TWEENING = 255, D3DVBF_0WEIGHTS = 256 };
enum : uint32_t {
    D3DTADDRESS_WRAP = 1, D3DTADDRESS_MIRROR = 2, D3DTADDRESS_CLAMP = 3, D3DTADDRESS_BORDER = 4,
    D3DTADDRESS_MIRRORONCE = 5,
};
enum : uint32_t { D3DDMT_ENABLE = 0, D3DDMT_DISABLE = 1 };
enum : uint32_t {
    // DISABLE as a colour operation ends the cascade: that stage and the ones after it do not run.
    // The numbers start at 1, so the capability bit of an operation is 1 << (op - 1).
    D3DTOP_DISABLE = 1, D3DTOP_SELECTARG1 = 2, D3DTOP_SELECTARG2 = 3, D3DTOP_MODULATE = 4, D3DTOP_MODULATE2X = 5,
    D3DTOP_MODULATE4X = 6, D3DTOP_ADD = 7, D3DTOP_ADDSIGNED = 8, D3DTOP_ADDSIGNED2X = 9, D3DTOP_SUBTRACT = 10,
    D3DTOP_ADDSMOOTH = 11, D3DTOP_BLENDDIFFUSEALPHA = 12, D3DTOP_BLENDTEXTUREALPHA = 13,
    D3DTOP_BLENDFACTORALPHA = 14, D3DTOP_BLENDTEXTUREALPHAPM = 15, D3DTOP_BLENDCURRENTALPHA = 16,
    D3DTOP_PREMODULATE = 17, D3DTOP_MODULATEALPHA_ADDCOLOR = 18, D3DTOP_MODULATECOLOR_ADDALPHA = 19,
    D3DTOP_MODULATEINVALPHA_ADDCOLOR = 20, D3DTOP_MODULATEINVCOLOR_ADDALPHA = 21, D3DTOP_BUMPENVMAP = 22,
    D3DTOP_BUMPENVMAPLUMINANCE = 23, D3DTOP_DOTPRODUCT3 = 24, D3DTOP_MULTIPLYADD = 25, D3DTOP_LERP = 26,
};
enum : uint32_t {
    // The low four bits choose the source and the higher bits modify it. 0x12 is COMPLEMENT with
    // TEXTURE, one minus the texture value; masking with SELECTMASK gives back 2.
    D3DTA_DIFFUSE = 0, D3DTA_CURRENT = 1, D3DTA_TEXTURE = 2, D3DTA_TFACTOR = 3, D3DTA_SPECULAR = 4,
    D3DTA_TEMP = 5, D3DTA_CONSTANT = 6, D3DTA_SELECTMASK = 0x0F, D3DTA_COMPLEMENT = 0x10, D3DTA_ALPHAREPLICATE = 0x20,
};
enum : uint32_t {
    // The count and the projection flag are combined: COUNT3 | PROJECTED is 259 and divides the
    // first two coordinates by the third. Mask off 256 before reading the count.
    D3DTTFF_DISABLE = 0, D3DTTFF_COUNT1 = 1, D3DTTFF_COUNT2 = 2, D3DTTFF_COUNT3 = 3, D3DTTFF_COUNT4 = 4,
    D3DTTFF_PROJECTED = 256,
};
enum : uint32_t {
    // These sit above the low 16 bits so they can be or-ed with a coordinate set number: 0x20001
    // generates the camera space position and keeps index 1.
    D3DTSS_TCI_PASSTHRU = 0, D3DTSS_TCI_CAMERASPACENORMAL = 0x10000, D3DTSS_TCI_CAMERASPACEPOSITION = 0x20000,
    D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR = 0x30000, D3DTSS_TCI_SPHEREMAP = 0x40000,
};
// From 2 up, the value is the sample count itself, which is why the records hold it as a uint32_t.
// With NONMASKABLE the quality level selects the actual mode.
enum MultiSampleType : uint32_t { D3DMULTISAMPLE_NONE = 0, D3DMULTISAMPLE_NONMASKABLE = 1 /* 2..16 = sample count */ };
constexpr uint32_t D3DCOLORWRITEENABLE_RED = 1, D3DCOLORWRITEENABLE_GREEN = 2, D3DCOLORWRITEENABLE_BLUE = 4,
                   D3DCOLORWRITEENABLE_ALPHA = 8;

// Vertex declarations.
enum : uint8_t {
    // UBYTE4 and the SHORT types without an N reach the shader as whole numbers (255 stays 255.0),
    // while the N types are scaled, so 255 in UBYTE4N becomes 1.0. D3DCOLOR is scaled too, and its
    // bytes are reordered to red, green, blue, alpha.
    D3DDECLTYPE_FLOAT1 = 0, D3DDECLTYPE_FLOAT2 = 1, D3DDECLTYPE_FLOAT3 = 2, D3DDECLTYPE_FLOAT4 = 3,
    D3DDECLTYPE_D3DCOLOR = 4, D3DDECLTYPE_UBYTE4 = 5, D3DDECLTYPE_SHORT2 = 6, D3DDECLTYPE_SHORT4 = 7,
    D3DDECLTYPE_UBYTE4N = 8, D3DDECLTYPE_SHORT2N = 9, D3DDECLTYPE_SHORT4N = 10, D3DDECLTYPE_USHORT2N = 11,
    D3DDECLTYPE_USHORT4N = 12, D3DDECLTYPE_UDEC3 = 13, D3DDECLTYPE_DEC3N = 14, D3DDECLTYPE_FLOAT16_2 = 15,
    D3DDECLTYPE_FLOAT16_4 = 16, D3DDECLTYPE_UNUSED = 17,
};
enum : uint8_t { D3DDECLMETHOD_DEFAULT = 0 };
enum : uint8_t {
    D3DDECLUSAGE_POSITION = 0, D3DDECLUSAGE_BLENDWEIGHT = 1, D3DDECLUSAGE_BLENDINDICES = 2, D3DDECLUSAGE_NORMAL = 3,
    D3DDECLUSAGE_PSIZE = 4, D3DDECLUSAGE_TEXCOORD = 5, D3DDECLUSAGE_TANGENT = 6, D3DDECLUSAGE_BINORMAL = 7,
    D3DDECLUSAGE_TESSFACTOR = 8, D3DDECLUSAGE_POSITIONT = 9, D3DDECLUSAGE_COLOR = 10, D3DDECLUSAGE_FOG = 11,
    D3DDECLUSAGE_DEPTH = 12, D3DDECLUSAGE_SAMPLE = 13,
};

// One attribute of a vertex: which stream it comes from, its byte offset inside that stream's
// vertex, how it is stored, and the usage with index a shader input is matched against.
// Declarations are arrays of these, closed by D3DDECL_END.
struct VertexElement {
    uint16_t Stream;
    uint16_t Offset;
    uint8_t Type;
    uint8_t Method;
    uint8_t Usage;
    uint8_t UsageIndex;
};
// Two 16-bit and four 8-bit fields add up to 8 with no padding. The check stops a changed field
// from silently shifting each element after the first in stored arrays.
static_assert(sizeof(VertexElement) == 8, "vertex elements are 8-byte records");
// Arrays carry no count, so a reader stops at this element. Stream 0xFF cannot be mistaken for a
// real one because streams stay below kMaxStreams (16).
constexpr VertexElement D3DDECL_END() { return VertexElement{0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0}; }
constexpr uint32_t MAXD3DDECLLENGTH = 64;

// Flexible vertex format bits.
constexpr uint32_t D3DFVF_XYZ = 0x002, D3DFVF_XYZRHW = 0x004, D3DFVF_XYZB1 = 0x006, D3DFVF_XYZB2 = 0x008,
                   D3DFVF_XYZB3 = 0x00A, D3DFVF_XYZB4 = 0x00C, D3DFVF_XYZB5 = 0x00E, D3DFVF_XYZW = 0x4002,
                   D3DFVF_POSITION_MASK = 0x400E, D3DFVF_NORMAL = 0x010, D3DFVF_PSIZE = 0x020,
                   D3DFVF_DIFFUSE = 0x040, D3DFVF_SPECULAR = 0x080, D3DFVF_TEXCOUNT_MASK = 0xF00,
                   D3DFVF_TEXCOUNT_SHIFT = 8, D3DFVF_TEX0 = 0x000, D3DFVF_TEX1 = 0x100, D3DFVF_TEX2 = 0x200,
                   D3DFVF_TEX3 = 0x300, D3DFVF_TEX4 = 0x400, D3DFVF_TEX5 = 0x500, D3DFVF_TEX6 = 0x600,
                   D3DFVF_TEX7 = 0x700, D3DFVF_TEX8 = 0x800, D3DFVF_LASTBETA_UBYTE4 = 0x1000,
                   D3DFVF_LASTBETA_D3DCOLOR = 0x8000;
// Texture coordinate sizes: 2 components is the zero pattern.
constexpr uint32_t D3DFVF_TEXCOORDSIZE1(uint32_t i) { return 3u << (i * 2 + 16); }
constexpr uint32_t D3DFVF_TEXCOORDSIZE2(uint32_t) { return 0u; }
// Each coordinate set owns two bits, starting at bit 16. Three components for set 1 give 1 << 18 =
// 0x40000. Set 7 reaches bits 30 and 31, so the shifted constants must be unsigned.
constexpr uint32_t D3DFVF_TEXCOORDSIZE3(uint32_t i) { return 1u << (i * 2 + 16); }
constexpr uint32_t D3DFVF_TEXCOORDSIZE4(uint32_t i) { return 2u << (i * 2 + 16); }

// The top two bits mark the stream's role and the rest hold a number. INDEXEDDATA | 100 draws the
// geometry 100 times; INSTANCEDATA | 1 moves to the next element once per instance.
constexpr uint32_t D3DSTREAMSOURCE_INDEXEDDATA = 1u << 30, D3DSTREAMSOURCE_INSTANCEDATA = 2u << 30;
constexpr uint32_t kMaxStreams = 16;

// Presentation.
enum : uint32_t { D3DSWAPEFFECT_DISCARD = 1, D3DSWAPEFFECT_FLIP = 2, D3DSWAPEFFECT_COPY = 3 };
constexpr uint32_t D3DPRESENTFLAG_LOCKABLE_BACKBUFFER = 1, D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL = 2;
// Bits, not counts: an interval of three is 4 and one of four is 8. This lets
// Caps::PresentationIntervals report the supported intervals as a mask of the same values.
constexpr uint32_t D3DPRESENT_INTERVAL_DEFAULT = 0, D3DPRESENT_INTERVAL_ONE = 1, D3DPRESENT_INTERVAL_TWO = 2,
                   D3DPRESENT_INTERVAL_THREE = 4, D3DPRESENT_INTERVAL_FOUR = 8,
                   D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000u;
enum : uint32_t { D3DBACKBUFFER_TYPE_MONO = 0 };
enum : uint32_t { D3DSGR_NO_CALIBRATION = 0, D3DSGR_CALIBRATE = 1 };

// Queries.
enum QueryType : uint32_t { D3DQUERYTYPE_EVENT = 8, D3DQUERYTYPE_OCCLUSION = 9 };
// An occlusion query is bracketed by BEGIN and END, while an event query takes only END. Polling
// with FLUSH pushes queued commands to the GPU, without which a waiting loop might not finish.
constexpr uint32_t D3DISSUE_END = 1, D3DISSUE_BEGIN = 2, D3DGETDATA_FLUSH = 1;

// Lights.
enum : uint32_t { D3DLIGHT_POINT = 1, D3DLIGHT_SPOT = 2, D3DLIGHT_DIRECTIONAL = 3 };

// Capability bits the engine reads.
constexpr uint32_t D3DDEVCAPS_HWTRANSFORMANDLIGHT = 0x10000, D3DDEVCAPS_PUREDEVICE = 0x100000;
constexpr uint32_t D3DPMISCCAPS_MASKZ = 0x2, D3DPMISCCAPS_CULLNONE = 0x10, D3DPMISCCAPS_CULLCW = 0x20,
                   D3DPMISCCAPS_CULLCCW = 0x40, D3DPMISCCAPS_COLORWRITEENABLE = 0x80, D3DPMISCCAPS_BLENDOP = 0x800,
                   D3DPMISCCAPS_NULLREFERENCE = 0x1000, D3DPMISCCAPS_SEPARATEALPHABLEND = 0x20000;
constexpr uint32_t D3DPRASTERCAPS_FOGVERTEX = 0x80, D3DPRASTERCAPS_FOGTABLE = 0x100,
                   D3DPRASTERCAPS_MIPMAPLODBIAS = 0x2000, D3DPRASTERCAPS_ZFOG = 0x200000,
                   D3DPRASTERCAPS_FOGRANGE = 0x10000, D3DPRASTERCAPS_SCISSORTEST = 0x1000000,
                   D3DPRASTERCAPS_SLOPESCALEDEPTHBIAS = 0x2000000, D3DPRASTERCAPS_DEPTHBIAS = 0x4000000;
constexpr uint32_t D3DPCMPCAPS_ALL = 0xFF;        // NEVER..ALWAYS, one bit each
// INVBLENDFACTOR is 15 and would need bit 14, which lies outside this mask; in Direct3D the
// BLENDFACTOR bit (0x2000) stands for both factors.
constexpr uint32_t D3DPBLENDCAPS_ALL = 0x3FFF;    // ZERO..BLENDFACTOR, one bit each
constexpr uint32_t D3DTEXOPCAPS_ALL = 0x3FFFFFF;  // DISABLE..LERP, one bit per op (1 << (op - 1))
// TWOSIDED lies outside ALL, which covers just the eight operations, so it has to be added
// separately.
constexpr uint32_t D3DSTENCILCAPS_ALL = 0xFF, D3DSTENCILCAPS_TWOSIDED = 0x100;
// POW2 is a restriction, not an ability: when set, texture sizes must be powers of two.
constexpr uint32_t D3DPTEXTURECAPS_POW2 = 0x2, D3DPTEXTURECAPS_ALPHA = 0x4, D3DPTEXTURECAPS_CUBEMAP = 0x800,
                   D3DPTEXTURECAPS_MIPMAP = 0x4000, D3DPTEXTURECAPS_MIPCUBEMAP = 0x10000;
// The upper half marks the shader kind and the lower half holds major and minor, one byte each.
// Vertex shader 3.0 is 0xFFFE0300 and pixel shader 3.0 is 0xFFFF0300, so versions compare as plain
// numbers only within one kind.
constexpr uint32_t D3DVS_VERSION(uint32_t major, uint32_t minor) { return 0xFFFE0000u | (major << 8) | minor; }
constexpr uint32_t D3DPS_VERSION(uint32_t major, uint32_t minor) { return 0xFFFF0000u | (major << 8) | minor; }
constexpr uint32_t D3DSHADER_VERSION_MAJOR(uint32_t v) { return (v >> 8) & 0xFF; }
constexpr uint32_t D3DSHADER_VERSION_MINOR(uint32_t v) { return v & 0xFF; }

// Register files of the shader constants.
constexpr uint32_t kVertexShaderFloatRegisters = 256;
constexpr uint32_t kPixelShaderFloatRegisters = 224;
constexpr uint32_t kIntRegisters = 16;
constexpr uint32_t kMaxClipPlanes = 6;
constexpr uint32_t kBoolRegisters = 16;

// Right and bottom lie just outside the area, so the width is right - left with no extra one.
struct Rect { int32_t left, top, right, bottom; };
// Pitch is the distance in bytes from one row to the next and may exceed width times pixel size;
// step rows by it. For DXT formats a row is a row of 4x4 blocks.
struct LockedRect { int32_t Pitch; void* pBits; };
struct Viewport { uint32_t X, Y, Width, Height; float MinZ, MaxZ; };
// Direct3D convention: m[row][column] with row vectors, so translation sits in m[3][0] to m[3][2].
struct Matrix { float m[4][4]; };
struct ColorValue { float r, g, b, a; };
struct Vector3 { float x, y, z; };
struct Material { ColorValue Diffuse, Ambient, Specular, Emissive; float Power; };
// Brightness at distance d is divided by Attenuation0 + Attenuation1 * d + Attenuation2 * d * d;
// with 1, 0, 0.25 and d = 2 that is 2, so half. Theta and Phi are the inner and outer cone angles
// in radians and, like Falloff, matter only for spot lights.
struct Light {
    uint32_t Type;
    ColorValue Diffuse, Specular, Ambient;
    Vector3 Position, Direction;
    float Range, Falloff, Attenuation0, Attenuation1, Attenuation2, Theta, Phi;
};
// Entries span the full 16 bits, so a ramp that changes nothing is i * 257, which takes 255 to
// 65535.
struct GammaRamp { uint16_t red[256], green[256], blue[256]; };

// The member has the same name as its type, so the type is written with its full path; the short
// name would change meaning inside the struct. SurfaceDesc and BufferDesc do the same.
struct DisplayMode { uint32_t Width, Height, RefreshRate; ::plat::d3d::Format Format; };

// The defaults describe a window with one back buffer and no depth buffer. In Direct3D a zero
// width or height in windowed mode takes the size of the window's client area.
struct PresentParameters {
    uint32_t BackBufferWidth = 0;
    uint32_t BackBufferHeight = 0;
    Format BackBufferFormat = D3DFMT_UNKNOWN;
    uint32_t BackBufferCount = 1;
    uint32_t MultiSampleType = D3DMULTISAMPLE_NONE;
    uint32_t MultiSampleQuality = 0;
    uint32_t SwapEffect = D3DSWAPEFFECT_DISCARD;
    void* hDeviceWindow = nullptr;
    bool Windowed = true;
    bool EnableAutoDepthStencil = false;
    // Read only when EnableAutoDepthStencil is set, and then it must name a real depth format.
    Format AutoDepthStencilFormat = D3DFMT_UNKNOWN;
    uint32_t Flags = 0;
    uint32_t FullScreen_RefreshRateInHz = 0;
    uint32_t PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
};

// Has no default values, so a plain local starts with random contents; create it with {} as the
// script does. The text arrays are fixed, leaving room for 511 or 31 characters and the closing
// zero.
struct AdapterIdentifier {
    char Driver[512];
    char Description[512];
    char DeviceName[32];
    uint32_t DriverVersionLowPart, DriverVersionHighPart;
    uint32_t VendorId, DeviceId, SubSysId, Revision;
    uint8_t DeviceIdentifier[16];
    uint32_t WHQLLevel;
};

// Zero defaults mean "supports nothing", so a capability counts only once it is filled in. The
// member named Caps inside the struct Caps is legal only while the struct has no constructor of
// its own; adding one would stop it compiling.
struct Caps {
    uint32_t DeviceType = D3DDEVTYPE_HAL;
    uint32_t AdapterOrdinal = 0;
    uint32_t Caps = 0, Caps2 = 0, Caps3 = 0;
    uint32_t PresentationIntervals = 0;
    uint32_t DevCaps = 0;
    uint32_t PrimitiveMiscCaps = 0;
    uint32_t RasterCaps = 0;
    uint32_t ZCmpCaps = 0;
    uint32_t SrcBlendCaps = 0;
    uint32_t DestBlendCaps = 0;
    uint32_t AlphaCmpCaps = 0;
    uint32_t TextureCaps = 0;
    uint32_t TextureFilterCaps = 0;
    uint32_t TextureAddressCaps = 0;
    uint32_t MaxTextureWidth = 0, MaxTextureHeight = 0;
    uint32_t MaxAnisotropy = 0;
    uint32_t StencilCaps = 0;
    uint32_t FVFCaps = 0;
    uint32_t TextureOpCaps = 0;
    uint32_t MaxTextureBlendStages = 0;
    uint32_t MaxSimultaneousTextures = 0;
    uint32_t VertexProcessingCaps = 0;
    uint32_t MaxActiveLights = 0;
    uint32_t MaxUserClipPlanes = 0;
    float MaxPointSize = 0;
    uint32_t MaxPrimitiveCount = 0;
    uint32_t MaxVertexIndex = 0;
    uint32_t MaxStreams = 0;
    // This and PixelShaderVersion hold the packed words of D3DVS_VERSION and D3DPS_VERSION, not a
    // bare major number; 0 means no shader support.
    uint32_t VertexShaderVersion = 0;
    uint32_t MaxVertexShaderConst = 0;
    uint32_t PixelShaderVersion = 0;
    uint32_t NumSimultaneousRTs = 0;
};

struct SurfaceDesc {
    ::plat::d3d::Format Format;
    ResourceType Type;
    uint32_t Usage;
    ::plat::d3d::Pool Pool;
    uint32_t MultiSampleType;
    uint32_t MultiSampleQuality;
    uint32_t Width, Height;
};

struct BufferDesc {
    ::plat::d3d::Format Format;  // VERTEXDATA, INDEX16 or INDEX32
    ResourceType Type;
    uint32_t Usage;
    ::plat::d3d::Pool Pool;
    // Size is in bytes, not in vertices or indices. FVF applies to vertex buffers only.
    uint32_t Size;
    uint32_t FVF;
};

// Packs colour channels as 0xAARRGGBB (blue in the lowest byte in memory).
constexpr uint32_t D3DCOLOR_ARGB(uint32_t a, uint32_t r, uint32_t g, uint32_t b)
{
    // Masking keeps an oversized channel out of its neighbour, but it wraps and does not clamp:
    // 256 becomes 0. D3DCOLOR_ARGB(255, 255, 128, 0) gives 0xFFFF8000.
    return ((a & 0xFF) << 24) | ((r & 0xFF) << 16) | ((g & 0xFF) << 8) | (b & 0xFF);
}
constexpr uint32_t D3DCOLOR_XRGB(uint32_t r, uint32_t g, uint32_t b) { return D3DCOLOR_ARGB(0xFF, r, g, b); }

} // namespace plat::d3d
