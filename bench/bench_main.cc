// The benchmark program: registers every family's rows, case by case, and runs them.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "convert_cases.h"
#include "row_jobs.h"
#include "scale_cases.h"

namespace {

// The processor's name and the instruction sets that matter to pixel rows, as the kernel lists
// them, so that every result file says what it was measured on.
void AddProcessorContext() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  std::string model;
  std::string flags;
  while (std::getline(cpuinfo, line) && (model.empty() || flags.empty())) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string key = line.substr(0, line.find_first_of(" \t"));
    const std::string value = colon + 2 <= line.size() ? line.substr(colon + 2) : "";
    if (key == "model" && line.compare(0, 10, "model name") == 0 && model.empty()) model = value;
    if (key == "flags" && flags.empty()) {
      std::istringstream words(value);
      std::string w;
      while (words >> w) {
        if (w.compare(0, 3, "sse") == 0 || w.compare(0, 5, "ssse3") == 0 ||
            w.compare(0, 3, "avx") == 0 || w == "fma" || w == "bmi2" || w == "osxsave") {
          flags += (flags.empty() ? "" : " ") + w;
        }
      }
    }
  }
  benchmark::AddCustomContext("cpu_model", model.empty() ? "unknown" : model);
  benchmark::AddCustomContext("cpu_flags", flags.empty() ? "unknown" : flags);
  const char* disable = getenv("Z32MISC_CPU_DISABLE");
  benchmark::AddCustomContext("Z32MISC_CPU_DISABLE", disable ? disable : "");
  const char* threads = getenv("Z32MISC_THREADS");
  benchmark::AddCustomContext("Z32MISC_THREADS", threads ? threads : "");
}

}  // namespace

int main(int argc, char** argv) {
  // --only=ours registers our rows alone, for the runs under restricted instruction sets;
  // --threads=N (or =default) the thread-count rows alone, for one process per count, and with
  // --who=REGEX only those of the contenders it matches (ours, memcpy, opencv).
  // --interleaved=ROUNDS times the scaling cases in rounds of one call per contender instead
  // (see RunInterleaved), writing JSON to standard output; --filter=REGEX picks the cases.
  bool ours_only = false;
  int threads = -1;
  int rounds = 0;
  std::string filter;
  std::string who = ".*";
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (strncmp(argv[i], "--interleaved=", 14) == 0) {
      rounds = atoi(argv[i] + 14);
      if (rounds < 1) {
        fprintf(stderr, "%s: --interleaved takes a round count of at least 1\n", argv[0]);
        return 2;
      }
    } else if (strncmp(argv[i], "--filter=", 9) == 0) {
      filter = argv[i] + 9;
    } else if (strncmp(argv[i], "--who=", 6) == 0) {
      who = argv[i] + 6;
    } else if (strcmp(argv[i], "--only=ours") == 0) {
      ours_only = true;
    } else if (strncmp(argv[i], "--threads=", 10) == 0) {
      threads = strcmp(argv[i] + 10, "default") == 0 ? 0 : atoi(argv[i] + 10);
      if (threads < 1 && strcmp(argv[i] + 10, "default") != 0) {
        fprintf(stderr, "%s: --threads takes a count of at least 1 or \"default\"\n", argv[0]);
        return 2;
      }
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  if (rounds > 0) {
    try {
      return z32bench::RunInterleaved(filter, rounds, stdout) ? 0 : 1;
    } catch (const std::regex_error&) {
      fprintf(stderr, "%s: not a regular expression: %s\n", argv[0], filter.c_str());
      return 2;
    }
  }
  if (threads >= 0) {
    try {
      z32bench::RegisterThreadRows(threads, who);
    } catch (const std::regex_error&) {
      fprintf(stderr, "%s: not a regular expression: %s\n", argv[0], who.c_str());
      return 2;
    }
  } else {
    z32bench::RegisterScaleRows(ours_only);
    z32bench::RegisterConvertRows(ours_only);
    z32bench::RegisterMemRows(ours_only);
  }
  AddProcessorContext();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
