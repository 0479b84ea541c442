// A run into a folder: several inputs, each written under its own name, several at once.
#ifndef Z32RESIZE_BATCH_H_
#define Z32RESIZE_BATCH_H_

#include <cstddef>
#include <string>
#include <vector>

#include "options.h"

namespace z32 {

// The name an input gets in the output folder: its own, or for a format it does not name by
// its extension, its name with that format's usual extension in place of its own.
std::string OutputNameOf(const std::string& input, Format format);

// How a run of threads threads over files files shares them out: files scaled at once, and the
// library's threads per call. Their sum less one is threads, so that the files' own threads
// and the library's workers together take threads processors when all are busy.
struct ThreadSplit {
  unsigned files_at_once;
  unsigned library_threads;
};
ThreadSplit SplitThreads(unsigned threads, size_t files);

// Scales every input of options.files into options.output_dir, split.files_at_once at a time;
// the library must be loaded for split.library_threads. Returns the exit status: 0 when every
// file was written, 1 when a file failed (each said in one line) or the folder cannot be had,
// 2 when two inputs would be written to one name (nothing is written then).
int RunBatch(const Options& options, const ThreadSplit& split);

}  // namespace z32

#endif  // Z32RESIZE_BATCH_H_
