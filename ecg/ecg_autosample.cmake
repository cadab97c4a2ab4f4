# Automatic-sample categories: no dependencies, so that the settings (a lower layer) can own
# one as well as the beat analysis.
add_library(ecg_autosample STATIC ${CMAKE_CURRENT_LIST_DIR}/src/autosample/auto_sample_settings.cpp)
target_include_directories(ecg_autosample PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
