// The table of file formats and the steps that go through it.
#include "formats.h"

#include "bmp_info.h"
#include "bmp_reader.h"
#include "bmp_writer.h"
#include "jpeg_io.h"
#include "png_io.h"
#include "tiff_io.h"

namespace z32 {
namespace {

// Keeps one table of file formats and answers from it which format an input has, how it is read or
// described, and what messages say about formats. ReadPicture and DescribePicture both let
// SniffFormat pick an entry from the first bytes, call that entry's function, and on failure widen
// the error text if no format recognised the file. The table is shared by all the functions and
// does not change once built. The remaining functions walk it in order to build lists for
// messages.
bool Always() {
  return true;
}

std::string NoLibrary() {
  return std::string();
}

std::string TiffLibrary() {
#ifdef _WIN32
  return TiffLibraryVersion();  // the Windows Imaging Component
#else
  return "libtiff " + TiffLibraryVersion();
#endif
}

// "a, b or c".
std::string JoinWithOr(const std::vector<std::string>& words) {
  std::string text;
  for (size_t i = 0; i < words.size(); ++i) {
    // The last word is joined with "or", the earlier ones with commas; a single word stands alone.
    if (i > 0) text += i + 1 == words.size() ? " or " : ", ";
    text += words[i];
  }
  return text;
}

}  // namespace

const std::vector<FileFormat>& FileFormats() {
  // Built on the first call and kept until the program ends, so pointers and references to entries
  // stay valid. The values follow the order of the members of FileFormat. Exactly one entry, BMP,
  // has no sniff function, which SniffFormat depends on.
  static const std::vector<FileFormat> formats = {
      {Format::kBmp,
       "BMP",
       "bmp",
       {"bmp", "dib"},
       Always,
       NoLibrary,
       nullptr,
       ReadBmp,
       DescribeBmp,
       MakeBmpForm,
       WriteBmp,
       false},
      {Format::kPng,
       "PNG",
       "png",
       {"png"},
       PngSupported,
       PngLibraryName,
       HasPngSignature,
       ReadPng,
       DescribePng,
       nullptr,
       WritePng,
       false},
      {Format::kJpeg,
       "JPEG",
       "jpeg",
       {"jpg", "jpeg", "jpe", "jfif"},
       JpegSupported,
       JpegLibraryVersion,
       HasJpegSignature,
       ReadJpeg,
       DescribeJpeg,
       MakeJpegForm,
       WriteJpeg,
       true},
      {Format::kTiff,
       "TIFF",
       "tiff",
       {"tif", "tiff"},
       TiffSupported,
       TiffLibrary,
       HasTiffSignature,
       ReadTiff,
       DescribeTiff,
       nullptr,
       WriteTiff,
       false},
  };
  return formats;
}

const FileFormat* FindFormat(Format id) {
  for (const FileFormat& format : FileFormats()) {
    if (format.id == id) return &format;
  }
  return nullptr;
}

// Must run before anything is read from input, as Peek demands. Peeking consumes nothing, so the
// chosen reader still starts at the first byte.
const FileFormat& SniffFormat(InputFile* input) {
  uint8_t signature[InputFile::kPeekBytes];
  // A short file gives fewer than kPeekBytes, so the sniff functions get the real count and have
  // to check it.
  const size_t got = input->Peek(signature, sizeof signature);
  const FileFormat* fallback = nullptr;
  for (const FileFormat& format : FileFormats()) {
    if (format.sniff == nullptr) {
      // Only remembered, not returned: BMP comes first in the table, and the signatures of the
      // later entries must still be tried.
      fallback = &format;
    } else if (format.sniff(signature, got)) {
      return format;
    }
  }
  return *fallback;
}

std::string NotAnyFormatMessage() {
  std::vector<std::string> names;
  for (const FileFormat& format : FileFormats()) names.push_back(format.name);
  return "not a " + JoinWithOr(names) + " file";
}

namespace {

// The format that takes any file says "not a BMP file" of one it does not know; as no other
// format took it either, the message names them all.
void NameEveryFormat(const FileFormat& format, std::string* error) {
  // The comparison is with the exact text, so a reader that words this message differently would
  // lose the longer one. Other errors, such as a damaged header, pass through unchanged.
  if (format.sniff == nullptr && *error == "not a " + std::string(format.name) + " file") {
    *error = NotAnyFormatMessage();
  }
}

}  // namespace

bool ReadPicture(InputFile* input, uint64_t max_pixel_bytes, Bitmap* bitmap,
                 const FileFormat** format, std::string* error) {
  *format = &SniffFormat(input);
  // *format is already set at this point, which is why the caller has it even when reading fails.
  if ((*format)->read(input, max_pixel_bytes, bitmap, error)) return true;
  NameEveryFormat(**format, error);
  return false;
}

bool DescribePicture(InputFile* input, uint64_t max_pixel_bytes, std::string* text,
                     std::string* error) {
  const FileFormat& format = SniffFormat(input);
  if (format.describe(input, max_pixel_bytes, text, error)) return true;
  NameEveryFormat(format, error);
  return false;
}

std::string FormatsLine() {
  std::vector<std::string> built;
  std::string missing;
  for (const FileFormat& format : FileFormats()) {
    if (!format.supported()) {
      // Collected apart from the built formats so that these notes come after the whole list.
      missing += " (" + std::string(format.name) + " support not built)";
      continue;
    }
    const std::string library = format.library();
    // A format that names no library appears without brackets, as BMP does.
    built.push_back(format.name + (library.empty() ? "" : " (" + library + ")"));
  }
  std::string text;
  for (size_t i = 0; i < built.size(); ++i) text += (i > 0 ? ", " : "") + built[i];
  return text + missing;
}

std::string FormatOptionList() {
  std::vector<std::string> options;
  for (const FileFormat& format : FileFormats()) options.push_back(format.option);
  return JoinWithOr(options);
}

std::string ExtensionList() {
  std::vector<std::string> extensions;
  for (const FileFormat& format : FileFormats()) {
    // The extensions of all formats form one flat list, so "or" comes only before the very last:
    // ".bmp, .dib, .png" and so on to ".tif or .tiff".
    for (const char* extension : format.extensions)
      extensions.push_back(std::string(".") + extension);
  }
  return JoinWithOr(extensions);
}

}  // namespace z32
