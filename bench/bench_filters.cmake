# Throughput of the signal filters on realistic volumes (24 h of 3 channels at 200 Hz).
if(HW_BUILD_BENCH)
  find_package(benchmark REQUIRED)
  add_executable(bench_filters ${CMAKE_CURRENT_LIST_DIR}/bench_filters.cpp)
  target_link_libraries(bench_filters PRIVATE ecg_filters dsp benchmark::benchmark)
  target_compile_options(bench_filters PRIVATE -ffp-contract=off)
endif()
