# Fuzz target of the archive readers (engine, extractor and record-archive trailer).
hw_add_fuzz(fuzz_archive SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_archive.cpp LIBS records_archive CORPUS archive)
target_compile_definitions(fuzz_archive PRIVATE HW_ARCHIVE_ENGINE_PATH="$<TARGET_FILE:ZPKArcCore>")
