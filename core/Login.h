#pragma once

// Login: the screen controller of the scene "Login". The player logs in or registers against
// the game server (its Login and Register endpoints) and then goes on to the home city "PlayerIn",
// or enters as a guest without asking the server and goes to the guest raid "PlayerTourist". The
// last accepted credentials are remembered in the secret store under "UserInfo" (name, '[',
// password) and filled in when the screen starts.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/Http.h"
#include "platform/scene/Component.h"
#include "platform/scene/Ref.h"
#include "platform/scene/Routine.h"
#include "platform/ui/Widgets.h"

namespace tarn {

class Login : public Component {
  public:
    Ref<Object> netMessage;  // the message pop-up
    std::int32_t currentProgress = 0;
    std::int32_t targetProgress = 0;
    Ref<Object> gmslider;  // the wait bar object
    Ref<Slider> slider;    // its slider, looked up at start
    Ref<TextInput> inputName;
    Ref<TextInput> inputPwd;
    std::int32_t currentSlider = 0;

    static constexpr double kMessageSeconds = 1.0;
    static constexpr const char* kUserInfo = "UserInfo";

    void fields(FieldVisitor& visitor) override;
    void start() override;

    // Control handlers.
    void TarnLogin();
    void TarnRegister();
    void LoginEmple();

    // The message key of the first register check that fails, in the screen's order; none when
    // the name has 3 to 10 and the password 3 to 12 UTF-16 code units.
    static std::optional<std::string> RegisterCheck(std::string_view name, std::string_view pwd);

    // The built-in tower layout of the guest raid: 16 records.
    static std::string GuestTowerLayout();

  private:
    Routine LoginByYes(std::string name, std::string pwd);
    Routine Register(std::string name, std::string pwd);
    Routine ALLMessageShow(std::string strMessage);
    Routine LoadProgressSlider();
    Routine LoadingScene(std::string sceneName);
    Routine LoadProgress();

    void ShowMessage(std::string_view key);
    void ShowTransportFailure(const HttpReply& reply);
    void SetWaitBarShown(bool shown);
    void RestoreUserInfo();
    void RememberUserInfo(const std::string& name, const std::string& pwd);
};

}  // namespace tarn
