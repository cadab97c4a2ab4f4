# The report control with the program's external scroll bars: filling, sorting and scrolling
# 100, 10,000 and 100,000 rows. Needs a display: run under xvfb-run.
if(HW_BUILD_BENCH)
  find_package(benchmark REQUIRED)
  add_executable(report_control_bench ${CMAKE_CURRENT_LIST_DIR}/src/report_control_bench.cpp)
  target_link_libraries(report_control_bench PRIVATE ui_window benchmark::benchmark)
  set_target_properties(report_control_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
