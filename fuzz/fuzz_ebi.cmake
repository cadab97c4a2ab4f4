hw_add_fuzz(fuzz_ebi SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_ebi.cpp LIBS ecg CORPUS ebi
            READERS ecg/src/beat_info_ext_reader.cpp)
