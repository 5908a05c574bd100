# Stand-ins for the functions of this folder that are still being written; each goes when its file lands.
file(GLOB stand_ins CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/frame_stubs_*.cpp)
target_sources(orvastoragecore PRIVATE ${stand_ins})
