# Cost of the support library's password digest (tuned to about 50 ms per call).
if(HW_BUILD_BENCH)
  find_package(benchmark REQUIRED)
  add_executable(morlin_bench ${CMAKE_CURRENT_LIST_DIR}/src/morlin_digest_bench.cpp)
  target_link_libraries(morlin_bench PRIVATE Morlin benchmark::benchmark_main)
  set_target_properties(morlin_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
