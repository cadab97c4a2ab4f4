hw_add_fuzz(fuzz_ebt SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_ebt.cpp LIBS ecg CORPUS ebt
            READERS ecg/src/beat_info_reader.cpp ecg/src/autosample/auto_sample_settings.cpp)
