# The installable driver library: the driver's layers and their Linux host
# services as one library, libzokdriver, shared (only the C interface
# exported) and static, with its header, a pkg-config module and a CMake
# package (find_package(ZokDriver) gives ZokDriver::zokdriver and
# ZokDriver::zokdriver_static).
include(CMakePackageConfigHelpers)

set(ZOK_LIBRARY_LAYERS zok_posix zok_dos_linux zok_core zok_graphics zok_image zok_fonts zok_job zok_driver)

# Every layer that goes into the library is position-independent, and keeps
# its C++ to itself: only what the header marks ZOK_API is seen outside.
set_target_properties(${ZOK_LIBRARY_LAYERS} PROPERTIES
  POSITION_INDEPENDENT_CODE ON
  C_VISIBILITY_PRESET hidden
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)

set_property(SOURCE ${PROJECT_SOURCE_DIR}/driver/version.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS ZOK_VERSION_TEXT="${PROJECT_VERSION}")

# The installed driver directory, as the library finds it: relative to the
# directory of the shared library and to that of a program.
set(ZOK_INSTALLED_DRIVER_DIR ${CMAKE_INSTALL_FULL_DATADIR}/zokps/bundle/ZOKDRV)
file(RELATIVE_PATH ZOK_DRIVER_DIR_FROM_LIBDIR ${CMAKE_INSTALL_FULL_LIBDIR} ${ZOK_INSTALLED_DRIVER_DIR})
file(RELATIVE_PATH ZOK_DRIVER_DIR_FROM_BINDIR ${CMAKE_INSTALL_FULL_BINDIR} ${ZOK_INSTALLED_DRIVER_DIR})
set_property(SOURCE ${PROJECT_SOURCE_DIR}/dos_linux/install_paths.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  ZOK_DRIVER_DIR_FROM_LIBDIR="${ZOK_DRIVER_DIR_FROM_LIBDIR}"
  ZOK_DRIVER_DIR_FROM_BINDIR="${ZOK_DRIVER_DIR_FROM_BINDIR}")

# After those, each copy of the code looks at a driver directory of its own
# (zok::own_driver_directory): the build tree's bundle for what is linked in
# the build tree (the static library, a subproject's programs, the tests),
# the configured install's for the shared library, and the install prefix's
# for an installed static library (its install rewrites that member).
set(ZOK_OWN_DRIVER_DIR_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/own_driver_dir.cpp.in)
set(ZOK_OWN_DRIVER_DIR ${PROJECT_BINARY_DIR}/bundle/ZOKDRV)
configure_file(${ZOK_OWN_DRIVER_DIR_TEMPLATE} ${PROJECT_BINARY_DIR}/driver_dir/build/own_driver_dir.cpp @ONLY)
set(ZOK_OWN_DRIVER_DIR ${ZOK_INSTALLED_DRIVER_DIR})
configure_file(${ZOK_OWN_DRIVER_DIR_TEMPLATE} ${PROJECT_BINARY_DIR}/driver_dir/installed/own_driver_dir_installed.cpp @ONLY)
target_sources(zok_dos_linux PRIVATE ${PROJECT_BINARY_DIR}/driver_dir/build/own_driver_dir.cpp)

set(ZOK_LIBRARY_OBJECTS)
foreach(layer ${ZOK_LIBRARY_LAYERS})
  list(APPEND ZOK_LIBRARY_OBJECTS $<TARGET_OBJECTS:${layer}>)
endforeach()

add_library(zokdriver SHARED $<FILTER:${ZOK_LIBRARY_OBJECTS},EXCLUDE,/own_driver_dir\\.cpp\\.o$>
  ${PROJECT_BINARY_DIR}/driver_dir/installed/own_driver_dir_installed.cpp)
add_library(zokdriver_static STATIC ${ZOK_LIBRARY_OBJECTS})

# The build tree lays the shared library and the bundle out as an install
# does, so the shared library finds the bundle beside itself there too (and
# in a project that builds this one as a subproject). Both libraries need
# the bundle built.
if(NOT IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" AND NOT IS_ABSOLUTE "${CMAKE_INSTALL_DATADIR}")
  set_target_properties(zokdriver zokdriver_static PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/${CMAKE_INSTALL_LIBDIR}
    ARCHIVE_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/${CMAKE_INSTALL_LIBDIR})
  add_custom_command(TARGET zokdriver POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/${CMAKE_INSTALL_DATADIR}/zokps
    COMMAND ${CMAKE_COMMAND} -E create_symlink ${PROJECT_BINARY_DIR}/bundle
            ${PROJECT_BINARY_DIR}/${CMAKE_INSTALL_DATADIR}/zokps/bundle)
endif()
function(zok_libraries_need_the_bundle)
  if(TARGET zokps_bundle)
    add_dependencies(zokdriver zokps_bundle)
    add_dependencies(zokdriver_static zokps_bundle)
  endif()
endfunction()
cmake_language(DEFER CALL zok_libraries_need_the_bundle)
set_target_properties(zokdriver PROPERTIES
  VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR} LINKER_LANGUAGE CXX)
set_target_properties(zokdriver_static PROPERTIES OUTPUT_NAME zokdriver LINKER_LANGUAGE CXX)
# The version script also keeps the standard library's template instances,
# which hidden visibility does not reach, out of the exported symbols.
target_link_options(zokdriver PRIVATE -Wl,--version-script=${CMAKE_CURRENT_LIST_DIR}/zokdriver.map)
set_target_properties(zokdriver PROPERTIES LINK_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/zokdriver.map)
if(NOT ZOK_SANITIZE AND NOT ZOK_FUZZ)
  # Every symbol the library needs is resolved when it is linked.
  target_link_options(zokdriver PRIVATE -Wl,--no-undefined)
endif()

# What a C program linking the static library needs besides it: the C++
# runtime, the libraries the C++ compiler links and the C compiler does not.
set(ZOK_CXX_RUNTIME)
foreach(lib ${CMAKE_CXX_IMPLICIT_LINK_LIBRARIES})
  if(NOT lib IN_LIST CMAKE_C_IMPLICIT_LINK_LIBRARIES AND NOT lib IN_LIST ZOK_CXX_RUNTIME)
    list(APPEND ZOK_CXX_RUNTIME ${lib})
  endif()
endforeach()
target_link_libraries(zokdriver_static INTERFACE ${ZOK_CXX_RUNTIME})

foreach(target zokdriver zokdriver_static)
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  add_library(ZokDriver::${target} ALIAS ${target})
endforeach()

install(TARGETS zokdriver zokdriver_static EXPORT ZokDriverTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/zok/zok_driver.h ${PROJECT_SOURCE_DIR}/include/zok/zok_calls.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zok)

# pkg-config: the prefix is found from where the .pc file lies, so a tree
# installed under any prefix works as installed.
file(RELATIVE_PATH ZOK_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" ZOK_PC_TO_PREFIX "${ZOK_PC_TO_PREFIX}")
set(ZOK_PC_LIBS_PRIVATE)
foreach(lib ${ZOK_CXX_RUNTIME})
  string(APPEND ZOK_PC_LIBS_PRIVATE " -l${lib}")
endforeach()
string(STRIP "${ZOK_PC_LIBS_PRIVATE}" ZOK_PC_LIBS_PRIVATE)
# zokdriver links the shared library; zokdriver-static the static one, with
# the C++ runtime it needs, so that a plain C link of either is one line.
set(ZOK_PC_NAME zokdriver)
set(ZOK_PC_DESCRIPTION_TAIL "")
set(ZOK_PC_LIBS "-L\${libdir} -lzokdriver")
configure_file(${CMAKE_CURRENT_LIST_DIR}/zokdriver.pc.in ${PROJECT_BINARY_DIR}/zokdriver.pc @ONLY)
set(ZOK_PC_NAME zokdriver-static)
set(ZOK_PC_DESCRIPTION_TAIL " (static library)")
set(ZOK_PC_LIBS "\${libdir}/libzokdriver.a ${ZOK_PC_LIBS_PRIVATE}")
set(ZOK_PC_LIBS_PRIVATE_SHARED "${ZOK_PC_LIBS_PRIVATE}")
set(ZOK_PC_LIBS_PRIVATE "")
configure_file(${CMAKE_CURRENT_LIST_DIR}/zokdriver.pc.in ${PROJECT_BINARY_DIR}/zokdriver-static.pc @ONLY)
set(ZOK_PC_LIBS_PRIVATE "${ZOK_PC_LIBS_PRIVATE_SHARED}")
install(FILES ${PROJECT_BINARY_DIR}/zokdriver.pc ${PROJECT_BINARY_DIR}/zokdriver-static.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

set(ZOK_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ZokDriver)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/ZokDriverConfig.cmake.in
  ${PROJECT_BINARY_DIR}/ZokDriverConfig.cmake INSTALL_DESTINATION ${ZOK_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ZokDriverConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(EXPORT ZokDriverTargets NAMESPACE ZokDriver:: DESTINATION ${ZOK_CMAKE_PACKAGE_DIR})
install(FILES ${PROJECT_BINARY_DIR}/ZokDriverConfig.cmake ${PROJECT_BINARY_DIR}/ZokDriverConfigVersion.cmake
  DESTINATION ${ZOK_CMAKE_PACKAGE_DIR})

# The installed static library names the driver directory under the prefix
# it is installed to (cmake --install --prefix, DESTDIR kept apart).
install(CODE "
  set(ZOK_ARCHIVE \"${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:zokdriver_static>\")
  set(ZOK_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
  set(ZOK_TEMPLATE \"${ZOK_OWN_DRIVER_DIR_TEMPLATE}\")
  set(ZOK_STAGING \"${PROJECT_BINARY_DIR}/driver_dir/staging\")
  set(ZOK_CXX \"${CMAKE_CXX_COMPILER}\")
  set(ZOK_AR \"${CMAKE_AR}\")
  set(ZOK_RANLIB \"${CMAKE_RANLIB}\")
")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/install_own_driver_dir.cmake)

install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/behaviour.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
