// The example session of docs/driver.md, replayed line by line against a real tarn-server set up
// as ./run sets it up (a fresh database seeded with opponents): a newcomer who types it gets the
// replies it shows. Frame counts may differ; every other key must match.

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/DriverProcess.h"
#include "tests/support/ServerProcess.h"

namespace {

using nlohmann::json;

// The command lines of the example and the reply each shows.
std::vector<std::pair<std::string, json>> exampleSession(const std::string& markdown) {
    std::vector<std::pair<std::string, json>> steps;
    const auto section = markdown.find("\n## Example");
    if (section == std::string::npos) {
        return steps;
    }
    const auto open = markdown.find("```\n", section);
    const auto close = markdown.find("```", open + 4);
    std::istringstream block(markdown.substr(open + 4, close - open - 4));
    std::string line;
    while (std::getline(block, line)) {
        if (line.empty() || line.starts_with("$ ")) {
            continue;
        }
        if (line.front() == '{') {
            if (!steps.empty()) {
                steps.back().second = json::parse(line);
            }
        } else {
            steps.emplace_back(line, json());
        }
    }
    return steps;
}

TEST(DriverDoc, TheExampleSessionWorksAsWritten) {
    std::ifstream in(std::string(TARN_SOURCE_DIR) + "/docs/driver.md");
    std::stringstream all;
    all << in.rdbuf();
    const auto steps = exampleSession(all.str());
    ASSERT_GE(steps.size(), 5u) << "no example session found in docs/driver.md";

    tarn::testing::TempDir dir;
    ASSERT_TRUE(dir.ok());
    tarn::testing::ServerProcess server(TARN_SERVER_EXE, dir, {"--seed-if-empty", "12"});
    ASSERT_GT(server.port(), 0) << tarn::testing::readFile(dir.file("server.log"));
    tarn::testing::DriverProcess client(
        TARN_EXE, {"--server", server.base(), "--prefs", dir.file("prefs.json")});
    for (const auto& [command, expected] : steps) {
        ASSERT_TRUE(expected.is_object()) << "no reply shown for " << command;
        const json reply = client.send(command);
        for (const auto& [key, value] : expected.items()) {
            if (key == "frames") {
                continue;  // how many frames a load takes is no part of the protocol
            }
            EXPECT_EQ(reply.value(key, json()), value) << command << " -> " << reply.dump();
        }
    }
}

}  // namespace
