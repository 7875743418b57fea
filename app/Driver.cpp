/*
 * Turns text command lines into calls on the engine and answers with one line of JSON.
 * Driver::handle splits off the command name, looks it up in commands_ and runs the stored
 * function on the rest of the line; that function fills the reply or returns an error text. The
 * constructor fills the table, and addCommand can extend it later. Commands that name an object
 * share resolve, which reads the reference syntax. Among the built-in commands only frames,
 * seconds and idle run frames, so what another command starts may need one of them before its
 * effect shows.
 */
#include "app/Driver.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <span>

#include "app/WorldCommands.h"
#include "platform/scene/FieldIO.h"
#include "platform/ui/Widgets.h"

namespace tarn {
namespace {

using json = nlohmann::json;

// Returns a view into the same characters, so nothing is copied. A carriage return is cut only at
// the end, where a line with CR LF endings leaves one behind.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// Accepts a whole decimal number and nothing around it: from_chars skips no blanks and takes no
// plus sign, so callers trim first. Empty text and values beyond the range of long come back as an
// error code, hence as nullopt.
std::optional<long> parseInt(std::string_view text) {
    long value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // The conversion must also have reached the end of the text: "12x" converts to 12 without an
    // error code but stops at the x, and is rejected here.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// stod wants a std::string and throws both on text without a number and on a number out of range;
// the catch turns either into nullopt, so callers have one failure to handle.
std::optional<double> parseNumber(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    try {
        std::size_t used = 0;
        const double value = std::stod(std::string(text), &used);
        // "1.5s" is rejected because only 3 of its 4 characters were used. stod also reads "inf"
        // and "nan"; a nan would slip through a range check such as the one in seconds, since both
        // of its comparisons are false for nan.
        if (used != text.size() || !std::isfinite(value)) {
            return std::nullopt;
        }
        return value;
    } catch (...) {
        return std::nullopt;
    }
}

json vec(Vec3 v) {
    return json::array({v.x, v.y, v.z});
}

}  // namespace

// The word and what is left in `text` both point into the caller's buffer and must not outlive it.
// "type  Name hello world" returns "type" and leaves "Name hello world". Blank input returns an
// empty word and leaves `text` empty, which the commands use as their test for a missing argument.
std::string_view nextWord(std::string_view& text) {
    text = trim(text);
    const auto end = text.find_first_of(" \t");
    const std::string_view word = text.substr(0, end);
    // The last word needs its own case: find_first_of gave npos, and substr with that as its start
    // would throw.
    text = end == std::string_view::npos ? std::string_view{} : trim(text.substr(end));
    return word;
}

// The quoted form is the way to pass leading or trailing blanks and line breaks, which the plain
// form loses or cannot hold. Empty input gives an empty string, not nullopt; nullopt means that
// the text began with a quote but was not exactly one JSON string, as in "a" b.
std::optional<std::string> parseText(std::string_view text) {
    text = trim(text);
    if (!text.empty() && text.front() == '"') {
        try {
            const json parsed = json::parse(text);
            if (parsed.is_string()) {
                return parsed.get<std::string>();
            }
        } catch (...) {
        }
        return std::nullopt;
    }
    return std::string(text);
}

// The world commands are added second, so one with the name of a built-in command would replace
// it. The built-in commands capture `this`, so the Driver has to stay at one address for as long
// as they can be called, and the engine has to outlive it.
Driver::Driver(Engine& engine) : engine_(engine) {
    addBuiltins();
    addWorldCommands(*this);
}

// Adding a name again replaces its function. An empty usage leaves an earlier usage text in place,
// so a replacement that works differently should bring its own.
void Driver::addCommand(const std::string& name, Command command, std::string usage) {
    commands_[name] = std::move(command);
    if (!usage.empty()) {
        usages_[name] = std::move(usage);
    }
}

namespace {

// What `help` says of the protocol's commands (docs/driver.md and docs/desktop.md say more).
const std::map<std::string_view, std::string_view>& knownUsages() {
    // Keys and texts are string literals, so the views stay valid for the whole run. An entry here
    // does not register a command: help looks in commands_ first and shows a text only for a
    // command that is there.
    static const std::map<std::string_view, std::string_view> usages = {
        {"help", "help [COMMAND]: the commands, or how to use one"},
        {"frames", "frames N: runs N frames"},
        {"seconds", "seconds S: runs frames until S seconds of frame time have passed"},
        {"idle", "idle [N]: runs frames until no request or scene load is under way (at most N)"},
        {"scene", "scene: the active scene's name"},
        {"invoke",
         "invoke CLASS OPERATION [ARG]: calls a control handler as a bound control would; "
         "what it starts (a login, say) is answered later: run idle, then look"},
        {"click", "click REF: clicks the button on that object"},
        {"type", "type REF TEXT: sets the text of that text input"},
        {"text", "text REF: the label's text on that object or its first child"},
        {"shown", "shown REF: whether the object is active in the hierarchy"},
        {"value", "value REF: the slider's value"},
        {"find", "find REF: what the reference resolves to"},
        {"get", "get FIELD: a field of the player data store"},
        {"set", "set FIELD JSON: sets a field of the player data store"},
        {"static", "static CLASS.FIELD [JSON]: reads, or sets, a process-wide value"},
        {"log", "log: log lines written since the last call"},
        {"requests", "requests: HTTP requests sent since the last call"},
        {"sounds", "sounds: clip names played since the last call"},
        {"timescale", "timescale: the time scale"},
        {"time", "time: game time and frame count"},
        {"quit", "quit: ends the driver"},
        {"stick", "stick H V: deflects the joystick (each -1 to 1); stick 0 0 lets go"},
        {"press", "press REF: pointer down on a joystick or hold-to-act control"},
        {"release", "release REF: pointer up on it"},
        {"objects", "objects TAG: the objects with that tag"},
        {"place", "place REF X Y Z [YAW]: puts the object at that point"},
        {"raycast", "raycast X Y Z DX DY DZ: the closest solid collider along the ray"},
        {"ad", "ad EVENT [ARGS]: an event of the local advert network (ad status: how it stands)"},
        {"exchange", "exchange ENDPOINT [ARG]: runs one of the game server's endpoints"},
        {"exchanges", "exchanges: outcomes of the exchanges handled since the last call"},
        {"load", "load SCENE: switches to that scene"},
        {"field", "field REF CLASS.FIELD [JSON]: reads, or sets, a component's field"},
        {"screenshot", "screenshot FILE: writes the current frame as PNG (windowed)"},
        {"framestats", "framestats [N]: runs N frames and times them (windowed)"},
        {"window", "window W H: resizes the window (windowed)"},
    };
    return usages;
}

// Replies carry what the player typed, which need not be valid UTF-8: such bytes are replaced,
// never thrown over.
std::string replyLine(const json& reply) {
    // The indent of -1 puts the whole reply on one line, and line breaks inside strings are
    // written as escapes, which keeps the protocol at one line for each reply.
    return reply.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

namespace {

// Commands that work the game's controls; a replay locks them out.
constexpr std::string_view kControlCommands[] = {"click",   "type",  "press",
                                                 "release", "stick", "invoke"};
// Commands that change the game from outside its controls: a journal records them as they are.
// Without arguments `static` and `field` only read.
constexpr std::string_view kEditCommands[] = {"set", "static", "field", "place", "ad"};

bool among(std::string_view name, std::span<const std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// `args` is the line without the command name. The decision rests on which words are present, not
// on whether they are valid, so an edit that will fail on a bad value still counts as an edit.
bool isEdit(std::string_view name, std::string_view args) {
    if (!among(name, kEditCommands)) {
        return false;
    }
    // For "static A.b" the first word takes everything and `rest` is empty, which makes it a read;
    // for "static A.b 5" the 5 remains, which makes it an edit.
    std::string_view rest = args;
    const std::string_view first = nextWord(rest);
    if (name == "static") {
        return !rest.empty();
    }
    // REF has already been taken as the first word, so this drops CLASS.FIELD; only something
    // after those two is a value to write.
    if (name == "field") {
        (void)nextWord(rest);
        return !rest.empty();
    }
    if (name == "ad") {
        // A bare `ad` and `ad status` are not treated as edits, so they stay available during a
        // replay and open no scope.
        return first != "status" && !first.empty();
    }
    return true;
}

}  // namespace

// Checks run from cheap to binding: an empty line, an unknown name, then the lock, and only then
// the command itself. The command's function therefore never sees a call that a replay forbids.
// Failures of all these kinds share one shape, "ok" false with an "error" text.
std::string Driver::handle(std::string_view line) {
    std::string_view rest = line;
    const std::string_view name = nextWord(rest);
    json reply = json::object();
    if (name.empty()) {
        return replyLine({{"ok", false}, {"error", "empty command"}});
    }
    // The map compares with std::less<>, so the view can be looked up without making a string of
    // it first.
    const auto it = commands_.find(name);
    if (it == commands_.end()) {
        return replyLine({{"ok", false}, {"error", "unknown command '" + std::string(name) + "'"}});
    }
    const bool edit = isEdit(name, rest);
    // Reading commands and those that run frames pass even while the controls are locked, which is
    // what lets a script watch a replay and move it forward.
    if (engine_.controlsLocked() && (edit || among(name, kControlCommands))) {
        return replyLine(
            {{"ok", false}, {"error", "a replay is playing: the controls are the journal's"}});
    }
    std::optional<std::string> error;
    try {
        // The scope is declared outside the `if` so that it lasts until the command has returned;
        // inside, it would end before the command ran. If the command throws, the scope is closed
        // on the way to the catch.
        std::optional<ControlScope> scope;
        if (edit) {
            ControlEvent event;
            event.kind = ControlKind::Script;
            // The event holds the full line with its command name, trimmed, so the text is itself
            // a line that handle can take. The text is copied because `line` belongs to the
            // caller.
            event.text = std::string(trim(line));
            scope.emplace(engine_, std::move(event));
        }
        error = it->second(rest, reply);
    } catch (const std::exception& e) {
        error = std::string("internal error: ") + e.what();
    }
    // Fields that the command put in `reply` before it failed are dropped; a caller gets either
    // the error or the result, not a mix.
    if (error) {
        return replyLine({{"ok", false}, {"error", *error}});
    }
    json out = {{"ok", true}};
    out.update(reply);
    return replyLine(out);
}

// The first character is tested before the dot, so "/Root/A.b" is a path and not a field of a
// class. On a null result `error` has been set; on success it is left as it was, so callers must
// look at the pointer and not at the text.
Object* Driver::resolve(std::string_view ref, std::string& error) const {
    ref = trim(ref);
    Object* found = nullptr;
    if (ref.empty()) {
        error = "missing object reference";
        return nullptr;
    }
    if (ref.front() == '#') {
        found = engine_.findWithTag(ref.substr(1));
    } else if (ref.front() == '/' || ref.front() == '@') {
        found = engine_.findPath(ref);
    } else if (const auto dot = ref.find('.'); dot != std::string_view::npos) {
        // Only the first dot splits: "A.b.c" means class A and field "b.c". A bare name that
        // contains a dot is therefore read as a field reference and has to be given as a path
        // instead.
        const std::string className(ref.substr(0, dot));
        const std::string field(ref.substr(dot + 1));
        Component* component = engine_.findComponent(className);
        if (!component) {
            error = "no live component of class '" + className + "'";
            return nullptr;
        }
        json value;
        if (!fieldToJson(*component, field, value)) {
            error = "class '" + className + "' has no field '" + field + "'";
            return nullptr;
        }
        // An object reference is expected as a string that findPath understands. A field of
        // ordinary text passes this test too, and then ends in the "no object" error below unless
        // its text happens to be such a path.
        if (!value.is_string()) {
            error = "field '" + std::string(ref) + "' does not refer to an object";
            return nullptr;
        }
        found = engine_.findPath(value.get<std::string>());
    } else {
        found = engine_.find(ref);
    }
    if (!found) {
        error = "no object '" + std::string(ref) + "'";
    }
    return found;
}

// Each command function receives `args` as its own view, so nextWord can eat words from it without
// touching the caller's line; what remains after the named words is the free-form last argument.
void Driver::addBuiltins() {
    // The quit flag is tested before each frame, so once quit has been requested this runs no
    // frames, whatever the count.
    auto frames = [this](int count) {
        for (int i = 0; i < count && !quit_; ++i) {
            engine_.runFrame();
        }
    };

    addCommand("frames",
               [this, frames](std::string_view args, json& reply) -> std::optional<std::string> {
                   const auto n = parseInt(trim(args));
                   // The upper bound also keeps the cast to int below exact, as 10000000 is far
                   // under the limit of a 32-bit int.
                   if (!n || *n < 0 || *n > 10'000'000) {
                       return "usage: frames N (0 to 10000000)";
                   }
                   frames(static_cast<int>(*n));
                   // This is the engine's total frame count, not the number of frames just run.
                   reply["frame"] = engine_.frameCount();
                   return std::nullopt;
               });
    addCommand("seconds", [this](std::string_view args, json& reply) -> std::optional<std::string> {
        const auto s = parseNumber(trim(args));
        if (!s || *s < 0 || *s > 86400) {
            return "usage: seconds S (0 to 86400)";
        }
        // The margin of 1e-9 absorbs rounding in the summed frame times. Ten steps of 0.1 add up
        // to 0.9999999999999999 as doubles, so without it "seconds 1" from zero would run an
        // eleventh frame. With S at 0 the target lies just behind the present time and no frame
        // runs.
        const double until = engine_.unscaledTime() + *s - 1e-9;
        int ran = 0;
        while (engine_.unscaledTime() < until) {
            engine_.runFrame();
            ++ran;
        }
        reply["frames"] = ran;
        return std::nullopt;
    });
    addCommand("idle", [this](std::string_view args, json& reply) -> std::optional<std::string> {
        // The default limit keeps the command from running forever when something stays busy.
        // "idle 0" runs no frame and only reports the present state.
        long limit = 600;
        if (!trim(args).empty()) {
            const auto n = parseInt(trim(args));
            if (!n || *n < 0) {
                return "usage: idle [N]";
            }
            limit = *n;
        }
        // Headless frames take no time of their own: while a request is in flight, each frame
        // waits up to one frame duration for the network, so that N frames are about as long
        // as they would be on screen and a reply ends the wait as soon as it arrives.
        const int frameMs = std::max(1, static_cast<int>(engine_.unscaledDeltaTime() * 1000));
        long ran = 0;
        while (ran < limit && engine_.busy()) {
            // The wait comes before the frame so that a reply arriving during it can be dealt with
            // by the frame that follows. The wait's length was fixed before the loop: at 1/60 s a
            // frame, 16.67 is cut to 16 ms, and anything under 1 ms is raised to 1.
            engine_.http().waitForActivity(frameMs);
            engine_.runFrame();
            ++ran;
        }
        reply["frames"] = ran;
        // Reaching the limit is not an error: the reply is still "ok" and "idle" is false, so a
        // script has to read this field.
        reply["idle"] = !engine_.busy();
        return std::nullopt;
    });
    addCommand("scene", [this](std::string_view, json& reply) -> std::optional<std::string> {
        reply["scene"] = engine_.scenes().activeName();
        return std::nullopt;
    });
    // The two words are copied into strings since they go on into the event and the messages; what
    // is left of the line is the handler's argument, and a missing one is passed as an empty
    // string.
    addCommand("invoke", [this](std::string_view args, json& reply) -> std::optional<std::string> {
        const std::string className(nextWord(args));
        const std::string operation(nextWord(args));
        if (className.empty() || operation.empty()) {
            return "usage: invoke CLASS OPERATION [ARGUMENT]";
        }
        Component* component = engine_.findComponent(className);
        if (!component) {
            return "no live component of class '" + className + "'";
        }
        const auto argument = parseText(args);
        ControlEvent event;
        event.kind = ControlKind::Invoke;
        event.target = className;
        event.operation = operation;
        event.text = argument.value_or("");
        // invoke is not one of the edit commands, so handle has opened no scope for it and this is
        // the one that covers the call. It is a named object because a temporary would end before
        // the handler runs.
        const ControlScope scope(engine_, std::move(event));
        if (!engine_.registry().invoke(*component, operation, argument.value_or(""))) {
            return "class '" + className + "' has no control handler '" + operation + "'";
        }
        (void)reply;
        return std::nullopt;
    });
    // The whole rest of the line is the reference, so an object name with blanks in it works here.
    addCommand("click", [this](std::string_view args, json& reply) -> std::optional<std::string> {
        std::string error;
        Object* object = resolve(args, error);
        if (!object) {
            return error;
        }
        auto* button = object->getComponent<Button>();
        if (!button) {
            return "'" + object->name() + "' has no button";
        }
        // What the button answers goes into the reply; a false here does not turn into an error.
        reply["clicked"] = button->click();
        return std::nullopt;
    });
    // REF is a single word here because the text follows it, so an object with blanks in its name
    // cannot be named directly. With no text after REF the input is set to an empty string.
    addCommand("type", [this](std::string_view args, json&) -> std::optional<std::string> {
        const std::string ref(nextWord(args));
        std::string error;
        Object* object = resolve(ref, error);
        if (!object) {
            return error;
        }
        auto* input = object->getComponent<TextInput>();
        if (!input) {
            return "'" + object->name() + "' has no text input";
        }
        const auto text = parseText(args);
        if (!text) {
            return "TEXT must be the rest of the line or a JSON string";
        }
        input->setText(*text);
        return std::nullopt;
    });
    addCommand("text", [this](std::string_view args, json& reply) -> std::optional<std::string> {
        std::string error;
        Object* object = resolve(args, error);
        if (!object) {
            return error;
        }
        // The object's own label wins, then that of its first child, which suits a button with its
        // caption beneath it. Later children are not searched. The object's own text input comes
        // last, so a label on the first child hides it.
        const Label* label = object->getComponent<Label>();
        if (!label && object->childCount() > 0) {
            label = object->child(0)->getComponent<Label>();
        }
        if (label) {
            reply["text"] = label->text;
            return std::nullopt;
        }
        if (const auto* input = object->getComponent<TextInput>()) {
            reply["text"] = input->text;
            return std::nullopt;
        }
        return "'" + object->name() + "' has no label (nor its first child)";
    });
    addCommand("shown", [this](std::string_view args, json& reply) -> std::optional<std::string> {
        std::string error;
        Object* object = resolve(args, error);
        if (!object) {
            // Inactive objects are not found by name or tag: a path still finds them.
            return error;
        }
        reply["shown"] = object->activeInHierarchy();
        return std::nullopt;
    });
    addCommand("value", [this](std::string_view args, json& reply) -> std::optional<std::string> {
        std::string error;
        Object* object = resolve(args, error);
        if (!object) {
            return error;
        }
        const auto* slider = object->getComponent<Slider>();
        if (!slider) {
            return "'" + object->name() + "' has no slider";
        }
        reply["value"] = slider->value;
        return std::nullopt;
    });
    addCommand("get", [this](std::string_view args, json& reply) -> std::optional<std::string> {
        // The store is asked for on each call and not kept, so setDataStore may be called after
        // construction. Both an unset function and one that returns null end in the same error.
        Reflected* store = store_ ? store_() : nullptr;
        if (!store) {
            return "no player data store in this build";
        }
        const std::string field(trim(args));
        json value;
        if (!fieldToJson(*store, field, value)) {
            return "no store field '" + field + "'";
        }
        reply["value"] = value;
        return std::nullopt;
    });
    addCommand("set", [this](std::string_view args, json&) -> std::optional<std::string> {
        Reflected* store = store_ ? store_() : nullptr;
        if (!store) {
            return "no player data store in this build";
        }
        const std::string field(nextWord(args));
        json value;
        try {
            // Text values need their JSON quotes here, unlike in `type`. A missing value is an
            // empty text, which fails to parse and so gives the usage line too.
            value = json::parse(args);
        } catch (const std::exception&) {
            return "usage: set FIELD JSON";
        }
        std::string error;
        // Store fields are set without access to scene objects: this resolver reports failure for
        // whatever reference setField asks it to look up.
        const RefResolver none = [](const std::string&, bool& ok) -> Object* {
            ok = false;
            return nullptr;
        };
        if (!setField(*store, field, value, none, error)) {
            return error;
        }
        return std::nullopt;
    });
    addCommand("static", [this](std::string_view args, json& reply) -> std::optional<std::string> {
        const std::string name(nextWord(args));
        const auto slot = engine_.statics().find(name);
        if (!slot) {
            return "no process-wide value '" + name + "'";
        }
        // With no value the slot is only read; isEdit draws the same line, so the two must stay in
        // step or a write would go by without its scope.
        if (trim(args).empty()) {
            std::visit([&](auto* p) { reply["value"] = *p; }, *slot);
            return std::nullopt;
        }
        json value;
        try {
            value = json::parse(args);
        } catch (const std::exception&) {
            return "usage: static CLASS.FIELD [JSON]";
        }
        std::optional<std::string> error;
        // The slot holds a pointer whose type says what the value is, and each type checks the
        // JSON before anything is written, so a rejected value leaves the old one in place. The
        // lambda returns nothing, so failures travel through `error`.
        std::visit(
            [&](auto* p) {
                using V = std::remove_pointer_t<decltype(p)>;
                if constexpr (std::is_same_v<V, std::string>) {
                    if (!value.is_string()) {
                        error = "expected a string";
                        return;
                    }
                } else if constexpr (std::is_same_v<V, bool>) {
                    if (!value.is_boolean()) {
                        error = "expected true or false";
                        return;
                    }
                } else if constexpr (std::is_same_v<V, std::int32_t>) {
                    // The checked integer is stored directly, and the branch returns before the
                    // general conversion below. 2147483648, one past the largest 32-bit value, is
                    // the kind of number that must end in the error.
                    const auto whole = int32Of(value);
                    if (!whole) {
                        error = "expected a 32-bit integer";
                        return;
                    }
                    *p = *whole;
                    reply["value"] = *p;
                    return;
                } else if (!value.is_number()) {
                    error = "expected a number";
                    return;
                }
                *p = value.get<V>();
                // The reply is read back from the slot, so the caller sees the value as its type
                // holds it and not as it was typed.
                reply["value"] = *p;
            },
            *slot);
        return error;
    });
    addCommand("log", [this](std::string_view, json& reply) -> std::optional<std::string> {
        reply["lines"] = engine_.log().takeLines();
        return std::nullopt;
    });
    addCommand("requests", [this](std::string_view, json& reply) -> std::optional<std::string> {
        json list = json::array();
        for (const auto& sent : engine_.http().takeSent()) {
            // Pairs in an array keep the order of the fields and any repeated names; a JSON object
            // would lose both.
            json fields = json::array();
            for (const auto& [name, value] : sent.fields) {
                fields.push_back(json::array({name, value}));
            }
            list.push_back({{"path", sent.path}, {"fields", fields}});
        }
        reply["requests"] = list;
        return std::nullopt;
    });
    addCommand("sounds", [this](std::string_view, json& reply) -> std::optional<std::string> {
        reply["sounds"] = engine_.audio().takePlayed();
        return std::nullopt;
    });
    addCommand("timescale", [this](std::string_view, json& reply) -> std::optional<std::string> {
        reply["timescale"] = engine_.timeScale();
        return std::nullopt;
    });
    addCommand("time", [this](std::string_view, json& reply) -> std::optional<std::string> {
        reply["time"] = engine_.time();
        reply["frame"] = engine_.frameCount();
        return std::nullopt;
    });
    addCommand("find", [this](std::string_view args, json& reply) -> std::optional<std::string> {
        std::string error;
        Object* object = resolve(args, error);
        if (!object) {
            return error;
        }
        reply["name"] = object->name();
        reply["path"] = object->path();
        reply["id"] = object->instanceId();
        reply["tag"] = object->tag();
        reply["active"] = object->activeInHierarchy();
        reply["position"] = vec(object->position());
        return std::nullopt;
    });
    addCommand("help", [this](std::string_view args, json& reply) -> std::optional<std::string> {
        auto usageOf = [this](std::string_view name) -> std::string {
            // A usage given to addCommand comes first, then the table of known ones, and last the
            // bare name, so a command without any text still shows up in the list.
            if (const auto own = usages_.find(name); own != usages_.end()) {
                return own->second;
            }
            const auto& known = knownUsages();
            const auto it = known.find(name);
            return it != known.end() ? std::string(it->second) : std::string(name);
        };
        std::string_view rest = args;
        const std::string_view name = nextWord(rest);
        if (!name.empty()) {
            if (commands_.find(name) == commands_.end()) {
                return "unknown command '" + std::string(name) + "' (help lists them)";
            }
            reply["usage"] = usageOf(name);
            return std::nullopt;
        }
        json list = json::array();
        // commands_ is an ordered map, so the list comes out sorted by name, and it holds just the
        // commands registered in this driver.
        for (const auto& [command, run] : commands_) {
            list.push_back(usageOf(command));
        }
        reply["commands"] = std::move(list);
        reply["references"] = "REF: #Tag, Class.field, /Root/Child, @Template, Name";
        return std::nullopt;
    });
    // Only the flag is set, and the reply is still sent as usual; whoever feeds lines to handle
    // has to ask quitRequested and stop.
    addCommand("quit", [this](std::string_view, json&) -> std::optional<std::string> {
        quit_ = true;
        return std::nullopt;
    });
}

}  // namespace tarn
