// Keeps each benchmark's time per iteration, so a program can print its ratios to the baseline
// measured in the same run.
#pragma once
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Per iteration, by benchmark name without its arguments.
  std::map<std::string, double> perIteration;

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.iterations > 0) {
        std::string name = r.benchmark_name();
        perIteration[name.substr(0, name.find('/'))] = r.real_accumulated_time / double(r.iterations);
      }
    ConsoleReporter::ReportRuns(runs);
  }

  // a / b, or 0 when b was not measured.
  double Ratio(const std::string& a, const std::string& b) {
    double base = perIteration[b];
    return base > 0 ? perIteration[a] / base : 0.0;
  }
};
