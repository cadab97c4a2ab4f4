hw_add_fuzz(fuzz_open_files_packet SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_open_files_packet.cpp LIBS os CORPUS open_files
            READERS platform/os/src/open_files_packet.cpp)
