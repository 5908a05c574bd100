# The btrfs free-space tree and its conversion, and the record of how fragmented a volume's free space is.
target_sources(orvastoragecore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/btrfs_free_space_convert.cpp
  ${CMAKE_CURRENT_LIST_DIR}/btrfs_free_space_tree.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frag_analysis.cpp)
