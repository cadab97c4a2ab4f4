# wxWidgets, looked up once for the whole tree (each look-up runs wx-config several times and
# takes seconds) and kept in the cache, so a re-run of CMake does not look again. Each target
# names the toolkit libraries it uses through one imported target per library:
#   wx::headers   include folders, definitions and flags, no library
#   wx::base      the base library (no display)
#   wx::core      the window library (and wx::adv, which 3.2 folds into it)
#   wx::aui, wx::ribbon, wx::propgrid   each with wx::core
# Delete HW_WX_LIBRARIES from the cache (or the cache) to look again after a toolkit update.
set(HW_WX_COMPONENTS propgrid ribbon aui core base)
if(NOT HW_WX_LIBRARIES)
  find_package(wxWidgets 3.2 REQUIRED COMPONENTS ${HW_WX_COMPONENTS})
  set(HW_WX_LIBRARIES "${wxWidgets_LIBRARIES}" CACHE INTERNAL "wxWidgets link items")
  set(HW_WX_INCLUDE_DIRS "${wxWidgets_INCLUDE_DIRS}" CACHE INTERNAL "wxWidgets include folders")
  set(HW_WX_DEFINITIONS "${wxWidgets_DEFINITIONS}" CACHE INTERNAL "wxWidgets definitions")
  set(HW_WX_CXX_FLAGS "${wxWidgets_CXX_FLAGS}" CACHE INTERNAL "wxWidgets compile flags")
endif()

add_library(wx::headers INTERFACE IMPORTED)
set_target_properties(wx::headers PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${HW_WX_INCLUDE_DIRS}"
  INTERFACE_COMPILE_DEFINITIONS "${HW_WX_DEFINITIONS}"
  INTERFACE_COMPILE_OPTIONS "${HW_WX_CXX_FLAGS}")

# The link items: the library options (-L, -pthread) go with every library, each -l item
# with the component it names.
set(hw_wx_options "")
set(hw_wx_libs "")
foreach(item IN LISTS HW_WX_LIBRARIES)
  if(item MATCHES "^-lwx_")
    list(APPEND hw_wx_libs "${item}")
  elseif(NOT item STREQUAL "")
    list(APPEND hw_wx_options "${item}")
  endif()
endforeach()

function(hw_wx_component name pattern)
  set(lib "")
  foreach(item IN LISTS hw_wx_libs)
    if(item MATCHES "${pattern}")
      set(lib "${item}")
    endif()
  endforeach()
  if(lib STREQUAL "")
    message(FATAL_ERROR "wxWidgets: no library for ${name} in ${HW_WX_LIBRARIES}")
  endif()
  add_library(wx::${name} INTERFACE IMPORTED)
  set_property(TARGET wx::${name} PROPERTY INTERFACE_LINK_LIBRARIES ${ARGN} "${lib}")
endfunction()

hw_wx_component(base "^-lwx_baseu?-" wx::headers ${hw_wx_options})
hw_wx_component(core "^-lwx_[a-z0-9]+u?_core-" wx::base)
hw_wx_component(aui "^-lwx_[a-z0-9]+u?_aui-" wx::core)
hw_wx_component(ribbon "^-lwx_[a-z0-9]+u?_ribbon-" wx::core)
hw_wx_component(propgrid "^-lwx_[a-z0-9]+u?_propgrid-" wx::core)
add_library(wx::adv INTERFACE IMPORTED)
set_property(TARGET wx::adv PROPERTY INTERFACE_LINK_LIBRARIES wx::core)

# The toolkit's event loop is GLib's main context: tests and benchmarks that watch its turns
# (kit/testing/loop_turns.h) link it.
find_package(PkgConfig REQUIRED)
pkg_check_modules(HW_GLIB REQUIRED IMPORTED_TARGET glib-2.0)
