// The opt-in thread pool that splits a call's rows into bands, and the Z32MISC_THREADS setting.
#ifndef Z32_FRAME_THREAD_POOL_H_
#define Z32_FRAME_THREAD_POOL_H_

#include <stddef.h>

namespace z32 {

// No more threads than this take part in one call, whatever the setting asks.
inline constexpr int kMaxThreads = 64;
// "0" and "auto" take the processor count, but no more than this.
inline constexpr int kAutoMaxThreads = 16;

// The thread count that setting asks for on a machine of processors processors: null or "1"
// gives 1 (the caller's thread alone); a decimal number N gives N, at most kMaxThreads; "0" or
// "auto" (any case) gives processors, between 1 and kAutoMaxThreads; anything else gives 1.
int ParseThreadSetting(const char* setting, int processors);

// The processors this process may run on; at least 1.
int ProcessorCount();

// Z32MISC_THREADS as it was when the library was loaded, parsed by ParseThreadSetting. Read
// once and fixed for the life of the process.
int ThreadLimit();

// One band of a call's work: band is 0 to bands - 1, slot is 0 to threads - 1 and tells the
// band which of the call's per-thread working memories is its own (no two bands that run at
// the same time share a slot; the calling thread is slot 0).
using BandFn = void (*)(void* context, int band, int slot);

// Work that a call's bands share, made by the call's threads before any band runs: piece(context,
// i) for every piece i from 0 to pieces - 1 (several at once, in any order), then finish(context)
// once when it is not null, on the thread that ended the last piece. With pieces below 1 only
// finish runs.
struct BandSetup {
  int pieces;
  void (*piece)(void* context, int piece);
  void (*finish)(void* context);
};

// Runs fn for every band 0 to bands - 1 and returns when all are done; with a setup, only once
// the setup is finished. The calling thread runs pieces and bands itself; up to threads - 1 pool
// workers (never more than ThreadLimit() - 1) join it when they are free. With threads below 2,
// a limit of 1, or no worker to be had, everything runs on the calling thread in order. Workers
// are started here, the first time they are needed. Calls from several threads at once each
// run their own bands and never wait for another's.
void RunBands(int bands, int threads, BandFn fn, void* context, const BandSetup* setup = nullptr);

// How many threads a call should use to write bytes bytes in rows rows, when a thread is worth
// it for bytes_per_thread bytes and more: 1 below twice that or with a limit of 1, else one per
// bytes_per_thread, at most ThreadLimit() and at most rows.
int ThreadsForWork(size_t bytes, int rows, size_t bytes_per_thread);

// Handing bands to workers costs some microseconds, and a band written by another core costs
// its cache: a thread is worth it for this much output of bilinear (or monochrome) rows, and for
// this much of nearest-neighbour rows and pixel conversions, which move bytes at memory speed.
inline constexpr size_t kBilinearBytesPerThread = 512 * 1024;
inline constexpr size_t kCopyBytesPerThread = 2 * 1024 * 1024;

// The bands of a large bilinear call hold about this much output at most, so that the bands
// left over when threads finish their own are short (bands of an 8K picture at 8 threads
// otherwise take a few hundred microseconds each).
inline constexpr size_t kBilinearBandBytes = 512 * 1024;

// Stops the workers and waits for each to leave, for the unloading of a shared library (never
// inside a call). Later calls run on their calling thread. Does nothing on Windows, where
// each worker holds a reference on the module and leaves by itself when idle.
void StopThreadPool();

// Splits rows rows into bands for threads threads and runs body(y_begin, y_end, slot) for each
// band, as RunBands does. Bands are near-equal, several per thread so that a slow thread holds
// up little, and at least min_bands of them (never more than rows). With a setup, setup.Piece(i,
// pieces) runs first for every i below pieces = setup.Pieces(threads), then setup.Finish(), all as
// RunBands runs a BandSetup.
template <typename Setup, typename Body>
void ForEachRowBand(int rows, int threads, Setup& setup, const Body& body, int min_bands = 0) {
  if (threads < 2 || rows < 2) {
    const int pieces = setup.Pieces(1);
    for (int piece = 0; piece < pieces; ++piece) setup.Piece(piece, pieces);
    setup.Finish();
    body(0, rows, 0);
    return;
  }
  struct Context {
    const Body* body;
    Setup* setup;
    int rows;
    int bands;
    int pieces;
  };
  constexpr int kBandsPerThread = 4;
  int bands = threads * kBandsPerThread > min_bands ? threads * kBandsPerThread : min_bands;
  if (bands > rows) bands = rows;
  Context context{&body, &setup, rows, bands, setup.Pieces(threads)};
  const BandSetup band_setup{context.pieces,
                             [](void* c, int piece) {
                               Context& ctx = *static_cast<Context*>(c);
                               ctx.setup->Piece(piece, ctx.pieces);
                             },
                             [](void* c) { static_cast<Context*>(c)->setup->Finish(); }};
  RunBands(
      context.bands, threads,
      [](void* c, int band, int slot) {
        const Context& ctx = *static_cast<const Context*>(c);
        const long long rows_ll = ctx.rows;
        const int y_begin = static_cast<int>(rows_ll * band / ctx.bands);
        const int y_end = static_cast<int>(rows_ll * (band + 1) / ctx.bands);
        (*ctx.body)(y_begin, y_end, slot);
      },
      &context, &band_setup);
}

// The same with nothing to make before the bands.
template <typename Body>
void ForEachRowBand(int rows, int threads, const Body& body, int min_bands = 0) {
  struct NoSetup {
    int Pieces(int) const { return 0; }
    void Piece(int, int) {}
    void Finish() {}
  } none;
  ForEachRowBand(rows, threads, none, body, min_bands);
}

}  // namespace z32

#endif  // Z32_FRAME_THREAD_POOL_H_
