// The endpoint table as the wire has it: names, form keys in the order sent, refusal codes.
// These are a contract with every deployed client and service, so the test spells them out.

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/Endpoints.h"

namespace tarn::protocol {
namespace {

using Keys = std::vector<std::string_view>;

// std::span has no equality operator, so the views are copied into a vector that gtest can compare
// and print. The characters themselves are not copied.
std::vector<std::string_view> asVector(std::span<const std::string_view> s) {
    return {s.begin(), s.end()};
}

// The expected rows are literals instead of values read from the table under test, so renaming a
// key or moving it in the table fails here.
TEST(Endpoints, TableHoldsTheWireNamesFormKeysAndRefusals) {
    const struct {
        Endpoint id;
        std::string_view wire;
        Keys fields;
        Keys refusals;
        ReplyShape reply;
    } cases[] = {
        {Endpoint::Login,
         "GameTieYing",
         {"hanyise", "JinTai", "TaiXi", "NiuDun"},
         {"2", "10"},
         ReplyShape::LoginRecord},
        {Endpoint::Register,
         "GameHanJiang",
         {"LiYan", "YanXi", "hanyise", "jintaixi"},
         {"1", "2", "3", "4", "10"},
         ReplyShape::RegistrationRecord},
        {Endpoint::RankList,
         "GameLoveHanYiSe",
         {"tawani", "yibu", "TaiXi", "NiuDun"},
         {"10", "2"},
         ReplyShape::RecordList},
        {Endpoint::BrotherList,
         "GameACMiLan",
         {"tawani", "yibu", "TaiXi", "NiuDun"},
         {"10", "2"},
         ReplyShape::RecordList},
        {Endpoint::EnemyList,
         "GameKaiMeiRui",
         {"hanyise", "JinTai", "TaiXi", "NiuDun"},
         {"10", "2"},
         ReplyShape::RecordList},
        {Endpoint::MyBoss,
         "GameKaiTaLiYa",
         {"TaiXi", "NiuDun", "Xinxilan"},
         {"10", "2"},
         ReplyShape::FieldRecord},
        {Endpoint::EverBossList,
         "GameBasaLong",
         {"hantaqi", "lanpa", "liyanxi"},
         {"10", "2"},
         ReplyShape::RecordList},
        {Endpoint::BrotherMoney,
         "GameBaiRen",
         {"tawani", "yibu", "TaiXi", "NiuDun"},
         {"10", "2", "3"},
         ReplyShape::TwoAmounts},
        {Endpoint::LayoutUpload,
         "GameHanYiSe",
         {"Basa", "zhale", "hanyise", "jintaixi", "hanjiang"},
         {"10"},
         ReplyShape::Acknowledgement},
        {Endpoint::RaidGrant,
         "GameEarnMoney",
         {"Horse", "AoMeng", "TaiXi", "NiuDun"},
         {"10", "2"},
         ReplyShape::RaidGrant},
        {Endpoint::LossReport,
         "GameLiYanxi",
         {"messi", "pike", "ladi", "jiqi"},
         {"10", "6", "7", "9"},
         ReplyShape::Acknowledgement},
        {Endpoint::WinReport,
         "GameHanTaiLunTai",
         {"messi", "pike", "ladi", "jiqi"},
         {"10", "6", "7", "9"},
         ReplyShape::Acknowledgement},
        {Endpoint::Message,
         "GameLuoBen",
         {"hawei", "meixi", "jiekexun", "maidang", "fengyun", "fengyan"},
         {"10", "5"},
         ReplyShape::Acknowledgement},
        {Endpoint::RewardedVideo,
         "GameSufeiMasuo",
         {"lanpade", "fabu", "TaiXi", "NiuDun"},
         {},
         ReplyShape::Acknowledgement},
    };
    // Both counts are asserted before the loop: raising kEndpointCount for a new endpoint fails
    // here until a row is written for it.
    ASSERT_EQ(std::size(cases), kEndpointCount);
    ASSERT_EQ(endpoints().size(), kEndpointCount);
    std::set<std::string_view> names;
    for (const auto& c : cases) {
        // The table is looked up by enum value, and the id check that follows shows the entry
        // found there is the one asked for. An entry inserted out of order would otherwise
        // describe a different endpoint.
        const EndpointInfo& e = info(c.id);
        EXPECT_EQ(e.id, c.id) << c.wire << ": the table is out of the enum's order";
        EXPECT_EQ(e.wire, c.wire);
        EXPECT_EQ(wireName(c.id), c.wire);
        // Vector equality compares position as well as content, so two swapped form keys fail even
        // though the same set of keys is sent.
        EXPECT_EQ(asVector(e.fields), c.fields) << c.wire;
        EXPECT_EQ(asVector(e.refusals), c.refusals) << c.wire;
        EXPECT_EQ(e.reply, c.reply) << c.wire;
        EXPECT_FALSE(e.does.empty()) << c.wire;
        // The name lookup gives an optional, and comparing it with a plain id succeeds only when
        // it holds that id; an unknown name therefore fails too.
        EXPECT_EQ(endpointNamed(c.wire), c.id);
        names.insert(e.wire);
        // A form never names a key twice.
        EXPECT_EQ(std::set<std::string_view>(e.fields.begin(), e.fields.end()).size(),
                  e.fields.size())
            << c.wire;
    }
    // A set drops duplicates, so its size reaches the endpoint count only if no two endpoints
    // share a wire name.
    EXPECT_EQ(names.size(), kEndpointCount);
}

TEST(Endpoints, NamesOutsideTheTableAreNoEndpoint) {
    // Names must match exactly: a difference in case, a trailing blank, a missing or extra letter,
    // a bare prefix and the full request path are each refused.
    for (std::string_view name : {"", "gametieying", "GameTieYing ", "GameTieYin", "GameTieYingX",
                                  "/ODBBaFaLiya.asmx/GameTieYing", "Game"}) {
        EXPECT_FALSE(endpointNamed(name)) << '"' << name << '"';
    }
}

// Values carry no names of their own; they are matched to keys by position, so a caller has to
// pass them in the endpoint's field order. For MyBoss the third value, "key", lands under
// "Xinxilan".
TEST(Endpoints, FormPairsEachKeyWithItsValueInTheTablesOrder) {
    EXPECT_EQ(formOf(Endpoint::MyBoss, {"ann", "secret", "key"}),
              (FormPairs{{"TaiXi", "ann"}, {"NiuDun", "secret"}, {"Xinxilan", "key"}}));
    // Same key, other endpoint, other meaning: "TaiXi" is the password at the login.
    EXPECT_EQ(formOf(Endpoint::Login, {"key", "ann", "secret", std::string(kGameId)}),
              (FormPairs{
                  {"hanyise", "key"}, {"JinTai", "ann"}, {"TaiXi", "secret"}, {"NiuDun", "Tarn"}}));
    // Codes come back in the table's order, "10" first, not sorted. An endpoint without refusals
    // gives an empty list.
    EXPECT_EQ(refusalCodes(Endpoint::BrotherMoney), (std::vector<std::string>{"10", "2", "3"}));
    EXPECT_TRUE(refusalCodes(Endpoint::RewardedVideo).empty());
}

}  // namespace
}  // namespace tarn::protocol
