/*
 * Gives platform tests the options for an engine on the test assets and a component that writes
 * its lifecycle calls as text, so that a test can compare the order of hooks as a list of strings.
 * Entries go to the journal a test has set on the component, or else to one static journal.
 */
#pragma once

// A headless engine on the test assets, with a recorder component for hooks and routines.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/scene/Engine.h"
#include "tests/support/EngineModules.h"

namespace tarn::testing {

inline EngineOptions testOptions() {
    EngineOptions options;
    options.assetsDir = TARN_TEST_ASSETS;
    options.preferencesFile = std::filesystem::temp_directory_path() / "tarn-test-prefs.json";
    return options;
}

// Records every hook call into a shared journal, as "<name>:<hook>".
class Recorder : public Component {
  public:
    std::string label;
    std::vector<std::string>* journal = nullptr;
    Ref<Object> other;
    std::int32_t counter = 0;

    void fields(FieldVisitor& v) override {
        v("label", label);
        v("other", other);
        v("counter", counter);
    }
    void created() override { note("created"); }
    void start() override { note("start"); }
    void frame() override {
        // Off by default, since an entry for each frame would swamp the other hooks.
        if (logFrames) {
            note("frame");
        }
    }
    void destroyed() override { note("destroyed"); }
    void note(const std::string& what) {
        if (journal) {
            journal->push_back(label + ":" + what);
        } else {
            globalJournal().push_back(label + ":" + what);
        }
    }
    // Lives as long as the process, so entries from earlier tests remain until cleared.
    static std::vector<std::string>& globalJournal() {
        static std::vector<std::string> journal;
        return journal;
    }
    bool logFrames = false;
};

}  // namespace tarn::testing
