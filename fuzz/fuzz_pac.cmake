hw_add_fuzz(fuzz_pac SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_pac.cpp LIBS ecg CORPUS pac
            READERS ecg/src/beat_info_reader.cpp)
