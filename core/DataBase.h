#pragma once

// DataBase: the player data store. One process-wide instance holds everything that outlives a
// scene: the player's own account record as the server sent it (me...), the record of the
// player being raided (ey...), the fetched lists (arr...), and the flags and counters that pass
// between the screens of one scene and from one scene to the next. Screens read and write the
// fields directly by name. Texts hold UTF-8, exactly as received (no trimming, no decoding of
// XML character references).
//
// It binds its fields by name (tarn::Reflected) only so that the headless driver's `get` and
// `set` can reach them; it is no scene object.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/scene/Fields.h"

namespace tarn {

class DataBase : public Reflected {
  public:
    // The single process-wide instance; null until the first GetInstance.
    static DataBase* myinstance;

    // The process-wide instance, created on the first call and never reset.
    static DataBase& GetInstance();

    // The payload of a server reply: the text after the first payload marker (com/">) and
    // before the first "</string>" after it; "" when either is missing.
    static std::string SubstringText(std::string_view strText);

    // Test-only: replaces the process-wide instance with a fresh one, so that tests start from
    // the initial values. The game itself never resets the store.
    static void ResetForTests();

    void fields(FieldVisitor& visitor) override;

    // Flags and counters of the scenes.
    bool isOpen = false;
    std::vector<std::string> arrayList;  // tower layout records placed since the process started
    bool isAllBtn = true;
    bool isPlayerDeath = false;
    bool isHome = false;
    std::int32_t intNum = 0;
    std::int32_t intNumOne = 0;
    std::int32_t intEarnGold = 0;
    std::int32_t intTower2 = 0;
    bool boolSuccess = false;
    // Fetched lists.
    std::vector<std::string> arrEnemyList;
    std::vector<std::string> arrBrother;
    std::vector<std::string> arrRank;
    std::optional<std::vector<std::string>> arrMyBoss;  // absent until first fetched
    std::vector<std::string> arrEverFour;
    std::int32_t intBlood = 0;
    bool isOneOnly = false;
    bool isGetBrother = false;
    bool isGoing = false;
    // The player's own account.
    std::string meName;
    std::string mePwd;
    std::string meUID;
    std::string meTowerInfo;  // as received at login; an upload sends it and arrayList after it
    // The layout the server holds as far as the client knows: the last upload it accepted, or
    // the layout it sent when the account was read again after a raid. Empty until then. The
    // home city rebuilds from it (meTowerInfo while it is empty), so that accepted towers stay.
    std::string meTowerAccepted;
    std::string meBossID;
    std::int32_t meMoney = 0;
    std::int32_t meMoneyUp = 0;
    std::int32_t meBlood = 0;
    std::string enemyList;
    // The player being raided.
    std::string eyUID;
    std::string eyName;
    std::string eyTowerInfo;
    std::int32_t eyMoney = 0;
    std::int32_t eyMoneyTemp = 0;
    std::int32_t eyBlood = 0;

  private:
    static std::unique_ptr<DataBase>& owned();
};

}  // namespace tarn
