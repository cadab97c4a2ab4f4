# The card library's readers of card files and volumes, on drive E: set up by card_fuzz_drive.
add_library(card_fuzz_drive STATIC ${CMAKE_CURRENT_LIST_DIR}/card_fuzz_drive.cpp)
hw_add_fuzz(fuzz_card_volume SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_card_volume.cpp
            LIBS card_fuzz_drive plexmod_impl os CORPUS card_volume
            READERS cardlib/src/card_volume.cpp platform/os/src/fat16_volume.cpp cardlib/src/log_file.cpp)
hw_add_fuzz(fuzz_card_header SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_card_header.cpp
            LIBS card_fuzz_drive plexmod_impl os CORPUS card_header
            READERS cardlib/src/control_file.cpp)
hw_add_fuzz(fuzz_card_settings SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_card_settings.cpp
            LIBS card_fuzz_drive plexmod_impl os CORPUS card_settings
            READERS cardlib/src/config_files.cpp)
hw_add_fuzz(fuzz_card_probe SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_card_probe.cpp
            LIBS card_fuzz_drive plexmod_impl os CORPUS card_probe
            READERS cardlib/src/card_probe.cpp)
target_include_directories(fuzz_card_probe PRIVATE ${CMAKE_SOURCE_DIR}/cardlib/src)
