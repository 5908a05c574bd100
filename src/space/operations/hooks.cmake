# The hooks of the space operations.
target_sources(orvastoragecore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/hooks.cpp)
