#pragma once

// What the side-by-side benchmarks share: their repetitions interleaved, and a reporter that
// prints the usual table and keeps each benchmark's time in microseconds (the median of the
// repetitions when there are several), for the ratio each one prints at the end.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

namespace tarn::bench {

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // In colour on a terminal only, as the library's own console output.
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) != 0 ? OO_ColorTabular : OO_Tabular) {}
    std::map<std::string, double> micros;
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const double us =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e6;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                medians_[run.run_name.function_name] = true;
                micros[run.run_name.function_name] = us;
            } else if (run.run_type == Run::RT_Iteration && run.iterations > 0 &&
                       !medians_.contains(run.run_name.function_name)) {
                micros[run.run_name.function_name] = us;
            }
        }
    }

  private:
    std::map<std::string, bool> medians_;
};

// Initializes the library with the two sides' repetitions taking turns in a shuffled order, so
// that a busy machine slows both alike (a flag on the command line still decides). False when
// an argument was not understood.
inline bool initializeInterleaved(int argc, char** argv) {
    static std::vector<char*> args;
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.assign(argv, argv + argc);
    args.insert(args.begin() + 1, interleave);
    args.push_back(nullptr);
    int count = int(args.size()) - 1;
    benchmark::Initialize(&count, args.data());
    return !benchmark::ReportUnrecognizedArguments(count, args.data());
}

}  // namespace tarn::bench
