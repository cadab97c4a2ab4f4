hw_add_fuzz(fuzz_ecg_data SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_ecg_data.cpp LIBS ecg records CORPUS ecg_data
            READERS ecg/src/data_reader.cpp)
