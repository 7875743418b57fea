#pragma once

// MangeCanvasOut: the screen controller of the raid scenes "PlayerOut" and "PlayerTourist". It
// opens and closes the raid's panels (rules, blood explanation, death panel, leave confirmation,
// write-message panel, pop-up) and decides how the raid is left: a guest goes back to "Login" and
// a finished raid (won or lost) to "PlayerIn" at once and for nothing; a raid still under way
// only after the player has confirmed a leave charge in gold and blood, which is reported to the
// server (the loss report) before the move. After a won raid the raider may leave the raided player
// a message ("bossword", the Message endpoint).
//
// Every public operation is the handler of one control of the raid scene.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/Http.h"
#include "platform/scene/Component.h"
#include "platform/scene/Ref.h"
#include "platform/scene/Routine.h"
#include "platform/ui/Widgets.h"

namespace tarn {

class MangeCanvasOut : public Component {
  public:
    Ref<Object> player;     // the raider: where the departure effect appears
    Ref<Object> tarnMagic;  // template of the departure effect
    std::int32_t currentProgress = 0;
    std::int32_t targetProgress = 0;
    Ref<Object> panelDeath;    // only ever hidden here
    Ref<Object> messageAll;    // the pop-up; the label on its first child
    Ref<Object> messExplane;   // blood explanation; the label on its first child
    Ref<Object> ruleMessage;   // rules; its first label anywhere inside
    Ref<Object> panelYesNO;    // leave confirmation; the label on its first child
    Ref<Object> gbjCicle;      // the effect of a confirmed leave, removed again on a refusal
    Ref<Object> WriteMessage;  // the write-message panel
    Ref<TextInput> inputInfo;  // the message input, looked up again at each send

    static constexpr double kMessageSeconds = 1.5;
    static constexpr std::size_t kMessageMin = 5;    // UTF-16 code units, after trimming
    static constexpr std::size_t kMessageMax = 200;  // likewise

    void fields(FieldVisitor& visitor) override;

    // Control handlers.
    void RuleShow();
    void RuleClose();
    void GetBlood();
    void CloseExplane();
    void ClosePanelDeath();
    void ShowShopEmpty();
    void GoCity();
    void CancelYesNo();
    void ConfirmYesNo();
    void SubmitInfo();
    void CloseWrite();

  private:
    Routine ALLMessageShow(std::string strMessage);
    Routine UpLoadInfo();
    Routine UpLoadWriteInfo(std::string strMessage);
    Routine LoadingScene(std::string sceneName);
    Routine LoadProgress();

    void Depart(const std::string& sceneName);
    void ShowMessage(std::string_view key);
    void ShowTransportFailure(const HttpReply& reply);

    // Set once a leave report has been accepted: its charge is taken once, whatever other
    // replies still arrive while the home city loads.
    bool leaveAccepted_ = false;
};

}  // namespace tarn
