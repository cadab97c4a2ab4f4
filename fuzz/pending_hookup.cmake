hw_add_fuzz(fuzz_pending_hookup SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_pending_hookup.cpp LIBS card CORPUS pending_hookup
            READERS card/src/pending_hookup.cpp)
