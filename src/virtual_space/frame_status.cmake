# Stand-ins until the status file lands.
target_sources(orvastoragecore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/frame_stubs_status.cpp)
