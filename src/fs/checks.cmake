# Checks, fstab lines, check-at-mount markers, ext facts, file flags and device names.
target_sources(orvastoragecore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fstab.cpp
  ${CMAKE_CURRENT_LIST_DIR}/remap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ext_facts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_flags.cpp
  ${CMAKE_CURRENT_LIST_DIR}/device_names.cpp)
