// What the screen shows in the shipped scenes: shapes between the camera and the player are
// drawn see-through, so the player stays in sight on every walkable spot of the home city and the
// raid city; the driver's `visible` tells what an opaque shape hides and what lies outside the
// view, and `widgets` where the shown widgets lie. Headless, from the scene data, as the window
// draws it.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/Driver.h"
#include "app/Game.h"
#include "core/DataBase.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/scene/Engine.h"
#include "platform/ui/MeshRenderer.h"
#include "platform/ui/Sightline.h"

namespace tarn {
namespace {

using json = nlohmann::json;

class CameraViewTest : public ::testing::Test {
  protected:
    CameraViewTest() : engine(options()), driver(engine) {
        registerGame(engine);
        configureDriver(driver);
        DataBase& store = DataBase::GetInstance();
        store.meBlood = 5;
        store.meMoney = 1000;
        store.eyMoney = 0;
        store.eyBlood = 0;
        store.eyTowerInfo.clear();
        store.meTowerInfo.clear();
        store.isPlayerDeath = false;
    }
    static EngineOptions options() {
        EngineOptions o;
        o.assetsDir = std::string(TARN_SOURCE_DIR) + "/assets";
        o.preferencesFile = ::testing::TempDir() + "/camera-view-test-prefs.json";
        o.settings.language = "English";
        o.settings.serverBase = "http://127.0.0.1:9";
        return o;
    }
    json run(const std::string& line) {
        const json reply = json::parse(driver.handle(line));
        EXPECT_EQ(reply["ok"], true) << line << " -> " << reply;
        return reply;
    }
    void load(const std::string& scene) {
        ASSERT_EQ(run("load " + scene)["scene"], scene);
        run("frames 1");
    }
    // Puts the player there; the camera follows at the next physics step.
    void stand(float x, float z) {
        char line[96];
        std::snprintf(line, sizeof line, "place /Player %.2f 1 %.2f", x, z);
        run(line);
        run("frames 2");
    }
    Camera& camera() { return *engine.findPath("/MainCamera")->getComponent<Camera>(); }
    // Whether the player could stand there: nothing solid but the ground within his radius.
    bool standable(float x, float z) {
        for (Collider* c : Physics::of(engine).overlapSphere({x, 1, z}, 0.6f)) {
            if (!c->isTrigger && !dynamic_cast<TerrainCollider*>(c) &&
                c->object().name() != "Player") {
                return false;
            }
        }
        return true;
    }

    Engine engine;
    Driver driver;
};

TEST_F(CameraViewTest, VisibleTellsWhatTheCameraSees) {
    load("PlayerOut");
    // In the entrance court: the player in the middle of the view, the gate post before him.
    stand(58.84f, 140);
    const json player = run("visible /Player");
    EXPECT_EQ(player["visible"], true) << player;
    EXPECT_EQ(player["inView"], true);
    const auto rect = player["rect"];
    EXPECT_NEAR(rect[0].get<float>() + rect[2].get<float>() / 2, 640, 20) << rect;
    EXPECT_GT(rect[2].get<float>(), 20);

    struct Case {
        const char* what;
        const char* place;  // where the respawn disc is put
        bool inView, visible;
        const char* hiddenBy;
    };
    const Case cases[] = {
        {"in the open court", "place /RespawnPoint 52 1 136", true, true, ""},
        {"behind the north wall, off the line to the player", "place /RespawnPoint 40 1 126", true,
         false, "NorthWallWest"},
        {"behind the camera", "place /RespawnPoint 58.84 1 170", false, false, ""},
        {"far to the side", "place /RespawnPoint 160 1 120", false, false, ""},
        {"in the court with its renderer off", "place /RespawnPoint 52 1 136", true, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        run(c.place);
        engine.findPath("/RespawnPoint")
            ->setRendererEnabled(std::string(c.what).find("renderer off") == std::string::npos);
        const json seen = run("visible /RespawnPoint");
        EXPECT_EQ(seen["inView"], c.inView) << seen;
        EXPECT_EQ(seen["visible"], c.visible) << seen;
        if (*c.hiddenBy) {
            EXPECT_NE(std::find(seen["hiddenBy"].begin(), seen["hiddenBy"].end(), c.hiddenBy),
                      seen["hiddenBy"].end())
                << seen;
        }
    }

    const json bad = json::parse(driver.handle("visible /Nowhere"));
    EXPECT_EQ(bad["ok"], false);
    EXPECT_EQ(json::parse(driver.handle("visible"))["ok"], false);
}

TEST_F(CameraViewTest, WallsRoofsAndTowersBeforeThePlayerAreSeeThrough) {
    struct Case {
        const char* scene;
        float x, z;
        const char* screen;  // the shape between the camera and the player ("#tag": a clone)
    };
    const Case cases[] = {
        {"PlayerOut", 40, 124, "/NorthWallWest"},  // inside the wall, the camera outside it
        {"PlayerOut", 59, -13, "/TreasuryRoof"},   // in the treasury, at the gold
        {"PlayerOut", 58.84f, 88, "#tower"},       // just past a tower on the road
        {"PlayerIn", 59, -13, "/TreasuryRoof"},    // the home city's treasury
        {"PlayerIn", 30, -20, "/SouthWall"},       // the home camera looks north, from outside
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.scene) + " at " + std::to_string(c.x) + ", " +
                     std::to_string(c.z));
        DataBase::GetInstance().eyTowerInfo = "-1:Tower01(Clone):58.8:2.0:91.0]";
        load(c.scene);
        stand(c.x, c.z);
        const Object* screen =
            c.screen[0] == '#' ? engine.findWithTag(c.screen + 1) : engine.findPath(c.screen);
        ASSERT_NE(screen, nullptr);
        const CameraView view(camera());
        const Sightlines lines(view, *engine.findPath("/Player"));
        EXPECT_TRUE(screensFocus(*screen->getComponent<MeshRenderer>(), lines));
        EXPECT_EQ(run("visible /Player")["visible"], true);
        // Without the camera's focus the same shape would hide him.
        camera().focus = nullptr;
        const json hidden = run("visible /Player");
        EXPECT_EQ(hidden["visible"], false) << hidden;
        EXPECT_EQ(hidden["inView"], true);
        // What stands aside stays opaque: the gate posts are not in the way.
        EXPECT_FALSE(
            screensFocus(*engine.findPath("/GatePostEast")->getComponent<MeshRenderer>(), lines));
    }
}

// Every spot the player can stand on inside the walls (and in the raid's entrance court), on a
// 3-unit grid walked row by row, as a walk through every street would pass them.
TEST_F(CameraViewTest, ThePlayerStaysInSightOnEveryStreetOfBothCities) {
    struct Area {
        float x0, x1, z0, z1;
    };
    struct City {
        const char* scene;
        std::vector<Area> areas;
    };
    const City cities[] = {
        {"PlayerIn", {{-4, 132, -21, 126}}},
        {"PlayerOut", {{-4, 132, -21, 126}, {46, 72, 130, 152}}},
    };
    // The raid city with towers along its streets.
    DataBase::GetInstance().eyTowerInfo =
        "-1:Tower01(Clone):56.8:2.0:95.2]-2:Tower01(Clone):58.8:2.0:60.0]"
        "-3:Tower01(Clone):40.0:2.0:80.0]-4:Tower01(Clone):90.0:2.0:40.0]";
    for (const City& city : cities) {
        SCOPED_TRACE(city.scene);
        load(city.scene);
        int frames = 0, seen = 0, seenWithoutFading = 0;
        std::string missed;
        bool east = true;
        for (const Area& area : city.areas) {
            for (float z = area.z1; z >= area.z0; z -= 3, east = !east) {
                for (float i = 0; i <= (area.x1 - area.x0); i += 3) {
                    const float x = east ? area.x0 + i : area.x1 - i;
                    if (!standable(x, z)) {
                        continue;
                    }
                    stand(x, z);
                    ++frames;
                    const Object* focus = camera().focus.get();
                    ASSERT_NE(focus, nullptr);
                    if (run("visible /Player")["visible"] == true) {
                        ++seen;
                    } else if (missed.size() < 400) {
                        missed +=
                            " (" + std::to_string(int(x)) + "," + std::to_string(int(z)) + ")";
                    }
                    camera().focus = nullptr;
                    seenWithoutFading += run("visible /Player")["visible"] == true ? 1 : 0;
                    camera().focus = const_cast<Object*>(focus);
                }
            }
        }
        ASSERT_GT(frames, 1000);
        const double share = double(seen) / frames;
        std::printf(
            "%s: the player is visible in %d of %d spots (%.2f%%); %.2f%% without the "
            "see-through shapes\n",
            city.scene, seen, frames, 100 * share, 100.0 * seenWithoutFading / frames);
        EXPECT_GE(share, 0.99) << "hidden at" << missed;
    }
}

// Two faces in one plane, facing the same way and overlapping, flicker in stripes as the camera
// moves (the gate posts and the north wall's ends did). Boxes and planes of the shipped cities.
TEST_F(CameraViewTest, NoTwoShapesOfTheCitiesShareAFace) {
    struct Face {
        std::string name;
        int axis;            // 0 x, 1 y, 2 z
        int side;            // -1 or +1
        float at;            // the plane's coordinate
        float lo[2], hi[2];  // extent along the other two axes
        Vec3 color;
    };
    for (const char* scene : {"PlayerIn", "PlayerOut"}) {
        SCOPED_TRACE(scene);
        load(scene);
        std::vector<const MeshRenderer*> meshes;
        drawnMeshes(engine, meshes);
        std::vector<Face> faces;
        for (const MeshRenderer* mesh : meshes) {
            const auto shape = mesh->shape();
            const ShapeBounds b = boundsOf(*mesh);
            const bool upright =
                std::fabs(b.axis[0].x) > 0.9999f && std::fabs(b.axis[1].y) > 0.9999f;
            if (!upright || (shape != MeshRenderer::Primitive::Box &&
                             shape != MeshRenderer::Primitive::Plane)) {
                continue;
            }
            const float c[3] = {b.centre.x, b.centre.y, b.centre.z};
            const float h[3] = {b.half.x, b.half.y, b.half.z};
            for (int axis = 0; axis < 3; ++axis) {
                for (int side : {-1, 1}) {
                    // Undersides face the ground and are never seen.
                    if ((axis == 1 && side < 0) ||
                        (shape == MeshRenderer::Primitive::Plane && axis != 1)) {
                        continue;
                    }
                    Face f{mesh->object().name(),
                           axis,
                           side,
                           c[axis] + side * h[axis],
                           {},
                           {},
                           mesh->color};
                    int k = 0;
                    for (int other = 0; other < 3; ++other) {
                        if (other != axis) {
                            f.lo[k] = c[other] - h[other];
                            f.hi[k] = c[other] + h[other];
                            ++k;
                        }
                    }
                    faces.push_back(f);
                }
            }
        }
        for (std::size_t i = 0; i < faces.size(); ++i) {
            for (std::size_t j = i + 1; j < faces.size(); ++j) {
                const Face &a = faces[i], &b = faces[j];
                if (a.axis != b.axis || a.side != b.side || std::fabs(a.at - b.at) > 1e-3f ||
                    a.color == b.color) {
                    continue;
                }
                const float w = std::min(a.hi[0], b.hi[0]) - std::max(a.lo[0], b.lo[0]);
                const float d = std::min(a.hi[1], b.hi[1]) - std::max(a.lo[1], b.lo[1]);
                EXPECT_FALSE(w > 1e-3f && d > 1e-3f)
                    << a.name << " and " << b.name << " share a face at " << a.at << " on axis "
                    << a.axis;
            }
        }
    }
}

TEST_F(CameraViewTest, WidgetsListsTheShownWidgetsWhereTheyLie) {
    load("PlayerOut");
    const auto find = [](const json& list, const std::string& path) {
        for (const json& w : list) {
            if (w["path"] == path) {
                return w;
            }
        }
        return json();
    };
    json list = run("widgets")["widgets"];
    const json fire = find(list, "/RaidHud/FireButton");
    EXPECT_EQ(fire["kind"], "trigger");
    EXPECT_EQ(fire["rect"], json::parse("[1050.0, 480.0, 160.0, 160.0]")) << fire;
    EXPECT_TRUE(fire["modal"].is_null());
    EXPECT_EQ(find(list, "/RaidHud/Counters/BloodLabel")["kind"], "label");
    EXPECT_EQ(find(list, "/RaidHud/PlayerHealth")["kind"], "slider");
    EXPECT_TRUE(find(list, "/RaidCanvas/RuleMessage").is_null()) << "hidden panels are not listed";

    run("click /RaidCanvas/RuleButton");
    list = run("widgets")["widgets"];
    const json close = find(list, "/RaidCanvas/RuleMessage/RuleCloseButton");
    EXPECT_EQ(close["kind"], "button");
    EXPECT_EQ(close["modal"], "/RaidCanvas/RuleMessage");
    EXPECT_EQ(find(list, "/RaidCanvas/RuleMessage")["kind"], "panel");

    EXPECT_EQ(json::parse(driver.handle("widgets all"))["ok"], false);
}

}  // namespace
}  // namespace tarn
