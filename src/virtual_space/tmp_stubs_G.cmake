# Stand-ins until the stack operations land.
target_sources(orvastoragecore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tmp_stubs_G.cpp)
