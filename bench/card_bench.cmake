# Reading a large sample file from an unmounted card image.
if(HW_BUILD_BENCH)
  find_package(benchmark REQUIRED)
  add_executable(card_bench ${CMAKE_CURRENT_LIST_DIR}/src/card_file_read_bench.cpp)
  target_link_libraries(card_bench PRIVATE card cardgen plexmod_impl benchmark::benchmark_main)
  target_include_directories(card_bench PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/cardlib/src)
  set_target_properties(card_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
