/*
 * Turns records into separator-joined text and back. The encoders build on joinFields and decimal;
 * the decoders cut the text with split, check the number of pieces before indexing them, and pass
 * numeric fields through parseInt32. Field order is fixed by position on both sides, so an encoder
 * and its decoder have to change together. The functions keep no state between calls.
 */
#include "protocol/Records.h"

#include <algorithm>
#include <charconv>

namespace tarn::protocol {

// Gives one piece more than there are separators, so the result is never empty and callers may
// count fields from its size.
std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    std::size_t from = 0;
    while (true) {
        // After a trailing separator `from` equals the text's length. The search then finds
        // nothing and substr at that position is still valid, which yields the final empty piece.
        const std::size_t at = text.find(separator, from);
        if (at == std::string_view::npos) {
            pieces.emplace_back(text.substr(from));
            return pieces;
        }
        pieces.emplace_back(text.substr(from, at - from));
        from = at + 1;
    }
}

// Nothing is escaped: a '[' inside a field reads back as a field boundary.
std::string joinFields(std::initializer_list<std::string_view> fields) {
    std::string record;
    bool first = true;
    for (std::string_view field : fields) {
        // The flag is needed because testing for an empty record would lose a separator after an
        // empty first field: "" and "x" must give "[x".
        if (!first) {
            record += kFieldSeparator;
        }
        record += field;
        first = false;
    }
    return record;
}

std::optional<std::int32_t> parseInt32(std::string_view text) {
    // from_chars takes a leading '-' but no '+' and no blanks, as the records are written.
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // Comparing ptr with end rejects trailing characters, as in "12a", which from_chars alone
    // would accept as 12. A number out of range, such as 2147483648, fails through ec.
    if (text.empty() || ec != std::errc() || ptr != end) {
        return std::nullopt;
    }
    return value;
}

std::string decimal(std::int64_t value) {
    return std::to_string(value);
}

std::vector<std::string> listRecords(std::string_view payload) {
    std::vector<std::string> records = split(payload, kRecordEnd);
    // A well-formed list ends in ']', so its last piece is empty and is the one removed. With an
    // empty record inside, that one goes instead: "a]]b]" splits into a, "", b, "" and leaves a,
    // b, "". A list without the final ']' loses nothing.
    const auto empty = std::find(records.begin(), records.end(), std::string());
    if (empty != records.end()) {
        records.erase(empty);
    }
    return records;
}

// Appends in place, so a list payload is built by repeated calls on the same string. The closing
// ']' follows the last record too, which is what listRecords expects.
void appendListRecord(std::string& out, std::initializer_list<std::string_view> fields) {
    bool first = true;
    for (std::string_view field : fields) {
        if (!first) {
            out += kFieldSeparator;
        }
        out += field;
        first = false;
    }
    out += kRecordEnd;
}

namespace {

// The order of the fields here is the order of the indexes in decodeAccount. An empty boss id
// still takes its place, as in "7[t[[100[0[50".
std::string encodeAccount(const AccountRecord& r, bool login) {
    std::string out = joinFields(
        {r.uid, r.towerInfo, r.bossId, decimal(r.money), decimal(r.moneyUp), decimal(r.blood)});
    if (login) {
        out += kFieldSeparator;
        out += r.enemyList;
    }
    return out;
}

std::optional<AccountRecord> decodeAccount(std::string_view payload, std::size_t fieldCount) {
    const auto pieces = split(payload, kFieldSeparator);
    // Must come before the indexing below: both callers ask for at least six fields, which makes
    // pieces 0 to 5 valid.
    if (pieces.size() < fieldCount) {
        return std::nullopt;
    }
    const auto money = parseInt32(pieces[3]);
    const auto moneyUp = parseInt32(pieces[4]);
    const auto blood = parseInt32(pieces[5]);
    if (!money || !moneyUp || !blood) {
        return std::nullopt;
    }
    AccountRecord record;
    record.uid = pieces[0];
    record.towerInfo = pieces[1];
    record.bossId = pieces[2];
    record.money = *money;
    record.moneyUp = *moneyUp;
    record.blood = *blood;
    // Piece 6 is certain to exist only when seven fields were required. A registration leaves
    // enemyList empty.
    if (fieldCount > kRegistrationFields) {
        record.enemyList = pieces[6];
    }
    return record;
}

}  // namespace

std::string encodeLoginRecord(const AccountRecord& record) {
    return encodeAccount(record, true);
}

std::string encodeRegistrationRecord(const AccountRecord& record) {
    return encodeAccount(record, false);
}

std::optional<AccountRecord> decodeLoginRecord(std::string_view payload) {
    return decodeAccount(payload, kLoginFields);
}

std::optional<AccountRecord> decodeRegistrationRecord(std::string_view payload) {
    return decodeAccount(payload, kRegistrationFields);
}

std::string encodeGrantRecord(const GrantRecord& r) {
    return joinFields({r.name, r.towerInfo, decimal(r.gold), decimal(r.blood)});
}

std::optional<GrantRecord> decodeGrantRecord(std::string_view payload) {
    std::vector<std::string> fields = split(payload, kFieldSeparator);
    // An exact count, unlike the account record's minimum: a fifth field makes the whole grant
    // invalid.
    if (fields.size() != 4) {
        return std::nullopt;
    }
    const auto gold = parseInt32(fields[2]);
    const auto blood = parseInt32(fields[3]);
    if (!gold || !blood) {
        return std::nullopt;
    }
    return GrantRecord{std::move(fields[0]), std::move(fields[1]), *gold, *blood};
}

std::string encodeReportRecord(const ReportRecord& r) {
    std::string out = joinFields(
        {r.name, r.password, r.money, r.blood, r.target, r.bloodFigure, r.goldFigure, r.uid});
    // The presence of `boss` alone decides between eight and nine fields, so it must be set for a
    // win and left unset for a loss.
    if (r.boss) {
        out += kFieldSeparator;
        out += *r.boss;
    }
    return out;
}

// `win` must match the way the record was written. A win's record read as a loss can still decode,
// but shifted: the gold joins the password and each later field takes its neighbour's value.
std::optional<ReportRecord> decodeReportRecord(std::string_view record, bool win) {
    // The fixed fields after the password: six for a loss, a seventh for the win's boss. The check
    // below adds two for the name and at least one piece of password.
    const std::size_t tailFields = win ? 7 : 6;
    auto parts = split(record, kFieldSeparator);
    if (parts.size() < tailFields + 2) {
        return std::nullopt;
    }
    ReportRecord out;
    out.name = std::move(parts[0]);
    // The loss record "Ann[p[q[10[5[7[1[20[3" has 9 parts, so the password ends before part 9 - 6
    // = 3. Parts 1 and 2 are rejoined as "p[q" and part 3, "10", is the gold.
    const std::size_t passwordEnd = parts.size() - tailFields;
    out.password = std::move(parts[1]);
    for (std::size_t i = 2; i < passwordEnd; ++i) {
        out.password += kFieldSeparator;
        out.password += parts[i];
    }
    // Has to list the members in the order encodeReportRecord writes them.
    std::string* tail[] = {&out.money,       &out.blood,      &out.target,
                           &out.bloodFigure, &out.goldFigure, &out.uid};
    for (std::size_t i = 0; i < 6; ++i) {
        *tail[i] = std::move(parts[passwordEnd + i]);
    }
    if (win) {
        out.boss = std::move(parts[passwordEnd + 6]);
    }
    return out;
}

std::string encodeCollectionRecord(const CollectionRecord& r) {
    return joinFields({r.uid, r.bossId, r.money});
}

std::optional<CollectionRecord> decodeCollectionRecord(std::string_view record) {
    auto fields = split(record, kFieldSeparator);
    if (fields.size() != 3) {
        return std::nullopt;
    }
    return CollectionRecord{std::move(fields[0]), std::move(fields[1]), std::move(fields[2])};
}

std::string encodeTwoAmounts(TwoAmounts amounts) {
    return decimal(amounts.first) + kAmountSeparator + decimal(amounts.second);
}

std::optional<TwoAmounts> decodeTwoAmounts(std::string_view payload) {
    auto pieces = split(payload, kAmountSeparator);
    if (pieces.size() < 2) {
        return std::nullopt;
    }
    const auto first = parseInt32(pieces[0]);
    const auto second = parseInt32(pieces[1]);
    if (!first || !second) {
        return std::nullopt;
    }
    // The received text is kept beside the number because the two can differ: "007:5" gives first
    // 7 with firstText "007".
    return TwoAmounts{*first, *second, std::move(pieces[0]), std::move(pieces[1])};
}

}  // namespace tarn::protocol
