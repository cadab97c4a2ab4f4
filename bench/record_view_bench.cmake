# The record view over 10,000 records read from "RecInfo.db": filling the list up to its
# first paint, and a header-click sort with grouping on. Needs a display: run under xvfb-run.
if(HW_BUILD_BENCH)
  find_package(benchmark REQUIRED)
  add_executable(record_view_bench ${CMAKE_CURRENT_LIST_DIR}/src/record_view_bench.cpp)
  target_link_libraries(record_view_bench PRIVATE shell_ui builtin_resources benchmark::benchmark)
  set_target_properties(record_view_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
