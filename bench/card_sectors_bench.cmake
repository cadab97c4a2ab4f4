# Decoding a card's recording: a 48-hour twelve-lead area card (432 MB) and sample files of
# each layout, block by block as the reading threads do.
if(HW_BUILD_BENCH)
  find_package(benchmark REQUIRED)
  add_executable(card_sectors_bench ${CMAKE_CURRENT_LIST_DIR}/src/card_sectors_bench.cpp)
  target_link_libraries(card_sectors_bench PRIVATE cardgen_record benchmark::benchmark_main)
  set_target_properties(card_sectors_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
