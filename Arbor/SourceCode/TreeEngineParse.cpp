// Readers of the main body, the leaf clusters and the engine's sections.
#include <cstdio>

#include "Arbor/SourceCode/TreeEngine.h"

namespace arbor {

namespace {

// Reads token and item pairs until endToken. The end test comes after the first item, so a section
// needs at least one: if endToken comes first, it goes to item, which does not know it, and the
// file is refused. The item callback gets a token already consumed and must read exactly that
// token's value, or the next ParseInt starts in the wrong place. Items may come in any order, and
// a repeated one is simply read again.
template <class F>
void StrictLoop(CTreeFileAccess& in, int endToken, const char* message, F item)
{
    int t = in.ParseInt();
    do {
        if (!item(t)) ThrowFileError(message);
        t = in.ParseInt();
    } while (t != endToken);
}

// Same contract for item as in StrictLoop, but the end test comes first, so a section holding
// nothing but endToken is accepted and leaves the fields as they were.
template <class F>
void LenientLoop(CTreeFileAccess& in, int endToken, const char* message, F item)
{
    int t = in.ParseInt();
    while (t != endToken) {
        if (!item(t)) ThrowFileError(message);
        t = in.ParseInt();
    }
}

// For sections with a fixed layout: it consumes one token and accepts only the given one, leaving
// the stream at that token's value.
void Expect(CTreeFileAccess& in, int token, const char* message)
{
    if (in.ParseInt() != token) ThrowFileError(message);
}

void ParseCurve(CTreeFileAccess& in, stBezierSpline& curve) { curve.Parse(in.ParseString()); }

// Handles one item of a texture layer block. On an unknown token it returns false without reading
// further, and the calling loop turns that into a file error. Token order differs from field order
// (50009 is vRandomOffset, 50017 is uOffset), so a token cannot be used as an offset into the
// struct.
bool ParseLayerItem(CTreeFileAccess& in, int t, SArbTexCoordControl& c)
{
    switch (t) {
    case 50004: c.uTiling = in.ParseFloat(); return true;
    case 50005: c.vTiling = in.ParseFloat(); return true;
    case 50006: c.uAbsolute = in.ParseBool(); return true;
    case 50007: c.vAbsolute = in.ParseBool(); return true;
    case 50008: c.twist = in.ParseFloat(); return true;
    case 50009: c.vRandomOffset = in.ParseBool(); return true;
    case 50010: c.vOffset = in.ParseFloat(); return true;
    case 50011: c.uWindow = in.ParseBool(); return true;
    case 50012: c.vClamp = in.ParseBool(); return true;
    case 50013: c.uMin = in.ParseFloat(); return true;
    case 50014: c.uMax = in.ParseFloat(); return true;
    case 50015: c.vMin = in.ParseFloat(); return true;
    case 50016: c.vMax = in.ParseFloat(); return true;
    case 50017: c.uOffset = in.ParseFloat(); return true;
    case 50018: c.sameAsLayer0 = in.ParseBool(); return true;
    default: return false;
    }
}

// Shared by two layouts: ParseFlares feeds it the tokens 16002 to 16012 in strict order, while the
// root support section passes whatever token comes next. The flare count is stored unchecked here,
// so each caller runs CheckFlareCount once its items are read.
bool ParseFlareItem(CTreeFileAccess& in, int t, SArbBranchInfo& b)
{
    switch (t) {
    case 16002: b.segmentExponent = in.ParseFloat(); return true;
    case 16003: b.flareCount = in.ParseInt(); return true;
    case 16004: b.flareAngleSpacing = in.ParseFloat(); return true;
    case 16005: b.flareWidth = in.ParseFloat(); return true;
    case 16006: b.flareWidthVariance = in.ParseFloat(); return true;
    case 16007: b.flareRadialExponent = in.ParseFloat(); return true;
    case 16008: b.flareStrength = in.ParseFloat(); return true;
    case 16009: b.flareStrengthVariance = in.ParseFloat(); return true;
    case 16010: b.flareLength = in.ParseFloat(); return true;
    case 16011: b.flareLengthVariance = in.ParseFloat(); return true;
    case 16012: b.flareLengthExponent = in.ParseFloat(); return true;
    default: return false;
    }
}

// Used for the branch levels and for the root support record. The curves set here are entries 9 to
// 14 of CurveIndex. Their tokens are scattered between scalar items, so each is mapped by name and
// not by arithmetic as the first eight curves are.
bool ParseSupplementalBranchItem(CTreeFileAccess& in, int t, SArbBranchInfo& b)
{
    switch (t) {
    case 26004: b.roughness = in.ParseFloat(); return true;
    case 26005: b.segmentReduction = in.ParseFloat(); return true;
    case 26006: b.sideReduction = in.ParseFloat(); return true;
    case 26007: b.ancestorThreshold = in.ParseFloat(); return true;
    case 26008: b.ancestorLevels = in.ParseInt(); return true;
    case 26009: b.snapEnabled = in.ParseBool(); return true;
    case 26010: b.snapProbability = in.ParseFloat(); return true;
    case 26011: b.snapAngle = in.ParseFloat(); return true;
    case 26012: b.snapLimit = in.ParseInt(); return true;
    case 26013: ParseCurve(in, b.curves[kSideTaper]); return true;
    case 26014: ParseCurve(in, b.curves[kNormalSmoothingAlong]); return true;
    case 26015: b.roughnessFreqAlong = in.ParseFloat(); return true;
    case 26016: b.roughnessFreqAround = in.ParseFloat(); return true;
    case 26017: b.randomRoughness = in.ParseFloat(); return true;
    case 26018: ParseCurve(in, b.curves[kRoughnessAlong]); return true;
    case 26019: ParseCurve(in, b.curves[kDensity]); return true;
    case 26020: ParseCurve(in, b.curves[kNormalSmoothingParent]); return true;
    case 26021: b.twistScale = in.ParseFloat(); return true;
    case 26022: ParseCurve(in, b.curves[kTwist]); return true;
    case 26023: b.fixedTwistSign = in.ParseBool(); return true;
    default: return false;
    }
}

// Accepts 0 to 256 inclusive, so a record without flares passes and 257 is refused. The message
// comes from the caller so that the error names the section being read.
void CheckFlareCount(const SArbBranchInfo& b, const char* message)
{
    if (b.flareCount < 0 || b.flareCount > kMaxFlares) ThrowFileError(message);
}

}  // namespace

// Cuts after the last slash or backslash, so both path styles work: "maps\oak/leaf.tga" gives
// "leaf.tga". A name without a separator comes back whole, and one that ends in a separator gives
// an empty string.
std::string StripDirectory(const std::string& name)
{
    size_t p = name.find_last_of("/\\");
    return p == std::string::npos ? name : name.substr(p + 1);
}

// Expects the opening 1016 to be consumed already and reads through the closing 1017. Items that
// do not occur keep the value the record had before, which for a new record is the default from
// the struct.
void ParseBranchLevelItems(CTreeFileAccess& in, SArbBranchInfo& b)
{
    StrictLoop(in, 1017, "malformed general branch information", [&](int t) {
        // Tokens 6000 to 6007 index the first eight CurveIndex entries directly, for example 6004
        // - 6000 = 4, which is kLength. Reordering the start of that enum would load curves into
        // the wrong slots without any error.
        if (t >= 6000 && t <= 6007) {
            ParseCurve(in, b.curves[t - 6000]);
            return true;
        }
        switch (t) {
        // This is curve 8, but 6008 is already the token for sides, so it needs its own case
        // outside the arithmetic range.
        case 6017: ParseCurve(in, b.curves[kGravityAlong]); return true;
        case 6008: b.sides = in.ParseInt(); return true;
        case 6009: b.segments = in.ParseInt(); return true;
        case 6010: b.firstPosition = in.ParseFloat(); return true;
        case 6011: b.lastPosition = in.ParseFloat(); return true;
        case 6012: b.frequency = in.ParseFloat(); return true;
        case 6013: b.layers[0].uTiling = in.ParseFloat(); return true;
        case 6014: b.layers[0].vTiling = in.ParseFloat(); return true;
        case 6015: b.layers[0].uAbsolute = in.ParseBool(); return true;
        case 6016: b.layers[0].vAbsolute = in.ParseBool(); return true;
        default: return false;
        }
    });
}

// Checks the begin token and the signature, then takes tree, leaf and wind blocks in any order
// until 1001, with at least one required. Bad input leaves through ThrowFileError, so the only
// value returned is true. Blocks read before an error have already changed the engine.
bool CTreeEngine::Parse(CTreeFileAccess& in)
{
    if (in.ParseInt() != 1000) ThrowFileError("missing begin_file token");
    if (in.ParseString() != "__ArbAtr_02_") ThrowFileError("not a valid Arbor ATR file");
    int t = in.ParseInt();
    do {
        switch (t) {
        case 1002: ParseTreeBlock(in); break;
        case 1004: ParseLeafBlock(in); break;
        case 1011: ParseWindBlock(in); break;
        default: ThrowFileError("malformed Arbor ATR file");
        }
        t = in.ParseInt();
    } while (t != 1001);
    // The file may end right after 1001, so the length is tested before peeking. Peeking instead
    // of reading leaves any token other than 7000 in the stream for the section readers that
    // follow.
    if (in.Remaining() >= 4 && in.PeekInt() == 7000) {
        in.ParseInt();
        ParseLeafClusters(in);
    }
    return true;
}

// Tokens 2002 and 2004 have values that are not kept, yet they must be read with their own type so
// that the next token is found in the right place. The branch levels are nested in this block
// under 1014.
void CTreeEngine::ParseTreeBlock(CTreeFileAccess& in)
{
    StrictLoop(in, 1003, "malformed general tree information", [&](int t) {
        switch (t) {
        case 2000: treeInfo.branchTexture = in.ParseString(); return true;
        case 2001: treeInfo.farLod = in.ParseFloat(); return true;
        case 2002: in.ParseBool(); return true;
        case 2003: treeInfo.nearLod = in.ParseFloat(); return true;
        case 2004: in.ParseInt(); return true;
        case 2005: SetSeed(in.ParseInt()); return true;
        case 2006: treeInfo.size = in.ParseFloat(); return true;
        case 2007: treeInfo.sizeVariance = in.ParseFloat(); return true;
        case 1014: ParseBranchLevels(in); return true;
        default: return false;
        }
    });
}

void CTreeEngine::ParseBranchLevels(CTreeFileAccess& in)
{
    m_vBranchInfo.clear();  // earlier records are released, not leaked
    // A level record is at least 1016, one item and 1017.
    int n = in.ParseCount(16, "malformed branch data");
    // The order of the records is the level order. Later sections carry no level number and walk
    // m_vBranchInfo in this same order, so it must not be sorted or filtered between the readers.
    for (int i = 0; i < n; ++i) {
        auto info = MakeTreePtr<SArbBranchInfo>("CTreeEngine::Parse, m_vBranchInfo[j]");
        if (in.ParseInt() != 1016) ThrowFileError("malformed branch data");
        ParseBranchLevelItems(in, *info);
        // A record joins the list only after its 1017 has been read, so an error in the middle of
        // a level leaves no half-filled entry behind.
        m_vBranchInfo.push_back(std::move(info));
    }
    if (in.ParseInt() != 1015) ThrowFileError("malformed branch data");
}

// Besides plain values this reads the texture list under 1009. That list must be filled before the
// leaf clusters and the mesh assignment are read, since both use positions in leafInfo.textures.
void CTreeEngine::ParseLeafBlock(CTreeFileAccess& in)
{
    StrictLoop(in, 1005, "malformed general leaf information", [&](int t) {
        switch (t) {
        case 3000: leafInfo.specialThreshold = in.ParseFloat(); return true;
        case 3002: leafInfo.specialProbability = in.ParseFloat(); return true;
        case 3007: leafInfo.spacingFactor = in.ParseFloat(); return true;
        case 3010: leafInfo.dimmingShare = in.ParseFloat(); return true;
        // One value sets both level counts. The leaf normal smoothing section can later replace
        // ancestorLevels alone through 28004.
        case 3001: leafInfo.specialLevels = leafInfo.ancestorLevels = in.ParseInt(); return true;
        case 3008: leafInfo.spacingMode = in.ParseInt(); return true;
        case 3009: leafInfo.dimming = in.ParseBool(); return true;
        // The values of these four tokens are consumed and dropped, grouped by type because the
        // type decides how the stream advances.
        case 3003:
        case 3006: in.ParseBool(); return true;
        case 3004:
        case 3005: in.ParseFloat(); return true;
        case 1009: {
            // Two integers come before the records: this one is skipped, the next is the count.
            // With the default 3 rocking groups the limit below admits 42 textures (2 * 42 * 3 =
            // 252) and refuses 43 (258).
            in.ParseInt();
            // A texture record is at least 1007, one item and 1008.
            int n = in.ParseCount(13, "malformed general leaf information");
            // Card indices (rocking group + texture entry x groups) are bytes.
            if (2 * n * leafInfo.rockingGroups > 256) ThrowFileError("malformed general leaf information");
            // Replaces any earlier list with n default entries, so a record that omits an item
            // still has usable values. The vector is not resized in the loop, which keeps the
            // reference r valid while its record is read.
            leafInfo.textures.assign(size_t(n), SArbLeafTexture());
            for (int i = 0; i < n; ++i) {
                // Consumes the token that opens the record, because StrictLoop must start at the
                // first item.
                in.ParseInt();
                SArbLeafTexture& r = leafInfo.textures[size_t(i)];
                StrictLoop(in, 1008, "malformed single leaf information", [&](int u) {
                    switch (u) {
                    case 4000: r.special = in.ParseBool(); return true;
                    case 4001: r.color = in.ParseVector(); return true;
                    case 4002: r.colorVariance = in.ParseFloat(); return true;
                    case 4003: r.file = StripDirectory(in.ParseString()); return true;
                    case 4004: r.origin = in.ParseVector(); return true;
                    case 4005: r.relativeSize = in.ParseVector(); return true;
                    case 4006: r.dimensions = in.ParseVector(); return true;
                    case 4007: in.ParseFloat(); return true;
                    default: return false;
                    }
                });
            }
            in.ParseInt();
            return true;
        }
        default: return false;
        }
    });
}

// Only three of the tokens are stored. The others are still read as vectors or a bool, since
// skipping one would make its value look like the next token.
void CTreeEngine::ParseWindBlock(CTreeFileAccess& in)
{
    StrictLoop(in, 1012, "malformed general wind information", [&](int t) {
        switch (t) {
        case 5004: windInfo.factors = in.ParseVector(); return true;
        case 5002: windInfo.derivedRange = in.ParseVector(); return true;
        case 5005: windInfo.strength = in.ParseFloat(); return true;
        case 5000:
        case 5001:
        case 5003: in.ParseVector(); return true;
        case 5006: in.ParseBool(); return true;
        default: return false;
        }
    });
}

// The nesting is 7002 to 7003 for a level and 7004 to 7005 for a leaf, and 7001 closes the whole.
// A level may be empty, and if the file holds fewer levels than announced, the remaining lists
// stay empty. clustersFromFile is set only at the end, so it stays unchanged when reading fails.
void CTreeEngine::ParseLeafClusters(CTreeFileAccess& in)
{
    int n = in.ParseInt();
    if (n < 1 || n > kMaxLodCount) ThrowFileError("malformed leaf lod data");
    leafInfo.leafLodCount = n;
    m_pLeafLods.assign(size_t(n), LeafList());
    int level = 0;
    int t = in.ParseInt();
    while (t != 7001) {
        // Must come before the leaves are read, because level indexes m_pLeafLods, which has
        // exactly n lists. With n = 4 a fifth 7002 is refused.
        if (level >= n) ThrowFileError("too many leaf lod levels");
        if (t != 7002) ThrowFileError("malformed leaf lod data");
        t = in.ParseInt();
        while (t != 7003) {
            if (t != 7004) ThrowFileError("malformed leaf lod data");
            CBillboardLeaf leaf;
            // The file can supply only colors[0], through 7006. The other three keep all bits set.
            leaf.colors[0] = leaf.colors[1] = leaf.colors[2] = leaf.colors[3] = 0xFFFFFFFFu;
            StrictLoop(in, 7005, "malformed billboard leaf", [&](int u) {
                switch (u) {
                case 7006: leaf.colors[0] = uint32_t(in.ParseLongInt()); return true;
                case 7007: leaf.rockingGroup = in.ParseByte(); return true;
                case 7008: leaf.brightness = in.ParseByte(); return true;
                case 7010: leaf.normals[0] = in.ParseVector(); return true;
                // Each texture owns two consecutive entries, so the check below halves the value:
                // with 3 textures, entries 0 to 5 pass and 6 is refused.
                case 7011: leaf.textureEntry = in.ParseByte(); return true;
                // Maps a byte to the range 0 to 1, for example 51 / 255 = 0.2. The conversion to
                // float must come before the division, or every value below 255 would become 0.
                case 7012: leaf.windWeight1 = float(in.ParseByte()) / 255.0f; return true;
                case 7013: leaf.windSelector1 = in.ParseInt(); return true;
                case 7015: leaf.position = in.ParseVector(); return true;
                case 7016: in.ParseFloat(); return true;
                default: return false;
                }
            });
            // The texture entry and the rocking group index tables later on.
            if (size_t(leaf.textureEntry / 2) >= leafInfo.textures.size() ||
                leaf.rockingGroup >= leafInfo.rockingGroups)
                ThrowFileError("malformed billboard leaf");
            m_pLeafLods[size_t(level)].push_back(leaf);
            t = in.ParseInt();
        }
        ++level;
        t = in.ParseInt();
    }
    clustersFromFile = true;
}

void CTreeEngine::CheckClusterLeaves() const {}

// Needs at least one item. Fields whose token is absent keep their earlier value, which is the
// class default unless something has set them since.
void CTreeEngine::ParseLodBlock(CTreeFileAccess& in)
{
    StrictLoop(in, 9006, "malformed engine lod data", [&](int t) {
        switch (t) {
        case 9007: branchLodCount = in.ParseInt(); return true;
        case 9008: lowestFraction = in.ParseFloat(); return true;
        case 9010: leafReduction = in.ParseFloat(); return true;
        case 9011: leafInfo.leafLodCount = in.ParseInt(); return true;
        case 9012: level0Fraction = in.ParseFloat(); return true;
        case 9013: branchLodRandomness = in.ParseFloat(); return true;
        case 9014: keepThreshold = in.ParseFloat(); return true;
        default: return false;
        }
    });
}

// The section holds no count: it has one 15002 and 15003 pair for each branch level, so the main
// body must have been parsed first. A mismatch shows up by itself. With 3 levels and 2 pairs,
// Expect meets 15001 where it wants 15002; with 4 pairs, the final Expect meets 15002 instead of
// 15001.
void CTreeEngine::ParseTextureControls(CTreeFileAccess& in)
{
    const char* msg = "malformed texture controls";
    for (auto& b : m_vBranchInfo) {
        Expect(in, 15002, msg);
        b->layers[0].vRandomOffset = in.ParseBool();
        Expect(in, 15003, msg);
        b->layers[0].twist = in.ParseFloat();
    }
    Expect(in, 15001, msg);
}

void CTreeEngine::ParseFlares(CTreeFileAccess& in)
{
    const char* msg = "malformed flare info";
    for (auto& b : m_vBranchInfo) {
        // All eleven items are required, in ascending order, for each level. Expect has already
        // proved that the token is t, and ParseFlareItem knows every value in this range, so its
        // result needs no test.
        for (int t = 16002; t <= 16012; ++t) {
            Expect(in, t, msg);
            ParseFlareItem(in, t, *b);
        }
        CheckFlareCount(*b, msg);
    }
    Expect(in, 16001, msg);
}

// Like the texture controls, this has a fixed pair of values per branch level in level order, and
// the closing 23001 confirms that the number of pairs matches the levels.
void CTreeEngine::ParseLightSeams(CTreeFileAccess& in)
{
    const char* msg = "malformed light seam reduction info";
    for (auto& b : m_vBranchInfo) {
        Expect(in, 23002, msg);
        b->lightSeam1 = in.ParseFloat();
        Expect(in, 23003, msg);
        b->lightSeam2 = in.ParseFloat();
    }
    Expect(in, 23001, msg);
}

// These values belong to the whole tree, so there is no loop over levels. Both are mandatory and
// their order is fixed.
void CTreeEngine::ParseSupplementalLeafPlacement(CTreeFileAccess& in)
{
    const char* msg = "malformed supplemental leaf placement info";
    Expect(in, 24002, msg);
    leafInfo.supplementalValue = in.ParseFloat();
    Expect(in, 24003, msg);
    leafInfo.supplementalCount = in.ParseInt();
    Expect(in, 24001, msg);
}

// Each level has its own 26002 to 26003 bracket, even when there is nothing to set, because the
// position of the bracket is what ties it to a level. Inside it, items are optional and free in
// order.
void CTreeEngine::ParseSupplementalBranch(CTreeFileAccess& in)
{
    const char* msg = "malformed supplemental branch info";
    for (auto& b : m_vBranchInfo) {
        Expect(in, 26002, msg);
        LenientLoop(in, 26003, msg, [&](int t) { return ParseSupplementalBranchItem(in, t, *b); });
    }
    Expect(in, 26001, msg);
}

void CTreeEngine::ParseFloor(CTreeFileAccess& in)
{
    LenientLoop(in, 27001, "malformed floor info", [&](int t) {
        switch (t) {
        case 27002: floorEnabled = in.ParseBool(); return true;
        case 27003: floorHeight = in.ParseFloat(); return true;
        case 27004: firstFloorLevel = in.ParseInt(); return true;
        case 27005: floorExponent = in.ParseFloat(); return true;
        case 27006: floorScale = in.ParseFloat(); return true;
        default: return false;
        }
    });
}

// ancestorLevels already has a value from token 3001 if the leaf block gave one. Reading this
// section after the main body lets 28004 override it without touching specialLevels.
void CTreeEngine::ParseLeafNormalSmoothing(CTreeFileAccess& in)
{
    LenientLoop(in, 28001, "malformed leaf normal smoothing info", [&](int t) {
        switch (t) {
        case 28002: leafInfo.cupping = in.ParseBool(); return true;
        case 28003: leafInfo.cupAngle = in.ParseFloat(); return true;
        case 28004: leafInfo.ancestorLevels = in.ParseInt(); return true;
        default: return false;
        }
    });
}

// An empty section is valid and leaves geometryLevel alone. If 29002 is repeated, the last value
// stays.
void CTreeEngine::ParseCluster(CTreeFileAccess& in)
{
    LenientLoop(in, 29001, "malformed cluster info", [&](int t) {
        if (t != 29002) return false;
        geometryLevel = in.ParseInt();
        return true;
    });
}

// Fills the record that m_pRootSupport already points to, so it must exist before the call. The
// root support uses the same struct as a branch level, which is why 40006 can embed a full level
// record and 40007 can gather items that the branch levels receive in separate sections.
void CTreeEngine::ParseRootSupport(CTreeFileAccess& in)
{
    SArbBranchInfo& r = *m_pRootSupport;
    LenientLoop(in, 40001, "malformed root support info", [&](int t) {
        switch (t) {
        case 40002: r.level = in.ParseInt(); return true;
        case 40003: r.lowest = in.ParseFloat(); return true;
        case 40004: r.highest = in.ParseFloat(); return true;
        case 40005: r.rootFrequency = in.ParseFloat(); return true;
        case 40006:
            if (in.ParseInt() != 1016) ThrowFileError("malformed branch data");
            ParseBranchLevelItems(in, r);
            return true;
        case 40007:
            StrictLoop(in, 40008, "malformed supplemental branch information", [&](int u) {
                // The comma operator stores the value and then returns true. Returning the
                // assignment alone would hand back the parsed bool, and a legitimate false would
                // be reported as a malformed file.
                if (u == 15002) return r.layers[0].vRandomOffset = in.ParseBool(), true;
                if (u == 15003) return r.layers[0].twist = in.ParseFloat(), true;
                if (u == 23002) return r.lightSeam1 = in.ParseFloat(), true;
                if (u == 23003) return r.lightSeam2 = in.ParseFloat(), true;
                // Trying two readers in turn works because a reader that returns false has
                // consumed nothing, and their token ranges, 16002 to 16012 and 26004 to 26023, do
                // not overlap.
                return ParseFlareItem(in, u, r) || ParseSupplementalBranchItem(in, u, r);
            });
            CheckFlareCount(r, "malformed supplemental branch information");
            return true;
        default: return false;
        }
    });
}

void CTreeEngine::ParseTexCoordControls(CTreeFileAccess& in)
{
    const char* msg = "malformed tex coord controls";
    ArbVector<SArbBranchInfo*> records;
    for (auto& b : m_vBranchInfo) records.push_back(b.get());
    // The root support comes last, after all branch levels, and the file must follow that order.
    // Each record has seven bracketed layers, so 2 levels take (2 + 1) * 7 = 21 brackets before
    // the closing 50001. The list only borrows the pointers.
    records.push_back(m_pRootSupport.get());
    for (SArbBranchInfo* r : records)
        for (int l = 0; l < 7; ++l) {
            Expect(in, 50002, msg);
            LenientLoop(in, 50003, msg, [&](int t) { return ParseLayerItem(in, t, r->layers[l]); });
        }
    Expect(in, 50001, msg);
}

// Appends to leafMeshes, so a mesh's index is its position in the file when the list starts empty.
// Counts in the file serve only to reserve memory; the real sizes come from the records that are
// read.
void CTreeEngine::ParseMeshes(CTreeFileAccess& in)
{
    const char* msg = "malformed mesh info";
    // Caps the announced count by the bytes left, so a huge number cannot force a huge allocation.
    // With 1600 bytes left and itemSize 16, a claim of 1,000,000 reserves 100. Too small a result
    // does no harm, since push_back still grows the vector.
    auto reserve = [&](size_t itemSize) {
        int n = in.ParseInt();
        if (n < 0) ThrowFileError(msg);
        // Room only for what the remaining bytes could still describe.
        return size_t(n) < in.Remaining() / itemSize ? size_t(n) : in.Remaining() / itemSize;
    };
    int t = in.ParseInt();
    while (t != 71015) {
        if (t == 71001) {
            // reserve takes a total capacity, not an increment, so the meshes already present are
            // added.
            leafMeshes.reserve(leafMeshes.size() + reserve(8));
        } else if (t == 71002) {
            SArbLeafMesh mesh;
            StrictLoop(in, 71014, msg, [&](int u) {
                switch (u) {
                case 71003: mesh.name = in.ParseString(); return true;
                case 71004: mesh.vertices.reserve(reserve(16)); return true;
                case 71005: {
                    SArbLeafMeshVertex v;
                    StrictLoop(in, 71011, msg, [&](int w) {
                        // Maps 71006 to 71009 onto v[0] to v[3], for example 71008 to v[2].
                        if (w >= 71006 && w <= 71009) return v.v[w - 71006] = in.ParseVector(), true;
                        if (w == 71010) {
                            v.uv[0] = in.ParseFloat();
                            v.uv[1] = in.ParseFloat();
                            return true;
                        }
                        return false;
                    });
                    mesh.vertices.push_back(v);
                    return true;
                }
                case 71012: mesh.indices.reserve(reserve(8)); return true;
                case 71013: mesh.indices.push_back(in.ParseInt()); return true;
                default: return false;
                }
            });
            // Checked once the whole mesh is read, because indices and vertices may arrive in any
            // order. With 4 vertices the values 0 to 3 pass. Meshes without indices pass as well.
            for (int32_t i : mesh.indices)
                if (i < 0 || size_t(i) >= mesh.vertices.size()) ThrowFileError(msg);
            leafMeshes.push_back(std::move(mesh));
        } else {
            ThrowFileError(msg);
        }
        t = in.ParseInt();
    }
}

// Blocks are matched to leaf textures by position, so the texture list must be read first. The
// tokens 7000 and 7001 bracket one block here, whereas after the main body they bracket the leaf
// clusters.
void CTreeEngine::ParseMeshAssignment(CTreeFileAccess& in)
{
    size_t i = 0;
    int t = in.ParseInt();
    while (t != 72004) {
        if (t == 7000) {
            // Takes the values of blocks beyond the last texture. With 2 textures a third block is
            // still parsed and checked for unknown tokens, but its values are dropped with this
            // local.
            SArbLeafTexture scratch;
            SArbLeafTexture& r = i < leafInfo.textures.size() ? leafInfo.textures[i] : scratch;
            StrictLoop(in, 7001, "malformed leaf mesh info", [&](int u) {
                switch (u) {
                case 72001: r.meshLeaf = in.ParseBool(); return true;
                case 72002: in.ParseInt(); return true;
                case 72003: r.meshIndex = in.ParseInt(); return true;
                case 72005: r.verticalBias = in.ParseFloat(); return true;
                case 72006: r.rotationRange = in.ParseFloat(); return true;
                default: return false;
                }
            });
        }
        t = in.ParseInt();
        ++i;
    }
}

// Requires at least one 74002, since it uses StrictLoop; a section with only 74001 is refused.
void CTreeEngine::ParseSupplementalGlobal(CTreeFileAccess& in)
{
    StrictLoop(in, 74001, "malformed supplemental global info", [&](int t) {
        if (t != 74002) return false;
        treeRotation = in.ParseFloat();
        return true;
    });
}

// Must run before any curve is evaluated. A curve with no control points counts as not given, so
// curves read from the file are left alone. The root support record gets the same treatment as the
// levels and must exist.
void CTreeEngine::ApplyDefaultCurves()
{
    // Built once: most curves of a tree are the default, and sampling one
    // into its table costs far more than copying it.
    static const stBezierSpline kDefault(kDefaultCurveText);
    auto fix = [](SArbBranchInfo& b) {
        // Curves 0-8 without their token get the default too, so every
        // curve the generator evaluates has a table.
        for (auto& c : b.curves)
            if (c.ControlPointCount() == 0) c = kDefault;
    };
    fix(*m_pRootSupport);
    for (auto& b : m_vBranchInfo) fix(*b);
}

// Call this once layer 0 is complete, that is, after the main body, the texture controls and the
// texture coordinate section, or the copies would miss later changes. sameAsLayer0 defaults to
// true, so layers the file never mentions follow layer 0. The whole struct is copied, including
// layer 0's own flag, which replaces the flag of the target layer.
void CTreeEngine::CopyLayers()
{
    for (auto& b : m_vBranchInfo)
        for (int l = 1; l < 7; ++l)
            if (b->layers[l].sameAsLayer0) b->layers[l] = b->layers[0];
}

}  // namespace arbor
