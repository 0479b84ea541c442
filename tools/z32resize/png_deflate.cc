// Filtering and deflating a PNG picture's rows in bands shared out to threads.
#include "png_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "bytes.h"

namespace z32 {
namespace {

// Filtered bytes per band: large enough that the few bytes ending each piece and the matches
// lost at its start cost nothing measurable, small enough that 8 threads share a picture of a
// few megapixels evenly. Bands depend on the picture alone, never on the thread count.
constexpr size_t kBandBytes = 1 << 20;

// Deflate's window: the filtered bytes before a band that can prime its piece.
constexpr size_t kWindowBytes = 32768;

enum Filter : uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

// Sum of the magnitudes of the filtered bytes taken as signed: how well a filter predicted a row.
uint64_t SumOfMagnitudes(const uint8_t* bytes, size_t count) {
  uint64_t sum = 0;
  for (size_t i = 0; i < count; ++i) sum += bytes[i] < 128 ? bytes[i] : 256 - bytes[i];
  return sum;
}

// The Paeth predictor, written without branches so that the row loop vectorises: of left, up
// and up_left, the one nearest to left + up - up_left, ties to left, then up.
inline int PaethPredictor(int left, int up, int up_left) {
  const int distance_left = std::abs(up - up_left);
  const int distance_up = std::abs(left - up_left);
  const int distance_up_left = std::abs(left + up - 2 * up_left);
  const int up_or_corner = distance_up <= distance_up_left ? up : up_left;
  return distance_left <= distance_up && distance_left <= distance_up_left ? left : up_or_corner;
}

// Working buffers of one thread: the previous and current scanlines, each with pixel_bytes
// zeros before it (the bytes left of the first pixel), the four filtered candidates and the
// scanline source's scratch.
class RowFilter {
 public:
  bool Allocate(const PngScanlines& s) {
    s_ = &s;
    const uint64_t padded = s.pixel_bytes + static_cast<uint64_t>(s.line_bytes);
    return AllocateBytes(&previous_, padded) && AllocateBytes(&current_, padded) &&
           AllocateBytes(&candidates_, 4 * static_cast<uint64_t>(s.line_bytes)) &&
           AllocateBytes(&scratch_, s.scratch_bytes > 0 ? s.scratch_bytes : 1);
  }

  // Writes the filter byte and filtered bytes of row y to out, which takes line_bytes + 1
  // bytes. Rows are filtered in order from first (restart with first to jump).
  void Filter(int32_t y, int32_t first, uint8_t* out) {
    const size_t n = s_->line_bytes;
    const size_t bpp = s_->pixel_bytes;
    if (y == first) {
      // The row above the first one filtered: zeros above the picture's top row.
      std::fill(previous_.begin(), previous_.end(), 0);
      if (y > 0 && s_->adaptive)
        s_->get(s_->context, y - 1, previous_.data() + bpp, scratch_.data());
    } else {
      previous_.swap(current_);
    }
    uint8_t* raw = current_.data() + bpp;
    s_->get(s_->context, y, raw, scratch_.data());
    if (!s_->adaptive) {
      out[0] = kNone;
      std::memcpy(out + 1, raw, n);
      return;
    }
    const uint8_t* up = previous_.data() + bpp;
    const uint8_t* left = raw - bpp;
    const uint8_t* up_left = up - bpp;
    uint8_t* sub = candidates_.data();
    uint8_t* above = sub + n;
    uint8_t* average = above + n;
    uint8_t* paeth = average + n;
    // One loop per filter, each simple enough to vectorise.
    for (size_t i = 0; i < n; ++i) sub[i] = static_cast<uint8_t>(raw[i] - left[i]);
    for (size_t i = 0; i < n; ++i) above[i] = static_cast<uint8_t>(raw[i] - up[i]);
    for (size_t i = 0; i < n; ++i) {
      average[i] = static_cast<uint8_t>(raw[i] - ((left[i] + up[i]) >> 1));
    }
    for (size_t i = 0; i < n; ++i) {
      paeth[i] = static_cast<uint8_t>(raw[i] - PaethPredictor(left[i], up[i], up_left[i]));
    }
    const uint8_t* choices[5] = {raw, sub, above, average, paeth};
    int best = kNone;
    uint64_t best_sum = SumOfMagnitudes(raw, n);
    for (int f = kSub; f <= kPaeth; ++f) {
      const uint64_t sum = SumOfMagnitudes(choices[f], n);
      if (sum < best_sum) {
        best = f;
        best_sum = sum;
      }
    }
    out[0] = static_cast<uint8_t>(best);
    std::memcpy(out + 1, choices[best], n);
  }

 private:
  const PngScanlines* s_ = nullptr;
  std::vector<uint8_t> previous_, current_, candidates_, scratch_;
};

// One band of rows and, once deflated, its piece of the stream.
struct Band {
  int32_t first = 0;
  int32_t end = 0;
  bool done = false;
  uLong adler = 1;
  size_t filtered_bytes = 0;
  std::vector<uint8_t> piece;
};

// Deflates filtered (count bytes, the band's rows) after priming with dictionary, ending the
// piece on a byte boundary, or as the stream's final block with last.
bool DeflateBand(const uint8_t* dictionary, size_t dictionary_bytes, const uint8_t* filtered,
                 size_t count, int level, bool last, std::vector<uint8_t>* piece) {
  z_stream z;
  std::memset(&z, 0, sizeof z);
  // Raw deflate (negative window bits): the zlib header and checksum are written once for
  // the whole stream. Filtered rows compress best with zlib's default strategy.
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  bool ok = dictionary_bytes == 0 ||
            deflateSetDictionary(&z, dictionary, static_cast<uInt>(dictionary_bytes)) == Z_OK;
  // The bound of one deflate call, and room for the empty block of a sync flush.
  ok = ok && AllocateBytes(piece, deflateBound(&z, static_cast<uLong>(count)) + 64);
  z.next_in = const_cast<Bytef*>(filtered);
  z.avail_in = static_cast<uInt>(count);
  size_t written = 0;
  const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
  while (ok) {
    z.next_out = piece->data() + written;
    z.avail_out = static_cast<uInt>(piece->size() - written);
    const int result = deflate(&z, flush);
    written = piece->size() - z.avail_out;
    if (result == Z_STREAM_END || (!last && result == Z_OK && z.avail_out > 0)) break;
    if (result != Z_OK && result != Z_BUF_ERROR) {
      ok = false;
      break;
    }
    // Out of room, which the bound rules out; grow and go on all the same.
    std::vector<uint8_t> larger;
    ok = AllocateBytes(&larger, 2 * static_cast<uint64_t>(piece->size()));
    if (ok) {
      std::copy(piece->begin(), piece->begin() + written, larger.begin());
      piece->swap(larger);
    }
  }
  deflateEnd(&z);
  if (ok) piece->resize(written);
  return ok;
}

// The shared state of one stream: its bands, which are claimed in order by any thread.
class BandQueue {
 public:
  BandQueue(const PngScanlines& s, int level) : s_(s), level_(level) {
    const size_t filtered_line = s.line_bytes + 1;
    const size_t rows_per_band = std::max<size_t>(1, kBandBytes / filtered_line);
    for (int32_t first = 0; first < s.height;) {
      const int32_t end = static_cast<int32_t>(
          std::min<size_t>(static_cast<size_t>(s.height), first + rows_per_band));
      bands_.emplace_back();
      bands_.back().first = first;
      bands_.back().end = end;
      first = end;
    }
    window_rows_ = static_cast<int32_t>(
        std::min<size_t>((kWindowBytes + filtered_line - 1) / filtered_line, s.height));
  }

  size_t size() const { return bands_.size(); }

  // Claims and deflates bands until none is left unclaimed or the stream has failed.
  void Work() {
    RowFilter filter;
    std::vector<uint8_t> filtered;
    const bool have_buffers = filter.Allocate(s_);
    for (;;) {
      Band* band = Claim();
      if (band == nullptr) return;
      const bool ok = have_buffers && Run(&filter, &filtered, band);
      Finish(band, ok);
    }
  }

  // Waits for band index to be deflated, working on unclaimed bands meanwhile; false when it
  // or another band failed.
  bool Wait(size_t index, RowFilter* filter, std::vector<uint8_t>* filtered) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!bands_[index].done && !failed_) {
      Band* band = ClaimLocked();
      if (band == nullptr) {
        changed_.wait(lock);
        continue;
      }
      lock.unlock();
      const bool ok = Run(filter, filtered, band);
      lock.lock();
      FinishLocked(band, ok);
    }
    return !failed_;
  }

  Band& band(size_t index) { return bands_[index]; }

  // Stops the stream: no band is claimed after this.
  void Fail() {
    std::lock_guard<std::mutex> lock(mutex_);
    failed_ = true;
    changed_.notify_all();
  }

 private:
  Band* Claim() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ClaimLocked();
  }

  Band* ClaimLocked() {
    if (failed_ || next_ == bands_.size()) return nullptr;
    Band* band = &bands_[next_++];
    return band;
  }

  void Finish(Band* band, bool ok) {
    std::lock_guard<std::mutex> lock(mutex_);
    FinishLocked(band, ok);
  }

  void FinishLocked(Band* band, bool ok) {
    band->done = true;
    if (!ok) failed_ = true;
    changed_.notify_all();
  }

  // Filters the rows before the band that deflate's window reaches and the band's own rows
  // into filtered, then deflates the band's rows primed with the others.
  bool Run(RowFilter* filter, std::vector<uint8_t>* filtered, Band* band) {
    const size_t filtered_line = s_.line_bytes + 1;
    const int32_t window_first = std::max(0, band->first - window_rows_);
    const size_t rows = static_cast<size_t>(band->end - window_first);
    if (filtered->size() < rows * filtered_line &&
        !AllocateBytes(filtered, rows * static_cast<uint64_t>(filtered_line))) {
      return false;
    }
    for (int32_t y = window_first; y < band->end; ++y) {
      filter->Filter(y, window_first, filtered->data() + (y - window_first) * filtered_line);
    }
    const size_t before = static_cast<size_t>(band->first - window_first) * filtered_line;
    const size_t dictionary_bytes = std::min(before, kWindowBytes);
    const uint8_t* own = filtered->data() + before;
    band->filtered_bytes = static_cast<size_t>(band->end - band->first) * filtered_line;
    band->adler = adler32(adler32(0, nullptr, 0), own, static_cast<uInt>(band->filtered_bytes));
    const bool last = band == &bands_.back();
    return DeflateBand(own - dictionary_bytes, dictionary_bytes, own, band->filtered_bytes, level_,
                       last, &band->piece);
  }

  const PngScanlines& s_;
  const int level_;
  int32_t window_rows_ = 0;
  std::vector<Band> bands_;
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t next_ = 0;
  bool failed_ = false;
};

// Joins the helper threads on every path out.
class Helpers {
 public:
  explicit Helpers(BandQueue* queue) : queue_(queue) {}
  Helpers(const Helpers&) = delete;
  Helpers& operator=(const Helpers&) = delete;
  ~Helpers() {
    queue_->Fail();  // a stream already written has no band left; one abandoned stops here
    for (std::thread& t : threads_) t.join();
  }

  // Starts up to count threads; fewer when the system has no more to give, the caller's own
  // thread taking up the rest of the work.
  void Start(unsigned count) {
    try {
      threads_.reserve(count);
      for (unsigned i = 0; i < count; ++i) threads_.emplace_back(&BandQueue::Work, queue_);
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
  }

 private:
  BandQueue* queue_;
  std::vector<std::thread> threads_;
};

// The two header bytes of a zlib stream with a 32 KiB window, its level group in the flags.
void ZlibHeader(int level, uint8_t header[2]) {
  const int group = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
  header[0] = 0x78;
  header[1] = static_cast<uint8_t>(group << 6);
  header[1] = static_cast<uint8_t>(header[1] + 31 - (header[0] * 256 + header[1]) % 31);
}

}  // namespace

bool DeflateScanlines(const PngScanlines& scanlines, int level, unsigned threads,
                      const PngStreamSink& sink, std::string* error) {
  const char kNoMemory[] = "not enough memory to compress the PNG pixels";
  BandQueue queue(scanlines, level);
  RowFilter filter;
  std::vector<uint8_t> filtered;
  if (!filter.Allocate(scanlines)) {
    *error = kNoMemory;
    return false;
  }
  Helpers helpers(&queue);
  if (threads > 1 && queue.size() > 1) {
    helpers.Start(static_cast<unsigned>(std::min<size_t>(threads, queue.size())) - 1);
  }

  uint8_t header[2];
  ZlibHeader(level, header);
  if (!sink.put(sink.context, header, sizeof header)) return false;
  uLong adler = adler32(0, nullptr, 0);
  for (size_t i = 0; i < queue.size(); ++i) {
    if (!queue.Wait(i, &filter, &filtered)) {
      *error = kNoMemory;
      return false;
    }
    Band& band = queue.band(i);
    adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(band.filtered_bytes));
    const bool put = sink.put(sink.context, band.piece.data(), band.piece.size());
    std::vector<uint8_t>().swap(band.piece);  // written pieces are let go at once
    if (!put) return false;
  }
  const uint8_t trailer[4] = {static_cast<uint8_t>(adler >> 24), static_cast<uint8_t>(adler >> 16),
                              static_cast<uint8_t>(adler >> 8), static_cast<uint8_t>(adler)};
  return sink.put(sink.context, trailer, sizeof trailer);
}

}  // namespace z32
