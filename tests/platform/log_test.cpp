/*
 * Checks which lines the log keeps and how they read. takeLines() hands over the kept lines,
 * oldest first, and empties the log. Each line starts with its level, and lines under the minimum
 * level do not appear.
 */
#include "platform/base/Log.h"

#include <gtest/gtest.h>

namespace tarn {
namespace {

TEST(Log, LevelsPrefixesAndMinimum) {
    Log log;
    log.debug("hidden by default");
    log.info("started");
    log.warning("slow frame");
    log.error("no reply");
    log.write(LogLevel::Info, "");
    EXPECT_EQ(log.takeLines(), (std::vector<std::string>{"info: started", "warning: slow frame",
                                                         "error: no reply", "info: "}));
    EXPECT_TRUE(log.takeLines().empty());

    log.setMinimumLevel(LogLevel::Warning);
    log.info("dropped");
    log.error("kept");
    // The level counts when a line is written, so lowering it now does not bring back "dropped".
    log.setMinimumLevel(LogLevel::Debug);
    log.debug("now shown");
    EXPECT_EQ(log.takeLines(), (std::vector<std::string>{"error: kept", "debug: now shown"}));
}

TEST(Log, RingKeepsTheNewestLinesAndSaysHowManyWereDropped) {
    Log log(3);
    for (int i = 0; i < 5; ++i) {
        log.info("line " + std::to_string(i));
    }
    // Five lines into room for three: the notice comes on top of those three, and taking them
    // resets its count.
    EXPECT_EQ(log.takeLines(),
              (std::vector<std::string>{"warning: log: 2 earlier lines dropped", "info: line 2",
                                        "info: line 3", "info: line 4"}));
    log.info("after");
    EXPECT_EQ(log.takeLines(), std::vector<std::string>{"info: after"});
}

}  // namespace
}  // namespace tarn
