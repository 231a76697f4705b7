// Loading a tree file into the tree object, its own sections and the map bank.
#include <cstdio>
#include <cstring>

#include "Arbor/Include/ArborRT.h"
#include "Arbor/SourceCode/FrondEngine.h"
#include "Arbor/SourceCode/IndexedGeometry.h"
#include "Arbor/SourceCode/LightingEngine.h"
#include "Arbor/SourceCode/TreeEngine.h"
#include "Arbor/SourceCode/WindEngine.h"

using namespace arbor;

namespace {
// Meant for use after an entry has been read and while the section's closing tag is still due: at
// that point running out of data is an error, so the section's own message is thrown.
void EndCheck(CTreeFileAccess& in, const char* message)
{
    if (in.AtEnd()) ThrowFileError(message);
}
// Reads a count and then eight floats per image, four pairs of coordinates, into one flat array.
// The image count goes back through count, not the float count. With flipT, the second value of
// each pair is negated: a count of 3 gives 24 floats, with indexes 1, 3, 5 and so on changing
// sign.
ArbVector<float> ReadCoords(CTreeFileAccess& in, int32_t& count, bool flipT, const char* msg)
{
    // One record is eight 4-byte floats, which makes the 32 given here.
    int n = in.ParseCount(32, msg);
    count = n;
    ArbVector<float> v(size_t(8 * n));
    for (size_t i = 0; i < v.size(); ++i) {
        float f = in.ParseFloat();
        v[i] = (flipT && i % 2 == 1) ? -f : f;
    }
    return v;
}
}  // namespace

// Runs the load in two stages over one reader: the engine parses the leading part, then
// LoadSections goes on from where it stopped. An exception from either stage is turned into a
// false result with text in the current error buffer, so none of them leaves this function.
// Members set before a throw keep their values.
bool CArborRT::LoadTree(const void* block, size_t size)
{
    SetLastReaderMessage("");
    return [&] {
        try {
            // A null block is refused only when a size is claimed for it; null with size 0 goes on
            // to the reader as empty input.
            if (!block && size) throw std::invalid_argument("null block");
            CTreeFileAccess in(block, size);
            m_pEngine->Parse(in);
            LoadSections(&in);
            return true;
        } catch (const std::exception& e) {
            // The message is put together in a local buffer first, so the shared error buffer is
            // never both source and target of a single snprintf, which the standard leaves
            // undefined.
            char buf[1024];
            std::snprintf(buf, sizeof buf, "%s - failed [%s]", "CArborRT::LoadTree(Memory block)", e.what());
            std::snprintf(const_cast<char*>(GetCurrentError()), 1024, "%s", buf);
        } catch (const ArbFileError& e) {
            // Handlers are tried in order, so this one is reached only by an error that is not a
            // std::exception. The specific text goes to the reader message, while the error buffer
            // gets the generic wording.
            SetLastReaderMessage(e.text);
            std::snprintf(const_cast<char*>(GetCurrentError()), 1024, "%s - threw an unknown system exception",
                          "CArborRT::LoadTree(Memory block)");
        } catch (...) {
            std::snprintf(const_cast<char*>(GetCurrentError()), 1024, "%s - threw an unknown system exception",
                          "CArborRT::LoadTree(Memory block)");
        }
        return false;
    }();
}

// Reads a tag, lets the matching case consume exactly that section's data, and repeats until the
// data ends or a tag is unknown. A case that reads too little or too much makes the next integer a
// false tag. Most sections can come in any order, but 20000 looks for the object made by 10000,
// and 73000 for the list made by 12000. The steps after the loop then settle values that depend on
// several sections.
void CArborRT::LoadSections(void* stream)
{
    CTreeFileAccess& in = *static_cast<CTreeFileAccess*>(stream);
    CTreeEngine& E = *m_pEngine;
    bool haveTexCoordsSection = false;
    while (!in.AtEnd()) {
        int t = in.ParseInt();
        switch (t) {
        case 8000: m_pLightingEngine->ParseLighting(in); break;
        case 9000: {
            int u = in.ParseInt();
            // The end tag is tested at the bottom of the loop, so at least one entry is expected:
            // a section holding nothing but 9001 lands in the default case and is rejected. The
            // sections 10000, 11000, 20000 and 30000 work the same way.
            do {
                switch (u) {
                case 9002: m_leafTransitionMode = in.ParseInt(); break;
                case 9003: m_transitionWidth = in.ParseFloat(); break;
                case 9004: m_fadeExponent = in.ParseFloat(); break;
                case 9009: m_leafLodSizeStep = in.ParseFloat(); break;
                case 9005: E.ParseLodBlock(in); break;
                default: ThrowFileError("malformed lod info");
                }
                EndCheck(in, "premature end of file reached parsing new lod info");
                u = in.ParseInt();
            } while (u != 9001);
            break;
        }
        case 10000: {
            // A new object is made for each section of this kind, so a repeated section replaces
            // the earlier coordinates instead of adding to them.
            m_pEmbeddedTexCoords = MakeTreePtr<SEmbeddedTexCoords>("CArborRT::LoadTree, m_pEmbeddedTexCoords");
            SEmbeddedTexCoords& tc = *m_pEmbeddedTexCoords;
            const char* msg = "malformed texture coord info";
            int u = in.ParseInt();
            do {
                switch (u) {
                case 10002: tc.leafTexCoords = ReadCoords(in, tc.leafMapCount, false, msg); break;
                // Of the three coordinate sets, only the billboards follow TextureFlip(); leaf and
                // frond coordinates keep their sign.
                case 10003: tc.billboardTexCoords = ReadCoords(in, tc.billboardCount, TextureFlip(), msg); break;
                case 10004: tc.frondTexCoords = ReadCoords(in, tc.frondMapCount, false, msg); break;
                case 10005: tc.compositeMap = StripDirectory(in.ParseString()); break;
                case 10006: m_overhead = in.ParseBool(); break;
                case 10007: m_secondTexture = in.ParseBool(); break;
                default: ThrowFileError(msg);
                }
                EndCheck(in, "premature end of file reached parsing texture coordinate info");
                u = in.ParseInt();
            } while (u != 10001);
            haveTexCoordsSection = true;
            break;
        }
        case 11000: {
            int u = in.ParseInt();
            do {
                if (u != 11002) ThrowFileError("malformed new wind info");
                // If the entry is repeated, the last value wins. It is copied to m_windLevel after
                // the loop.
                E.windLevel = in.ParseInt();
                EndCheck(in, "premature end of file reached parsing new wind info");
                u = in.ParseInt();
            } while (u != 11001);
            break;
        }
        case 12000: {
            m_pCollisionObjects = MakeTreePtr<ArbVector<SCollisionObject>>("CArborRT::LoadTree, m_pCollisionObjects");
            int u = in.ParseInt();
            // Tested at the top, unlike the loops above, so an immediate 12001 is valid and leaves
            // an empty list rather than a null pointer.
            while (u != 12001) {
                SCollisionObject o;
                int dims;
                switch (u) {
                case 12002: o.type = 0, dims = 1; break;
                // dims tells how many floats follow the position. Tag 12003 sets type 1 and dims
                // 2, so dimensions[0] and dimensions[1] are read and the third is left as
                // constructed.
                case 12003: o.type = 1, dims = 2; break;
                case 12004: o.type = 2, dims = 3; break;
                default: ThrowFileError("malformed collision object info");
                }
                for (float& p : o.position) p = in.ParseFloat();
                for (int d = 0; d < dims; ++d) o.dimensions[d] = in.ParseFloat();
                m_pCollisionObjects->push_back(o);
                EndCheck(in, "premature end of file reached parsing collision object info");
                u = in.ParseInt();
            }
            break;
        }
        case 13000: m_pFrondEngine->ParseFrondInfo(in); break;
        case 15000: E.ParseTextureControls(in); break;
        case 16000: E.ParseFlares(in); break;
        // A section like this one is a lone value without a closing tag; the next integer is
        // already the following section's tag.
        case 16013: E.treeInfo.flareSeed = in.ParseInt(); break;
        case 16014: m_fadeOverlap = in.ParseFloat(); break;
        case 18000:
            m_pProjectedShadow = MakeTreePtr<SArbProjectedShadow>("CArborRT::LoadTree, m_pProjectedShadow");
            ParseShadowProjection(in, *m_pProjectedShadow);
            break;
        case 19000: {
            int u = in.ParseInt();
            while (u != 19001) {
                // Other tags are stepped over one integer at a time until 19001 turns up.
                if (u == 19002) m_userData = in.ParseString();
                u = in.ParseInt();
            }
            break;
        }
        case 20000: {
            // Without embedded coordinates the values are read and dropped, so
            // the sections after this one still load.
            SEmbeddedTexCoords scratch;
            bool have = m_pEmbeddedTexCoords != nullptr;
            SEmbeddedTexCoords& tc = have ? *m_pEmbeddedTexCoords : scratch;
            // The flags are read into locals that start from the current values. An absent entry
            // therefore changes nothing, and the members are written back below only when embedded
            // coordinates exist.
            bool overhead = m_overhead, second = m_secondTexture;
            int u = in.ParseInt();
            do {
                switch (u) {
                case 20002: tc.compositeMap = StripDirectory(in.ParseString()); break;
                case 20003: overhead = in.ParseBool(); break;
                case 20004: second = in.ParseBool(); break;
                case 20005:
                    for (float& f : tc.shadowTexCoords) f = in.ParseFloat();
                    break;
                default: ThrowFileError("malformed texture coord info");
                }
                EndCheck(in, "premature end of file reached parsing texture coordinate info");
                u = in.ParseInt();
            } while (u != 20001);
            if (have) m_overhead = overhead, m_secondTexture = second;
            break;
        }
        case 21000: m_pWindEngine->rockAngleScale = in.ParseFloat(); break;
        case 21001: m_pWindEngine->rustleAngleScale = in.ParseFloat(); break;
        case 22000: E.windFalloff = in.ParseBool(); break;
        case 23000: E.ParseLightSeams(in); break;
        case 24000: E.ParseSupplementalLeafPlacement(in); break;
        case 25000: m_pFrondEngine->ParseSupplementalFrondInfo(in); break;
        case 26000: E.ParseSupplementalBranch(in); break;
        case 27000: E.ParseFloor(in); break;
        case 28000: E.ParseLeafNormalSmoothing(in); break;
        case 29000: E.ParseCluster(in); break;
        case 30000: {
            int u = in.ParseInt();
            do {
                // Tags 30002 to 30007 fill slots 0 to 5, so 30004 goes to slot 2. The last two
                // slots are crossed: 30009 fills slot 6 and 30008 fills slot 7.
                if (u >= 30002 && u <= 30007) m_shaderParams[u - 30002] = in.ParseFloat();
                else if (u == 30009) m_shaderParams[6] = in.ParseFloat();
                else if (u == 30008) m_shaderParams[7] = in.ParseFloat();
                else ThrowFileError("malformed standard shader support info");
                EndCheck(in, "premature end of file reached parsing standard shader support info");
                u = in.ParseInt();
            } while (u != 30001);
            break;
        }
        case 40000: E.ParseRootSupport(in); break;
        case 50000:
            E.ParseTexCoordControls(in);
            // Keeps the final step of this function from calling CopyLayers over the controls just
            // read.
            m_haveTexControls = true;
            break;
        case 60000: {
            // Reads one nested collection: an opening 70000, then tagged names until 70001. The
            // tag gives the layer, so 70005 fills layer 3. A layer that is not named keeps what
            // the collection already held.
            auto collection = [&](Collection& c) {
                if (in.ParseInt() != 70000) ThrowFileError("malformed map collection");
                int u = in.ParseInt();
                while (u != 70001) {
                    if (u < 70002 || u > 70008) ThrowFileError("malformed map collection");
                    c.layer[u - 70002] = in.ParseString();
                    u = in.ParseInt();
                }
            };
            int u = in.ParseInt();
            while (u != 60001) {
                switch (u) {
                case 60002: collection(m_branchMaps); break;
                case 60003:
                case 60004: {
                    // Leaf and frond lists have the same layout and differ only in the count tag
                    // expected, 60007 or 60008, and in the list they are appended to.
                    bool leaf = u == 60003;
                    if (in.ParseInt() != (leaf ? 60007 : 60008))
                        ThrowFileError(leaf ? "malformed map bank (expected num leaf maps)"
                                            : "malformed map bank (expected num frond maps)");
                    int n = in.ParseCount(8, "malformed map bank");
                    for (int i = 0; i < n; ++i) {
                        // A fresh collection for each entry, so that a name left out here is not
                        // inherited from the entry before.
                        Collection c;
                        collection(c);
                        (leaf ? m_leafMaps : m_frondMaps).push_back(c);
                    }
                    break;
                }
                case 60005: collection(m_compositeMaps); break;
                case 60009: collection(m_billboardMaps); break;
                case 60006: m_selfShadowMap = in.ParseString(); break;
                default: ThrowFileError("malformed map bank");
                }
                u = in.ParseInt();
            }
            // Set only after the whole section was read; it stops the default bank from being
            // built on top of this one.
            m_haveMapBank = true;
            break;
        }
        case 71000: E.ParseMeshes(in); break;
        case 72000: E.ParseMeshAssignment(in); break;
        case 73000: {
            size_t stored = m_pCollisionObjects ? m_pCollisionObjects->size() : 0;
            // Entries carry no index and are matched to the stored collision objects by order, so
            // i must end up equal to stored. With two objects, a third entry is reported as too
            // many, and a single entry as malformed.
            size_t i = 0;
            // Only gives the reference something to bind to. With no stored objects the first
            // entry throws before list[i] is touched.
            ArbVector<SCollisionObject> scratch;
            ArbVector<SCollisionObject>& list = m_pCollisionObjects ? *m_pCollisionObjects : scratch;
            int u = in.ParseInt();
            while (u != 73001) {
                if (u != 73002 || i >= stored) {
                    ThrowFileError(i < stored ? "malformed supplemental collision object info"
                                              : "too many collision objects specified in supplemental info");
                }
                int w = in.ParseInt();
                while (w != 73003) {
                    // Tags 73004 to 73006 set angles 0 to 2; anything else is passed over one
                    // integer at a time.
                    if (w >= 73004 && w <= 73006) list[i].angles[w - 73004] = in.ParseFloat();
                    w = in.ParseInt();
                }
                ++i;
                u = in.ParseInt();
            }
            if (i < stored) ThrowFileError("malformed supplemental collision object info");
            break;
        }
        case 74000: E.ParseSupplementalGlobal(in); break;
        case 75000: {
            int u = in.ParseInt();
            while (u != 75001) {
                if (u == 75002) m_branchStripValue = in.ParseFloat();
                else if (u == 75003) m_frondStripValue = in.ParseFloat();
                else if (u == 75004) m_keepAllSpinePoints = in.ParseBool();
                else if (u == 75005) m_billboardFadeStart = in.ParseFloat();
                u = in.ParseInt();
            }
            // Only a true value is handed on; otherwise the frond engine's own flag stays as it
            // is.
            if (m_keepAllSpinePoints && m_pFrondEngine) m_pFrondEngine->keepAll = true;
            break;
        }
        default:
            // Unknown sections end loading successfully; say where.
            std::fprintf(stderr, "Arbor WARNING: unknown tree file section %d at offset %d ignored\n", t,
                         int(in.Position()) - 4);
            // The length of an unknown section cannot be told, so nothing after it can be found
            // and reading has to stop here. A plain break would leave only the switch and read the
            // section's contents as tags. The jump still goes through the finishing steps below.
            // The reported offset is reduced by 4 to point at the tag itself, which has already
            // been read.
            goto done;
        }
    }
done:
    (void)haveTexCoordsSection;
    E.ApplyDefaultCurves();
    // The lighting section may come anywhere in the file, so the methods are taken from the engine
    // only once the loop is over.
    SetBranchLightingMethod(m_pLightingEngine->branchMethod);
    SetLeafLightingMethod(m_pLightingEngine->leafMethod);
    SetFrondLightingMethod(m_pLightingEngine->frondMethod);
    m_windLevel = E.windLevel;
    m_frondLevel = m_pFrondEngine->frondLevel;
    // Mode 2 is not kept: it becomes mode 1 with an overlap of 0.5, which replaces any value read
    // from section 16014.
    if (m_leafTransitionMode == 2) m_leafTransitionMode = 1, m_fadeOverlap = 0.5f;
    m_pWindEngine->SetLocalMatrixRange(0, CWindMatrices::Count());
    // Has to wait until here, because the defaults draw on leaf, frond, texture coordinate and
    // shadow data that different sections supply.
    if (!m_haveMapBank) BuildDefaultMapBank();
    if (!m_haveTexControls) E.CopyLayers();
}

// Fills layer 0 alone, from the texture names the tree already has. Leaf and frond textures get
// one collection each, in order, so starting from empty lists an index is the same in both.
// Billboard maps are not set here.
void CArborRT::BuildDefaultMapBank()
{
    m_branchMaps.layer[0] = m_pEngine->treeInfo.branchTexture;
    for (const SArbLeafTexture& T : m_pEngine->leafInfo.textures) {
        Collection c;
        c.layer[0] = T.file;
        m_leafMaps.push_back(c);
    }
    for (const SFrondTexture& T : m_pFrondEngine->textures) {
        Collection c;
        c.layer[0] = T.file;
        m_frondMaps.push_back(c);
    }
    if (m_pEmbeddedTexCoords) m_compositeMaps.layer[0] = m_pEmbeddedTexCoords->compositeMap;
    if (m_pProjectedShadow) m_selfShadowMap = m_pProjectedShadow->file;
}

CArborRT::SMapBank::~SMapBank() { Release(); }

// Frees the pointer arrays but not the names, which belong to the strings of the CArborRT object.
// Inner arrays go before the outer one that holds their addresses.
void CArborRT::SMapBank::Release()
{
    TreeDeleteArray(branchMaps, "SMapBank, m_pBranchMaps");
    // The pointer is tested as well as the count, because GetMapBank sets leafCount before it
    // allocates leafMaps; if that allocation throws, the count is nonzero while no array has been
    // stored.
    for (uint32_t i = 0; leafMaps && i < leafCount; ++i) TreeDeleteArray(leafMaps[i], "SMapBank, m_pLeafMaps[i]");
    TreeDeleteArray(leafMaps, "SMapBank, m_pLeafMaps");
    for (uint32_t i = 0; frondMaps && i < frondCount; ++i) TreeDeleteArray(frondMaps[i], "SMapBank, m_pFrondMaps[i]");
    TreeDeleteArray(frondMaps, "SMapBank, m_pFrondMaps");
    TreeDeleteArray(compositeMaps, "SMapBank, m_pCompositeMaps");
    TreeDeleteArray(billboardMaps, "SMapBank, m_pBillboardMaps");
    selfShadowMap = nullptr;
}

// Hands out arrays owned by the bank whose entries point into this object's own strings. The names
// stay valid only while this object lives and its map names are unchanged.
void CArborRT::GetMapBank(SMapBank& bank)
{
    bank.Release();  // arrays from an earlier call are not leaked
    auto seven = [](const Collection& c) {
        const char** a = TreeNewArray<const char*>(7, "CArborRT::GetMapBank, map names");
        for (int i = 0; i < 7; ++i) a[i] = c.layer[i].c_str();
        return a;
    };
    bank.branchMaps = seven(m_branchMaps);
    bank.leafCount = uint32_t(m_leafMaps.size());
    if (bank.leafCount) {
        bank.leafMaps = TreeNewArray<const char**>(bank.leafCount, "CArborRT::GetMapBank, leaf maps");
        for (uint32_t i = 0; i < bank.leafCount; ++i) bank.leafMaps[i] = seven(m_leafMaps[i]);
    }
    bank.frondCount = uint32_t(m_frondMaps.size());
    if (bank.frondCount) {
        bank.frondMaps = TreeNewArray<const char**>(bank.frondCount, "CArborRT::GetMapBank, frond maps");
        for (uint32_t i = 0; i < bank.frondCount; ++i) bank.frondMaps[i] = seven(m_frondMaps[i]);
    }
    bank.compositeMaps = seven(m_compositeMaps);
    bank.billboardMaps = seven(m_billboardMaps);
    bank.selfShadowMap = m_selfShadowMap.c_str();
}

// Indexes 0 to 7 have names, one more than the seven layers of a collection; any other index,
// negative ones included, gives "Unknown".
const char* CArborRT::GetTextureLayerName(int layer)
{
    static const char* names[8] = {"Diffuse", "Detail", "Normal", "Height", "Specular", "User 1", "User 2", "Shadow"};
    return layer >= 0 && layer < 8 ? names[layer] : "Unknown";
}

int CArborRT::GetNumBillboardImages() const { return m_pEmbeddedTexCoords ? m_pEmbeddedTexCoords->billboardCount : 0; }

// Overwrites the eight floats of one image, so image 2 starts at float 16. Bad arguments are
// ignored without a message. The values are stored as given, without the sign flip that loading
// may apply.
void CArborRT::SetBillboardTexCoords(int image, const float* coords)
{
    if (!coords || !m_pEmbeddedTexCoords || image < 0 || image >= m_pEmbeddedTexCoords->billboardCount) return;
    std::memcpy(&m_pEmbeddedTexCoords->billboardTexCoords[size_t(8 * image)], coords, 32);
}

void CArborRT::SetShadowTexCoords(const float* coords)
{
    // Both objects are needed: the coordinates are stored in one, and the projection computed
    // afterwards belongs to the other.
    if (!coords || !m_pProjectedShadow || !m_pEmbeddedTexCoords) return;
    std::memcpy(m_pEmbeddedTexCoords->shadowTexCoords, coords, 32);
    ComputeShadowProjection();
}
