hw_add_fuzz(fuzz_gdt SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_gdt.cpp LIBS card CORPUS gdt DICT gdt.dict
            READERS card/src/gdt_record.cpp)
