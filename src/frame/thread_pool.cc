// The thread pool: workers started on first need, batches of bands shared out under one lock.
#include "frame/thread_pool.h"

#include <stdint.h>
#include <stdlib.h>

#include <atomic>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace z32 {
namespace {

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// One call's bands as the pool sees them. It lives on the calling thread's stack until every
// worker that joined it has left. Pieces and bands are claimed with atomic counters; everything
// else is under the pool's lock.
//
// The bands are cut into one run of neighbouring bands per slot, its home run: a thread takes
// the bands of its own run in order, and then the next band of whichever run has most left.
// Workers keep their slot from call to call where they can, so that a band of repeated calls
// of one size is mostly written by the thread, and the cache, that wrote it the time before.
struct Batch {
  BandFn fn;
  void* context;
  int bands;
  const BandSetup* setup;  // null, or the pieces to run before any band
  std::atomic<int> next_piece{0};
  std::atomic<int> pieces_done{0};
  std::atomic<bool> ready{false};      // the setup is finished: bands may run
  std::atomic<bool> exhausted{false};  // every band is claimed
  std::atomic<int> workers{0};         // workers that joined and have not yet left
  int slots = 1;                       // threads that have joined, the caller included
  int max_slots;                       // threads the call may use, and home runs
  uint64_t taken = 1;                  // slots in use, a bit each; the caller has slot 0
  Batch* link = nullptr;               // the next open batch
  // The next band of each home run; a run's bands end where the next run's begin.
  std::atomic<int> next[kMaxThreads];

  Batch(int bands_, int threads, BandFn fn_, void* context_, const BandSetup* setup_)
      : fn(fn_), context(context_), bands(bands_), setup(setup_), max_slots(threads) {
    for (int run = 0; run < threads; ++run) {
      next[run].store(RunBegin(run), std::memory_order_relaxed);
    }
  }
  int RunBegin(int run) const {
    return static_cast<int>(static_cast<long long>(bands) * run / max_slots);
  }
};

#ifdef _WIN32
// An idle worker leaves after this long without work, giving back its reference on the
// module: only then can the module be unloaded.
constexpr DWORD kIdleMilliseconds = 1000;

SRWLOCK pool_lock = SRWLOCK_INIT;
CONDITION_VARIABLE work_ready = CONDITION_VARIABLE_INIT;
CONDITION_VARIABLE band_done = CONDITION_VARIABLE_INIT;

void Lock() {
  AcquireSRWLockExclusive(&pool_lock);
}
void Unlock() {
  ReleaseSRWLockExclusive(&pool_lock);
}
// False when it timed out.
bool WaitForWork() {
  return SleepConditionVariableSRW(&work_ready, &pool_lock, kIdleMilliseconds, 0) != 0;
}
void WaitForBand() {
  SleepConditionVariableSRW(&band_done, &pool_lock, INFINITE, 0);
}
void WakeWorker() {
  WakeConditionVariable(&work_ready);
}
void WakeCallers() {
  WakeAllConditionVariable(&band_done);
}
#else
// Held only for a few instructions at a time, and taken by every worker of a batch at once: an
// adaptive mutex spins briefly before it puts a thread to sleep.
#ifdef PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP
#define Z32_POOL_LOCK_INIT PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP
#else
#define Z32_POOL_LOCK_INIT PTHREAD_MUTEX_INITIALIZER
#endif
pthread_mutex_t pool_lock = Z32_POOL_LOCK_INIT;
pthread_cond_t work_ready = PTHREAD_COND_INITIALIZER;
pthread_cond_t band_done = PTHREAD_COND_INITIALIZER;

void Lock() {
  pthread_mutex_lock(&pool_lock);
}
void Unlock() {
  pthread_mutex_unlock(&pool_lock);
}
bool WaitForWork() {
  pthread_cond_wait(&work_ready, &pool_lock);
  return true;
}
void WaitForBand() {
  pthread_cond_wait(&band_done, &pool_lock);
}
void WakeWorker() {
  pthread_cond_signal(&work_ready);
}
void WakeCallers() {
  pthread_cond_broadcast(&band_done);
}

// Every started worker, to be joined when the library is unloaded.
pthread_t workers[kMaxThreads];
int started = 0;
#endif

// All of the pool's state, guarded by pool_lock. Plain values, so that nothing is constructed
// at load or destroyed at unload.
Batch* open_batches = nullptr;
int live_workers = 0;  // started (or being started) and not yet gone
bool stopping = false;
// The indices of the running workers, a bit each: a worker takes the lowest free index when it
// starts and keeps it until it leaves. Worker i asks for slot i + 1 of every batch it joins.
uint64_t worker_indices = 0;
// Changed under the lock, watched by spinning workers without it: the batches ever posted, and
// the slots still free in open batches, so that a batch brings no more workers to the lock than
// it has room for.
std::atomic<unsigned> posted{0};
std::atomic<int> free_slots{0};

// Waking a sleeping thread costs tens of microseconds on a virtual machine, as much as a call of
// a few megabytes takes on eight threads: a worker out of work, and a caller whose workers are
// finishing their last bands, first spin this many pauses (some tens of microseconds).
constexpr int kSpinPauses = 4000;

void Pause() {
#if defined(__i386__) || defined(__x86_64__)
  __builtin_ia32_pause();
#endif
}

// Gives the processor to another thread, for waits that may outlast a time slice.
void LetOthersRun() {
#ifdef _WIN32
  SwitchToThread();
#else
  sched_yield();
#endif
}

// Takes the first open batch with room for one more thread and bands left, and a slot in it:
// the worker's own slot when that is free, else the lowest free one.
Batch* JoinOpenBatch(int index, int* slot) {
  for (Batch* b = open_batches; b; b = b->link) {
    if (b->slots < b->max_slots && !b->exhausted.load(std::memory_order_relaxed)) {
      int s = index + 1;
      if (s < 1 || s >= b->max_slots || ((b->taken >> s) & 1)) {
        s = 1;
        while ((b->taken >> s) & 1) ++s;
      }
      b->taken |= uint64_t{1} << s;
      ++b->slots;
      *slot = s;
      b->workers.fetch_add(1, std::memory_order_relaxed);
      free_slots.fetch_sub(1, std::memory_order_relaxed);
      return b;
    }
  }
  return nullptr;
}

void Unlink(Batch* batch) {
  for (Batch** p = &open_batches; *p; p = &(*p)->link) {
    if (*p == batch) {
      *p = batch->link;
      free_slots.fetch_sub(batch->max_slots - batch->slots, std::memory_order_relaxed);
      return;
    }
  }
}

// The next band for slot: of its home run while that has bands left, else of the run with most
// left; -1 once every band is claimed. A counter may pass its run's end by the claims that
// found it empty.
int ClaimBand(Batch* batch, int slot) {
  const int band = batch->next[slot].fetch_add(1, std::memory_order_relaxed);
  if (band < batch->RunBegin(slot + 1)) return band;
  for (;;) {
    int from = -1;
    int most = 0;
    for (int run = 0; run < batch->max_slots; ++run) {
      const int left = batch->RunBegin(run + 1) - batch->next[run].load(std::memory_order_relaxed);
      if (left > most) {
        most = left;
        from = run;
      }
    }
    if (from < 0) return -1;
    const int taken = batch->next[from].fetch_add(1, std::memory_order_relaxed);
    if (taken < batch->RunBegin(from + 1)) return taken;
  }
}

// Runs the setup's pieces until none is left unclaimed (the thread that ends the last piece
// finishes the setup), waits for the setup to be finished, then claims and runs bands until
// none is left; called without the lock.
void RunClaimedBands(Batch* batch, int slot) {
  if (const BandSetup* setup = batch->setup) {
    for (;;) {
      const int piece = batch->next_piece.fetch_add(1, std::memory_order_relaxed);
      if (piece >= setup->pieces) break;
      setup->piece(batch->context, piece);
      // The counter's read-modify-writes carry every piece's writes to the last one.
      if (batch->pieces_done.fetch_add(1, std::memory_order_acq_rel) == setup->pieces - 1) {
        if (setup->finish) setup->finish(batch->context);
        batch->ready.store(true, std::memory_order_release);
      }
    }
    // The pieces still running are short; a thread that waits long has lost its processor.
    for (int i = 1; !batch->ready.load(std::memory_order_acquire); ++i) {
      if (i % kSpinPauses == 0) {
        LetOthersRun();
      } else {
        Pause();
      }
    }
  }
  for (;;) {
    const int band = ClaimBand(batch, slot);
    if (band < 0) break;
    batch->fn(batch->context, band, slot);
  }
  batch->exhausted.store(true, std::memory_order_relaxed);
}

// The worker's life, entered and left without the lock: bands of any open batch while there are
// some, waiting otherwise; it leaves when the pool stops or (on Windows) when idle too long.
void WorkerLoop() {
  Lock();
  int index = 0;
  while (index < kMaxThreads && ((worker_indices >> index) & 1)) ++index;
  if (index < kMaxThreads) {
    worker_indices |= uint64_t{1} << index;
  } else {
    index = -1;
  }
  while (!stopping) {
    int slot;
    if (Batch* batch = JoinOpenBatch(index, &slot)) {
      Unlock();
      RunClaimedBands(batch, slot);
      // The last worker to leave tells the caller, which may then end the batch: it is not
      // touched after this.
      if (batch->workers.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        Lock();
        WakeCallers();
        Unlock();
      }
      Lock();
      continue;
    }
    // No batch has room, and none gains room but a new one: spin until one is posted with a
    // slot still free, then look again, or sleep.
    const unsigned seen = posted.load(std::memory_order_relaxed);
    Unlock();
    for (int i = 0; i < kSpinPauses; ++i) {
      if (posted.load(std::memory_order_relaxed) != seen &&
          free_slots.load(std::memory_order_relaxed) > 0) {
        break;
      }
      Pause();
    }
    Lock();
    // Stopping, or a batch posted while the lock was free: look again before any wait.
    if (stopping || posted.load(std::memory_order_relaxed) != seen) continue;
    if (!WaitForWork() && !open_batches) break;
  }
  if (index >= 0) worker_indices &= ~(uint64_t{1} << index);
  --live_workers;
  Unlock();
}

#ifdef _WIN32
DWORD WINAPI WorkerMain(LPVOID module) {
  WorkerLoop();
  // The worker's reference kept the module loaded while it ran; giving it back may unload the
  // module, so the thread ends without returning into it.
  FreeLibraryAndExitThread(static_cast<HMODULE>(module), 0);
  return 0;
}

// Starts one worker holding a counted reference on this module; false when either cannot be
// had.
bool StartWorker() {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                          reinterpret_cast<LPCWSTR>(&WorkerMain), &module)) {
    return false;
  }
  HANDLE thread = CreateThread(nullptr, 0, WorkerMain, module, 0, nullptr);
  if (!thread) {
    FreeLibrary(module);
    return false;
  }
  CloseHandle(thread);
  return true;
}
#else
void* WorkerMain(void*) {
  WorkerLoop();
  return nullptr;
}

// A child process has none of its parent's workers, and the pool's lock may have been held by
// one of them at the fork: the lock is held across the fork, and the child starts afresh.
void ForkPrepare() {
  Lock();
}
void ForkParent() {
  Unlock();
}
void ForkChild() {
  pthread_mutex_t fresh_lock = Z32_POOL_LOCK_INIT;
  pthread_cond_t fresh_cond = PTHREAD_COND_INITIALIZER;
  pool_lock = fresh_lock;
  work_ready = fresh_cond;
  band_done = fresh_cond;
  open_batches = nullptr;
  live_workers = 0;
  worker_indices = 0;
  free_slots.store(0, std::memory_order_relaxed);
  started = 0;
}

// Starts one worker with every signal blocked, so that the host's handlers run on its own
// threads; false when it cannot be had.
bool StartWorker() {
  // Registered with the first worker, never at load; the C library drops the handlers when
  // the library is unloaded.
  static const bool fork_handlers = pthread_atfork(ForkPrepare, ForkParent, ForkChild) == 0;
  (void)fork_handlers;
  sigset_t all;
  sigset_t old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  pthread_t thread;
  const bool ok = pthread_create(&thread, nullptr, WorkerMain, nullptr) == 0;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (!ok) return false;
  Lock();
  if (started < kMaxThreads) {
    workers[started++] = thread;
  } else {
    pthread_detach(thread);
  }
  Unlock();
  return true;
}
#endif

}  // namespace

int ParseThreadSetting(const char* setting, int processors) {
  if (!setting) return 1;
  bool is_auto = true;
  const char* kAuto = "auto";
  for (int i = 0; i < 5; ++i) {
    if (Lower(setting[i]) != kAuto[i]) {
      is_auto = false;
      break;
    }
    if (!setting[i]) break;
  }
  long value = 0;
  if (!is_auto) {
    if (!*setting) return 1;
    for (const char* p = setting; *p; ++p) {
      if (*p < '0' || *p > '9') return 1;
      if (value <= kMaxThreads) value = value * 10 + (*p - '0');
    }
  }
  if (is_auto || value == 0) {
    if (processors < 1) return 1;
    return processors < kAutoMaxThreads ? processors : kAutoMaxThreads;
  }
  return value < kMaxThreads ? static_cast<int>(value) : kMaxThreads;
}

int ProcessorCount() {
#ifdef _WIN32
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  const int count = static_cast<int>(info.dwNumberOfProcessors);
#else
  cpu_set_t set;
  int count = 0;
  if (sched_getaffinity(0, sizeof(set), &set) == 0) count = CPU_COUNT(&set);
  if (count < 1) count = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
#endif
  return count > 0 ? count : 1;
}

int ThreadLimit() {
  static const int limit = ParseThreadSetting(getenv("Z32MISC_THREADS"), ProcessorCount());
  return limit;
}

int ThreadsForWork(size_t bytes, int rows, size_t bytes_per_thread) {
  const int limit = ThreadLimit();
  if (limit < 2 || rows < 2 || bytes_per_thread == 0) return 1;
  const size_t shares = bytes / bytes_per_thread;
  int threads = shares < static_cast<size_t>(limit) ? static_cast<int>(shares) : limit;
  if (threads > rows) threads = rows;
  return threads < 2 ? 1 : threads;
}

namespace {

// Every piece, the finishing step and every band in order on the calling thread.
void RunInOrder(int bands, BandFn fn, void* context, const BandSetup* setup) {
  if (setup) {
    for (int piece = 0; piece < setup->pieces; ++piece) setup->piece(context, piece);
    if (setup->finish) setup->finish(context);
  }
  for (int band = 0; band < bands; ++band) fn(context, band, 0);
}

}  // namespace

void RunBands(int bands, int threads, BandFn fn, void* context, const BandSetup* setup) {
  if (bands <= 0) return;
  const int limit = ThreadLimit();
  if (threads > limit) threads = limit;
  if (threads > bands) threads = bands;
  if (setup && setup->pieces < 1) {
    // Nothing to share out: the setup is finished before the bands start.
    if (setup->finish) setup->finish(context);
    setup = nullptr;
  }
  if (threads < 2) {
    RunInOrder(bands, fn, context, setup);
    return;
  }
  Batch batch(bands, threads, fn, context, setup);
  Lock();
  if (stopping) {
    Unlock();
    RunInOrder(bands, fn, context, setup);
    return;
  }
  batch.link = open_batches;
  open_batches = &batch;
  posted.fetch_add(1, std::memory_order_relaxed);
  free_slots.fetch_add(threads - 1, std::memory_order_relaxed);
  // Workers are woken, and the ones missing started, outside the lock (on Windows taking a
  // module reference enters the loader, which may be held by a thread waiting for this lock).
  // Workers busy with other calls may leave this one to fewer threads.
  const int wanted = threads - 1;
  int to_start = wanted - live_workers;
  if (to_start < 0) to_start = 0;
  live_workers += to_start;
  Unlock();
  for (int i = to_start; i < wanted; ++i) WakeWorker();
  int failed = 0;
  for (int i = 0; i < to_start; ++i) {
    if (!StartWorker()) ++failed;
  }
  if (failed) {
    Lock();
    live_workers -= failed;
    Unlock();
  }
  // The caller works too; pieces and bands that no worker took are its own. Once the batch is
  // unlinked no worker may join it, and it is over when those that joined have left, each after
  // finishing the bands it claimed.
  RunClaimedBands(&batch, 0);
  Lock();
  Unlink(&batch);
  if (batch.workers.load(std::memory_order_acquire) != 0) {
    Unlock();
    for (int i = 0; i < kSpinPauses && batch.workers.load(std::memory_order_acquire) != 0; ++i) {
      Pause();
    }
    Lock();
  }
  while (batch.workers.load(std::memory_order_acquire) != 0) WaitForBand();
  Unlock();
}

void StopThreadPool() {
#ifndef _WIN32
  Lock();
  stopping = true;
  pthread_cond_broadcast(&work_ready);
  const int count = started;
  started = 0;
  Unlock();
  for (int i = 0; i < count; ++i) pthread_join(workers[i], nullptr);
#endif
}

}  // namespace z32
