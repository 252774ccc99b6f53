# The real 16-bit caller: tests/emu16/caller.asm assembled by nasm into a
# flat binary, run on Unicorn's x86 by emu16_test.
if(NOT ZOK_TESTS)
  return()
endif()

find_program(ZOK_NASM nasm)
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(ZOK_UNICORN IMPORTED_TARGET unicorn)
endif()
if(NOT ZOK_NASM OR NOT ZOK_UNICORN_FOUND)
  if(ZOK_REQUIRE_TESTS)
    message(FATAL_ERROR "the 16-bit caller test needs nasm and Unicorn (Debian's nasm, libunicorn-dev, pkg-config)")
  endif()
  message(WARNING "nasm or Unicorn is missing: building without the 16-bit caller test")
  return()
endif()

set(ZOK_EMU16_DIR ${CMAKE_CURRENT_LIST_DIR}/../tests/emu16)
set(ZOK_EMU16_CALLER ${CMAKE_CURRENT_BINARY_DIR}/emu16/caller.bin)
add_custom_command(
  OUTPUT ${ZOK_EMU16_CALLER}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/emu16
  COMMAND ${ZOK_NASM} -f bin -o ${ZOK_EMU16_CALLER} -l ${CMAKE_CURRENT_BINARY_DIR}/emu16/caller.lst
          ${ZOK_EMU16_DIR}/caller.asm
  DEPENDS ${ZOK_EMU16_DIR}/caller.asm
  COMMENT "Assembling the 16-bit caller")
add_custom_target(zok_emu16_caller DEPENDS ${ZOK_EMU16_CALLER})

add_executable(emu16_test ${ZOK_EMU16_DIR}/emu16_test.cpp)
add_dependencies(emu16_test zok_emu16_caller)
target_link_libraries(emu16_test PRIVATE zoktestsupport PkgConfig::ZOK_UNICORN GTest::gtest_main)
target_compile_definitions(emu16_test PRIVATE ZOK_EMU16_CALLER="${ZOK_EMU16_CALLER}")
gtest_discover_tests(emu16_test DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
