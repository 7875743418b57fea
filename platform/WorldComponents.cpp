/*
 * Registers the world's component classes under fixed names and brings its systems into being on a
 * given engine. The two steps are separate calls: one needs just the registry, the other the
 * engine itself.
 */
#include "platform/WorldComponents.h"

#include "platform/Adverts.h"
#include "platform/Animator.h"
#include "platform/Collider.h"
#include "platform/Engine.h"
#include "platform/Joystick.h"
#include "platform/MeshRenderer.h"
#include "platform/NavAgent.h"
#include "platform/Navigation.h"
#include "platform/Physics.h"
#include "platform/ProjectileEffect.h"
#include "platform/Rigidbody.h"

namespace tarn {

void registerWorldComponents(ComponentRegistry& registry) {
    registry.add<BoxCollider>("BoxCollider");
    registry.add<SphereCollider>("SphereCollider");
    registry.add<CapsuleCollider>("CapsuleCollider");
    registry.add<MeshCollider>("MeshCollider");
    registry.add<TerrainCollider>("TerrainCollider");
    registry.add<Rigidbody>("Rigidbody");
    registry.add<NavAgent>("NavAgent");
    registry.add<Animator>("Animator");
    registry.add<Joystick>("Joystick");
    registry.add<PointerTrigger>("PointerTrigger");
    registry.add<ProjectileEffect>("ProjectileEffect");
    registry.add<MeshRenderer>("MeshRenderer");
    registry.add<Camera>("Camera");
    registry.add<DirectionalLight>("DirectionalLight");
}

void installWorldSystems(Engine& engine) {
    // The returned references are dropped, since the calls matter for creating the systems.
    // Adverts::of reuses a system the engine already has, so repeating the call adds no second
    // one.
    Physics::of(engine);
    Navigation::of(engine);
    Adverts::of(engine);
}

}  // namespace tarn
