# Installs the build tree below WORK_DIR (DESTDIR) at each prefix of a table and checks what
# pkg-config prints for it: nothing of the system's own folders for /usr, exact paths elsewhere,
# the private libraries only for static linking.
# cmake -DBUILD_DIR=... -DWORK_DIR=... -DPKG_CONFIG=... -DLIBDIR=lib -DINCLUDEDIR=include -P this
cmake_minimum_required(VERSION 3.25)
if(NOT PKG_CONFIG)
  message(FATAL_ERROR "pkg-config not found")
endif()

# prefix|arguments|expected output, words separated by spaces.
set(cases
    "/usr|--cflags --libs|-lz32misc"
    "/usr|--libs --static|-lz32misc -lz32win -lz32comm"
    "/opt/z32|--cflags --libs|-I/opt/z32/${INCLUDEDIR} -L/opt/z32/${LIBDIR} -lz32misc"
    "/opt/z32|--variable=libdir|/opt/z32/${LIBDIR}")

set(failures 0)
set(installed "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 prefix)
  list(GET fields 1 arguments)
  list(GET fields 2 expected)
  separate_arguments(arguments UNIX_COMMAND "${arguments}")
  set(root ${WORK_DIR}/root${prefix})
  if(NOT prefix IN_LIST installed)
    file(REMOVE_RECURSE ${WORK_DIR}/root${prefix})
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${WORK_DIR}/root
                            ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                    RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE error)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "installing at ${prefix} failed: ${error}")
    endif()
    list(APPEND installed ${prefix})
  endif()
  # Only the installed file is looked at, as a user of that tree would see it.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=PKG_CONFIG_SYSROOT_DIR
                          --unset=PKG_CONFIG_ALLOW_SYSTEM_CFLAGS
                          --unset=PKG_CONFIG_ALLOW_SYSTEM_LIBS
                          PKG_CONFIG_PATH=${root}/${LIBDIR}/pkgconfig PKG_CONFIG_LIBDIR=
                          ${PKG_CONFIG} ${arguments} z32misc
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE error
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REGEX REPLACE "[ \t\n]+" " " output "${output}")
  if(NOT result EQUAL 0 OR NOT output STREQUAL expected)
    message(SEND_ERROR "prefix ${prefix}, pkg-config ${arguments}: printed '${output}' "
                       "(exit ${result}; ${error}), expected '${expected}'")
    math(EXPR failures "${failures} + 1")
  else()
    message(STATUS "prefix ${prefix}, pkg-config ${arguments}: '${output}'")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
if(failures)
  message(FATAL_ERROR "${failures} pkg-config cases failed")
endif()
