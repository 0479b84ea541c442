# What the Windows build installs: the stripped DLL with its debug file, the import libraries
# and the stand-in common library.
# The DLL goes out stripped, its debug information in Z32MISC.dll.debug beside it (found by
# debuggers through the debug link). An MSVC-readable import library is made from the .def.
# The cross binutils sit beside the compiler and carry its prefix (i686-w64-mingw32-gcc).
get_filename_component(Z32_TOOL_DIR ${CMAKE_C_COMPILER} DIRECTORY)
get_filename_component(Z32_TOOL_NAME ${CMAKE_C_COMPILER} NAME)
string(REGEX REPLACE "gcc(-[a-z]+)?(\\.exe)?$" "" Z32_TOOL_PREFIX "${Z32_TOOL_NAME}")
find_program(Z32_OBJCOPY NAMES ${Z32_TOOL_PREFIX}objcopy ${CMAKE_OBJCOPY} llvm-objcopy
             HINTS ${Z32_TOOL_DIR} REQUIRED)
find_program(Z32_DLLTOOL NAMES ${Z32_TOOL_PREFIX}dlltool ${CMAKE_DLLTOOL} llvm-dlltool
             HINTS ${Z32_TOOL_DIR} REQUIRED)
set(Z32_DEF_FILE ${PROJECT_SOURCE_DIR}/src/frame/z32misc.def)
set(Z32_DIST_DIR ${CMAKE_BINARY_DIR}/dist)
add_custom_command(
  OUTPUT ${Z32_DIST_DIR}/Z32MISC.dll ${Z32_DIST_DIR}/Z32MISC.dll.debug
  COMMAND ${CMAKE_COMMAND} -E make_directory ${Z32_DIST_DIR}
  COMMAND ${Z32_OBJCOPY} --only-keep-debug $<TARGET_FILE:z32misc> ${Z32_DIST_DIR}/Z32MISC.dll.debug
  COMMAND ${Z32_OBJCOPY} --strip-all --add-gnu-debuglink=${Z32_DIST_DIR}/Z32MISC.dll.debug
          $<TARGET_FILE:z32misc> ${Z32_DIST_DIR}/Z32MISC.dll
  DEPENDS z32misc
  COMMENT "Splitting the debug information off Z32MISC.dll")
# The stand-in common library goes out stripped as well, without its test controls.
add_custom_command(
  OUTPUT ${Z32_DIST_DIR}/z32Comm.dll
  COMMAND ${CMAKE_COMMAND} -E make_directory ${Z32_DIST_DIR}
  COMMAND ${Z32_OBJCOPY} --strip-all $<TARGET_FILE:z32comm_installed>
          ${Z32_DIST_DIR}/z32Comm.dll
  DEPENDS z32comm_installed)
# Run in the output folder: dlltool names the archive members after the output path.
# The folder is made first and entered by a command of its own: a WORKING_DIRECTORY would be
# entered before any command runs, and fail when no other rule has made the folder yet.
add_custom_command(
  OUTPUT ${Z32_DIST_DIR}/Z32MISC.lib
  COMMAND ${CMAKE_COMMAND} -E make_directory ${Z32_DIST_DIR}
  COMMAND ${CMAKE_COMMAND} -E chdir ${Z32_DIST_DIR} ${Z32_DLLTOOL} --input-def ${Z32_DEF_FILE}
          --dllname Z32MISC.dll --output-lib Z32MISC.lib
  DEPENDS ${Z32_DEF_FILE}
  COMMENT "Making the import library Z32MISC.lib")
add_custom_target(z32misc_dist ALL DEPENDS ${Z32_DIST_DIR}/Z32MISC.dll
                                           ${Z32_DIST_DIR}/Z32MISC.dll.debug
                                           ${Z32_DIST_DIR}/z32Comm.dll
                                           ${Z32_DIST_DIR}/Z32MISC.lib)
install(FILES ${Z32_DIST_DIR}/Z32MISC.dll ${Z32_DIST_DIR}/Z32MISC.dll.debug
              ${Z32_DIST_DIR}/z32Comm.dll DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES $<TARGET_LINKER_FILE:z32misc> ${Z32_DIST_DIR}/Z32MISC.lib
              $<TARGET_LINKER_FILE:z32comm_installed> DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${Z32_DEF_FILE} DESTINATION ${CMAKE_INSTALL_LIBDIR} RENAME Z32MISC.def)
set(Z32_PC_LIBS "-lZ32MISC")
