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

# Install components, which the Debian packages are made of: one per shared library (lib<name>),
# dev (headers, link names, CMake and pkg-config files), python, doc, and z32resize for the tool.
install(FILES ${PROJECT_SOURCE_DIR}/include/z32misc.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        COMPONENT dev)

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/install_windows.cmake)
else()
  # The platform layer and the stand-in are installed without their test controls; z32win.h,
  # through which callers release the palettes and blocks they get, goes beside the public
  # header (which does not include it). Each shared library is a component of its own named
  # after the library; its link name goes with the development files. A library built static is linked into its users and not installed.
  set(Z32_SHARED_LIBRARIES z32misc z32comm_installed z32win_installed)
  foreach(target IN LISTS Z32_SHARED_LIBRARIES)
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "SHARED_LIBRARY")
      continue()
    endif()
    get_target_property(name ${target} OUTPUT_NAME)
    if(NOT name)
      set(name ${target})
    endif()
    install(TARGETS ${target} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT lib${name}
            NAMELINK_COMPONENT dev)
  endforeach()
  install(FILES ${PROJECT_SOURCE_DIR}/platform/include/z32win.h
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
  if(EXISTS ${PROJECT_SOURCE_DIR}/python/z32misc)
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/z32misc DESTINATION ${Z32_INSTALL_PYTHONDIR}
            COMPONENT python FILES_MATCHING PATTERN "*.py" PATTERN "__pycache__" EXCLUDE)
  endif()
  set(Z32_PC_LIBS "-lz32misc")
  set(Z32_PC_LIBS_PRIVATE "-lz32win -lz32comm")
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
        DESTINATION ${Z32_INSTALL_CMAKEDIR} COMPONENT dev)
# pkg-config: a Windows tree finds its prefix from the file's place, as a .zip unpacks anywhere.
# On Linux the prefix is the one installed to, written as given, so that pkg-config can leave
# out the system's own folders (-I/usr/include, -L/usr/lib) as it does for exact paths only.
if(WIN32)
  set(Z32_PC_PREFIX "\${pcfiledir}/${Z32_PCDIR_TO_PREFIX}")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/z32misc.pc.in ${CMAKE_BINARY_DIR}/package/z32misc.pc
                 @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/package/z32misc.pc DESTINATION ${Z32_INSTALL_PKGCONFIGDIR}
          COMPONENT dev)
else()
  set(Z32_PC_PREFIX "@Z32_PC_PREFIX@")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/z32misc.pc.in ${CMAKE_BINARY_DIR}/package/z32misc.pc.in
                 @ONLY)
  # Each install writes its own copy first, so installs to several places may run at once.
  install(CODE "
    set(Z32_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    string(MD5 _z32_pc_key \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
    set(_z32_pc_dir \"${CMAKE_BINARY_DIR}/package/pc-\${_z32_pc_key}\")
    configure_file(\"${CMAKE_BINARY_DIR}/package/z32misc.pc.in\" \"\${_z32_pc_dir}/z32misc.pc\"
                   @ONLY)
    file(INSTALL \"\${_z32_pc_dir}/z32misc.pc\"
         DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${Z32_INSTALL_PKGCONFIGDIR}\")
    file(REMOVE_RECURSE \"\${_z32_pc_dir}\")"
    COMPONENT dev)
endif()

install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT doc)

# Packages: the `deb` target makes the Debian packages (Linux), `cpack` the .zip (Windows).
include(${CMAKE_CURRENT_LIST_DIR}/package.cmake)
