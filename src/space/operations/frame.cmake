# Stand-ins until the operations land.
target_sources(orvastoragecore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/frame_stubs.cpp)
