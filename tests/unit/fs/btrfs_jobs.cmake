orva_unit_test(fs_btrfs_jobs_test ${CMAKE_CURRENT_LIST_DIR}/btrfs_jobs_test.cpp
               ${PROJECT_SOURCE_DIR}/src/fs/btrfs_defrag.cpp
               ${PROJECT_SOURCE_DIR}/src/fs/btrfs_job_files.cpp
               ${PROJECT_SOURCE_DIR}/src/fs/btrfs_scrub.cpp
               ${PROJECT_SOURCE_DIR}/src/fs/volume_ui_info.cpp)
