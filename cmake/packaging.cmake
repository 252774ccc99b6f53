# The Debian packages: scripts/package configures a build of its own for
# /usr (Debian's build flags, the multiarch library directory, no tests),
# installs it into a staging root and splits it into libzokdriver1,
# zokdriver-data, libzokdriver-dev and zokps under build/packages/. The
# target below runs it from a build tree:  cmake --build build --target debian_packages
if(NOT ZOK_TOP_LEVEL)
  return()
endif()

add_custom_target(debian_packages
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/package ${PROJECT_BINARY_DIR}/packages
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  COMMENT "Building the Debian packages into ${PROJECT_BINARY_DIR}/packages"
  USES_TERMINAL)
