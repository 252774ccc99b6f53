# Tests of the library as users get it: its exports, installed and linked
# from C, built inside another project, packaged as Debian packages. A
# sanitized build's library needs the sanitizer runtime in every program
# that loads it, so all but the export test run in the plain build. (library_api_test, beside the other unit tests, checks
# the version the library reports against the project's.)
if(TARGET library_api_test)
  target_compile_definitions(library_api_test PRIVATE ZOK_PROJECT_VERSION="${PROJECT_VERSION}")
endif()
if(NOT ZOK_TESTS)
  return()
endif()
# What the shared library exports against what its headers declare; cheap,
# and as true of a sanitized build as of a plain one.
add_test(NAME library_exports
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/../tests/library/exports_test.sh $<TARGET_FILE:zokdriver> ${PROJECT_SOURCE_DIR}/include)
# One driver, one call at a time, against the static library (scripts/test
# runs it once more under ThreadSanitizer).
add_executable(driver_threads_test ${CMAKE_CURRENT_LIST_DIR}/../tests/library/driver_threads_test.cpp)
target_include_directories(driver_threads_test PRIVATE ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(driver_threads_test PRIVATE zokdriver_static)
add_test(NAME driver_threads COMMAND driver_threads_test)
set_tests_properties(driver_threads PROPERTIES TIMEOUT 120)
if(ZOK_SANITIZE OR ZOK_FUZZ)
  return()
endif()

set(ZOK_LIBRARY_TESTS ${CMAKE_CURRENT_LIST_DIR}/../tests/library)
add_test(NAME installed_library
  COMMAND ${ZOK_LIBRARY_TESTS}/installed_library_test.sh ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR} ${PROJECT_VERSION})
set_tests_properties(installed_library PROPERTIES TIMEOUT 300)

add_test(NAME subproject_build COMMAND ${ZOK_LIBRARY_TESTS}/subproject_test.sh ${PROJECT_SOURCE_DIR})
set_tests_properties(subproject_build PROPERTIES TIMEOUT 300)

# The Debian packages, built by scripts/package in a build tree of their own
# (configured for /usr), unpacked and checked by lintian; never installed.
find_program(ZOK_DPKG_DEB dpkg-deb)
find_program(ZOK_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(ZOK_LINTIAN lintian)
if(ZOK_DPKG_DEB AND ZOK_DPKG_SHLIBDEPS AND ZOK_LINTIAN)
  add_test(NAME debian_packages
    COMMAND ${ZOK_LIBRARY_TESTS}/package_test.sh ${PROJECT_SOURCE_DIR} ${PROJECT_VERSION} ${PROJECT_BINARY_DIR}/package-build)
  set_tests_properties(debian_packages PROPERTIES TIMEOUT 400)
elseif(ZOK_REQUIRE_TESTS)
  message(FATAL_ERROR "the package test needs dpkg-deb, dpkg-shlibdeps and lintian (Debian's dpkg-dev, lintian)")
endif()

# The layers: an include that crosses them does not build.
add_test(NAME layer_includes
         COMMAND ${PROJECT_SOURCE_DIR}/tests/layers/layers_test.sh ${CMAKE_CXX_COMPILER} ${ZOK_LAYER_VIEWS})
