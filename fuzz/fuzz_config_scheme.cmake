hw_add_fuzz(fuzz_config_scheme SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_config_scheme.cpp
  LIBS settings CORPUS config_scheme
            READERS settings/src/config_scheme.cpp)
