# The plain C test of the entry for callers inside an emulated 16-bit
# machine, over a flat 1 MiB memory.
if(NOT ZOK_TESTS)
  return()
endif()

add_executable(far_entry_test ${CMAKE_CURRENT_LIST_DIR}/../tests/far_entry/far_entry_test.c)
# C99 as the header promises; the C++ runtime comes in with the driver.
set_target_properties(far_entry_test PROPERTIES
  C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF LINKER_LANGUAGE CXX)
target_include_directories(far_entry_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../include)
target_link_libraries(far_entry_test PRIVATE zok_driver)
add_test(NAME far_entry COMMAND far_entry_test)
set_tests_properties(far_entry PROPERTIES TIMEOUT 120)
