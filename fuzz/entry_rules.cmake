hw_add_fuzz(fuzz_entry_rules SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_entry_rules.cpp LIBS card CORPUS entry_rules
            DICT entry_rules.dict
            READERS card/src/entry_rules.cpp)
