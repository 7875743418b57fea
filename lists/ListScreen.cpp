/*
 * Fills a panel with one entry for each usable stored record and turns a click on an entry into a
 * message or a raid request. At start the container is found first, then records are split,
 * checked and passed through entryFor to AddItem. An entry keeps no index or uid, so OnClickBy
 * reads a name from its label and searches the stored list again. A raid then runs through
 * StartFight and GoFightEarn, whose accepted reply starts the scene load. The DataBase singleton
 * carries the lists and the raid flag between these steps.
 */
#include "lists/ListScreen.h"

#include <algorithm>
#include <utility>

#include "core/DataBase.h"
#include "core/Exchanges.h"
#include "core/LanguageMange.h"
#include "core/RefusalText.h"
#include "core/SceneNames.h"
#include "core/ScreenServices.h"
#include "core/SoundMange.h"
#include "platform/scene/Engine.h"

namespace tarn {
namespace {

// Searches depth first below root, without testing root itself. A destroyed or inactive child is
// skipped with its whole subtree, and a match deep under an earlier child wins over a later direct
// child. Null means that no active descendant has the name.
Object* firstActiveNamed(Object& root, std::string_view name) {
    for (const auto& child : root.children()) {
        if (child->isDestroyed() || !child->activeSelf()) {
            continue;
        }
        if (child->name() == name) {
            return child.get();
        }
        if (Object* found = firstActiveNamed(*child, name)) {
            return found;
        }
    }
    return nullptr;
}

}  // namespace

// The order matters: AddItem attaches clones to parent, so the container must be resolved before
// buildEntries runs. startMember comes before any entry exists, finishStart after the last one.
void ListScreen::start() {
    startMember();
    slider = gbSlider ? gbSlider->getComponent<Slider>() : nullptr;
    // The panel's own container: another panel left shown (a click keeps its panel open) must
    // not receive these entries. The scene-wide lookup is what a panel without one gets.
    Object* content = firstActiveNamed(object(), "Content");
    parent = content != nullptr ? content : engine().find("Content");
    buildEntries();
    finishStart();
}

void ListScreen::buildEntries() {
    DataBase& store = DataBase::GetInstance();
    if (rules_.records == nullptr) {
        // The boss screen: one record, stored already split.
        if (!store.arrMyBoss || store.arrMyBoss->empty()) {
            return;
        }
        const std::vector<std::string> fields = *store.arrMyBoss;
        // This check guards the later indexing by rules_, so fieldCount must be greater than each
        // field index the rules use. With fieldCount 3, a record of two fields is skipped and one
        // of exactly three passes.
        if (fields.size() < rules_.fieldCount) {
            return;
        }
        if (auto text = entryFor(fields)) {
            AddItem(std::move(*text));
        }
        return;
    }
    // A copy: nothing here changes the list, but AddItem runs scene code.
    const std::vector<std::string> records = store.*rules_.records;
    for (const std::string& record : records) {
        if (record.empty()) {
            continue;
        }
        const std::vector<std::string> fields = RecordFields(record);
        if (fields.size() < rules_.fieldCount) {
            continue;
        }
        // Reads field 0 whatever uidField says, so a table that sets skipOwnUid needs the uid
        // first in its records.
        if (rules_.skipOwnUid && fields[0] == store.meUID) {
            continue;
        }
        if (auto text = entryFor(fields)) {
            AddItem(std::move(*text));
        }
    }
}

std::optional<std::string> ListScreen::entryFor(const std::vector<std::string>& fields) {
    return rules_.entryText(*this, fields);
}

// Both building and clicking number fields through this method, so an index means the same in
// each. If the split gives "7", "", "Ann", "30", dropping the first empty field leaves "7", "Ann",
// "30", and the name moves from index 2 to 1. The drop comes before the callers compare with
// fieldCount, so the lost field does not count. Later empty fields stay.
std::vector<std::string> ListScreen::RecordFields(const std::string& record) const {
    std::vector<std::string> fields = SplitText(record, '[');
    if (rules_.dropFirstEmptyField) {
        const auto empty = std::find(fields.begin(), fields.end(), std::string());
        if (empty != fields.end()) {
            fields.erase(empty);
        }
    }
    return fields;
}

std::string ListScreen::NameMark() const {
    return LanguageMange::ResourceForLanguage(engine().systemLanguage()) == "Chinese" ? "来过"
                                                                                      : "came";
}

// Without a template no entry is made. A clone lacking the label or the button is still attached,
// just without text or click handling.
void ListScreen::AddItem(std::string strName) {
    if (!item) {
        return;
    }
    Object& clone = engine().instantiate(*item);
    if (Object* text = clone.findChild("Text")) {
        if (auto* label = text->getComponent<Label>()) {
            label->text = rules_.suffixInAddItem ? strName + LanguageMange::Text("Inkey007")
                                                 : std::move(strName);
        }
    }
    if (Object* button = clone.findChild("Button")) {
        if (auto* widget = button->getComponent<Button>()) {
            // The entry's own clone, held weakly: the handler outlives nothing it points at.
            Ref<Object> entry(&clone);
            Ref<ListScreen> screen(this);
            widget->addListener([screen, entry] {
                if (screen && entry) {
                    screen->OnClickBy(entry.get());
                }
            });
        }
    }
    clone.setParent(parent.get(), false);
}

void ListScreen::OnClickBy(Object* t) {
    DataBase& store = DataBase::GetInstance();
    // Cleared before the null check, so even a click without an entry resets it.
    store.isOpen = false;
    if (t == nullptr) {
        return;
    }
    std::string label;
    if (Object* text = t->findChild("Text")) {
        if (auto* widget = text->getComponent<Label>()) {
            label = widget->text;
        }
    }
    if (rules_.records == nullptr) {
        // The boss screen's one entry is the boss himself.
        if (!store.arrMyBoss || store.arrMyBoss->size() < rules_.fieldCount) {
            return;
        }
        StartFight((*store.arrMyBoss)[rules_.uidField]);
        return;
    }
    // readName has to undo what entryText and the optional suffix put into the label; if the two
    // rules drift apart, the search below finds nothing and the click ends silently.
    const std::optional<std::string> name = rules_.readName(*this, label);
    if (!name) {
        return;
    }
    if (rules_.refuseOwnName && *name == store.meName) {
        ShowText("NotAttackMe");
        return;
    }
    // A reference, unlike the copy in buildEntries, because removeMatched must erase from the
    // stored list itself.
    std::vector<std::string>& list = store.*rules_.records;
    std::vector<std::string> fields;
    const auto match = matchIndex(list, *name, fields);
    if (!match) {
        return;
    }
    switch (rules_.click) {
        case ListClick::ShowBrotherMessage: {
            // Field 3 is read without a check of its own, so a table with this click needs a
            // fieldCount of at least 4.
            const std::string& message = fields[3];
            startRoutine(
                ALLMessageShow(message.empty() ? LanguageMange::Text("Inkey039") : message));
            return;
        }
        case ListClick::Fight:
            if (rules_.marksGoing) {
                store.isGoing = true;
            }
            StartFight(fields[rules_.uidField]);
            // The record goes as soon as the raid is requested, without waiting for the reply. The
            // erase cannot disturb the uid, since fields is a separate copy. The entry on screen
            // stays, and a second click on it matches the next record of that name, if there is
            // one.
            if (rules_.removeMatched) {
                list.erase(list.begin() + static_cast<std::ptrdiff_t>(*match));
            }
            return;
    }
}

// The index counts skipped records too, so it fits the caller's erase. With fieldCount 2,
// nameField 1 and the list "", "7[Ann", "9[Ann", the name "Ann" gives 1 and fields "7", "Ann"; the
// second Ann is not reached. Without a match, fields is left untouched.
std::optional<std::size_t> ListScreen::matchIndex(const std::vector<std::string>& list,
                                                  const std::string& name,
                                                  std::vector<std::string>& fields) const {
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].empty()) {
            continue;
        }
        std::vector<std::string> candidate = RecordFields(list[i]);
        if (candidate.size() < rules_.fieldCount) {
            continue;
        }
        if (candidate[rules_.nameField] == name) {
            fields = std::move(candidate);
            return i;
        }
    }
    return std::nullopt;
}

void ListScreen::StartFight(const std::string& strID) {
    if (gbSlider) {
        gbSlider->setActive(true);
    }
    // The bar goes on from where it stands: a later click does not reset it.
    startRoutine(LoadProgressSlider());
    startRoutine(GoFightEarn(strID));
}

// strID is taken by value because the coroutine can outlast the caller's string, which may be a
// local field.
Routine ListScreen::GoFightEarn(std::string strID) {
    DataBase& store = DataBase::GetInstance();
    Exchange exchange = FightExchange(store, engine().settings(), strID);
    // Failure and refusal both clear the mark that OnClickBy set before the request; acceptance
    // leaves it set for the raid that follows.
    exchange.failed = [this](const HttpReply& reply) {
        if (rules_.marksGoing) {
            DataBase::GetInstance().isGoing = false;
        }
        ShowTransportFailure(reply);
    };
    exchange.refused = [this](const std::string& code) {
        if (rules_.marksGoing) {
            DataBase::GetInstance().isGoing = false;
        }
        startRoutine(ALLMessageShow(RefusalText("GameEarnMoney", code)));
    };
    exchange.accepted = [this, strID](const std::string& payload) {
        if (ApplyFightGrant(DataBase::GetInstance(), strID, payload) != ExchangeOutcome::Accepted) {
            return;  // not a city: nothing changes and the bar keeps cycling
        }
        currentSlider = 1;
        if (gbSlider) {
            gbSlider->setActive(false);
        }
        startRoutine(LoadingScene(kScenePlayerOut));
        screen::SpawnDepartureEffect(engine(), player.object(), tarnMagic.object());
        SoundMange::playAudio("GoCityFight");
    };
    co_await RunExchange(engine(), std::move(exchange));
}

Routine ListScreen::ALLMessageShow(std::string strMessage) {
    return screen::ShowMessage(popUp, std::move(strMessage), kMessageSeconds);
}

void ListScreen::ShowText(std::string_view key) {
    startRoutine(ALLMessageShow(LanguageMange::Text(key)));
}

void ListScreen::ShowTransportFailure(const HttpReply& reply) {
    screen::ShowTransportFailure(reply, [this](std::string_view key) { ShowText(key); });
}

Routine ListScreen::LoadProgressSlider() {
    return screen::AnimateWaitBar(currentSlider, slider);
}

// A plain function, not a coroutine: StartSceneLoad runs at the call itself, and only the waiting
// is left to the returned routine.
Routine ListScreen::LoadingScene(std::string sceneName) {
    return screen::RunSceneLoad(screen::StartSceneLoad(engine(), sceneName), currentProgress,
                                targetProgress, [this] { return LoadProgress(); });
}

Routine ListScreen::LoadProgress() {
    // The list screens show neither counter.
    return screen::CountProgress(currentProgress, targetProgress, nullptr);
}

}  // namespace tarn
