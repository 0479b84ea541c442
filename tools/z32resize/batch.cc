// A run into a folder: the output names, the threads shared out and the files scaled.
#include "batch.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <new>
#include <system_error>
#include <thread>

#include "formats.h"
#include "progress.h"
#include "scale_file.h"
#include "system.h"

namespace z32 {
namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

struct Job {
  std::string input;
  std::string output;
  Format format;  // of the output
  uint64_t input_bytes;
};

std::string JoinPath(const std::string& folder, const std::string& name) {
  // A folder that ends in a separator ("out/", and on Windows "C:") takes the name as it is.
  return BaseName(folder).empty() ? folder + name : folder + "/" + name;
}

// The output folder, made when it is missing; false with a one-line message printed.
bool MakeFolder(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code code;
  if (fs::is_directory(folder, code)) return true;
  if (fs::exists(folder, code)) {
    std::fprintf(stderr, "z32resize: %s: is not a folder\n", folder.c_str());
    return false;
  }
  std::error_code again;
  if (!fs::create_directories(folder, code) && !fs::is_directory(folder, again)) {
    std::fprintf(stderr, "z32resize: %s: cannot make the folder: %s\n", folder.c_str(),
                 code.message().c_str());
    return false;
  }
  return true;
}

// The jobs of the run, or false when two inputs would get one output (said in one line).
bool PlanJobs(const Options& options, std::vector<Job>* jobs) {
  std::map<std::string, size_t> taken;  // output name key -> its job
  for (const std::string& input : options.files) {
    Job job;
    job.input = input;
    job.output = JoinPath(options.output_dir, OutputNameOf(input, options.output_format));
    job.format = options.output_format;
    if (job.format == Format::kAuto && !FormatOfName(job.output, &job.format)) {
      job.format = Format::kAuto;  // an extension of no format: the input's own format
    }
    std::error_code code;
    const auto size = std::filesystem::file_size(input, code);
    job.input_bytes = code ? 0 : static_cast<uint64_t>(size);
    const auto [entry, added] = taken.emplace(FileNameKey(job.output), jobs->size());
    if (!added) {
      std::fprintf(stderr, "z32resize: %s and %s would both be written to %s; nothing was done\n",
                   (*jobs)[entry->second].input.c_str(), input.c_str(), job.output.c_str());
      return false;
    }
    jobs->push_back(job);
  }
  return true;
}

// Scales one job, catching what the plain run's main catches: a worker thread must not end
// the process.
bool RunJob(const Options& options, const Job& job, ScaledFile* result) {
  try {
    return ScaleFile(options, job.format, job.input, job.output, result);
  } catch (const std::bad_alloc&) {
    result->error = "not enough memory";
  } catch (...) {
    result->error = "unexpected failure";
  }
  result->error_name = job.input;
  return false;
}

}  // namespace

std::string OutputNameOf(const std::string& input, Format format) {
  const std::string base = BaseName(input);
  const FileFormat* entry = FindFormat(format);
  Format named;
  if (entry == nullptr || (FormatOfName(base, &named) && named == format)) return base;
  const size_t dot = base.rfind('.');
  const std::string stem = dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
  return stem + "." + entry->extensions[0];
}

ThreadSplit SplitThreads(unsigned threads, size_t files) {
  const unsigned at_once =
      static_cast<unsigned>(std::max<size_t>(1, std::min<size_t>(threads, files)));
  return {at_once, threads - at_once + 1};
}

int RunBatch(const Options& options, const ThreadSplit& split) {
  std::vector<Job> jobs;
  if (!PlanJobs(options, &jobs)) return kExitUsage;
  if (!MakeFolder(options.output_dir)) return kExitFailed;
  // Each file's own work beside the library's (PNG compression) takes its share of threads.
  Options file_options = options;
  file_options.threads = std::max(1u, options.threads / split.files_at_once);

  uint64_t total_bytes = 0;
  for (const Job& job : jobs) total_bytes += job.input_bytes;
  const bool shown = !options.quiet && ErrorStreamIsTerminal();
  Progress progress(shown, shown ? ErrorStreamColumns() : 80, jobs.size(), total_bytes);
  std::atomic<size_t> next{0};
  std::atomic<size_t> failed{0};
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < jobs.size();) {
      ScaledFile result;
      const bool ok = RunJob(file_options, jobs[i], &result);
      if (!result.note.empty() && !options.quiet) {
        progress.Print("z32resize: " + result.input_name + ": " + result.note);
      }
      if (!ok) {
        progress.Print("z32resize: " + result.error_name + ": " + result.error);
        ++failed;
      } else if (!result.output_note.empty()) {
        progress.Print("z32resize: " + result.output_name + ": " + result.output_note);
      }
      progress.FileDone(jobs[i].input_bytes,
                        ok ? static_cast<uint64_t>(result.width * result.height) : 0);
    }
  };
  // The calling thread is one of the workers; a thread the system refuses leaves the files to
  // the others.
  std::vector<std::thread> workers;
  try {
    for (unsigned i = 1; i < split.files_at_once; ++i) workers.emplace_back(work);
  } catch (const std::system_error&) {
  }
  work();
  for (std::thread& worker : workers) worker.join();
  progress.Finish();

  if (!options.quiet) {
    const double seconds = progress.seconds();
    const double pixels = static_cast<double>(progress.pixels());
    char time[32];
    std::snprintf(time, sizeof time, "%.2f s", seconds);
    const std::string line =
        "z32resize: " + std::to_string(jobs.size() - failed.load()) + " of " +
        std::to_string(jobs.size()) + " files scaled into " + options.output_dir + ", " +
        std::to_string(failed.load()) + " failed, " + PixelsText(pixels) + " in " + time + " (" +
        PixelsText(seconds > 0 ? pixels / seconds : 0) + "/s), " + std::to_string(options.threads) +
        (options.threads == 1 ? " thread" : " threads");
    std::fprintf(stderr, "%s\n", line.c_str());
  }
  return failed.load() == 0 ? 0 : kExitFailed;
}

}  // namespace z32
