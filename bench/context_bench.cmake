# Opening a day-long record through the record context: the first open that analyses it
# and a later open.
if(HW_BUILD_BENCH)
  find_package(benchmark REQUIRED)
  add_executable(record_open_bench ${CMAKE_CURRENT_LIST_DIR}/src/record_open_bench.cpp)
  target_link_libraries(record_open_bench PRIVATE ecg_context benchmark::benchmark_main)
  set_target_properties(record_open_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
