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
configure_file("${ZOK_FILTER_TEMPLATE}" "${ZOK_FILTER_STAGED}" @ONLY)
file(INSTALL DESTINATION "${filter_dir}" TYPE PROGRAM FILES "${ZOK_FILTER_STAGED}")
