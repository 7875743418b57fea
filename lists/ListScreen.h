#pragma once

// The five list screens of the home city are one family: each turns the records of one fetched
// list into clickable entries when its panel is first shown, and a click on an entry reads the
// player's name back from the entry's text, finds the first record of that name and acts on it
// (asks the server for a raid on that player, or shows the brother's message). They differ only
// in the data of a ListRules table: the source list, the skip rule, the entry text, the rule that
// reads the name back, the name and uid fields and the click's result.
//
// ListScreen holds the steps once; CreateListEy, GetRankListMe, GetBrotherList, CreateEverFour
// and CreateMyBoss (lists/ListScreens.h) are thin classes over it that bind their own fields by
// the names the scene data uses and hand over their rules.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Http.h"
#include "platform/scene/Component.h"
#include "platform/scene/Ref.h"
#include "platform/scene/Routine.h"
#include "platform/ui/Widgets.h"

namespace tarn {

class DataBase;
class ListScreen;

// What a click on a matched record does.
enum class ListClick : std::uint8_t {
    Fight,               // ask the server for a raid on the record's uid
    ShowBrotherMessage,  // show the brother's message (field 3), or Inkey039 when he left none
};

struct ListRules {
    // The stored list of record strings; null for the boss screen, whose one record is stored
    // already split (DataBase::arrMyBoss).
    std::vector<std::string> DataBase::*records = nullptr;
    // Fields a record must have to be read at all; a shorter record gets no entry and never
    // matches a click, so no entry is ever built from half a record.
    std::size_t fieldCount = 0;
    // The ever-boss list: the first empty field, wherever it stands, is dropped before numbering.
    bool dropFirstEmptyField = false;
    // Records whose field 0 is the player's own uid get no entry.
    bool skipOwnUid = false;
    // The entry text from a record's fields; none skips the record.
    std::optional<std::string> (*entryText)(const ListScreen& screen,
                                            const std::vector<std::string>& fields) = nullptr;
    // AddItem appends text("Inkey007") to what it is given.
    bool suffixInAddItem = false;
    // The name read back from an entry's text; none ends the click.
    std::optional<std::string> (*readName)(const ListScreen& screen,
                                           const std::string& label) = nullptr;
    std::size_t nameField = 1;
    // The rank list shows the player himself; a click on that entry is refused.
    bool refuseOwnName = false;
    ListClick click = ListClick::Fight;
    std::size_t uidField = 0;
    // The enemy and ever-boss lists remove a chosen record, so that it is not offered again.
    bool removeMatched = false;
    // The enemy list marks a raid being started (DataBase::isGoing) and clears it on failure.
    bool marksGoing = false;
};

class ListScreen : public Component {
  public:
    // Fields of every member (bound by each class under the names it uses).
    Ref<Object> item;       // template of one entry: children "Text" (label) and "Button"
    Ref<Object> parent;     // the container "Content", looked up at start
    Ref<Object> popUp;      // netMessage or messageWord: the message pop-up
    Ref<Object> gbSlider;   // the wait bar object
    Ref<Slider> slider;     // its slider, taken at start
    Ref<Object> player;     // the home city's player: where the departure effect appears
    Ref<Object> tarnMagic;  // template of the departure effect
    std::int32_t currentSlider = 0;
    std::int32_t targetProgress = 0;
    std::int32_t currentProgress = 0;

    static constexpr double kMessageSeconds = 1.5;

    explicit ListScreen(const ListRules& rules) : rules_(rules) {}

    void start() override;

    // Creates one entry reading strName (and the Inkey007 suffix where the member appends it)
    // and binds its button to OnClickBy with the entry's own clone.
    void AddItem(std::string strName);
    // A click on entry t (the entry's clone).
    void OnClickBy(Object* t);

    // The record's fields as the member numbers them.
    std::vector<std::string> RecordFields(const std::string& record) const;
    // The name mark that the texts of InKey001 and InKey003 begin with: "来过" on a device set
    // to Chinese, "came" on any other.
    std::string NameMark() const;

    const ListRules& rules() const { return rules_; }

  protected:
    // Start-up steps particular to a member, before and after the entries are built.
    virtual void startMember() {}
    virtual void finishStart() {}
    // The text of a record's entry as AddItem receives it; the brother list also counts here.
    virtual std::optional<std::string> entryFor(const std::vector<std::string>& fields);

    Routine ALLMessageShow(std::string strMessage);
    void ShowText(std::string_view key);
    void ShowTransportFailure(const HttpReply& reply);

    Routine GoFightEarn(std::string strID);
    Routine LoadProgressSlider();
    Routine LoadingScene(std::string sceneName);
    Routine LoadProgress();

  private:
    // A raid grant has been asked for and not refused or failed: further clicks send nothing,
    // so a double click starts one raid, not two grants of which one is left open.
    bool fightUnderWay_ = false;

    void buildEntries();
    void StartFight(const std::string& strID);
    std::optional<std::size_t> matchIndex(const std::vector<std::string>& list,
                                          const std::string& name,
                                          std::vector<std::string>& fields) const;

    const ListRules& rules_;
};

}  // namespace tarn
