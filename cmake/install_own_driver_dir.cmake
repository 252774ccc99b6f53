# Install-time part of cmake/library.cmake: the installed static library
# knows the driver directory under the prefix it is installed to. The member
# that names the build tree's driver directory is compiled again with the
# install's, and replaces it in the installed archive.
#   set by install(CODE): ZOK_ARCHIVE, ZOK_DATADIR (relative to the prefix or
#   absolute), ZOK_TEMPLATE, ZOK_STAGING, ZOK_CXX, ZOK_AR, ZOK_RANLIB
if(IS_ABSOLUTE "${ZOK_ARCHIVE}")
  set(archive "$ENV{DESTDIR}${ZOK_ARCHIVE}")
else()
  set(archive "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${ZOK_ARCHIVE}")
endif()
if(IS_ABSOLUTE "${ZOK_DATADIR}")
  set(ZOK_OWN_DRIVER_DIR "${ZOK_DATADIR}/zokps/bundle/ZOKDRV")
else()
  set(ZOK_OWN_DRIVER_DIR "${CMAKE_INSTALL_PREFIX}/${ZOK_DATADIR}/zokps/bundle/ZOKDRV")
endif()
# Installs of one build into several prefixes may run at once.
string(RANDOM LENGTH 16 staging_id)
set(staging "${ZOK_STAGING}/${staging_id}")
file(MAKE_DIRECTORY "${staging}")
configure_file("${ZOK_TEMPLATE}" "${staging}/own_driver_dir.cpp" @ONLY)
execute_process(
  COMMAND ${ZOK_CXX} -std=c++20 -O2 -fPIC -fvisibility=hidden -c own_driver_dir.cpp -o own_driver_dir.cpp.o
  WORKING_DIRECTORY "${staging}" RESULT_VARIABLE compiled)
if(compiled EQUAL 0)
  execute_process(COMMAND ${ZOK_AR} r "${archive}" own_driver_dir.cpp.o
                  WORKING_DIRECTORY "${staging}" RESULT_VARIABLE replaced)
  execute_process(COMMAND ${ZOK_RANLIB} "${archive}")
endif()
file(REMOVE_RECURSE "${staging}")
if(NOT compiled EQUAL 0 OR NOT replaced EQUAL 0)
  message(FATAL_ERROR "cannot give ${archive} the driver directory ${ZOK_OWN_DRIVER_DIR}")
endif()
message(STATUS "Static library's driver directory: ${ZOK_OWN_DRIVER_DIR}")
