hw_add_fuzz(fuzz_card_sectors SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_card_sectors.cpp LIBS card
            CORPUS card_sectors)
hw_add_fuzz(fuzz_card_aux_files SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_card_aux_files.cpp LIBS card
            CORPUS card_aux_files)
hw_add_fuzz(fuzz_file_acquisition SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_file_acquisition.cpp LIBS card
            CORPUS file_acquisition)
