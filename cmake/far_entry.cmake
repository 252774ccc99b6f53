# The entry for callers inside an emulated 16-bit machine, and its tests: a
# plain C program over a flat 1 MiB memory.
target_sources(zokhost PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../driver/far_entry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../driver/far_memory.cpp)

if(ZOK_TESTS)
  add_executable(far_entry_test ${CMAKE_CURRENT_LIST_DIR}/../tests/far_entry/far_entry_test.c)
  # C99 as the header promises; the C++ runtime comes in with the driver.
  set_target_properties(far_entry_test PROPERTIES
    C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF LINKER_LANGUAGE CXX)
  target_link_libraries(far_entry_test PRIVATE zokhost)
  add_test(NAME far_entry COMMAND far_entry_test)
  set_tests_properties(far_entry PROPERTIES TIMEOUT 120)
endif()
