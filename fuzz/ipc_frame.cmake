hw_add_fuzz(fuzz_ipc_frame SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_ipc_frame.cpp LIBS os CORPUS ipc_frame
            READERS platform/os/src/ipc_channel.cpp)
