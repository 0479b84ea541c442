// One input file scaled into one output: the steps of a plain run and of each file of a run
// into a folder.
#ifndef Z32RESIZE_SCALE_FILE_H_
#define Z32RESIZE_SCALE_FILE_H_

#include <cstdint>
#include <string>

#include "options.h"

namespace z32 {

// What became of one file. On failure, error_name is the file the one-line error is about
// (its path, "standard input" or "standard output") and error the reason.
struct ScaledFile {
  std::string input_name;
  std::string output_name;
  int32_t source_width = 0;
  int32_t source_height = 0;
  int64_t width = 0;
  int64_t height = 0;
  int bits = 0;
  int code = 0;
  int method = 0;  // the method Resample applied to the code
  double scale_milliseconds = 0;
  std::string note;  // of the input, e.g. the pages of a TIFF file that are not read
  // Of the output when it was written otherwise than asked, the pixels kept; said even with
  // --quiet, as the file is not what the user asked for.
  std::string output_note;
  std::string error_name;
  std::string error;
};

// Scales input_path to output_path as options ask, the output written in output_format
// (kAuto: the input's own). The library must be loaded. false with *result's error set.
bool ScaleFile(const Options& options, Format output_format, const std::string& input_path,
               const std::string& output_path, ScaledFile* result);

}  // namespace z32

#endif  // Z32RESIZE_SCALE_FILE_H_
