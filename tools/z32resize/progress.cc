// The progress bar of a run into a folder.
#include "progress.h"

#include <cstdio>
#include <system_error>

namespace z32 {
namespace {

// Often enough that the time left moves, seldom enough to cost nothing.
constexpr auto kRedrawInterval = std::chrono::milliseconds(200);
// Files done in quicker succession are drawn no more often than this.
constexpr auto kShortestRedraw = std::chrono::milliseconds(40);

std::string Format(const char* format, double value, const char* unit) {
  char text[32];
  std::snprintf(text, sizeof text, format, value, unit);
  return text;
}

// "0:42", "12:05", "1:02:03".
std::string DurationText(double seconds) {
  const long total = static_cast<long>(seconds + 0.5);
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  }
  return text;
}

}  // namespace

std::string PixelsText(double pixels) {
  if (pixels < 1e3) return Format("%.0f %s", pixels, "px");
  if (pixels < 1e6) return Format("%.1f %s", pixels / 1e3, "kpx");
  if (pixels < 1e9) return Format("%.1f %s", pixels / 1e6, "Mpx");
  return Format("%.1f %s", pixels / 1e9, "Gpx");
}

std::string Progress::Line(size_t files_done, size_t files, uint64_t pixels, double seconds,
                           double share_done, int columns) {
  std::string text = std::to_string(files_done) + "/" + std::to_string(files) + " files, " +
                     PixelsText(static_cast<double>(pixels));
  if (seconds > 0) text += ", " + PixelsText(static_cast<double>(pixels) / seconds) + "/s";
  if (share_done > 0 && share_done < 1) {
    text += ", " + DurationText(seconds * (1 - share_done) / share_done) + " left";
  } else if (share_done < 1) {
    text += ", --:-- left";
  }
  // The bar keeps one width through the run: what the terminal leaves beside the widest text
  // ("1000/1000 files, 999.9 Mpx, 999.9 Mpx/s, 1:00:00 left"), at most 40 cells, or none on a
  // narrow terminal, where the text is cut to fit.
  const size_t width = columns > 1 ? static_cast<size_t>(columns - 1) : 0;
  const int room = columns - 1 - 3 - 56;
  if (room < 10) return text.substr(0, width);
  const int cells = room < 40 ? room : 40;
  const double share = share_done < 0 ? 0 : share_done > 1 ? 1 : share_done;
  const int full = static_cast<int>(share * cells);
  std::string line(1, '[');
  line.append(static_cast<size_t>(full), '#');
  line.append(static_cast<size_t>(cells - full), '.');
  line += "] ";
  line += text;
  return line.substr(0, width);
}

Progress::Progress(bool shown, int columns, size_t files, uint64_t total_bytes)
    : shown_(shown),
      columns_(columns),
      files_(files),
      total_bytes_(total_bytes),
      start_(std::chrono::steady_clock::now()) {
  if (!shown_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  Draw();
  // Without the ticker the bar still moves as files are done.
  try {
    ticker_ = std::thread([this] { Tick(); });
  } catch (const std::system_error&) {
  }
}

Progress::~Progress() {
  Finish();
}

void Progress::Tick() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!finished_) {
    wake_.wait_for(lock, kRedrawInterval);
    if (!finished_) Draw();
  }
}

void Progress::FileDone(uint64_t input_bytes, uint64_t pixels) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++files_done_;
  bytes_done_ += input_bytes;
  pixels_ += pixels;
  if (shown_ && !finished_ &&
      (files_done_ == files_ || std::chrono::steady_clock::now() - drawn_at_ >= kShortestRedraw)) {
    Draw();
  }
}

void Progress::Print(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  Clear();
  std::fprintf(stderr, "%s\n", line.c_str());
  if (shown_ && !finished_) Draw();
  std::fflush(stderr);
}

void Progress::Finish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (finished_) return;
    finished_ = true;
    Clear();
    std::fflush(stderr);
  }
  wake_.notify_all();
  if (ticker_.joinable()) ticker_.join();
}

uint64_t Progress::pixels() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pixels_;
}

double Progress::seconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void Progress::Draw() {
  // The share of the work is the share of the input bytes read, or of the files when the
  // sizes are not known; unknown until the first file is done.
  double share = -1;
  if (files_done_ == files_) {
    share = 1;
  } else if (total_bytes_ > 0 && bytes_done_ > 0) {
    share = static_cast<double>(bytes_done_) / static_cast<double>(total_bytes_);
  } else if (total_bytes_ == 0 && files_done_ > 0) {
    share = static_cast<double>(files_done_) / static_cast<double>(files_);
  }
  const std::string line = Line(files_done_, files_, pixels_, seconds(), share, columns_);
  // Spaces cover what is left of a longer line drawn before.
  std::string padded = "\r" + line;
  if (line.size() < drawn_) padded += std::string(drawn_ - line.size(), ' ') + "\r" + line;
  std::fputs(padded.c_str(), stderr);
  std::fflush(stderr);
  drawn_ = line.size();
  drawn_at_ = std::chrono::steady_clock::now();
}

void Progress::Clear() {
  if (drawn_ == 0) return;
  std::fprintf(stderr, "\r%s\r", std::string(drawn_, ' ').c_str());
  drawn_ = 0;
}

}  // namespace z32
