# Conversion of a hybrid volume space into a storage pool.
target_sources(orvastoragecore PRIVATE ${CMAKE_CURRENT_LIST_DIR}/convert_to_pool.cpp)
