# The space meta registry.
target_sources(orvastoragecore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/space_meta.cpp)
