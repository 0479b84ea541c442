// Checks z32resize's table of file formats: every entry is whole, is chosen by each of its
// extensions and by its --format value, and takes a picture it wrote back unchanged (a format
// with no round trip fails here). A format this build leaves out must say so when written.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "bitmap.h"
#include "formats.h"
#include "input_file.h"
#include "options.h"

namespace {

int g_failures = 0;

void Check(bool ok, const std::string& what) {
  if (ok) return;
  std::fprintf(stderr, "FAIL: %s\n", what.c_str());
  ++g_failures;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

void CheckEntriesAreWhole() {
  std::set<std::string> names, options, extensions;
  int fallbacks = 0;
  for (const z32::FileFormat& format : z32::FileFormats()) {
    const std::string name = format.name != nullptr ? format.name : "";
    Check(!name.empty() && names.insert(name).second, "a name, once: " + name);
    Check(format.option != nullptr && options.insert(format.option).second,
          name + ": a --format value, once");
    Check(!format.extensions.empty(), name + ": an extension");
    for (const char* extension : format.extensions) {
      Check(extensions.insert(extension).second, name + ": extension once: " + extension);
    }
    Check(format.supported != nullptr && format.library != nullptr, name + ": build facts");
    Check(format.read != nullptr, name + ": a reader");
    Check(format.write != nullptr, name + ": a writer");
    Check(format.describe != nullptr, name + ": a description for --info");
    Check(z32::FindFormat(format.id) == &format, name + ": found by its id");
    if (format.sniff == nullptr) ++fallbacks;
  }
  Check(fallbacks == 1, "exactly one format takes files no signature claims");
  Check(z32::FindFormat(z32::Format::kAuto) == nullptr, "kAuto names no format");
}

void CheckNamesChooseTheFormat() {
  for (const z32::FileFormat& format : z32::FileFormats()) {
    const std::string name = format.name;
    for (const char* extension : format.extensions) {
      for (const std::string& file :
           {"out." + std::string(extension), "a.b/OUT." + Upper(extension)}) {
        z32::Format found = z32::Format::kAuto;
        Check(z32::FormatOfName(file, &found) && found == format.id, name + ": " + file);
      }
    }
    for (const std::string& value : {std::string(format.option), Upper(format.option)}) {
      std::vector<std::string> words = {"z32resize", "--format", value, "-S", "2", "in", "out"};
      std::vector<char*> argv;
      for (std::string& word : words) argv.push_back(word.data());
      z32::Options options;
      std::string error;
      const bool parsed =
          z32::ParseArguments(static_cast<int>(argv.size()), argv.data(), &options, &error);
      Check(parsed && options.output_format == format.id, name + ": --format " + value + error);
    }
  }
}

// A 24-bit picture of 5 x 3 pixels, each of its own colour, bottom-up as a BMP file keeps it.
z32::Bitmap MakePicture() {
  z32::Bitmap bitmap;
  bitmap.width = 5;
  bitmap.height = 3;
  bitmap.bits = 24;
  bitmap.format = z32::PixelFormat::kRgb24;
  bitmap.stride = static_cast<size_t>(z32::RowStride(5, 24));
  bitmap.rows.assign(bitmap.stride * 3, 0);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 15; ++x) {
      bitmap.rows[bitmap.stride * static_cast<size_t>(y) + static_cast<size_t>(x)] =
          static_cast<uint8_t>(17 * x + 80 * y + 1);
    }
  }
  return bitmap;
}

// The blue, green and red bytes of pixel (x, y), counting rows from the top.
std::vector<uint8_t> Pixel(const z32::Bitmap& bitmap, int x, int y) {
  const int row = bitmap.top_down ? y : bitmap.height - 1 - y;
  const uint8_t* p = bitmap.rows.data() + bitmap.stride * static_cast<size_t>(row) + 3 * x;
  return {p[0], p[1], p[2]};
}

void CheckRoundTrip(const z32::FileFormat& format, const std::filesystem::path& folder) {
  const std::string name = format.name;
  const std::string path = (folder / ("picture." + std::string(format.extensions[0]))).string();
  const z32::Bitmap source = MakePicture();
  z32::Bitmap written = source;
#ifdef _WIN32
  // The only quality the imaging component under Wine writes: it ignores the one asked.
  written.jpeg.quality = 75;
#else
  written.jpeg.quality = 100;  // the lossy format at its closest
#endif
  std::string error;
  if (format.prepare != nullptr) {
    const bool prepared = format.prepare(&written, &error);
    Check(prepared, name + ": prepared: " + error);
  }
  std::FILE* file = std::fopen(path.c_str(), "wb");
  Check(file != nullptr, name + ": cannot create " + path);
  if (file == nullptr) return;
  const bool wrote = format.write(file, written, z32::WriteSettings(), &error);
  const bool closed = std::fclose(file) == 0;
  if (!format.supported()) {
    Check(!wrote && error == name + " support not built", name + ": says it is not built");
    return;
  }
  Check(closed && wrote, name + ": written: " + error);

  z32::InputFile input;
  Check(input.Open(path, &error), name + ": " + error);
  z32::Bitmap back;
  const z32::FileFormat* found = nullptr;
  Check(z32::ReadPicture(&input, z32::kDefaultMaxInputBytes, &back, &found, &error),
        name + ": read back: " + error);
  Check(found == &format, name + ": its own signature chooses it");
  Check(back.width == source.width && back.height == source.height && back.bits == 24,
        name + ": size and depth kept");
  if (back.width != source.width || back.height != source.height || back.bits != 24) return;
  // A lossy format keeps the brightness of each pixel close (its colour, subsampled, less so):
  // red and blue swapped would be 6 levels off.
  double luma_error = 0;
  for (int y = 0; y < source.height; ++y) {
    for (int x = 0; x < source.width; ++x) {
      const std::vector<uint8_t> got = Pixel(back, x, y), want = Pixel(source, x, y);
      if (!format.lossy) {
        Check(got == want, name + ": pixel " + std::to_string(x) + "," + std::to_string(y));
      }
      const double difference =
          0.114 * (got[0] - want[0]) + 0.587 * (got[1] - want[1]) + 0.299 * (got[2] - want[2]);
      luma_error += difference < 0 ? -difference : difference;
    }
  }
  luma_error /= source.width * source.height;
#ifdef _WIN32
  // At quality 75 this picture of sharp colour steps is 8 levels off through libjpeg-turbo
  // and 11.7 through the imaging component under Wine, which halves and rebuilds the chroma
  // by scaled DCTs.
  const double lossy_limit = 12.0;
#else
  const double lossy_limit = 2.0;
#endif
  Check(luma_error <= (format.lossy ? lossy_limit : 0.0),
        name + ": brightness " + std::to_string(luma_error) + " off");

  z32::InputFile again;
  std::string text;
  Check(again.Open(path, &error) &&
            z32::DescribePicture(&again, z32::kDefaultMaxInputBytes, &text, &error),
        name + ": described: " + error);
  Check(text.rfind("format: " + name + "\n", 0) == 0, name + ": --info names it: " + text);
}

}  // namespace

int main() {
  CheckEntriesAreWhole();
  CheckNamesChooseTheFormat();
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / "z32resize_format_table_test";
  fs::remove_all(folder);
  fs::create_directories(folder);
  for (const z32::FileFormat& format : z32::FileFormats()) CheckRoundTrip(format, folder);
  fs::remove_all(folder);
  if (g_failures != 0) {
    std::fprintf(stderr, "%d failures\n", g_failures);
    return 1;
  }
  std::printf("%zu formats checked\n", z32::FileFormats().size());
  return 0;
}
