/*
 * Holds one constant table that describes every endpoint, plus the lookups that read it. The key
 * arrays and refusal arrays come first, because each table row keeps spans into them instead of
 * copies. A request starts from an id: info finds the row, wireName gives the path component and
 * formOf pairs the row's keys with the caller's values. The opposite way, endpointNamed turns a
 * received path component back into an id. Nothing here changes at run time, so there is no state
 * to set up and no order of calls.
 */
#include "protocol/Endpoints.h"

#include <algorithm>
#include <array>

namespace tarn::protocol {
namespace {

using Keys = std::string_view;

// The order inside these key arrays is a contract with the callers of formOf, which pairs values
// with keys by position. Swapping two keys here still compiles but sends, say, the password under
// the name's key.
constexpr std::array<Keys, 4> kLoginFields = {form::Login::clientKey, form::Login::name,
                                              form::Login::password, form::Login::game};
constexpr std::array<Keys, 4> kRegisterFields = {form::Register::name, form::Register::password,
                                                 form::Register::game, form::Register::clientKey};
// Shared by the rank list and the brother list, so a change here alters both forms.
constexpr std::array<Keys, 4> kPlayerListFields = {
    form::PlayerList::name, form::PlayerList::password, form::PlayerList::uid,
    form::PlayerList::clientKey};
// The unused key keeps its place in the form. A caller of formOf has to pass an empty string in
// third position, or the client key would land under this key.
constexpr std::array<Keys, 4> kEnemyListFields = {form::EnemyList::name, form::EnemyList::password,
                                                  form::EnemyList::unused,
                                                  form::EnemyList::clientKey};
constexpr std::array<Keys, 3> kMyBossFields = {form::MyBoss::name, form::MyBoss::password,
                                               form::MyBoss::clientKey};
constexpr std::array<Keys, 3> kEverBossFields = {
    form::EverBossList::name, form::EverBossList::password, form::EverBossList::clientKey};
constexpr std::array<Keys, 4> kBrotherMoneyFields = {
    form::BrotherMoney::name, form::BrotherMoney::password, form::BrotherMoney::record,
    form::BrotherMoney::clientKey};
constexpr std::array<Keys, 5> kLayoutFields = {
    form::LayoutUpload::layout, form::LayoutUpload::gold, form::LayoutUpload::name,
    form::LayoutUpload::password, form::LayoutUpload::clientKey};
constexpr std::array<Keys, 4> kGrantFields = {form::RaidGrant::name, form::RaidGrant::password,
                                              form::RaidGrant::target, form::RaidGrant::clientKey};
// The loss and the win report send the same keys, so the form's keys do not tell them apart; the
// wire name does, and the win's record carries one field more.
constexpr std::array<Keys, 4> kReportFields = {form::RaidReport::record, form::RaidReport::game,
                                               form::RaidReport::unused,
                                               form::RaidReport::clientKey};
constexpr std::array<Keys, 6> kMessageFields = {form::Message::recipient, form::Message::text,
                                                form::Message::name,      form::Message::password,
                                                form::Message::clientKey, form::Message::kind};
constexpr std::array<Keys, 4> kVideoFields = {
    form::RewardedVideo::name, form::RewardedVideo::password, form::RewardedVideo::totals,
    form::RewardedVideo::clientKey};

// A code means something only together with its endpoint: "2" is a bad login here, a forbidden
// name at registration and an empty result for the rank list. The arrays are therefore kept per
// endpoint or per group that shares the same codes.
constexpr std::array<Keys, 2> kLoginRefusals = {"2", "10"};
constexpr std::array<Keys, 5> kRegisterRefusals = {"1", "2", "3", "4", "10"};
// Shared by six rows: the rank, brother, enemy and former boss lists, the current boss and the
// raid grant. A code added for one of them is added for the other five too.
constexpr std::array<Keys, 2> kSignedInRefusals = {"10", "2"};
constexpr std::array<Keys, 3> kBrotherMoneyRefusals = {"10", "2", "3"};
constexpr std::array<Keys, 1> kLayoutRefusals = {"10"};
constexpr std::array<Keys, 4> kReportRefusals = {"10", "6", "7", "9"};
constexpr std::array<Keys, 2> kMessageRefusals = {"10", "5"};
// The video's reply is not looked at; the service may still answer "10" or "2".
constexpr std::array<Keys, 0> kNoRefusals = {};

// Rows must stand in the order of the Endpoint enumerators, because info uses the enumerator's
// value as the index. A new endpoint needs its enumerator, its row at the same place and a higher
// kEndpointCount. With the count raised but the row left out, the array would still compile and
// end in an empty row.
constexpr std::array<EndpointInfo, kEndpointCount> kTable = {{
    {Endpoint::Login, "GameTieYing",
     "log in; \"2\" unknown name or wrong password, \"10\" wrong key or game", kLoginFields,
     kLoginRefusals, ReplyShape::LoginRecord},
    {Endpoint::Register, "GameHanJiang",
     "register; \"1\" name taken, \"2\" name or \"3\" password not allowed, \"4\" too many from "
     "this address, \"10\" wrong key or game",
     kRegisterFields, kRegisterRefusals, ReplyShape::RegistrationRecord},
    {Endpoint::RankList, "GameLoveHanYiSe", "the richest players: rank[uid[name[gold]; \"2\" none",
     kPlayerListFields, kSignedInRefusals, ReplyShape::RecordList},
    {Endpoint::BrotherList, "GameACMiLan",
     "the player's brothers: n[name[tribute waiting[word]; \"2\" none", kPlayerListFields,
     kSignedInRefusals, ReplyShape::RecordList},
    {Endpoint::EnemyList, "GameKaiMeiRui",
     "players worth raiding: uid[name]; none is the empty payload", kEnemyListFields,
     kSignedInRefusals, ReplyShape::RecordList},
    {Endpoint::MyBoss, "GameKaiTaLiYa", "the player's boss: uid[name[word; \"2\" none",
     kMyBossFields, kSignedInRefusals, ReplyShape::FieldRecord},
    {Endpoint::EverBossList, "GameBasaLong",
     "the player's former bosses: uid[name[net gold[net blood]; \"2\" none", kEverBossFields,
     kSignedInRefusals, ReplyShape::RecordList},
    {Endpoint::BrotherMoney, "GameBaiRen",
     "collect the brothers' tribute: boss share:kept; \"2\" record does not match, \"3\" nothing "
     "to collect",
     kBrotherMoneyFields, kBrotherMoneyRefusals, ReplyShape::TwoAmounts},
    {Endpoint::LayoutUpload, "GameHanYiSe",
     "upload the tower layout and pay for new towers; \"10\" refused", kLayoutFields,
     kLayoutRefusals, ReplyShape::Acknowledgement},
    {Endpoint::RaidGrant, "GameEarnMoney",
     "ask to raid a player: his name, layout, gold and blood; \"2\" unknown or shielded",
     kGrantFields, kSignedInRefusals, ReplyShape::RaidGrant},
    {Endpoint::LossReport, "GameLiYanxi",
     "report a defeat or a paid early leave; \"6\" no open raid, \"7\" credentials, \"9\" figures",
     kReportFields, kReportRefusals, ReplyShape::Acknowledgement},
    {Endpoint::WinReport, "GameHanTaiLunTai",
     "report a won raid; \"6\" no open raid, \"7\" credentials, \"9\" figures", kReportFields,
     kReportRefusals, ReplyShape::Acknowledgement},
    {Endpoint::Message, "GameLuoBen", "a word between boss and brother; \"5\" not allowed",
     kMessageFields, kMessageRefusals, ReplyShape::Acknowledgement},
    {Endpoint::RewardedVideo, "GameSufeiMasuo",
     "a rewarded video's grant of gold and blood (the service answers \"2\" past its limit)",
     kVideoFields, kNoRefusals, ReplyShape::Acknowledgement},
}};

}  // namespace

// The span points at static data, so it stays valid for the whole run and may be kept by the
// caller.
std::span<const EndpointInfo> endpoints() {
    return kTable;
}

// Direct indexing without a search or a bounds check: Login has value 0 and reads the first row,
// RewardedVideo has 13 and reads the last. The argument must be a real enumerator, not an
// unchecked number cast to the type.
const EndpointInfo& info(Endpoint endpoint) {
    return kTable[static_cast<std::size_t>(endpoint)];
}

std::string_view wireName(Endpoint endpoint) {
    return info(endpoint).wire;
}

// Walks the rows from the front and compares whole names. An unknown or empty name matches no row
// and gives nothing, which the caller has to handle before using the result.
std::optional<Endpoint> endpointNamed(std::string_view wire) {
    const auto found = std::find_if(kTable.begin(), kTable.end(),
                                    [wire](const EndpointInfo& e) { return e.wire == wire; });
    if (found == kTable.end()) {
        return std::nullopt;
    }
    return found->id;
}

// Walks the keys and the values side by side, with the keys setting the length of the form. For
// MyBoss and the values "a", "b", "c" it gives TaiXi=a, NiuDun=b, Xinxilan=c.
FormPairs formOf(Endpoint endpoint, std::initializer_list<std::string> values) {
    const auto keys = info(endpoint).fields;
    FormPairs pairs;
    pairs.reserve(keys.size());
    auto value = values.begin();
    for (std::string_view key : keys) {
        // The iterator moves on only while values remain, so a short list fills the last keys with
        // empty strings instead of reading past its end. Surplus values are dropped.
        pairs.emplace_back(std::string(key), value != values.end() ? *value++ : std::string());
    }
    return pairs;
}

// Copies the table's views into strings that the caller owns. The rewarded video has no codes and
// gives an empty vector.
std::vector<std::string> refusalCodes(Endpoint endpoint) {
    const auto codes = info(endpoint).refusals;
    return {codes.begin(), codes.end()};
}

}  // namespace tarn::protocol
