#pragma once

// The world services' part of the engine: their component classes by name, and their systems.

namespace tarn {

class ComponentRegistry;
class Engine;

// BoxCollider, SphereCollider, CapsuleCollider, MeshCollider, TerrainCollider, Rigidbody,
// NavAgent, Animator, Joystick, PointerTrigger, ProjectileEffect, MeshRenderer, Camera,
// DirectionalLight.
void registerWorldComponents(ComponentRegistry& registry);
// Physics, Navigation and Adverts, in that order.
void installWorldSystems(Engine& engine);

}  // namespace tarn
