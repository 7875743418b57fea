#pragma once

// Animator: the named boolean parameters that scripts set to choose a pose ("Aming",
// "AddBulleting"). No skeleton is animated here; a renderer may read the parameters.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/scene/Component.h"

namespace tarn {

class Animator : public Component {
  public:
    // Parameters that exist from the start (all false); others appear when first set.
    std::vector<std::string> parameters;

    void fields(FieldVisitor& v) override;
    void created() override;

    void setBool(std::string_view name, bool value);
    // False for a parameter never set.
    bool getBool(std::string_view name) const;
    bool hasParameter(std::string_view name) const;
    // How many times a parameter went from false to true (what a renderer would play).
    int timesRaised(std::string_view name) const;
    const std::vector<std::pair<std::string, bool>>& values() const { return values_; }

  private:
    struct Counter {
        std::string name;
        int raised = 0;
    };
    std::vector<std::pair<std::string, bool>> values_;
    std::vector<Counter> raised_;
};

}  // namespace tarn
