# The record data of the open record: sample reader, beat table, beat side files, events.
# The filters are the target ecg_filters (src/filters).
file(GLOB HW_ECG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/src/*.cpp)
add_library(ecg STATIC ${HW_ECG_SOURCES})
target_include_directories(ecg PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
target_link_libraries(ecg PUBLIC core records dsp ecg_autosample)

file(GLOB HW_ECG_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/*_test.cpp)
hw_add_tests(ecg_tests SOURCES ${HW_ECG_TESTS} LIBS ecg os_testing)
