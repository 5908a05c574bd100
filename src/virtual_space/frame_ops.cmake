# Stand-ins until the layer operations land.
target_sources(orvastoragecore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/frame_stubs_ops.cpp)
