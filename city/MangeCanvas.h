#pragma once

// MangeCanvas: the screen controller of the home city "PlayerIn". From it the player fetches the
// five server lists into the player data store and opens the panels that show them (the list
// screens inside those panels build their entries from the store), reads the rules and the blood
// explanation, opens the tower panel whose closing uploads the whole tower layout with the gold,
// collects the money gathered from brothers once per stay, and reloads the city.
//
// The five fetches share one wait bar: each press restarts it, and the first reply to arrive
// stops every animation and hides it while other requests may still be pending.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/Exchanges.h"
#include "platform/base/Http.h"
#include "platform/scene/Component.h"
#include "platform/scene/Ref.h"
#include "platform/scene/Routine.h"
#include "platform/ui/Widgets.h"

namespace tarn {

class MangeCanvas : public Component {
  public:
    Ref<Object> panelTower;
    Ref<Object> player;
    Ref<Object> tarnMagic;  // template of the departure effect
    std::int32_t currentProgress = 0;
    std::int32_t targetProgress = 0;
    Ref<Object> messExplane;
    Ref<Object> ruleMessage;
    Ref<Object> netMessage;  // the timed pop-up
    Ref<Object> broMessage;  // the message that stays until closed
    Ref<Button> btnCr;       // a button of the scene design; nothing here uses it
    Ref<Object> PLEnemyL;
    Ref<Object> PLMyBossL;
    Ref<Object> PLEverFourL;
    Ref<Object> gmslider;  // the wait bar object
    Ref<Slider> slider;    // its slider, looked up at start
    std::int32_t currentSlider = 0;
    Ref<Object> PLBrotherL;
    Ref<Object> PLRankL;

    static constexpr double kMessageSeconds = 1.5;

    void fields(FieldVisitor& visitor) override;
    void start() override;

    // Control handlers.
    void GetRankList();
    void GetBrotherList();
    void GetEnemyList();
    void GetMyBossList();
    void GetMyEverBossList();
    void CloseRank();
    void CloseBrother();
    void CloseMyBoss();
    void CloseEverFour();
    void CloseEnemyL();
    void RuleShow();
    void RuleClose();
    void GetBlood();
    void CloseExplane();
    void CloseMessageBr();
    void GoCity();
    void ShowPanelTower();
    void ClosePanelTower();
    void GetMoneyBrother();

  private:
    using ApplyList = ExchangeOutcome (*)(DataBase& store, const std::string& payload);

    // A list button: nothing while a panel is open, otherwise the wait bar and the fetch.
    void OpenList(Routine (MangeCanvas::*fetch)());

    Routine GetRank();
    Routine GetBrother();
    Routine GetEnemy();
    Routine GetMyBoss();
    Routine GetMyEverBoss();
    // One list fetch: the exchange, the Apply function that stores its list, the panel it opens
    // and the key of the closable message of its "nothing there" code (null: none).
    Routine FetchList(Exchange exchange, ApplyList apply, Ref<Object>& panel, const char* emptyKey);
    Routine UpdateTowerInf(std::string strTower);
    Routine GetMoneyForBrother(std::string strTaixi);

    Routine ALLMessageShow(std::string strMessage);
    Routine LoadProgressSlider();
    Routine LoadingScene(std::string sceneName);
    Routine LoadProgress();

    // The close buttons: the open-panel flag cleared, whatever opened it, and the panel hidden.
    void ClosePanel(const Ref<Object>& panel);
    void MessageShowByClose(const std::string& strMessage);
    void ShowMessage(std::string_view key);
    void ShowTransportFailure(const HttpReply& reply);
    void ShowWaitBar();
    void StopWaitBar();
    void ShowGold();
};

}  // namespace tarn
