hw_add_fuzz(fuzz_ebt SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_ebt.cpp LIBS ecg CORPUS ebt)
