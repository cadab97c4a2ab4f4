hw_add_fuzz(fuzz_patient_file SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_patient_file.cpp LIBS card CORPUS patient_file
            READERS card/src/patient_file.cpp)
