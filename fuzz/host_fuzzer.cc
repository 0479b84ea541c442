// Fuzz target for the host helpers: the type-name strings, the block copy with handles made,
// freed, discarded and foreign, dialog placement on simulated windows (natively), and the drive
// and directory helpers inside a folder of the target's own, left as it was after each input.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz_support.h"

namespace {

namespace fs = std::filesystem;
using z32fuzz::Buffer;
using z32fuzz::Check;
using z32fuzz::Fault;
using z32fuzz::Input;

constexpr int kMaxSteps = 48;

// ---- Type names ----

int ImageTypeString(uint32_t code) {
  static const uint32_t kCodes[] = {1, 2, 4, 8, 16, 32, 64, 256, 512, 1024, 2048};
  static const int kStrings[] = {15113, 15110, 15107, 15106, 15109, 15112,
                                 15104, 15109, 15115, 15114, 15116};
  for (size_t i = 0; i < sizeof kCodes / sizeof kCodes[0]; ++i) {
    if (kCodes[i] == code) return kStrings[i];
  }
  return 0;
}

int CompressTypeString(uint32_t code) {
  return code < 12 ? 15600 + static_cast<int>(code) : 0;
}

uint32_t ReadTypeCode(Input& in) {
  uint8_t v = in.U8();
  if (v < 0x40) return v < 32 ? 1u << (v % 13) : v % 16;  // single bits, and small codes
  if (v < 0x48) return 0xFFFFFFFFu - (v & 7);             // negative values
  return in.U32();
}

void TypeName(Input& in) {
  const bool image = in.Bit();
  const uint32_t code = ReadTypeCode(in);
  // The common library writes the name into the second value, a buffer of the third's size.
  const size_t size = in.U8() % 80;
  Buffer name(size);
  const intptr_t value2 = size ? reinterpret_cast<intptr_t>(name.data()) : 0;
  const intptr_t value3 = static_cast<intptr_t>(size);
  z32fuzz::ResetReports();
  const int got = image ? z32GetImageTypeString(code, value2, value3)
                        : z32GetCompressTypeString(code, value2, value3);
  const int want = image ? ImageTypeString(code) : CompressTypeString(code);
  Check(got == want, "a type code answers its string number, 0 when unlisted");
  const int asked = want ? want : image ? 15118 : 15620;
  Z32CommCall call;
  Check(Z32CommRecorderCount() == 1 && Z32CommRecorderGet(0, &call) &&
            call.kind == Z32COMM_CALL_GET_STRING && call.first == asked && call.value2 == value2 &&
            call.value3 == value3,
        "the string, or the fallback, is asked for once with the two values unchanged");
  z32fuzz::Consume(name.data(), name.size());
}

// ---- Block copy ----

struct Block {
  HGLOBAL handle;
  std::vector<uint8_t> bytes;  // its contents; empty for a discarded block
  bool discarded;
};

class Blocks {
 public:
  ~Blocks() {
    for (Block& b : live_) GlobalFree(b.handle);
    for (HGLOBAL copy : copies_) GlobalFree(copy);
  }

  void Step(Input& in) {
    switch (in.U8() % 6) {
      case 0:
      case 1:
        Make(in);
        break;
      case 2:
        Free(in);
        break;
      case 3:
        Discard(in);
        break;
      default:
        Copy(in);
        break;
    }
  }

 private:
  void Make(Input& in) {
    if (live_.size() >= 8) return;
    const bool fixed = in.Bit();
    const size_t size = in.U8() % 2 ? in.U16() % 600 : in.U8() % 24;
    HGLOBAL h = GlobalAlloc(fixed ? GMEM_FIXED : GMEM_MOVEABLE, size);
    Check(h != nullptr, "a small block is allocated");
    Block b{h, std::vector<uint8_t>(size), false};
    if (size) {
      in.Fill(b.bytes.data(), size);
      uint8_t* data = static_cast<uint8_t*>(GlobalLock(h));
      Check(data != nullptr, "a block with data can be locked");
      memcpy(data, b.bytes.data(), size);
      GlobalUnlock(h);
    } else if (!fixed) {
      b.discarded = true;  // a moveable block of no bytes is born discarded
    }
    live_.push_back(std::move(b));
  }

  void Free(Input& in) {
    if (live_.empty()) return;
    size_t i = in.U8() % live_.size();
    GlobalFree(live_[i].handle);
#ifndef _WIN32
    // Natively a freed handle stays dead, so it is kept to be copied from.
    if (stale_.size() < 8) stale_.push_back(live_[i].handle);
#endif
    live_.erase(live_.begin() + static_cast<ptrdiff_t>(i));
  }

  void Discard(Input& in) {
#ifndef _WIN32
    if (live_.empty()) return;
    Block& b = live_[in.U8() % live_.size()];
    if (Z32WinDiscard(b.handle)) {
      b.discarded = true;
      b.bytes.clear();
    }
#else
    (void)in;
#endif
  }

  // A handle that is no block: null, a freed one, or (natively) values and pointers that are
  // not handles at all.
  HGLOBAL Foreign(Input& in) {
#ifndef _WIN32
    switch (in.U8() % 5) {
      case 0:
        if (!stale_.empty()) return stale_[in.U8() % stale_.size()];
        break;
      case 1:
        return reinterpret_cast<HGLOBAL>(static_cast<uintptr_t>(in.U32()));
      case 2:
        return reinterpret_cast<HGLOBAL>(&foreign_);
      case 3:
        // One byte into a fixed block's data: not the data pointer itself.
        for (Block& b : live_) {
          if (b.handle == GlobalHandle(b.handle) && !b.bytes.empty())
            return reinterpret_cast<HGLOBAL>(static_cast<uint8_t*>(b.handle) + 1);
        }
        break;
      default:
        break;
    }
#else
    (void)in;
#endif
    return nullptr;
  }

  void Copy(Input& in) {
    const bool foreign = live_.empty() || in.U8() >= 0xE0;
    Block* source = foreign ? nullptr : &live_[in.U8() % live_.size()];
    HGLOBAL handle = source ? source->handle : Foreign(in);
    const UINT flags_before = source ? GlobalFlags(handle) : 0;
    const uint8_t fault = in.U8();
    z32fuzz::ResetReports();
    z32fuzz::ResetFaultCounts();
    const bool armed = fault >= 0xF0 && z32fuzz::ArmFault(Fault::kGlobalAlloc, 1);
    z32fuzz::LiveObjects live = z32fuzz::LiveObjects::Now();
    HGLOBAL copy = zkMiscODuplicateHandle(handle);
    const bool fired = armed && z32fuzz::FaultCount(Fault::kGlobalAlloc) >= 1;
    z32fuzz::DisarmFaults();

    if (source && source->discarded) {
      Check(copy == nullptr, "a discarded block has no copy");
      z32fuzz::ExpectOneReport(Z32_GROUP_MEMORY, 1, 1, Z32_REASON_DISCARDED,
                               "a discarded block is reported at step 1");
    } else if (!source || source->bytes.empty()) {
      // A handle that is no block, and a block of no bytes, have size 0.
      Check(copy == nullptr, "a block of size 0 has no copy");
      z32fuzz::ExpectOneReport(Z32_GROUP_MEMORY, 1, 2, Z32_REASON_BAD_ARGUMENT,
                               "a block of size 0 is reported at step 2");
    } else if (fired) {
      Check(copy == nullptr, "a copy without memory fails");
      z32fuzz::ExpectOneReport(Z32_GROUP_MEMORY, 1, 3, Z32_REASON_NO_MEMORY,
                               "an unallocated copy is reported at step 3");
    } else {
      Check(copy != nullptr && copy != handle, "a block is copied into a new one");
      z32fuzz::ExpectNoReport("a successful copy reports nothing");
      const size_t n = source->bytes.size();
      Check(GlobalSize(copy) >= n + 2, "the copy has two bytes more");
      Check((GlobalFlags(copy) & GMEM_LOCKCOUNT) == 0, "the copy comes back unlocked");
      const uint8_t* data = static_cast<const uint8_t*>(GlobalLock(copy));
      Check(data && memcmp(data, source->bytes.data(), n) == 0, "the copy holds the source");
      z32fuzz::Consume(data, n);
      GlobalUnlock(copy);
      if (copies_.size() < 4) {
        copies_.push_back(copy);
      } else {
        GlobalFree(copy);
      }
    }
    if (!copy) live.ExpectUnchanged("a failed copy leaves no block");
    if (source) {
      Check(GlobalFlags(handle) == flags_before, "the source's flags and lock count are kept");
      if (!source->discarded && !source->bytes.empty()) {
        const uint8_t* data = static_cast<const uint8_t*>(GlobalLock(handle));
        Check(data && memcmp(data, source->bytes.data(), source->bytes.size()) == 0,
              "the source is left as it was");
        GlobalUnlock(handle);
      }
    }
  }

  std::vector<Block> live_;
  std::vector<HGLOBAL> copies_;
  std::vector<HGLOBAL> stale_;
  uint64_t foreign_ = 0;
};

// ---- Dialog placement (simulated windows) ----

#ifndef _WIN32
class Dialogs {
 public:
  ~Dialogs() {
    // Destroying an owner takes its owned windows along; what is left goes one by one.
    for (HWND w : windows_) Z32WinDestroyWindow(w);
  }

  void Step(Input& in) {
    switch (in.U8() % 5) {
      case 0:
      case 1:
        Make(in);
        break;
      case 2:
        Destroy(in);
        break;
      default:
        Move(in);
        break;
    }
  }

 private:
  // Mostly coordinates near the screen; now and then any 32-bit value.
  static int Coordinate(Input& in) {
    uint16_t v = in.U16();
    if ((v & 0xF000) == 0xF000) return static_cast<int>(in.U32());
    return static_cast<int>(v % 3000) - 1000;
  }

  static bool Moderate(const RECT& r) {
    const int kLimit = 1 << 20;
    return r.left > -kLimit && r.left < kLimit && r.right > -kLimit && r.right < kLimit &&
           r.top > -kLimit && r.top < kLimit && r.bottom > -kLimit && r.bottom < kLimit;
  }

  void Make(Input& in) {
    if (windows_.size() >= 12) return;
    RECT r;
    r.left = Coordinate(in);
    r.top = Coordinate(in);
    // A size from the input, added with 32-bit wrap to coordinates that may be extreme.
    r.right =
        in.Bit() ? Coordinate(in) : static_cast<LONG>(static_cast<uint32_t>(r.left) + in.U8() * 5u);
    r.bottom =
        in.Bit() ? Coordinate(in) : static_cast<LONG>(static_cast<uint32_t>(r.top) + in.U8() * 4u);
    const bool visible = in.Bit();
    HWND parent = nullptr;
    if (!windows_.empty() && in.Bit()) parent = windows_[in.U8() % windows_.size()];
    HWND w = Z32WinCreateWindow(&r, visible, parent);
    Check(w != nullptr, "a simulated window is made");
    windows_.push_back(w);
  }

  void Destroy(Input& in) {
    if (windows_.empty()) return;
    HWND w = windows_[in.U8() % windows_.size()];
    Check(Z32WinDestroyWindow(w) != FALSE, "a live window can be destroyed");
    // Its owned windows went with it; every handle now dead is kept as a stale one.
    std::vector<HWND> kept;
    for (HWND h : windows_) {
      RECT r;
      if (GetWindowRect(h, &r)) {
        kept.push_back(h);
      } else if (stale_.size() < 8) {
        stale_.push_back(h);
      }
    }
    windows_ = kept;
  }

  HWND Pick(Input& in) {
    uint8_t v = in.U8();
    if (v < 0xC0 && !windows_.empty()) return windows_[v % windows_.size()];
    if (v < 0xE0 && !stale_.empty()) return stale_[v % stale_.size()];
    if (v < 0xF0) return nullptr;
    if (v < 0xF8) return GetDesktopWindow();
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(in.U32()));  // anything at all
  }

  void Move(Input& in) {
    const bool two = in.Bit();
    HWND dialog = Pick(in);
    HWND reference = two ? Pick(in) : GetParent(dialog);
    uint8_t p = in.U8();
    const int position = p < 0xF0 ? p % 7 : static_cast<int>(in.U32());

    RECT before, ref, screen;
    const bool is_window = GetWindowRect(dialog, &before) != FALSE;
    GetWindowRect(GetDesktopWindow(), &screen);
    bool on_window = reference && IsWindowVisible(reference) && GetWindowRect(reference, &ref);
    if (!on_window) ref = screen;
    const int moves = Z32WinMoveCount();
    z32fuzz::ResetReports();
    const BOOL moved =
        two ? zkMiscOMoveDlg2(dialog, reference, position) : zkMiscOMoveDlg(dialog, position);
    z32fuzz::ExpectNoReport("dialog placement reports nothing");
    const bool desktop = dialog == GetDesktopWindow();
    if (!is_window || desktop) {
      Check(!moved && Z32WinMoveCount() == moves, "what is no movable window is not moved");
      return;
    }
    Check(moved && Z32WinMoveCount() == moves + 1, "a window is moved once");
    Check(!Z32WinLastMoveRepaint(), "a dialog is moved without repaint");
    if (!Moderate(before) || !Moderate(ref)) return;  // sums past 32 bits are left open

    // Where the dialog should be: the centre or a corner of the reference, then clamped to
    // the screen, the lower bound first.
    const int64_t w = static_cast<int64_t>(before.right) - before.left;
    const int64_t h = static_cast<int64_t>(before.bottom) - before.top;
    int64_t x, y;
    switch (position) {
      case 2:
        x = ref.left, y = ref.top;
        break;
      case 3:
        x = ref.left, y = ref.bottom - h;
        break;
      case 4:
        x = ref.right - w, y = ref.top;
        break;
      case 5:
        x = ref.right - w, y = ref.bottom - h;
        break;
      default:
        x = (static_cast<int64_t>(ref.left) + ref.right) / 2 - w / 2;
        y = (static_cast<int64_t>(ref.top) + ref.bottom) / 2 - h / 2;
        break;
    }
    x = x < 0 ? 0 : x;
    x = x > screen.right - w ? screen.right - w : x;
    y = y < 0 ? 0 : y;
    y = y > screen.bottom - h ? screen.bottom - h : y;
    RECT after;
    Check(GetWindowRect(dialog, &after) != FALSE, "a moved dialog is still a window");
    Check(after.left == x && after.top == y && after.right - after.left == w &&
              after.bottom - after.top == h,
          "the dialog lands where its position code puts it, clamped to the screen");
  }

  std::vector<HWND> windows_;
  std::vector<HWND> stale_;
};
#endif

// ---- Drive and directory ----

// A folder of the target's own with a few subfolders, among them a chain whose path is longer
// than a directory buffer holds. Made once per process, named after it (z32host-<pid>-<n>), and
// removed at exit and when a check fails; folders of runs that ended otherwise are swept first.
constexpr char kFolderPrefix[] = "z32host-";

struct Playground {
  fs::path root;
  bool ok = false;

  Playground() {
    z32fuzz::SweepScratch(kFolderPrefix);
    std::error_code e;
    for (int i = 0; i < 100 && !ok; ++i) {
      fs::path p = z32fuzz::ScratchPath(kFolderPrefix, std::to_string(i));
      if (p.empty()) return;
      if (fs::create_directory(p, e) && !e) {
        root = fs::canonical(p, e);
        ok = !e;
      }
    }
    if (!ok) return;
    fs::create_directories(root / "a" / "b", e);
    fs::create_directories(root / "with space", e);
#ifndef _WIN32
    fs::create_directories(root / std::string(150, 'd') / std::string(150, 'e'), e);
#endif
  }
  ~Playground() {
    Remove();
  }
  // Leaves the folder first where the current directory is: Windows removes no folder in use.
  void Remove() {
    if (!ok) return;
    std::error_code e;
    const fs::path current = fs::current_path(e);
    const std::string inside = root.string();
    if (!e && current.string().compare(0, inside.size(), inside) == 0) {
      fs::current_path(root.parent_path(), e);
    }
    fs::remove_all(root, e);
    ok = false;
  }
};

Playground& TheFolder() {
  static Playground folder;
  static const bool registered = (z32fuzz::AtFailure([] { TheFolder().Remove(); }), true);
  (void)registered;
  return folder;
}

// Directory arguments: names inside the folder, leading blanks (skipped) and a tab (not), names
// that do not exist, a drive path, absolute paths, and text from the input.
std::string DirectoryText(Input& in, const fs::path& root) {
  static const char* const kNames[] = {
      "a",          "  a",         "\ta", "a/b",   "missing", "",         "   ", "a/../a",
      "with space", " with space", "C:",  "Q:\\a", "a\\b",    "a/b/../b", ".",   "dd",
  };
  uint8_t v = in.U8();
#ifdef _WIN32
  // Drive paths and paths past 260 bytes are the native drive C's; under Windows they would
  // name real drives.
  if (v < 0xC0) {
    std::string name = kNames[v % (sizeof kNames / sizeof kNames[0])];
    return name.find(':') == std::string::npos ? name : "a";
  }
  if (v < 0xE0) return root.string();
#else
  if (v < 0xC0) return kNames[v % (sizeof kNames / sizeof kNames[0])];
  if (v < 0xD0) return root.string();
  if (v < 0xD8) return (root / std::string(150, 'd') / std::string(150, 'e')).string();
  if (v < 0xE0) return "C:" + root.string();
#endif
  std::string text(in.U8() % 40, '\0');
  in.Fill(reinterpret_cast<uint8_t*>(text.data()), text.size());
  // Only names that stay inside the folder: no separators, dots or drive colons.
  for (char& c : text) {
    if (c == '\0' || c == '/' || c == '\\' || c == '.' || c == ':') c = 'x';
  }
  return text;
}

fs::path Current() {
  std::error_code e;
  fs::path p = fs::current_path(e);
  return e ? fs::path() : p;
}

bool IsDriveC(char c) {
  return c == 'C' || c == 'c';
}

// Where a directory text leads from base, as the platform's drive C (the host's root) reads
// it; empty when it leads nowhere.
fs::path Resolve(const fs::path& base, const std::string& text) {
  std::string rest = text;
  if (rest.empty()) return {};
  if (rest.size() >= 2 && rest[1] == ':') {
    if (!IsDriveC(rest[0])) return {};
    rest = rest.substr(2);
    if (rest.empty()) return base;
    for (char& c : rest) c = c == '\\' ? '/' : c;
  }
  fs::path p = fs::path(rest).is_absolute() ? fs::path(rest) : base / rest;
  std::error_code e;
  if (!fs::is_directory(p, e) || e) return {};
  fs::path canonical = fs::canonical(p, e);
  return e ? fs::path() : canonical;
}

void Directory(Input& in, const Playground& folder) {
  switch (in.U8() % 4) {
    case 0: {
      Check(zkMiscDosFileLength() == 0, "the file length is always 0");
      Check(zkMiscDosGetCurPath(nullptr) == 0, "a null buffer gets no directory");
      break;
    }
    case 1: {
      Buffer buffer(MAX_PATH, 0xCD);
      const std::string want = Current().string();
      const int got = zkMiscDosGetCurPath(reinterpret_cast<char*>(buffer.data()));
      if (want.size() < MAX_PATH) {
        Check(got == 1, "a directory that fits is written");
        Check(memcmp(buffer.data(), want.c_str(), want.size() + 1) == 0,
              "the current directory is written, terminated");
      } else {
        Check(got == 0, "a directory too long for 260 bytes is not written");
      }
      z32fuzz::Consume(buffer.data(), buffer.size());
      break;
    }
    default: {
      static const int kDrives[] = {-1, 0, 0, 0, 3, 35, 27, 1, INT32_MIN, INT32_MAX, 26, 0};
      uint8_t v = in.U8();
      int drive = v < 0xF0 ? kDrives[v % 12] : static_cast<int>(in.U32());
#ifdef _WIN32
      // Real drives are left alone: only the current drive is used.
      if (drive > 0) drive = 0;
#endif
      const bool null_dir = in.U8() < 0x30;
      const std::string text = null_dir ? std::string() : DirectoryText(in, folder.root);
      const fs::path before = Current();
      const int got = zkMiscDosChangeDrvDir(drive, null_dir ? nullptr : text.c_str());
      const fs::path after = Current();
      if (drive < 0 || (drive == 0 && null_dir)) {
        Check(got == 0 && after == before, "rejected arguments change nothing");
        break;
      }
      // Drive C is the host's root; every other letter has no root directory, and its change
      // fails unnoticed.
      fs::path base = before;
      if (drive > 0 && IsDriveC(static_cast<char>(static_cast<unsigned>(drive) + 64u))) {
        base = fs::path("/");
      }
      if (null_dir) {
        Check(got == 1 && after == base, "a drive alone is made current");
        break;
      }
      size_t skip = text.find_first_not_of(' ');
      const fs::path target = Resolve(base, skip == std::string::npos ? "" : text.substr(skip));
      // Outside the folder (after a change to drive C) a directory may exist and still be
      // closed to this process: there the result only has to agree with where it went.
      const std::string inside = folder.root.string(), t = target.string();
      const bool ours =
          t == inside || t.compare(0, inside.size() + 1,
                                   inside + static_cast<char>(fs::path::preferred_separator)) == 0;
      if (target.empty()) {
        Check(got == -1 && after == base, "a directory that does not exist fails");
      } else if (ours) {
        Check(got == 1 && after == target, "an existing directory is made current");
      } else {
        Check((got == 1 && after == target) || (got == -1 && after == base),
              "a directory change succeeds into the directory or fails in place");
      }
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  Playground& folder = TheFolder();
  const fs::path home = Current();
  std::error_code e;
  if (folder.ok) fs::current_path(folder.root, e);
  z32fuzz::DieHereWhenAsked();
  z32fuzz::LiveObjects live = z32fuzz::LiveObjects::Now();
  {
    Blocks blocks;
#ifndef _WIN32
    Dialogs dialogs;
#endif
    for (int step = 0; step < kMaxSteps && (step == 0 || in.U8() != 0); ++step) {
      switch (in.U8() % 4) {
        case 0:
          TypeName(in);
          break;
        case 1:
          blocks.Step(in);
          break;
        case 2:
#ifndef _WIN32
          dialogs.Step(in);
#endif
          break;
        default:
          if (folder.ok) Directory(in, folder);
          break;
      }
    }
  }
  live.ExpectUnchanged("every block made is freed");
  fs::current_path(home, e);
  Check(!e && Current() == home, "the current directory is restored after each input");
  return 0;
}
