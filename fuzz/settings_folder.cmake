hw_add_fuzz(fuzz_settings_folder SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_settings_folder.cpp LIBS settings
            CORPUS settings_folder DICT settings_xml.dict
            READERS settings/src/program_settings.cpp settings/src/misc_settings.cpp settings/src/config_xml.cpp
                    platform/os/src/save_temp.cpp)
