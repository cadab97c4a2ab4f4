# The card windows (wx): hookup dialog and confirmation, acquisition wizard, acquisition
# watcher. Their decisions live in card/ below them.
file(GLOB HW_CARD_UI_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/src/ui/*.cpp)
if(HW_CARD_UI_SOURCES)
  add_library(card_ui STATIC ${HW_CARD_UI_SOURCES})
  set(HW_CARD_UI_SCOPE PUBLIC)
else()
  add_library(card_ui INTERFACE)
  set(HW_CARD_UI_SCOPE INTERFACE)
endif()
target_include_directories(card_ui ${HW_CARD_UI_SCOPE} ${CMAKE_CURRENT_LIST_DIR}/include)
target_link_libraries(card_ui ${HW_CARD_UI_SCOPE} card ui_window records_ui kit settings core os)

file(GLOB HW_CARD_UI_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/ui/*_test.cpp)
if(HW_CARD_UI_TESTS)
  file(GLOB HW_CARD_UI_FIXTURES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/*_fixture.cpp)
  hw_add_tests(card_ui_tests SOURCES ${HW_CARD_UI_TESTS} ${HW_CARD_UI_FIXTURES}
               LIBS card_ui kit_testing builtin_resources os_testing cardgen cardgen_record plexmod_impl)
  if(TARGET card_ui_tests)
    target_include_directories(card_ui_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests)
    set_tests_properties(card_ui_tests PROPERTIES ENVIRONMENT "${HW_WINDOW_TEST_ENV}" TIMEOUT ${HW_TIMEOUT_WINDOW})
    target_compile_definitions(card_ui_tests PRIVATE HW_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots")
  endif()
endif()
