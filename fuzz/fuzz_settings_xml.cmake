hw_add_fuzz(fuzz_settings_xml SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_settings_xml.cpp
  LIBS settings CORPUS settings_xml DICT settings_xml.dict
            READERS settings/src/config_xml.cpp settings/src/misc_settings.cpp settings/src/xml_values.cpp)
