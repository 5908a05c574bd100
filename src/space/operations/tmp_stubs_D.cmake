target_sources(orvastoragecore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tmp_stubs_D.cpp)
