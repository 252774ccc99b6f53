# zokps as a command-line tool: its version, its manual page, and the tests
# that run the built program.

# The version zokps reports is the project's.
set(ZOKPS_VERSION "${PROJECT_VERSION}")

# The run (host/cli/run.cpp) says it for --version.
target_compile_definitions(zok_host PRIVATE ZOKPS_VERSION="${ZOKPS_VERSION}")

if(TARGET zokps)
  install(FILES docs/zokps.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES docs/operations.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

if(TARGET zokps_cli_test)
  target_compile_definitions(zokps_cli_test PRIVATE ZOKPS_VERSION="${ZOKPS_VERSION}")
  add_dependencies(zokps_cli_test zokps)
endif()

# The metafile tests run the built program too.
if(TARGET metafile_test)
  add_dependencies(metafile_test zokps)
endif()

# The operation reference: a program that prints docs/operations.md from the
# driver's table of operations and the notes beside it. Regenerate it with
#   cmake --build build --target operations_md
add_executable(operations_doc tools/operations_doc.cpp)
target_include_directories(operations_doc PRIVATE ${ZOK_LAYER_VIEWS}/host ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(operations_doc PRIVATE zok_host)
add_custom_target(operations_md
  COMMAND operations_doc ${CMAKE_CURRENT_SOURCE_DIR}/tools/operation_notes.txt
          ${CMAKE_CURRENT_SOURCE_DIR}/docs/operations.md
  DEPENDS operations_doc
  COMMENT "Writing docs/operations.md")
if(TARGET operations_doc_test)
  add_dependencies(operations_doc_test operations_doc)
endif()

# The environment's character set, as call scripts map the UTF-8 text of
# text operations onto it: a program that reads the prologue's encoding and
# prints host/script/character_set_table.inc. Regenerate it with
#   cmake --build build --target character_set_inc
add_executable(character_set_table tools/character_set_table.cpp)
add_custom_target(character_set_inc
  COMMAND character_set_table ${CMAKE_CURRENT_SOURCE_DIR}/prologue/PSTZOK.PRE
          ${CMAKE_CURRENT_SOURCE_DIR}/host/script/character_set_table.inc
  DEPENDS character_set_table
  COMMENT "Writing host/script/character_set_table.inc")
if(TARGET text_characters_test)
  add_dependencies(text_characters_test character_set_table)
endif()

# The calling convention as C constants: a program that prints
# include/zok/zok_calls.h from the driver's table of operations. Regenerate it with
#   cmake --build build --target zok_calls_h
add_executable(calls_header tools/calls_header.cpp)
target_include_directories(calls_header PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(calls_header PRIVATE zok_driver)
add_custom_target(zok_calls_h
  COMMAND calls_header ${CMAKE_CURRENT_SOURCE_DIR}/include/zok/zok_calls.h
  DEPENDS calls_header
  COMMENT "Writing include/zok/zok_calls.h")
if(TARGET calling_convention_test)
  target_compile_definitions(calling_convention_test PRIVATE ZOK_C_COMPILER="${CMAKE_C_COMPILER}")
endif()
