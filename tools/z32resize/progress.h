// The progress bar of a run into a folder, and the lines printed on standard error meanwhile.
#ifndef Z32RESIZE_PROGRESS_H_
#define Z32RESIZE_PROGRESS_H_

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace z32 {

// Counts the files of a run as they are done and, when shown, keeps one line on standard
// error up to date: a bar, the files done, the pixels written, their rate and the time left,
// redrawn in place a few times a second. Every thread prints through Print, which takes the
// bar away for the line and draws it again below it.
class Progress {
 public:
  // files files of total_bytes input bytes in all; shown draws the bar, which suits a terminal
  // columns wide.
  Progress(bool shown, int columns, size_t files, uint64_t total_bytes);
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  ~Progress();

  // One file is done, good or bad: input_bytes of input read, pixels written.
  void FileDone(uint64_t input_bytes, uint64_t pixels);

  // Prints line and a newline on standard error, under the bar.
  void Print(const std::string& line);

  // Takes the bar away for good; nothing is drawn afterwards.
  void Finish();

  uint64_t pixels() const;
  double seconds() const;

  // The bar's line for files_done of files, pixels written, seconds gone and the share of the
  // work done (0 to 1; below 0 when not known yet), at most columns - 1 characters.
  static std::string Line(size_t files_done, size_t files, uint64_t pixels, double seconds,
                          double share_done, int columns);

 private:
  void Draw();   // with mutex_ held
  void Clear();  // with mutex_ held
  void Tick();

  const bool shown_;
  const int columns_;
  const size_t files_;
  const uint64_t total_bytes_;
  const std::chrono::steady_clock::time_point start_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::thread ticker_;
  bool finished_ = false;
  size_t files_done_ = 0;
  uint64_t bytes_done_ = 0;
  uint64_t pixels_ = 0;
  size_t drawn_ = 0;  // characters of the bar on the screen
  std::chrono::steady_clock::time_point drawn_at_;
};

// A pixel count in words: "950 px", "12.3 kpx", "4.5 Mpx", "1.2 Gpx".
std::string PixelsText(double pixels);

}  // namespace z32

#endif  // Z32RESIZE_PROGRESS_H_
