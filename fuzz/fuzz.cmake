# Fuzz targets for every reader of outside bytes (hw_add_fuzz, defined at the top level).

hw_add_fuzz(fuzz_evt SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_evt.cpp LIBS ecg CORPUS evt)
hw_add_fuzz(fuzz_memfile SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_memfile.cpp LIBS core)
