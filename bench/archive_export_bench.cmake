# The export of a 24-hour twelve-lead record into its record archive in compression mode 2,
# beside the 7z command-line tool with the same coder properties on all processors, and zip.
if(HW_BUILD_BENCH)
  find_package(benchmark REQUIRED)
  add_executable(archive_export_bench ${CMAKE_CURRENT_LIST_DIR}/src/archive_export_bench.cpp)
  target_link_libraries(archive_export_bench PRIVATE records_archive cardgen_record benchmark::benchmark_main)
  target_compile_definitions(archive_export_bench PRIVATE HW_ARCHIVE_ENGINE_PATH="$<TARGET_FILE:ZPKArcCore>")
  set_target_properties(archive_export_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
