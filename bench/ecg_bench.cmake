# Record data files: loading a large beat table, scanning a day of samples, and the beat
# analysis over a week of beats.
if(HW_BUILD_BENCH)
  find_package(benchmark REQUIRED)
  add_executable(ecg_bench ${CMAKE_CURRENT_LIST_DIR}/src/ecg_files_bench.cpp
                           ${CMAKE_CURRENT_LIST_DIR}/src/beat_analysis_bench.cpp)
  target_link_libraries(ecg_bench PRIVATE ecg benchmark::benchmark_main)
  set_target_properties(ecg_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
