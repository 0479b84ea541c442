// The command line of z32resize: its options, their checks and the help text.
#include "options.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "bitmap.h"
#include "formats.h"
#include "input_file.h"
#include "z32misc.h"

namespace z32 {

// Turns argv into an Options record, or into a one-line reason when the command line is wrong.
// ParseArguments loops over getopt_long and hands each option to TakeOption, which checks the
// value with the small parsers and stores it, while a Given record notes what was seen. The words
// left over become the file list, and then one closing check runs according to the mode:
// information, a single scaling or a run into a folder. The first failure ends the parse, so
// *options may then be half filled and is not meant to be used. getopt keeps its state in globals,
// so two parses must not run at once.
const char kUsage[] =
    "usage: z32resize [OPTION]... (-s WxH | -W W | -H H | -S F) INPUT OUTPUT\n"
    "       z32resize [OPTION]... (-s WxH | -W W | -H H | -S F) -o FOLDER INPUT...\n"
    "       z32resize --info INPUT\n";

// The first three lines repeat kUsage, and the limits are written out as plain text rather than
// built from the constants. A change to kMaxSide, kMaxThreads, the default quality or the option
// table has to be carried over here by hand, and a new side limit also into the messages of
// TakeSizing.
const char kHelp[] =
    "usage: z32resize [OPTION]... (-s WxH | -W W | -H H | -S F) INPUT OUTPUT\n"
    "       z32resize [OPTION]... (-s WxH | -W W | -H H | -S F) -o FOLDER INPUT...\n"
    "       z32resize --info INPUT\n"
    "\n"
    "Scales a BMP, PNG, JPEG or TIFF picture with the library's Resample and writes the same\n"
    "kind of pixels (bit depth, palette, masks, row order) as a BMP, PNG, JPEG or TIFF file,\n"
    "chosen by OUTPUT's extension (.bmp, .dib, .png, .jpg, .jpeg, .tif, .tiff) or by --format;\n"
    "an OUTPUT without an extension gets the INPUT's format. \"-\" is standard input as INPUT\n"
    "and standard output as OUTPUT.\n"
    "\n"
    "  -m, --method M     nearest or bilinear (the default)\n"
    "  -s, --size WxH     output width and height in pixels, 1 to 65536 each (see Limits)\n"
    "  -W, --width W      output width; the height keeps the aspect ratio\n"
    "  -H, --height H     output height; the width keeps the aspect ratio\n"
    "  -S, --scale F      multiplies width and height by F (0.5 halves, 2 doubles)\n"
    "      --format F     bmp, png, jpeg or tiff; must agree with OUTPUT's extension\n"
    "      --quality N    JPEG quality of the output, 1 to 100 (default 90)\n"
    "  -f, --force        replaces OUTPUT if it is an existing file; writes to a terminal\n"
    "  -o, --output-dir FOLDER\n"
    "                     writes each INPUT into FOLDER under its own name (see Folders)\n"
    "  -j, --threads N    threads of the run, scaling and PNG compression, 1 to 64; the\n"
    "                     default is the processors the tool may run on (see Threads)\n"
    "  -q, --quiet        prints nothing on success, and no progress bar\n"
    "      --compression N\n"
    "                     zlib level of a PNG output: 0 (stored, fastest) to 9 (smallest);\n"
    "                     without it each band of rows gets level 6 when it is a palette,\n"
    "                     below 8 bits or looks drawn, else level 4 for grey with alpha\n"
    "                     and run-length matching for the others (photographs)\n"
    "      --max-input N  refuses an input whose pixels take more than N bytes (a number,\n"
    "                     or with K, M or G for 2^10, 2^20, 2^30; default 2147483647)\n"
    "      --info         describes INPUT and how it would be scaled\n"
    "  -h, --help         prints this text\n"
    "  -V, --version      prints the version\n"
    "\n"
    "Methods:\n"
    "  nearest   each output pixel copies the source pixel nearest to its mapped position:\n"
    "            output pixel i of n maps to i * source / n when enlarging and to\n"
    "            i * (source - 1) / (n - 1) when shrinking, and a half-way position takes the\n"
    "            next pixel. A 2x enlargement is therefore not plain duplication: the first\n"
    "            pixel of a row comes once, the last three times.\n"
    "  bilinear  mixes the four source pixels around the mapped position, each byte on its\n"
    "            own, in integer fixed point.\n"
    "1-bit pictures and colour palettes are always scaled by nearest neighbour; grey levels\n"
    "and grey palettes are interpolated. Rows are scaled in the file's own order: a bottom-up\n"
    "BMP bottom row first, so the rows picked can differ from those of the same picture\n"
    "stored top-down.\n"
    "\n"
    "JPEG and TIFF:\n"
    "  A JPEG output keeps the input's ICC profile, EXIF data and density. The EXIF\n"
    "  orientation is not applied: the pixels stay as stored and the tag is kept unchanged,\n"
    "  so viewers show the output turned as they showed the input. CMYK JPEG files, and\n"
    "  pictures with transparency or a side above 65500 pixels as a JPEG output, are\n"
    "  refused.\n"
    "  TIFF: 1-bit (CCITT G4, G3, none), grey, palette, RGB and RGBA pictures of 8 bits per\n"
    "  sample (LZW, Deflate, PackBits, none), in strips; a TIFF output keeps the input's\n"
    "  compression, photometric interpretation, orientation tag and resolution. Only the\n"
    "  first page of a multi-page file is read, and a line on standard error says so.\n"
    "  Another kind of TIFF output is LZW-compressed, CCITT G4 for 1-bit grey.\n"
    "\n"
    "An existing OUTPUT that is a FIFO, a character device or a terminal is written in place;\n"
    "a symbolic link is followed and its target replaced; a folder, socket or block device is\n"
    "refused. A file is written under a temporary name beside it and renamed into place.\n"
    "A picture is not written to a terminal through \"-\" unless --force is given.\n"
    "\n"
    "Limits:\n"
    "  Each side of the output is 1 to 65536 pixels, and the output is at most 2147483647\n"
    "  bytes (2 GiB) as a BMP file: its pixel rows, padded to 4 bytes, and up to 1158 bytes\n"
    "  of headers and palette, whichever format is written: 65536x65536 is taken only below\n"
    "  4 bits per pixel. --max-input limits the input's pixel memory; any other chunk of a\n"
    "  PNG input may take at most 8 MiB, and chunks of text are skipped unread.\n"
    "\n"
    "Threads:\n"
    "  -j N sets the threads of the whole run: scaling and compression. Without -j the\n"
    "  variable Z32MISC_THREADS, when set, gives the count as the library reads it (a number;\n"
    "  0 or auto for the processors, at most 16; anything else 1), and without either the\n"
    "  tool takes the processors it may run on, at most 64. -j wins over Z32MISC_THREADS.\n"
    "  The output bytes are the same at every count.\n"
    "\n"
    "Folders:\n"
    "  With -o FOLDER every file name is an INPUT, and each is written into FOLDER (made when\n"
    "  missing) under the INPUT's own name; --format changes the kind and so the extension\n"
    "  (a.bmp becomes a.png). Several pictures are scaled at once, the threads shared out\n"
    "  between them. Two INPUTs that would get the same name are refused before anything is\n"
    "  written, and a file that FOLDER holds is replaced only with --force. A file that fails\n"
    "  is reported in one line and skipped; the others are still written, and the exit status\n"
    "  is 1. When standard error is a terminal a progress bar shows the files done, the\n"
    "  pixels written, their rate and the time left. One line at the end sums up the run.\n"
    "\n"
    "On success one line on standard error says what was done, with two times: the scaling\n"
    "alone (the library's Resample and the tool's row conversions) and the whole run,\n"
    "reading and writing included.\n"
    "Exit status: 0 success, 1 bad input or failed write, 2 usage error.\n";

namespace {

// Values of the options without a short form.
enum LongOnly { kOptFormat = 256, kOptInfo, kOptMaxInput, kOptQuality, kOptCompression };

// The null flag member makes getopt_long return the last member, so a long option and its short
// letter reach the same case in TakeOption. Values without a letter start at 256, above every
// character, and so cannot be mistaken for a letter or for getopt's own '?' and ':'. The row of
// zeros ends the table both for getopt_long and for FindOption.
const option kLongOptions[] = {
    {"method", required_argument, nullptr, 'm'},
    {"size", required_argument, nullptr, 's'},
    {"width", required_argument, nullptr, 'W'},
    {"height", required_argument, nullptr, 'H'},
    {"scale", required_argument, nullptr, 'S'},
    {"format", required_argument, nullptr, kOptFormat},
    {"force", no_argument, nullptr, 'f'},
    {"output-dir", required_argument, nullptr, 'o'},
    {"threads", required_argument, nullptr, 'j'},
    {"quiet", no_argument, nullptr, 'q'},
    {"max-input", required_argument, nullptr, kOptMaxInput},
    {"quality", required_argument, nullptr, kOptQuality},
    {"compression", required_argument, nullptr, kOptCompression},
    {"info", no_argument, nullptr, kOptInfo},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// The leading ':' makes a missing value return ':' instead of printing a message.
const char kShortOptions[] = ":m:s:W:H:S:o:j:fqhV";

// A side length: decimal digits only, 1 to kMaxSide.
bool ParseSide(const std::string& text, int64_t* side) {
  // Six digits keep the value at or below 999999, so the sum below cannot overflow. Leading zeros
  // count towards the length: "000640" gives 640, while "0000640" is refused.
  if (text.empty() || text.size() > 6) return false;
  int64_t value = 0;
  for (char c : text) {
    // A sign, a blank or a decimal point fails here too, so "+5" and "5.0" are not sides.
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  // *side is written only after this test, so a refused text leaves the caller's value alone.
  if (value < 1 || value > kMaxSide) return false;
  *side = value;
  return true;
}

// A thread count: decimal digits only, 1 to kMaxThreads.
bool ParseThreads(const std::string& text, unsigned* threads) {
  // With three digits at most the value stays below 1000, far from the range of unsigned. The
  // empty text is refused here because the loop would let it through as 0.
  if (text.empty() || text.size() > 3) return false;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  // Zero is refused, since a count of 0 in Options stands for "-j was not given".
  if (value < 1 || value > kMaxThreads) return false;
  *threads = value;
  return true;
}

// A scale factor: a plain positive decimal number, at most kMaxSide. Only digits, a point and
// an exponent are taken, so that strtod's hexadecimal forms ("0x10") are refused.
bool ParseScale(const std::string& text, double* scale) {
  // The first character must be a digit or a point, which keeps out what strtod would accept by
  // itself: leading blanks, a sign, "inf" and "nan". The search then covers the rest of the text.
  if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.') ||
      text.find_first_not_of("0123456789.eE+-") != std::string::npos) {
    return false;
  }
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // The allowed characters can still be in a senseless order, so strtod must have used the whole
  // text: it stops early in "1.2.3" and "1e" and takes nothing from ".". "1e999" becomes infinity
  // and fails isfinite, and "0" or "0e5" fails the test for a positive value.
  if (end != text.c_str() + text.size() || !std::isfinite(value) || value <= 0 ||
      value > static_cast<double>(kMaxSide)) {
    return false;
  }
  *scale = value;
  return true;
}

// A byte count: decimal digits, optionally followed by K, M or G (binary multiples), at least
// 1 and below 2^62.
bool ParseByteCount(const std::string& text, uint64_t* bytes) {
  // Counts the leading digits, and so is also the index of the suffix letter, if there is one.
  size_t digits = 0;
  uint64_t value = 0;
  constexpr uint64_t kMost = uint64_t{1} << 62;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
    value = value * 10 + static_cast<uint64_t>(text[digits] - '0');
    if (value >= kMost) return false;
    ++digits;
  }
  // At least one digit is needed and at most one character may follow. "K" fails the first test
  // and "2GB" the second, having one digit and a length of three.
  if (digits == 0 || digits + 1 < text.size()) return false;
  int shift = 0;
  if (digits < text.size()) {
    // The suffix counts in either case: "2g" has value 2 and shift 30, which gives 2147483648
    // bytes.
    switch (std::toupper(static_cast<unsigned char>(text[digits]))) {
      case 'K':
        shift = 10;
        break;
      case 'M':
        shift = 20;
        break;
      case 'G':
        shift = 30;
        break;
      default:
        return false;
    }
  }
  // The limit is shifted down instead of the value up, so the test is made before the shift could
  // lose bits. With G the limit is 2^62 >> 30 = 2^32, so the number before the letter must be
  // below 4294967296.
  if (value == 0 || value >= kMost >> shift) return false;
  *bytes = value << shift;
  return true;
}

// Finds the table row by the value getopt reports, so that a message can show the long name even
// if the user typed the short letter. Gives null for a value that no row has.
const option* FindOption(int value) {
  for (const option* o = kLongOptions; o->name != nullptr; ++o) {
    if (o->val == value) return o;
  }
  return nullptr;
}

std::string Lower(std::string text) {
  // The cast to unsigned char is needed because tolower is undefined for negative values, which a
  // plain char can hold for bytes above 127.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The format a --format value names, in any case.
bool FormatOfOption(const std::string& value, Format* format) {
  for (const FileFormat& entry : FileFormats()) {
    // Only the user's text is lowered, so the option names in the FileFormats table have to be in
    // lower case to be found.
    if (Lower(value) == entry.option) {
      *format = entry.id;
      return true;
    }
  }
  return false;
}

}  // namespace

// The processor count is passed in, so the result depends on the arguments alone. An unset
// variable gives 1 here; a caller that wants another default has to test for null first.
unsigned ThreadsOfSetting(const char* setting, unsigned processors) {
  constexpr unsigned kAutoMost = 16;
  if (setting == nullptr) return 1;
  // The clamp also lifts a processor count of 0 to 1, so the result is at least one thread.
  if (Lower(setting) == "auto") return std::clamp(processors, 1u, kAutoMost);
  // Without this line an empty setting would skip the loop, leave value at 0 and be taken as a
  // request for the processors.
  if (*setting == '\0') return 1;
  unsigned value = 0;
  for (const char* p = setting; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return 1;
    // The value stops growing once it is above kMaxThreads, so a long row of digits cannot
    // overflow, yet the remaining characters are still checked. "1000" runs 1, 10, 100, stays at
    // 100 and ends as 64, while "1000x" gives 1.
    if (value <= kMaxThreads) value = value * 10 + static_cast<unsigned>(*p - '0');
  }
  if (value == 0) return std::clamp(processors, 1u, kAutoMost);
  return std::min(value, kMaxThreads);
}

// *format is set to kAuto before anything else, so it has a defined value even when false is
// returned. True together with kAuto means that the name makes no demand, which differs from an
// extension that is not known.
bool FormatOfName(const std::string& name, Format* format) {
  *format = Format::kAuto;
  if (name == kStandardStream) return true;
#ifdef _WIN32
  // On Windows both slashes separate folders, and a colon ends a drive prefix, as in
  // "C:photo.png".
  const size_t folder = name.find_last_of("/\\:");
#else
  const size_t folder = name.rfind('/');
#endif
  // The folder is cut off first so that a dot in it is not taken for an extension: "out.d/photo"
  // has the base name "photo" and therefore no extension.
  const std::string base = folder == std::string::npos ? name : name.substr(folder + 1);
  // The last dot counts: "photo.old.PNG" has the extension "png" once lowered.
  const size_t dot = base.rfind('.');
  if (dot == std::string::npos || dot == 0) return true;  // none, or a hidden file's name
  const std::string extension = Lower(base.substr(dot + 1));
  for (const FileFormat& entry : FileFormats()) {
    for (const char* known : entry.extensions) {
      if (extension == known) {
        *format = entry.id;
        return true;
      }
    }
  }
  return false;
}

namespace {

// What the parse has seen beside the options' own values.
struct Given {
  // Options cannot show an explicit value that equals the default: "--method bilinear" leaves the
  // method as it was. CheckInfo needs to refuse it all the same, and TakeMethod uses this flag to
  // catch a second --method.
  bool method = false;
  bool threads = false;
  bool format = false;
  // Has a meaning only while format is true. A second --format overwrites it, so the last one
  // counts.
  Format format_value = Format::kAuto;
  bool quality = false;
  bool compression = false;
};

// The message of an unknown option, or of a known one with a missing or unexpected value.
std::string OptionError(int argc, char** argv) {
  // getopt leaves the value of a known option in optopt, both when its value is missing and when a
  // flag such as --force was given one. For a long option it cannot match, optopt is 0.
  const option* known = optopt != 0 ? FindOption(optopt) : nullptr;
  if (known != nullptr) {
    // One message form serves both spellings: "-s" without a value is reported as "--size needs a
    // value".
    return std::string("--") + known->name +
           (known->has_arg == required_argument ? " needs a value" : " takes no value");
  }
  if (optopt != 0) return std::string("unknown option -") + static_cast<char>(optopt);
  // getopt has already stepped past the rejected word, so it sits just before optind. The range
  // test keeps the index inside argv.
  std::string text = optind > 0 && optind <= argc ? argv[optind - 1] : "";
  // Cuts off an attached value, so "--colour=red" is reported as "--colour". Without '=' find
  // gives npos and the whole word stays.
  text = text.substr(0, text.find('='));
  return "unknown or ambiguous option " + text;
}

// Refuses a second --method even if it names the same one. The names are matched exactly, so
// "Nearest" is unknown, unlike the --format names, which are taken in any case.
bool TakeMethod(const std::string& value, Options* options, Given* given, std::string* error) {
  if (given->method) {
    *error = "--method given twice";
    return false;
  }
  given->method = true;
  if (value == "nearest") {
    options->method = Z32_METHOD_NEAREST;
  } else if (value == "bilinear") {
    options->method = Z32_METHOD_BILINEAR;
  } else {
    *error = "unknown method " + value + " (nearest or bilinear)";
    return false;
  }
  return true;
}

// One of --size, --width, --height and --scale, given as its short letter c.
bool TakeSizing(int c, const std::string& value, Options* options, std::string* error) {
  // All four options share this one field, so a second sizing is refused whether it repeats the
  // first or is of another kind. The field is set only after the value has passed its check.
  if (options->sizing != Sizing::kNone) {
    *error = "give one of --size, --width, --height and --scale";
    return false;
  }
  if (c == 's') {
    const size_t x = value.find_first_of("xX");
    // "800x600" splits at index 3 into 800 and 600. "800x" leaves an empty height and "800x600x2"
    // leaves "600x2", and ParseSide refuses both.
    if (x == std::string::npos || !ParseSide(value.substr(0, x), &options->width) ||
        !ParseSide(value.substr(x + 1), &options->height)) {
      *error = "invalid size " + value + " (WxH, each 1 to 65536)";
      return false;
    }
    options->sizing = Sizing::kSize;
  } else if (c == 'W' || c == 'H') {
    // Only the side that was given is stored; the other stays 0, and sizing tells later code which
    // of the two to use.
    if (!ParseSide(value, c == 'W' ? &options->width : &options->height)) {
      *error =
          std::string("invalid ") + (c == 'W' ? "width " : "height ") + value + " (1 to 65536)";
      return false;
    }
    options->sizing = c == 'W' ? Sizing::kWidth : Sizing::kHeight;
  } else {
    if (!ParseScale(value, &options->scale)) {
      *error = "invalid scale " + value + " (a number above 0)";
      return false;
    }
    options->sizing = Sizing::kScale;
  }
  return true;
}

// Takes the option getopt_long returned as c, with its value.
bool TakeOption(int c, const std::string& value, Options* options, Given* given,
                std::string* error) {
  // Apart from the method and the sizing, a repeated option is not an error: the later value
  // replaces the earlier one.
  switch (c) {
    case 'm':
      return TakeMethod(value, options, given, error);
    case 's':
    case 'W':
    case 'H':
    case 'S':
      return TakeSizing(c, value, options, error);
    case kOptFormat:
      if (!FormatOfOption(value, &given->format_value)) {
        *error = "unknown format " + value + " (" + FormatOptionList() + ")";
        return false;
      }
      given->format = true;
      return true;
    case kOptMaxInput:
      if (!ParseByteCount(value, &options->max_input_bytes)) {
        *error = "invalid input limit " + value + " (bytes, or a number with K, M or G)";
        return false;
      }
      return true;
    case kOptQuality: {
      int64_t quality = 0;
      // ParseSide is borrowed for its digits-only check and its lower limit of 1, so only the
      // upper limit of 100 is left to test.
      if (!ParseSide(value, &quality) || quality > 100) {
        *error = "invalid quality " + value + " (1 to 100)";
        return false;
      }
      options->quality = static_cast<int>(quality);
      given->quality = true;
      return true;
    }
    case 'j':
      if (!ParseThreads(value, &options->threads)) {
        *error = "invalid thread count " + value + " (1 to " + std::to_string(kMaxThreads) + ")";
        return false;
      }
      given->threads = true;
      return true;
    case 'o':
      // "-" is refused because it stands for a standard stream, not a folder. An empty name has to
      // be refused too, since an empty output_dir means a plain run with one input and one output.
      if (value.empty() || value == kStandardStream) {
        *error = "--output-dir needs a folder name";
        return false;
      }
      options->output_dir = value;
      return true;
    case kOptCompression:
      // The level is a single digit, so "06" and "10" are refused by length alone.
      if (value.size() != 1 || value[0] < '0' || value[0] > '9') {
        *error = "invalid compression " + value + " (0 to 9)";
        return false;
      }
      options->compression = value[0] - '0';
      given->compression = true;
      return true;
    case 'f':
      options->force = true;
      return true;
    case 'q':
      options->quiet = true;
      return true;
    case kOptInfo:
      options->info = true;
      return true;
    case 'h':
      options->help = true;
      return true;
    case 'V':
      options->version = true;
      return true;
    default:
      *error = "unexpected option";
      return false;
  }
}

// Checks that --info comes alone, with its one file.
bool CheckInfo(const Options& options, const Given& given, std::string* error) {
  // A new option that --info should not be combined with has to be added to this list. --max-input
  // is left out on purpose, as the message says.
  if (options.sizing != Sizing::kNone || given.method || options.force || given.format ||
      options.quiet || given.quality || given.compression || given.threads ||
      !options.output_dir.empty()) {
    *error = "--info takes no other option than --max-input";
    return false;
  }
  if (options.files.size() != 1) {
    *error = "--info takes one input file";
    return false;
  }
  return true;
}

// Checks the inputs of a run into a folder; each output's format is settled from its name.
bool CheckFolderRun(Options* options, const Given& given, std::string* error) {
  if (options->files.empty()) {
    *error = "--output-dir needs at least one input file";
    return false;
  }
  if (options->sizing == Sizing::kNone) {
    *error = "give one of --size, --width, --height and --scale";
    return false;
  }
  for (const std::string& file : options->files) {
    // Each output takes its name from its input, which "-" cannot supply.
    if (file == kStandardStream) {
      *error = "standard input (-) has no name to give its output in --output-dir";
      return false;
    }
  }
  // A --format applies to every file of the run; without it kAuto leaves each output in its
  // input's format.
  options->output_format = given.format ? given.format_value : Format::kAuto;
  return true;
}

// Checks a scaling's two files and size, and settles the output's format from --format and
// the output's extension.
bool CheckScaling(Options* options, const Given& given, std::string* error) {
  // The folder run branches off before the file count, because there every name is an input and
  // two names are not one input and one output.
  if (!options->output_dir.empty()) return CheckFolderRun(options, given, error);
  if (options->files.size() != 2) {
    *error = options->files.size() < 2 ? "an input and an output file are needed"
                                       : "too many file names";
    return false;
  }
  if (options->sizing == Sizing::kNone) {
    *error = "give one of --size, --width, --height and --scale";
    return false;
  }
  const std::string& output = options->files[1];
  Format named;
  // An unknown extension is an error only when nothing else settles the format: "out.xyz" is
  // refused alone but accepted with --format png.
  if (!FormatOfName(output, &named)) {
    if (!given.format) {
      *error = "cannot tell the format of " + output + " from its extension (" + ExtensionList() +
               ", or give --format)";
      return false;
    }
    named = Format::kAuto;
  }
  // A conflict needs two definite answers. "out.jpg" with --format png is refused, while "out" or
  // "-" gives kAuto and leaves the choice to --format.
  if (given.format && named != Format::kAuto && named != given.format_value) {
    *error = "--format " + std::string(FindFormat(given.format_value)->option) +
             " does not match the extension of " + output;
    return false;
  }
  options->output_format = given.format ? given.format_value : named;
  return true;
}

}  // namespace

bool ParseArguments(int argc, char** argv, Options* options, std::string* error) {
  // These three fields have a default of 0 in Options, which is no usable setting, so the real
  // defaults go in before the loop and the options overwrite them.
  options->method = Z32_METHOD_BILINEAR;
  options->max_input_bytes = kDefaultMaxInputBytes;
  options->quality = kDefaultJpegQuality;
  Given given;
  opterr = 0;  // messages are ours, naming the tool rather than argv[0]
  // getopt keeps its position between calls, so it is set back to the first argument in case argv
  // was scanned before.
  optind = 1;
  for (;;) {
    const int c = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr);
    if (c == -1) break;
    if (c == '?' || c == ':') {
      *error = OptionError(argc, argv);
      return false;
    }
    // optarg is null for an option without a value, and a std::string must not be built from a
    // null pointer.
    if (!TakeOption(c, optarg != nullptr ? optarg : "", options, &given, error)) return false;
  }
  // getopt_long does not treat a lone "-" as an option, so it arrives here among the file names
  // and can stand for a standard stream.
  for (int i = optind; i < argc; ++i) options->files.push_back(argv[i]);

  // Help and version come before the checks so that they work without any file name. A bad option
  // on the same line is still an error, since the loop above has already returned.
  if (options->help || options->version) return true;
  if (options->info) return CheckInfo(*options, given, error);
  return CheckScaling(options, given, error);
}

}  // namespace z32
