# Localized texts without wx: string look-ups, language libraries, date-format tables, and the
# font-height and message-box rules.
file(GLOB HW_UI_TEXT_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/src/text/*.cpp)
add_library(ui_text STATIC ${HW_UI_TEXT_SOURCES})
target_include_directories(ui_text PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
target_link_libraries(ui_text PUBLIC kit_resources core os PRIVATE core_xml builtin_resources Morlin)

file(GLOB HW_UI_TEXT_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/text/*_test.cpp)
hw_add_tests(ui_text_tests SOURCES ${HW_UI_TEXT_TESTS} LIBS ui_text kit_resources core_xml)
if(TARGET ui_text_tests)
  # The cache tests reach the plain-data cache reader behind the language state.
  target_include_directories(ui_text_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src/text)
  # The reasons' texts are checked in the English library the build makes.
  target_compile_definitions(ui_text_tests PRIVATE HW_LANG_DIR="${HW_BIN_DIR}/Lang")
  add_dependencies(ui_text_tests lang_libraries)
endif()
