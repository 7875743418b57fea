#pragma once

// The five list screens of the home city, each on its own panel (lists/ListScreen.h holds what
// they share):
//   CreateListEy    the enemy list      a click raids the player and drops him from the list
//   GetRankListMe   the rank list       a click raids the player (not oneself)
//   GetBrotherList  the brother list    a click shows the brother's message; counts brothers
//   CreateEverFour  the ever-boss list  a click raids the player and drops him from the list
//   CreateMyBoss    the player's boss   a click raids the boss; the boss's message, and a
//                                       panel to write one to him

#include <cstdint>
#include <string>
#include <vector>

#include "lists/ListScreen.h"

namespace tarn {

class CreateListEy : public ListScreen {
  public:
    static const ListRules kRules;
    CreateListEy() : ListScreen(kRules) {}
    void fields(FieldVisitor& visitor) override;
};

class GetRankListMe : public ListScreen {
  public:
    static const ListRules kRules;
    GetRankListMe() : ListScreen(kRules) {}
    void fields(FieldVisitor& visitor) override;
};

class GetBrotherList : public ListScreen {
  public:
    static const ListRules kRules;
    Ref<Label> txtBrother;        // the label tagged "BrotherCount", taken at start
    std::int32_t intBrother = 0;  // field 0 of the last brother record read

    GetBrotherList() : ListScreen(kRules) {}
    void fields(FieldVisitor& visitor) override;

  protected:
    void startMember() override;
    std::optional<std::string> entryFor(const std::vector<std::string>& fields) override;
    void finishStart() override;
};

class CreateEverFour : public ListScreen {
  public:
    static const ListRules kRules;
    CreateEverFour() : ListScreen(kRules) {}
    void fields(FieldVisitor& visitor) override;
};

class CreateMyBoss : public ListScreen {
  public:
    static const ListRules kRules;
    Ref<Object> writeBoss;     // the write panel, hidden until opened
    Ref<TextInput> inputInfo;  // its input, taken at each submit from the object "WriteInfo"

    static constexpr std::size_t kShortestMessage = 5;
    static constexpr std::size_t kLongestMessage = 200;

    CreateMyBoss() : ListScreen(kRules) {}
    void fields(FieldVisitor& visitor) override;

    // Control handlers of the write panel.
    void ShowWriteBoss();
    void CloseWriteBoss();
    void SubmitInfo();

    // The message key that refuses a trimmed message of this text, or none when it may be sent.
    static std::optional<std::string> MessageCheck(const std::string& trimmed);

  protected:
    void startMember() override;
    std::optional<std::string> entryFor(const std::vector<std::string>& fields) override;

  private:
    Routine UpLoadWriteInfo(std::string strMessage);
    Ref<Label> bossToSay_;
};

}  // namespace tarn
