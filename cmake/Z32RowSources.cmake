# Z32_X86: the target processor is 32- or 64-bit x86, which reads the list's Z32_ISA entries.
set(Z32_X86 FALSE)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^([iI][3-6]86|x86|X86|x86_64|AMD64|amd64)$")
  set(Z32_X86 TRUE)
endif()
# Z32_ARM64: the target is 64-bit ARM, which reads the list's Z32_ISA_ARM64 entries instead.
# Z32_ISA_ROWS: the target builds per-set rows (either of the two).
set(Z32_ARM64 FALSE)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|AARCH64|arm64|ARM64)$")
  set(Z32_ARM64 TRUE)
endif()
set(Z32_ISA_ROWS FALSE)
if(Z32_X86 OR Z32_ARM64)
  set(Z32_ISA_ROWS TRUE)
endif()

# The instruction sets, read from the list the C++ code reads (src/frame/isa_list.h), in its
# order. For each set of the target's processor: Z32_ISA_SUFFIXES holds its file suffix,
# Z32_ISA_NAME_<suffix> the word Z32MISC_CPU_DISABLE takes, Z32_ISA_FLAGS_<suffix> its compiler
# options. Z32_ISA_ALIASES holds the other words the variable takes there. Z32_ISA_ALL_SUFFIXES
# and Z32_ISA_ALL_WORDS hold the suffixes and the words of every processor's sets.
set(Z32_ISA_LIST_FILE ${CMAKE_CURRENT_LIST_DIR}/../src/frame/isa_list.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${Z32_ISA_LIST_FILE})
file(STRINGS ${Z32_ISA_LIST_FILE} z32_isa_lines REGEX "^Z32_ISA(_ALIAS|_ARM64)?\\(")
set(Z32_ISA_SUFFIXES "")
set(Z32_ISA_ALIASES "")
set(Z32_ISA_ALL_SUFFIXES "")
set(Z32_ISA_ALL_WORDS "")
set(z32_isa_ids "")
foreach(line IN LISTS z32_isa_lines)
  if(line MATCHES "^Z32_ISA(_ARM64)?\\( *([A-Za-z0-9]+), *([A-Z0-9]+), *([a-z0-9]+), *\"([^\"]*)\", *([A-Za-z0-9]+),")
    set(suffix ${CMAKE_MATCH_4})
    if(suffix STREQUAL "c" OR suffix IN_LIST Z32_ISA_ALL_SUFFIXES)
      message(FATAL_ERROR "isa_list.h: suffix ${suffix} is taken")
    endif()
    list(APPEND Z32_ISA_ALL_SUFFIXES ${suffix})
    list(APPEND Z32_ISA_ALL_WORDS ${CMAKE_MATCH_3})
    set(Z32_ISA_NAME_${suffix} ${CMAKE_MATCH_3})
    separate_arguments(Z32_ISA_FLAGS_${suffix} UNIX_COMMAND "${CMAKE_MATCH_5}")
    # 64-bit ARM reads its own entries, every other processor the x86 ones.
    set(z32_isa_id ${CMAKE_MATCH_2})
    set(z32_isa_arm64 FALSE)
    if(CMAKE_MATCH_1 STREQUAL "_ARM64")
      set(z32_isa_arm64 TRUE)
    endif()
    if(z32_isa_arm64 STREQUAL Z32_ARM64)
      list(APPEND Z32_ISA_SUFFIXES ${suffix})
      list(APPEND z32_isa_ids ${z32_isa_id})
    endif()
  elseif(line MATCHES "^Z32_ISA_ALIAS\\( *([A-Z0-9]+), *([A-Za-z0-9]+)\\)")
    # An alias belongs to the processor of the set it turns off.
    list(APPEND Z32_ISA_ALL_WORDS ${CMAKE_MATCH_1})
    if(CMAKE_MATCH_2 IN_LIST z32_isa_ids)
      list(APPEND Z32_ISA_ALIASES ${CMAKE_MATCH_1})
    endif()
  else()
    message(FATAL_ERROR "isa_list.h: cannot read the entry: ${line}")
  endif()
endforeach()
if(NOT Z32_ISA_SUFFIXES)
  message(FATAL_ERROR "isa_list.h: no instruction set read")
endif()

# Z32_ISA_LEVEL_SUFFIXES: "c" and then every set's suffix, the levels the row tables have.
# Z32_ISA_LEVEL_DISABLE_<suffix>: the Z32MISC_CPU_DISABLE value that leaves that level as the
# best one on a processor with every set: the name of the next set, empty for the last.
set(Z32_ISA_LEVEL_SUFFIXES c ${Z32_ISA_SUFFIXES})
list(LENGTH Z32_ISA_LEVEL_SUFFIXES z32_isa_level_count)
math(EXPR z32_isa_last "${z32_isa_level_count} - 1")
foreach(i RANGE ${z32_isa_last})
  list(GET Z32_ISA_LEVEL_SUFFIXES ${i} level)
  set(Z32_ISA_LEVEL_DISABLE_${level} "")
  if(i LESS z32_isa_last)
    list(GET Z32_ISA_SUFFIXES ${i} next)
    set(Z32_ISA_LEVEL_DISABLE_${level} ${Z32_ISA_NAME_${next}})
  endif()
endforeach()

# z32_row_sources(TARGET SOURCES files...): adds library sources to a target. Files named
# *_<suffix>.cc (row kernels: *_rows_<suffix>.cc) hold code for the set of that suffix in
# isa_list.h: on x86 and 64-bit ARM the files of that processor's sets get their flags (and the
# target gets Z32_HAVE_X86_ROWS or Z32_HAVE_ARM64_ROWS, which lets the choosers name their rows);
# the files of another processor's sets, and on other processors every set's, are left out, and
# only the C rows (*_rows_c.cc) are built for them. A row file whose suffix is neither c nor a
# listed set stops the configure. No other file gets instruction-set flags.
function(z32_row_sources target)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  set(x86 ${Z32_X86})
  foreach(source IN LISTS ARG_SOURCES)
    if(source MATCHES "_rows_([A-Za-z0-9]+)\\.cc$" AND NOT CMAKE_MATCH_1 STREQUAL "c"
       AND NOT CMAKE_MATCH_1 IN_LIST Z32_ISA_ALL_SUFFIXES)
      message(FATAL_ERROR "${source}: no instruction set in src/frame/isa_list.h has the "
                          "suffix ${CMAKE_MATCH_1} (the sets are ${Z32_ISA_ALL_SUFFIXES})")
    endif()
    set(isa "")
    if(source MATCHES "_([a-z0-9]+)\\.cc$" AND CMAKE_MATCH_1 IN_LIST Z32_ISA_ALL_SUFFIXES)
      set(isa ${CMAKE_MATCH_1})
    endif()
    if(isa)
      if(NOT Z32_ISA_ROWS OR NOT isa IN_LIST Z32_ISA_SUFFIXES)
        continue()
      endif()
      set(flags ${Z32_ISA_FLAGS_${isa}})
      if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
        # 32-bit Windows callers keep the stack only 4-byte aligned; vector spills need more.
        list(APPEND flags -mstackrealign)
      endif()
      if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        # With eight vector registers, the row loops spill; scheduling before register
        # allocation, with an eye on the registers live, keeps fewer values live at once.
        list(APPEND flags -fschedule-insns -fsched-pressure)
      endif()
      if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 8 AND flags MATCHES "-mavx")
        # The 64-bit Windows stack cannot be aligned to 32 bytes by the compiler: every vector
        # move is made unaligned so that spills cannot fault.
        list(APPEND flags -Wa,-muse-unaligned-vector-move)
      endif()
      set_source_files_properties(${source} TARGET_DIRECTORY ${target}
                                  PROPERTIES COMPILE_OPTIONS "${flags}")
    endif()
    target_sources(${target} PRIVATE ${source})
  endforeach()
  if(x86)
    target_compile_definitions(${target} PRIVATE Z32_HAVE_X86_ROWS=1)
  endif()
  if(Z32_ARM64)
    target_compile_definitions(${target} PRIVATE Z32_HAVE_ARM64_ROWS=1)
  endif()
endfunction()
