# Size limits and growth of file systems, the progress of an ext resize, and the btrfs tool runner.
target_sources(orvastoragecore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/btrfs_command.cpp
  ${CMAKE_CURRENT_LIST_DIR}/btrfs_resize.cpp
  ${CMAKE_CURRENT_LIST_DIR}/expand.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resize_progress.cpp
  ${CMAKE_CURRENT_LIST_DIR}/size_limit.cpp)
