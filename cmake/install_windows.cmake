# What the Windows build installs, laid out so that copying one folder into a host program's
# folder can harm nothing there:
#   bin/         Z32MISC.dll alone, what a host program takes
#   standalone/  z32resize.exe with its own Z32MISC.dll and the stand-in z32Comm.dll, which runs
#                from there; the stand-in would replace the suite's own common library if it sat
#                in bin/
#   debug/       Z32MISC.dll.debug, the debug information split off the stripped DLL
#   lib/, include/  import libraries, the .def, the CMake and pkg-config packages, the header
#   README.txt, LICENSE.txt  CRLF text at the top
# The DLL names its debug file through a debug link (the file name and a checksum), which
# debuggers look for beside the DLL; README.txt says where to copy it.
# An MSVC-readable import library is made from the .def.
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
# The tool goes out stripped too; it links its runtimes statically, so it needs only the two
# DLLs beside it.
add_custom_command(
  OUTPUT ${Z32_DIST_DIR}/z32resize.exe
  COMMAND ${CMAKE_COMMAND} -E make_directory ${Z32_DIST_DIR}
  COMMAND ${Z32_OBJCOPY} --strip-all $<TARGET_FILE:z32resize> ${Z32_DIST_DIR}/z32resize.exe
  DEPENDS z32resize)
add_custom_target(z32misc_dist ALL DEPENDS ${Z32_DIST_DIR}/Z32MISC.dll
                                           ${Z32_DIST_DIR}/Z32MISC.dll.debug
                                           ${Z32_DIST_DIR}/z32Comm.dll
                                           ${Z32_DIST_DIR}/Z32MISC.lib
                                           ${Z32_DIST_DIR}/z32resize.exe)

# The folders below the prefix; z32miscConfig.cmake finds the stand-in in the standalone one.
set(Z32_INSTALL_STANDALONEDIR standalone)
set(Z32_INSTALL_DEBUGDIR debug)
install(FILES ${Z32_DIST_DIR}/Z32MISC.dll DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${Z32_DIST_DIR}/z32resize.exe ${Z32_DIST_DIR}/Z32MISC.dll ${Z32_DIST_DIR}/z32Comm.dll
        DESTINATION ${Z32_INSTALL_STANDALONEDIR})
install(FILES ${Z32_DIST_DIR}/Z32MISC.dll.debug DESTINATION ${Z32_INSTALL_DEBUGDIR})
install(FILES $<TARGET_LINKER_FILE:z32misc> ${Z32_DIST_DIR}/Z32MISC.lib
              $<TARGET_LINKER_FILE:z32comm_installed> DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${Z32_DEF_FILE} DESTINATION ${CMAKE_INSTALL_LIBDIR} RENAME Z32MISC.def)
set(Z32_PC_LIBS "-lZ32MISC")

# README.txt and LICENSE.txt, with the CRLF line ends of Windows text files; the
# sources keep LF.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(Z32_README_WINDOWS "64-bit Windows (win64)")
  set(Z32_README_BITS 64-bit)
  set(Z32_README_MSVC_TARGET x64)
  set(Z32_README_MACHINE X64)
else()
  set(Z32_README_WINDOWS "32-bit Windows (win32)")
  set(Z32_README_BITS 32-bit)
  set(Z32_README_MSVC_TARGET x86)
  set(Z32_README_MACHINE X86)
endif()
string(REGEX REPLACE "." "=" Z32_README_UNDERLINE
                     "z32misc ${PROJECT_VERSION} for ${Z32_README_WINDOWS}")
set(Z32_README_CC "${Z32_TOOL_PREFIX}gcc")
get_target_property(Z32_README_PNG_BUILT z32resize Z32RESIZE_PNG_BUILT)
if(Z32_README_PNG_BUILT)
  set(Z32_README_PNG "It reads and writes BMP and PNG files.")
else()
  set(Z32_README_PNG "This build reads and writes BMP files only; it has no PNG support.")
endif()
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt.in
               ${CMAKE_BINARY_DIR}/package/README.txt @ONLY NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${CMAKE_BINARY_DIR}/package/LICENSE.txt @ONLY
               NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_BINARY_DIR}/package/README.txt ${CMAKE_BINARY_DIR}/package/LICENSE.txt
        DESTINATION .)
