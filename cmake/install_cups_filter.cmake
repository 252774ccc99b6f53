# Install-time part of cmake/cups.cmake: writes the CUPS filter wrapper with
# the path zokps has under the prefix of this install, and installs it.
if(IS_ABSOLUTE "${ZOK_BINDIR}")
  set(ZOKPS_PROGRAM "${ZOK_BINDIR}/zokps")
else()
  set(ZOKPS_PROGRAM "${CMAKE_INSTALL_PREFIX}/${ZOK_BINDIR}/zokps")
endif()
if(IS_ABSOLUTE "${ZOK_FILTER_DIR}")
  set(filter_dir "${ZOK_FILTER_DIR}")
else()
  set(filter_dir "${CMAKE_INSTALL_PREFIX}/${ZOK_FILTER_DIR}")
endif()
# Installs of one build into several prefixes may run at once (the tests do):
# each writes its wrapper under a name of its own before it is installed.
string(RANDOM LENGTH 16 staging_id)
set(staged "${ZOK_FILTER_STAGED}-${staging_id}")
configure_file("${ZOK_FILTER_TEMPLATE}" "${staged}" @ONLY)
file(INSTALL DESTINATION "${filter_dir}" TYPE PROGRAM RENAME zokps FILES "${staged}")
file(REMOVE "${staged}")
