# Printing through CUPS and to IPP printers.
#
# The host's IPP port speaks to printers with libcups (Debian libcups2-dev
# for the headers, libcups2 where zokps runs); the layers below the host
# never see it. zokps also runs as a CUPS filter:
# a small wrapper in the CUPS filter directory starts it in its filter mode,
# and the MIME files tell CUPS which documents it takes.
#
#   ZOK_CUPS_FILTER_DIR  where the filter goes (default lib/cups/filter under
#                        the prefix; /usr/lib/cups/filter for the system's CUPS)
#   ZOK_CUPS_MIME_DIR    where zokps.types and zokps.convs go (default
#                        share/cups/mime; /usr/share/cups/mime for the system)
#
# zokps links no printing or network library: the host loads libcups at run
# time (host/print/cups_library.h) where it is used, and the build needs
# only its headers.
find_package(Cups REQUIRED)
target_include_directories(zok_host PUBLIC ${CUPS_INCLUDE_DIRS})
target_link_libraries(zok_host PUBLIC ${CMAKE_DL_LIBS})

set(ZOK_CUPS_FILTER_DIR "lib/cups/filter" CACHE STRING "Directory of the CUPS filter (relative to the prefix or absolute)")
set(ZOK_CUPS_MIME_DIR "share/cups/mime" CACHE STRING "Directory of the CUPS MIME files (relative to the prefix or absolute)")

if(TARGET zokps)
  # The build tree's filter runs the build tree's zokps: build/cups/filter/zokps,
  # with the MIME files beside it in build/cups/mime.
  file(READ ${CMAKE_CURRENT_SOURCE_DIR}/cups/zokps-filter.in ZOK_FILTER_TEMPLATE)
  string(REPLACE "@ZOKPS_PROGRAM@" "$<TARGET_FILE:zokps>" ZOK_BUILD_FILTER "${ZOK_FILTER_TEMPLATE}")
  file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/cups/filter/zokps CONTENT "${ZOK_BUILD_FILTER}"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  foreach(mime_file zokps.types zokps.convs)
    configure_file(${CMAKE_CURRENT_SOURCE_DIR}/cups/${mime_file} ${CMAKE_CURRENT_BINARY_DIR}/cups/mime/${mime_file} COPYONLY)
  endforeach()

  # The installed filter runs the installed zokps; the prefix is the one of
  # the install (cmake --install --prefix DIR), so the wrapper is written then.
  install(FILES cups/zokps.types cups/zokps.convs DESTINATION ${ZOK_CUPS_MIME_DIR})
  install(CODE "
    set(ZOK_FILTER_TEMPLATE \"${CMAKE_CURRENT_SOURCE_DIR}/cups/zokps-filter.in\")
    set(ZOK_FILTER_STAGED \"${CMAKE_CURRENT_BINARY_DIR}/cups/installed/zokps\")
    set(ZOK_FILTER_DIR \"${ZOK_CUPS_FILTER_DIR}\")
    set(ZOK_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  ")
  install(SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/cmake/install_cups_filter.cmake)
endif()

# The CUPS and IPP tests run the built zokps and its filter; the filter test
# also installs the build into a private prefix.
foreach(test_target cups_filter_test ipp_port_test)
  if(TARGET ${test_target} AND TARGET zokps)
    add_dependencies(${test_target} zokps)
  endif()
endforeach()
if(TARGET cups_filter_test)
  target_compile_definitions(cups_filter_test PRIVATE ZOK_CMAKE_COMMAND="${CMAKE_COMMAND}")
endif()
