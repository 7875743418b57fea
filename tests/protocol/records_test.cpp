// The records both sides write and read: numbers, the field and list splits, and each record's
// codec. A decoder gives the whole record or nothing.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/Records.h"

namespace tarn::protocol {
namespace {

using Pieces = std::vector<std::string>;

// The whole text has to be the number: blanks, a plus sign, exponents and hex are refused. One
// step past either end of the range gives no value instead of a wrapped or clamped one.
TEST(Records, NumbersAreDecimal32BitIntegersWithAnOptionalMinus) {
    const struct {
        const char* text;
        std::optional<std::int32_t> value;
    } cases[] = {
        {"0", 0},
        {"-17", -17},
        {"2147483647", std::numeric_limits<std::int32_t>::max()},
        {"-2147483648", std::numeric_limits<std::int32_t>::min()},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"+1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"1e3", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseInt32(c.text), c.value) << '"' << c.text << '"';
    }
}

// split gives one piece more than there are separators, so empty text is one empty piece.
// listRecords then removes the first empty piece, wherever it is: "a]]b]" splits into a, "", b, ""
// and leaves a, b, "".
TEST(Records, SplitsKeepEveryPieceAndListsDropOneEmptyPiece) {
    EXPECT_EQ(split("a[b[", '['), (Pieces{"a", "b", ""}));
    EXPECT_EQ(split("", '['), (Pieces{""}));
    EXPECT_EQ(joinFields({"a", "", "c"}), "a[[c");
    const struct {
        const char* payload;
        Pieces records;
    } lists[] = {
        {"a]b]", {"a", "b"}},
        {"1[x[5]2[y[7]", {"1[x[5", "2[y[7"}},
        {"]", {""}},
        {"", {}},
        {"a]]b]", {"a", "b", ""}},
        {"a", {"a"}},
    };
    for (const auto& c : lists) {
        EXPECT_EQ(listRecords(c.payload), c.records) << '"' << c.payload << '"';
    }
    // Each record is closed by ']' instead of being separated by it, so appending needs no look at
    // what is already there. The last ']' makes the empty piece that listRecords drops.
    std::string out;
    appendListRecord(out, {"1", "Ann", "500"});
    appendListRecord(out, {"2", "Bob", "-3"});
    EXPECT_EQ(out, "1[Ann[500]2[Bob[-3]");
}

// A login record is the six registration fields plus the enemy list. The ']' inside the tower text
// does no harm because fields are split at '[' alone.
TEST(Records, AccountRecordsRoundTripAndRefuseShortOrNonNumericOnes) {
    const AccountRecord ann{"17", "1:Tower01(Clone):1.0:2.0:3.0]", "9", 1200, 35, -4, "Bob,Cy"};
    EXPECT_EQ(encodeLoginRecord(ann), "17[1:Tower01(Clone):1.0:2.0:3.0][9[1200[35[-4[Bob,Cy");
    EXPECT_EQ(encodeRegistrationRecord(ann), "17[1:Tower01(Clone):1.0:2.0:3.0][9[1200[35[-4");
    const auto login = decodeLoginRecord(encodeLoginRecord(ann));
    ASSERT_TRUE(login);
    EXPECT_EQ(login->uid, "17");
    EXPECT_EQ(login->bossId, "9");
    EXPECT_EQ(login->money, 1200);
    EXPECT_EQ(login->moneyUp, 35);
    EXPECT_EQ(login->blood, -4);
    EXPECT_EQ(login->enemyList, "Bob,Cy");
    // Six fields, two of them empty: text fields may be empty, numeric ones may not.
    const auto registered = decodeRegistrationRecord("5[[[1000[0[10");
    ASSERT_TRUE(registered);
    EXPECT_EQ(registered->money, 1000);
    EXPECT_EQ(registered->enemyList, "");

    // The first string is the one accepted above as a registration; as a login it is one field
    // short.
    for (const char* bad :
         {"5[[[1000[0[10", "5[[[x[0[10[", "5[[[1000[0[2147483648[", "5[[[1000[+1[10[", ""}) {
        EXPECT_FALSE(decodeLoginRecord(bad)) << bad;
    }
    EXPECT_TRUE(decodeLoginRecord("5[[[1000[0[10[[extra"));  // fields past seven are not read
    EXPECT_FALSE(decodeRegistrationRecord("5[[[1000[0"));
}

// Unlike the login record, a grant with an extra separator is refused, even when the added field
// is empty.
TEST(Records, GrantIsExactlyFourFieldsWithNumbersLast) {
    EXPECT_EQ(encodeGrantRecord({"Ann", "L]", 700, 12}), "Ann[L][700[12");
    const auto grant = decodeGrantRecord("Ann[L][700[12");
    ASSERT_TRUE(grant);
    EXPECT_EQ(grant->name, "Ann");
    EXPECT_EQ(grant->towerInfo, "L]");
    EXPECT_EQ(grant->gold, 700);
    EXPECT_EQ(grant->blood, 12);
    for (const char* bad : {"Ann[L[700", "Ann[L[700[12[", "Ann[L[7x[12", "Ann[L[700["}) {
        EXPECT_FALSE(decodeGrantRecord(bad)) << bad;
    }
}

// A password may hold '[' itself: the report's fixed fields are counted from the end.
TEST(Records, ReportsCountTheirFixedFieldsFromTheEnd) {
    // The encoded text splits into nine pieces. The first is the name and the last six are fixed
    // fields, so the middle two, "pa" and "ss", are joined again into "pa[ss".
    const ReportRecord leave{"Ann", "pa[ss", "900", "4", "21", "5", "300", "17", std::nullopt};
    EXPECT_EQ(encodeReportRecord(leave), "Ann[pa[ss[900[4[21[5[300[17");
    const auto decoded = decodeReportRecord(encodeReportRecord(leave), false);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->password, "pa[ss");
    EXPECT_EQ(decoded->money, "900");
    EXPECT_EQ(decoded->target, "21");
    EXPECT_EQ(decoded->uid, "17");
    EXPECT_FALSE(decoded->boss);

    // The flag says a boss field ends the record, making seven fixed fields. Here it is present
    // but empty, which differs from the nullopt of a leave.
    const auto won = decodeReportRecord("Ann[pw[900[4[21[5[300[17[", true);
    ASSERT_TRUE(won);
    EXPECT_EQ(won->password, "pw");
    EXPECT_EQ(won->boss, "");
    EXPECT_EQ(won->uid, "17");

    // Seven pieces less the name and six fixed fields leave none for the password.
    EXPECT_FALSE(decodeReportRecord("Ann[900[4[21[5[300[17", false));  // no password field
    EXPECT_FALSE(decodeReportRecord("Ann[pw[900[4[21[5[300[17", true));
}

// Three fields exactly; an empty boss id still keeps its place between two separators.
TEST(Records, CollectionAndItsReply) {
    EXPECT_EQ(encodeCollectionRecord({"17", "", "900"}), "17[[900");
    const auto record = decodeCollectionRecord("17[9[900");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->bossId, "9");
    EXPECT_FALSE(decodeCollectionRecord("17[9"));
    EXPECT_FALSE(decodeCollectionRecord("17[9[900["));

    // Encoding uses the numbers and ignores the two text members. Decoding fills in both forms and
    // skips pieces after the second.
    EXPECT_EQ(encodeTwoAmounts({30, 70, "", ""}), "30:70");
    const auto amounts = decodeTwoAmounts("30:70:ignored");
    ASSERT_TRUE(amounts);
    EXPECT_EQ(amounts->first, 30);
    EXPECT_EQ(amounts->secondText, "70");
    for (const char* bad : {"30", "30:", ":70", "30:2147483648", "a:b"}) {
        EXPECT_FALSE(decodeTwoAmounts(bad)) << bad;
    }
}

}  // namespace
}  // namespace tarn::protocol
