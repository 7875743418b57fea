// The game's own "PlayerIn", reached from the login scene: its home-city canvas is bound to
// handlers that exist, its screen controller finds every panel it works on, and its captions come
// from the text table.

#include <gtest/gtest.h>

#include <functional>

#include "city_fixture.h"

namespace tarn {
namespace {

using testing::CityHarness;
using testing::GameServer;

void visit(Object& object, const std::function<void(Object&)>& each) {
    each(object);
    for (const auto& child : object.children()) {
        visit(*child, each);
    }
}

TEST(HomeScene, TheCanvasIsBoundAndFindsItsPanels) {
    DataBase::ResetForTests();
    GameServer server;
    CityHarness h(server.base());
    ASSERT_TRUE(h.ready());
    Object* canvas = h.engine().findPath("/HomeCanvas");
    ASSERT_NE(canvas, nullptr);

    int buttons = 0;
    visit(*canvas, [&](Object& object) {
        const Button* button = object.getComponent<Button>();
        if (button == nullptr) {
            return;
        }
        ++buttons;
        ASSERT_FALSE(button->onClick.empty()) << object.path();
        for (const ControlBinding& binding : button->onClick) {
            const auto* info = h.engine().registry().find(binding.className);
            ASSERT_NE(info, nullptr) << object.path() << ": " << binding.className;
            EXPECT_TRUE(info->operations.contains(binding.operation))
                << object.path() << ": " << binding.className << "." << binding.operation;
        }
    });
    EXPECT_GE(buttons, 17);

    MangeCanvas& screen = *h.canvas();
    for (const Ref<Object>* panel :
         {&screen.panelTower, &screen.player, &screen.tarnMagic, &screen.messExplane,
          &screen.ruleMessage, &screen.netMessage, &screen.broMessage, &screen.PLEnemyL,
          &screen.PLMyBossL, &screen.PLEverFourL, &screen.gmslider, &screen.PLBrotherL,
          &screen.PLRankL}) {
        EXPECT_TRUE(*panel);
    }
    EXPECT_TRUE(screen.slider);
    EXPECT_TRUE(screen.btnCr);
    for (const Ref<Object>* panel : {&screen.messExplane, &screen.netMessage, &screen.broMessage}) {
        ASSERT_TRUE(*panel);
        ASSERT_NE((*panel)->child(0), nullptr) << (*panel)->path();
        EXPECT_NE((*panel)->child(0)->getComponent<Label>(), nullptr) << (*panel)->path();
    }
    EXPECT_TRUE(h.adword()->netMessage);

    // Every caption shows its key's text once the scene has started.
    visit(*canvas, [&](Object& object) {
        if (object.getComponent("GetWordE") != nullptr) {
            EXPECT_EQ(object.getComponent<Label>()->text, testing::text(object.name()))
                << object.path();
        }
    });

    // A player's first look around: rules, then the blood explanation.
    h.click("/HomeCanvas/RuleButton");
    EXPECT_TRUE(h.shown("/HomeCanvas/RuleMessage"));
    EXPECT_NE(h.textAt("/HomeCanvas/RuleMessage/RuleText").find(testing::text("Inkey030")),
              std::string::npos);
    h.click("/HomeCanvas/RuleMessage/RuleCloseButton");
    h.click("/HomeCanvas/BloodButton");
    EXPECT_EQ(h.textAt("/HomeCanvas/BloodExplane"), testing::text("Inkey032"));
}

// A device set to either language reads every caption of the canvas and every message the
// home city shows.
TEST(HomeScene, EveryCaptionAndMessageReadsInBothLanguages) {
    const char* const keys[] = {"InKey004", "Inkey005", "Inkey006", "Inkey021", "Inkey022",
                                "Inkey023", "Inkey024", "Inkey025", "Inkey026", "Inkey027",
                                "Inkey028", "Inkey029", "Inkey030", "Inkey031", "Inkey032",
                                "Inkey033", "Inkey041", "Inkey042"};
    for (const std::string language : {"English", "Chinese"}) {
        SCOPED_TRACE(language);
        DataBase::ResetForTests();
        GameServer server;
        CityHarness h(testing::gameAssets(), server.base(), "PlayerIn", true, language);
        ASSERT_TRUE(h.ready());
        ASSERT_EQ(LanguageMange::Instance()->strlanguage, language);
        // A hidden panel's captions are looked up when it is first shown.
        Object& canvas = *h.engine().findPath("/HomeCanvas");
        for (const auto& panel : canvas.children()) {
            panel->setActive(true);
        }
        h.engine().runFrame();
        int captions = 0;
        visit(canvas, [&](Object& object) {
            if (object.getComponent("GetWordE") == nullptr) {
                return;
            }
            ++captions;
            const std::string& caption = object.getComponent<Label>()->text;
            EXPECT_FALSE(caption.empty()) << object.path();
            EXPECT_EQ(caption, LanguageMange::Text(object.name())) << object.path();
        });
        EXPECT_GE(captions, 17);
        for (const char* key : keys) {
            EXPECT_FALSE(LanguageMange::Text(key).empty()) << key;
        }
    }
}

}  // namespace
}  // namespace tarn
