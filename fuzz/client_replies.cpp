// The client's readers of what the server sends: the reply extraction, the list records, the
// account records (also as read again on the way home), brother money, the raid grant (and the
// frame's check of its shape, which must agree with the reader) and the reports. A reply that is
// not a success must leave the player data store exactly as it was.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/AccountExchanges.h"
#include "core/DataBase.h"
#include "core/Exchanges.h"
#include "platform/base/Settings.h"
#include "platform/scene/FieldIO.h"

namespace {

using namespace tarn;

using Apply = ExchangeOutcome (*)(DataBase&, const std::string&);

ExchangeOutcome applyGrant(DataBase& store, const std::string& payload) {
    return ApplyFightGrant(store, "42", payload);
}
ExchangeOutcome applyBrotherMoney(DataBase& store, const std::string& payload) {
    return ApplyBrotherMoney(store, payload).outcome;
}

void checkUnchangedUnlessAccepted(Apply apply, const std::string& payload) {
    DataBase::ResetForTests();
    DataBase& store = DataBase::GetInstance();
    store.meUID = "7";
    store.meMoney = 2147483000;  // near the top, so that credits show any overflow
    store.meBlood = 2147483000;
    store.intEarnGold = 900;
    store.intBlood = 3;
    const auto before = fieldsToJson(store);
    const ExchangeOutcome outcome = apply(store, payload);
    if (outcome != ExchangeOutcome::Accepted && fieldsToJson(store) != before) {
        __builtin_trap();  // a refusal or malformed reply half-stored
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string reply(reinterpret_cast<const char*>(data), size);
    // Both the whole document and, to reach the readers directly, the raw bytes as a payload.
    for (const std::string& payload : {DataBase::SubstringText(reply), reply}) {
        for (Apply apply : {&ApplyRankList, &ApplyBrotherList, &ApplyEnemyList, &ApplyMyBoss,
                            &ApplyEverBossList, &applyGrant, &applyBrotherMoney, &ApplyDefeatReport,
                            &ApplyEarlyLeaveReport, &ApplyWonReport}) {
            checkUnchangedUnlessAccepted(apply, payload);
        }
        // A grant the frame passes as readable is one the screen stores, and no other.
        DataBase::ResetForTests();
        const Exchange grant = FightExchange(DataBase::GetInstance(), Settings::defaults(), "42");
        const bool refusal = payload == "10" || payload == "2";
        if (!refusal &&
            grant.wellFormed(payload) !=
                (applyGrant(DataBase::GetInstance(), payload) == ExchangeOutcome::Accepted)) {
            __builtin_trap();
        }
        (void)ApplyTowerUpload(DataBase::GetInstance(), payload, payload);
        (void)ApplyMessageUpload(payload);
        if (const auto record = ParseLoginRecord(payload)) {
            DataBase::ResetForTests();
            StoreLogin(DataBase::GetInstance(), "alice", "secret1", *record);
            StoreAccountFigures(DataBase::GetInstance(), *record);
        }
        (void)ParseRegisterRecord(payload);
    }
    return 0;
}
