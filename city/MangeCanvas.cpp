/*
 * Runs the buttons of the home city: a press is checked against the player data store, then opens
 * a panel or sends a request whose reply opens one or shows a message. List fetches pass through
 * FetchList, which sets the callbacks of an exchange before RunExchange sends it; the tower upload
 * and the brothers' money set their own. The store's isOpen is the shared gate: the list buttons
 * and the rules do nothing while it is set, and the close buttons clear it. The counter
 * currentSlider ties the wait bar's animation to the replies that end it.
 */
#include "city/MangeCanvas.h"

#include "core/DataBase.h"
#include "core/ExchangeFrame.h"
#include "core/LanguageMange.h"
#include "core/RefusalText.h"
#include "core/Rounding.h"
#include "core/SceneNames.h"
#include "core/ScreenServices.h"
#include "core/SoundMange.h"
#include "platform/scene/Engine.h"
#include "protocol/Endpoints.h"

namespace tarn {
namespace {

// An empty reference is passed over, so callers show or hide a panel without testing it first.
void setShown(const Ref<Object>& panel, bool shown) {
    if (panel) {
        panel->setActive(shown);
    }
}

// The label on a panel's first child, where the panels of this screen carry their text.
Label* firstChildLabel(const Ref<Object>& panel) {
    if (!panel) {
        return nullptr;
    }
    // A panel without children and a first child without a label both end in null, so callers have
    // one result to test.
    Object* first = panel->child(0);
    return first != nullptr ? first->getComponent<Label>() : nullptr;
}

// The summary of a collection: only the second amount is the player's; the first is shown and
// enters the total.
std::string BrotherSummary(const BrotherMoney& money) {
    // The test is on the text, not the number. With first "0" and second "50" only 50 is shown;
    // with 20 and 50 the longer form shows the total 70, then 50, then 20.
    if (money.first == "0") {
        return LanguageMange::Text("Inkey025") + money.second + LanguageMange::Text("Inkey026");
    }
    const std::int32_t total = AddWrapping(money.firstAmount, money.secondAmount);
    return LanguageMange::Text("Inkey025") + ":" + std::to_string(total) +
           LanguageMange::Text("Inkey027") + money.second + LanguageMange::Text("Inkey028") + ":" +
           money.first + LanguageMange::Text("Inkey029");
}

}  // namespace

void MangeCanvas::fields(FieldVisitor& v) {
    v("panelTower", panelTower);
    v("player", player);
    v("tarnMagic", tarnMagic);
    v("currentProgress", currentProgress);
    v("targetProgress", targetProgress);
    v("messExplane", messExplane);
    v("ruleMessage", ruleMessage);
    v("netMessage", netMessage);
    v("broMessage", broMessage);
    v("btnCr", btnCr);
    v("PLEnemyL", PLEnemyL);
    v("PLMyBossL", PLMyBossL);
    v("PLEverFourL", PLEverFourL);
    v("gmslider", gmslider);
    v("slider", slider);
    v("currentSlider", currentSlider);
    v("PLBrotherL", PLBrotherL);
    v("PLRankL", PLRankL);
}

void MangeCanvas::start() {
    // Replaces whatever was bound to slider by name, so the bar that moves is the one belonging to
    // gmslider.
    slider = gmslider ? gmslider->getComponent<Slider>() : nullptr;
}

// ---- Lists.

void MangeCanvas::OpenList(Routine (MangeCanvas::*fetch)()) {
    // The flag is set when a panel or message opens, not at the press, so while a fetch is pending
    // this test still lets another press through.
    if (DataBase::GetInstance().isOpen) {
        return;
    }
    ShowWaitBar();
    startRoutine((this->*fetch)());
}

void MangeCanvas::GetRankList() {
    OpenList(&MangeCanvas::GetRank);
}

void MangeCanvas::GetBrotherList() {
    OpenList(&MangeCanvas::GetBrother);
}

void MangeCanvas::GetEnemyList() {
    DataBase& store = DataBase::GetInstance();
    if (store.isOpen) {
        return;
    }
    // Unlike the other four lists, this one is fetched only when the store holds none; otherwise
    // the panel opens at once without a request.
    if (!store.arrEnemyList.empty()) {
        // The held list is shown until a raid has taken its last entry.
        currentSlider = 100;
        // Ends a wait bar that another fetch may have left running, with the same two steps as
        // StopWaitBar.
        setShown(gmslider, false);
        setShown(PLEnemyL, true);
        store.isOpen = true;
        return;
    }
    ShowWaitBar();
    startRoutine(GetEnemy());
}

void MangeCanvas::GetMyBossList() {
    OpenList(&MangeCanvas::GetMyBoss);
}

void MangeCanvas::GetMyEverBossList() {
    OpenList(&MangeCanvas::GetMyEverBoss);
}

void MangeCanvas::CloseRank() {
    ClosePanel(PLRankL);
}

void MangeCanvas::CloseBrother() {
    ClosePanel(PLBrotherL);
}

void MangeCanvas::CloseMyBoss() {
    ClosePanel(PLMyBossL);
}

void MangeCanvas::CloseEverFour() {
    ClosePanel(PLEverFourL);
}

void MangeCanvas::CloseEnemyL() {
    if (DataBase::GetInstance().isGoing) {
        return;  // a raid is being asked for from this panel
    }
    ClosePanel(PLEnemyL);
}

void MangeCanvas::ClosePanel(const Ref<Object>& panel) {
    DataBase::GetInstance().isOpen = false;
    setShown(panel, false);
}

// This and the four methods below are plain functions, not coroutines: the exchange is built from
// the store during the press, and only the routine of FetchList is handed back to be started.
Routine MangeCanvas::GetRank() {
    return FetchList(RankListExchange(DataBase::GetInstance(), engine().settings()), &ApplyRankList,
                     PLRankL, "Inkey005");
}

Routine MangeCanvas::GetBrother() {
    return FetchList(BrotherListExchange(DataBase::GetInstance(), engine().settings()),
                     &ApplyBrotherList, PLBrotherL, "Inkey021");
}

Routine MangeCanvas::GetEnemy() {
    // "2" is a refusal here like "10": there is no empty enemy list.
    return FetchList(EnemyListExchange(DataBase::GetInstance(), engine().settings()),
                     &ApplyEnemyList, PLEnemyL, nullptr);
}

Routine MangeCanvas::GetMyBoss() {
    return FetchList(MyBossExchange(DataBase::GetInstance(), engine().settings()), &ApplyMyBoss,
                     PLMyBossL, "Inkey022");
}

Routine MangeCanvas::GetMyEverBoss() {
    return FetchList(EverBossListExchange(DataBase::GetInstance(), engine().settings()),
                     &ApplyEverBossList, PLEverFourL, "Inkey033");
}

// The panel is taken by reference and used when the reply arrives, long after the call, so it must
// be a member of this component; a temporary would be gone by then. The other arguments are kept
// by value.
Routine MangeCanvas::FetchList(Exchange exchange, ApplyList apply, Ref<Object>& panel,
                               const char* emptyKey) {
    exchange.failed = [this](const HttpReply& reply) {
        StopWaitBar();
        ShowTransportFailure(reply);
    };
    // The endpoint is captured because the callback is given only the code, while RefusalText
    // chooses its text from both.
    exchange.refused = [this, apply, emptyKey,
                        endpoint = exchange.endpoint](const std::string& code) {
        StopWaitBar();
        DataBase& store = DataBase::GetInstance();
        // A refusal code goes through the same apply function as a list, and its outcome decides:
        // NoRecords with a key gives the message that stays, anything else the timed pop-up. A
        // null key therefore sends every code to the pop-up.
        if (apply(store, code) == ExchangeOutcome::NoRecords && emptyKey != nullptr) {
            // The message counts as an open panel, so the list buttons stay idle until
            // CloseMessageBr clears the flag.
            store.isOpen = true;
            MessageShowByClose(LanguageMange::Text(emptyKey));
            return;
        }
        startRoutine(ALLMessageShow(RefusalText(endpoint, code)));
    };
    exchange.accepted = [this, apply, &panel](const std::string& payload) {
        StopWaitBar();
        DataBase& store = DataBase::GetInstance();
        // The list screen in the panel starts with the next frame and reads the list then.
        setShown(panel, true);
        store.isOpen = true;
        // Must stay in the same call that shows the panel: put off by a frame, the list screen
        // would read what the store held before.
        apply(store, payload);
    };
    co_await RunExchange(engine(), std::move(exchange));
}

// ---- Rules, blood explanation and messages.

void MangeCanvas::RuleShow() {
    DataBase& store = DataBase::GetInstance();
    if (store.isOpen) {
        return;
    }
    setShown(ruleMessage, true);
    if (ruleMessage) {
        if (Label* label = ruleMessage->getComponentInChildren<Label>()) {
            // The size tag closes after the colon, so only the heading is set to 20 and the rules
            // keep the label's own size.
            label->text = "<size=20>" + LanguageMange::Text("Inkey030") + ":</size>" +
                          LanguageMange::Text("Inkey031");
        }
    }
    store.isOpen = true;
}

void MangeCanvas::RuleClose() {
    ClosePanel(ruleMessage);
}

void MangeCanvas::GetBlood() {
    // Open over anything else, and sets no open-panel flag.
    setShown(messExplane, true);
    if (Label* label = firstChildLabel(messExplane)) {
        label->text = LanguageMange::Text("Inkey032");
    }
}

void MangeCanvas::CloseExplane() {
    ClosePanel(messExplane);
}

void MangeCanvas::CloseMessageBr() {
    ClosePanel(broMessage);
}

// Leaves isOpen to the caller: FetchList sets it for an empty list, whereas the summary of a
// collection leaves the list buttons usable.
void MangeCanvas::MessageShowByClose(const std::string& strMessage) {
    setShown(broMessage, true);
    if (Label* label = firstChildLabel(broMessage)) {
        label->text = strMessage;
    }
}

// ---- Reloading the city.

void MangeCanvas::GoCity() {
    DataBase& store = DataBase::GetInstance();
    // Keeps a second press from starting another load while the first one is still running.
    if (!store.isAllBtn) {
        return;
    }
    // The reloaded city enables the buttons again when it starts.
    store.isAllBtn = false;
    startRoutine(LoadingScene(kScenePlayerIn));
    screen::SpawnDepartureEffect(engine(), player.object(), tarnMagic.object());
    SoundMange::playAudio("GoCityFight");
}

// ---- Tower panel and layout upload.

void MangeCanvas::ShowPanelTower() {
    // Set without being tested first, so this panel opens even when another one is already open.
    DataBase::GetInstance().isOpen = true;
    setShown(panelTower, true);
}

void MangeCanvas::ClosePanelTower() {
    DataBase& store = DataBase::GetInstance();
    // Flag and panel are settled before the early return below, so the panel closes whether or not
    // an upload follows.
    store.isOpen = false;
    setShown(panelTower, false);
    if (PlacedTowerRecords(store).empty()) {
        return;  // no tower placed since login: the server holds this layout already
    }
    // The whole layout every time, so an upload that failed is made good by the next one.
    startRoutine(UpdateTowerInf(TowerLayoutToUpload(store)));
}

// The layout is passed by value because the routine can outlive the call that started it; a
// reference to the caller's temporary text would dangle.
Routine MangeCanvas::UpdateTowerInf(std::string strTower) {
    Exchange exchange = TowerUploadExchange(DataBase::GetInstance(), engine().settings(), strTower);
    // An upload shows no wait bar, so its callbacks leave the bar alone; stopping it here would
    // hide the bar of a list fetch still pending.
    exchange.failed = [this](const HttpReply& reply) { ShowTransportFailure(reply); };
    exchange.refused = [this](const std::string& code) {
        startRoutine(ALLMessageShow(RefusalText("GameHanYiSe", code)));
    };
    // Nothing changes on acceptance; the player is told that his towers are kept.
    exchange.accepted = [this](const std::string&) { ShowMessage("UploadDone"); };
    co_await RunExchange(engine(), std::move(exchange));
}

// ---- Money from brothers.

void MangeCanvas::GetMoneyBrother() {
    DataBase& store = DataBase::GetInstance();
    // This class only reads the flag. While it is set, a press sends nothing and shows a timed
    // message instead.
    if (store.isGetBrother) {
        ShowMessage("Inkey023");
        return;
    }
    ShowWaitBar();
    startRoutine(GetMoneyForBrother(BrotherMoneyRecord(store)));
}

Routine MangeCanvas::GetMoneyForBrother(std::string strTaixi) {
    Exchange exchange =
        BrotherMoneyExchange(DataBase::GetInstance(), engine().settings(), strTaixi);
    exchange.failed = [this](const HttpReply& reply) {
        StopWaitBar();
        ShowTransportFailure(reply);
    };
    // One handler serves refusals and acceptances alike, because ApplyBrotherMoney sorts the
    // payload itself. RunExchange calls just one of the two callbacks for a reply, so a payload is
    // applied once.
    auto handle = [this](const std::string& payload) {
        StopWaitBar();
        const BrotherMoney money = ApplyBrotherMoney(DataBase::GetInstance(), payload);
        switch (money.outcome) {
            case ExchangeOutcome::Refused:
                startRoutine(ALLMessageShow(RefusalText("GameBaiRen", payload)));
                return;
            case ExchangeOutcome::NoRecords:
                ShowMessage("Inkey024");
                return;
            case ExchangeOutcome::Accepted:
                MessageShowByClose(BrotherSummary(money));
                // Has to follow ApplyBrotherMoney, since the label is rewritten from meMoney in
                // the store and not from the amounts in the reply.
                ShowGold();
                SoundMange::playAudio("CoinBrotherAudio");
                return;
            default:
                // Not two amounts: nothing credited, and the collection may be asked again.
                engine().log().warning(
                    std::string(protocol::wireName(protocol::Endpoint::BrotherMoney)) +
                    ": reply is not two amounts: " + payload);
                ShowMessage("Inkey005");
                return;
        }
    };
    exchange.refused = handle;
    exchange.accepted = handle;
    co_await RunExchange(engine(), std::move(exchange));
}

void MangeCanvas::ShowGold() {
    // The label is looked up by its tag at each call; a scene without such an object, or an object
    // without a label, is left as it is.
    if (Object* gold = engine().findWithTag("GoldIn")) {
        if (auto* label = gold->getComponent<Label>()) {
            label->text = std::to_string(DataBase::GetInstance().meMoney);
        }
    }
}

// ---- Screen services.

Routine MangeCanvas::ALLMessageShow(std::string strMessage) {
    return screen::ShowMessage(netMessage, std::move(strMessage), kMessageSeconds);
}

Routine MangeCanvas::LoadProgressSlider() {
    return screen::AnimateWaitBar(currentSlider, slider);
}

Routine MangeCanvas::LoadingScene(std::string sceneName) {
    // StartSceneLoad is an argument, so it is called as soon as LoadingScene is, before
    // startRoutine receives the routine. In GoCity that puts it ahead of the departure effect and
    // the sound.
    return screen::RunSceneLoad(screen::StartSceneLoad(engine(), sceneName), currentProgress,
                                targetProgress, [this] { return LoadProgress(); });
}

Routine MangeCanvas::LoadProgress() {
    // No bar shows this screen's load counter.
    return screen::CountProgress(currentProgress, targetProgress, nullptr);
}

void MangeCanvas::ShowMessage(std::string_view key) {
    // The text is looked up before the routine starts and is then owned by it, so the key need not
    // outlive this call.
    startRoutine(ALLMessageShow(LanguageMange::Text(key)));
}

void MangeCanvas::ShowTransportFailure(const HttpReply& reply) {
    screen::ShowTransportFailure(reply, [this](std::string_view key) { ShowMessage(key); });
}

void MangeCanvas::ShowWaitBar() {
    setShown(gmslider, true);
    // Put back to 1 before the animation starts, because an earlier stop leaves 100, the value
    // that ends it.
    currentSlider = 1;
    startRoutine(LoadProgressSlider());
}

void MangeCanvas::StopWaitBar() {
    // No handle to a running animation is kept; writing 100 to the counter they share is what ends
    // them.
    currentSlider = 100;
    setShown(gmslider, false);
}

}  // namespace tarn
