# The window target of the UI foundation (wx): dialog bases, progress dialogs, text controls
# and fonts, the message box and the language layer's detours.
file(GLOB HW_UI_WINDOW_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/src/window/*.cpp)
# The ribbon, docking and status-bar subclasses need the toolkit's ribbon and aui libraries.
add_library(ui_window STATIC ${HW_UI_WINDOW_SOURCES})
target_include_directories(ui_window PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
target_link_libraries(ui_window PUBLIC kit ui_text settings detour core os ecg_filters ecg_display wx::ribbon wx::aui)

file(GLOB HW_UI_WINDOW_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/window/*_test.cpp)
hw_add_tests(ui_window_tests SOURCES ${HW_UI_WINDOW_TESTS} LIBS ui_window kit_testing rescomp_lib builtin_resources)
if(TARGET ui_window_tests)
  set_tests_properties(ui_window_tests PROPERTIES ENVIRONMENT "${HW_WINDOW_TEST_ENV}" TIMEOUT ${HW_TIMEOUT_WINDOW})
  target_compile_definitions(ui_window_tests PRIVATE HW_LANG_DIR="${HW_BIN_DIR}/Lang"
                             HW_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots")
  add_dependencies(ui_window_tests lang_libraries)
endif()

# The picture of the in-house controls, in a binary of its own so that no window another test
# left behind is on the screen when it is taken.
hw_add_tests(ui_controls_screenshot SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/window/controls_screenshot.cpp
  LIBS ui_window kit_testing)
if(TARGET ui_controls_screenshot)
  set_tests_properties(ui_controls_screenshot PROPERTIES ENVIRONMENT "${HW_WINDOW_TEST_ENV}" TIMEOUT ${HW_TIMEOUT_WINDOW})
endif()
