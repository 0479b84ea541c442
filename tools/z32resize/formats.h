// The file formats z32resize reads and writes, one table entry each. The extension mapping,
// the --format values, --version, --info and the reading of an input all come from this list,
// so that a new format is one new entry and the files of its own reader and writer.
#ifndef Z32RESIZE_FORMATS_H_
#define Z32RESIZE_FORMATS_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bitmap.h"
#include "input_file.h"
#include "options.h"
#include "write_settings.h"

namespace z32 {

struct FileFormat {
  Format id;
  const char* name;                     // "BMP": in --info, --version and messages
  const char* option;                   // "bmp": the value of --format
  std::vector<const char*> extensions;  // lower case, without the dot; the first is the usual one
  bool (*supported)();                  // whether this build reads and writes the format
  std::string (*library)();             // the library it is read with, with its version, or ""
  // True when the first bytes (up to InputFile::kPeekBytes) are this format's signature;
  // nullptr for the one format that takes whatever no other format claims.
  bool (*sniff)(const uint8_t* bytes, size_t count);
  // Reads the file into *bitmap, refusing more than max_pixel_bytes of pixel rows; false with
  // a one-line reason in *error.
  bool (*read)(InputFile* input, uint64_t max_pixel_bytes, Bitmap* bitmap, std::string* error);
  // The --info lines after the file's name, each ending in a newline.
  bool (*describe)(InputFile* input, uint64_t max_pixel_bytes, std::string* text,
                   std::string* error);
  // Turns a scaled picture into one that write takes; nullptr when any picture is taken.
  bool (*prepare)(Bitmap* bitmap, std::string* error);
  // Writes the picture; settings carry the options that the format takes.
  bool (*write)(std::FILE* file, const Bitmap& bitmap, const WriteSettings& settings,
                std::string* error);
  bool lossy;  // a picture written and read back comes close to what it was, not the same
};

// Every format, in the order messages name them.
const std::vector<FileFormat>& FileFormats();

// The entry of id, or nullptr for Format::kAuto.
const FileFormat* FindFormat(Format id);

// The format of the input's signature: the entry whose sniff takes the first bytes, or else
// the one that takes any file.
const FileFormat& SniffFormat(InputFile* input);

// The message of a file that none of the formats takes ("not a BMP, PNG, JPEG or TIFF file").
std::string NotAnyFormatMessage();

// Reads the input in the format its signature tells. *format is the format chosen, also on
// failure.
bool ReadPicture(InputFile* input, uint64_t max_pixel_bytes, Bitmap* bitmap,
                 const FileFormat** format, std::string* error);

// For --info: the input's lines, each ending in a newline, after the one with its name.
bool DescribePicture(InputFile* input, uint64_t max_pixel_bytes, std::string* text,
                     std::string* error);

// The formats of --version: "BMP, PNG (libpng 1.6.39), ..."; one not built is said so at the
// end.
std::string FormatsLine();

// The values of --format ("bmp, png, jpeg or tiff") and the extensions (".bmp, .dib, ..."),
// for messages.
std::string FormatOptionList();
std::string ExtensionList();

}  // namespace z32

#endif  // Z32RESIZE_FORMATS_H_
