// What the tool asks of the operating system beyond its files, one file per platform:
// system_posix.cc and system_windows.cc.
#ifndef Z32RESIZE_SYSTEM_H_
#define Z32RESIZE_SYSTEM_H_

#include <cstddef>
#include <string>

namespace z32 {

// The processors this process may run on (its affinity), at least 1.
unsigned ProcessorCount();

// True when standard error is a terminal (on Windows, a console) that a progress bar can be
// redrawn on.
bool ErrorStreamIsTerminal();

// The width of that terminal in characters; 80 when it cannot be told.
int ErrorStreamColumns();

// Sets an environment variable of this process, where a library loaded afterwards reads it.
bool SetEnvironmentValue(const char* name, const std::string& value);

// A file name as the system compares names: folded to lower case on Windows, whose file
// systems take A.BMP and a.bmp for one file; as it is elsewhere.
std::string FileNameKey(const std::string& name);

// The last part of path, after its folders (and, on Windows, its drive).
std::string BaseName(const std::string& path);

// A function found in a loaded library, cast to its own type before it is called.
using LibraryFunction = void (*)();

// Loads the library file (searched for as the system searches for a program's libraries) and
// finds each of the count names in it, into functions. The library stays loaded for the life
// of the process. false with a one-line *error when the file or a name is not found.
bool OpenLibrary(const char* file, const char* const* names, LibraryFunction* functions,
                 size_t count, std::string* error);

}  // namespace z32

#endif  // Z32RESIZE_SYSTEM_H_
