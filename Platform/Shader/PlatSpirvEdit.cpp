/*
 * Rewrites a SPIR-V module in place so that the members of its Block structs are declared in
 * ascending Offset order. The word stream is first split into instructions, then scanned for the
 * block layouts, pointer types, variables and integer constants. From these a member permutation
 * is computed per block, and a second walk applies it to the struct, its member names and
 * decorations, and the access chains that index it. That walk changes words but not instruction
 * lengths, so recorded positions stay valid; constants the new indices need are spliced in last.
 */
#include "Platform/Shader/PlatSpirvEdit.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <unordered_map>
#include <utility>

namespace plat {

namespace {

enum : uint32_t {
    kOpMemberName = 6,
    kOpTypeInt = 21,
    kOpTypeStruct = 30,
    kOpTypePointer = 32,
    kOpConstant = 43,
    kOpVariable = 59,
    kOpLoad = 61,
    kOpAccessChain = 65,
    kOpInBoundsAccessChain = 66,
    kOpPtrAccessChain = 67,
    kOpDecorate = 71,
    kOpMemberDecorate = 72,
    kOpMemberDecorateString = 5633,
    kDecorationBlock = 2,
    kDecorationOffset = 35,
};

struct Inst {
    size_t at;  // word index of the instruction
    uint32_t op;
    // Length in words, counting the first word that holds the opcode.
    uint32_t words;
};

}  // namespace

// Both pointers must be valid; `error` is written only when false is returned. A failure while
// uses are being patched can leave some words already permuted, so the module is usable only after
// true.
bool SortBlockMembersByOffset(std::vector<uint32_t>* spirvIn, std::string* error)
{
    std::vector<uint32_t>& w = *spirvIn;
    if (w.size() < 5) {
        *error = "SPIR-V too short";
        return false;
    }
    std::vector<Inst> insts;
    for (size_t i = 5; i < w.size();) {
        // The first word packs the length in its high 16 bits and the opcode in its low 16. A zero
        // length would never advance the loop, and an overlong one would read past the end.
        const uint32_t n = w[i] >> 16;
        if (n == 0 || i + n > w.size()) {
            *error = "malformed SPIR-V";
            return false;
        }
        insts.push_back({i, w[i] & 0xFFFFu, n});
        i += n;
    }

    std::map<uint32_t, std::map<uint32_t, uint32_t>> offsets;  // struct -> member -> offset
    std::unordered_map<uint32_t, uint32_t> memberCount;
    std::unordered_map<uint32_t, uint32_t> pointee;   // pointer type -> pointee
    // Only direct variables are recorded, so a chain based on another chain's result is not taken
    // as indexing a block.
    std::unordered_map<uint32_t, uint32_t> varType;   // variable -> pointer type
    std::unordered_map<uint32_t, bool> int32Type;
    std::unordered_map<uint32_t, std::pair<uint32_t, uint32_t>> constants;  // id -> (type, value)
    std::vector<uint32_t> blocks;
    for (const Inst& in : insts) {
        const uint32_t* o = &w[in.at];
        if (in.op == kOpDecorate && in.words >= 3 && o[2] == kDecorationBlock)
            blocks.push_back(o[1]);
        else if (in.op == kOpMemberDecorate && in.words >= 5 && o[3] == kDecorationOffset)
            offsets[o[1]][o[2]] = o[4];
        else if (in.op == kOpTypeStruct)
            memberCount[o[1]] = in.words - 2;
        else if (in.op == kOpTypePointer && in.words >= 4)
            pointee[o[1]] = o[3];
        else if (in.op == kOpVariable && in.words >= 4)
            varType[o[2]] = o[1];
        else if (in.op == kOpTypeInt && in.words >= 4 && o[2] == 32)
            int32Type[o[1]] = true;
        else if (in.op == kOpConstant && in.words == 4)
            constants[o[2]] = {o[1], o[3]};
    }

    // New member index of each old one, per block that needs reordering.
    std::unordered_map<uint32_t, std::vector<uint32_t>> newIndex;
    std::unordered_map<uint32_t, std::vector<uint32_t>> order;
    for (uint32_t b : blocks) {
        const uint32_t n = memberCount.count(b) ? memberCount[b] : 0;
        const auto& off = offsets[b];
        // The order is known only when each member has an offset; other blocks keep their
        // declaration order.
        if (n < 2 || off.size() != n)
            continue;
        std::vector<uint32_t> perm(n);
        std::iota(perm.begin(), perm.end(), 0u);
        // Offsets {16, 0, 8} give perm {1, 2, 0}, the old index for each new slot. Its inverse {2,
        // 0, 1} gives the new slot for each old index. Equal offsets keep their declared order.
        std::stable_sort(perm.begin(), perm.end(), [&](uint32_t a, uint32_t c) { return off.at(a) < off.at(c); });
        bool identity = true;
        for (uint32_t k = 0; k < n; ++k)
            identity &= perm[k] == k;
        if (identity)
            continue;
        std::vector<uint32_t> inv(n);
        for (uint32_t k = 0; k < n; ++k)
            inv[perm[k]] = k;
        newIndex[b] = inv;
        order[b] = perm;
    }
    if (newIndex.empty())
        return true;

    // Header word 3 is the id bound: ids in use are below it, so new ones are taken from here
    // upward.
    uint32_t bound = w[3];
    // Keyed by type id as well as value, so signed and unsigned constants are not interchanged.
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> constantByValue;
    for (const auto& [id, tv] : constants)
        if (int32Type.count(tv.first))
            constantByValue.emplace(tv, id);
    // Constants to add: inserted right after an existing one of the type.
    std::map<uint32_t, std::vector<std::pair<uint32_t, uint32_t>>> added;  // after id -> (new id, value)
    // Returns an id holding `value` in the type of `oldConst`, reusing one if possible. A new
    // constant goes right after `oldConst`, where its type is already declared and the functions
    // using it are still to come.
    auto constantFor = [&](uint32_t oldConst, uint32_t value) -> uint32_t {
        const uint32_t type = constants[oldConst].first;
        auto it = constantByValue.find({type, value});
        if (it != constantByValue.end())
            return it->second;
        const uint32_t id = bound++;
        constantByValue[{type, value}] = id;
        added[oldConst].push_back({id, value});
        return id;
    };

    auto blockOfPointer = [&](uint32_t base) -> uint32_t {
        auto v = varType.find(base);
        if (v == varType.end())
            return 0;
        auto p = pointee.find(v->second);
        if (p == pointee.end() || !newIndex.count(p->second))
            return 0;
        return p->second;
    };

    for (const Inst& in : insts) {
        uint32_t* o = &w[in.at];
        switch (in.op) {
        case kOpTypeStruct:
            if (auto it = order.find(o[1]); it != order.end()) {
                // A copy is needed because the permuted writes would overwrite members not yet
                // moved.
                std::vector<uint32_t> members(o + 2, o + in.words);
                for (size_t k = 0; k < it->second.size(); ++k)
                    o[2 + k] = members[it->second[k]];
            }
            break;
        case kOpMemberName:
        case kOpMemberDecorate:
        case kOpMemberDecorateString:
            if (auto it = newIndex.find(o[1]); it != newIndex.end() && in.words >= 3 && o[2] < it->second.size())
                o[2] = it->second[o[2]];
            break;
        case kOpLoad:
            // A loaded struct value would have its members picked by literal indices in later
            // instructions, which are not remapped here.
            if (in.words >= 4 && blockOfPointer(o[3])) {
                *error = "whole uniform block loaded";
                return false;
            }
            break;
        case kOpAccessChain:
        case kOpInBoundsAccessChain:
        case kOpPtrAccessChain: {
            // OpPtrAccessChain carries an extra element operand before the member index.
            const size_t first = in.op == kOpPtrAccessChain ? 5 : 4;
            if (in.words <= first)
                break;
            const uint32_t b = blockOfPointer(o[3]);
            if (!b)
                break;
            auto c = constants.find(o[first]);
            // Indices computed at run time are absent from `constants` and fail here, as do values
            // beyond the member count.
            if (c == constants.end() || c->second.second >= newIndex[b].size()) {
                *error = "non-constant uniform block member index";
                return false;
            }
            // The chain is pointed at another constant instead of changing the constant's value,
            // since the same id may index arrays or serve in arithmetic. With the offsets above,
            // index 0 becomes 2.
            o[first] = constantFor(o[first], newIndex[b][c->second.second]);
            break;
        }
        default:
            break;
        }
    }

    if (!added.empty()) {
        // Built in a separate vector because the recorded positions refer to the old layout, which
        // inserting in place would shift.
        std::vector<uint32_t> out(w.begin(), w.begin() + 5);
        out.reserve(w.size() + added.size() * 4);
        for (const Inst& in : insts) {
            out.insert(out.end(), w.begin() + in.at, w.begin() + in.at + in.words);
            if (in.op == kOpConstant) {
                auto it = added.find(w[in.at + 2]);
                if (it != added.end())
                    for (const auto& [id, value] : it->second)
                        out.insert(out.end(), {(4u << 16) | kOpConstant, w[in.at + 1], id, value});
            }
        }
        w.swap(out);
    }
    // Written after the swap, as the copied header still holds the old bound.
    w[3] = bound;
    return true;
}

}  // namespace plat
