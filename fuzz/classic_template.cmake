hw_add_fuzz(fuzz_classic_template
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_classic_template.cpp ${CMAKE_SOURCE_DIR}/shell/src/plugin/classic_dialog_template.cpp
  LIBS kit_resources os CORPUS classic_template
            READERS shell/src/plugin/classic_dialog_template.cpp)
target_include_directories(fuzz_classic_template PRIVATE ${CMAKE_SOURCE_DIR}/shell/src/plugin)
