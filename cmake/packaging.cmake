# One Debian package of everything the install lays down: zokps, its
# bundle, the library with its header, pkg-config module and CMake package,
# and the documentation.  cpack -G DEB  in the build directory.
if(NOT ZOK_TOP_LEVEL)
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zokps)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the zokps developers")
set(CPACK_PACKAGE_CONTACT "the zokps developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "PostScript printer driver of the ZOK graphics environment, its host zokps and the driver library")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
# Dependencies from the shared libraries the binaries use; the library's
# own shlibs entry and the ldconfig trigger for libzokdriver.so.1.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS ghostscript)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
include(CPack)
