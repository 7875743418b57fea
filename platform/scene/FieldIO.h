#pragma once

// Reading, writing and copying bound fields: scene data into components, components into the
// driver's JSON, a template's components into its clone.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/scene/Fields.h"

namespace tarn {

// Resolves a reference path of scene data ("/Root/Child", "@Template/Child") to an object.
// `ok` is false when the path is malformed or names nothing.
using RefResolver = std::function<Object*(const std::string& path, bool& ok)>;

// Fills the fields named in `data` (a JSON object; the key "type" is skipped). Every problem is
// appended to `errors` as "<jsonPath>: <reason>"; fields without a problem are still set.
void readFields(Reflected& target, const nlohmann::json& data, const std::string& jsonPath,
                const RefResolver& resolve, std::vector<std::string>& errors);

// One field from JSON by name; false (with `error` set) when there is no such field or the
// value does not fit it.
bool setField(Reflected& target, const std::string& name, const nlohmann::json& value,
              const RefResolver& resolve, std::string& error);

// All bound fields as a JSON object (references as paths, absent as null).
nlohmann::json fieldsToJson(Reflected& source);
// One bound field as JSON; false when there is none of that name.
bool fieldToJson(Reflected& source, const std::string& name, nlohmann::json& out);

// A JSON number that is a whole number within the 32-bit range (2.0 counts; 2.5, 1e30 and
// 4294967296 do not).
std::optional<std::int32_t> int32Of(const nlohmann::json& value);

// Copies every bound field of `from` into `to` (same class), passing references through `remap`.
void copyFields(Reflected& from, Reflected& to, const std::function<Object*(Object*)>& remap);

}  // namespace tarn
