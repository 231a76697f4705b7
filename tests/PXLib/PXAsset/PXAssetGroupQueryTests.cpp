// "!AssetGetGroup": the reply record of a group, the handler answering on its
// connection, and the decoder of replies from a peer.

#include "AssetTestSupport.h"
#include "PXAssetGroupQuery.h"
#include "tests/PXLib/PXComm/PXCommFakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

using asset_test::kTest;

// Checks the reply that describes a group at three points: the bytes as built, the answer sent on
// a connection that records its messages, and the decoder fed with altered copies. A reply is a
// header of six words, then 40-byte records for assets and for sub-groups, then the path. The
// fixture's tree fixes the counts and offsets written out in the tests: "//gq/full" has two assets
// and one sub-group, "//gq/empty" has nothing. Adding to that tree means working out those numbers
// again.
uint32_t Word(const std::vector<uint8_t>& b, size_t at)
{
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

class GroupQuery : public ::testing::Test {
protected:
    void SetUp() override
    {
        asset_test::TestType();
        PXAssetPool_CreateGroup("//gq/empty", false);
        for (const char* path : {"//gq/full/Alpha", "//gq/full/beta", "//gq/full/sub/gamma", "//gq/full/sub/deep/x"})
            m_made.push_back(PXAssetPool_GetAsset(path, kTest, true));
        // Making a group also enters it, so the current group is put back to the root.
        PXAssetPool_SetCurrentGroup(PXAssetPool_GetRoot());
    }
    void TearDown() override
    {
        // The assets go first, because DeleteGroup refuses a group that still holds some. What is
        // left then, such as the empty group, goes with "//gq".
        for (tPXAsset* a : m_made)
            a->Release();
        PXAssetPool_DeleteGroup("//gq");
    }
    std::vector<tPXAsset*> m_made;
};

TEST_F(GroupQuery, RecordsAndPathSitWhereTheHeaderSaysAndDecodeBack)
{
    struct {
        const char* group;
        // For "//gq/full" the assets start behind the header at 24, the groups at 24 + 2 * 40 =
        // 104 and the path at 104 + 40 = 144. A list without records has offset 0.
        uint32_t n, m, assetsAt, groupsAt, pathAt;
        const char* path;
    } cases[] = {
        {"//gq/full", 2, 1, 24, 104, 144, "\\\\gq\\full\\"},
        {"//gq/empty", 0, 0, 0, 0, 24, "\\\\gq\\empty\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.group);
        std::vector<uint8_t> b;
        const uint32_t length = PXAssetGroupQuery_Build(PXAssetPool_FindGroup(c.group), &b);
        ASSERT_EQ(length, b.size());
        // The path takes its length plus a NUL, rounded up to whole words. Ten characters take 12
        // bytes, so the full group gives 28 + 120 + 8 = 156; 11 characters also take 12, so the
        // empty one gives 36.
        EXPECT_EQ(length, 28 + 40 * (c.n + c.m) + (std::strlen(c.path) & ~size_t(3)));
        EXPECT_EQ(Word(b, 0), 1u);
        EXPECT_EQ(Word(b, 4), c.n);
        EXPECT_EQ(Word(b, 8), c.m);
        EXPECT_EQ(Word(b, 12), c.assetsAt);
        EXPECT_EQ(Word(b, 16), c.groupsAt);
        EXPECT_EQ(Word(b, 20), c.pathAt);
        EXPECT_STREQ(reinterpret_cast<const char*>(b.data() + c.pathAt), c.path);

        auto reply = PXAssetGroupQuery_Decode(b.data(), int32_t(b.size()));
        ASSERT_NE(reply, nullptr);
        EXPECT_EQ(reply->assetCount, c.n);
        EXPECT_EQ(reply->groupCount, c.m);
        EXPECT_STREQ(reply->path, c.path);
        EXPECT_EQ(reply->assets == nullptr, c.n == 0);
        EXPECT_EQ(reply->groups == nullptr, c.m == 0);
        if (c.n == 2) {
            std::vector<std::string> names{reply->assets[0].name, reply->assets[1].name};
            // Sorted because the records need not come in the order in which the assets were made.
            // The names are stored in lower case, so "Alpha" comes back as "alpha".
            std::sort(names.begin(), names.end());
            EXPECT_EQ(names, (std::vector<std::string>{"alpha", "beta"}));
            // An asset record carries the type code as its value, while a group record carries a
            // count.
            EXPECT_EQ(reply->assets[0].value, kTest);
            EXPECT_STREQ(reply->groups[0].name, "sub");
            EXPECT_EQ(reply->groups[0].value, 2u);  // one asset and one sub-group
            tPXIndex sub;
            sub.Set("sub");
            EXPECT_EQ(reply->groups[0].hash, sub.hash);
        }
    }
}

TEST_F(GroupQuery, TheHandlerAnswersOnTheCommandsConnection)
{
    PXAssetGroupQuery_Startup();
    comm_test::tKeptConnection connection;
    std::string found = "//gq/full", missing = "//gq/none";
    // Asked with a response waiting: answered with the request's id.
    tPXCommHeader ask;
    ask.name.Set("!AssetGetGroup");
    ask.payloadSize = int32_t(found.size());
    ask.responseId = 77;
    auto* command = new tPXComm::tCommand(ask, &connection, true, false);
    // The path is copied without a closing NUL, so payloadSize alone tells where it ends.
    std::memcpy(command->payload, found.data(), found.size());
    command->Dispatch(&connection);
    // Asked without one: answered by name.
    ask.payloadSize = int32_t(missing.size());
    ask.responseId = 0;
    command = new tPXComm::tCommand(ask, &connection, false, true);
    std::memcpy(command->payload, missing.data(), missing.size());
    command->Dispatch(&connection);

    ASSERT_EQ(connection.sent.size(), 2u);
    // The asker's responseId comes back as the requestId of the answer.
    EXPECT_EQ(connection.sent[0].header.requestId, 77);
    EXPECT_TRUE(connection.sent[0].flagA);
    EXPECT_FALSE(connection.sent[0].flagB);
    std::vector<uint8_t> expected;
    PXAssetGroupQuery_Build(PXAssetPool_FindGroup("//gq/full"), &expected);
    EXPECT_EQ(connection.sent[0].payload, expected);
    // A group that does not exist is answered with the question.
    EXPECT_EQ(connection.sent[1].header.requestId, 0);
    EXPECT_EQ(std::string(connection.sent[1].payload.begin(), connection.sent[1].payload.end()), missing);

    connection.state = tPXComm::tConnection::kClosed;
    ask.payloadSize = int32_t(found.size());
    command = new tPXComm::tCommand(ask, &connection, false, false);
    std::memcpy(command->payload, found.data(), found.size());
    command->Dispatch(&connection);
    // Still the two earlier answers: nothing is sent on a closed connection.
    EXPECT_EQ(connection.sent.size(), 2u);
}

TEST_F(GroupQuery, TheDecoderRefusesRepliesThatDoNotFitTheirLength)
{
    std::vector<uint8_t> good;
    PXAssetGroupQuery_Build(PXAssetPool_FindGroup("//gq/full"), &good);
    // Each word is wrong for the 156 bytes of the good reply. Four assets would end at 24 + 160 =
    // 184. 0x06666667 records take 2^32 + 24 bytes, which wraps to a harmless-looking 24 in 32
    // bits. Group records at 136 would end at 176.
    struct {
        const char* what;
        size_t at;
        uint32_t word;
    } cases[] = {
        {"asset count past the end", 4, 4},
        {"asset count wraps", 4, 0x06666667},
        {"group count past the end", 8, 2},
        {"asset records without an offset", 12, 0},
        {"asset records inside the header", 12, 8},
        {"asset records off a word boundary", 12, 26},
        {"group records past the end", 16, uint32_t(good.size()) - 20},
        {"path past the end", 20, uint32_t(good.size())},
        {"path in the last bytes without its NUL", 20, uint32_t(good.size()) - 1},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> b = good;
        // Only this case needs it: the path then starts at the last byte, which must not be a NUL
        // that would end it.
        if (std::strstr(c.what, "without its NUL"))
            b.back() = 'x';
        std::memcpy(b.data() + c.at, &c.word, 4);
        EXPECT_EQ(PXAssetGroupQuery_Decode(b.data(), int32_t(b.size())), nullptr) << c.what;
    }
    EXPECT_EQ(PXAssetGroupQuery_Decode(good.data(), 0), nullptr);
    EXPECT_EQ(PXAssetGroupQuery_Decode(good.data(), -4), nullptr);
    // One byte less than the header of 24.
    EXPECT_EQ(PXAssetGroupQuery_Decode(good.data(), 23), nullptr);
    // A name filling all 32 bytes comes back ended.
    std::vector<uint8_t> b = good;
    // The first asset's name, which starts 8 bytes into its record; no NUL is left in its 32
    // bytes.
    std::memset(b.data() + 24 + 8, 'n', 32);
    auto reply = PXAssetGroupQuery_Decode(b.data(), int32_t(b.size()));
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(std::strlen(reply->assets[0].name), 31u);
}

}  // namespace
