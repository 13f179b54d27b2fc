# Installation as users expect it: the library, its interface headers, a pkg-config
# file and a CMake package configuration, the tamrin command and its man page. The
# Debian packages are made from debian/ by scripts/package.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# A versioned SONAME, so that a future incompatible library can be installed beside this
# one; agents keep loading it by the name libTamrin.so, the link that the build tree and
# the runtime package hold beside it.
set_target_properties(Tamrin PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION 0)

target_include_directories(Tamrin INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/src>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/tamrin>)
install(TARGETS Tamrin EXPORT TamrinTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES src/Tamrin.h src/types.h src/export.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tamrin)

# The demo server, to try the command on: tamrin --machine /usr/share/tamrin/demo report
install(DIRECTORY machines/demo DESTINATION ${CMAKE_INSTALL_DATADIR}/tamrin)

set(TAMRIN_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Tamrin)
install(EXPORT TamrinTargets NAMESPACE Tamrin:: DESTINATION ${TAMRIN_CMAKE_DIR})
configure_package_config_file(cmake/TamrinConfig.cmake.in
  ${CMAKE_BINARY_DIR}/TamrinConfig.cmake INSTALL_DESTINATION ${TAMRIN_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/TamrinConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/TamrinConfig.cmake ${CMAKE_BINARY_DIR}/TamrinConfigVersion.cmake
  DESTINATION ${TAMRIN_CMAKE_DIR})

# pkg-config works out the prefix from where the file lies, so the package and a
# relocated install stay right.
file(RELATIVE_PATH TAMRIN_PC_TO_PREFIX
  /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(cmake/tamrin.pc.in ${CMAKE_BINARY_DIR}/tamrin.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/tamrin.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
