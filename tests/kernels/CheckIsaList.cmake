# Checks what reads src/frame/isa_list.h outside the C++ code. Run as
#   cmake -DSOURCE_DIR=<project> -DWORK_DIR=<scratch> -P CheckIsaList.cmake
# 1. The lists of Z32MISC_CPU_DISABLE words in README.md and include/z32misc.h are the sets'
#    names and aliases of the list, no more and no fewer.
# 2. z32_row_sources stops the configure on a row file whose suffix no set has, and gives a
#    listed set's row file that set's flags (when the host is x86; elsewhere it is left out).
cmake_minimum_required(VERSION 3.20)
include(${SOURCE_DIR}/cmake/Z32RowSources.cmake)

set(words ${Z32_ISA_ALIASES})
foreach(suffix IN LISTS Z32_ISA_SUFFIXES)
  list(APPEND words ${Z32_ISA_NAME_${suffix}})
endforeach()
list(SORT words)

foreach(doc README.md include/z32misc.h)
  file(READ ${SOURCE_DIR}/${doc} text)
  string(REGEX REPLACE "\n[ *]*" " " text "${text}")
  if(NOT text MATCHES "Z32MISC_CPU_DISABLE[^;]*comma-separated list of ([^;]*)")
    message(FATAL_ERROR "${doc}: no list of the words Z32MISC_CPU_DISABLE takes")
  endif()
  string(REGEX REPLACE "[,.] where.*$" "" listed "${CMAKE_MATCH_1}")
  # A word holds a digit: SSE2, AVX512BW.
  string(REGEX MATCHALL "[A-Z][A-Z0-9]*[0-9][A-Z0-9]*" found "${listed}")
  list(SORT found)
  if(NOT found STREQUAL words)
    message(FATAL_ERROR "${doc} lists '${found}'; src/frame/isa_list.h has '${words}'")
  endif()
endforeach()

function(configure_row row result_var output_var)
  file(REMOVE_RECURSE ${WORK_DIR}/${row})
  file(MAKE_DIRECTORY ${WORK_DIR}/${row}/src)
  file(COPY ${CMAKE_CURRENT_LIST_DIR}/row_rule/CMakeLists.txt DESTINATION ${WORK_DIR}/${row}/src)
  file(WRITE ${WORK_DIR}/${row}/src/${row} "")
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${WORK_DIR}/${row}/src -B ${WORK_DIR}/${row}/build
                          -DZ32_ROW_SOURCES=${SOURCE_DIR}/cmake/Z32RowSources.cmake -DROW=${row}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${result_var} ${result} PARENT_SCOPE)
  # The messages come wrapped: one blank between words.
  string(REGEX REPLACE "[ \n]+" " " output "${out}${err}")
  set(${output_var} "${output}" PARENT_SCOPE)
endfunction()

foreach(row blur_rows_sse9.cc blur_rows_sse41.cc blur_rows_AVX2.cc)
  configure_row(${row} result output)
  if(result EQUAL 0 OR NOT output MATCHES "no instruction set")
    message(FATAL_ERROR "${row} configured without a set of its suffix:\n${output}")
  endif()
endforeach()
foreach(suffix IN LISTS Z32_ISA_SUFFIXES)
  configure_row(blur_rows_${suffix}.cc result output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "blur_rows_${suffix}.cc did not configure:\n${output}")
  endif()
  list(JOIN Z32_ISA_FLAGS_${suffix} ";" flags)
  if(output MATCHES "row x86: TRUE" AND NOT output MATCHES "row flags: ${flags} ")
    message(FATAL_ERROR "blur_rows_${suffix}.cc did not get ${flags}:\n${output}")
  endif()
endforeach()
configure_row(blur_rows_c.cc result output)
if(NOT result EQUAL 0 OR NOT output MATCHES "row flags: (NOTFOUND)? ")
  message(FATAL_ERROR "blur_rows_c.cc is not a plain file:\n${output}")
endif()
message(STATUS "isa list: ${words} in the docs; row rule holds for ${Z32_ISA_SUFFIXES}")
