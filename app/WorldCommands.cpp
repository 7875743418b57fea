/*
 * Driver commands that act on the running scene and ask about it: moving the joystick, pressing
 * controls, finding and placing objects, casting rays and steering the advert network. Each one
 * first splits and checks its words, then finds its target, and only then changes anything, so a
 * usage error leaves the scene as it was. The answer goes into the JSON reply, and a returned text
 * means failure. Where a command sets a value that the scene may adjust, the reply reads it back
 * from the scene.
 */
#include "app/WorldCommands.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "app/Driver.h"
#include "platform/adverts/Adverts.h"
#include "platform/navigation/NavAgent.h"
#include "platform/physics/Physics.h"
#include "platform/ui/Joystick.h"

namespace tarn {

namespace {

using nlohmann::json;

// The whole word must be a number, so "1.5m" is refused. std::from_chars also reads "inf" and
// "nan", which the finite test keeps out of positions and directions.
std::optional<float> parseFloat(std::string_view word) {
    float value = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (word.empty() || ec != std::errc() || end != word.data() + word.size() ||
        !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Exactly `count` numbers, then nothing but optional ones up to `most`.
std::optional<std::vector<float>> numbers(std::string_view args, std::size_t count,
                                          std::size_t most) {
    // With a count of 3 and a most of 4, three or four numbers pass; two fail the test after the
    // loop, and a fifth fails inside it. `args` is a copy of the caller's view, so the caller's
    // own position in the text does not move.
    std::vector<float> out;
    for (std::string_view word = nextWord(args); !word.empty(); word = nextWord(args)) {
        const auto value = parseFloat(word);
        // The size is tested before the word is added, so the list never grows past `most`.
        if (!value || out.size() == most) {
            return std::nullopt;
        }
        out.push_back(*value);
    }
    if (out.size() < count) {
        return std::nullopt;
    }
    return out;
}

json vec(Vec3 v) {
    return json::array({v.x, v.y, v.z});
}

// Takes the middle of the stick's background, or of the stick itself if it has none. A rectangle
// from (100, 100) to (300, 300) gives (200, 200).
Vec2 centreOf(const Joystick& stick) {
    const Widget* base = stick.background ? stick.background.get() : &stick;
    const Rect rect = base->screenRect(stick.screenSize);
    return (rect.min + rect.max) * 0.5f;
}

}  // namespace

// The handlers hold references to the driver and its engine, which must live as long as the
// commands can be called.
void addWorldCommands(Driver& driver) {
    Engine& engine = driver.engine();

    driver.addCommand("stick",
                      [&engine](std::string_view args, json& reply) -> std::optional<std::string> {
                          const auto v = numbers(args, 2, 2);
                          // The length is guaranteed by numbers, so both elements can be read once
                          // `v` is known to hold a value.
                          if (!v || (*v)[0] < -1 || (*v)[0] > 1 || (*v)[1] < -1 || (*v)[1] > 1) {
                              return "usage: stick H V (each from -1 to 1)";
                          }
                          auto* stick = engine.findComponent<Joystick>();
                          if (stick == nullptr) {
                              return "no joystick in the scene";
                          }
                          stick->setInput({(*v)[0], (*v)[1]});
                          // Read from the stick after the input is set, so the reply shows what
                          // the game's code will get from it.
                          reply["horizontal"] = stick->Horizontal();
                          reply["vertical"] = stick->Vertical();
                          return std::nullopt;
                      });

    // Makes the handler for both press and release, which differ only in `down`. The inner lambda
    // copies that flag, because the parameter is gone by the time the command runs. A joystick on
    // the object is tried first, so a pointer trigger beside it is not reached.
    auto pointer = [&driver](bool down) {
        return [&driver, down](std::string_view args, json& reply) -> std::optional<std::string> {
            std::string error;
            Object* object = driver.resolve(args, error);
            if (object == nullptr) {
                return error;
            }
            if (auto* stick = object->getComponent<Joystick>()) {
                const Vec2 centre = centreOf(*stick);
                down ? stick->pointerDown(centre) : stick->pointerUp(centre);
                reply["control"] = "joystick";
                return std::nullopt;
            }
            if (auto* trigger = object->getComponent<PointerTrigger>()) {
                // A refusal by the trigger is reported as an error, so a script does not take a
                // press without effect for a success.
                const bool acted = down ? trigger->pointerDown() : trigger->pointerUp();
                if (!acted) {
                    return "control '" + object->name() + "' is not interactable or not active";
                }
                reply["control"] = "pointer";
                return std::nullopt;
            }
            return "object '" + object->name() + "' has no pointer control";
        };
    };
    driver.addCommand("press", pointer(true));
    driver.addCommand("release", pointer(false));

    driver.addCommand("objects",
                      [&engine](std::string_view args, json& reply) -> std::optional<std::string> {
                          // nextWord moves `args` past the word it returns, so the second call
                          // finds anything after the tag. Exactly one word is accepted.
                          const std::string tag(nextWord(args));
                          if (tag.empty() || !nextWord(args).empty()) {
                              return "usage: objects TAG";
                          }
                          json list = json::array();
                          for (const Object* o : engine.findAllWithTag(tag, true)) {
                              // Several objects can share a name, so the instance id is given as
                              // well to tell them apart.
                              list.push_back({{"name", o->name()},
                                              {"id", o->instanceId()},
                                              {"position", vec(o->position())},
                                              {"active", o->activeInHierarchy()}});
                          }
                          reply["objects"] = list;
                          return std::nullopt;
                      });

    driver.addCommand(
        "place", [&driver](std::string_view args, json& reply) -> std::optional<std::string> {
            // The reference has to be taken off first; numbers then sees only the coordinates and
            // would refuse the reference as a number.
            const std::string ref(nextWord(args));
            const auto v = numbers(args, 3, 4);
            if (ref.empty() || !v) {
                return "usage: place REF X Y Z [YAW]";
            }
            std::string error;
            Object* object = driver.resolve(ref, error);
            if (object == nullptr) {
                return error;
            }
            const Vec3 at{(*v)[0], (*v)[1], (*v)[2]};
            object->setPosition(at);
            // The yaw is optional: with three numbers the object keeps its rotation, with a fourth
            // it is turned about the up axis alone and any earlier tilt is replaced.
            if (v->size() == 4) {
                object->setRotation(Quat::angleAxis((*v)[3], Vec3::up()));
            }
            // An agent on the navigation mesh is warped to the same point, so that its own idea of
            // where it stands follows the object. An agent off the mesh is left alone and only the
            // object moves.
            if (auto* agent = object->getComponent<NavAgent>(); agent && agent->isOnNavMesh()) {
                agent->warp(at);
            }
            // Read after the warp, so it can differ from the point asked for.
            reply["position"] = vec(object->position());
            return std::nullopt;
        });

    driver.addCommand(
        "raycast", [&engine](std::string_view args, json& reply) -> std::optional<std::string> {
            const auto v = numbers(args, 6, 6);
            if (!v) {
                return "usage: raycast X Y Z DX DY DZ";
            }
            const Vec3 direction{(*v)[3], (*v)[4], (*v)[5]};
            // A direction this short has no usable heading. Other lengths are passed on as given,
            // without being normalised here.
            if (direction.length() < 1e-6f) {
                return "raycast: the direction must not be zero";
            }
            const auto hit = Physics::of(engine).raycast({(*v)[0], (*v)[1], (*v)[2]}, direction);
            // A miss is not an error: the reply then holds only "hit" as false, and the fields
            // below are there only for a hit.
            reply["hit"] = hit.has_value();
            if (hit) {
                reply["name"] = hit->object->name();
                reply["tag"] = hit->tag();
                reply["id"] = hit->object->instanceId();
                reply["point"] = vec(hit->point);
                reply["normal"] = vec(hit->normal);
                reply["distance"] = hit->distance;
            }
            return std::nullopt;
        });

    driver.addCommand(
        "ad", [&engine](std::string_view args, json& reply) -> std::optional<std::string> {
            // The first word picks the event and the rest become its arguments. "fill" and
            // "status" are handled here, and other events go to the network with their words.
            const std::string event(nextWord(args));
            std::vector<std::string> words;
            for (std::string_view w = nextWord(args); !w.empty(); w = nextWord(args)) {
                words.emplace_back(w);
            }
            AdNetwork& network = Adverts::of(engine).network();
            if (event == "fill") {
                // Checks the count before the words are indexed, and the advert kind before the
                // answer is looked at.
                if (words.size() != 2 || (words[0] != "rewarded" && words[0] != "fullscreen")) {
                    return "usage: ad fill rewarded|fullscreen fill|fail|silent";
                }
                // Has no value yet: each branch below either sets it or returns, so the assignment
                // after them never reads an unset one.
                AdFill fill;
                if (words[1] == "fill") {
                    fill = AdFill::Fill;
                } else if (words[1] == "fail") {
                    fill = AdFill::Fail;
                } else if (words[1] == "silent") {
                    fill = AdFill::NoAnswer;
                } else {
                    return "usage: ad fill rewarded|fullscreen fill|fail|silent";
                }
                (words[0] == "rewarded" ? network.config().rewardedFill
                                        : network.config().fullScreenFill) = fill;
            } else if (event == "status") {
                // Nothing to raise: the reply below says how things stand.
            } else if (event.empty()) {
                // An empty event has to be caught before the last branch, which would otherwise
                // raise it on the network.
                return "usage: ad EVENT [ARGS]";
            } else if (const std::string error = network.raise(event, words); !error.empty()) {
                return error;
            }
            // Reached by "fill", by "status" and by events the network accepted with an empty
            // error, so each success reports the network's state after the change.
            reply["unansweredLoads"] = network.unansweredLoads();
            reply["playing"] = network.playingVideo() != nullptr;
            reply["shown"] = network.videosShown();
            return std::nullopt;
        });
}

}  // namespace tarn
