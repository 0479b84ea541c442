// The built library as a caller loads it: its export table, what it imports or needs, and the
// record layout its error functions write.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "z32misc.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <elf.h>

#include <fstream>
#include <iterator>
#include <sstream>
#endif

namespace {

// The library's exports are checked from several sides against one list of names and ordinals. On
// Windows the loaded image is asked for each name and ordinal, then its export and import
// directories are walked in memory. Elsewhere the shared object is read as a file for its symbols
// and dependencies, loaded to resolve each name, and the definition file is compared line by line.
// Each platform supplies its own Library and Symbol, so the record test at the end runs unchanged
// on both.
struct Export {
  int ordinal;
  const char* name;
};

// Every export at its fixed ordinal; 40 and 43 are empty slots.
constexpr Export kExports[] = {
    {11, "zkMiscDosChangeDrvDir"},    {12, "zkMiscDosGetCurPath"}, {13, "Resample"},
    {14, "zkMiscDosFileLength"},      {15, "zkMiscPalDuplicate"},  {16, "zkMiscPalCreate"},
    {17, "zkMiscPalRGBCreate"},       {18, "zkMiscPalSize"},       {19, "zkMiscODuplicateHandle"},
    {20, "zkMiscOMoveDlg"},           {21, "zkMiscMemCopy"},       {22, "zkMiscMemFill"},
    {23, "zkMiscMemExchange"},        {24, "zkMiscMemByteInvert"}, {25, "zkMiscMemCmp"},
    {26, "zkMiscMemByteToBit"},       {27, "zkMiscMemBitToByte"},  {28, "zkMiscMemReduce"},
    {29, "zkMiscMemEnlarge"},         {30, "zkMiscMem565To888"},   {31, "zkMiscMem888To565"},
    {32, "zkMiscMem888To555"},        {33, "zkMiscMem555To888"},   {34, "zkMiscMem565To555"},
    {35, "z32GetCompressTypeString"}, {36, "zkMiscOMoveDlg2"},     {37, "CreateGrayPalette"},
    {38, "z32GetImageTypeString"},    {39, "zkMiscMemBitToByte1"}, {41, "zkErrSetErrInfo"},
    {42, "zkErrGetErrInfo"},          {44, "zkErrSetErrString"},
};
// Ordinals 11 to 44 span 34 slots; less the two empty ones, that leaves 32. The directory test
// repeats both counts, so a new export changes them there too.
static_assert(sizeof kExports / sizeof kExports[0] == 32);

// The common library's functions, imported by name.
const std::set<std::string> kCommonImports = {"c32SetDLLErrInfoExtA", "c32SetDLLErrInfo",
                                              "c32GetDLLErrExtA", "c32GetString"};

// A set drops order and ordinals, so comparing with it shows missing and extra names alike.
std::set<std::string> ExportNames() {
  std::set<std::string> names;
  for (const Export& e : kExports) names.insert(e.name);
  return names;
}

#ifdef _WIN32

// The DLL as programs load it: by its name, from the program's directory.
HMODULE Library() {
  // Loaded on the first call and kept for the whole run; a null from a failed load is kept too,
  // not retried.
  static HMODULE module = LoadLibraryA("Z32MISC.dll");
  return module;
}

void* Symbol(const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(Library(), name));
}

// The module's headers as loaded, or null. The DLL shares the process with this program, so its
// headers have this program's layout: PE32 for 32-bit x86, PE32+ for x86-64.
const IMAGE_NT_HEADERS* Headers(HMODULE module) {
  // A module handle is the address its image is mapped at, so the headers can be read in place.
  const BYTE* base = reinterpret_cast<const BYTE*>(module);
  auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return nullptr;
  auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE) return nullptr;
  // The data directories lie at different offsets in PE32 and PE32+, so the layout must match
  // before OptionalHeader is used further.
  if (nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR_MAGIC) return nullptr;
  return nt;
}

// Data directory entry `index` of the loaded module, or null.
template <typename T>
const T* Directory(HMODULE module, int index, DWORD* size = nullptr) {
  const IMAGE_NT_HEADERS* nt = Headers(module);
  // The cast turns a negative index into a huge one, so this one comparison rejects both ends.
  if (!nt || static_cast<DWORD>(index) >= nt->OptionalHeader.NumberOfRvaAndSizes) return nullptr;
  const BYTE* base = reinterpret_cast<const BYTE*>(module);
  const IMAGE_DATA_DIRECTORY& entry = nt->OptionalHeader.DataDirectory[index];
  // Written once the headers pass, even if the entry turns out absent; with bad headers or index
  // the caller's value stays as it was.
  if (size) *size = entry.Size;
  return entry.VirtualAddress ? reinterpret_cast<const T*>(base + entry.VirtualAddress) : nullptr;
}

// An RVA counts from the image base, and the loader has already placed the sections, so no
// translation to file offsets is needed.
const char* At(HMODULE module, DWORD rva) {
  return reinterpret_cast<const char*>(module) + rva;
}

TEST(Exports, EveryNameResolvesAtItsOrdinal) {
  HMODULE module = Library();
  ASSERT_NE(module, nullptr) << "LoadLibrary failed: " << GetLastError();
  for (const Export& e : kExports) {
    SCOPED_TRACE(e.name);
    FARPROC by_name = GetProcAddress(module, e.name);
    // MAKEINTRESOURCEA passes the ordinal in the pointer's low word, which GetProcAddress takes as
    // a number instead of a name.
    FARPROC by_ordinal = GetProcAddress(module, MAKEINTRESOURCEA(e.ordinal));
    EXPECT_NE(by_name, nullptr);
    EXPECT_EQ(by_name, by_ordinal) << "ordinal " << e.ordinal;
  }
  // 10 and 45 lie just outside the range 11 to 44; 40 and 43 are the gaps within it.
  for (int empty : {10, 40, 43, 45}) {
    EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(empty)), nullptr) << "ordinal " << empty;
  }
  // The entry point is the loader's, not the callers'.
  EXPECT_EQ(GetProcAddress(module, "DllMain"), nullptr);
  // The decorated stdcall form on 32-bit x86: three 4-byte arguments make 12.
  EXPECT_EQ(GetProcAddress(module, "DllMain@12"), nullptr);
}

TEST(Exports, HeadersAreThoseOfTheProgramsProcessor) {
  HMODULE module = Library();
  ASSERT_NE(module, nullptr);
  const IMAGE_NT_HEADERS* nt = Headers(module);
  ASSERT_NE(nt, nullptr) << "not a PE image of this program's layout";
#ifdef _WIN64
  EXPECT_EQ(nt->FileHeader.Machine, IMAGE_FILE_MACHINE_AMD64);
  EXPECT_EQ(nt->OptionalHeader.Magic, 0x20b);  // PE32+
#else
  EXPECT_EQ(nt->FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
  EXPECT_EQ(nt->OptionalHeader.Magic, 0x10b);  // PE32
#endif
  EXPECT_TRUE(nt->FileHeader.Characteristics & IMAGE_FILE_DLL);
}

TEST(Exports, DirectoryNamesTheModuleWithBase11And34Slots) {
  HMODULE module = Library();
  ASSERT_NE(module, nullptr);
  auto dir = Directory<IMAGE_EXPORT_DIRECTORY>(module, IMAGE_DIRECTORY_ENTRY_EXPORT);
  ASSERT_NE(dir, nullptr);
  EXPECT_STREQ(At(module, dir->Name), "Z32MISC.dll");
  EXPECT_EQ(dir->Base, 11u);
  // These counts are asserted, not merely expected, because the lookups below index the tables by
  // them.
  ASSERT_EQ(dir->NumberOfFunctions, 34u);
  ASSERT_EQ(dir->NumberOfNames, 32u);
  auto functions = reinterpret_cast<const DWORD*>(At(module, dir->AddressOfFunctions));
  auto names = reinterpret_cast<const DWORD*>(At(module, dir->AddressOfNames));
  auto ordinals = reinterpret_cast<const WORD*>(At(module, dir->AddressOfNameOrdinals));
  // The function table starts at the base ordinal, so slot 40 is index 29 and slot 43 is index 32;
  // a zero RVA marks an unused ordinal.
  for (int slot : {40, 43}) EXPECT_EQ(functions[slot - 11], 0u) << "slot " << slot;
  std::set<std::string> seen;
  for (DWORD i = 0; i < dir->NumberOfNames; ++i) {
    std::string name = At(module, names[i]);
    seen.insert(name);
    // The name and ordinal tables run in parallel, and the latter holds indexes without the base:
    // Resample is stored as 2 and 2 + 11 gives 13.
    int ordinal = ordinals[i] + 11;
    bool listed = false;
    // Name and ordinal must match in the same entry, so two exports with swapped ordinals fail.
    for (const Export& e : kExports) listed |= name == e.name && ordinal == e.ordinal;
    EXPECT_TRUE(listed) << name << " at ordinal " << ordinal;
  }
  EXPECT_EQ(seen, ExportNames());
}

TEST(Imports, OnlyTheCommonLibraryByNameAndSystemDlls) {
  HMODULE module = Library();
  ASSERT_NE(module, nullptr);
  auto desc = Directory<IMAGE_IMPORT_DESCRIPTOR>(module, IMAGE_DIRECTORY_ENTRY_IMPORT);
  ASSERT_NE(desc, nullptr);
  const std::set<std::string> system = {"KERNEL32.DLL", "USER32.DLL", "GDI32.DLL", "MSVCRT.DLL"};
  std::set<std::string> common;
  int common_descriptors = 0;
  // The descriptor array has no count; an entry with a zero Name ends it.
  for (; desc->Name; ++desc) {
    std::string dll = At(module, desc->Name);
    std::string upper = dll;
    // Windows ignores case in DLL names, so the sorting is done in upper case. The unsigned cast
    // keeps toupper's argument in its valid range.
    for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    if (upper != "Z32COMM.DLL") {
      EXPECT_TRUE(system.count(upper)) << "imports from " << dll;
      continue;
    }
    ++common_descriptors;
    EXPECT_EQ(dll, "z32Comm.dll");
    // Thunks are pointer-sized: 32 bits in PE32, 64 in PE32+.
    auto thunk = reinterpret_cast<const IMAGE_THUNK_DATA*>(
        At(module, desc->OriginalFirstThunk ? desc->OriginalFirstThunk : desc->FirstThunk));
    // Loading overwrites the FirstThunk table with resolved addresses, so the names are read from
    // OriginalFirstThunk where there is one. A zero thunk ends the list.
    for (; thunk->u1.AddressOfData; ++thunk) {
      // With the ordinal flag set the thunk holds a number, not an RVA, so there is no name to
      // follow.
      if (IMAGE_SNAP_BY_ORDINAL(thunk->u1.Ordinal)) {
        ADD_FAILURE() << "z32Comm.dll import by ordinal " << IMAGE_ORDINAL(thunk->u1.Ordinal);
        continue;
      }
      auto by_name = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(
          At(module, static_cast<DWORD>(thunk->u1.AddressOfData)));
      common.insert(reinterpret_cast<const char*>(by_name->Name));
    }
  }
  // The set merges names from repeated descriptors, so their number is checked separately.
  EXPECT_EQ(common_descriptors, 1);
  EXPECT_EQ(common, kCommonImports);
}

#else  // Linux: the shared object and its dynamic symbol table.

void* Library() {
  // RTLD_NOW binds every function at load, so an unresolved one makes the handle null here instead
  // of failing at its first call.
  static void* handle = dlopen(Z32_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
  return handle;
}

void* Symbol(const char* name) {
  // In glibc a null handle means the default search scope, so without this test a failed load
  // could still find symbols from elsewhere.
  return Library() ? dlsym(Library(), name) : nullptr;
}

struct DynamicInfo {
  std::set<std::string> defined;    // global or weak symbols the object defines
  std::set<std::string> undefined;  // symbols it expects from elsewhere
  std::set<std::string> needed;     // DT_NEEDED entries
  std::string soname;               // DT_SONAME
  // Empty after a complete read; otherwise the other fields may be partly filled, so tests check
  // this first.
  std::string error;
};

// The 32-bit and 64-bit ELF records differ in layout, so the caller supplies the record types and
// the matching macro for the binding.
template <typename Ehdr, typename Shdr, typename Sym, typename Dyn, typename Bind>
void ReadDynamic(const std::string& file, Bind bind, DynamicInfo* info) {
  auto in_file = [&](uint64_t offset, uint64_t size) {
    // Comparing size with what remains avoids the sum offset + size, which could wrap. The first
    // test keeps the subtraction from wrapping.
    return offset <= file.size() && size <= file.size() - offset;
  };
  const Ehdr* eh = reinterpret_cast<const Ehdr*>(file.data());
  if (!in_file(eh->e_shoff, uint64_t{eh->e_shnum} * sizeof(Shdr))) {
    info->error = "section headers outside the file";
    return;
  }
  const Shdr* sections = reinterpret_cast<const Shdr*>(file.data() + eh->e_shoff);
  for (int i = 0; i < eh->e_shnum; ++i) {
    const Shdr& sh = sections[i];
    if (sh.sh_type != SHT_DYNSYM && sh.sh_type != SHT_DYNAMIC) continue;
    // For both section types sh_link is the index of the string table that their name offsets
    // refer to.
    if (sh.sh_link >= eh->e_shnum || !in_file(sh.sh_offset, sh.sh_size)) {
      info->error = "bad dynamic section";
      return;
    }
    const Shdr& strtab = sections[sh.sh_link];
    if (!in_file(strtab.sh_offset, strtab.sh_size)) {
      info->error = "bad string table";
      return;
    }
    auto str = [&](uint64_t at) {
      return at < strtab.sh_size ? std::string(file.data() + strtab.sh_offset + at) : "";
    };
    if (sh.sh_type == SHT_DYNSYM) {
      const Sym* syms = reinterpret_cast<const Sym*>(file.data() + sh.sh_offset);
      // Entry 0 of a symbol table is reserved and names nothing.
      for (size_t k = 1; k < sh.sh_size / sizeof(Sym); ++k) {
        int binding = bind(syms[k].st_info);
        if (binding != STB_GLOBAL && binding != STB_WEAK) continue;
        std::string name = str(syms[k].st_name);
        (syms[k].st_shndx == SHN_UNDEF ? info->undefined : info->defined).insert(name);
      }
    } else {
      const Dyn* dyn = reinterpret_cast<const Dyn*>(file.data() + sh.sh_offset);
      // A DT_NULL entry ends the dynamic array, which may be shorter than its section.
      for (size_t k = 0; k < sh.sh_size / sizeof(Dyn) && dyn[k].d_tag != DT_NULL; ++k) {
        if (dyn[k].d_tag == DT_NEEDED) info->needed.insert(str(dyn[k].d_un.d_val));
        if (dyn[k].d_tag == DT_SONAME) info->soname = str(dyn[k].d_un.d_val);
      }
    }
  }
}

DynamicInfo ReadLibrary() {
  DynamicInfo info;
  std::ifstream in(Z32_LIBRARY_FILE, std::ios::binary);
  std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The 64-bit header is the larger, so this size covers both classes. A file that cannot be
  // opened reads as empty and ends here too.
  if (file.size() < sizeof(Elf64_Ehdr) || memcmp(file.data(), ELFMAG, SELFMAG) != 0) {
    info.error = "not an ELF file";
  } else if (file[EI_CLASS] == ELFCLASS64) {
    ReadDynamic<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym, Elf64_Dyn>(
        file, [](unsigned char i) { return ELF64_ST_BIND(i); }, &info);
  } else {
    ReadDynamic<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym, Elf32_Dyn>(
        file, [](unsigned char i) { return ELF32_ST_BIND(i); }, &info);
  }
  return info;
}

TEST(Exports, DynamicSymbolTableHoldsExactlyTheExports) {
  DynamicInfo info = ReadLibrary();
  ASSERT_EQ(info.error, "");
  // Equality works both ways: a helper that leaks out of the library fails just as a missing
  // export does.
  EXPECT_EQ(info.defined, ExportNames());
}

TEST(Exports, CommonLibraryAndPlatformAreDependencies) {
  DynamicInfo info = ReadLibrary();
  ASSERT_EQ(info.error, "");
  // All three carry the major version in their names, so a new major version installs beside.
  const std::string major = "so." + std::to_string(Z32MISC_VERSION_MAJOR);
  EXPECT_EQ(info.soname, "libz32misc." + major);
  // Only membership is tested, so further dependencies such as the C library are allowed.
  EXPECT_TRUE(info.needed.count("libz32comm." + major));
  EXPECT_TRUE(info.needed.count("libz32win." + major));
  // Left for the loader to bind, so that a host can bring or interpose its own common library.
  for (const std::string& name : kCommonImports) EXPECT_TRUE(info.undefined.count(name)) << name;
}

TEST(Exports, EveryNameResolvesWhenLoaded) {
  ASSERT_NE(Library(), nullptr) << dlerror();
  // dlsym also searches the object's dependencies, so this shows that the name can be found; the
  // symbol table test shows that the library itself defines it.
  for (const Export& e : kExports) EXPECT_NE(Symbol(e.name), nullptr) << e.name;
  EXPECT_EQ(Symbol("DllMain"), nullptr);
}

TEST(Exports, DefinitionFileNamesTheModuleAndTheOrdinals) {
  std::ifstream in(Z32_DEF_FILE);
  std::string line;
  std::vector<std::string> entries;
  std::string library;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string first, second;
    words >> first >> second;
    if (first == "LIBRARY") library = second;
    // An entry is a name followed by @ and its ordinal, as in "Resample @13"; words after the
    // second are ignored.
    if (!second.empty() && second[0] == '@') entries.push_back(first + " " + second);
  }
  EXPECT_EQ(library, "\"Z32MISC.dll\"");
  std::vector<std::string> expected;
  for (const Export& e : kExports)
    expected.push_back(std::string(e.name) + " @" + std::to_string(e.ordinal));
  // Vectors compare in order, so the definition file must list the exports in kExports order,
  // without repeats.
  EXPECT_EQ(entries, expected);
}

#endif

// The record as the loaded library writes it: 280 bytes, fields back to back, module 0.
TEST(Record, GetErrInfoWritesExactly280Bytes) {
  using SetInfo = int(Z32_API*)(Z32_HINSTANCE, int, int, int, int);
  using GetInfo = void(Z32_API*)(ErrInfo*);
  auto set_info = reinterpret_cast<SetInfo>(Symbol("zkErrSetErrInfo"));
  auto get_info = reinterpret_cast<GetInfo>(Symbol("zkErrGetErrInfo"));
  ASSERT_NE(set_info, nullptr);
  ASSERT_NE(get_info, nullptr);
  set_info(reinterpret_cast<Z32_HINSTANCE>(Library()), 0x01020304, 0x05060708, 0x090A0B0C, 9);
  unsigned char bytes[300];
  memset(bytes, 0xEE, sizeof bytes);
  get_info(reinterpret_cast<ErrInfo*>(bytes));
  const unsigned char head[20] = {0, 0, 0, 0, 4, 3, 2, 1, 8, 7, 6, 5, 0xC, 0xB, 0xA, 9, 9, 0, 0, 0};
  EXPECT_EQ(memcmp(bytes, head, sizeof head), 0);
  EXPECT_NE(memchr(bytes + 20, 0, 260), nullptr) << "text not terminated inside its field";
  for (size_t i = 280; i < sizeof bytes; ++i) EXPECT_EQ(bytes[i], 0xEE) << "byte " << i;
}

}  // namespace
