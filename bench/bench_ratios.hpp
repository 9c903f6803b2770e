#pragma once
// Figures as ratios to a reference measured in the same run: a reporter that
// prints as usual and keeps each benchmark's median CPU time, and the line
// that states one ratio against its budget.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace quorvel::bench {

class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (!run.error_occurred && run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                times_[run.run_name.function_name] = run.GetAdjustedCPUTime();
            }
        }
    }

    // "<label>: <ours / reference> (budget <budget>)", when both ran.
    void print_ratio(const char* label, const char* ours, const char* reference, double budget) const {
        const auto a = times_.find(ours);
        const auto b = times_.find(reference);
        if (a == times_.end() || b == times_.end() || b->second <= 0) {
            std::printf("%s: not measured\n", label);
            return;
        }
        std::printf("%s: %.2f (budget %.2f)\n", label, a->second / b->second, budget);
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace quorvel::bench
