// Aiming and firing in both 3D scenes: the sight line and its crosshairs, the raid's 48-unit
// and z 140 rules, eight rounds at most every 0.4 s, the 2.5 s reload, and the projectile's one
// push and impact normal.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/DataBase.h"
#include "platform/ui/Animator.h"
#include "player_fixture.h"
#include "world/RayCircle.h"
#include "world/RayCircleOut.h"

namespace tarn {
namespace {

using testing::PlayerWorld;

// Picks the weapon under test: RayCircle for Home, RayCircleOut for Raid.
enum class Scene { Home, Raid };

// The shooter at (0, 1, z) facing +z, his muzzle one unit ahead, and a target wall `distance`
// units beyond the muzzle (none when 0).
class Range {
  public:
    // Builds the scene and wires the weapon's public fields by hand. No frame runs here, so tests
    // run one before they read the counter or the crosshairs.
    Range(Scene scene, float distance, float z = 0, std::string targetTag = "Untagged")
        : scene_(scene) {
        counter_ = &w_.label("BulletCounter", "BulletCount");
        player_ = &w_.engine.createObject("Player");
        player_->setPosition({0, 1, z});
        animator_ = &player_->addComponent<Animator>();
        muzzle_ = &w_.engine.createObject("Muzzle", player_);
        muzzle_->setLocalPosition({0, 0, 1});
        white_ = &w_.engine.createObject("CrossHair");
        if (distance > 0) {
            // The distance is measured to the wall's near face. For z 0 and distance 20 the muzzle
            // is at 1 and the face at 21, so the wall, one unit thick, is centred at 21.5. Its 40
            // by 40 front still catches a slanted shot.
            const float face = z + 1 + distance;
            wall_ = &w_.solid("Target", targetTag, {0, 1, face + 0.5f}, {40, 40, 1});
        }
        if (scene == Scene::Home) {
            home_ = &player_->addComponent<RayCircle>();
            home_->crossHair = white_;
            home_->spawnPosition = muzzle_;
            // The template's tag is how shots() later finds what was fired.
            home_->gbProjectile = &w_.projectileTemplate("Projectile", "Bullet");
        } else {
            red_ = &w_.engine.createObject("CrossRedHair");
            heal_ = &w_.engine.createObject("HealHair");
            raid_ = &player_->addComponent<RayCircleOut>();
            raid_->crossHair = white_;
            raid_->crossRedHair = red_;
            raid_->healHair = heal_;
            raid_->spawnPosition = muzzle_;
            // The raid weapon has two templates with different tags, so the tag of a shot tells
            // which one the range rule chose.
            raid_->bulletYes = &w_.projectileTemplate("BulletYes", "Bullet");
            raid_->bulletNot = &w_.projectileTemplate("BulletNot", "BulletNot");
        }
    }

    // The constructor sets exactly one of home_ and raid_, so a null home_ means that raid_ is
    // valid.
    Component& weapon() { return home_ ? static_cast<Component&>(*home_) : *raid_; }
    std::int32_t rounds() const { return home_ ? home_->intBullet : raid_->intBullet; }
    bool aiming() const { return animator_->getBool("Aming"); }
    std::string counter() const { return counter_->text; }
    // Gathers both projectile tags, so a test can count shots without knowing which kind was
    // fired. The templates are not among them: the sky test expects an empty list while they
    // exist.
    std::vector<Object*> shots() {
        std::vector<Object*> all = w_.engine.findAllWithTag("Bullet");
        for (Object* o : w_.engine.findAllWithTag("BulletNot")) {
            all.push_back(o);
        }
        return all;
    }
    // Frames run with the fire button held until the magazine has dropped by one; the game
    // times of the shots.
    std::vector<double> holdFire(int frames) {
        std::vector<double> times;
        // The button state is shared and stays pressed after the return. A test that needs it
        // released sets it back to 0.
        ButtonEvent::intDown = 1;
        for (int i = 0; i < frames; ++i) {
            const std::int32_t before = rounds();
            w_.engine.runFrame();
            // A shot is seen as a drop in the round count across one frame. A reload raises the
            // count and is not taken for a shot.
            if (rounds() < before) {
                times.push_back(w_.engine.time());
            }
        }
        return times;
    }

    // The pointers below refer to objects made through this world, and Range does not delete them.
    // wall_ stays null without a target, red_ and heal_ in the home scene.
    PlayerWorld w_;
    Scene scene_;
    Label* counter_ = nullptr;
    Object* player_ = nullptr;
    Animator* animator_ = nullptr;
    Object* muzzle_ = nullptr;
    Object* white_ = nullptr;
    Object* red_ = nullptr;
    Object* heal_ = nullptr;
    Object* wall_ = nullptr;
    RayCircle* home_ = nullptr;
    RayCircleOut* raid_ = nullptr;
};

TEST(Aiming, RaidRangeRule) {
    // Unchanged means that the weapon neither moves nor switches either crosshair.
    enum Marker { White, Red, Unchanged };
    // Up to and including 48 units the marker is red, beyond that white; the heal marker is
    // already hidden at exactly 48. The z limit looks at the player and not the muzzle: at z 139.5
    // the muzzle is at 140.5, yet the marker is red. At exactly 140 the markers freeze while the
    // shot is still a Bullet, and at 141 the shot changes too.
    const struct {
        const char* what;
        float distance;
        float z;
        Marker marker;
        bool heal;
        const char* shot;  // the projectile's tag
    } cases[] = {
        {"20 units", 20, 0, Red, true, "Bullet"},
        {"exactly 48", 48, 0, Red, false, "Bullet"},
        {"48.5 units", 48.5f, 0, White, false, "BulletNot"},
        {"far off", 300, 0, White, false, "BulletNot"},
        {"20 units from z 141", 20, 141, Unchanged, false, "BulletNot"},
        {"20 units from z 140", 20, 140, Unchanged, false, "Bullet"},
        {"60 units from z 141", 60, 141, White, false, "BulletNot"},
        {"20 units from z 139.5", 20, 139.5f, Red, true, "Bullet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Range range(Scene::Raid, c.distance, c.z);
        // Both shown somewhere else, to tell "left as they were" apart.
        const Vec3 elsewhere{5, 5, 5};
        range.white_->setPosition(elsewhere);
        range.red_->setPosition(elsewhere);
        range.w_.engine.runFrame();
        // The aim point lies on the wall's face: from z 141 at 60 units it is 141 + 1 + 60 = 202.
        const Vec3 aimed{0, 1, c.z + 1 + c.distance};
        // The distance runs from the muzzle, one unit less than from the player.
        EXPECT_FLOAT_EQ(range.raid_->tempDictance, c.distance);
        EXPECT_EQ(range.heal_->activeSelf(), c.heal);
        switch (c.marker) {
            case White:
                EXPECT_TRUE(range.white_->rendererEnabled());
                EXPECT_FALSE(range.red_->rendererEnabled());
                EXPECT_TRUE(testing::near(range.white_->position(), aimed, 1e-3f));
                break;
            case Red:
                EXPECT_FALSE(range.white_->rendererEnabled());
                EXPECT_TRUE(range.red_->rendererEnabled());
                EXPECT_TRUE(testing::near(range.red_->position(), aimed, 1e-3f));
                break;
            case Unchanged:
                EXPECT_TRUE(range.white_->rendererEnabled());
                EXPECT_TRUE(range.red_->rendererEnabled());
                EXPECT_EQ(range.white_->position(), elsewhere);
                EXPECT_EQ(range.red_->position(), elsewhere);
                break;
        }
        // At 0.02 s a frame, 25 frames are 0.5 s: past the first shot at a little over 0.4 s, but
        // short of a second at about 0.8 s.
        ASSERT_EQ(range.holdFire(25).size(), 1u);
        const auto shots = range.shots();
        ASSERT_EQ(shots.size(), 1u);
        EXPECT_EQ(shots[0]->tag(), c.shot);
    }
}

TEST(Aiming, SkyHidesTheCrosshairsAndNothingFires) {
    for (const Scene scene : {Scene::Home, Scene::Raid}) {
        // A distance of 0 builds no wall, so the sight line meets nothing.
        Range range(scene, 0);
        // The pose is raised beforehand, so the check below can tell a flag left alone from one
        // that was cleared.
        range.animator_->setBool("Aming", true);
        // 60 frames are 1.2 s, time enough for two shots if there were a target.
        EXPECT_TRUE(range.holdFire(60).empty());
        EXPECT_FALSE(range.white_->rendererEnabled());
        if (range.red_ != nullptr) {
            EXPECT_FALSE(range.red_->rendererEnabled());
        }
        EXPECT_TRUE(range.shots().empty());
        EXPECT_EQ(range.rounds(), 8);
        EXPECT_EQ(range.counter(), "8");
        EXPECT_TRUE(range.aiming()) << "left as it was";
    }
}

TEST(Aiming, EightRoundsAtMostEveryPointFourSeconds) {
    for (const Scene scene : {Scene::Home, Scene::Raid}) {
        SCOPED_TRACE(scene == Scene::Home ? "home" : "raid");
        Range range(scene, 30);
        range.w_.engine.runFrame();
        EXPECT_EQ(range.counter(), "8");
        // Reading the sounds also clears them, so this drops the cues of the setup before the
        // shots are counted.
        range.w_.sounds();
        // Eight shots at most 0.42 s apart are done in about 3.4 s. The rest of the 5 s shows that
        // no ninth follows.
        const std::vector<double> times = range.holdFire(250);  // 5 s
        ASSERT_EQ(times.size(), 8u);
        // The last shot's time starts at 0, so the first waits 0.4 s of game time too.
        EXPECT_GT(times[0], 0.4);
        EXPECT_LE(times[0], 0.44 + 1e-6);
        for (std::size_t i = 1; i < times.size(); ++i) {
            // The wait can end only on a frame, so a gap is 20 frames (0.40 s) or 21 (0.42 s),
            // depending on rounding. The small tolerance covers the error of the subtraction.
            EXPECT_GT(times[i] - times[i - 1], 0.4 - 1e-6);
            EXPECT_LE(times[i] - times[i - 1], 0.42 + 1e-6);
        }
        int shotSounds = 0;
        for (const std::string& name : range.w_.sounds()) {
            // Other cues may be mixed in, so shots are counted by name.
            shotSounds += name == "Shot_Full" ? 1 : 0;
        }
        EXPECT_EQ(shotSounds, 8);
        EXPECT_EQ(range.counter(), "0");
        EXPECT_EQ(range.rounds(), 0);
        // The pose follows the held button and not the magazine; one frame after the release it
        // drops.
        EXPECT_TRUE(range.aiming()) << "an empty gun held up";
        ButtonEvent::intDown = 0;
        range.w_.engine.runFrame();
        EXPECT_FALSE(range.aiming());
    }
}

// The time of the first shot shows where the weapon's update runs. The wait must exceed 0.4 s:
// checked each 0.01 s frame it ends at 0.41, checked each 0.02 s physics step at 0.42.
TEST(Aiming, TheHomeWeaponRunsEachFrameTheRaidWeaponEachPhysicsStep) {
    const struct {
        Scene scene;
        double firstShot;
    } cases[] = {{Scene::Home, 0.41}, {Scene::Raid, 0.42}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scene == Scene::Home ? "home" : "raid");
        Range range(c.scene, 30);
        range.w_.engine.setFrameSeconds(0.01);  // a physics step every second frame
        const std::vector<double> times = range.holdFire(60);
        // Without this stop, an empty list would be indexed below.
        ASSERT_FALSE(times.empty());
        EXPECT_NEAR(times[0], c.firstShot, 1e-6);
    }
}

TEST(Aiming, ProjectileGetsOnePushTowardTheAimAndTheSurfaceNormal) {
    // Turned by 20 degrees, the sight line meets the wall after 40 / cos 20 = 42.6 units, still
    // within 48, so the shot is a Bullet.
    Range range(Scene::Raid, 40);
    // Turned 20 degrees: the wall is met at a slant, off the world's axes.
    range.muzzle_->setLocalRotation(Quat::angleAxis(20, Vec3::up()));
    range.w_.engine.runFrame();
    // 22 frames are 0.44 s, just enough for the first shot, so the projectile is still near the
    // muzzle when it is examined.
    ASSERT_EQ(range.holdFire(22).size(), 1u);
    // Released so that no later shot joins the list, which must be empty at the end.
    ButtonEvent::intDown = 0;
    const auto shots = range.shots();
    ASSERT_EQ(shots.size(), 1u);
    Object& shot = *shots[0];
    const Vec3 aim = range.muzzle_->forward();
    EXPECT_TRUE(testing::near(shot.forward(), aim, 1e-4f));
    auto* effect = shot.getComponent<ProjectileEffect>();
    ASSERT_NE(effect, nullptr);
    // The normal is that of the wall's face, straight back along z. The reverse of the aim would
    // be tilted by 20 degrees.
    EXPECT_TRUE(testing::near(effect->impactNormal, {0, 0, -1}, 1e-4f));
    // A force of 2000 over one 0.02 s step on a mass of 1, then no more: it keeps 40 units a
    // second.
    Rigidbody& body = *shot.getComponent<Rigidbody>();
    range.w_.engine.runFrame();
    const Vec3 velocity = body.velocity();
    EXPECT_NEAR(velocity.length(), 40.0f, 0.01f);
    EXPECT_TRUE(testing::near(velocity.normalized(), aim, 1e-3f));
    // The same speed five frames later shows that the push is not repeated and that nothing slows
    // the projectile.
    range.w_.engine.runFrames(5);
    EXPECT_NEAR(body.velocity().length(), 40.0f, 0.01f);
    // It flies to the wall (about 42.6 units), where its effect removes it.
    range.w_.engine.runFrames(60);
    // The 66 frames since the first speed check began cover 66 x 0.8 = 52.8 units, well past the
    // wall. The references to the shot and its body must not be used from here on.
    EXPECT_TRUE(range.shots().empty());
}

TEST(Aiming, SightPassesProjectilesInFlight) {
    // hidden means that an object with this tag in the sight line makes the crosshairs disappear.
    // The raid weapon does so for four projectile tags, the home weapon for Bullet but not for
    // BulletNot or EnemyBullet. The tower row is the contrast: it counts as a real target.
    const struct {
        Scene scene;
        const char* tag;
        bool hidden;
    } cases[] = {
        {Scene::Raid, "Bullet", true},      {Scene::Raid, "BulletNot", true},
        {Scene::Raid, "EnemyBullet", true}, {Scene::Raid, "EnemyBullet02", true},
        {Scene::Raid, "tower", false},      {Scene::Home, "Bullet", true},
        {Scene::Home, "BulletNot", false},  {Scene::Home, "EnemyBullet", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        Range range(c.scene, 10);
        range.w_.engine.runFrame();
        // A crosshair must be visible on the wall first, or its absence later would prove nothing.
        ASSERT_TRUE(range.white_->rendererEnabled() ||
                    (range.red_ != nullptr && range.red_->rendererEnabled()));
        // The cube's near face is at 4 - 0.1 = 3.9 and the muzzle at 1, which gives the 2.9 units
        // expected below for a real target.
        range.w_.solid("InFlight", c.tag, {0, 1, 4}, {0.2f, 0.2f, 0.2f});
        range.w_.engine.runFrame();
        const bool anyShown = range.white_->rendererEnabled() ||
                              (range.red_ != nullptr && range.red_->rendererEnabled());
        EXPECT_EQ(anyShown, !c.hidden);
        if (c.scene == Scene::Raid) {
            // The distance of the last real target stays, and with it the projectile kind.
            EXPECT_NEAR(range.raid_->tempDictance, c.hidden ? 10.0f : 2.9f, 1e-4f);
        }
        // Firing goes on at the projectile in the way.
        EXPECT_EQ(range.holdFire(25).size(), 1u);
    }
}

TEST(Aiming, ReloadFillsAtOnceButShowsAndFiresOnlyAfterTwoAndAHalfSeconds) {
    for (const Scene scene : {Scene::Home, Scene::Raid}) {
        SCOPED_TRACE(scene == Scene::Home ? "home" : "raid");
        Range range(scene, 30);
        range.w_.engine.runFrame();
        // The sixth shot cannot come before about 2.4 s of waiting plus a frame, so five are fired
        // and 8 - 5 = 3 remain.
        ASSERT_EQ(range.holdFire(120).size(), 5u);  // 2.4 s
        EXPECT_EQ(range.counter(), "3");
        // The method is called by name through the registry, and the assertion stops the test if
        // that call does not go through.
        ASSERT_TRUE(range.w_.engine.registry().invoke(range.weapon(), "AddBullet"));
        // The magazine is full at once while the counter still shows 3, so the round count alone
        // does not tell whether a reload is over.
        EXPECT_EQ(range.rounds(), 8);
        EXPECT_TRUE(range.animator_->getBool("AddBulleting"));
        // Held through the reload: no shot, the pose lowered, the counter still 3.
        EXPECT_TRUE(range.holdFire(124).empty());
        // The 124 frames since the call are 2.48 s, one frame short of the reload's end.
        EXPECT_EQ(range.counter(), "3");
        EXPECT_FALSE(range.aiming());
        // Released before the wait ends, or a shot could follow at once and the counter might show
        // 7 and not 8.
        ButtonEvent::intDown = 0;
        range.w_.engine.runFrames(2);
        EXPECT_EQ(range.counter(), "8");
        EXPECT_FALSE(range.animator_->getBool("AddBulleting"));
        // The last shot was over 2.5 s ago, so the 0.4 s gap has long passed and firing resumes
        // within two frames.
        EXPECT_EQ(range.holdFire(2).size(), 1u);
        EXPECT_EQ(range.counter(), "7");
    }
}

// Each press starts its own wait, and the first to end finishes the reload. A second press at 1 s
// therefore does not move the end from 2.5 s to 3.5 s.
TEST(Aiming, SecondReloadPressDoesNotLengthenTheFirst) {
    Range range(Scene::Raid, 30);
    range.w_.engine.runFrame();
    Component& gun = range.weapon();
    ASSERT_TRUE(range.w_.engine.registry().invoke(gun, "AddBullet"));
    range.w_.engine.runFrames(50);  // 1 s
    ASSERT_TRUE(range.w_.engine.registry().invoke(gun, "AddBullet"));
    range.w_.engine.runFrames(74);  // 2.48 s after the first press
    EXPECT_TRUE(range.raid_->isAddBull);
    // This makes 126 frames, or 2.52 s after the first press.
    range.w_.engine.runFrames(2);
    EXPECT_FALSE(range.raid_->isAddBull);
    EXPECT_FALSE(range.animator_->getBool("AddBulleting"));
    EXPECT_EQ(range.holdFire(1).size(), 1u);
    ButtonEvent::intDown = 0;
    EXPECT_EQ(range.counter(), "7");
    // The second wait's end repeats the same settings: it shows the magazine as it is.
    range.w_.engine.runFrames(50);
    // By now 177 frames, or 3.54 s, have passed since the first press, so the second wait has
    // ended at 3.5 s too. The counter stays at 7: the end of a wait does not refill the magazine.
    EXPECT_EQ(range.counter(), "7");
    EXPECT_FALSE(range.raid_->isAddBull);
}

TEST(Aiming, DeathStopsTheRaidersGunButNotTheHomeOne) {
    for (const Scene scene : {Scene::Home, Scene::Raid}) {
        SCOPED_TRACE(scene == Scene::Home ? "home" : "raid");
        Range range(scene, 30);
        range.w_.engine.runFrame();
        // One shot before the death proves that the gun works and leaves 7 rounds, the number a
        // dead raider must keep.
        ASSERT_EQ(range.holdFire(25).size(), 1u);
        // The flag lives in a shared instance, not in this Range.
        DataBase::GetInstance().isPlayerDeath = true;
        const bool home = scene == Scene::Home;
        // The second then run has room for two more shots, at about 0.84 and 1.26 s.
        EXPECT_EQ(range.holdFire(50).size(), home ? 2u : 0u);
        EXPECT_EQ(range.aiming(), home);
        // The call by name succeeds in both scenes. For a dead raider the method runs without
        // filling the magazine or setting the reload pose.
        ASSERT_TRUE(range.w_.engine.registry().invoke(range.weapon(), "AddBullet"));
        // The home weapon goes from 8 - 3 = 5 rounds back to 8.
        EXPECT_EQ(range.rounds(), home ? 8 : 7);
        EXPECT_EQ(range.animator_->getBool("AddBulleting"), home);
    }
}

TEST(Aiming, WeaponSoundCues) {
    for (const Scene scene : {Scene::Home, Scene::Raid}) {
        Range range(scene, 30);
        range.w_.engine.runFrame();
        range.w_.sounds();
        ComponentRegistry& registry = range.w_.engine.registry();
        // StartPlay sounds its first cue at once and a second after a delay, so the test looks
        // right after the call and again on both sides of 1.5 s.
        ASSERT_TRUE(registry.invoke(range.weapon(), "StartPlay"));
        EXPECT_EQ(range.w_.sounds(), std::vector<std::string>{"Reload"});
        // 74 frames are 1.48 s, just before the second cue.
        range.w_.engine.runFrames(74);
        EXPECT_TRUE(range.w_.sounds().empty());
        range.w_.engine.runFrames(2);  // 1.5 s on: the bolt
        EXPECT_EQ(range.w_.sounds(), std::vector<std::string>{"Zatvor"});
        // ReloadPlay gives the first cue by itself, with no StartPlay before it.
        ASSERT_TRUE(registry.invoke(range.weapon(), "ReloadPlay"));
        EXPECT_EQ(range.w_.sounds(), std::vector<std::string>{"Reload"});
    }
}

}  // namespace
}  // namespace tarn
