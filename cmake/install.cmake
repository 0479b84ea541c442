# What `cmake --install` puts where, the CMake and pkg-config packages, and the CPack packages
# (a .deb for Linux, a .zip for Windows).
include(CMakePackageConfigHelpers)

set(Z32_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/z32misc CACHE STRING
    "Where the CMake package goes, below the prefix")
set(Z32_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig CACHE STRING
    "Where z32misc.pc goes, below the prefix")
set(Z32_INSTALL_PYTHONDIR lib/python3/dist-packages CACHE STRING
    "Where the Python module goes, below the prefix")

# Paths from the package files back to the prefix, so that an installed tree can be moved.
file(RELATIVE_PATH Z32_CMAKEDIR_TO_PREFIX ${CMAKE_INSTALL_PREFIX}/${Z32_INSTALL_CMAKEDIR}
     ${CMAKE_INSTALL_PREFIX})
file(RELATIVE_PATH Z32_PCDIR_TO_PREFIX ${CMAKE_INSTALL_PREFIX}/${Z32_INSTALL_PKGCONFIGDIR}
     ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" Z32_CMAKEDIR_TO_PREFIX "${Z32_CMAKEDIR_TO_PREFIX}")
string(REGEX REPLACE "/$" "" Z32_PCDIR_TO_PREFIX "${Z32_PCDIR_TO_PREFIX}")

install(FILES ${PROJECT_SOURCE_DIR}/include/z32misc.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

if(WIN32)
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
  add_custom_command(
    OUTPUT ${Z32_DIST_DIR}/Z32MISC.lib
    COMMAND ${CMAKE_COMMAND} -E make_directory ${Z32_DIST_DIR}
    COMMAND ${Z32_DLLTOOL} --input-def ${Z32_DEF_FILE} --dllname Z32MISC.dll
            --output-lib Z32MISC.lib
    WORKING_DIRECTORY ${Z32_DIST_DIR}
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
else()
  # The platform layer and the stand-in are installed without their test controls; z32win.h,
  # which z32misc.h includes on this host, goes beside the public header.
  install(TARGETS z32misc z32comm_installed z32win_installed
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/platform/include/z32win.h
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  if(EXISTS ${PROJECT_SOURCE_DIR}/python/z32misc)
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/z32misc DESTINATION ${Z32_INSTALL_PYTHONDIR}
            FILES_MATCHING PATTERN "*.py" PATTERN "__pycache__" EXCLUDE)
  endif()
  set(Z32_PC_LIBS "-lz32misc -lz32win -lz32comm")
endif()

if(WIN32)
  set(Z32_PACKAGE_WINDOWS TRUE)
else()
  set(Z32_PACKAGE_WINDOWS FALSE)
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/z32miscConfig.cmake.in
               ${CMAKE_BINARY_DIR}/package/z32miscConfig.cmake @ONLY)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/z32miscConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/z32miscConfig.cmake
              ${CMAKE_BINARY_DIR}/package/z32miscConfigVersion.cmake
        DESTINATION ${Z32_INSTALL_CMAKEDIR})
configure_file(${CMAKE_CURRENT_LIST_DIR}/z32misc.pc.in ${CMAKE_BINARY_DIR}/package/z32misc.pc
               @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/z32misc.pc DESTINATION ${Z32_INSTALL_PKGCONFIGDIR})

install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Packages: `cpack` in a build tree makes the .deb (Linux) or the .zip (Windows).
set(CPACK_PACKAGE_NAME z32misc)
set(CPACK_PACKAGE_VENDOR "the z32misc authors")
set(CPACK_PACKAGE_CONTACT "the z32misc authors <z32misc@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Imaging utilities: bit-exact image scaling, pixel-run conversions, palettes")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_SYSTEM_NAME win64)
  else()
    set(CPACK_SYSTEM_NAME win32)
  endif()
  set(CPACK_STRIP_FILES OFF)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3-numpy")
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3-pil")
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "The z32misc imaging library as a Linux shared library \
over its own Win32 subset, with the stand-in common library, headers, CMake and pkg-config \
files, the z32resize tool and the z32misc Python module.")
endif()
include(CPack)
