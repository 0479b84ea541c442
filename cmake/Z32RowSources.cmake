# Z32_X86: the target processor is 32- or 64-bit x86, the one with per-set rows.
set(Z32_X86 FALSE)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^([iI][3-6]86|x86|X86|x86_64|AMD64|amd64)$")
  set(Z32_X86 TRUE)
endif()

# z32_row_sources(TARGET SOURCES files...): adds library sources to a target. Files named
# *_sse2.cc, *_ssse3.cc, *_sse41.cc and *_avx2.cc hold row kernels for one instruction set: on
# x86 they get that set's flags (and the target gets Z32_HAVE_X86_ROWS, which lets the choosers
# name their rows); on other processors they are left out and only the C rows are built. No
# other file gets instruction-set flags.
function(z32_row_sources target)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  set(x86 ${Z32_X86})
  foreach(source IN LISTS ARG_SOURCES)
    if(source MATCHES "_(sse2|ssse3|sse41|avx2)\\.cc$")
      if(NOT x86)
        continue()
      endif()
      set(isa ${CMAKE_MATCH_1})
      if(isa STREQUAL "sse2")
        set(flags -msse2)
      elseif(isa STREQUAL "ssse3")
        set(flags -mssse3)
      elseif(isa STREQUAL "sse41")
        set(flags -msse4.1)
      else()
        set(flags -mavx2)
      endif()
      if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
        # 32-bit Windows callers keep the stack only 4-byte aligned; vector spills need more.
        list(APPEND flags -mstackrealign)
      endif()
      if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 8 AND isa STREQUAL "avx2")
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
endfunction()
