/*
 * Adds two driver commands that run exchanges with the game server and report how they ended.
 * `exchange` finds the endpoint in a table; its prepare function checks the argument and builds
 * both the request and the function that will apply the reply to the store. DriverExchanges runs
 * the request as a routine, and its callbacks add a report to finished_. `exchanges` hands over
 * those reports and the number still pending, so a script starts an exchange, runs frames and then
 * asks for the outcome.
 */
#include "app/ExchangeCommands.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/Driver.h"
#include "core/DataBase.h"
#include "core/ExchangeFrame.h"
#include "core/Exchanges.h"
#include "platform/scene/Engine.h"
#include "protocol/Endpoints.h"

namespace tarn {
namespace {

using nlohmann::json;

// What a payload did to the store: the endpoint's outcome, with whatever the report should say
// besides the payload.
using Apply =
    std::function<ExchangeOutcome(DataBase& store, const std::string& payload, json& report)>;

// The request and the handling of its reply travel together, because the reply comes after the
// command that prepared them has returned. Apply functions must therefore hold copies of what they
// need, not references to the command's locals.
struct Prepared {
    Exchange exchange;
    Apply apply;
};

// These names are part of the driver's replies, so scripts may depend on them. The switch has no
// default; a value outside the enumeration falls through to "unknown".
const char* outcomeName(ExchangeOutcome outcome) {
    switch (outcome) {
        case ExchangeOutcome::Accepted:
            return "accepted";
        case ExchangeOutcome::Refused:
            return "refused";
        case ExchangeOutcome::NoRecords:
            return "norecords";
        case ExchangeOutcome::Ignored:
            return "ignored";
        case ExchangeOutcome::Malformed:
            return "malformed";
    }
    return "unknown";
}

// The exchanges the driver started, each one of its step routines. It sits on a root object kept
// across scene loads: a screen's exchange ends with its scene, but the driver's must outlive the
// scene switch that the login screen, for one, makes while the driver is still talking.
class DriverExchanges : public Component {
  public:
    // The exchange is counted before its routine starts, so one that finishes at once cannot take
    // the count below zero.
    void begin(Prepared prepared) {
        ++pending_;
        startRoutine(Run(std::move(prepared)));
    }
    // The outcomes reported since the last call, in the order the replies were handled.
    json take() {
        json taken = std::move(finished_);
        // A moved-from json is null. Without this reset, a second call with nothing new to report
        // would answer null and not an empty list.
        finished_ = json::array();
        return taken;
    }
    int pending() const { return pending_; }

  private:
    Routine Run(Prepared prepared);
    // The count falls and the report appears in the same step, so an exchange is either pending or
    // reported. This has to run once for each begin: a second call would make the count wrong.
    void finish(json report) {
        --pending_;
        finished_.push_back(std::move(report));
    }

    json finished_ = json::array();
    int pending_ = 0;
};

// `prepared` is taken by value so that it lives in the coroutine's frame; a reference could dangle
// after the first suspension. The callbacks capture `this`, so the component has to stay alive
// until the exchange is over.
Routine DriverExchanges::Run(Prepared prepared) {
    Exchange exchange = std::move(prepared.exchange);
    // The name is copied before `exchange` is moved into RunExchange, and each callback keeps its
    // own copy for the report.
    const std::string endpoint = exchange.endpoint;
    exchange.failed = [this, endpoint](const HttpReply& reply) {
        json report = {{"endpoint", endpoint},
                       {"outcome", reply.networkError ? "network" : "httperror"}};
        // A status of 0 stands for no HTTP status and is left out, as is an empty error text. A
        // reply with status 500 and no network error is reported with outcome "httperror" and
        // status 500.
        if (reply.status != 0) {
            report["status"] = reply.status;
        }
        if (!reply.error.empty()) {
            report["error"] = reply.error;
        }
        finish(std::move(report));
    };
    // As a screen does: refusals and successes both go to the endpoint's Apply function, which
    // tells them apart again.
    auto handle = [this, endpoint, apply = std::move(prepared.apply)](const std::string& payload) {
        json report = {{"endpoint", endpoint}};
        // The store is fetched when the reply is handled, so the payload meets the store as it is
        // then, not as it was when the request was built. The apply function may add fields of its
        // own to the report before the outcome goes in.
        const ExchangeOutcome outcome = apply(DataBase::GetInstance(), payload, report);
        report["outcome"] = outcomeName(outcome);
        const bool code =
            outcome == ExchangeOutcome::Refused || outcome == ExchangeOutcome::NoRecords;
        // For a refusal or "norecords" the payload is the server's code and is reported under that
        // key; accepted, ignored and malformed replies show it as "payload".
        report[code ? "code" : "payload"] = payload;
        finish(std::move(report));
    };
    // Both callbacks get a copy of the same handler, so it must not matter which of the two is
    // called.
    exchange.refused = handle;
    exchange.accepted = handle;
    co_await RunExchange(engine(), std::move(exchange));
}

// Fills `out` from the command's argument and the store, or says what is wrong with the argument.
using Prepare = std::function<std::optional<std::string>(std::string_view arg, DataBase& store,
                                                         const Settings& settings, Prepared& out)>;

struct Endpoint {
    const char* usage;  // what follows the endpoint's name
    Prepare prepare;
};

bool blank(std::string_view text) {
    return text.find_first_not_of(" \t\r") == std::string_view::npos;
}

// Fits a plain apply function, which knows only the store and the payload, to the Apply signature;
// the report then gets no extra fields.
Apply storeOnly(ExchangeOutcome (*apply)(DataBase&, const std::string&)) {
    return [apply](DataBase& store, const std::string& payload, json&) {
        return apply(store, payload);
    };
}

Apply storesNothing(ExchangeOutcome (*apply)(const std::string&)) {
    return [apply](DataBase&, const std::string& payload, json&) { return apply(payload); };
}

// An endpoint without an argument: everything it sends comes from the store and the settings.
Endpoint withoutArgument(Exchange (*build)(const DataBase&, const Settings&), Apply apply) {
    // The request is built inside the lambda, at each command, and so carries the current store
    // and settings; the table itself is made only once. `apply` is copied into `out` so that the
    // entry can be used again.
    return {"",
            [build, apply](std::string_view arg, DataBase& store, const Settings& settings,
                           Prepared& out) -> std::optional<std::string> {
                if (!blank(arg)) {
                    return "takes no argument";
                }
                out = {build(store, settings), apply};
                return std::nullopt;
            }};
}

std::optional<std::string> prepareBrotherMoney(std::string_view arg, DataBase& store,
                                               const Settings& settings, Prepared& out) {
    // The store's own record is the default, and any argument replaces it whole. An argument of ""
    // is not blank, so it sends an empty record instead of the default.
    std::string record = BrotherMoneyRecord(store);
    if (!blank(arg)) {
        const auto text = parseText(arg);
        if (!text) {
            return "RECORD must be the rest of the line or a JSON string";
        }
        record = *text;
    }
    out.exchange = BrotherMoneyExchange(store, settings, record);
    out.apply = [](DataBase& target, const std::string& payload, json& report) {
        const BrotherMoney money = ApplyBrotherMoney(target, payload);
        // The two amounts are reported only for an accepted reply; for other outcomes the report
        // does without these keys.
        if (money.outcome == ExchangeOutcome::Accepted) {
            report["first"] = money.firstAmount;
            report["second"] = money.secondAmount;
        }
        return money.outcome;
    };
    return std::nullopt;
}

std::optional<std::string> prepareTowerUpload(std::string_view arg, DataBase& store,
                                              const Settings& settings, Prepared& out) {
    std::string layout;
    if (blank(arg)) {
        // The city screen uploads only once a tower has been placed.
        if (PlacedTowerRecords(store).empty()) {
            // Only the form without an argument is stopped here. An explicit LAYOUT skips the
            // check, so a script can send one, even an empty one written as "", with no tower
            // placed.
            return "no tower placed (arrayList is empty), so there is nothing to upload; give "
                   "LAYOUT to send one all the same";
        }
        layout = TowerLayoutToUpload(store);
    } else {
        const auto text = parseText(arg);
        if (!text) {
            return "LAYOUT must be the rest of the line or a JSON string";
        }
        layout = *text;
    }
    out = {TowerUploadExchange(store, settings, layout), storesNothing(&ApplyTowerUpload)};
    return std::nullopt;
}

std::optional<std::string> prepareFight(std::string_view arg, DataBase& store,
                                        const Settings& settings, Prepared& out) {
    const std::string uid(nextWord(arg));
    // After nextWord has taken the uid, the rest must be blank: "12 34" is refused, not shortened
    // to 12.
    if (uid.empty() || !blank(arg)) {
        return "needs the target's uid, one word";
    }
    out.exchange = FightExchange(store, settings, uid);
    // The uid is captured by value because applying the grant needs it when the reply arrives,
    // long after this function's local is gone.
    out.apply = [uid](DataBase& target, const std::string& payload, json&) {
        return ApplyFightGrant(target, uid, payload);
    };
    return std::nullopt;
}

std::optional<std::string> prepareRaidReport(std::string_view arg, DataBase& store,
                                             const Settings& settings, Prepared& out) {
    const std::string kind(nextWord(arg));
    if (!blank(arg) || (kind != "defeat" && kind != "leave")) {
        return "needs defeat or leave";
    }
    // The defeat report leaves the store as it is, unlike leaving early, which changes two
    // counters below.
    if (kind == "defeat") {
        out = {DefeatReportExchange(store, settings), storeOnly(&ApplyDefeatReport)};
        return std::nullopt;
    }
    // The raid screen writes the charge for leaving into the raid's counters before reporting.
    const LeaveCharge charge = LeaveChargeOf(store);
    // Both counters are written before the exchange is built, since the builder is handed the
    // store. The change is made when the command runs and is not undone here if the request later
    // fails.
    store.intEarnGold = charge.gold;
    store.intBlood = charge.blood;
    out = {EarlyLeaveReportExchange(store, settings), storeOnly(&ApplyEarlyLeaveReport)};
    return std::nullopt;
}

std::optional<std::string> prepareMessage(std::string_view arg, DataBase& store,
                                          const Settings& settings, Prepared& out) {
    const std::string kind(nextWord(arg));
    using Words = protocol::form::Message;
    // The wire words themselves serve as the argument, so the check and the choice below compare
    // with the same constants. After this check, whatever is not brotherWord must be bossWord.
    if (kind != Words::brotherWord && kind != Words::bossWord) {
        return "needs brotherword or bossword, then the message";
    }
    const auto text = parseText(arg);
    if (!text) {
        return "TEXT must be the rest of the line or a JSON string";
    }
    const MessageKind messageKind =
        kind == Words::brotherWord ? MessageKind::BrotherWord : MessageKind::BossWord;
    out = {MessageExchange(store, settings, messageKind, *text),
           storesNothing(&ApplyMessageUpload)};
    return std::nullopt;
}

const std::map<std::string, Endpoint, std::less<>>& endpoints() {
    // The rewarded video's reply is not looked at: whatever it says, the exchange is accepted.
    static const Apply videoReply = [](DataBase&, const std::string&, json&) {
        return ExchangeOutcome::Accepted;
    };
    using Wire = protocol::Endpoint;
    // The table is keyed by the names used on the wire, so the driver's ENDPOINT argument follows
    // the protocol without a second list of names.
    const auto wire = [](Wire id) { return std::string(protocol::wireName(id)); };
    static const std::map<std::string, Endpoint, std::less<>> table = {
        {wire(Wire::RankList), withoutArgument(&RankListExchange, storeOnly(&ApplyRankList))},
        {wire(Wire::BrotherList),
         withoutArgument(&BrotherListExchange, storeOnly(&ApplyBrotherList))},
        {wire(Wire::EnemyList), withoutArgument(&EnemyListExchange, storeOnly(&ApplyEnemyList))},
        {wire(Wire::MyBoss), withoutArgument(&MyBossExchange, storeOnly(&ApplyMyBoss))},
        {wire(Wire::EverBossList),
         withoutArgument(&EverBossListExchange, storeOnly(&ApplyEverBossList))},
        {wire(Wire::BrotherMoney), {"[RECORD]", &prepareBrotherMoney}},
        {wire(Wire::LayoutUpload), {"[LAYOUT]", &prepareTowerUpload}},
        {wire(Wire::RaidGrant), {"UID", &prepareFight}},
        {wire(Wire::LossReport), {"defeat|leave", &prepareRaidReport}},
        {wire(Wire::WinReport), withoutArgument(&WonReportExchange, storeOnly(&ApplyWonReport))},
        {wire(Wire::Message), {"brotherword|bossword TEXT", &prepareMessage}},
        {wire(Wire::RewardedVideo), withoutArgument(&RewardedVideoExchange, videoReply)},
    };
    return table;
}

std::string endpointNames() {
    std::string names;
    for (const auto& [name, endpoint] : endpoints()) {
        // The separator goes before each name but the first, giving "a, b, c"; the order is that
        // of the sorted map.
        names += (names.empty() ? "" : ", ") + name;
    }
    return names;
}

}  // namespace

void addExchangeCommands(Driver& driver) {
    Engine& engine = driver.engine();
    // Made with the first exchange, so that a driver that never talks to the server adds nothing
    // to the scene.
    auto runner = std::make_shared<Ref<DriverExchanges>>();
    // The reference is shared by both commands, so `exchanges` sees the component that `exchange`
    // made. It is tested on each use, and a holder is created only when it is empty; later
    // exchanges join the same component and its count.
    auto component = [&engine, runner]() -> DriverExchanges& {
        if (!*runner) {
            Object& holder = engine.createObject("DriverExchanges");
            engine.keepAcrossLoads(holder);
            *runner = &holder.addComponent<DriverExchanges>();
        }
        return **runner;
    };

    driver.addCommand(
        "exchange",
        [&engine, component](std::string_view args, json& reply) -> std::optional<std::string> {
            const std::string name(nextWord(args));
            const auto found = endpoints().find(name);
            if (found == endpoints().end()) {
                return "usage: exchange ENDPOINT [ARG], ENDPOINT one of " + endpointNames();
            }
            const Endpoint& endpoint = found->second;
            Prepared prepared;
            // Preparing comes before component(), so a rejected argument starts nothing and
            // creates no holder object.
            const auto error =
                endpoint.prepare(args, DataBase::GetInstance(), engine.settings(), prepared);
            if (error) {
                // The space is added only when there is a usage to show: an endpoint with UID
                // reads "exchange NAME UID: ...", one without an argument "exchange NAME: takes no
                // argument".
                return "exchange " + name + (*endpoint.usage != '\0' ? " " : "") + endpoint.usage +
                       ": " + *error;
            }
            component().begin(std::move(prepared));
            // This says only that the exchange has begun; whether the server accepted it is told
            // later by `exchanges`.
            reply["started"] = name;
            return std::nullopt;
        });
    driver.addCommand("exchanges",
                      [runner](std::string_view, json& reply) -> std::optional<std::string> {
                          // Asking creates nothing: before the first exchange the answer is an
                          // empty list and 0 pending. Reports are removed as they are handed over,
                          // so a script has to keep those it still needs.
                          DriverExchanges* exchanges = runner->get();
                          reply["exchanges"] = exchanges ? exchanges->take() : json::array();
                          reply["pending"] = exchanges ? exchanges->pending() : 0;
                          return std::nullopt;
                      });
}

}  // namespace tarn
