hw_add_fuzz(fuzz_cache_path SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_cache_path.cpp LIBS records_db CORPUS cache_path
            READERS records/src/db/data_cache_manager.cpp records/src/db/record_file_search.cpp)
