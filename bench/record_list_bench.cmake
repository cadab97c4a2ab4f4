# Listing a large record folder: by scanning its ".rif" files and from "RecInfo.db".
if(HW_BUILD_BENCH)
  find_package(benchmark REQUIRED)
  add_executable(record_list_bench ${CMAKE_CURRENT_LIST_DIR}/src/record_list_bench.cpp)
  target_link_libraries(record_list_bench PRIVATE records_db benchmark::benchmark)
  set_target_properties(record_list_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
