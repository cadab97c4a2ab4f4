# The plug-in bases: the program's side of CPlugInDialog and IPlugInterface, reached by
# plug-ins through one exported table. Every executable that links this target exports
# that table (and nothing else of it), so a plug-in module resolves it against the program.
file(GLOB HW_SHELL_PLUGIN_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/src/plugin/*.cpp)
add_library(shell_plugin STATIC ${HW_SHELL_PLUGIN_SOURCES})
target_include_directories(shell_plugin PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
target_link_libraries(shell_plugin PUBLIC ui_window kit os)
target_link_options(shell_plugin INTERFACE
  -Wl,--undefined=CardovexPlugInOrdinals
  -Wl,--dynamic-list=${CMAKE_CURRENT_LIST_DIR}/src/plugin/plugin_exports.list)

file(GLOB HW_SHELL_PLUGIN_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/plugin/*_test.cpp)
if(HW_SHELL_PLUGIN_TESTS)
  hw_add_tests(shell_plugin_tests SOURCES ${HW_SHELL_PLUGIN_TESTS} LIBS shell_plugin kit_testing builtin_resources ${CMAKE_DL_LIBS})
  if(TARGET shell_plugin_tests)
    # A plug-in as a plug-in maker would build it: the public header and the toolkit only.
    add_library(sample_plugin MODULE ${CMAKE_CURRENT_LIST_DIR}/tests/plugin/sample/sample_plugin.cpp)
    target_include_directories(sample_plugin PRIVATE ${CMAKE_CURRENT_LIST_DIR}/include)
    target_link_libraries(sample_plugin PRIVATE wx::core)
    set_target_properties(sample_plugin PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    add_dependencies(shell_plugin_tests sample_plugin Cardovex)
    set_tests_properties(shell_plugin_tests PROPERTIES ENVIRONMENT "${HW_WINDOW_TEST_ENV}" TIMEOUT ${HW_TIMEOUT_WINDOW})
    target_compile_definitions(shell_plugin_tests PRIVATE
      HW_SAMPLE_PLUGIN="$<TARGET_FILE:sample_plugin>"
      HW_CARDOVEX_PATH="$<TARGET_FILE:Cardovex>")
  endif()
endif()
