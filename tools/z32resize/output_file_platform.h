// The system calls behind OutputFile, one file per platform: output_file_posix.cc and
// output_file_windows.cc. Each function does one step in the platform's own way.
#ifndef Z32RESIZE_OUTPUT_FILE_PLATFORM_H_
#define Z32RESIZE_OUTPUT_FILE_PLATFORM_H_

#include <cstdio>
#include <string>

namespace z32 {
namespace output_platform {

// The message for a final name that something else holds.
constexpr char kExists[] = "already exists (use --force to replace it)";

// True when standard output is a terminal, where a picture's bytes are of no use.
bool StandardOutputIsTerminal();

// True for a name the system resolves to a device or pipe that no folder lists, which is
// written in place; opening it to look writes nothing.
bool IsUnlistedDevice(const std::string& path);

// The folder part of path, with its trailing separator; empty for a bare file name.
std::string FolderOf(const std::string& path);

// Creates path, which must not exist, for writing, and registers it with the handlers that
// remove it when the process is ended by a signal; creation and registration happen with those
// signals held back. Up to kTemporarySlots temporaries, one per thread writing, are registered
// at once; *slot is the one taken, or -1. The descriptor, or -1 with errno set.
constexpr int kTemporarySlots = 64;
int CreateTemporary(const std::string& path, int* slot);

// The temporary of slot is gone or committed: the signal handlers no longer remove it.
void ForgetTemporary(int slot);

// Opens a FIFO or device by its name for writing, without truncating it. The descriptor, or
// -1 with a one-line *error.
int OpenInPlace(const std::string& path, std::string* error);

std::FILE* StreamOf(int descriptor);
void CloseDescriptor(int descriptor);
long ProcessId();
void RemoveFile(const std::string& path);

// Makes standard output carry bytes unchanged.
void SetStandardOutputBinary();

// Flushes the file's data to the disk; false on failure, with errno set.
bool SyncToDisk(std::FILE* stream);

// Moves the temporary to the final path: over an existing file when replace is set, and
// otherwise only while nothing holds the name. false with a one-line *error.
bool MoveIntoPlace(const std::string& temp_path, const std::string& final_path, bool replace,
                   std::string* error);

}  // namespace output_platform
}  // namespace z32

#endif  // Z32RESIZE_OUTPUT_FILE_PLATFORM_H_
