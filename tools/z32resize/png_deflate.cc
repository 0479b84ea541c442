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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The Paeth predictor, written without branches: of left, up and up_left, the one nearest to
// left + up - up_left, ties to left, then up.
inline int PaethPredictor(int left, int up, int up_left) {
  const int distance_left = std::abs(up - up_left);
  const int distance_up = std::abs(left - up_left);
  const int distance_up_left = std::abs(left + up - 2 * up_left);
  const int up_or_corner = distance_up <= distance_up_left ? up : up_left;
  return distance_left <= distance_up && distance_left <= distance_up_left ? left : up_or_corner;
}

// Magnitude of a filtered byte taken as signed: how far the filter's prediction missed.
inline uint32_t Magnitude(uint8_t byte) {
  return byte < 128 ? byte : 256u - byte;
}

// The Sub, Up, Average and Paeth bytes of raw[begin, end) into out[0..3], their magnitudes
// and those of raw itself added to sums[1..4] and sums[0]. raw and up each have pixel_bytes
// readable bytes before them (zeros left of the first pixel).
void FilterRange_C(const uint8_t* raw, const uint8_t* up, size_t pixel_bytes, size_t begin,
                   size_t end, uint8_t* const out[4], uint64_t sums[5]) {
  const uint8_t* left = raw - pixel_bytes;
  const uint8_t* up_left = up - pixel_bytes;
  for (size_t i = begin; i < end; ++i) {
    const uint8_t sub = static_cast<uint8_t>(raw[i] - left[i]);
    const uint8_t above = static_cast<uint8_t>(raw[i] - up[i]);
    const uint8_t average = static_cast<uint8_t>(raw[i] - ((left[i] + up[i]) >> 1));
    const uint8_t paeth = static_cast<uint8_t>(raw[i] - PaethPredictor(left[i], up[i], up_left[i]));
    out[0][i] = sub;
    out[1][i] = above;
    out[2][i] = average;
    out[3][i] = paeth;
    sums[0] += Magnitude(raw[i]);
    sums[1] += Magnitude(sub);
    sums[2] += Magnitude(above);
    sums[3] += Magnitude(average);
    sums[4] += Magnitude(paeth);
  }
}

#if defined(__SSE2__)
// Every x86-64 processor has SSE2: sixteen bytes a step, the tail left to FilterRange_C.
// Paeth's distances are taken in 16-bit lanes, where left + up - 2 * up_left cannot overflow.

__m128i Abs16(__m128i v) {
  return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v));
}

// Paeth's predictions of eight pixels' bytes held as 16-bit lanes.
__m128i Paeth16(__m128i left, __m128i up, __m128i up_left) {
  const __m128i to_up = _mm_sub_epi16(up, up_left);
  const __m128i to_left = _mm_sub_epi16(left, up_left);
  const __m128i distance_left = Abs16(to_up);
  const __m128i distance_up = Abs16(to_left);
  const __m128i distance_up_left = Abs16(_mm_add_epi16(to_up, to_left));
  const __m128i not_left = _mm_or_si128(_mm_cmpgt_epi16(distance_left, distance_up),
                                        _mm_cmpgt_epi16(distance_left, distance_up_left));
  const __m128i corner = _mm_cmpgt_epi16(distance_up, distance_up_left);
  const __m128i up_or_corner =
      _mm_or_si128(_mm_andnot_si128(corner, up), _mm_and_si128(corner, up_left));
  return _mm_or_si128(_mm_andnot_si128(not_left, left), _mm_and_si128(not_left, up_or_corner));
}

// Two 64-bit sums of the magnitudes of sixteen filtered bytes.
__m128i Magnitudes(__m128i bytes) {
  const __m128i zero = _mm_setzero_si128();
  return _mm_sad_epu8(_mm_min_epu8(bytes, _mm_sub_epi8(zero, bytes)), zero);
}

void FilterRow(const uint8_t* raw, const uint8_t* up, size_t pixel_bytes, size_t count,
               uint8_t* const out[4], uint64_t sums[5]) {
  const uint8_t* left = raw - pixel_bytes;
  const uint8_t* up_left = up - pixel_bytes;
  const __m128i zero = _mm_setzero_si128();
  const __m128i one = _mm_set1_epi8(1);
  __m128i total[5] = {zero, zero, zero, zero, zero};
  const size_t vector_end = count & ~static_cast<size_t>(15);
  for (size_t i = 0; i < vector_end; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + i));
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(left + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(up + i));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(up_left + i));
    const __m128i sub = _mm_sub_epi8(x, a);
    const __m128i above = _mm_sub_epi8(x, b);
    // The rounded-up mean less the bit that rounding added: the mean rounded down.
    const __m128i mean = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
    const __m128i average = _mm_sub_epi8(x, mean);
    const __m128i low =
        Paeth16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(c, zero));
    const __m128i high =
        Paeth16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(c, zero));
    const __m128i paeth = _mm_sub_epi8(x, _mm_packus_epi16(low, high));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out[0] + i), sub);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out[1] + i), above);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out[2] + i), average);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out[3] + i), paeth);
    total[0] = _mm_add_epi64(total[0], Magnitudes(x));
    total[1] = _mm_add_epi64(total[1], Magnitudes(sub));
    total[2] = _mm_add_epi64(total[2], Magnitudes(above));
    total[3] = _mm_add_epi64(total[3], Magnitudes(average));
    total[4] = _mm_add_epi64(total[4], Magnitudes(paeth));
  }
  for (int f = 0; f < 5; ++f) {
    uint64_t halves[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(halves), total[f]);
    sums[f] = halves[0] + halves[1];
  }
  FilterRange_C(raw, up, pixel_bytes, vector_end, count, out, sums);
}
#else
void FilterRow(const uint8_t* raw, const uint8_t* up, size_t pixel_bytes, size_t count,
               uint8_t* const out[4], uint64_t sums[5]) {
  std::fill(sums, sums + 5, 0);
  FilterRange_C(raw, up, pixel_bytes, 0, count, out, sums);
}
#endif

// How deflate treats one band.
struct DeflateMethod {
  int level = 6;
  int strategy = Z_DEFAULT_STRATEGY;
  int mem_level = 8;
};

// Of filtered rows, the count of zero bytes and the sum of the magnitudes of the others.
void CountResiduals(const uint8_t* bytes, size_t count, uint64_t* zeros, uint64_t* magnitudes) {
  uint64_t zero_count = 0, sum = 0;
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i one = _mm_set1_epi8(1);
  __m128i zero_total = zero, sum_total = zero;
  for (; i + 16 <= count; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    zero_total =
        _mm_add_epi64(zero_total, _mm_sad_epu8(_mm_and_si128(_mm_cmpeq_epi8(x, zero), one), zero));
    sum_total = _mm_add_epi64(sum_total, Magnitudes(x));
  }
  uint64_t halves[4];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(halves), zero_total);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(halves + 2), sum_total);
  zero_count = halves[0] + halves[1];
  sum = halves[2] + halves[3];
#endif
  for (; i < count; ++i) {
    zero_count += bytes[i] == 0;
    sum += Magnitude(bytes[i]);
  }
  *zeros = zero_count;
  *magnitudes = sum;
}

// The method of a band of scanlines at level, or with kPngAutomaticLevel the one chosen by
// measurement on photographs, grey pictures, drawings and palettes against files of zlib's
// default level:
// - unfiltered rows (palettes, depths below 8 bits) take level 6, whose matches their repeated
//   runs of indices need;
// - filtered rows whose residuals are mostly zeros among large ones (flat areas, hard edges and
//   repeated shapes: drawings, text, screenshots) take level 6 too: matches pay there;
// - other rows of grey with alpha take level 4: run-length matching finds no runs in their
//   grey residuals between alpha residuals, and left files up to 1.18 times level 6's;
// - other filtered rows (photographs: small residuals everywhere) take run-length matching
//   with blocks of 4096 symbols, which leaves files within a few percent of level 6's (smaller
//   for noisy pictures, matches of sensor noise costing more bits than the literals they stand
//   for) at a fifth of its time.
DeflateMethod ChooseMethod(int level, const PngScanlines& s, const uint8_t* bytes, size_t count) {
  DeflateMethod method;
  if (level != kPngAutomaticLevel) {
    method.level = level;
    return method;
  }
  if (!s.adaptive) return method;
  uint64_t zeros = 0, magnitudes = 0;
  CountResiduals(bytes, count, &zeros, &magnitudes);
  const bool drawing = 2 * zeros >= count && magnitudes >= 8 * (count - zeros);
  if (drawing) return method;
  method.level = 4;
  if (s.channels != 2) {
    method.strategy = Z_RLE;
    method.mem_level = 6;
  }
  return method;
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
    uint8_t* const candidates[4] = {candidates_.data(), candidates_.data() + n,
                                    candidates_.data() + 2 * n, candidates_.data() + 3 * n};
    uint64_t sums[5];
    FilterRow(raw, previous_.data() + bpp, bpp, n, candidates, sums);
    // The least sum wins, ties to the lower filter number.
    int best = kNone;
    for (int f = kSub; f <= kPaeth; ++f) {
      if (sums[f] < sums[best]) best = f;
    }
    const uint8_t* const choices[5] = {raw, candidates[0], candidates[1], candidates[2],
                                       candidates[3]};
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
                 size_t count, const DeflateMethod& method, bool last,
                 std::vector<uint8_t>* piece) {
  z_stream z;
  std::memset(&z, 0, sizeof z);
  // Raw deflate (negative window bits): the zlib header and checksum are written once for
  // the whole stream.
  if (deflateInit2(&z, method.level, Z_DEFLATED, -15, method.mem_level, method.strategy) != Z_OK) {
    return false;
  }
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
    const DeflateMethod method = ChooseMethod(level_, s_, own, band->filtered_bytes);
    return DeflateBand(own - dictionary_bytes, dictionary_bytes, own, band->filtered_bytes, method,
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

// The two header bytes of a zlib stream with a 32 KiB window, its level group in the flags
// (the methods chosen per band are said to be zlib's default level).
void ZlibHeader(int level, uint8_t header[2]) {
  if (level == kPngAutomaticLevel) level = 6;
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
