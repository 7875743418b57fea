/*
 * Supplies what differs between the five list screens built on ListScreen: a rules table for each,
 * bindings from scene data names to members, and extra label handling for two of them. A table
 * names the stored records, their field layout and the function that words an entry. Where it also
 * names a reader, that function recovers the name from the entry's text, so the wording and the
 * reader must change together. The brother and boss screens look up a label at start and update
 * their own state in entryFor before handing the record to ListScreen.
 */
#include "lists/ListScreens.h"
#include "core/PlayerText.h"

#include <string_view>

#include "core/DataBase.h"
#include "core/ExchangeFrame.h"
#include "core/LanguageMange.h"
#include "platform/scene/Engine.h"

namespace tarn {
namespace {

std::string text(std::string_view key) {
    return LanguageMange::Text(key);
}

// Takes its string by value, so the record field passed in keeps its signs.
std::string eraseAll(std::string from, char c) {
    std::erase(from, c);
    return from;
}

// The text before the first ':', trimmed; none when there is no ':' or it comes first.
std::optional<std::string> beforeColon(std::string_view label) {
    const std::size_t colon = label.find(':');
    // A leading colon is refused as well, because the name before it would be empty.
    if (colon == std::string_view::npos || colon == 0) {
        return std::nullopt;
    }
    return TrimWhiteSpace(label.substr(0, colon));
}

// ---- Entry texts.

std::optional<std::string> nameOnly(const ListScreen&, const std::vector<std::string>& fields) {
    // Index 1 needs at least two fields; the tables using this set fieldCount to 2 and 3.
    return fields[1];
}

// Fields "3", uid, "Ann", "120" give "3,  Ann:  120". The uid in field 1 is not shown. rankName
// depends on the comma and colon around the name.
std::optional<std::string> rankEntry(const ListScreen&, const std::vector<std::string>& fields) {
    return fields[0] + ",  " + fields[2] + ":  " + fields[3];
}

// The colon directly after the name is where brotherName cuts the text, so it has to come before
// any other wording.
std::optional<std::string> brotherEntry(const ListScreen&, const std::vector<std::string>& fields) {
    return fields[1] + ":" + text("Inkey008") + ": " + fields[2] + text("Inkey009");
}

std::optional<std::string> everBossEntry(const ListScreen&,
                                         const std::vector<std::string>& fields) {
    // One sign is stripped from both amounts: the one the first amount carries.
    const bool won = fields[2].find('+') != std::string::npos;
    // Without a '+' in the first amount the '-' wording is used. With "+30" and "-5" only '+' is
    // stripped, giving 30 and -5, so a second amount of the opposite sign keeps its sign.
    const char sign = won ? '+' : '-';
    return fields[1] + " " + text(won ? "InKey003" : "InKey001") + ":" + eraseAll(fields[2], sign) +
           text("InKey002") + ":" + eraseAll(fields[3], sign);
}

// ---- Reading the name back from an entry's text.

std::optional<std::string> withoutSuffix(const ListScreen&, const std::string& label) {
    const std::string suffix = text("Inkey007");
    std::string name = label;
    // An empty suffix would be found at the same place each time and erase nothing, so the loop
    // would not end.
    if (!suffix.empty()) {
        // Removes the suffix wherever it occurs, not just at the end. The search resumes at the
        // cut, where the following text has moved up.
        for (std::size_t at = name.find(suffix); at != std::string::npos;
             at = name.find(suffix, at)) {
            name.erase(at, suffix.size());
        }
    }
    return TrimWhiteSpace(name);
}

std::optional<std::string> rankName(const ListScreen&, const std::string& label) {
    const std::size_t comma = label.find(',');
    // Skips the rank up to the first comma, or keeps the whole label when there is none. Trimming
    // before beforeColon matters: "3,  :  120" becomes ":  120", which is refused as having no
    // name.
    const std::string rest =
        TrimWhiteSpace(comma == std::string::npos ? std::string_view(label)
                                                  : std::string_view(label).substr(comma + 1));
    return beforeColon(rest);
}

std::optional<std::string> brotherName(const ListScreen&, const std::string& label) {
    return beforeColon(label);
}

std::optional<std::string> everBossName(const ListScreen& screen, const std::string& label) {
    // The mark opens the text after the name, and nothing after it carries the mark again, so
    // its last occurrence also reads back a name that holds the mark itself.
    const std::size_t mark = label.rfind(screen.NameMark());
    if (mark == std::string::npos) {
        return std::nullopt;
    }
    // A mark at position 0 still returns a value, an empty name, where beforeColon would return
    // none.
    return TrimWhiteSpace(std::string_view(label).substr(0, mark));
}

}  // namespace

// Runs once during static initialisation. It stores the address of the record list, not its
// contents, so the table does not depend on records being there yet.
const ListRules CreateListEy::kRules = [] {
    ListRules rules;
    rules.records = &DataBase::arrEnemyList;
    rules.fieldCount = 2;
    rules.skipOwnUid = true;
    rules.entryText = nameOnly;
    // nameOnly adds no suffix itself, yet withoutSuffix must still strip one when the text is read
    // back.
    rules.suffixInAddItem = true;
    rules.readName = withoutSuffix;
    rules.nameField = 1;
    rules.uidField = 0;
    rules.removeMatched = true;
    rules.marksGoing = true;
    return rules;
}();

// Here the uid is field 1 and the name field 2, one place later than in the enemy list. Both
// indexes must agree with the order rankEntry reads.
const ListRules GetRankListMe::kRules = [] {
    ListRules rules;
    rules.records = &DataBase::arrRank;
    rules.fieldCount = 4;
    rules.entryText = rankEntry;
    rules.readName = rankName;
    rules.nameField = 2;
    rules.refuseOwnName = true;
    rules.uidField = 1;
    return rules;
}();

// Field 0 is a count rather than a uid, so no uidField is set; GetBrotherList::entryFor parses it.
const ListRules GetBrotherList::kRules = [] {
    ListRules rules;
    rules.records = &DataBase::arrBrother;
    rules.fieldCount = 4;
    rules.entryText = brotherEntry;
    rules.readName = brotherName;
    rules.nameField = 1;
    rules.click = ListClick::ShowBrotherMessage;
    return rules;
}();

const ListRules CreateEverFour::kRules = [] {
    ListRules rules;
    rules.records = &DataBase::arrEverFour;
    rules.fieldCount = 4;
    rules.dropFirstEmptyField = true;
    rules.skipOwnUid = true;
    rules.entryText = everBossEntry;
    rules.readName = everBossName;
    rules.nameField = 1;
    rules.uidField = 0;
    rules.removeMatched = true;
    return rules;
}();

// The third field is not part of the entry's text; CreateMyBoss::entryFor puts it on a separate
// label.
const ListRules CreateMyBoss::kRules = [] {
    ListRules rules;
    rules.records = nullptr;  // DataBase::arrMyBoss: uid, name, the boss's message
    rules.fieldCount = 3;
    rules.entryText = nameOnly;
    rules.suffixInAddItem = true;
    rules.uidField = 0;
    return rules;
}();

// ---- Field bindings, by the names of the scene data.

void CreateListEy::fields(FieldVisitor& v) {
    v("item", item);
    v("parent", parent);
    v("netMessage", popUp);
    v("gbSlider", gbSlider);
    v("slider", slider);
    v("currentSlider", currentSlider);
    v("targetProgress", targetProgress);
    v("currentProgress", currentProgress);
    v("player", player);
    v("tarnMagic", tarnMagic);
}

void GetRankListMe::fields(FieldVisitor& v) {
    v("item", item);
    v("parent", parent);
    // The same popUp member is bound as "messageWord" here and in the brother list, but as
    // "netMessage" in the other three screens.
    v("messageWord", popUp);
    v("gbSlider", gbSlider);
    v("slider", slider);
    v("currentSlider", currentSlider);
    v("targetProgress", targetProgress);
    v("currentProgress", currentProgress);
    v("player", player);
    v("tarnMagic", tarnMagic);
}

// Bound values do not last: startMember replaces txtBrother, and each record with a valid count
// overwrites intBrother.
void GetBrotherList::fields(FieldVisitor& v) {
    v("item", item);
    v("parent", parent);
    v("messageWord", popUp);
    v("txtBrother", txtBrother);
    v("intBrother", intBrother);
}

void CreateEverFour::fields(FieldVisitor& v) {
    v("item", item);
    v("parent", parent);
    v("netMessage", popUp);
    v("gbSlider", gbSlider);
    v("slider", slider);
    v("currentSlider", currentSlider);
    v("targetProgress", targetProgress);
    v("currentProgress", currentProgress);
    v("player", player);
    v("tarnMagic", tarnMagic);
}

void CreateMyBoss::fields(FieldVisitor& v) {
    v("item", item);
    v("parent", parent);
    v("netMessage", popUp);
    v("gbSlider", gbSlider);
    v("slider", slider);
    v("currentSlider", currentSlider);
    v("targetProgress", targetProgress);
    v("currentProgress", currentProgress);
    v("player", player);
    v("tarnMagic", tarnMagic);
    v("writeBoss", writeBoss);
    v("inputInfo", inputInfo);
}

// ---- The brother list counts its brothers.

void GetBrotherList::startMember() {
    Object* counter = engine().findWithTag("BrotherCount");
    // Left null when no object has the tag, which finishStart checks before writing.
    txtBrother = counter != nullptr ? counter->getComponent<Label>() : nullptr;
}

std::optional<std::string> GetBrotherList::entryFor(const std::vector<std::string>& fields) {
    // A record that does not open with a decimal count is not a brother record.
    const auto count = ParseDecimal(fields[0]);
    if (!count) {
        return std::nullopt;
    }
    // Assigned, not added up: records opening with 7 and then 9 leave 9. A refused record leaves
    // the earlier count in place.
    intBrother = *count;
    return ListScreen::entryFor(fields);
}

void GetBrotherList::finishStart() {
    if (txtBrother) {
        txtBrother->text = text("Inkey010") + ":" + std::to_string(intBrother) + text("Inkey011");
    }
}

// ---- The boss screen shows the boss's message.

void CreateMyBoss::startMember() {
    // The label is found by tag because bossToSay_ is not among the bound fields.
    Object* label = engine().findWithTag("BossToSay");
    bossToSay_ = label != nullptr ? label->getComponent<Label>() : nullptr;
}

std::optional<std::string> CreateMyBoss::entryFor(const std::vector<std::string>& fields) {
    if (bossToSay_) {
        // Set before ListScreen::entryFor decides on the record, so the message appears even if no
        // entry results. With several records the last one stays.
        bossToSay_->text = fields[2].empty() ? text("Inkey040") : fields[2];
    }
    return ListScreen::entryFor(fields);
}

}  // namespace tarn
