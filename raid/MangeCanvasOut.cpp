/*
 * Drives the raid screen's panels, its short notices and the way out of a raid. GoCity either
 * departs at once or shows the price of leaving; ConfirmYesNo then starts UpLoadInfo, which sends
 * the report and loads the next scene once it is accepted. The shared DataBase carries the state
 * between these steps: isAllBtn admits a departure and isOpen marks the rules panel as open.
 * Written messages take a separate path from SubmitInfo to UpLoadWriteInfo. Notices from both
 * paths end in ALLMessageShow.
 */
#include "raid/MangeCanvasOut.h"

#include <optional>

#include "core/DataBase.h"
#include "core/Exchanges.h"
#include "core/LanguageMange.h"
#include "core/PlayerText.h"
#include "core/RefusalText.h"
#include "core/SceneNames.h"
#include "core/ScreenServices.h"
#include "core/SoundMange.h"
#include "platform/scene/Engine.h"

namespace tarn {
namespace {

// Must stay equal to the guest name in protocol/Endpoints.h, since GoCity recognises a guest by
// comparing this text with the player's name.
constexpr const char* kGuestName = "Tourist";

// Looks for the label on the panel's child at index 0 itself, not deeper, so the order of the
// children matters. A missing panel, child or label leaves everything as it is.
void setFirstChildLabel(const Ref<Object>& panel, std::string text) {
    if (!panel) {
        return;
    }
    if (Object* first = panel->child(0)) {
        if (auto* label = first->getComponent<Label>()) {
            label->text = std::move(text);
        }
    }
}

void setShown(const Ref<Object>& panel, bool shown) {
    if (panel) {
        panel->setActive(shown);
    }
}

}  // namespace

// Pairs each member with a name spelled exactly like it. A new member has to be added here to be
// visited; leaveAccepted_ is not listed and so stays internal.
void MangeCanvasOut::fields(FieldVisitor& v) {
    v("player", player);
    v("tarnMagic", tarnMagic);
    v("currentProgress", currentProgress);
    v("targetProgress", targetProgress);
    v("panelDeath", panelDeath);
    v("messageAll", messageAll);
    v("messExplane", messExplane);
    v("ruleMessage", ruleMessage);
    v("panelYesNO", panelYesNO);
    v("gbjCicle", gbjCicle);
    v("WriteMessage", WriteMessage);
    v("inputInfo", inputInfo);
}

void MangeCanvasOut::RuleShow() {
    DataBase& store = DataBase::GetInstance();
    // A second press while the flag is set does nothing. RuleClose and CloseExplane clear it
    // again.
    if (store.isOpen) {
        return;
    }
    setShown(ruleMessage, true);
    if (ruleMessage) {
        if (auto* label = ruleMessage->getComponentInChildren<Label>()) {
            label->text = "<size=26>" + LanguageMange::Text("Inkey030") + ":</size>" +
                          LanguageMange::Text("Inkey031");
        }
    }
    store.isOpen = true;
}

void MangeCanvasOut::RuleClose() {
    setShown(ruleMessage, false);
    DataBase::GetInstance().isOpen = false;
}

// Grants no blood: it swaps the death panel for the explanation panel and its text.
void MangeCanvasOut::GetBlood() {
    setShown(messExplane, true);
    setFirstChildLabel(messExplane, LanguageMange::Text("Inkey032"));
    setShown(panelDeath, false);
}

void MangeCanvasOut::CloseExplane() {
    DataBase::GetInstance().isOpen = false;
    setShown(messExplane, false);
}

void MangeCanvasOut::ClosePanelDeath() {
    setShown(panelDeath, false);
}

void MangeCanvasOut::ShowShopEmpty() {
    ShowMessage("InKey0045");
}

// Three ways out: a guest goes to the login scene, a player whose raid is decided goes home free
// of charge, and a player in a running raid is first shown the charge.
void MangeCanvasOut::GoCity() {
    DataBase& store = DataBase::GetInstance();
    if (!store.isAllBtn) {
        return;  // a departure or a confirmation is already under way
    }
    // Closed before anything starts, so a second press cannot begin another departure. The two
    // immediate departures leave it closed; with the question open, CancelYesNo or ConfirmYesNo
    // opens it again.
    store.isAllBtn = false;
    // Tested before the raid's outcome, so a guest never reaches the charge or the report.
    if (store.meName == kGuestName) {
        Depart(kSceneLogin);
        return;
    }
    if (store.boolSuccess || store.isPlayerDeath) {
        // The raid's outcome has been reported already (won or lost): nothing to pay.
        Depart(kScenePlayerIn);
        return;
    }
    // For display only. UpLoadInfo works the charge out again after the confirmation, so the
    // amount taken can differ from the one shown if the raid has moved on meanwhile.
    const LeaveCharge charge = LeaveChargeOf(store);
    setShown(panelYesNO, true);
    setFirstChildLabel(
        panelYesNO, LanguageMange::Text("Inkey034") + ":\n" + LanguageMange::Text("Inkey035") +
                        ":" + std::to_string(charge.gold) + "\n" + LanguageMange::Text("Inkey036") +
                        ":" + std::to_string(charge.blood));
}

void MangeCanvasOut::CancelYesNo() {
    DataBase::GetInstance().isAllBtn = true;
    setShown(panelYesNO, false);
}

void MangeCanvasOut::ConfirmYesNo() {
    // Kept in gbjCicle, unlike the effect in Depart, because a refused report has to remove it
    // again.
    gbjCicle = screen::SpawnDepartureEffect(engine(), player.object(), tarnMagic.object());
    SoundMange::playAudio("GoCityFight");
    // The gate is open again while the report is under way, so a further leave can be started
    // before the reply arrives. leaveAccepted_ is what keeps that from being charged twice.
    DataBase::GetInstance().isAllBtn = true;
    setShown(panelYesNO, false);
    startRoutine(UpLoadInfo());
}

void MangeCanvasOut::SubmitInfo() {
    // The input is looked up by tag on every submit and replaces the stored reference. If none is
    // found the message counts as empty and goes through the same length check.
    Object* tagged = engine().findWithTag("WriteInfo");
    inputInfo = tagged != nullptr ? tagged->getComponent<TextInput>() : nullptr;
    const std::string message = TrimWhiteSpace(inputInfo ? inputInfo->text : std::string());
    // Measured after trimming, so surrounding blanks do not help to reach the minimum. Messages of
    // exactly kMessageMin or kMessageMax pass.
    const std::size_t length = Utf16Length(message);
    if (length < kMessageMin) {
        ShowMessage("Inkey037");
    } else if (length > kMessageMax) {
        ShowMessage("Inkey038");
    } else {
        startRoutine(UpLoadWriteInfo(message));
    }
}

void MangeCanvasOut::CloseWrite() {
    setShown(WriteMessage, false);
}

Routine MangeCanvasOut::ALLMessageShow(std::string strMessage) {
    return screen::ShowMessage(messageAll, std::move(strMessage), kMessageSeconds);
}

Routine MangeCanvasOut::UpLoadInfo() {
    DataBase& store = DataBase::GetInstance();
    // The charge as it stands now, which is what the report carries and what is taken.
    const LeaveCharge charge = LeaveChargeOf(store);
    // Both figures must be in the store before the exchange is built from it. They replace what
    // the raid had earned and spent so far.
    store.intEarnGold = charge.gold;
    store.intBlood = charge.blood;
    Exchange exchange = EarlyLeaveReportExchange(store, engine().settings());
    // The handlers capture `this`, so the screen has to outlive the exchange.
    exchange.failed = [this](const HttpReply& reply) { ShowTransportFailure(reply); };
    // The player stays in the raid, so the departure effect is taken away and the reason shown.
    // GameLiYanxi is the loss report's wire name, which also serves a paid early leave.
    exchange.refused = [this](const std::string& code) {
        if (gbjCicle) {
            engine().destroy(*gbjCicle);
        }
        startRoutine(ALLMessageShow(RefusalText("GameLiYanxi", code)));
    };
    exchange.accepted = [this](const std::string& payload) {
        // Must come before ApplyEarlyLeaveReport: of two accepted replies, the second returns here
        // without touching the store or loading the scene again.
        if (leaveAccepted_) {
            return;  // a leave repeated while the first report was under way: charged once
        }
        DataBase& current = DataBase::GetInstance();
        ApplyEarlyLeaveReport(current, payload);
        leaveAccepted_ = true;
        // The player is on his way home: no further leave, move or shot in this raid.
        current.isAllBtn = false;
        startRoutine(LoadingScene(kScenePlayerIn));
    };
    co_await RunExchange(engine(), std::move(exchange));
}

// The text is taken by value because the coroutine may still need it after the caller's string is
// gone.
Routine MangeCanvasOut::UpLoadWriteInfo(std::string strMessage) {
    Exchange exchange = MessageExchange(DataBase::GetInstance(), engine().settings(),
                                        MessageKind::BossWord, strMessage);
    exchange.failed = [this](const HttpReply& reply) { ShowTransportFailure(reply); };
    exchange.refused = [this](const std::string& code) {
        startRoutine(ALLMessageShow(RefusalText("GameLuoBen", code)));
    };
    // Only success hides the writing panel; after a refusal or a transport failure it stays as it
    // was.
    exchange.accepted = [this](const std::string&) {
        setShown(WriteMessage, false);
        ShowMessage("MessageSent");
    };
    co_await RunExchange(engine(), std::move(exchange));
}

// Not a coroutine itself: the scene load begins as soon as this is called, and the returned
// routine then follows it.
Routine MangeCanvasOut::LoadingScene(std::string sceneName) {
    return screen::RunSceneLoad(screen::StartSceneLoad(engine(), sceneName), currentProgress,
                                targetProgress, [this] { return LoadProgress(); });
}

Routine MangeCanvasOut::LoadProgress() {
    // No bar shows the raid screen's load counter.
    return screen::CountProgress(currentProgress, targetProgress, nullptr);
}

// The unpaid way out, used by GoCity when there is nothing to report. It sends no exchange, and
// its effect is not kept because nothing can call the departure back.
void MangeCanvasOut::Depart(const std::string& sceneName) {
    startRoutine(LoadingScene(sceneName));
    screen::SpawnDepartureEffect(engine(), player.object(), tarnMagic.object());
    SoundMange::playAudio("GoCityFight");
}

// Takes a language key, not finished text. Refusals already hold their text and go to
// ALLMessageShow directly.
void MangeCanvasOut::ShowMessage(std::string_view key) {
    startRoutine(ALLMessageShow(LanguageMange::Text(key)));
}

// Hands over a callback that takes a key, so the shared code picks the message and this screen
// displays it in its own panel.
void MangeCanvasOut::ShowTransportFailure(const HttpReply& reply) {
    screen::ShowTransportFailure(reply, [this](std::string_view key) { ShowMessage(key); });
}

}  // namespace tarn
