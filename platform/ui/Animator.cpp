/*
 * Keeps named flags in a list searched from the front, and beside it a count of each flag's rises
 * from false to true. Names listed in the fields start as false when the component is created, and
 * setBool adds others on first use. Reading an unknown name adds nothing and gives false or 0.
 */
#include "platform/ui/Animator.h"

#include <algorithm>

namespace tarn {

void Animator::fields(FieldVisitor& v) {
    v("parameters", parameters);
}

void Animator::created() {
    for (const std::string& name : parameters) {
        // A name listed twice is added once, and a value already set is not reset.
        if (!hasParameter(name)) {
            values_.emplace_back(name, false);
        }
    }
}

void Animator::setBool(std::string_view name, bool value) {
    auto it = std::find_if(values_.begin(), values_.end(),
                           [&](const auto& p) { return p.first == name; });
    if (it == values_.end()) {
        values_.emplace_back(std::string(name), false);
        it = values_.end() - 1;
    }
    // Must run before the new value is stored, as it compares with the old one. Setting true,
    // true, false, true counts 2.
    if (value && !it->second) {
        auto counter = std::find_if(raised_.begin(), raised_.end(),
                                    [&](const Counter& c) { return c.name == name; });
        if (counter == raised_.end()) {
            raised_.push_back({std::string(name), 0});
            counter = raised_.end() - 1;
        }
        counter->raised += 1;
    }
    it->second = value;
}

bool Animator::getBool(std::string_view name) const {
    const auto it = std::find_if(values_.begin(), values_.end(),
                                 [&](const auto& p) { return p.first == name; });
    return it != values_.end() && it->second;
}

bool Animator::hasParameter(std::string_view name) const {
    return std::any_of(values_.begin(), values_.end(),
                       [&](const auto& p) { return p.first == name; });
}

int Animator::timesRaised(std::string_view name) const {
    const auto it = std::find_if(raised_.begin(), raised_.end(),
                                 [&](const Counter& c) { return c.name == name; });
    return it != raised_.end() ? it->raised : 0;
}

}  // namespace tarn
