# Stand-ins of functions being written.
file(GLOB frame_stubs CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/frame_stubs_*.cpp)
target_sources(orvastoragecore PRIVATE ${frame_stubs})
