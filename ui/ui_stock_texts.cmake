# The window toolkit's stock-text translations chosen by LANGID (wx base library only, so it
# needs no display).
find_package(wxWidgets REQUIRED COMPONENTS base)
add_library(ui_stock_texts STATIC ${CMAKE_CURRENT_LIST_DIR}/src/stock_texts/stock_texts.cpp)
target_include_directories(ui_stock_texts PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
target_include_directories(ui_stock_texts SYSTEM PRIVATE ${wxWidgets_INCLUDE_DIRS})
target_compile_definitions(ui_stock_texts PRIVATE ${wxWidgets_DEFINITIONS})
target_compile_options(ui_stock_texts PRIVATE ${wxWidgets_CXX_FLAGS})
target_link_libraries(ui_stock_texts PUBLIC ui_text ${wxWidgets_LIBRARIES})

hw_add_tests(ui_stock_texts_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/stock_texts/stock_texts_test.cpp
             LIBS ui_stock_texts)
if(TARGET ui_stock_texts_tests)
  target_include_directories(ui_stock_texts_tests SYSTEM PRIVATE ${wxWidgets_INCLUDE_DIRS})
  target_compile_definitions(ui_stock_texts_tests PRIVATE ${wxWidgets_DEFINITIONS})
  target_compile_options(ui_stock_texts_tests PRIVATE ${wxWidgets_CXX_FLAGS})
endif()
