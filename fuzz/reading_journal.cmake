hw_add_fuzz(fuzz_reading_journal SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_reading_journal.cpp LIBS card
            CORPUS reading_journal READERS card/src/reading_journal.cpp)
