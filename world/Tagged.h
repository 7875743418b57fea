#pragma once

// How the world scripts find the counters, bars and panels of their scene: the component of
// class T on the first active object with the tag, or null when there is none.

#include <string_view>

#include "platform/scene/Engine.h"

namespace tarn {

template <class T>
T* TaggedComponent(const Engine& engine, std::string_view tag) {
    Object* object = engine.findWithTag(tag);
    return object != nullptr ? object->getComponent<T>() : nullptr;
}

}  // namespace tarn
