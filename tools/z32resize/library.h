// The library the tool scales with, loaded by the tool itself once it knows its thread count.
#ifndef Z32RESIZE_LIBRARY_H_
#define Z32RESIZE_LIBRARY_H_

#include <string>

namespace z32 {

// Sets Z32MISC_THREADS to threads and then loads the library, which reads the variable once,
// when it is loaded: its calls then share their rows out to up to that many threads. The
// library's own rule for programs that link to it (one thread unless the variable says more)
// is left as it is. Called once, before any scaling; false with a one-line *error when the
// library cannot be loaded.
bool LoadScalingLibrary(unsigned threads, std::string* error);

}  // namespace z32

#endif  // Z32RESIZE_LIBRARY_H_
