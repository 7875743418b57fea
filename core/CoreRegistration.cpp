/*
 * Binds four component classes to text names in the engine's registry; only the login screen gets
 * operation names, so a control handler added to another class needs its own entry here.
 */
#include "core/CoreRegistration.h"

#include "core/LanguageMange.h"
#include "core/LoadingScene.h"
#include "core/Login.h"
#include "platform/scene/Engine.h"

namespace tarn {

void registerCore(Engine& engine) {
    ComponentRegistry& registry = engine.registry();
    registry.add<LanguageMange>("LanguageMange");
    registry.add<GetWordE>("GetWordE");
    registry.add<LoadingScene>("LoadingScene");
    registry.add<Login>("Login")
        .operation("TarnLogin", &Login::TarnLogin)
        .operation("TarnRegister", &Login::TarnRegister)
        .operation("LoginEmple", &Login::LoginEmple);
}

}  // namespace tarn
