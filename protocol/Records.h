#pragma once

// The records that travel in forms and replies, encoded and decoded the one way both sides use.
// A record's fields are separated by '[' (no separator after the last), list records are each
// ended by ']', and numbers are decimal 32-bit integers with an optional leading '-'.
//
// Decoders never half-read: they give the whole record or nothing.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarn::protocol {

inline constexpr char kFieldSeparator = '[';
inline constexpr char kRecordEnd = ']';
inline constexpr char kAmountSeparator = ':';

// Splits at every `separator`: "a[b[" gives "a", "b", "" and "" gives one empty piece.
std::vector<std::string> split(std::string_view text, char separator);
// The fields joined by '['.
std::string joinFields(std::initializer_list<std::string_view> fields);
// A decimal 32-bit integer: an optional '-', then digits only, nothing else, in range.
std::optional<std::int32_t> parseInt32(std::string_view text);
std::string decimal(std::int64_t value);

// The records of a list payload: split at every ']', then the first empty piece removed (one
// only), so "a]b]" gives a, b, a lone "]" one empty entry and "" no entry.
std::vector<std::string> listRecords(std::string_view payload);
// Appends one list record: the fields joined by '[', then ']'.
void appendListRecord(std::string& out, std::initializer_list<std::string_view> fields);

// The account record both account exchanges answer: id, tower layout, boss id (empty when
// none), gold, tribute waiting, blood, and for a login the names of the last raiders.
struct AccountRecord {
    std::string uid;
    std::string towerInfo;
    std::string bossId;
    std::int32_t money = 0;
    std::int32_t moneyUp = 0;
    std::int32_t blood = 0;
    std::string enemyList;  // login only
};
inline constexpr std::size_t kLoginFields = 7;
inline constexpr std::size_t kRegistrationFields = 6;
std::string encodeLoginRecord(const AccountRecord& record);
std::string encodeRegistrationRecord(const AccountRecord& record);
// A login record (7 fields) or a registration record (6 fields); fields past those are not
// read. Nothing when there are fewer fields or a number is not a 32-bit decimal integer.
std::optional<AccountRecord> decodeLoginRecord(std::string_view payload);
std::optional<AccountRecord> decodeRegistrationRecord(std::string_view payload);

// The raid grant: the target's name, tower layout, gold and blood.
struct GrantRecord {
    std::string name;
    std::string towerInfo;
    std::int32_t gold = 0;
    std::int32_t blood = 0;
};
std::string encodeGrantRecord(const GrantRecord& record);
// Exactly four fields, the last two numbers; nothing otherwise.
std::optional<GrantRecord> decodeGrantRecord(std::string_view payload);

// A raid report: name[password[gold[blood[target uid[blood figure[gold figure[own uid, and for a
// win [boss uid. Every field as text: the service tells a malformed figure from a wrong target by
// its own rules. A password may hold '[' itself, so the fixed fields are counted from the end.
struct ReportRecord {
    std::string name;
    std::string password;
    std::string money;
    std::string blood;
    std::string target;
    std::string bloodFigure;
    std::string goldFigure;
    std::string uid;
    std::optional<std::string> boss;  // a win's record only
};
std::string encodeReportRecord(const ReportRecord& record);
// `win` says whether the record carries the boss field. Nothing when it has too few fields.
std::optional<ReportRecord> decodeReportRecord(std::string_view record, bool win);

// The tribute collection: the request record uid[boss uid[gold], and the reply
// "boss share:kept".
struct CollectionRecord {
    std::string uid;
    std::string bossId;
    std::string money;
};
std::string encodeCollectionRecord(const CollectionRecord& record);
// Exactly three fields; nothing otherwise.
std::optional<CollectionRecord> decodeCollectionRecord(std::string_view record);
struct TwoAmounts {
    std::int32_t first = 0;
    std::int32_t second = 0;
    std::string firstText, secondText;  // as received (decoding only)
};
std::string encodeTwoAmounts(TwoAmounts amounts);
// first:second, both numbers; pieces after a further ':' are not read.
std::optional<TwoAmounts> decodeTwoAmounts(std::string_view payload);

}  // namespace tarn::protocol
