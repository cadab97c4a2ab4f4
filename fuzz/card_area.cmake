hw_add_fuzz(fuzz_card_area SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_card_area.cpp LIBS plexmod_impl os
            CORPUS card_area
            READERS cardlib/src/area_blob.cpp cardlib/src/area_history.cpp cardlib/src/card_area_info.cpp cardlib/src/time_zone_record.cpp)
