hw_add_fuzz(fuzz_theme SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_theme.cpp LIBS ui_text core_xml CORPUS theme
            READERS ui/src/text/theme.cpp)
