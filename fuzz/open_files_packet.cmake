# The packet of files another process hands the main window. The reader has no window code,
# so its source is built into the target directly instead of linking the window library.
hw_add_fuzz(fuzz_open_files_packet SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_open_files_packet.cpp
            ${CMAKE_SOURCE_DIR}/shell/src/ui/frame/open_files_packet.cpp CORPUS open_files_packet)
target_include_directories(fuzz_open_files_packet PRIVATE ${CMAKE_SOURCE_DIR}/shell/include)
