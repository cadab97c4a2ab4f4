hw_add_fuzz(fuzz_record_folder SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_record_folder.cpp LIBS records_db
            CORPUS record_folder
            READERS records/src/db/holter_record_manager.cpp records/src/db/record_db_manager.cpp)
