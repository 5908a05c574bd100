# btrfs subvolumes and snapshots, their flags and information, the listing, tree information and the tool's runs.
target_sources(orvastoragecore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/btrfs_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/btrfs_subvolume.cpp
  ${CMAKE_CURRENT_LIST_DIR}/btrfs_subvolume_info.cpp
  ${CMAKE_CURRENT_LIST_DIR}/btrfs_tool_runs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/btrfs_tree_info.cpp)
