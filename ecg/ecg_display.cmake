# What the ECG views share with the form views: the ECG colour sets with their light and dark
# schemes, and the display panel record with its setters. No window system.
file(GLOB HW_ECG_DISPLAY_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/src/display/*.cpp)
add_library(ecg_display STATIC ${HW_ECG_DISPLAY_SOURCES})
target_include_directories(ecg_display PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)

file(GLOB HW_ECG_DISPLAY_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/display/*_test.cpp)
hw_add_tests(ecg_display_tests SOURCES ${HW_ECG_DISPLAY_TESTS} LIBS ecg_display)
