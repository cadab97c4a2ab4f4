hw_add_fuzz(fuzz_settings_xml SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_settings_xml.cpp
  LIBS settings CORPUS settings_xml DICT xml.dict)
