# Opening the options sheet and the about box with the language library and its detours, as
# the program opens them. Needs a display: run under xvfb-run.
if(HW_BUILD_BENCH)
  find_package(benchmark REQUIRED)
  add_executable(dialogs_bench ${CMAKE_CURRENT_LIST_DIR}/src/dialogs_bench.cpp)
  target_link_libraries(dialogs_bench PRIVATE shell_ui builtin_resources benchmark::benchmark)
  target_compile_definitions(dialogs_bench PRIVATE HW_LANG_DIR="${HW_BIN_DIR}/Lang")
  add_dependencies(dialogs_bench lang_libraries)
  set_target_properties(dialogs_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
