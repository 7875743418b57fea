/*
 * Binds the generic journal recorder and player to the game through one set of callbacks, which
 * tell them which scenes count, what to save at the start, how to put it back and how to sum up
 * the end. Start values travel as pairs of name and JSON text, taken from the player data store,
 * the process-wide values and the advert settings. The same pairs, together with the object tree,
 * feed the state hash that a finished replay is compared by. Playing a journal pauses the recorder
 * first, then builds a player, which restart and seek reuse. The driver commands at the end sit on
 * top of that and add no state of their own.
 */
#include "app/RaidJournal.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/Driver.h"
#include "core/DataBase.h"
#include "core/SceneNames.h"
#include "platform/adverts/Adverts.h"
#include "platform/scene/FieldIO.h"

#ifndef TARN_GAME_VERSION
// Used when the build defines no version. The text goes into contentVersion, so two builds without
// one are told apart by their scene hash alone.
#define TARN_GAME_VERSION "0"
#endif

namespace tarn {
namespace {

using nlohmann::json;

// Matched by exact name in the `journaled` callback; a raid scene left out of this list is played
// without a journal.
constexpr const char* kRaidScenes[] = {kScenePlayerOut, kScenePlayerTourist};
// The password stays out of journals and out of the state they reach.
constexpr std::string_view kSecretField = "mePwd";

// Running 64-bit FNV-1a hash: each byte is xored in first and the multiplication follows, wrapping
// modulo 2^64. The result depends on order, so callers must feed the same things in the same
// sequence to get comparable hashes.
class Fnv {
  public:
    void bytes(const void* data, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            hash_ = (hash_ ^ p[i]) * 0x100000001b3ULL;
        }
    }
    // The length goes in ahead of the characters so that neighbouring texts cannot run together:
    // "ab" then "c" hashes differently from "a" then "bc", though the characters are the same.
    void text(std::string_view s) {
        const std::uint64_t size = s.size();
        bytes(&size, sizeof size);
        bytes(s.data(), s.size());
    }
    // Hashes the bit pattern, not the numeric value: the slightest rounding difference changes the
    // hash, and 0.0 and -0.0 count as different.
    void number(float v) { bytes(&v, sizeof v); }
    std::uint64_t value() const { return hash_; }
    std::string hex() const {
        // Sixteen digits and the terminating null; the format pads with leading zeros, so the text
        // has the same length for any hash.
        char out[17];
        std::snprintf(out, sizeof out, "%016" PRIx64, hash_);
        return out;
    }

  private:
    std::uint64_t hash_ = 0xcbf29ce484222325ULL;
};

// Resolver for store fields, which are restored without a scene to look objects up in: any object
// reference is answered with a failure.
const RefResolver kNoObjects = [](const std::string&, bool& ok) -> Object* {
    ok = false;
    return nullptr;
};

// The store as JSON text by field name, for both the journal's start and the state hash. The json
// object keeps its keys sorted, so the order does not depend on how the fields are declared. A
// string keeps its quotes: abc is stored as "abc".
JournalValues storeValues() {
    JournalValues values;
    const json fields = fieldsToJson(DataBase::GetInstance());
    for (const auto& [name, value] : fields.items()) {
        if (name != kSecretField) {
            values.emplace_back(name, value.dump());
        }
    }
    return values;
}

// How the advert provider answers is outside input too, set before the raid.
constexpr std::string_view kAdvertFill = "AdNetwork.";

// The two advert settings come first under a prefix of their own, which is how restoreStatic tells
// them from the engine's process-wide values that follow. A new advert setting has to be added in
// both functions.
JournalValues staticValues(Engine& engine) {
    JournalValues values;
    const LocalAdConfig& ads = Adverts::of(engine).network().config();
    values.emplace_back(std::string(kAdvertFill) + "rewardedFill",
                        json(static_cast<int>(ads.rewardedFill)).dump());
    values.emplace_back(std::string(kAdvertFill) + "fullScreenFill",
                        json(static_cast<int>(ads.fullScreenFill)).dump());
    for (const std::string& name : engine.statics().names()) {
        const auto slot = engine.statics().find(name);
        if (!slot) {
            continue;
        }
        json value;
        // The slot holds a pointer to one of several types; the visit turns whichever it is into
        // the matching JSON type.
        std::visit([&](auto* p) { value = *p; }, *slot);
        values.emplace_back(name, value.dump());
    }
    return values;
}

// Puts back one value written by staticValues. It is assigned once its type or range has been
// checked; on false that value is unchanged and `error` says why.
bool restoreStatic(Engine& engine, const std::string& name, const json& value, std::string& error) {
    if (name.starts_with(kAdvertFill)) {
        const auto fill = int32Of(value);
        // The number is cast to the enum below, so it must lie between 0 and NoAnswer. An
        // enumerator placed after NoAnswer would be refused here until this bound moves.
        if (!fill || *fill < 0 || *fill > static_cast<int>(AdFill::NoAnswer)) {
            error = "the journal's value of '" + name + "' is no advert fill";
            return false;
        }
        LocalAdConfig& ads = Adverts::of(engine).network().config();
        const std::string_view what = std::string_view(name).substr(kAdvertFill.size());
        if (what == "rewardedFill") {
            ads.rewardedFill = static_cast<AdFill>(*fill);
        } else if (what == "fullScreenFill") {
            ads.fullScreenFill = static_cast<AdFill>(*fill);
        } else {
            error = "this build has no advert setting '" + name + "'";
            return false;
        }
        return true;
    }
    const auto slot = engine.statics().find(name);
    if (!slot) {
        error = "this build has no process-wide value '" + name + "'";
        return false;
    }
    bool ok = true;
    std::visit(
        [&](auto* p) {
            using V = std::remove_pointer_t<decltype(p)>;
            // The JSON type must match the slot's type, since get would throw on a mismatch or
            // quietly convert. The last branch takes any JSON number, so a whole 3 fits a
            // floating-point value; true does not, as JSON booleans are not numbers.
            if constexpr (std::is_same_v<V, std::string>) {
                ok = value.is_string();
            } else if constexpr (std::is_same_v<V, bool>) {
                ok = value.is_boolean();
            } else if constexpr (std::is_same_v<V, std::int32_t>) {
                ok = int32Of(value).has_value();
            } else {
                ok = value.is_number();
            }
            if (ok) {
                *p = value.get<V>();
            }
        },
        *slot);
    if (!ok) {
        error = "the journal's value of '" + name + "' does not fit it";
    }
    return ok;
}

bool restoreStart(Engine& engine, const JournalStart& start, std::string& error) {
    // Parsed and checked first, then assigned: a bad journal leaves the store as it was.
    std::vector<std::pair<std::string, json>> store, statics;
    // Damaged text makes parse throw; caught here, it becomes an ordinary error before anything
    // has been touched.
    try {
        for (const auto& [name, text] : start.store) {
            store.emplace_back(name, json::parse(text));
        }
        for (const auto& [name, text] : start.statics) {
            statics.emplace_back(name, json::parse(text));
        }
    } catch (const std::exception&) {
        error = "damaged journal: a start value is not JSON";
        return false;
    }
    // Fields are set on a copy of the live store, so one the journal does not name keeps its
    // present value, and a field that fails to fit spoils the copy alone.
    DataBase trial = DataBase::GetInstance();
    for (const auto& [name, value] : store) {
        // A journal that names the password field is refused outright, before setField sees it.
        if (name == kSecretField || !setField(trial, name, value, kNoObjects, error)) {
            // The right-hand side is built before the assignment, so setField's own reason is
            // still in `error` and ends up after the colon.
            error = "the journal's store field '" + name + "' does not fit this build" +
                    (error.empty() ? "" : ": " + error);
            return false;
        }
    }
    for (const auto& [name, value] : statics) {
        if (!name.starts_with(kAdvertFill) && !engine.statics().find(name)) {
            error = "this build has no process-wide value '" + name + "'";
            return false;
        }
    }
    DataBase& live = DataBase::GetInstance();
    // The password of the running session is carried across the replacement of the store; a replay
    // never changes it.
    std::string password = std::move(live.mePwd);
    live = std::move(trial);
    live.mePwd = std::move(password);
    for (const auto& [name, value] : statics) {
        if (!restoreStatic(engine, name, value, error)) {
            return false;
        }
    }
    return true;
}

// Walks the object, its components and then its children, depth first. A destroyed object is
// skipped with everything below it. The active flag and transform are the object's own, not
// inherited ones, so moving a parent changes the hash through the parent alone.
void hashObject(Fnv& h, const Object& object) {
    if (object.isDestroyed()) {
        return;
    }
    h.text(object.name());
    h.text(object.tag());
    const unsigned char active = object.activeSelf() ? 1 : 0;
    h.bytes(&active, 1);
    const Vec3 p = object.localPosition();
    const Quat q = object.localRotation();
    const Vec3 s = object.localScale();
    for (const float v : {p.x, p.y, p.z, q.x, q.y, q.z, q.w, s.x, s.y, s.z}) {
        h.number(v);
    }
    for (const auto& component : object.components()) {
        h.text(component->className());
        h.text(fieldsToJson(*component).dump());
    }
    for (const auto& child : object.children()) {
        hashObject(h, *child);
    }
}

}  // namespace

std::string contentVersion(Engine& engine) {
    static std::string cached;
    static std::filesystem::path cachedFor;
    // The scene name is a dummy: only the folder of the resulting path is wanted.
    const std::filesystem::path scenes = engine.resources().scenePath("x").parent_path();
    // Hashing reads every scene file in full, so the result is kept for the life of the process.
    // It is worked out anew when the folder changes, not when a file in it does.
    if (!cached.empty() && cachedFor == scenes) {
        return cached;
    }
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(scenes, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file()) {
            files.push_back(it->path());
        }
    }
    // Directory order is unspecified and may differ between machines; without the sort, equal
    // files could give different hashes.
    std::sort(files.begin(), files.end());
    Fnv h;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream data;
        data << in.rdbuf();
        // Paths are taken relative to the scene folder and with forward slashes, so the place of
        // installation does not enter the hash.
        h.text(std::filesystem::relative(file, scenes).generic_string());
        h.text(data.str());
    }
    cached = std::string("tarn ") + TARN_GAME_VERSION + " scenes " + h.hex();
    cachedFor = scenes;
    return cached;
}

// Feeds objects, then store, then process-wide values. Changing that order, or what goes in,
// changes every hash, and the end hashes in journals already saved would no longer match.
std::string stateHash(Engine& engine) {
    Fnv h;
    // Roots by name: objects kept across loads sit wherever the run that made them put them.
    std::vector<const Object*> roots;
    for (const auto& root : engine.roots()) {
        roots.push_back(root.get());
    }
    // The stable sort leaves roots of equal name in the engine's order, which therefore still
    // counts.
    std::stable_sort(roots.begin(), roots.end(),
                     [](const Object* a, const Object* b) { return a->name() < b->name(); });
    for (const Object* root : roots) {
        hashObject(h, *root);
    }
    for (const auto& [name, value] : storeValues()) {
        h.text(name);
        h.text(value);
    }
    for (const auto& [name, value] : staticValues(engine)) {
        h.text(name);
        h.text(value);
    }
    return h.hex();
}

// The callbacks capture this object and read driver_ and saveDirectory_ when called, so both
// setters take effect without rebuilding the recorder.
RaidJournal::RaidJournal(Engine& engine, Driver* driver)
    : engine_(engine),
      driver_(driver),
      recorder_(std::make_unique<JournalRecorder>(engine, game())) {}

// Recorder and player were handed callbacks into this object, so they go while its other members
// still exist.
RaidJournal::~RaidJournal() {
    player_.reset();
    recorder_.reset();
}

// Builds a fresh set of callbacks for each user: one for the recorder, one for each player.
JournalGame RaidJournal::game() {
    JournalGame g;
    g.journaled = [](const std::string& scene) {
        return std::find(std::begin(kRaidScenes), std::end(kRaidScenes), scene) !=
               std::end(kRaidScenes);
    };
    g.capture = [this](JournalStart& start) {
        start.store = storeValues();
        start.statics = staticValues(engine_);
        const DataBase& store = DataBase::GetInstance();
        start.raider = store.meUID;
        start.target = store.eyUID;
    };
    g.restore = [this](const JournalStart& start, std::string& error) {
        return restoreStart(engine_, start, error);
    };
    g.contentVersion = [this] { return contentVersion(engine_); };
    g.stateHash = [this] { return stateHash(engine_); };
    g.outcome = [] {
        const DataBase& store = DataBase::GetInstance();
        return JournalValues{{"intEarnGold", json(store.intEarnGold).dump()},
                             {"intBlood", json(store.intBlood).dump()},
                             {"meBlood", json(store.meBlood).dump()},
                             {"boolSuccess", json(store.boolSuccess).dump()},
                             {"isPlayerDeath", json(store.isPlayerDeath).dump()}};
    };
    // Names have a resolution of one second, so a second raid ending within it gets "-2" before
    // the extension, the next "-3", rather than overwriting the first. A failed write is logged
    // and the game goes on.
    g.ended = [this](const Journal& journal) {
        if (saveDirectory_.empty()) {
            return;
        }
        std::error_code ec;
        std::filesystem::create_directories(saveDirectory_, ec);
        const std::time_t now = std::time(nullptr);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::localtime(&now));
        std::filesystem::path file = saveDirectory_ / ("raid-" + std::string(stamp) + ".journal");
        for (int n = 2; std::filesystem::exists(file, ec); ++n) {
            file = saveDirectory_ /
                   ("raid-" + std::string(stamp) + "-" + std::to_string(n) + ".journal");
        }
        std::string error;
        if (saveJournal(journal, file, error)) {
            engine_.log().info("raid journal written to " + file.string());
        } else {
            engine_.log().error("raid journal not written: " + error);
        }
    };
    g.script = [this](const std::string& line, std::string& error) {
        if (driver_ == nullptr) {
            error = "no driver to run it";
            return false;
        }
        // Parsing with exceptions off turns malformed text into a value that is no object,
        // reported as "no reply". A reply without "ok" counts as failed.
        const json reply = json::parse(driver_->handle(line), nullptr, false);
        if (!reply.is_object() || !reply.value("ok", false)) {
            error = reply.is_object() ? reply.value("error", "") : "no reply";
            return false;
        }
        return true;
    };
    return g;
}

std::filesystem::path RaidJournal::defaultSaveDirectory() {
    const char* state = std::getenv("XDG_STATE_HOME");
    // Only an absolute path is accepted; unset, empty or relative values fall through to HOME, and
    // without HOME to the current directory.
    if (state != nullptr && *state == '/') {
        return std::filesystem::path(state) / "tarn" / "journals";
    }
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : ".") / ".local" / "state" / "tarn" /
           "journals";
}

bool RaidJournal::play(Journal journal, std::string& error) {
    // Must come before the start, which loads a raid scene: a running recorder would journal the
    // replay as a new raid.
    recorder_->setPaused(true);
    player_ = std::make_unique<JournalPlayer>(engine_, game(), std::move(journal));
    if (!player_->start(error)) {
        // With the player gone, player() is null and restart reports that there is no replay.
        player_.reset();
        return false;
    }
    return true;
}

bool RaidJournal::play(const std::filesystem::path& file, std::string& error) {
    auto journal = loadJournal(file, error);
    return journal && play(std::move(*journal), error);
}

bool RaidJournal::restart(std::string& error) {
    if (!player_) {
        error = "no replay to restart";
        return false;
    }
    // The player keeps its journal, so nothing is read from disk again. Unlike play, a failed
    // start leaves the player in place.
    return player_->start(error);
}

// A state can only be reached by running the frames before it, so going back costs as much as
// going forward: at frame 500, seek(200) starts over and runs 200 frames. A `frame` past the end
// stops where the replay does and still succeeds, unless the player reports an error.
bool RaidJournal::seek(std::uint64_t frame, std::string& error) {
    if (!restart(error)) {
        return false;
    }
    // Turned off only after the restart has succeeded, so the early return above cannot leave the
    // screen undrawn.
    engine_.setRendering(false);
    while (player_->playing() && player_->framesPlayed() < frame) {
        engine_.runFrame();
    }
    engine_.setRendering(true);
    if (!player_->error().empty()) {
        error = player_->error();
        return false;
    }
    return true;
}

// The commands hold references to the journal and the engine, so both must outlive their use by
// the driver. A handler returns nothing on success and the error text otherwise.
void addJournalCommands(Driver& driver, RaidJournal& journal) {
    Engine& engine = driver.engine();
    driver.addCommand("journal",
                      [&journal](std::string_view args, json& reply) -> std::optional<std::string> {
                          const std::string word(nextWord(args));
                          const JournalRecorder& recorder = journal.recorder();
                          if (!recorder.hasJournal()) {
                              return "no raid has been journaled yet";
                          }
                          // Taken once, so the figures reported or saved below all describe the
                          // same moment, even while a raid is being recorded.
                          const Journal current = recorder.taken();
                          if (word.empty()) {
                              reply["frames"] = current.frames();
                              reply["seconds"] = current.seconds();
                              reply["bytes"] = encodeJournal(current).size();
                              reply["scene"] = current.start.scene;
                              reply["seed"] = current.start.seed;
                              reply["recording"] = recorder.recording();
                              reply["ended"] = current.ended;
                              reply["hash"] = current.endHash;
                              json outcome = json::object();
                              for (const auto& [name, value] : current.outcome) {
                                  // Outcome values are stored as JSON text; parsing them puts real
                                  // numbers and booleans in the reply instead of quoted strings.
                                  outcome[name] = json::parse(value, nullptr, false);
                              }
                              reply["outcome"] = outcome;
                              return std::nullopt;
                          }
                          if (word != "save") {
                              return "usage: journal [save FILE]";
                          }
                          const auto file = parseText(args);
                          if (!file || file->empty()) {
                              return "usage: journal save FILE";
                          }
                          std::string error;
                          if (!saveJournal(current, *file, error)) {
                              return error;
                          }
                          reply["file"] = *file;
                          reply["frames"] = current.frames();
                          reply["bytes"] = std::filesystem::file_size(*file);
                          return std::nullopt;
                      });
    driver.addCommand(
        "replay",
        [&journal, &engine](std::string_view args, json& reply) -> std::optional<std::string> {
            const auto file = parseText(args);
            if (file && !file->empty()) {
                std::string error;
                if (!journal.play(std::filesystem::path(*file), error)) {
                    return error;
                }
            }
            // Reached with or without a file: starting a replay answers with its standing right
            // after the start and does not wait for the end. A later `replay` without a file shows
            // the progress.
            const JournalPlayer* player = journal.player();
            if (player == nullptr) {
                return "usage: replay FILE";
            }
            reply["scene"] = engine.scenes().activeName();
            reply["frames"] = player->frames();
            reply["played"] = player->framesPlayed();
            reply["playing"] = player->playing();
            if (!player->error().empty()) {
                reply["error"] = player->error();
            }
            // The hash can be compared only at the end, since the journal's endHash describes the
            // state there.
            if (player->finished()) {
                reply["hash"] = player->reachedHash();
                reply["expected"] = player->journal().endHash;
                reply["matches"] = player->reachedHash() == player->journal().endHash;
            }
            return std::nullopt;
        });
    driver.addCommand("statehash",
                      [&engine](std::string_view, json& reply) -> std::optional<std::string> {
                          reply["hash"] = stateHash(engine);
                          // The frame number goes with the hash because two runs can be compared
                          // only at the same point.
                          reply["frame"] = engine.frameCount();
                          return std::nullopt;
                      });
}

}  // namespace tarn
