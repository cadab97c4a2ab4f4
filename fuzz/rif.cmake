hw_add_fuzz(fuzz_rif SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_rif.cpp LIBS records CORPUS rif
            READERS records/src/rif_reader.cpp core/src/memfile.cpp)
