# The long jobs of btrfs volumes: scrubbing and defragmentation, and the texts that name a volume in their reports.
target_sources(orvastoragecore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/btrfs_defrag.cpp
  ${CMAKE_CURRENT_LIST_DIR}/btrfs_job_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/btrfs_scrub.cpp
  ${CMAKE_CURRENT_LIST_DIR}/volume_ui_info.cpp)
