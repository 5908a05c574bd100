# The growth of volumes and the file-system facts cache that it is answered from.
target_sources(orvastoragecore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/fs_cache_dump.cpp
  ${CMAKE_CURRENT_LIST_DIR}/growth.cpp)
