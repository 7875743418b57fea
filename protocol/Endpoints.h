#pragma once

// The game service's endpoints, as client and service both speak them: one table with, for each
// endpoint, its id, its name on the wire, what it does, the keys of its form fields in the order
// the client sends them, the codes the client reads as refusals and the shape of its success
// reply. The wire names are spelled in this table only; everything else names an endpoint by
// its id.
//
// Form field keys are the endpoint's own: the same key carries different values at different
// endpoints ("hanyise" is the client key of the login, the game identifier of the registration
// and the player's name of the enemy list). Each endpoint's keys are named below by what they
// carry.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarn::protocol {

// Every endpoint path starts with this; the endpoint's wire name follows it.
inline constexpr std::string_view kEndpointPrefix = "/ODBBaFaLiya.asmx/";
// The game identifier that travels in several forms.
inline constexpr std::string_view kGameId = "Tarn";
// The name the guest raids under; it is never an account.
inline constexpr std::string_view kGuestName = "Tourist";

enum class Endpoint : std::uint8_t {
    Login,
    Register,
    RankList,
    BrotherList,
    EnemyList,
    MyBoss,
    EverBossList,
    BrotherMoney,
    LayoutUpload,
    RaidGrant,
    LossReport,
    WinReport,
    Message,
    RewardedVideo,
};
inline constexpr std::size_t kEndpointCount = 14;

// What a success reply carries.
enum class ReplyShape : std::uint8_t {
    LoginRecord,         // the account record, 7 '['-separated fields (Records.h)
    RegistrationRecord,  // the account record's first 6 fields
    RecordList,          // records of '['-separated fields, each ended by ']'
    FieldRecord,         // one record of '['-separated fields, no ']'
    TwoAmounts,          // "first:second", two decimal amounts
    RaidGrant,           // name[layout[gold[blood
    Acknowledgement,     // "1"; the client does not read it
};

struct EndpointInfo {
    Endpoint id;
    std::string_view wire;  // the name in the path
    std::string_view does;
    std::span<const std::string_view> fields;    // form keys in the order the client sends them
    std::span<const std::string_view> refusals;  // payloads the client reads as refusals
    ReplyShape reply;
};

// The table, in the order of Endpoint.
std::span<const EndpointInfo> endpoints();
const EndpointInfo& info(Endpoint endpoint);
std::string_view wireName(Endpoint endpoint);
// The endpoint a path component names (exact, case-sensitive), or nothing.
std::optional<Endpoint> endpointNamed(std::string_view wire);

// A form as it is sent: key and value pairs in order.
using FormPairs = std::vector<std::pair<std::string, std::string>>;
// The endpoint's form: its keys in the table's order, each paired with the value at the same
// place in `values`, which holds exactly one value per key.
FormPairs formOf(Endpoint endpoint, std::initializer_list<std::string> values);
// The endpoint's refusal codes, as the client's exchange frame takes them.
std::vector<std::string> refusalCodes(Endpoint endpoint);

// The form field keys, per endpoint, by what each carries.
namespace form {
struct Login {
    static constexpr std::string_view clientKey = "hanyise", name = "JinTai", password = "TaiXi",
                                      game = "NiuDun";
};
struct Register {
    static constexpr std::string_view name = "LiYan", password = "YanXi", game = "hanyise",
                                      clientKey = "jintaixi";
};
// The rank list and the brother list.
struct PlayerList {
    static constexpr std::string_view name = "tawani", password = "yibu", uid = "TaiXi",
                                      clientKey = "NiuDun";
};
struct EnemyList {
    static constexpr std::string_view name = "hanyise", password = "JinTai", unused = "TaiXi",
                                      clientKey = "NiuDun";
};
struct MyBoss {
    static constexpr std::string_view name = "TaiXi", password = "NiuDun", clientKey = "Xinxilan";
};
struct EverBossList {
    static constexpr std::string_view name = "hantaqi", password = "lanpa", clientKey = "liyanxi";
};
struct BrotherMoney {
    // `record` is the collection record uid[boss uid[gold (Records.h).
    static constexpr std::string_view name = "tawani", password = "yibu", record = "TaiXi",
                                      clientKey = "NiuDun";
};
struct LayoutUpload {
    static constexpr std::string_view layout = "Basa", gold = "zhale", name = "hanyise",
                                      password = "jintaixi", clientKey = "hanjiang";
};
struct RaidGrant {
    static constexpr std::string_view name = "Horse", password = "AoMeng", target = "TaiXi",
                                      clientKey = "NiuDun";
};
// Both raid reports: the record (Records.h), the game identifier, an empty field, the key.
struct RaidReport {
    static constexpr std::string_view record = "messi", game = "pike", unused = "ladi",
                                      clientKey = "jiqi";
};
struct Message {
    static constexpr std::string_view recipient = "hawei", text = "meixi", name = "jiekexun",
                                      password = "maidang", clientKey = "fengyun", kind = "fengyan";
    // The values of `kind`: a brother's word to his boss, a boss's word to a brother.
    static constexpr std::string_view brotherWord = "brotherword", bossWord = "bossword";
};
struct RewardedVideo {
    // `totals` is blood[gold as the client counts them after the grant.
    static constexpr std::string_view name = "lanpade", password = "fabu", totals = "TaiXi",
                                      clientKey = "NiuDun";
};
}  // namespace form

}  // namespace tarn::protocol
