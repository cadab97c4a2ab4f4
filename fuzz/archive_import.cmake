hw_add_fuzz(fuzz_archive_import SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_archive_import.cpp LIBS records_archive
            CORPUS archive_import SAN_OPTIONS allocator_may_return_null=1
            READERS records/src/archive/archive_jobs.cpp records/src/archive/record_archive.cpp)
if(TARGET fuzz_archive_import)
  target_compile_definitions(fuzz_archive_import PRIVATE HW_ARCHIVE_ENGINE_PATH="$<TARGET_FILE:ZPKArcCore>")
endif()
