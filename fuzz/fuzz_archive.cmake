# Fuzz target of the archive readers (engine, extractor and record-archive trailer).
hw_add_fuzz(fuzz_archive SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_archive.cpp LIBS records_archive CORPUS archive
            SAN_OPTIONS allocator_may_return_null=1
            READERS platform/arccore/src/in_handler.cpp platform/arccore/src/engine_util.cpp
                    records/src/archive/arc_extractor.cpp records/src/archive/record_archive.cpp)
target_compile_definitions(fuzz_archive PRIVATE HW_ARCHIVE_ENGINE_PATH="$<TARGET_FILE:ZPKArcCore>")
