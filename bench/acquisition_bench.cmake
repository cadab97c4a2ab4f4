# The acquisition engine on a 48-hour twelve-lead area card: reading and writing the part
# files beside a plain copy and CRC pass over the card, the cost of the filters, the rate per
# sector over 6, 24 and 48 hours, and progress and stop answers on slow sources.
if(HW_BUILD_BENCH)
  find_package(benchmark REQUIRED)
  add_executable(acquisition_bench ${CMAKE_CURRENT_LIST_DIR}/src/acquisition_bench.cpp)
  target_link_libraries(acquisition_bench PRIVATE card cardgen_record benchmark::benchmark_main)
  set_target_properties(acquisition_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
