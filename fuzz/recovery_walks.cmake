# The start's walks over a record folder (recovery of deletes, staging folders and
# temporaries, then the narrowing of modes), with the outside of the folder checked untouched.
hw_add_fuzz(fuzz_recovery_walks SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_recovery_walks.cpp LIBS records_db records os
            CORPUS recovery_walks DICT recovery_walks.dict SAN_OPTIONS quarantine_size_mb=16
            READERS records/src/record_recovery.cpp platform/os/src/save_temp.cpp
                    platform/os/src/file_modes.cpp records/src/record_folder_files.cpp)
