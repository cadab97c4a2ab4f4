# The card session on card images made from the input (card_session_run.cpp): cards with files
# and area cards, found by the session's own scan, read, marked and prepared.
add_library(card_session_run STATIC ${CMAKE_CURRENT_LIST_DIR}/card_session_run.cpp
            ${CMAKE_CURRENT_LIST_DIR}/card_volume_damage.cpp)
target_link_libraries(card_session_run PUBLIC card card_fuzz_drive cardgen)
target_include_directories(card_session_run PRIVATE ${CMAKE_SOURCE_DIR}/card/src)
set(HW_CARD_SESSION_READERS
    card/src/card_session.cpp card/src/card_scan.cpp card/src/card_preparation.cpp card/src/card_events.cpp
    card/src/card_file_access.cpp card/src/acquisition_records.cpp card/src/pending_hookup.cpp)
hw_add_fuzz(fuzz_card_session_files SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_card_session_files.cpp
            LIBS card_session_run CORPUS card_session_files READERS ${HW_CARD_SESSION_READERS})
hw_add_fuzz(fuzz_card_session_area SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_card_session_area.cpp
            LIBS card_session_run CORPUS card_session_area READERS ${HW_CARD_SESSION_READERS})
