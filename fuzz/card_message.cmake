hw_add_fuzz(fuzz_card_message SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_card_message.cpp LIBS card CORPUS card_message
            READERS card/src/card_info_text.cpp)
