# The record context: the open record over the record list, the data readers and the beat
# analysis, with its automatic events and display settings. It reads the settings, so it
# sits above them; what it asks of the main window goes through IRecordContextHost.
file(GLOB HW_ECG_CONTEXT_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/src/context/*.cpp)
add_library(ecg_context STATIC ${HW_ECG_CONTEXT_SOURCES})
target_include_directories(ecg_context PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
target_link_libraries(ecg_context PUBLIC ecg settings records_db records_accounts ui_text)

file(GLOB HW_ECG_CONTEXT_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/context/*_test.cpp)
hw_add_tests(ecg_context_tests SOURCES ${HW_ECG_CONTEXT_TESTS} LIBS ecg_context SQLite::SQLite3 os_testing)
