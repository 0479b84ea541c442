// A plain timer of our rows alone, without a benchmark library, so that the Windows DLL can be
// timed under Wine on the same cases as the native library. Writes the shape of the benchmark
// program's JSON to standard output (our rows named "<case>/ours", one entry per repetition)
// and one line per row to standard error.
//
// usage: z32misc_timer [--filter=REGEX] [--repetitions=N] [--min_time=SECONDS]
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "bench_support.h"
#include "cases.h"
#include "z32misc.h"

namespace z32bench {
namespace {

struct Settings {
  std::regex filter{""};
  int repetitions = 7;
  double min_time = 0.2;
};

// One of our rows: a call over the case's workspace, the bytes it must give, and the items
// (destination pixels) of one call.
struct Row {
  std::string name;
  std::function<Workspace&()> workspace;
  std::function<bool(Workspace&)> call;
  size_t items;
};

double Seconds(const std::function<bool(Workspace&)>& call, Workspace& ws, long calls, bool* ok) {
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < calls; ++i) *ok &= call(ws);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return took.count();
}

// JSON strings here are row names and messages of our own, which hold no quote or backslash.
void PrintRow(bool* first, const std::string& name, const std::string& fields) {
  printf("%s  {\"name\": \"%s\", \"run_name\": \"%s\", \"run_type\": \"iteration\", %s}",
         *first ? "" : ",\n", name.c_str(), name.c_str(), fields.c_str());
  *first = false;
}

void TimeRow(const Row& row, const Settings& settings, bool* first) {
  Workspace& ws = row.workspace();
  bool ok = ws.ok;
  if (ok) {
    // Enough calls per repetition to last the minimum time, found by doubling.
    long calls = 1;
    while (ok && Seconds(row.call, ws, calls, &ok) < settings.min_time && calls < (1L << 30)) {
      calls *= 2;
    }
    std::vector<double> per_call;
    for (int r = 0; ok && r < settings.repetitions; ++r) {
      per_call.push_back(Seconds(row.call, ws, calls, &ok) / static_cast<double>(calls));
    }
    if (ok && HoldsOurs(ws)) {
      const uint32_t fingerprint = Fingerprint(ws.ours.data(), ws.ours.size());
      for (double seconds : per_call) {
        char fields[256];
        snprintf(fields, sizeof fields,
                 "\"iterations\": %ld, \"real_time\": %.6f, \"time_unit\": \"us\", "
                 "\"items_per_second\": %.6e, \"fingerprint\": %u",
                 calls, seconds * 1e6, static_cast<double>(row.items) / seconds, fingerprint);
        PrintRow(first, row.name, fields);
      }
      std::vector<double> sorted = per_call;
      std::sort(sorted.begin(), sorted.end());
      fprintf(stderr, "%-50s %12.1f us (median of %d)\n", row.name.c_str(),
              sorted[sorted.size() / 2] * 1e6, settings.repetitions);
      return;
    }
  }
  PrintRow(first, row.name, "\"error_occurred\": true, \"error_message\": \"our call failed\"");
  fprintf(stderr, "%-50s failed\n", row.name.c_str());
}

std::vector<Row> Rows() {
  std::vector<Row> rows;
  for (const ScaleCase& c : ScaleCases()) {
    rows.push_back(Row{ScaleCaseName(c) + "/ours",
                       [&c]() -> Workspace& { return ScaleWorkspace(c); },
                       [&c](Workspace& ws) {
                         return Resample(c.code, ws.src.data(), c.src_width, c.src_height,
                                         ws.dst.data(), c.dst_width, c.dst_height, c.method) == 1;
                       },
                       c.DstPixels()});
  }
  for (const ConvertCase& c : ConvertCases()) {
    rows.push_back(Row{c.name + "/ours", [&c]() -> Workspace& { return ConvertWorkspace(c); },
                       [&c](Workspace& ws) {
                         return c.ours(ws.dst.data(), ws.src.data(),
                                       static_cast<uint32_t>(c.pixels)) == 1;
                       },
                       c.pixels});
  }
  for (const RowJob& job : MemJobs()) {
    rows.push_back(
        Row{job.name + "/ours", [&job]() -> Workspace& { return JobWorkspace(job); },
            [&job](Workspace& ws) { return RunRows(job, job.ours, ws.dst.data(), ws.src.data()); },
            job.pixels_per_row* static_cast<size_t>(job.rows)});
  }
  return rows;
}

}  // namespace
}  // namespace z32bench

int main(int argc, char** argv) {
  z32bench::Settings settings;
  for (int i = 1; i < argc; ++i) {
    if (strncmp(argv[i], "--filter=", 9) == 0) {
      try {
        settings.filter = std::regex(argv[i] + 9);
      } catch (const std::regex_error&) {
        fprintf(stderr, "%s: not a regular expression: %s\n", argv[0], argv[i] + 9);
        return 2;
      }
    } else if (strncmp(argv[i], "--repetitions=", 14) == 0 && atoi(argv[i] + 14) > 0) {
      settings.repetitions = atoi(argv[i] + 14);
    } else if (strncmp(argv[i], "--min_time=", 11) == 0 && atof(argv[i] + 11) > 0) {
      settings.min_time = atof(argv[i] + 11);
    } else {
      fprintf(stderr, "usage: %s [--filter=REGEX] [--repetitions=N] [--min_time=SECONDS]\n",
              argv[0]);
      return 2;
    }
  }
  // The setting goes into the JSON; only the characters of set names and lists are kept.
  std::string disable = getenv("Z32MISC_CPU_DISABLE") ? getenv("Z32MISC_CPU_DISABLE") : "";
  disable.erase(std::remove_if(disable.begin(), disable.end(),
                               [](char ch) {
                                 return !isalnum(static_cast<unsigned char>(ch)) && ch != ',' &&
                                        ch != '.' && ch != '_';
                               }),
                disable.end());
#ifdef _WIN32
  const char* target = "windows";
#else
  const char* target = "native";
#endif
  printf(
      "{\"context\": {\"program\": \"z32misc_timer\", \"target\": \"%s\", "
      "\"Z32MISC_CPU_DISABLE\": \"%s\"},\n \"benchmarks\": [\n",
      target, disable.c_str());
  bool first = true;
  for (const z32bench::Row& row : z32bench::Rows()) {
    if (std::regex_search(row.name, settings.filter)) z32bench::TimeRow(row, settings, &first);
  }
  printf("\n]}\n");
  return 0;
}
