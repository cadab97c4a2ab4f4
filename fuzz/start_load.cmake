# The start's load of the record list on a thread of its own, with the window's work between its
# batches and the database's whole check beside it.
hw_add_fuzz(fuzz_start_load SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_start_load.cpp LIBS records_db
            CORPUS start_load
            READERS records/src/db/record_list_reading.cpp records/src/db/holter_record_manager.cpp
                    records/src/db/record_db_manager.cpp)
if(TARGET fuzz_start_load)
  # The reading's batch size is set small through its own header, beside the reading.
  target_include_directories(fuzz_start_load PRIVATE ${CMAKE_SOURCE_DIR}/records/src/db)
endif()
