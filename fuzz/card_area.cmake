hw_add_fuzz(fuzz_card_area SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_card_area.cpp LIBS plexmod_impl os
            CORPUS card_area)
