# zokps as a command-line tool: its version, its manual page, and the tests
# that run the built program.

# The version zokps reports is the project's; until the project declares one,
# this is the one place that holds it.
if(PROJECT_VERSION)
  set(ZOKPS_VERSION "${PROJECT_VERSION}")
else()
  set(ZOKPS_VERSION "0.1.0")
endif()

if(TARGET zokps)
  target_compile_definitions(zokps PRIVATE ZOKPS_VERSION="${ZOKPS_VERSION}")
  install(FILES docs/zokps.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

if(TARGET zokps_cli_test)
  target_compile_definitions(zokps_cli_test PRIVATE ZOKPS_VERSION="${ZOKPS_VERSION}")
  add_dependencies(zokps_cli_test zokps)
endif()

# The metafile tests run the built program too.
if(TARGET metafile_test)
  add_dependencies(metafile_test zokps)
endif()
