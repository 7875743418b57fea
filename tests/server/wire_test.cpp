// Form decoding, text checks, layouts and rounding of the service's wire module.
#include <gtest/gtest.h>

#include "Wire.h"

namespace tarn::server {
namespace {

// A table drives decodeRequest, and four checks tie the result together: a refusal leaves endpoint
// empty and fills text, a 200 does the reverse, and allowPost is set for 405 alone.
TEST(ServerWire, RequestDecoding) {
    const std::optional<std::string_view> form = "application/x-www-form-urlencoded";
    // One byte over the limit must give 400. The last row sends exactly kMaxBody bytes and gets
    // 200, so the limit itself is still allowed.
    const std::string big(kMaxBody + 1, 'a');
    struct Case {
        std::string method, target;
        std::optional<std::string_view> type;
        std::string body;
        int status;
        std::string endpoint;
    };
    // The rows pair near misses. The path is compared with case, so /odbbafaliya.asmx gives 404,
    // while the media type is compared without it. A missing type is accepted, and so are
    // parameters after a semicolon, with or without a space before it. A query after the endpoint
    // is dropped from its name.
    const std::vector<Case> cases = {
        {"POST", "/ODBBaFaLiya.asmx/GameTieYing", form, "JinTai=Ann", 200, "GameTieYing"},
        {"POST", "/ODBBaFaLiya.asmx/GameTieYing?x=1", form, "", 200, "GameTieYing"},
        {"POST", "/ODBBaFaLiya.asmx/GameTieYing", std::nullopt, "a=b", 200, "GameTieYing"},
        {"POST", "/ODBBaFaLiya.asmx/GameTieYing",
         "application/x-www-form-urlencoded; charset=utf-8", "a=b", 200, "GameTieYing"},
        {"GET", "/ODBBaFaLiya.asmx/GameTieYing", std::nullopt, "", 405, ""},
        {"DELETE", "/ODBBaFaLiya.asmx/GameBaiRen", form, "", 405, ""},
        {"POST", "/ODBBaFaLiya.asmx/GameNoSuch", form, "", 404, ""},
        {"POST", "/ODBBaFaLiya.asmx/Game.TieYing", form, "", 404, ""},
        {"POST", "/ODBBaFaLiya.asmx/", form, "", 404, ""},
        {"POST", "/odbbafaliya.asmx/GameTieYing", form, "", 404, ""},
        {"POST", "/", form, "", 404, ""},
        {"POST", "/ODBBaFaLiya.asmx/GameTieYing", "Application/X-WWW-Form-Urlencoded", "a=b", 200,
         "GameTieYing"},
        {"POST", "/ODBBaFaLiya.asmx/GameTieYing",
         "APPLICATION/X-WWW-FORM-URLENCODED ;charset=UTF-8", "a=b", 200, "GameTieYing"},
        {"POST", "/ODBBaFaLiya.asmx/GameTieYing", "application/x-www-form-urlencodedx", "a=b", 400,
         ""},
        {"POST", "/ODBBaFaLiya.asmx/GameTieYing", "multipart/form-data", "a=b", 400, ""},
        {"POST", "/ODBBaFaLiya.asmx/GameTieYing", "application/json", "{}", 400, ""},
        {"POST", "/ODBBaFaLiya.asmx/GameTieYing", form, "a=%zz", 400, ""},
        {"POST", "/ODBBaFaLiya.asmx/GameTieYing", form, big, 400, ""},
        {"POST", "/ODBBaFaLiya.asmx/GameTieYing", form, std::string(kMaxBody, 'a'), 200,
         "GameTieYing"},
    };
    for (const auto& c : cases) {
        const DecodedRequest decoded = decodeRequest(c.method, c.target, c.type, c.body);
        EXPECT_EQ(decoded.status, c.status) << c.method << " " << c.target;
        EXPECT_EQ(decoded.endpoint, c.endpoint) << c.method << " " << c.target;
        EXPECT_EQ(decoded.allowPost, c.status == 405) << c.method << " " << c.target;
        EXPECT_EQ(decoded.text.empty(), c.status == 200) << c.method << " " << c.target;
    }
    // The table looks at no form fields, so this shows that the body reaches the result as decoded
    // pairs.
    EXPECT_EQ(decodeRequest("POST", "/ODBBaFaLiya.asmx/GameTieYing", form, "JinTai=Ann")
                  .form.at("JinTai"),
              "Ann");
}

// One bad pair fails the whole body: parseForm returns no value instead of the pairs it could
// read.
TEST(ServerWire, FormDecoding) {
    struct Case {
        std::string body;
        bool ok;
        std::string key, value;
    };
    // In the second row %C3%BC becomes the two bytes of ü and the plus becomes a space. A key
    // without an equals sign has an empty value, but an empty key is refused. The last row passes
    // its length because a string built from the bare literal would stop at the zero byte.
    const std::vector<Case> cases = {
        {"a=b&c=d", true, "c", "d"},
        {"name=J%C3%BCrgen+X", true, "name", "Jürgen X"},
        {"empty=&x=1", true, "empty", ""},
        {"flag", true, "flag", ""},
        {"a=%2", false, "", ""},
        {"a=%G0", false, "", ""},
        {"a=%FF", false, "", ""},  // not UTF-8
        {"a=1&a=2", false, "", ""},
        {"=v", false, "", ""},
        // No stored text can hold a zero byte; PostgreSQL would cut the text there.
        {"JinTai=Ann%00x", false, "", ""},
        {"Jin%00Tai=Ann", false, "", ""},
        {std::string("JinTai=Ann\0x", 13), false, "", ""},
    };
    for (const auto& c : cases) {
        const auto form = parseForm(c.body);
        // The assertion ends the test on a mismatch, so the lookup below cannot dereference an
        // empty optional.
        ASSERT_EQ(form.has_value(), c.ok) << c.body;
        if (c.ok) {
            EXPECT_EQ(form->at(c.key), c.value) << c.body;
        }
    }
}

TEST(ServerWire, OnlyASingleChunkedCodingFramesABody) {
    struct Case {
        // No values means that the header is absent, which is accepted. One empty value is a
        // header that names no coding, which is refused.
        std::vector<std::string_view> values;  // one per Transfer-Encoding header
        bool ok;
    };
    // Values from several headers count as one list, so two headers of chunked fail just as
    // "chunked, chunked" does.
    const std::vector<Case> cases = {
        {{}, true},
        {{"chunked"}, true},
        {{"Chunked"}, true},
        {{" chunked\t"}, true},
        {{", chunked,"}, true},  // empty list elements do not count
        {{"xchunked"}, false},
        {{"chunkedx"}, false},
        {{"identity"}, false},
        {{"gzip"}, false},
        {{"gzip, chunked"}, false},  // a coding the service does not undo
        {{"chunked, identity"}, false},
        {{"chunked, chunked"}, false},
        {{"chunked", "chunked"}, false},
        {{"chunked", "gzip"}, false},
        {{"chunked;q=1"}, false},
        {{""}, false},
        {{" , "}, false},
    };
    for (const auto& c : cases) {
        // Brackets keep the headers apart in a failure message: [chunked][gzip] is two headers,
        // [gzip, chunked] is one.
        std::string shown;
        for (auto v : c.values)
            shown += "[" + std::string(v) + "]";
        EXPECT_EQ(transferEncodingOk(c.values), c.ok) << shown;
    }
}

// An emoji outside the basic plane takes two UTF-16 units but four UTF-8 bytes, so these strings
// tell unit counts from character and byte counts.
TEST(ServerWire, NamesPasswordsAndMessagesCountUtf16Units) {
    EXPECT_TRUE(validName("abc"));
    EXPECT_TRUE(validName("😀😀😀😀😀"));         // 10 units
    EXPECT_FALSE(validName("😀😀😀😀😀a"));       // 11 units
    EXPECT_FALSE(validName("ab\xc2\xa0"));   // no-break space at the end
    EXPECT_FALSE(validName("ab\xc2\x85x"));  // a C1 control
    EXPECT_TRUE(validName("a b"));
    EXPECT_TRUE(validPassword("[]:"));
    EXPECT_FALSE(validPassword("😀"));
    EXPECT_EQ(validMessage("\xe3\x80\x80 hello \t"), "hello");  // ideographic space trimmed
    // Trimming comes before counting: three letters and one emoji make 3 + 2 = 5 units, though the
    // input has two spaces more.
    EXPECT_TRUE(validMessage(" abc😀 ").has_value());            // 5 units
    EXPECT_FALSE(validMessage("ab😀").has_value());              // 4 units
    EXPECT_EQ(xmlEscape("a&b<c>\"'"), "a&amp;b&lt;c&gt;&quot;&apos;");
}

// Rounding and the shares are the protocol's (tests/protocol/rules_test.cpp).
TEST(ServerWire, Numbers) {
    // The lower bound is accepted and one past the upper bound is refused, not wrapped.
    EXPECT_EQ(parseInt32("-2147483648"), std::numeric_limits<std::int32_t>::min());
    EXPECT_FALSE(parseInt32("2147483648"));
    EXPECT_FALSE(parseInt32("+1"));
    EXPECT_FALSE(parseInt32(" 1"));
    // A uid has a single spelling: a leading zero is refused although the digits have a value.
    EXPECT_FALSE(parseUid("012"));
    EXPECT_FALSE(parseUid("-1"));
    EXPECT_EQ(parseUid("17"), 17);
}

TEST(ServerWire, LayoutsParseOnlyWhenEveryRecordIsATowerInTheCity) {
    const auto two =
        parseLayout("-328080:Tower01(Clone):56.8:2.0:60.0]-328112:Tower01(Clone):67.8:2.0:65.3]");
    ASSERT_TRUE(two);
    ASSERT_EQ(two->size(), 2u);
    // The record keeps its source text with the closing bracket, beside the numbers parsed from
    // it.
    EXPECT_EQ((*two)[1].record, "-328112:Tower01(Clone):67.8:2.0:65.3]");
    EXPECT_DOUBLE_EQ((*two)[1].z, 65.3);
    // Empty text is a valid layout with no towers. That differs from the refusals below, which
    // return no value.
    EXPECT_TRUE(parseLayout("") && parseLayout("")->empty());
    EXPECT_FALSE(parseLayout("-1:Tower01(Clone):1.0:2.0:98.5]"));
    EXPECT_FALSE(parseLayout("-1:Tower01(Clone):1.0:2.0:-.5]"));
    EXPECT_EQ(formatCoordinate(12.36), "12.4");
}

}  // namespace
}  // namespace tarn::server
