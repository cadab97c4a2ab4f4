hw_add_fuzz(fuzz_language_dll SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_language_dll.cpp LIBS ui_text CORPUS language_dll
            READERS ui/src/text/language.cpp)
