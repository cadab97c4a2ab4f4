# Fuzz targets for every reader of outside bytes (hw_add_fuzz, defined at the top level).

hw_add_fuzz(fuzz_evt SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_evt.cpp LIBS ecg CORPUS evt
            READERS ecg/src/event_list.cpp)
hw_add_fuzz(fuzz_memfile SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_memfile.cpp LIBS core CORPUS memfile
            READERS core/src/memfile.cpp core/src/stream.cpp)
hw_add_fuzz(fuzz_ini SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_ini.cpp LIBS settings records os CORPUS ini
            READERS platform/os/src/ini.cpp settings/src/program_settings.cpp)
hw_add_fuzz(fuzz_drive_map SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_drive_map.cpp LIBS os CORPUS drive_map
            READERS platform/os/src/drive_table.cpp)
hw_add_fuzz(fuzz_lang_info SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_lang_info.cpp LIBS ui_text CORPUS lang_info DICT xml.dict
            READERS ui/src/text/lang_info_cache.cpp)
if(TARGET fuzz_lang_info)
  # The cache reader sits behind the language state, in the target's own source folder.
  target_include_directories(fuzz_lang_info PRIVATE ${CMAKE_SOURCE_DIR}/ui/src/text)
endif()
hw_add_fuzz(fuzz_accounts SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_accounts.cpp LIBS records_accounts core_sqlite
            CORPUS accounts
            READERS records/src/accounts/rq_ext_db_manager.cpp records/src/accounts/login_logic.cpp)
hw_add_fuzz(fuzz_service SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_service.cpp LIBS plexmod_impl os CORPUS service
            READERS platform/os/src/service_control.cpp cardlib/src/monitor_service.cpp)
