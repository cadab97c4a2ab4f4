hw_add_fuzz(fuzz_record_cfg SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_record_cfg.cpp LIBS records
            CORPUS record_cfg
            READERS records/src/record_analysis_config.cpp)
