/*
 * Moves the fields of a reflected object to and from JSON, and from one object to another. An
 * object's fields() method presents each field by name to a visitor, and the four visitors here
 * decide what happens: JsonReader assigns from JSON, JsonWriter builds JSON, Capture stores values
 * and Apply writes stored values back. References travel as object paths in JSON and as pointers
 * in a direct copy. Bad input is gathered as error messages with the place it occurred, so one
 * read can report several problems. Capture and Apply match values by position, so both objects
 * must present the same fields in the same order.
 */
#include "platform/scene/FieldIO.h"

#include <set>
#include <variant>

#include "platform/scene/Object.h"

namespace tarn {
namespace {

using json = nlohmann::json;

// Accepts integers as well as fractions, and leaves out untouched on failure, so a field keeps its
// former value.
bool readNumber(const json& value, double& out) {
    if (!value.is_number()) {
        return false;
    }
    out = value.get<double>();
    return true;
}

// The array must have exactly count entries. Elements before a bad one have already been written
// when this fails, so callers read into a local buffer and assign only on success.
bool readVector(const json& value, float* out, std::size_t count) {
    if (!value.is_array() || value.size() != count) {
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (!value[i].is_number()) {
            return false;
        }
        out[i] = value[i].get<float>();
    }
    return true;
}

bool readStrings(const json& value, std::vector<std::string>& out) {
    if (!value.is_array()) {
        return false;
    }
    // Collected aside so that a bad element halfway leaves the caller's list as it was.
    std::vector<std::string> read;
    for (const auto& item : value) {
        if (!item.is_string()) {
            return false;
        }
        read.push_back(item.get<std::string>());
    }
    out = std::move(read);
    return true;
}

// Visits fields and, for those present in a JSON object, reads them.
class JsonReader final : public FieldVisitor {
  public:
    // The data, resolver and error list are held by reference and must outlive the reader. A
    // non-null only limits it to the one field of that name.
    JsonReader(const json& data, std::string jsonPath, const RefResolver& resolve,
               std::vector<std::string>& errors, const std::string* only = nullptr)
        : data_(data),
          path_(std::move(jsonPath)),
          resolve_(resolve),
          errors_(errors),
          only_(only) {}

    // Names the object offered, whether or not the JSON had them. readFields uses the set to spot
    // unknown keys, and setField to tell whether the field exists.
    std::set<std::string, std::less<>> seen;

    // As in the other visits, a missing key leaves the field at its current value and is no error.
    // Whole numbers written as 5.0 are accepted through int32Of.
    void visit(std::string_view name, std::int32_t& value) override {
        const json* v = find(name);
        if (!v) {
            return;
        }
        if (const auto whole = int32Of(*v)) {
            value = *whole;
            return;
        }
        fail(name, "expected a 32-bit integer");
    }
    // Read as a double and then narrowed, so a float field takes any JSON number, with rounding
    // where needed.
    void visit(std::string_view name, float& value) override {
        double number = 0;
        if (const json* v = find(name)) {
            readNumber(*v, number) ? void(value = static_cast<float>(number))
                                   : fail(name, "expected a number");
        }
    }
    void visit(std::string_view name, double& value) override {
        if (const json* v = find(name)) {
            readNumber(*v, value) ? void() : fail(name, "expected a number");
        }
    }
    void visit(std::string_view name, bool& value) override {
        if (const json* v = find(name)) {
            v->is_boolean() ? void(value = v->get<bool>()) : fail(name, "expected true or false");
        }
    }
    void visit(std::string_view name, std::string& value) override {
        if (const json* v = find(name)) {
            v->is_string() ? void(value = v->get<std::string>()) : fail(name, "expected a string");
        }
    }
    void visit(std::string_view name, Vec2& value) override {
        if (const json* v = find(name)) {
            float f[2];
            readVector(*v, f, 2) ? void(value = {f[0], f[1]}) : fail(name, "expected [x, y]");
        }
    }
    void visit(std::string_view name, Vec3& value) override {
        if (const json* v = find(name)) {
            float f[3];
            readVector(*v, f, 3) ? void(value = {f[0], f[1], f[2]})
                                 : fail(name, "expected [x, y, z]");
        }
    }
    void visit(std::string_view name, std::vector<std::string>& value) override {
        if (const json* v = find(name)) {
            readStrings(*v, value) ? void() : fail(name, "expected an array of strings");
        }
    }
    // Three cases: a missing key changes nothing, null clears the optional, and an array, even an
    // empty one, sets it. Null and an empty list thus stay distinct.
    void visit(std::string_view name, std::optional<std::vector<std::string>>& value) override {
        const json* v = find(name);
        if (!v) {
            return;
        }
        if (v->is_null()) {
            value.reset();
            return;
        }
        std::vector<std::string> strings;
        readStrings(*v, strings) ? void(value = std::move(strings))
                                 : fail(name, "expected null or an array of strings");
    }
    // A malformed binding is reported and left out while the others are still taken. If the second
    // of three lacks its operation, the list ends up with two bindings and the error names index
    // 1.
    void visit(std::string_view name, std::vector<ControlBinding>& value) override {
        const json* v = find(name);
        if (!v) {
            return;
        }
        if (!v->is_array()) {
            fail(name, "expected an array of bindings");
            return;
        }
        std::vector<ControlBinding> bindings;
        for (std::size_t i = 0; i < v->size(); ++i) {
            const json& item = (*v)[i];
            const std::string where = std::string(name) + "/" + std::to_string(i);
            if (!item.is_object() || !item.contains("class") || !item["class"].is_string() ||
                !item.contains("operation") || !item["operation"].is_string()) {
                fail(where, "expected {\"class\": ..., \"operation\": ...}");
                continue;
            }
            ControlBinding binding;
            binding.className = item["class"].get<std::string>();
            binding.operation = item["operation"].get<std::string>();
            if (item.contains("argument") && item["argument"].is_string()) {
                binding.argument = item["argument"].get<std::string>();
            }
            // The target is optional: a missing or null object leaves the binding without one.
            if (item.contains("object") && !item["object"].is_null()) {
                Object* target = resolveRef(where + "/object", item["object"]);
                binding.target = target;
            }
            bindings.push_back(std::move(binding));
        }
        value = std::move(bindings);
    }
    // An explicit null clears the slot. When the path resolves to nothing, the slot keeps what it
    // had.
    void visitRef(std::string_view name, RefSlot& slot) override {
        const json* v = find(name);
        if (!v) {
            return;
        }
        if (v->is_null()) {
            slot.set(nullptr);
            return;
        }
        Object* target = resolveRef(std::string(name), *v);
        // The slot itself decides whether the object suits it, and refuses one without the needed
        // component. Reading the value as a string in the message is fine, since a non-null target
        // can only come from a string.
        if (target && !slot.set(target)) {
            fail(name,
                 "the object '" + v->get<std::string>() + "' lacks the component this field needs");
        }
    }
    void visitRefList(std::string_view name, RefListSlot& slots) override {
        const json* v = find(name);
        if (!v) {
            return;
        }
        if (!v->is_array()) {
            fail(name, "expected an array of object paths");
            return;
        }
        // Sized to the JSON array up front, so each entry keeps its index even when one before it
        // is null or fails.
        slots.resize(v->size());
        for (std::size_t i = 0; i < v->size(); ++i) {
            const std::string where = std::string(name) + "/" + std::to_string(i);
            if ((*v)[i].is_null()) {
                continue;
            }
            Object* target = resolveRef(where, (*v)[i]);
            if (target && !slots.set(i, target)) {
                fail(where, "the object lacks the component this field needs");
            }
        }
    }

  private:
    // Every visit goes through here, which makes it the one place that applies the filter and
    // records names. A field that is filtered out is not marked as seen; one that is merely absent
    // from the JSON is.
    const json* find(std::string_view name) {
        if (only_ && name != *only_) {
            return nullptr;
        }
        seen.emplace(name);
        const auto it = data_.find(std::string(name));
        return it == data_.end() ? nullptr : &*it;
    }
    Object* resolveRef(const std::string& where, const json& value) {
        if (!value.is_string()) {
            fail(where, "expected an object path or null");
            return nullptr;
        }
        // Starts true, and the resolver clears it to report an unknown path. A null result alone
        // is not treated as an error.
        bool ok = true;
        Object* target = resolve_(value.get<std::string>(), ok);
        if (!ok) {
            fail(where, "no object at '" + value.get<std::string>() + "'");
        }
        return target;
    }
    // Joins the location and the reason: with path "objects/3" and field "speed" the message
    // begins "objects/3/speed: ". List entries pass a field such as "targets/2" to point at the
    // element.
    void fail(std::string_view field, const std::string& reason) {
        errors_.push_back(path_ + "/" + std::string(field) + ": " + reason);
    }

    const json& data_;
    std::string path_;
    const RefResolver& resolve_;
    std::vector<std::string>& errors_;
    const std::string* only_;
};

// Writes fields as JSON.
class JsonWriter final : public FieldVisitor {
  public:
    // With a name given, other fields are skipped and found tells whether that one turned up.
    explicit JsonWriter(const std::string* only = nullptr) : only_(only) {}
    json out = json::object();
    bool found = false;

    void visit(std::string_view n, std::int32_t& v) override { put(n, v); }
    void visit(std::string_view n, float& v) override { put(n, v); }
    void visit(std::string_view n, double& v) override { put(n, v); }
    void visit(std::string_view n, bool& v) override { put(n, v); }
    void visit(std::string_view n, std::string& v) override { put(n, v); }
    void visit(std::string_view n, Vec2& v) override { put(n, json::array({v.x, v.y})); }
    void visit(std::string_view n, Vec3& v) override { put(n, json::array({v.x, v.y, v.z})); }
    void visit(std::string_view n, std::vector<std::string>& v) override { put(n, v); }
    // An unset optional is written as null, which JsonReader turns back into unset.
    void visit(std::string_view n, std::optional<std::vector<std::string>>& v) override {
        put(n, v ? json(*v) : json(nullptr));
    }
    // Uses the same four keys that JsonReader expects, with the target written as its path, so the
    // output can be read back.
    void visit(std::string_view n, std::vector<ControlBinding>& v) override {
        json list = json::array();
        for (const auto& b : v) {
            list.push_back({{"class", b.className},
                            {"operation", b.operation},
                            {"argument", b.argument},
                            {"object", b.target ? json(b.target->path()) : json(nullptr)}});
        }
        put(n, list);
    }
    void visitRef(std::string_view n, RefSlot& slot) override {
        Object* o = slot.get();
        put(n, o ? json(o->path()) : json(nullptr));
    }
    // Empty entries are written as null rather than dropped, which keeps the indexes of the rest.
    void visitRefList(std::string_view n, RefListSlot& slots) override {
        json list = json::array();
        for (std::size_t i = 0; i < slots.size(); ++i) {
            Object* o = slots.get(i);
            list.push_back(o ? json(o->path()) : json(nullptr));
        }
        put(n, list);
    }

  private:
    // All the visits end here, so the filter and the found flag cover every field type.
    void put(std::string_view name, json value) {
        if (only_ && name != *only_) {
            return;
        }
        found = true;
        out[std::string(name)] = std::move(value);
    }
    const std::string* only_;
};

using Captured = std::variant<std::int32_t, float, double, bool, std::string, Vec2, Vec3,
                              std::vector<std::string>, std::optional<std::vector<std::string>>,
                              std::vector<ControlBinding>, Object*, std::vector<Object*>>;

// First half of copyFields. It ignores the names and appends one value per field, so a value's
// place in the list is all that identifies it.
class Capture final : public FieldVisitor {
  public:
    std::vector<Captured> values;
    void visit(std::string_view, std::int32_t& v) override { values.emplace_back(v); }
    void visit(std::string_view, float& v) override { values.emplace_back(v); }
    void visit(std::string_view, double& v) override { values.emplace_back(v); }
    void visit(std::string_view, bool& v) override { values.emplace_back(v); }
    void visit(std::string_view, std::string& v) override { values.emplace_back(v); }
    void visit(std::string_view, Vec2& v) override { values.emplace_back(v); }
    void visit(std::string_view, Vec3& v) override { values.emplace_back(v); }
    void visit(std::string_view, std::vector<std::string>& v) override { values.emplace_back(v); }
    void visit(std::string_view, std::optional<std::vector<std::string>>& v) override {
        values.emplace_back(v);
    }
    void visit(std::string_view, std::vector<ControlBinding>& v) override {
        values.emplace_back(v);
    }
    // Stores the plain pointer, null for an empty slot. It still points to the original's object;
    // Apply does the remapping.
    void visitRef(std::string_view, RefSlot& slot) override { values.emplace_back(slot.get()); }
    void visitRefList(std::string_view, RefListSlot& slots) override {
        std::vector<Object*> list;
        for (std::size_t i = 0; i < slots.size(); ++i) {
            list.push_back(slots.get(i));
        }
        values.emplace_back(std::move(list));
    }
};

// Second half of copyFields. It moves values out of the captured list, so one capture can fill
// only one target.
class Apply final : public FieldVisitor {
  public:
    Apply(std::vector<Captured>& values, const std::function<Object*(Object*)>& remap)
        : values_(values), remap_(remap) {}
    void visit(std::string_view, std::int32_t& v) override { take(v); }
    void visit(std::string_view, float& v) override { take(v); }
    void visit(std::string_view, double& v) override { take(v); }
    void visit(std::string_view, bool& v) override { take(v); }
    void visit(std::string_view, std::string& v) override { take(v); }
    void visit(std::string_view, Vec2& v) override { take(v); }
    void visit(std::string_view, Vec3& v) override { take(v); }
    void visit(std::string_view, std::vector<std::string>& v) override { take(v); }
    void visit(std::string_view, std::optional<std::vector<std::string>>& v) override { take(v); }
    void visit(std::string_view, std::vector<ControlBinding>& v) override {
        take(v);
        // The copied bindings still aim at the original's objects, so each target is remapped
        // after the list has been taken.
        for (auto& binding : v) {
            binding.target = remap_(binding.target.get());
        }
    }
    void visitRef(std::string_view, RefSlot& slot) override {
        // Stays null if no matching value is taken, and then the remap function receives null, as
        // it also does for an empty slot.
        Object* original = nullptr;
        take(original);
        slot.set(remap_(original));
    }
    void visitRefList(std::string_view, RefListSlot& slots) override {
        std::vector<Object*> list;
        take(list);
        // The target list takes the original's length first; then each entry is set at its own
        // index, nulls included.
        slots.resize(list.size());
        for (std::size_t i = 0; i < list.size(); ++i) {
            slots.set(i, remap_(list[i]));
        }
    }

  private:
    // Hands over the next stored value if its type is exactly V. On a mismatch or past the end,
    // out keeps its value, but the position advances all the same so that later fields stay lined
    // up.
    template <class V>
    void take(V& out) {
        if (next_ < values_.size()) {
            if (auto* v = std::get_if<V>(&values_[next_])) {
                out = std::move(*v);
            }
        }
        ++next_;
    }
    std::vector<Captured>& values_;
    const std::function<Object*(Object*)>& remap_;
    std::size_t next_ = 0;
};

}  // namespace

// Gives a value only when the JSON number is whole and fits: 5 and 5.0 both give 5, while 5.5,
// 3000000000 and the string "5" give nothing.
std::optional<std::int32_t> int32Of(const json& value) {
    if (value.is_number_integer()) {
        // The library counts unsigned numbers as integers too. They are checked as unsigned first,
        // because a value above the signed 64-bit maximum would turn negative if read as int64.
        if (value.is_number_unsigned()) {
            const auto u = value.get<std::uint64_t>();
            return u <= INT32_MAX ? std::optional<std::int32_t>(static_cast<std::int32_t>(u))
                                  : std::nullopt;
        }
        const auto wide = value.get<std::int64_t>();
        return wide >= INT32_MIN && wide <= INT32_MAX
                   ? std::optional<std::int32_t>(static_cast<std::int32_t>(wide))
                   : std::nullopt;
    }
    if (value.is_number_float()) {
        // Compared as doubles first: converting an out-of-range double is undefined.
        const double d = value.get<double>();
        // The range test runs before the cast, and the round trip then rejects fractions: 5.5
        // becomes 5, which no longer equals 5.5. NaN fails the comparisons and is rejected as
        // well.
        if (d >= INT32_MIN && d <= INT32_MAX &&
            d == static_cast<double>(static_cast<std::int32_t>(d))) {
            return static_cast<std::int32_t>(d);
        }
    }
    return std::nullopt;
}

// Appends to the caller's error list and does not stop at the first problem, so fields that read
// well are assigned even when others fail. Keys missing from the data leave their fields
// unchanged.
void readFields(Reflected& target, const json& data, const std::string& jsonPath,
                const RefResolver& resolve, std::vector<std::string>& errors) {
    JsonReader reader(data, jsonPath, resolve, errors);
    target.fields(reader);
    for (auto it = data.begin(); it != data.end(); ++it) {
        // A key that no field claimed is reported, which catches misspelt names. The "type" key is
        // let through, as it need not be a field of the object.
        if (it.key() != "type" && !reader.seen.contains(it.key())) {
            errors.push_back(jsonPath + "/" + it.key() + ": no such field");
        }
    }
}

// Sets one field by the same rules as a full read. Returns false with a single message when the
// object has no such field or the value does not fit.
bool setField(Reflected& target, const std::string& name, const json& value,
              const RefResolver& resolve, std::string& error) {
    std::vector<std::string> errors;
    // One name and value pair in nested braces makes a JSON object with a single key, so
    // JsonReader can be used as it is.
    const json data = {{name, value}};
    JsonReader reader(data, "", resolve, errors, &name);
    target.fields(reader);
    // Must be tested before the errors: when no field has this name, nothing was read and the
    // error list is empty, which would otherwise pass for success.
    if (!reader.seen.contains(name)) {
        error = "no field '" + name + "'";
        return false;
    }
    if (!errors.empty()) {
        // The path given to the reader is empty, so messages start with a slash: "/speed: expected
        // a number" is returned as "speed: expected a number".
        error = errors.front().substr(1);
        return false;
    }
    return true;
}

json fieldsToJson(Reflected& source) {
    JsonWriter writer;
    source.fields(writer);
    return writer.out;
}

// Returns false and leaves out unchanged when the object has no field of that name. A field whose
// value is null still counts as found.
bool fieldToJson(Reflected& source, const std::string& name, json& out) {
    JsonWriter writer(&name);
    source.fields(writer);
    if (!writer.found) {
        return false;
    }
    out = writer.out[name];
    return true;
}

// Both objects should be of the same class, since values are matched by order. Going through
// stored values rather than JSON keeps references as pointers, so they need no path lookup, and
// lets remap redirect each one as it is written.
void copyFields(Reflected& from, Reflected& to, const std::function<Object*(Object*)>& remap) {
    Capture capture;
    from.fields(capture);
    Apply apply(capture.values, remap);
    to.fields(apply);
}

}  // namespace tarn
