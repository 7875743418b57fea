#pragma once

// The headless driver: one command per line in, one JSON line out. It is how tests, scripted QA
// and bots play the game, so its protocol (docs/driver.md) stays stable.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/scene/Engine.h"

namespace tarn {

class Driver {
  public:
    // A command gets the rest of its line; it fills `reply` (the "ok" key is added) or returns
    // an error text.
    using Command =
        std::function<std::optional<std::string>(std::string_view args, nlohmann::json& reply)>;

    explicit Driver(Engine& engine);

    // `usage` is what `help` shows for it ("NAME ARGS: what it does"); commands of the driver's
    // own protocol have theirs in a table.
    void addCommand(const std::string& name, Command command, std::string usage = {});
    // Sets where `get` and `set` find the player data store.
    void setDataStore(std::function<Reflected*()> store) { store_ = std::move(store); }

    // Runs one command line; returns the JSON reply line. Never throws.
    std::string handle(std::string_view line);
    bool quitRequested() const { return quit_; }

    // Object references: "#Tag", "Class.field", "/Root/Child/...", or a bare name.
    Object* resolve(std::string_view ref, std::string& error) const;
    Engine& engine() { return engine_; }

  private:
    void addBuiltins();

    Engine& engine_;
    std::map<std::string, Command, std::less<>> commands_;
    std::map<std::string, std::string, std::less<>> usages_;
    std::function<Reflected*()> store_;
    bool quit_ = false;
};

// Splits off the first word of `text`, skipping leading blanks.
std::string_view nextWord(std::string_view& text);
// TEXT as the rest of the line, or a JSON string when it starts with '"'.
std::optional<std::string> parseText(std::string_view text);

}  // namespace tarn
