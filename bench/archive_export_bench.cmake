# Exporting a record's samples into an archive: 7z in the export's compression mode and zip
# through the archive engine, beside the 7z command-line tool on the same data.
if(HW_BUILD_BENCH)
  find_package(benchmark REQUIRED)
  add_executable(archive_export_bench ${CMAKE_CURRENT_LIST_DIR}/src/archive_export_bench.cpp)
  target_link_libraries(archive_export_bench PRIVATE records_archive benchmark::benchmark_main)
  target_compile_definitions(archive_export_bench PRIVATE HW_ARCHIVE_ENGINE_PATH="$<TARGET_FILE:ZPKArcCore>")
  set_target_properties(archive_export_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
