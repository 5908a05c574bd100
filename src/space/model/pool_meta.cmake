# The pool metadata area: its slot operations, and the public operations that open it.
target_sources(orvastoragecore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/pool_meta_area.cpp ${CMAKE_CURRENT_LIST_DIR}/pool_meta.cpp)
