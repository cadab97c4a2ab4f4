hw_add_fuzz(fuzz_res_module SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_res_module.cpp LIBS kit_resources
            CORPUS resmodule
            READERS platform/kit/src/resources/res_module.cpp platform/kit/src/resources/res_templates.cpp)
