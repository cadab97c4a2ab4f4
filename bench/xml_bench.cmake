# The XML document layer on deep trees: saving and reloading a tree 20,000 elements deep.
if(HW_BUILD_BENCH)
  find_package(benchmark REQUIRED)
  add_executable(xml_bench ${CMAKE_CURRENT_LIST_DIR}/src/xml_deep_tree_bench.cpp)
  target_link_libraries(xml_bench PRIVATE core_xml benchmark::benchmark_main)
  set_target_properties(xml_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
