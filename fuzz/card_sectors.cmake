hw_add_fuzz(fuzz_card_sectors SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_card_sectors.cpp LIBS card
            CORPUS card_sectors
            READERS card/src/sector_decoder.cpp card/src/smp_sector_decoder.cpp)
hw_add_fuzz(fuzz_card_aux_files SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_card_aux_files.cpp LIBS card
            CORPUS card_aux_files
            READERS card/src/aux_files.cpp)
hw_add_fuzz(fuzz_file_acquisition SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_file_acquisition.cpp LIBS card
            CORPUS file_acquisition
            READERS card/src/acquisition_file_card.cpp card/src/acquisition_part_files.cpp)
