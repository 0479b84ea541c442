# The packages: the Debian packages for Linux, a CPack .zip for Windows.
set(CPACK_PACKAGE_NAME z32misc)
set(CPACK_PACKAGE_VENDOR "the z32misc authors")
# Who answers for the packages: the one place the Debian packages' maintainer comes from.
set(Z32_PACKAGE_MAINTAINER "z32misc maintainers <maintainers@z32misc.org>" CACHE STRING
    "Name and address of the packages' maintainer")
set(CPACK_PACKAGE_CONTACT "${Z32_PACKAGE_MAINTAINER}")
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
  include(CPack)
elseif(NOT CMAKE_CROSSCOMPILING)
  # The Debian packages: `cmake --build DIR --target deb` configures the sources once more for
  # the prefix /usr and the multiarch library folder, as a Debian build does, and makes one
  # package per install component into DIR/debs (packaging/debian/make_debs.py).
  set(Z32_DEB_REVISION 1 CACHE STRING "Debian revision of the packages' version")
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(Z32_DEB_MANIFEST ${CMAKE_BINARY_DIR}/package/deb.json)
  set(Z32_DEB_DIR ${CMAKE_BINARY_DIR}/debs)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/deb.json.in ${Z32_DEB_MANIFEST} @ONLY)
  add_custom_target(deb
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/packaging/debian/make_debs.py
            --manifest ${Z32_DEB_MANIFEST} --out ${Z32_DEB_DIR}
    COMMENT "Making the Debian packages in ${Z32_DEB_DIR}" VERBATIM USES_TERMINAL)
endif()
