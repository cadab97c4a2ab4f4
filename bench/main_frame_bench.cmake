# The program's start to a shown main window: settings, account database, record context,
# ribbon, status bar and panes, in a fresh program folder each time. Needs a display: run
# under xvfb-run.
if(HW_BUILD_BENCH)
  find_package(benchmark REQUIRED)
  add_executable(main_frame_bench ${CMAKE_CURRENT_LIST_DIR}/src/main_frame_bench.cpp)
  target_link_libraries(main_frame_bench PRIVATE shell_ui builtin_resources benchmark::benchmark)
  set_target_properties(main_frame_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
