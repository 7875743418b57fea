/*
 * Runs the login screen: it checks the typed name and password, sends a login or registration, and
 * on success fills the player data store and loads the next scene. Each exchange runs as a routine
 * of this screen, with handlers that either hide the wait bar and show a message or store the
 * record, remember the credentials and start the load. Guest play skips the server and fills the
 * store with fixed values. At start, remembered credentials are put back into the two inputs.
 */
#include "core/Login.h"

#include "core/AccountExchanges.h"
#include "core/DataBase.h"
#include "core/ExchangeFrame.h"
#include "core/LanguageMange.h"
#include "core/PlayerText.h"
#include "core/RefusalText.h"
#include "core/SceneNames.h"
#include "core/ScreenServices.h"
#include "platform/scene/Engine.h"
#include "protocol/Endpoints.h"

namespace tarn {
namespace {

struct GuestTower {
    const char* id;
    const char* x;
    const char* z;
};

// Written exactly as the layout string carries them, one decimal each.
constexpr GuestTower kGuestTowers[] = {
    {"-3280601", "56.8", "95.2"},  {"-3280602", "67.8", "100.5"}, {"-3280605", "80.3", "93.2"},
    {"-3280606", "87.3", "100.6"}, {"-3280607", "43.1", "110.9"}, {"-3280608", "35.7", "98.2"},
    {"-3280609", "28.2", "111.8"}, {"-3280610", "27.2", "90.8"},  {"-328080", "56.8", "60.0"},
    {"-328112", "67.8", "65.3"},   {"-328144", "80.3", "58.0"},   {"-328176", "87.3", "65.4"},
    {"-328240", "43.1", "75.7"},   {"-328272", "35.7", "63.0"},   {"-328304", "28.2", "76.6"},
    {"-328336", "27.2", "55.6"},
};

// Gives null both when no object has the tag and when the object has no TextInput; the screen then
// goes on without that input.
TextInput* inputTagged(Engine& engine, std::string_view tag) {
    Object* object = engine.findWithTag(tag);
    return object != nullptr ? object->getComponent<TextInput>() : nullptr;
}

}  // namespace

void Login::fields(FieldVisitor& v) {
    v("netMessage", netMessage);
    v("currentProgress", currentProgress);
    v("targetProgress", targetProgress);
    v("gmslider", gmslider);
    v("slider", slider);
    v("inputName", inputName);
    v("inputPwd", inputPwd);
    v("currentSlider", currentSlider);
}

void Login::start() {
    slider = gmslider ? gmslider->getComponent<Slider>() : nullptr;
    inputName = inputTagged(engine(), "LoginName");
    inputPwd = inputTagged(engine(), "LoginPassed");
    // Has to come last, because it writes into the two inputs found just above.
    RestoreUserInfo();
}

void Login::TarnLogin() {
    // A missing input reads as empty text, so it ends in the same message as a name left blank.
    const std::string name = inputName ? inputName->text : std::string();
    const std::string pwd = inputPwd ? inputPwd->text : std::string();
    if (name.empty()) {
        ShowMessage("namenot");
        return;
    }
    if (pwd.empty()) {
        ShowMessage("pwdnot");
        return;
    }
    SetWaitBarShown(true);
    // Set before the animation routine is created, which is given currentSlider.
    currentSlider = 1;
    startRoutine(LoadProgressSlider());
    startRoutine(LoginByYes(name, pwd));
}

void Login::TarnRegister() {
    const std::string name = inputName ? inputName->text : std::string();
    const std::string pwd = inputPwd ? inputPwd->text : std::string();
    // Length limits apply to registration only; TarnLogin just asks for non-empty texts.
    if (const auto key = RegisterCheck(name, pwd)) {
        ShowMessage(*key);
        return;
    }
    // The bar shows whatever value it last had: a registration does not animate it.
    SetWaitBarShown(true);
    startRoutine(Register(name, pwd));
}

void Login::LoginEmple() {
    SetWaitBarShown(true);
    currentSlider = 1;
    startRoutine(LoadProgressSlider());
    DataBase& store = DataBase::GetInstance();
    // Both sides of the raid are filled in here, as no grant or login record will arrive. This
    // comes before the scene load, so that the loaded scene finds the figures in place.
    store.eyUID = "1111";
    store.eyName = "Tourist";
    store.eyTowerInfo = GuestTowerLayout();
    store.eyMoney = 3000;
    store.eyBlood = 30;
    store.meUID = "2222";
    store.meName = "Tourist";
    store.mePwd = engine().settings().guestPassword;
    store.meMoney = 2000;
    store.meBlood = 50;
    startRoutine(LoadingScene(kScenePlayerTourist));
}

std::optional<std::string> Login::RegisterCheck(std::string_view name, std::string_view pwd) {
    // Lengths count UTF-16 units, so a character beyond U+FFFF counts as two. The first rule
    // broken decides the message, name before password: "ab" gives "nameLenth" whatever the
    // password is. Names of 3 to 10 units and passwords of 3 to 12 pass, limits included.
    const std::size_t nameLength = Utf16Length(name);
    const std::size_t pwdLength = Utf16Length(pwd);
    if (nameLength == 0) {
        return "namenot";
    }
    if (nameLength < 3) {
        return "nameLenth";
    }
    if (nameLength > 10) {
        return "nameAbove";
    }
    if (pwdLength == 0) {
        return "pwdnot";
    }
    if (pwdLength < 3) {
        return "pwdUnder";
    }
    if (pwdLength > 12) {
        return "pwdAbove";
    }
    return std::nullopt;
}

std::string Login::GuestTowerLayout() {
    std::string layout;
    for (const GuestTower& tower : kGuestTowers) {
        // The first tower becomes "-3280601:Tower01(Clone):56.8:2.0:95.2]". Coordinates are kept
        // as text, so no number formatting can alter them. The std::string around the id is needed
        // because two C strings cannot be joined with +.
        layout += std::string(tower.id) + ":Tower01(Clone):" + tower.x + ":2.0:" + tower.z + "]";
    }
    return layout;
}

// The texts are taken by value because the routine outlives the call that starts it; references to
// the caller's locals would dangle once it waits for the reply.
Routine Login::LoginByYes(std::string name, std::string pwd) {
    Exchange exchange;
    const std::string endpoint(protocol::wireName(protocol::Endpoint::Login));
    exchange.endpoint = endpoint;
    exchange.form = LoginForm(engine().settings(), name, pwd);
    exchange.refusalCodes = protocol::refusalCodes(protocol::Endpoint::Login);
    exchange.failed = [this](const HttpReply& reply) { ShowTransportFailure(reply); };
    exchange.refused = [this](const std::string&) {
        SetWaitBarShown(false);
        ShowMessage("loginfailt");
    };
    // Name and password are captured as they were sent, so typing in the inputs during the wait
    // does not change what is stored and remembered.
    exchange.accepted = [this, endpoint, name, pwd](const std::string& payload) {
        if (payload.empty()) {
            return;  // no answer to act on: the bar stays shown
        }
        const auto record = ParseLoginRecord(payload);
        if (!record) {
            engine().log().warning(endpoint + ": malformed login record ignored");
            return;
        }
        // The store is filled before the load of the next scene starts, so that scene can read the
        // player's data from it.
        StoreLogin(DataBase::GetInstance(), name, pwd, *record);
        RememberUserInfo(name, pwd);
        startRoutine(LoadingScene(kScenePlayerIn));
    };
    co_await RunExchange(engine(), std::move(exchange));
}

Routine Login::Register(std::string name, std::string pwd) {
    Exchange exchange;
    const std::string endpoint(protocol::wireName(protocol::Endpoint::Register));
    exchange.endpoint = endpoint;
    exchange.form = RegisterForm(engine().settings(), name, pwd);
    exchange.refusalCodes = protocol::refusalCodes(protocol::Endpoint::Register);
    exchange.failed = [this, endpoint](const HttpReply& reply) {
        // As this handler runs only on a transport failure, "false" here means that the request
        // itself did not complete.
        engine().log().info(endpoint + ": HTTP error " + (reply.httpError ? "true" : "false"));
        ShowTransportFailure(reply);
    };
    exchange.refused = [this](const std::string& code) {
        SetWaitBarShown(false);
        // Code "1" has a text key of its own. For other codes RefusalText supplies the finished
        // text, so it goes straight to ALLMessageShow and not through the key lookup in
        // ShowMessage.
        if (code == "1") {
            ShowMessage("namedouble");
        } else {
            startRoutine(ALLMessageShow(RefusalText("GameHanJiang", code, "registFail")));
        }
    };
    exchange.accepted = [this, endpoint, name, pwd](const std::string& payload) {
        if (payload.empty()) {
            return;
        }
        const auto record = ParseRegisterRecord(payload);
        if (!record) {
            engine().log().warning(endpoint + ": malformed registration record ignored");
            return;
        }
        StoreRegistration(DataBase::GetInstance(), name, pwd, *record);
        RememberUserInfo(name, pwd);
        startRoutine(LoadingScene(kScenePlayerIn));
    };
    co_await RunExchange(engine(), std::move(exchange));
}

Routine Login::ALLMessageShow(std::string strMessage) {
    // There is no co_await here: this is an ordinary function that passes on the helper's routine.
    return screen::ShowMessage(netMessage, std::move(strMessage), kMessageSeconds);
}

Routine Login::LoadProgressSlider() {
    return screen::AnimateWaitBar(currentSlider, slider);
}

Routine Login::LoadingScene(std::string sceneName) {
    return screen::RunSceneLoad(screen::StartSceneLoad(engine(), sceneName), currentProgress,
                                targetProgress, [this] { return LoadProgress(); });
}

Routine Login::LoadProgress() {
    // No bar shows this screen's load counter.
    return screen::CountProgress(currentProgress, targetProgress, nullptr);
}

void Login::ShowMessage(std::string_view key) {
    startRoutine(ALLMessageShow(LanguageMange::Text(key)));
}

void Login::ShowTransportFailure(const HttpReply& reply) {
    // The helper chooses between the two keys and calls back with a key, which ShowMessage turns
    // into text in the current language.
    screen::ShowTransportFailure(
        reply, [this](std::string_view key) { ShowMessage(key); }, "netfailt", "datafailt");
    SetWaitBarShown(false);
}

void Login::SetWaitBarShown(bool shown) {
    if (gmslider) {
        gmslider->setActive(shown);
    }
}

void Login::RestoreUserInfo() {
    SecretStore& secrets = engine().secrets();
    Preferences& preferences = engine().preferences();
    // The secret store's copy wins over one in the preferences, which is used only when the secret
    // store returns nothing.
    std::optional<std::string> value = secrets.lookup(kUserInfo);
    if (preferences.hasKey(kUserInfo)) {
        if (value) {
            // Left by an older version next to the protected copy, which is the newer one.
            preferences.deleteKey(kUserInfo);
        } else {
            // Older versions kept it in the plain preferences: move it into the secret store.
            value = preferences.getString(kUserInfo);
            // The plain copy is deleted only after the secret store has taken the value, so a
            // failed move loses nothing. The inputs are filled from the value in either case.
            if (secrets.store(kUserInfo, *value)) {
                preferences.deleteKey(kUserInfo);
            } else {
                engine().log().warning(
                    "UserInfo: the secret store cannot keep the remembered credentials (" +
                    secrets.lastError() + "); they stay where an older version left them");
            }
        }
    }
    if (!value || value->empty()) {
        return;
    }
    // "ann[pw1" gives "ann" and "pw1". The value is not empty here, so there is always a first
    // piece; the second is checked because a value without '[' has none.
    const auto pieces = SplitText(*value, '[');
    if (inputName) {
        inputName->setText(pieces[0]);
    }
    if (inputPwd && pieces.size() > 1) {
        inputPwd->setText(pieces[1]);
    }
}

void Login::RememberUserInfo(const std::string& name, const std::string& pwd) {
    SecretStore& secrets = engine().secrets();
    // The '[' is what RestoreUserInfo splits at, so the two must change together.
    if (!secrets.store(kUserInfo, name + "[" + pwd) && !secrets.unreachable()) {
        // Never anywhere else: without a secret service the credentials are not remembered (the
        // store has said so once already).
        engine().log().warning("UserInfo: credentials not remembered: " + secrets.lastError());
    }
}

}  // namespace tarn
