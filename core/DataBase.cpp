/*
 * Creates and hands out the one player data store, cuts the payload out of a server reply and
 * binds the store's fields by name. The owning pointer and myinstance refer to the same object and
 * have to be changed together. Creation takes no lock, so the first GetInstance must not run on
 * two threads at once.
 */
#include "core/DataBase.h"

namespace tarn {

DataBase* DataBase::myinstance = nullptr;

std::unique_ptr<DataBase>& DataBase::owned() {
    static std::unique_ptr<DataBase> store;
    return store;
}

DataBase& DataBase::GetInstance() {
    if (myinstance == nullptr) {
        owned() = std::make_unique<DataBase>();
        myinstance = owned().get();
    }
    return *myinstance;
}

void DataBase::ResetForTests() {
    // The former store is destroyed here, so a reference taken from GetInstance before this call
    // must not be used after it.
    owned() = std::make_unique<DataBase>();
    myinstance = owned().get();
}

std::string DataBase::SubstringText(std::string_view strText) {
    // The end of the root element's namespace attribute, whose URI ends in "com/".
    constexpr std::string_view kMarker = "com/\">";
    constexpr std::string_view kEnd = "</string>";
    if (strText.empty()) {
        return {};
    }
    const std::size_t marker = strText.find(kMarker);
    if (marker == std::string_view::npos) {
        return {};
    }
    // For com/">10</string> the six marker characters are skipped and the end tag is found at 2,
    // which gives "10". An element with nothing in it gives "", the same result as a missing
    // marker.
    const std::string_view rest = strText.substr(marker + kMarker.size());
    const std::size_t end = rest.find(kEnd);
    if (end == std::string_view::npos) {
        return {};
    }
    return std::string(rest.substr(0, end));
}

void DataBase::fields(FieldVisitor& v) {
    v("isOpen", isOpen);
    v("arrayList", arrayList);
    v("isAllBtn", isAllBtn);
    v("isPlayerDeath", isPlayerDeath);
    v("isHome", isHome);
    v("intNum", intNum);
    v("intNumOne", intNumOne);
    v("intEarnGold", intEarnGold);
    v("intTower2", intTower2);
    v("boolSuccess", boolSuccess);
    v("arrEnemyList", arrEnemyList);
    v("arrBrother", arrBrother);
    v("arrRank", arrRank);
    v("arrMyBoss", arrMyBoss);
    v("arrEverFour", arrEverFour);
    v("intBlood", intBlood);
    v("isOneOnly", isOneOnly);
    v("isGetBrother", isGetBrother);
    v("isGoing", isGoing);
    v("meName", meName);
    v("mePwd", mePwd);
    v("meUID", meUID);
    v("meTowerInfo", meTowerInfo);
    v("meTowerAccepted", meTowerAccepted);
    v("meBossID", meBossID);
    v("meMoney", meMoney);
    v("meMoneyUp", meMoneyUp);
    v("meBlood", meBlood);
    v("enemyList", enemyList);
    v("eyUID", eyUID);
    v("eyName", eyName);
    v("eyTowerInfo", eyTowerInfo);
    v("eyMoney", eyMoney);
    v("eyMoneyTemp", eyMoneyTemp);
    v("eyBlood", eyBlood);
}

}  // namespace tarn
