# The settings objects and their files: shortcut tables, configuration schemes, start-up
# objects, misc settings, ribbon-group states, the configuration and custom-list files and
# the program settings object. Layer above the localized texts and the record and ECG logic
# they configure; no wx.
file(GLOB HW_SETTINGS_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/src/*.cpp)
add_library(settings STATIC ${HW_SETTINGS_SOURCES})
target_include_directories(settings PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
target_link_libraries(settings PUBLIC records ecg_autosample ui_text core_xml core os)

file(GLOB HW_SETTINGS_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/*_test.cpp)
hw_add_tests(settings_tests SOURCES ${HW_SETTINGS_TESTS} LIBS settings os_testing)

# The virtual-key table is plain integers; this one test compares it with the window kit's
# key codes, so it only needs the kit's headers, not its libraries.
hw_add_tests(settings_kit_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/kit/vk_keys_kit_test.cpp
             LIBS settings wx::headers)

# The settings tests run against the language libraries the program ships with.
if(TARGET settings_tests)
  target_compile_definitions(settings_tests PRIVATE HW_LANG_DIR="${HW_BIN_DIR}/Lang")
  add_dependencies(settings_tests lang_libraries)
endif()
